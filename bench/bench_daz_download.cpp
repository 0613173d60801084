// daz download benchmark: 1 GiB fetched from a local nginx through the daz_
// API (daz_init, daz_create_task, daz_start_task, the success event) over
// the real engine, beside `curl -o file`, aria2c -x16 and `openssl sha1` of
// the same file in the same run. Every tool writes into the same folder;
// three rounds alternate the tools and the medians count. Figures: the
// wall time against curl's (goal 0.8 or less: the layer adds its worker
// thread and the task store, and the engine checks what it stores) and the
// CPU time against aria2c's plus openssl's (reported).
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "download_compare.h"
#include "local_nginx.h"
#include "task/daz.h"
#include "task/daz_real_engine_test_util.h"

namespace {

constexpr uint64_t kSize = 1ull << 30;
constexpr double kGoal = 0.8;
constexpr int kRounds = 3;

// One download of `url` through the daz_ API into `dir` as `name`: wall
// from the request to the success event and this process's CPU time
// meanwhile, checked against `source` on disk.
dlbench::Timing DazRun(const std::string& dir, const std::string& url, const std::string& name,
                       const std::string& source) {
  std::filesystem::remove(dir + "/" + name);
  daz_create_task_param req = DazUrlRequest(dir, url, name);
  uint64_t id = 0;
  const double cpu0 = dlbench::CpuSeconds(RUSAGE_SELF);
  // Creation may already have started it (the automatic start); the clock
  // runs from the request on.
  const auto t0 = std::chrono::steady_clock::now();
  if (daz_create_task(&req, &id) != 0) return {};
  daz_start_task(&id, 1, 0);
  if (!DazEventLog::Get().Wait(id, DAZ_EVENT_TASK_SUCCESS, 600)) return {};
  const dlbench::Timing t{dlbench::SecondsSince(t0), dlbench::CpuSeconds(RUSAGE_SELF) - cpu0};
  const bool same = dlbench::SameOnDisk(dir + "/" + name, source, kSize);
  daz_destroy_task(&id, 1, 0);
  std::filesystem::remove(dir + "/" + name);
  if (!same) {
    std::printf("daz download differs from the source\n");
    return {};
  }
  return t;
}

}  // namespace

int main() {
  DazTempDir dir;
  const std::string www = MakeServedFolder(dir.path()), out = dir.path() + "/out";
  mkdir(out.c_str(), 0700);
  if (!dlbench::WritePatternFile(www + "/big.bin", kSize)) {
    std::printf("cannot write the served file\n");
    return 1;
  }
  // The source's dirty pages reach the disk before any tool runs.
  sync();
  int port = 0;
  const pid_t nginx = StartBenchNginx(www, port, "sendfile on;");
  if (nginx <= 0) return 1;
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/big.bin";

  DazCloseOutsideHosts();
  daz_init_param p = DazEngineInit(dir.path(), out);
  if (daz_init(&p) != 0) {
    std::printf("daz_init failed\n");
    StopLocalNginx(nginx);
    return 1;
  }
  daz_set_event_callback(&DazEventLog::Callback, DAZ_CALLBACK_TASK_EVENT);
  std::vector<dlbench::Timing> dazRuns;
  dlbench::Outside outside;
  for (int round = 0; round < kRounds; ++round) {
    dazRuns.push_back(DazRun(out, url, "big" + std::to_string(round) + ".bin", www + "/big.bin"));
    dlbench::RunOutsideRound(url, out + "/big.bin", outside);
  }
  daz_uninit();
  StopLocalNginx(nginx);

  return dlbench::ReportAgainstOutside("daz", "daz", "daz_download", dazRuns, outside, kGoal, "<= 0.80");
}
