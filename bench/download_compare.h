// What the whole-download benchmarks share: timing a tool as a child
// process, the same-bytes check of a downloaded file, medians, and the body
// bytes nginx logged. Every tool writes the same file into the same folder,
// rounds alternate the tools, and the median of the rounds counts.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace dlbench {

inline double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline double SecondsSince(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Timing {
  double wall = -1;
  double cpu = -1;
  bool ok() const { return wall > 0; }
};

// A tool run through the shell's exec (the shell does not stay between, its
// usage is not counted): wall and the child's CPU time, or a failed Timing.
inline Timing TimeCommand(const std::string& cmd) {
  const double cpu0 = CpuSeconds(RUSAGE_CHILDREN);
  const auto t0 = std::chrono::steady_clock::now();
  if (std::system(("exec " + cmd + " >/dev/null 2>&1").c_str()) != 0) return {};
  return {SecondsSince(t0), CpuSeconds(RUSAGE_CHILDREN) - cpu0};
}

// The median wall and the median CPU of the successful runs.
inline Timing Median(std::vector<Timing> runs) {
  runs.erase(std::remove_if(runs.begin(), runs.end(), [](const Timing& t) { return !t.ok(); }),
             runs.end());
  if (runs.empty()) return {};
  auto mid = [&](auto key) {
    std::vector<double> v;
    for (const Timing& t : runs) v.push_back(key(t));
    std::sort(v.begin(), v.end());
    return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  };
  return {mid([](const Timing& t) { return t.wall; }), mid([](const Timing& t) { return t.cpu; })};
}

// The served file: `size` bytes (a whole number of MiB) that differ at
// every 8-byte position of a block, so a misplaced range shows.
inline bool WritePatternFile(const std::string& path, uint64_t size) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(1 << 20);
  for (uint64_t done = 0; done < size; done += block.size()) {
    for (size_t i = 0; i < block.size(); i += 8) {
      const uint64_t v = (done + i) * 0x9E3779B97F4A7C15ull;
      std::copy(reinterpret_cast<const char*>(&v), reinterpret_cast<const char*>(&v) + 8,
                block.data() + i);
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  return static_cast<bool>(out);
}

// Same size and the same bytes at 64 seeded places and at the end.
inline bool SameOnDisk(const std::string& a, const std::string& b, uint64_t size) {
  std::error_code ec;
  if (std::filesystem::file_size(a, ec) != size || std::filesystem::file_size(b, ec) != size)
    return false;
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::mt19937_64 random(1);
  std::string x(64 << 10, '\0'), y(64 << 10, '\0');
  for (int i = 0; i < 64; ++i) {
    const uint64_t at = i == 63 ? size - x.size() : random() % (size - x.size());
    fa.seekg(static_cast<std::streamoff>(at));
    fb.seekg(static_cast<std::streamoff>(at));
    fa.read(x.data(), static_cast<std::streamsize>(x.size()));
    fb.read(y.data(), static_cast<std::streamsize>(y.size()));
    if (!fa || !fb || x != y) return false;
  }
  return true;
}

// nginx's log format for BodyBytesLogged: the body bytes and the path of
// each request.
inline const char* kBodyBytesLogFormat = "log_format bodybytes '$body_bytes_sent $uri';";

// The body bytes of the logged requests whose path starts with `prefix`.
inline uint64_t BodyBytesLogged(const std::string& log, const std::string& prefix) {
  std::ifstream in(log, std::ios::binary);
  uint64_t sum = 0;
  std::string line;
  while (std::getline(in, line)) {
    const size_t space = line.find(' ');
    if (space != std::string::npos && line.compare(space + 1, prefix.size(), prefix) == 0) {
      sum += std::strtoull(line.c_str(), nullptr, 10);
    }
  }
  return sum;
}

// The same once the requests are all in: nginx logs a request when it ends,
// and those a client closed at its end may come a moment later. Waits (up
// to 2 s) until the bytes cover `atLeast`, then 200 ms for stragglers.
inline uint64_t BodyBytesSettled(const std::string& log, const std::string& prefix,
                                 uint64_t atLeast) {
  for (int i = 0; i < 40 && BodyBytesLogged(log, prefix) < atLeast; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return BodyBytesLogged(log, prefix);
}

// The outside tools of one round, each writing `out`: curl -o, aria2c -x16
// (16 connections, no preallocation) and openssl sha1 of the file aria2c
// wrote (the hashing the engine does on top of the download).
struct Outside {
  std::vector<Timing> curl, aria, sha1;
};

// Each tool starts with the dirty pages of the one before it on disk
// (sync, untimed): a tool would otherwise pay for the previous one's
// write-back. RunCurlRound runs curl alone (a bench that compares with it
// only), RunOutsideRound all three.
inline void RunCurlRound(const std::string& url, const std::string& out, Outside& o) {
  namespace fs = std::filesystem;
  fs::remove(out);
  sync();
  o.curl.push_back(TimeCommand("curl -s -o '" + out + "' " + url));
  fs::remove(out);
}

inline void RunOutsideRound(const std::string& url, const std::string& out, Outside& o) {
  namespace fs = std::filesystem;
  RunCurlRound(url, out, o);
  sync();
  o.aria.push_back(
      TimeCommand("aria2c -q -x16 -s16 --allow-overwrite=true --file-allocation=none -d '" +
                  fs::path(out).parent_path().string() + "' -o '" +
                  fs::path(out).filename().string() + "' " + url));
  o.sha1.push_back(TimeCommand("openssl sha1 '" + out + "'"));
  fs::remove(out);
}

inline void PrintRatio(const char* name, double value, const char* goalText, bool met) {
  std::printf("ratio %s = %.2f (goal %s) %s\n", name, value, goalText, met ? "met" : "missed");
}

// The figures of a bench that ran an engine `runs.size()` rounds beside the
// outside tools: medians, each engine round, and the wall ratio to curl
// against `goal`; the CPU ratio too when aria2c and openssl ran. 1 when a
// run failed, else 0 (the bench's exit status).
inline int ReportAgainstOutside(const char* engine, const char* round, const std::string& ratio,
                                const std::vector<Timing>& runs, const Outside& outside,
                                double goal, const char* goalText) {
  const Timing ours = Median(runs), curl = Median(outside.curl), aria = Median(outside.aria),
               sha1 = Median(outside.sha1);
  std::printf(
      "1 GiB, medians of %zu rounds: %s wall %.2f s cpu %.2f s; curl -o wall %.2f s; "
      "aria2c -x16 wall %.2f s cpu %.2f s; openssl sha1 cpu %.2f s\n",
      runs.size(), engine, ours.wall, ours.cpu, curl.wall, aria.wall, aria.cpu, sha1.cpu);
  for (size_t i = 0; i < runs.size(); ++i) {
    std::printf("  %s round %zu: wall %.2f s cpu %.2f s\n", round, i + 1, runs[i].wall,
                runs[i].cpu);
  }
  if (!ours.ok() || !curl.ok()) {
    std::printf("a run failed\n");
    return 1;
  }
  PrintRatio((ratio + " wall / curl wall").c_str(), ours.wall / curl.wall, goalText,
             ours.wall / curl.wall <= goal);
  if (aria.ok() && sha1.ok()) {
    std::printf("ratio %s cpu / (aria2c cpu + openssl sha1 cpu) = %.2f\n", ratio.c_str(),
                ours.cpu / (aria.cpu + sha1.cpu));
  }
  return 0;
}

}  // namespace dlbench
