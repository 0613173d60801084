#include "Corvekit/framework/framework_task_scheduler.h"

#include <memory>
#include <utility>

#include "Corvekit/framework/framework_tasks.h"
#include "utility/speed_manager.h"
#include "utility/global_info.h"
#include "utility/global_stat_info.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"

namespace corvekit {
namespace {

struct SchedulerSlot {
  EngineSchedulerEnv env;
  std::unique_ptr<GlobalTaskScheduler> scheduler;
};

SchedulerSlot& Slot() {
  static SchedulerSlot slot;
  return slot;
}

}  // namespace

int EngineSchedulerEnv::NetworkType() {
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  return info != nullptr ? static_cast<int>(info->GetNetWorkType()) : 0;
}

int64_t EngineSchedulerEnv::GlobalSpeedLimit() {
  SpeedManager* speed = SingletonEx<SpeedManager>::GetInstance();
  if (speed == nullptr) return -1;
  long long download = -1, upload = -1;
  speed->GetSpeedLimit(download, upload);
  return download;
}

uint64_t EngineSchedulerEnv::NowMs() { return pal_current_tick_ms(); }

uint64_t EngineSchedulerEnv::GlobalReceivedBytes(uint64_t taskId) {
  const GlobalStatInfo* global = SingletonEx<GlobalStatInfo>::GetInstance();
  return global != nullptr ? global->GetAllTaskDownloadBytes(taskId, 0) : 0;
}

uint64_t EngineSchedulerEnv::GlobalSpeed() {
  GlobalStatInfo* global = SingletonEx<GlobalStatInfo>::GetInstance();
  return global != nullptr ? global->GetAllTaskDownloadSpeedLastSeconds() : 0;
}

uint64_t EngineSchedulerEnv::StartTimer(uint32_t ms, void (*fire)(void*), void* user) {
  QJTimer* timers = qj_get_thread_timer();
  if (timers == nullptr) return 0;
  m_fire = fire;
  m_user = user;
  return timers->StartTimer(ms, true, &EngineSchedulerEnv::OnTimer, this, nullptr);
}

void EngineSchedulerEnv::CancelTimer(uint64_t id) {
  if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(id);
  m_fire = nullptr;
  m_user = nullptr;
}

void EngineSchedulerEnv::OnTimer(uint64_t, void* self, void*) {
  auto* env = static_cast<EngineSchedulerEnv*>(self);
  if (env->m_fire != nullptr) env->m_fire(env->m_user);
}

GlobalTaskScheduler* RunningGlobalTaskScheduler() { return Slot().scheduler.get(); }

void InstallGlobalTaskScheduler(DownloadMainThread::Extensions& extensions) {
  auto afterStart = std::move(extensions.afterStart);
  extensions.afterStart = [afterStart] {
    SchedulerSlot& slot = Slot();
    slot.scheduler = std::make_unique<GlobalTaskScheduler>(slot.env);
    slot.scheduler->Init();
    if (afterStart) afterStart();
  };
  auto beforeTeardown = std::move(extensions.beforeBaseTeardown);
  extensions.beforeBaseTeardown = [beforeTeardown] {
    SchedulerSlot& slot = Slot();
    if (slot.scheduler != nullptr) {
      slot.scheduler->Uninit();
      slot.scheduler.reset();
    }
    if (beforeTeardown) beforeTeardown();
  };
  auto created = std::move(extensions.taskCreated);
  extensions.taskCreated = [created](Task* task, uint32_t count) {
    if (created) created(task, count);
    GlobalTaskScheduler* scheduler = RunningGlobalTaskScheduler();
    ZorezARIRTask* z = AsZorezARIRTask(task);
    if (scheduler != nullptr && z != nullptr) scheduler->OnNewTaskCreated(z, count);
  };
  auto released = std::move(extensions.taskReleased);
  extensions.taskReleased = [released](Task* task, uint32_t count) {
    GlobalTaskScheduler* scheduler = RunningGlobalTaskScheduler();
    ZorezARIRTask* z = AsZorezARIRTask(task);
    if (scheduler != nullptr && z != nullptr) scheduler->OnTaskRemoved(z);
    if (released) released(task, count);
  };
  extensions.taskFactory = &FrameworkTaskFactory::Instance();
}

}  // namespace corvekit
