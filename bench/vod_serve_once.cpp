// The play server as one whole process, the engine's side of
// bench_vod_serving_cpu:
//
//   vod_serve_once downloading DIR   a task downloads DIR/downloading.mp4
//                                    (vod_film.h: 32 KiB pieces at 16 MiB/s
//                                    from an origin in this process, from
//                                    the start) behind a play server of its
//                                    own
//   vod_serve_once finished FILE     a play server serves the finished FILE
//
// It prints "url <URL>" once the server listens and ends on SIGTERM; while
// downloading, only once the whole file is delivered and written. Exit
// status 0 when it ran to the end.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine_run_on.h"
#include "vod_film.h"
#include "vod_downloading_server.h"
#include "vod_play_task_fakes.h"

using vod_bench::DownloadEvents;
using vod_bench::OneTask;
using vod_bench::Origin;
using vod_bench::PlayTask;

namespace {

// Waits for SIGTERM, blocked in every thread since the start.
void AwaitTerm(const sigset_t& term) {
  for (int sig = 0; sig != SIGTERM;) sigwait(&term, &sig);
}

void Announce(const std::string& url) {
  std::printf("url %s\n", url.c_str());
  std::fflush(stdout);
}

int ServeFinished(pthread_t worker, const std::string& file, const sigset_t& term) {
  std::unique_ptr<VodPlayServer> server;
  std::string url;
  RunOn(worker, [&] {
    server = std::make_unique<VodPlayServer>(nullptr);
    if (server->Init() == 0) url = server->GetLocalUrl(file);
  });
  if (url.empty()) return 1;
  Announce(url);
  AwaitTerm(term);
  RunOn(worker, [&] { server.reset(); });
  return 0;
}

int ServeDownloading(pthread_t worker, const std::string& dir, const sigset_t& term) {
  using namespace vod_film;
  const std::string path = dir + "/downloading.mp4";
  vod_bench::DownloadingPlayServer play;
  play.Start(worker, path, kFileSize);
  const std::string& url = play.url;
  int status = 1;
  if (!url.empty()) {
    Announce(url);
    Origin origin(&play.events);
    std::vector<char> block(kPiece);
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < kFileSize / kPiece; ++i) {
      std::this_thread::sleep_until(start + i * kPieceInterval);
      FillPiece(i * kPiece, block);
      for (bool taken = false; !taken;) {
        RunOn(worker, [&] { taken = origin.Deliver(play.manager->File(), i * kPiece, block); });
        if (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    play.AwaitWrites(worker);
    AwaitTerm(term);
    status = 0;
  }
  play.Stop(worker);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 ||
      (std::strcmp(argv[1], "downloading") != 0 && std::strcmp(argv[1], "finished") != 0)) {
    std::fprintf(stderr, "usage: vod_serve_once downloading DIR | finished FILE\n");
    return 2;
  }
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &term, nullptr);
  const pthread_t worker = vod_bench::StartEngineThread();
  const int status = std::strcmp(argv[1], "finished") == 0
                         ? ServeFinished(worker, argv[2], term)
                         : ServeDownloading(worker, argv[2], term);
  RunOn(worker, [] { qj_uninit_thread_timer(); });
  qj_stop_thread(worker);
  SingletonEx<DataCalculatorThread>::GetInstance()->Uninit();
  SingletonEx<DataCalculatorThread>::DestroyInstance();
  qj_thread_manager_uninit();
  return status;
}
