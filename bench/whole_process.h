// The pieces of the whole-process benchmarks: a side started as
// `taskset -c CPUS sh -c 'exec COMMAND'` and timed from the fork to its
// reaping (CPU and peak RSS from wait4), sides taking turns with the order
// turning each round, medians, the CPU sets of a row, nginx pinned to a set
// of its own, and the row's closing line with its CPU set, load, goal and
// "met" or "missed".
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cpu_sets.h"
#include "load_average.h"
#include "local_nginx.h"

namespace whole_process {

inline double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline std::string LoadText() {
  double l[3] = {-1, -1, -1};
  readLoadAverages(l);
  char t[64];
  std::snprintf(t, sizeof t, "%.1f %.1f %.1f", l[0], l[1], l[2]);
  return t;
}

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::string CpuList(const std::vector<int>& cpus) {
  std::string s;
  for (int c : cpus) s += (s.empty() ? "" : ",") + std::to_string(c);
  return s;
}

// One finished run of a side.
struct Run {
  double wall = -1;  // fork to reaping, s
  double cpu = -1;   // user + system of the process and its children, s
  double rssMb = -1;
  double fsync = 0;  // the fsync of its files right after it exited, s
  int status = -1;   // as wait4 gave it
  bool ok = false;
};

// A side's process while it runs: its pid and the time of its fork.
struct Started {
  pid_t pid = -1;
  double t0 = 0;
};

// Forks a child that execs `taskset -c cpus sh -c 'exec command'` (inside
// `unshare -m`, /etc/hosts bound to `hosts`, when it is not empty), its
// standard output to `out`.
inline Started StartPinned(const std::string& cpus, const std::string& command,
                           const std::string& hosts, const std::string& out) {
  std::vector<std::string> args = {"taskset", "-c", cpus};
  if (hosts.empty()) {
    args.insert(args.end(), {"sh", "-c", "exec " + command});
  } else {
    args.insert(args.end(), {"unshare", "-m", "sh", "-c",
                             "mount --bind " + Quote(hosts) + " /etc/hosts && exec " + command});
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Emptied before the fork, so that what is read of it while the side runs
  // is its own.
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Started s;
  s.t0 = Now();
  s.pid = fork();
  if (s.pid == 0) {
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (fd >= 0) close(fd);
  return s;
}

// Reaps a side's process: the run's figures, from its fork on.
inline Run FinishPinned(const Started& s) {
  Run r;
  if (s.pid < 0) return r;
  int status = 0;
  rusage u{};
  if (wait4(s.pid, &status, 0, &u) != s.pid) return r;
  r.wall = Now() - s.t0;
  r.cpu = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
          static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  r.rssMb = static_cast<double>(u.ru_maxrss) / 1024.0;
  r.status = status;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

// StartPinned and FinishPinned: the figures of a run to its exit.
inline Run RunPinned(const std::string& cpus, const std::string& command, const std::string& hosts,
                     const std::string& out) {
  return FinishPinned(StartPinned(cpus, command, hosts, out));
}

// The time of an fsync of each file, one after another.
inline double FsyncSeconds(const std::vector<std::string>& files) {
  const double t0 = Now();
  for (const std::string& f : files) {
    const int fd = ::open(f.c_str(), O_RDONLY);
    if (fd < 0) continue;
    ::fsync(fd);
    ::close(fd);
  }
  return Now() - t0;
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One side of a row: its command for run `i`, its files to fsync after
// it, and a check of what it left (true: the run counts).
struct Side {
  explicit Side(std::string n) : name(std::move(n)) {}
  std::string name;
  std::function<void(int)> prepare = [](int) {};
  std::function<std::string(int)> command;
  std::function<std::vector<std::string>(int)> files = [](int) {
    return std::vector<std::string>{};
  };
  std::function<bool(int, const std::string&)> check = [](int, const std::string&) { return true; };
  std::function<void(int)> cleanup = [](int) {};
  // The exit codes a run may end with (0 alone unless the tool reports
  // errors it is expected to meet).
  std::function<bool(int)> exits = [](int code) { return code == 0; };
  // What is done while a run's process lives, given its pid and the file of
  // its standard output (a server's players, then its end); false: the run
  // does not count. Nothing by default: the process runs to its exit.
  std::function<bool(int, pid_t, const std::string&)> drive = [](int, pid_t, const std::string&) {
    return true;
  };
  std::string hosts;  // /etc/hosts of its namespace, or none
  std::vector<Run> runs;
  std::vector<std::string> outputs;  // standard output of each counted run
};

inline double MedianOf(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

inline double Median(const std::vector<Run>& runs, double Run::*field) {
  std::vector<double> v;
  for (const Run& r : runs) v.push_back(r.*field);
  return MedianOf(v);
}

inline double MedianWallWithFsync(const std::vector<Run>& runs) {
  std::vector<double> v;
  for (const Run& r : runs) v.push_back(r.wall + r.fsync);
  return MedianOf(v);
}

inline int Rounds() {
  const char* e = std::getenv("BENCH_WHOLE_RUNS");
  const int n = e != nullptr ? std::atoi(e) : 7;
  return std::max(n, 7);
}

// Runs the sides in turn, the order turning each round (a side's place
// moves by one each round), `rounds` times; failed runs are left out and
// said.
inline void Alternate(std::vector<Side*> sides, const std::string& cpus, const std::string& dir) {
  const int rounds = Rounds();
  for (int i = 0; i < rounds; ++i) {
    for (size_t k = 0; k < sides.size(); ++k) {
      Side& s = *sides[(k + static_cast<size_t>(i)) % sides.size()];
      s.prepare(i);
      sync();  // the dirty pages of the side before go to disk first, untimed
      const std::string out = dir + "/stdout.txt";
      const Started started = StartPinned(cpus, s.command(i), s.hosts, out);
      const bool driven = started.pid > 0 && s.drive(i, started.pid, out);
      Run r = FinishPinned(started);
      if (r.status >= 0 && WIFEXITED(r.status) && r.wall > 0) r.ok = s.exits(WEXITSTATUS(r.status));
      r.ok = r.ok && driven;
      if (r.ok) r.fsync = FsyncSeconds(s.files(i));
      const std::string text = ReadAll(out);
      if (r.ok && s.check(i, text)) {
        s.runs.push_back(r);
        s.outputs.push_back(text);
      } else {
        const bool exited = r.status >= 0 && WIFEXITED(r.status);
        std::printf("  %s run %d failed (%s %d%s): %s\n", s.name.c_str(), i + 1,
                    exited ? "exit status" : "signal",
                    exited ? WEXITSTATUS(r.status) : (r.status >= 0 ? WTERMSIG(r.status) : -1),
                    r.ok ? ", its result differs" : "",
                    text.substr(text.size() > 300 ? text.size() - 300 : 0).c_str());
      }
      s.cleanup(i);
    }
  }
}

// nginx as its users run it, a worker per CPU of its own set: this process
// takes that set while it starts nginx (its workers inherit it), then its
// own back.
inline pid_t StartPinnedNginx(const std::string& www, const std::vector<int>& cpus, int& port) {
  cpu_set_t mine, theirs;
  sched_getaffinity(0, sizeof mine, &mine);
  CPU_ZERO(&theirs);
  for (int c : cpus) CPU_SET(c, &theirs);
  sched_setaffinity(0, sizeof theirs, &theirs);
  port = FreeLoopbackPort();
  const pid_t nginx =
      StartLocalNginx(www, port, "", "sendfile on; tcp_nopush on; keepalive_requests 100000;",
                      std::to_string(cpus.size()));
  sched_setaffinity(0, sizeof mine, &mine);
  return nginx;
}

inline void PrintLine(const std::string& cpuText, const std::string& what, double a, double b,
                      double goal, const std::string& load0, const char* unit = "s") {
  const double ratio = a > 0 && b > 0 ? a / b : -1;
  if (ratio < 0) {
    std::printf("[%s] %s: a side gave no run (goal <= %.2f, load %s -> %s) missed\n",
                cpuText.c_str(), what.c_str(), goal, load0.c_str(), LoadText().c_str());
    return;
  }
  std::printf(
      "[%s] %s: %.3f %s / %.3f %s = ratio %.2f (goal <= %.2f, medians of %d, load %s -> %s) %s\n",
      cpuText.c_str(), what.c_str(), a, unit, b, unit, ratio, goal, Rounds(), load0.c_str(),
      LoadText().c_str(), ratio <= goal ? "met" : "missed");
}

}  // namespace whole_process
