// The caller-side image of one engine task: its id, the context it was
// created with, and the sizes, speeds, times, codes, content ids and state
// the bridge last copied from the engine. Observers are held weakly and are
// told of progress and state changes on the thread that changes the task
// (the manager's queue for refreshes). The task has no lock of its own:
// changes to one task stay on one queue.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Corvekit/DownloadTypes.h"
#include "Corvekit/PropertyGeneratedObserverAble.h"

namespace corvekit {

class DownloadTask;

class DownloadTaskObserver {
 public:
  virtual ~DownloadTaskObserver() = default;
  virtual void taskDidChangeProgress(DownloadTask& task, float progress) {}
  virtual void taskDidChangeState(DownloadTask& task, TaskState state) {}
  virtual void taskFileNameDidChange(DownloadTask& task) {}
};

class DownloadTask {
 public:
  explicit DownloadTask(uint64_t taskId) : taskId_(taskId) {}
  DownloadTask(const DownloadTask&) = delete;
  DownloadTask& operator=(const DownloadTask&) = delete;

  uint64_t taskId() const { return taskId_; }
  friend bool operator==(const DownloadTask& a, const DownloadTask& b) {
    return a.taskId_ == b.taskId_;
  }

  // Replaces an earlier registration of the same object, then tells every
  // registered observer the progress and the state.
  void addObserver(const std::shared_ptr<DownloadTaskObserver>& observer);
  void removeObserver(const DownloadTaskObserver* observer);
  // The observers that still exist (the file-name notice is sent by the
  // manager through them).
  std::vector<std::shared_ptr<DownloadTaskObserver>> liveObservers() const;

  TaskState state() const { return state_; }
  // A different state tells the observers.
  void setState(TaskState state);

  const std::string& gcid() const { return gcid_.wrappedValue(); }
  const std::string& cid() const { return cid_.wrappedValue(); }
  // Stores through the wrapper (its waiting blocks run); a different GCID
  // also tells the observers the progress.
  void setGcid(std::string gcid);
  void setCid(std::string cid);
  PropertyGeneratedObserverAble<std::string>& gcidProjection() { return gcid_; }
  PropertyGeneratedObserverAble<std::string>& cidProjection() { return cid_; }

  // dlSize / fileSize, 0 while the size is unknown.
  float progress() const;
  void progressDidChange();

  std::optional<std::string> url() const;
  std::optional<std::string> fileName() const;
  std::optional<std::string> entryId() const;

  DataUsage dataUsage;
  std::optional<std::string> dazFileName;
  std::optional<CreateTaskContext> creatTaskContext;
  uint64_t fileSize = 0;
  uint64_t dlSpeed = 0;
  int32_t createTime = 0;
  int32_t finishTime = 0;
  int32_t errorCode = 0;
  int32_t originErrorCode = 0;
  int32_t tag = 0;
  uint64_t vipDownloadSpeed = 0;
  uint64_t vipDownloadSize = 0;
  VipTaskState vipTaskState = VipTaskState::idle;
  int32_t vipErrorCode = 0;
  uint64_t dlSize = 0;

 private:
  void stateDidChanage();

  const uint64_t taskId_;
  std::map<const DownloadTaskObserver*, std::weak_ptr<DownloadTaskObserver>> observations_;
  PropertyGeneratedObserverAble<std::string> cid_{std::string()};
  PropertyGeneratedObserverAble<std::string> gcid_{std::string()};
  TaskState state_ = TaskState::waiting;
};

}  // namespace corvekit
