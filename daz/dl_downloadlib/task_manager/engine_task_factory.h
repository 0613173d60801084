// EngineTaskFactory: the engine's own task kinds behind the task manager's
// routes: the P2SP task and the VOD task. The CID, CDN and single-peer
// kinds are not built yet; their routes answer "not supported".
#pragma once

#include "task_manager/task_factory.h"

class EngineTaskFactory : public ITaskFactory {
 public:
  static EngineTaskFactory& Default();

  Task* CreateTask(TaskKind kind, uint64_t taskId, const TaskCreateParam& param) override;
  bool Supports(TaskKind kind) const override {
    return kind == TaskKind::kP2sp || kind == TaskKind::kVod;
  }
};
