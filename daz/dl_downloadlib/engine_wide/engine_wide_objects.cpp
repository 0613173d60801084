/*
 * Creates and destroys the five singletons together and passes each task creation and release on
 * to them. The task count decides when the shared machinery runs: the first task starts the
 * bandwidth evaluator if the setting allows it, and a count of zero stops the dispatcher and asks
 * the evaluator for a delayed stop. Objects that do not exist are skipped, so the task calls do
 * nothing to them before creation or after destruction.
 */
#include "engine_wide/engine_wide_objects.h"

#include "download_dispatcher/dispatch_evaluator.h"
#include "download_dispatcher/global_download_dispatcher.h"
#include "download_dispatcher/global_flow_regulation.h"
#include "utility/setting.h"
#include "bandwidth_evaluator/bandwidth_evaluator.h"
#include "bwe_http/bwe_http.h"
#include "utility/singleton_ex.h"

namespace {
// Read afresh at each call, so a changed setting takes effect at the next first or last task.
// Without a Setting object the switch counts as off.
bool BweSwitch() {
  const Setting* setting = SingletonEx<Setting>::GetInstance();
  return setting != nullptr && setting->GetBandwidthEvaluatorSwitch();
}
}  // namespace

void CreateEngineWideObjects() {
  SingletonEx<DispatchEvaluator>::CreateInstance();
  SingletonEx<GlobalFlowRegulation>::CreateInstance();
  SingletonEx<GlobalDownloadDispatcher>::CreateInstance();
  SingletonEx<BandWidthEvaluator>::CreateInstance();
  SingletonEx<BWEBasedHttp>::CreateInstance();
}

// Runs in the reverse order of creation, so none of these objects outlives one that was created
// before it.
void DestroyEngineWideObjects() {
  SingletonEx<BWEBasedHttp>::DestroyInstance();
  SingletonEx<BandWidthEvaluator>::DestroyInstance();
  SingletonEx<GlobalDownloadDispatcher>::DestroyInstance();
  SingletonEx<GlobalFlowRegulation>::DestroyInstance();
  SingletonEx<DispatchEvaluator>::DestroyInstance();
}

void OnEngineTaskCreated(void* task, uint64_t taskId, int taskType, uint32_t taskCount) {
  // Start is called for each new task, not just the first.
  if (auto* d = SingletonEx<GlobalDownloadDispatcher>::GetInstance()) d->Start();
  if (auto* e = SingletonEx<DispatchEvaluator>::GetInstance())
    e->OnTaskCreate(taskId, taskType, taskCount);
  if (auto* r = SingletonEx<GlobalFlowRegulation>::GetInstance())
    r->OnNewTaskCreated(task, taskCount);
  if (taskCount == 1 && BweSwitch()) {
    if (auto* b = SingletonEx<BandWidthEvaluator>::GetInstance()) b->Run();
  }
}

void OnEngineTaskReleased(void* task, uint64_t taskId, const std::string& traceId,
                          uint64_t fileSize, uint32_t taskCount) {
  if (auto* e = SingletonEx<DispatchEvaluator>::GetInstance())
    e->OnTaskRelease(taskId, traceId, fileSize, taskCount);
  if (auto* r = SingletonEx<GlobalFlowRegulation>::GetInstance()) r->OnTaskRemoved(task, taskCount);
  // While tasks remain, the dispatcher and the bandwidth evaluator keep running.
  if (taskCount != 0) return;
  if (auto* d = SingletonEx<GlobalDownloadDispatcher>::GetInstance()) d->Stop();
  if (BweSwitch()) {
    if (auto* b = SingletonEx<BandWidthEvaluator>::GetInstance()) b->DelayedStop();
  }
}
