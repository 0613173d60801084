// Play server benchmark: random 1 MiB ranges of a 512 MiB file over 8
// keep-alive connections, from the play server and from nginx serving the
// same bytes to the same client in the same run. Two figures:
//
// 1. A finished file. The file is written once, so both servers read it
//    from the page cache. Goal: 0.9 or more (a finished file's ranges go out
//    with sendfile from the file sender's threads, as nginx's do; the engine
//    thread only starts each piece and hears its end).
// 2. While the task still downloads: the task's data manager is handed the
//    file in 1 MiB pieces, in order and at a steady pace (125 MiB/s), as its
//    pipes would hand them over, and the players ask only for ranges behind
//    the download front (pieces already handed over, so no request waits
//    for data); nginx serves a file that a plain writer fills with the same
//    bytes at the same pace. The reads start once 64 MiB are in and end
//    long before the download does. Ranges already written to the data
//    file (synced or not) go out through the file sender, the newest ones
//    still in the engine's memory from there
//    (the share through the file sender is printed). Goal: 0.7 or more.
//
// The client: 8 threads, one blocking keep-alive connection each, 64
// requests per connection (192 while downloading) ("Range: bytes=a-b" at 1 MiB-aligned random
// offsets from the same seeds for both servers), each body read whole.
// nginx runs as its users run it: a worker per CPU, sendfile on.
// Printed: requests/s and MB/s of both (medians of kRounds runs, the two
// servers taking turns), the load average, and the ratio play server /
// nginx (above 1: the play server is faster) with its goal, met or missed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "data_checker/data_calculator.h"
#include "resource/data_manager_write_data.h"
#include "data_manager/p2sp_data_manager.h"
#include "engine_run_on.h"
#include "local_nginx.h"
#include "run_stats.h"
#include "vod_downloading_server.h"
#include "vod_play_task_fakes.h"
#include "data_manager/asyn_file.h"
#include "vod_play/vod_play_server.h"
#include "file_system/file_system.h"
#include "net_reactor/loopback_port.h"
#include "resource/resource_test_util.h"
#include "task_manager/task.h"
#include "task_stat/task_stat_module.h"
#include "utility/pal_msg.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/task_data_memory.h"
#include "utility/thread_manager.h"

using vod_bench::DownloadEvents;
using vod_bench::OneTask;
using vod_bench::Origin;
using vod_bench::PlayTask;

namespace {

constexpr uint64_t kFileSize = 512ull << 20;
constexpr uint64_t kPiece = 1ull << 20;
constexpr int kConnections = 8;
constexpr int kRequestsPerConnection = 64;
// Runs of each server for each figure, taking turns.
constexpr int kRounds = kMinRuns;
// While downloading the reads take a few tenths of a second at 64: too short
// a run for a loaded machine, so that figure asks three times as many.
constexpr int kRequestsWhileDownloading = 3 * kRequestsPerConnection;
// The download of the second figure: one piece every 8 ms; the reads start
// once this much is in.
constexpr std::chrono::microseconds kPieceInterval{8000};
constexpr uint64_t kReadsStartAt = 64ull << 20;

// The bytes of the piece at `at`: each 4 KiB page starts with the piece's
// number.
void FillPiece(uint64_t at, std::vector<char>& block) {
  for (size_t i = 0; i < block.size(); i += 4096) block[i] = static_cast<char>(at >> 20);
}

// One connection's requests; false on any fault (status, length, close).
// With `front`, only pieces wholly below it are asked for.
bool Connection(int port, const std::string& path, uint32_t seed,
                const std::atomic<uint64_t>* front, int requests, uint64_t* bytes) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return false;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::mt19937 rng(seed);
  std::vector<char> buf(256 * 1024);
  bool ok = true;
  for (int i = 0; i < requests && ok; ++i) {
    const uint64_t pieces = (front != nullptr ? front->load() : kFileSize) / kPiece;
    const uint64_t at = (rng() % pieces) * kPiece;
    const std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                            "\r\nRange: bytes=" + std::to_string(at) + "-" +
                            std::to_string(at + kPiece - 1) + "\r\n\r\n";
    if (send(fd, req.data(), req.size(), 0) != static_cast<ssize_t>(req.size())) return false;
    std::string head;
    size_t end = std::string::npos;
    while ((end = head.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = recv(fd, buf.data(), buf.size(), 0);
      if (n <= 0) {
        close(fd);
        return false;
      }
      head.append(buf.data(), static_cast<size_t>(n));
    }
    ok = head.compare(0, 12, "HTTP/1.1 206") == 0;
    uint64_t left = kPiece - (head.size() - end - 4);
    while (ok && left > 0) {
      ssize_t n = recv(fd, buf.data(), std::min<uint64_t>(buf.size(), left), 0);
      if (n <= 0)
        ok = false;
      else
        left -= static_cast<uint64_t>(n);
    }
    if (ok) *bytes += kPiece;
  }
  close(fd);
  return ok;
}

struct Rate {
  double requests = 0, bytes = 0;
};

Rate Run(int port, const std::string& path, const std::atomic<uint64_t>* front = nullptr) {
  const int requests = front != nullptr ? kRequestsWhileDownloading : kRequestsPerConnection;
  std::vector<std::thread> threads;
  std::vector<uint64_t> bytes(kConnections, 0);
  std::atomic<bool> ok{true};
  auto start = std::chrono::steady_clock::now();
  for (int c = 0; c < kConnections; ++c) {
    threads.emplace_back([&, c] {
      if (!Connection(port, path, 1000 + c, front, requests, &bytes[c])) ok = false;
    });
  }
  for (auto& t : threads) t.join();
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!ok) return Rate{};
  double total = 0;
  for (uint64_t b : bytes) total += static_cast<double>(b);
  return Rate{kConnections * requests / secs, total / secs};
}

// The median run by bytes per second; a failed run (no bytes) counts as
// the slowest, so that failures cannot hide behind good runs.
Rate MedianRate(std::vector<Rate> runs) {
  std::sort(runs.begin(), runs.end(),
            [](const Rate& a, const Rate& b) { return a.bytes < b.bytes; });
  return runs.empty() ? Rate{} : runs[runs.size() / 2];
}

// Hands the pieces of the file to `deliver` in order, one every
// kPieceInterval, and moves `front` past each piece handed over. `deliver`
// answers false while the piece cannot be taken yet (it is offered again a
// moment later).
void PacedDownload(const std::function<bool(uint64_t, const std::vector<char>&)>& deliver,
                   std::atomic<uint64_t>& front) {
  std::vector<char> block(kPiece);
  const auto start = std::chrono::steady_clock::now();
  for (uint64_t i = 0; i < kFileSize / kPiece; ++i) {
    std::this_thread::sleep_until(start + i * kPieceInterval);
    FillPiece(i * kPiece, block);
    while (!deliver(i * kPiece, block)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    front = (i + 1) * kPiece;
  }
}

// The reads of the second figure: they start once kReadsStartAt bytes are
// in; `frontAtEnd` is where the download stood when they ended.
Rate ReadWhileDownloading(int port, const std::string& path, std::atomic<uint64_t>& front,
                          uint64_t* frontAtEnd) {
  while (front.load() < kReadsStartAt) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const Rate rate = Run(port, path, &front);
  *frontAtEnd = front.load();
  return rate;
}

struct DownloadRun {
  Rate rate;
  uint64_t frontAtEnd = 0;
  double fromFileShare = 0;  // of the bytes sent, through the file sender
};

DownloadRun MedianRun(std::vector<DownloadRun> runs) {
  std::sort(runs.begin(), runs.end(),
            [](const DownloadRun& a, const DownloadRun& b) { return a.rate.bytes < b.rate.bytes; });
  return runs.empty() ? DownloadRun{} : runs[runs.size() / 2];
}

// Second figure, play server: a task's download into `dir` with a play
// server of its own on the engine thread `worker`.
DownloadRun PlayServerWhileDownloading(pthread_t worker, const std::string& dir) {
  const std::string path = dir + "/downloading.mp4";
  vod_bench::DownloadingPlayServer play;
  play.Start(worker, path, kFileSize);
  const std::string& url = play.url;
  DownloadRun run;
  if (!url.empty()) {
    const std::string playPath = url.substr(url.find('/', 7));
    const int playPort = std::atoi(url.c_str() + std::string("http://127.0.0.1:").size());
    Origin origin(&play.events);
    std::atomic<uint64_t> front{0};
    std::thread reads(
        [&] { run.rate = ReadWhileDownloading(playPort, playPath, front, &run.frontAtEnd); });
    // The download runs on this thread: only a registered engine thread
    // posts to eng_main.
    PacedDownload(
        [&](uint64_t at, const std::vector<char>& bytes) {
          bool taken = false;
          RunOn(worker, [&] { taken = origin.Deliver(play.manager->File(), at, bytes); });
          return taken;
        },
        front);
    reads.join();
    uint64_t fromFile = 0;
    RunOn(worker, [&] {
      fromFile = play.server->FileSender() != nullptr ? play.server->FileSender()->SentBytes() : 0;
    });
    const double sent = static_cast<double>(kConnections * kRequestsWhileDownloading * kPiece);
    run.fromFileShare = run.rate.bytes > 0 ? static_cast<double>(fromFile) / sent : 0;
  }
  // The last writes end before the file goes.
  play.Stop(worker);
  return run;
}

// Second figure, nginx: a plain writer fills `file` (served by nginx at
// `path`) at the same pace.
DownloadRun NginxWhileDownloading(int port, const std::string& file, const std::string& path) {
  DownloadRun run;
  const int fd = ::open(file.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  if (fd < 0) return run;
  std::atomic<uint64_t> front{0};
  std::thread reads([&] { run.rate = ReadWhileDownloading(port, path, front, &run.frontAtEnd); });
  PacedDownload(
      [&](uint64_t at, const std::vector<char>& bytes) {
        return ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)) ==
               static_cast<ssize_t>(bytes.size());
      },
      front);
  reads.join();
  ::close(fd);
  std::filesystem::remove(file);
  return run;
}

}  // namespace

int main() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "bench_vod_XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return 1;
  const std::string dir = tmpl;
  std::filesystem::permissions(dir, std::filesystem::perms(0755));
  const std::string file = dir + "/film.mp4";
  {
    std::ofstream out(file, std::ios::binary);
    std::vector<char> block(kPiece);
    for (uint64_t at = 0; at < kFileSize; at += kPiece) {
      FillPiece(at, block);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  const int nginxPort = FreeLoopbackPort();
  const pid_t nginx = StartUsersNginx(dir, nginxPort);
  if (nginx < 0) return 1;

  const pthread_t worker = vod_bench::StartEngineThread();
  VodPlayServer* server = nullptr;
  std::string url;
  RunOn(worker, [&] {
    server = new VodPlayServer(nullptr);
    if (server->Init() == 0) url = server->GetLocalUrl(file);
  });
  if (url.empty()) return 1;
  const std::string playPath = url.substr(url.find('/', 7));
  const int playPort = std::atoi(url.c_str() + std::string("http://127.0.0.1:").size());

  printLoadAverage("before");
  printf(
      "file: 512 MiB, random 1 MiB ranges, %d keep-alive connections x %d requests, medians of %d "
      "alternating runs\n",
      kConnections, kRequestsPerConnection, kRounds);
  std::vector<Rate> plays, webs;
  for (int i = 0; i < kRounds; ++i) {
    plays.push_back(Run(playPort, playPath));
    webs.push_back(Run(nginxPort, "/film.mp4"));
  }
  const Rate play = MedianRate(plays), web = MedianRate(webs);
  printf("vod_play_server  %.1f requests/s  %.1f MB/s\n", play.requests, play.bytes / 1e6);
  printf("nginx            %.1f requests/s  %.1f MB/s\n", web.requests, web.bytes / 1e6);
  // Higher is better here: the ratio of rates.
  printGoal("vod_play_server / nginx (finished file)", web.bytes > 0 ? play.bytes / web.bytes : 0,
            GoalKind::atLeast, 0.90, kRounds);

  printf(
      "while downloading: 1 MiB pieces in order at %.0f MiB/s, reads from %llu MiB on, only "
      "ranges behind the download front, %d requests per connection, medians of %d alternating "
      "runs\n",
      1e6 / static_cast<double>(kPieceInterval.count()),
      static_cast<unsigned long long>(kReadsStartAt >> 20), kRequestsWhileDownloading, kRounds);
  std::vector<DownloadRun> playDls, webDls;
  for (int i = 0; i < kRounds; ++i) {
    playDls.push_back(PlayServerWhileDownloading(worker, dir));
    webDls.push_back(NginxWhileDownloading(nginxPort, dir + "/growing.mp4", "/growing.mp4"));
  }
  const DownloadRun playDl = MedianRun(playDls), webDl = MedianRun(webDls);
  printf(
      "vod_play_server  %.1f requests/s  %.1f MB/s  (%.0f %% of the bytes through the file "
      "sender; download at %llu MiB when the reads ended)\n",
      playDl.rate.requests, playDl.rate.bytes / 1e6, playDl.fromFileShare * 100,
      static_cast<unsigned long long>(playDl.frontAtEnd >> 20));
  printf(
      "nginx            %.1f requests/s  %.1f MB/s  (download at %llu MiB when the reads ended)\n",
      webDl.rate.requests, webDl.rate.bytes / 1e6,
      static_cast<unsigned long long>(webDl.frontAtEnd >> 20));
  printGoal("vod_play_server / nginx (while downloading)",
            webDl.rate.bytes > 0 ? playDl.rate.bytes / webDl.rate.bytes : 0, GoalKind::atLeast,
            0.70, kRounds);
  printLoadAverage("after");

  RunOn(worker, [&] { delete server; });
  RunOn(worker, [] { qj_uninit_thread_timer(); });
  qj_stop_thread(worker);
  SingletonEx<DataCalculatorThread>::GetInstance()->Uninit();
  SingletonEx<DataCalculatorThread>::DestroyInstance();
  qj_thread_manager_uninit();
  StopLocalNginx(nginx);
  std::filesystem::remove_all(dir);
  return play.bytes > 0 && web.bytes > 0 && playDl.rate.bytes > 0 && webDl.rate.bytes > 0 ? 0 : 1;
}
