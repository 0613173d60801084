// EngineTaskFactory: the engine's own task kinds behind the task manager's
// routes: the P2SP task, the VOD task, the CID and single-peer tasks of the
// content-id route, and the CDN task.
#pragma once

#include "task_manager/task_factory.h"

class P2spTask;

class EngineTaskFactory : public ITaskFactory {
 public:
  static EngineTaskFactory& Default();

  Task* CreateTask(TaskKind kind, uint64_t taskId, const TaskCreateParam& param) override;
  bool Supports(TaskKind kind) const override { return true; }
  // Hands a new task of any P2SP-based kind the request's texts and modes
  // (null stays null).
  static Task* Configure(P2spTask* task, const TaskCreateParam& param);
};
