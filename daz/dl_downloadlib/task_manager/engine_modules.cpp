#include "task_manager/engine_modules.h"

#include "download_dispatcher/global_flow_regulation.h"
#include "query/hub_clients_manager.h"
#include "task_manager/omni_play_manager.h"
#include "task_manager/task.h"
#include "upload/dcdn_accounts_manager.h"
#include "engine_wide/engine_wide_objects.h"
#include "utility/singleton_ex.h"

void EngineWideModules::Create() {
  CreateEngineWideObjects();
  HubClientsManager::Create();
  SingletonEx<OmniPlayManager>::CreateInstance();
  if (auto* regulation = SingletonEx<GlobalFlowRegulation>::GetInstance()) {
    // A task's group is its type's; a VOD task's player mode picks its own.
    regulation->m_labeler = [](void* task) {
      const Task* t = static_cast<Task*>(task);
      return GlobalFlowRegulation::LabelFor(t->GetTaskType(),
                                            t->GetTaskType() == 14 ? t->GetPlayerMode() : 0);
    };
  }
}

void EngineWideModules::Destroy() {
  // Queries in flight are dropped unheard; delegated reports with them.
  SingletonEx<OmniPlayManager>::DestroyInstance();
  HubClientsManager::DestroyShared();
  DestroyEngineWideObjects();
}

void EngineWideModules::OnTaskCreated(Task* task, uint32_t taskCount) {
  DcdnAccountsManager::Shared().Init();
  OnEngineTaskCreated(task, task->GetTaskId(), task->GetTaskType(), taskCount);
}

void EngineWideModules::OnTaskReleased(Task* task, uint32_t taskCount) {
  if (taskCount == 0) DcdnAccountsManager::Shared().Uninit();
  OnEngineTaskReleased(task, task->GetTaskId(), std::string(), task->GetTaskFilesize(), taskCount);
}

void EngineWideModules::OnSpeedLimitChanged() {
  if (auto* regulation = SingletonEx<GlobalFlowRegulation>::GetInstance())
    regulation->UpdateThreshold();
}
