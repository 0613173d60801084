// The engine-wide modules the download main thread creates, tells of task
// changes and destroys: the dispatch evaluator, the flow regulation, the
// global download dispatcher, the bandwidth evaluator and its HTTP probe.
// Every call the main thread makes on them goes through this one
// interface, so that tests can record the order and later modules
// (adaptive wrapper, play acceleration) plug in here.
#pragma once

#include <cstdint>

class Task;

class IEngineModules {
 public:
  virtual ~IEngineModules() = default;
  // On the main thread's start-up, after the base modules.
  virtual void Create() = 0;
  // At the end of the base modules' tear-down.
  virtual void Destroy() = 0;
  // After a task was created: the dispatcher starts, then the evaluator and
  // the regulation hear of the task, with the new task count.
  virtual void OnTaskCreated(Task* task, uint32_t taskCount) = 0;
  // After a task was released: the evaluator, then the regulation; at a
  // count of 0 the dispatcher stops.
  virtual void OnTaskReleased(Task* task, uint32_t taskCount) = 0;
  // After the engine-wide speed limit changed.
  virtual void OnSpeedLimitChanged() = 0;
};

// The real modules (utility/engine_wide_objects).
class EngineWideModules : public IEngineModules {
 public:
  void Create() override;
  void Destroy() override;
  void OnTaskCreated(Task* task, uint32_t taskCount) override;
  void OnTaskReleased(Task* task, uint32_t taskCount) override;
  void OnSpeedLimitChanged() override;
};
