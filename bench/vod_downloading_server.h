// A task's download into a file with a play server of its own, made and
// torn down on an engine worker thread: what the play server benchmarks
// serve from while the file downloads.
#pragma once

#include <pthread.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "engine_run_on.h"
#include "vod_play_task_fakes.h"

namespace vod_bench {

struct DownloadingPlayServer {
  DownloadEvents events;
  SpeedCalculator speed{50, 100};
  TaskIndexInfo index;
  std::unique_ptr<P2spDataManager> manager;
  std::unique_ptr<PlayTask> task;
  OneTask tasks;
  std::unique_ptr<VodPlayServer> server;
  // The play URL of the file; empty when the server did not start.
  std::string url;

  // Starts the download of `size` bytes into `path` and the server.
  void Start(pthread_t worker, const std::string& path, uint64_t size) {
    m_path = path;
    RunOn(worker, [&] {
      const uint32_t report =
          SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance()->GenerateReportId("task");
      manager = std::make_unique<P2spDataManager>(&events, 7, report, speed, &index);
      events.manager = manager.get();
      manager->Init();
      manager->SetFileName(path);
      manager->SetTaskSize(size);
      task = std::make_unique<PlayTask>(manager.get(), path);
      tasks.task = task.get();
      server = std::make_unique<VodPlayServer>(&tasks);
      if (server->Init() == 0) url = server->GetLocalUrl(path);
    });
  }
  // Waits until the file's last writes are done.
  void AwaitWrites(pthread_t worker) {
    for (bool busy = true; busy; std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
      RunOn(worker, [&] { busy = manager->File()->IsIOBusy(); });
    }
  }
  // The last writes end, then the server, the task and the file go.
  void Stop(pthread_t worker) {
    AwaitWrites(worker);
    RunOn(worker, [&] {
      server.reset();
      tasks.task = nullptr;
      task.reset();
      manager->Uninit();
      manager.reset();
    });
    std::filesystem::remove(m_path);
  }

 private:
  std::string m_path;
};

}  // namespace vod_bench
