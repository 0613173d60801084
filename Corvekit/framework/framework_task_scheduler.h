// The global task scheduler on the engine main thread: one scheduler for
// the thread's life, told of every task the task manager creates or
// releases, over the engine's network type, speed limit, statistics and
// timers. Tasks the framework did not make (no ZorezARIRTask) are not told.
#pragma once

#include "Corvekit/framework/global_task_scheduler.h"
#include "task_manager/download_main_thread.h"

namespace corvekit {

// The engine as the scheduler sees it; its timer runs on the calling
// thread's timer set.
class EngineSchedulerEnv : public SchedulerEnv {
 public:
  int NetworkType() override;
  int64_t GlobalSpeedLimit() override;
  uint64_t NowMs() override;
  uint64_t GlobalReceivedBytes(uint64_t taskId) override;
  uint64_t GlobalSpeed() override;
  uint64_t StartTimer(uint32_t ms, void (*fire)(void* user), void* user) override;
  void CancelTimer(uint64_t id) override;

 private:
  static void OnTimer(uint64_t timerId, void* self, void*);
  void (*m_fire)(void*) = nullptr;
  void* m_user = nullptr;
};

// Puts the scheduler into the thread's extensions: its creation and Init
// first at start-up (before what the extensions did there), Uninit and
// destruction first at the base-module tear-down, the task hooks, and the
// framework's task factory.
void InstallGlobalTaskScheduler(DownloadMainThread::Extensions& extensions);

// The running scheduler (null outside the thread's life).
GlobalTaskScheduler* RunningGlobalTaskScheduler();

}  // namespace corvekit
