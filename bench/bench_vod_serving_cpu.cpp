// Serving CPU per GB while the file still downloads, whole process against
// whole process: 32 players (curl, a process each) read one file from its
// start while its task downloads it (vod_film.h: 32 KiB pieces at a steady
// 16 MiB/s), so that they wait at the download front and take each piece
// as it comes. The engine's side is vod_serve_once, a process of its own
// holding the engine thread, the task with its play server and the origin
// that feeds it; nginx (sendfile on, a worker per CPU) serves the finished
// file to 32 such players. Each side is started as `taskset -c CPUS sh -c
// 'exec ...'` on the same CPU set (2 and 4 CPUs), the players on 2 CPUs of
// their own; once it listens the players run, then it is sent SIGTERM, and
// its CPU is what wait4 gives from the fork to its exit. The play server's
// serving CPU is the median of its runs with players less the median of
// the same download with none; nginx's is its whole run's. Both per GB the
// players took; the ratio's goal: 1.5 or less. The play server on the
// finished file is printed against the same nginx runs. Seven rounds
// (BENCH_WHOLE_RUNS, at least 7), the order of the sides turning each
// round; medians, never the best.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "local_nginx.h"
#include "net_reactor/loopback_port.h"
#include "vod_film.h"
#include "whole_process.h"

using namespace whole_process;
using namespace vod_film;

namespace {

namespace fs = std::filesystem;

constexpr int kPlayers = 32;

// kPlayers curl processes reading `url` whole, pinned to `cpus`; true when
// every one took `size` bytes.
bool Players(const std::string& cpus, const std::string& url, uint64_t size) {
  const std::string sizeText = std::to_string(size);
  std::vector<pid_t> pids;
  bool ok = true;
  for (int i = 0; i < kPlayers; ++i) {
    char* argv[] = {
        const_cast<char*>("taskset"),
        const_cast<char*>("-c"),
        const_cast<char*>(cpus.c_str()),
        const_cast<char*>("sh"),
        const_cast<char*>("-c"),
        const_cast<char*>("test \"$(curl -s -o /dev/null -w '%{size_download}' \"$0\")\" = \"$1\""),
        const_cast<char*>(url.c_str()),
        const_cast<char*>(sizeText.c_str()),
        nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "taskset", nullptr, nullptr, argv, environ) != 0) {
      ok = false;
      break;
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return ok;
}

// The URL vod_serve_once printed into `out` ("url <URL>"), waited for up to
// a minute (a guard against a side that never starts), or "".
std::string AwaitUrl(const std::string& out) {
  for (int i = 0; i < 12000; ++i) {
    const std::string text = ReadAll(out);
    const size_t at = text.find("url ");
    const size_t end = at == std::string::npos ? at : text.find('\n', at);
    if (end != std::string::npos) return text.substr(at + 4, end - at - 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return {};
}

// Ends a server side: SIGTERM when it ran as it should, SIGKILL when not.
bool End(pid_t pid, bool ok) {
  kill(pid, ok ? SIGTERM : SIGKILL);
  return ok;
}

struct Bench {
  std::string dir, www, film;
  CpuSets cpus;
  double gb = 0;
};

// One row: the sides on `servers`, the players on the set of their own.
void Row(const Bench& b, const std::vector<int>& servers) {
  const std::string cpus = CpuList(servers), players = CpuList(b.cpus.nginx);
  const std::string text =
      std::to_string(servers.size()) + " CPUs " + cpus + ", the players on " + players;
  const std::string load0 = LoadText();
  const std::string serve = Quote(BENCH_BIN_DIR "/vod_serve_once");
  const std::string dl = b.dir + "/dl";
  Side with("play server while downloading"), alone("the same download, no players"), web("nginx"),
      done("play server, finished file");
  with.prepare = alone.prepare = [&](int) {
    fs::remove_all(dl);
    fs::create_directories(dl);
  };
  with.command = alone.command = [&](int) { return serve + " downloading " + Quote(dl); };
  with.drive = [&](int, pid_t pid, const std::string& out) {
    const std::string url = AwaitUrl(out);
    return End(pid, !url.empty() && Players(players, url, kFileSize));
  };
  alone.drive = [&](int, pid_t pid, const std::string& out) {
    return End(pid, !AwaitUrl(out).empty());
  };
  done.command = [&](int) { return serve + " finished " + Quote(b.film); };
  done.drive = with.drive;
  int port = 0;
  web.prepare = [&](int) {
    port = FreeLoopbackPort();
    WriteNginxConf(b.www, port, "", "sendfile on; tcp_nopush on; keepalive_requests 100000;",
                   std::to_string(servers.size()));
  };
  web.command = [&](int) {
    return "nginx -e " + Quote(b.www + "/error.log") + " -p " + Quote(b.www) + " -c " +
           Quote(b.www + "/nginx.conf") + " -g 'daemon off;'";
  };
  web.drive = [&](int, pid_t pid, const std::string&) {
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/film.mp4";
    return End(pid, WaitLoopbackListening(port) && Players(players, url, kFileSize));
  };
  Alternate({&with, &alone, &web, &done}, cpus, b.dir);
  const double serving = (Median(with.runs, &Run::cpu) - Median(alone.runs, &Run::cpu)) / b.gb;
  const double nginx = Median(web.runs, &Run::cpu) / b.gb;
  std::printf(
      "[%s]   CPU (medians of %zu, %zu, %zu, %zu runs): play server with players %.2f s, without "
      "%.2f s; nginx %.2f s; play server on the finished file %.2f s; %.2f GB taken by the "
      "players each run (load %s -> %s)\n",
      text.c_str(), with.runs.size(), alone.runs.size(), web.runs.size(), done.runs.size(),
      Median(with.runs, &Run::cpu), Median(alone.runs, &Run::cpu), Median(web.runs, &Run::cpu),
      Median(done.runs, &Run::cpu), b.gb, load0.c_str(), LoadText().c_str());
  PrintLine(text,
            "serving CPU per GB while downloading, vod_serve_once (with players less without) vs "
            "nginx on the finished file",
            serving, nginx, 1.5, load0, "s/GB");
  // Beside the goal, with none of its own: the same players on the
  // finished file, where the play server and nginx serve alike.
  const double finished = Median(done.runs, &Run::cpu) / b.gb;
  std::printf(
      "[%s]   beside it: serving CPU per GB of the finished file, vod_serve_once vs nginx: %.3f "
      "s/GB / %.3f s/GB = ratio %.2f (no goal of its own, medians of %d, load %s -> %s)\n",
      text.c_str(), finished, nginx, nginx > 0 && finished > 0 ? finished / nginx : -1, Rounds(),
      load0.c_str(), LoadText().c_str());
}

}  // namespace

int main() {
  setvbuf(stdout, nullptr, _IOLBF, 0);
#ifndef NDEBUG
  std::printf("WARNING: Assertions are enabled; benchmarks unnecessarily slow\n");
#endif
  Bench b;
  b.cpus = PickCpus();
  if (!b.cpus.ok) {
    std::printf(
        "fewer than 6 CPUs: no whole-process rows (the players need 2 of their own, the servers "
        "4) missed\n");
    return 0;
  }
  std::string tmpl = (std::filesystem::temp_directory_path() / "bench_vod_cpu_XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return 1;
  b.dir = tmpl;
  b.www = MakeServedFolder(b.dir);
  b.film = b.www + "/film.mp4";
  {
    std::ofstream out(b.film, std::ios::binary);
    std::vector<char> block(kPiece);
    for (uint64_t at = 0; at < kFileSize; at += kPiece) {
      FillPiece(at, block);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  b.gb = static_cast<double>(kPlayers) * static_cast<double>(kFileSize) / 1e9;
  std::printf(
      "%d players (curl) of a %llu MiB file, whole process against whole process, "
      "taskset-pinned; while downloading: 32 KiB pieces at 16 MiB/s, players from the start; "
      "medians of %d rounds, the order turning each round; load %s\n",
      kPlayers, static_cast<unsigned long long>(kFileSize >> 20), Rounds(), LoadText().c_str());
  for (const std::vector<int>* servers : {&b.cpus.four, &b.cpus.two}) Row(b, *servers);
  fs::remove_all(b.dir);
  return 0;
}
