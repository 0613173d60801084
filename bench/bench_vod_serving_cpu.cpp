// Serving CPU per GB while the file still downloads: 32 players (curl, a
// process each, pinned to one CPU) read one file from its start while its
// task downloads it in 32 KiB pieces at a steady 16 MiB/s, so that they
// wait at the download front and take each piece as it comes; the play
// server's CPU is this process's (the engine thread and the file sender's)
// over the run less that of the same download with no player, per GB the
// players took. Beside it, nginx (a worker per CPU, sendfile on, pinned to
// the same CPU as the engine) serves the finished file to 32 such players:
// its workers' CPU per GB. The ratio play server / nginx per GB, medians
// of 7 runs each, the sides taking turns; goal: 1.5 or less. The play
// server on the finished file is printed too, against the same nginx runs.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data_checker/data_calculator.h"
#include "data_manager/asyn_file.h"
#include "data_manager/p2sp_data_manager.h"
#include "engine_run_on.h"
#include "file_system/file_system.h"
#include "local_nginx.h"
#include "net_reactor/loopback_port.h"
#include "resource/data_manager_write_data.h"
#include "resource/resource_test_util.h"
#include "run_stats.h"
#include "vod_play_task_fakes.h"
#include "task_manager/task.h"
#include "task_stat/task_stat_module.h"
#include "utility/pal_msg.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/task_data_memory.h"
#include "utility/thread_manager.h"
#include "vod_play/vod_play_server.h"

using vod_bench::DownloadEvents;
using vod_bench::OneTask;
using vod_bench::Origin;
using vod_bench::PlayTask;

namespace {

constexpr uint64_t kFileSize = 64ull << 20;
constexpr uint64_t kPiece = 32ull << 10;
constexpr std::chrono::microseconds kPieceInterval{2000};  // 16 MiB/s
constexpr int kPlayers = 32;
constexpr int kRounds = 7;
// The server side's CPU, the players' own.
constexpr int kServerCpu = 0;
constexpr int kPlayerCpu = 1;

void FillPiece(uint64_t at, std::vector<char>& block) {
  for (size_t i = 0; i < block.size(); i += 4096) block[i] = static_cast<char>(at >> 15);
}

double SelfCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// utime + stime of a process, in seconds (0 when it is gone).
double ProcessCpuSeconds(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// nginx's master and workers, in seconds.
double NginxCpuSeconds(pid_t master) {
  double total = ProcessCpuSeconds(master);
  std::ifstream children("/proc/" + std::to_string(master) + "/task/" + std::to_string(master) +
                         "/children");
  pid_t child = 0;
  while (children >> child) total += ProcessCpuSeconds(child);
  return total;
}

// kPlayers curl processes reading `url` whole, pinned to kPlayerCpu; true
// when every one took `size` bytes.
bool Players(const std::string& url, uint64_t size) {
  std::vector<pid_t> pids;
  const std::string cpu = std::to_string(kPlayerCpu);
  for (int i = 0; i < kPlayers; ++i) {
    const std::string out = "/dev/null";
    char* argv[] = {
        const_cast<char*>("taskset"),
        const_cast<char*>("-c"),
        const_cast<char*>(cpu.c_str()),
        const_cast<char*>("sh"),
        const_cast<char*>("-c"),
        const_cast<char*>("test \"$(curl -s -o /dev/null -w '%{size_download}' \"$0\")\" = \"$1\""),
        const_cast<char*>(url.c_str()),
        const_cast<char*>(std::to_string(size).c_str()),
        nullptr};
    std::string sizeText = std::to_string(size);
    argv[7] = const_cast<char*>(sizeText.c_str());
    pid_t pid = -1;
    if (posix_spawnp(&pid, "taskset", nullptr, nullptr, argv, environ) != 0) return false;
    pids.push_back(pid);
  }
  bool ok = true;
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return ok;
}

void PinThisThread(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
}

// One download of the file into `dir` by a task with a play server of its
// own on `worker`, with kPlayers players from its start (or none): the
// CPU seconds of this process over it, or -1 when a player failed.
double DownloadWithPlayers(pthread_t worker, const std::string& dir, bool players) {
  const std::string path = dir + "/downloading.mp4";
  DownloadEvents events;
  SpeedCalculator speed{50, 100};
  TaskIndexInfo index;
  std::unique_ptr<P2spDataManager> manager;
  std::unique_ptr<PlayTask> task;
  OneTask tasks;
  std::unique_ptr<VodPlayServer> server;
  std::string url;
  RunOn(worker, [&] {
    const uint32_t report =
        SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance()->GenerateReportId("task");
    manager = std::make_unique<P2spDataManager>(&events, 7, report, speed, &index);
    events.manager = manager.get();
    manager->Init();
    manager->SetFileName(path);
    manager->SetTaskSize(kFileSize);
    task = std::make_unique<PlayTask>(manager.get(), path);
    tasks.task = task.get();
    server = std::make_unique<VodPlayServer>(&tasks);
    if (server->Init() == 0) url = server->GetLocalUrl(path);
  });
  double cpu = -1;
  if (!url.empty()) {
    Origin origin(&events);
    const double cpu0 = SelfCpuSeconds();
    bool ok = true;
    std::thread reads;
    if (players) reads = std::thread([&] { ok = Players(url, kFileSize); });
    std::vector<char> block(kPiece);
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < kFileSize / kPiece; ++i) {
      std::this_thread::sleep_until(start + i * kPieceInterval);
      FillPiece(i * kPiece, block);
      for (bool taken = false; !taken;) {
        RunOn(worker, [&] { taken = origin.Deliver(manager->File(), i * kPiece, block); });
        if (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    if (reads.joinable()) reads.join();
    for (bool busy = true; busy; std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
      RunOn(worker, [&] { busy = manager->File()->IsIOBusy(); });
    }
    cpu = ok ? SelfCpuSeconds() - cpu0 : -1;
  }
  RunOn(worker, [&] {
    server.reset();
    tasks.task = nullptr;
    task.reset();
    manager->Uninit();
    manager.reset();
  });
  std::filesystem::remove(path);
  return cpu;
}

}  // namespace

int main() {
  PinThisThread(kServerCpu);
  char tmpl[] = "/tmp/bench_vod_cpu_XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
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
  std::optional<VodPlayServer> finished;
  std::string finishedUrl;
  RunOn(worker, [&] {
    finished.emplace(nullptr);
    if (finished->Init() == 0) finishedUrl = finished->GetLocalUrl(file);
  });
  if (finishedUrl.empty()) return 1;
  const std::string nginxUrl = "http://127.0.0.1:" + std::to_string(nginxPort) + "/film.mp4";
  const double gb = static_cast<double>(kPlayers) * static_cast<double>(kFileSize) / 1e9;

  printLoadAverage("before");
  printf(
      "%d players (curl on CPU %d, servers on CPU %d) of a %llu MiB file; while downloading: 32 "
      "KiB "
      "pieces at 16 MiB/s, players from the start; medians of %d alternating runs\n",
      kPlayers, kPlayerCpu, kServerCpu, static_cast<unsigned long long>(kFileSize >> 20), kRounds);
  const auto runs = alternateRuns(
      kRounds, {[&] {
                  const double with = DownloadWithPlayers(worker, dir, true);
                  const double alone = DownloadWithPlayers(worker, dir, false);
                  return with < 0 || alone < 0 ? -1 : std::max(0.0, with - alone) / gb;
                },
                [&] {
                  const double cpu0 = NginxCpuSeconds(nginx);
                  if (!Players(nginxUrl, kFileSize)) return -1.0;
                  return (NginxCpuSeconds(nginx) - cpu0) / gb;
                },
                [&] {
                  const double cpu0 = SelfCpuSeconds();
                  if (!Players(finishedUrl, kFileSize)) return -1.0;
                  return (SelfCpuSeconds() - cpu0) / gb;
                }});
  const double whileDl = medianOf(runs[0]), web = medianOf(runs[1]), done = medianOf(runs[2]);
  printf("play server while downloading  %.3f CPU s per GB (serving: with players less without)\n",
         whileDl);
  printf("nginx, finished file           %.3f CPU s per GB\n", web);
  printf("play server, finished file     %.3f CPU s per GB\n", done);
  printGoal("play server serving CPU per GB while downloading / nginx per GB (finished file)",
            web > 0 ? whileDl / web : 0, GoalKind::atMost, 1.5, kRounds);
  printf("reported: play server on the finished file / nginx per GB: %.2f\n",
         web > 0 ? done / web : 0);
  printLoadAverage("after");

  RunOn(worker, [&] { finished.reset(); });
  RunOn(worker, [] { qj_uninit_thread_timer(); });
  qj_stop_thread(worker);
  SingletonEx<DataCalculatorThread>::GetInstance()->Uninit();
  SingletonEx<DataCalculatorThread>::DestroyInstance();
  qj_thread_manager_uninit();
  StopLocalNginx(nginx);
  std::filesystem::remove_all(dir);
  return runs[0].empty() || runs[1].empty() ? 1 : 0;
}
