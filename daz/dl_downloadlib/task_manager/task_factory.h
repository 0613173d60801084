// ITaskFactory: how the task manager makes the task of each route.
//
// The task manager decides which kind a request needs and hands the
// request's texts over; the factory builds the object of that kind (not
// yet initialised). Null refuses the request (no memory).
#pragma once

#include <cstdint>
#include <string>

class DopTask;
class FuzzyTask;
class Task;

enum class TaskKind { kP2sp, kVod, kCid, kSinglePeer, kCdn };

// The texts and modes of a creation request, as owned copies.
struct TaskCreateParam {
  uint32_t createMode = 0;  // _QJ_CREATE_TASK_MODE
  uint32_t seqId = 0;
  int32_t playerMode = 0;  // VOD tasks
  std::string url, refUrl, cookie, user, password, filePath, fileName;
};

class ITaskFactory {
 public:
  virtual ~ITaskFactory() = default;
  virtual Task* CreateTask(TaskKind kind, uint64_t taskId, const TaskCreateParam& param) = 0;
  // Whether the factory builds tasks of the kind (the manager answers
  // "not supported" for the others).
  virtual bool Supports(TaskKind kind) const { return true; }
  // The play and fuzzy tasks, which the manager sets up itself; null: the
  // manager makes the engine's own.
  virtual DopTask* CreateDopTask(uint64_t taskId) { return nullptr; }
  virtual FuzzyTask* CreateFuzzyTask(uint64_t taskId) { return nullptr; }
};
