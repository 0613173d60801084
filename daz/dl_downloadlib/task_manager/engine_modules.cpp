#include "task_manager/engine_modules.h"

#include "download_dispatcher/dispatch_evaluator.h"
#include "download_dispatcher/global_download_dispatcher.h"
#include "download_dispatcher/global_flow_regulation.h"
#include "utility/singleton_ex.h"

void IdleEngineModules::Create() {
  SingletonEx<DispatchEvaluator>::CreateInstance();
  SingletonEx<GlobalFlowRegulation>::CreateInstance();
  SingletonEx<GlobalDownloadDispatcher>::CreateInstance();
}

void IdleEngineModules::Destroy() {
  SingletonEx<GlobalDownloadDispatcher>::DestroyInstance();
  SingletonEx<GlobalFlowRegulation>::DestroyInstance();
  SingletonEx<DispatchEvaluator>::DestroyInstance();
}

void IdleEngineModules::OnTaskCreated(Task*, uint32_t) {
  if (auto* dispatcher = SingletonEx<GlobalDownloadDispatcher>::GetInstance()) dispatcher->Start();
  // The evaluator's OnTaskCreate and the regulation's OnNewTaskCreated follow
  // here, in that order, once they do more than idle.
}

void IdleEngineModules::OnTaskReleased(Task*, uint32_t taskCount) {
  // The evaluator's OnTaskRelease and the regulation's OnTaskRemoved come
  // first here once they do more than idle.
  if (taskCount != 0) return;
  if (auto* dispatcher = SingletonEx<GlobalDownloadDispatcher>::GetInstance()) dispatcher->Stop();
}

void IdleEngineModules::OnSpeedLimitChanged() {
  if (auto* regulation = SingletonEx<GlobalFlowRegulation>::GetInstance()) regulation->UpdateThreshold();
}
