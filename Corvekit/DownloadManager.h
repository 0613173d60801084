// The download facade: starts the engine once from a set-up record, keeps
// the tasks it knows, creates, starts, stops, deletes and reconfigures them,
// hands out local play URLs, resolves remote file sizes and reports engine
// events to one delegate.
//
// Threads: every operation that reaches engine tasks runs as one block on
// the manager's serial queue "com.jivplayer.corvekit", and its completion
// and the delegate's calls run there too. Engine events arrive on the
// engine's worker thread and only queue work. The two bus notifications
// (resolved file sizes, changed file names) are handled on the bus's main
// executor. One recursive lock guards the task list and the pending
// file-size requests.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Corvekit/DAZApi.h"
#include "Corvekit/DownloadTask.h"
#include "Corvekit/DownloadTypes.h"
#include "Corvekit/Executor.h"
#include "Corvekit/NotificationBus.h"

namespace corvekit {

class DownloadManager;

class DownloadDelegate {
 public:
  virtual ~DownloadDelegate() = default;
  virtual void onSetupComplete(DownloadManager& manager) = 0;
  virtual void onTaskCreate(const TaskPtr& task) = 0;
  virtual void onTaskDelete(const TaskPtr& task) = 0;
  virtual void onTaskStateChange(const TaskPtr& task) = 0;
};

class DownloadManager : public std::enable_shared_from_this<DownloadManager> {
 public:
  using ResultCompletion = std::function<void(DownloadResult)>;
  using SizeCompletion = std::function<void(Result<uint64_t>)>;
  using CancelResolve = std::function<void(const std::string& url)>;

  static constexpr const char* kQueueLabel = "com.jivplayer.corvekit";
  // Pending file-size requests kept: the newest and 50 before it.
  static constexpr size_t kMaxPendingSizeRequests = 51;

  // The manager lives in a shared pointer: queued blocks, engine events and
  // notification observers hold it weakly. Nothing touches the engine yet.
  static std::shared_ptr<DownloadManager> make(uint64_t id);
  ~DownloadManager();
  DownloadManager(const DownloadManager&) = delete;
  DownloadManager& operator=(const DownloadManager&) = delete;

  uint64_t id() const { return id_; }
  void setDelegate(std::weak_ptr<DownloadDelegate> delegate);
  std::shared_ptr<DownloadDelegate> delegate() const;
  bool setupCompleted() const { return setupCompleted_.load(); }
  // A copy of the list, taken under the lock: the queue appends to it while
  // callers read.
  std::vector<TaskPtr> allTasks() const;

  TaskPtr getTask(int64_t taskId) const;
  std::optional<std::string> playingURL(const std::string& fullPath) const;
  std::string version() const;
  CancelResolve resolveFileSize(const std::string& url, SizeCompletion completion);
  // Label kept as the callers know it.
  DownloadManager& setup(const DLSetupContext& context, ResultCompletion compeltion);

  // Stops the engine once the queue has run what it holds, and waits for it:
  // the engine's threads must not outlive the process's own clean-up.
  void shutdown();

  void setUserId(int64_t userId, int64_t vipType, ResultCompletion completion);
  void addAccelerateToken(uint64_t taskId, int32_t subIndex, const AccelerateToken& token,
                          ResultCompletion completion);
  void removeAccelerateToken(uint64_t taskId, int32_t subIndex, ResultCompletion completion);
  void addServerResources(const ServerResource& resource, ResultCompletion completion);
  void changeTasksOriginURL(const TaskPtr& task, int32_t subId, const std::string& url,
                            ResultCompletion completion);
  void setTaskTag(const TaskPtr& task, int32_t tag, ResultCompletion completion);
  void setTaskPriority(const TaskPtr& task, int32_t priority, ResultCompletion completion);
  void setTaskPlayMode(uint64_t taskId, int32_t subId, TaskPlayMode mode,
                       ResultCompletion completion);
  void setSpeedLimits(int64_t maxUploadSpeed, int64_t maxDownloadSpeed,
                      ResultCompletion completion);
  void setMaxRunningCount(int32_t maxCount, TaskType fromType, ResultCompletion completion);
  void deleteTasks(const std::vector<TaskPtr>& tasks, bool removeFiles,
                   ResultCompletion completion);
  void createTask(const CreateTaskContext& context,
                  std::function<void(Result<TaskPtr>)> completion);
  void startTasks(const std::vector<TaskPtr>& tasks, ResultCompletion completion);
  void stopTasks(const std::vector<TaskPtr>& tasks, ResultCompletion completion);
  void updateTasks(const std::vector<TaskPtr>& tasks,
                   std::function<void(Result<std::vector<TaskPtr>>)> completion);

 private:
  explicit DownloadManager(uint64_t id) : id_(id) {}
  Executor& queue();
  void onEngineEvent(uint64_t taskId);
  void finishSetup(std::vector<TaskPtr> loaded);
  void setupCompletedDidChange();
  void fileSizeResolved(const BusNotification& n);
  void fileNameChanged(const BusNotification& n);
  void addTask(const TaskPtr& task, bool isNewTask);

  const uint64_t id_;
  std::optional<NotificationBus::Token> fileSizeObserver_;
  std::optional<NotificationBus::Token> fileNameObserver_;
  mutable std::mutex queueMutex_;
  std::unique_ptr<SerialExecutor> queue_;
  mutable std::mutex delegateMutex_;
  std::weak_ptr<DownloadDelegate> delegate_;
  std::atomic<bool> setupCompleted_{false};
  mutable std::recursive_mutex lock_;
  std::vector<TaskPtr> allTasks_;
  std::deque<std::pair<std::string, SizeCompletion>> urlFileSizeObservationList_;
};

}  // namespace corvekit
