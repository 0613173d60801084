#include "Corvekit/DownloadManager.h"

#include <future>

#include <algorithm>
#include <cstring>

namespace corvekit {

namespace {

std::vector<uint64_t> idsOf(const std::vector<TaskPtr>& tasks) {
  std::vector<uint64_t> ids;
  ids.reserve(tasks.size());
  for (const TaskPtr& t : tasks) ids.push_back(t->taskId());
  return ids;
}

template <class T>
const T* valueOf(const BusNotification& n, const char* key) {
  auto it = n.userInfo.find(key);
  return it == n.userInfo.end() ? nullptr : std::get_if<T>(&it->second);
}

}  // namespace

std::shared_ptr<DownloadManager> DownloadManager::make(uint64_t id) {
  return std::shared_ptr<DownloadManager>(new DownloadManager(id));
}

DownloadManager::~DownloadManager() {
  if (fileSizeObserver_) NotificationBus::defaultBus().removeObserver(*fileSizeObserver_);
  if (fileNameObserver_) NotificationBus::defaultBus().removeObserver(*fileNameObserver_);
}

Executor& DownloadManager::queue() {
  std::lock_guard<std::mutex> lock(queueMutex_);
  if (!queue_) queue_ = std::make_unique<SerialExecutor>(kQueueLabel);
  return *queue_;
}

void DownloadManager::setDelegate(std::weak_ptr<DownloadDelegate> delegate) {
  std::lock_guard<std::mutex> lock(delegateMutex_);
  delegate_ = std::move(delegate);
}

std::shared_ptr<DownloadDelegate> DownloadManager::delegate() const {
  std::lock_guard<std::mutex> lock(delegateMutex_);
  return delegate_.lock();
}

std::vector<TaskPtr> DownloadManager::allTasks() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return allTasks_;
}

TaskPtr DownloadManager::getTask(int64_t taskId) const {
  if (taskId < 0) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  for (const TaskPtr& t : allTasks_)
    if (t->taskId() == static_cast<uint64_t>(taskId)) return t;
  return nullptr;
}

std::optional<std::string> DownloadManager::playingURL(const std::string& fullPath) const {
  return DAZApi::generatePlayingURL(fullPath);
}

std::string DownloadManager::version() const {
  const char* v = daz_version();
  if (v == nullptr) return "unknown";
  std::string text(v);
  if (text.empty() || !isValidUtf8(text)) return "unknown";
  return text;
}

DownloadManager::CancelResolve DownloadManager::resolveFileSize(const std::string& url,
                                                                SizeCompletion completion) {
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    urlFileSizeObservationList_.emplace_front(url, std::move(completion));
    // Older requests drop out without their completions being called.
    if (urlFileSizeObservationList_.size() > kMaxPendingSizeRequests)
      urlFileSizeObservationList_.resize(kMaxPendingSizeRequests);
  }
  queue().async([url] { DAZApi::resolveFileSize(url); });
  std::weak_ptr<DownloadManager> weak = weak_from_this();
  return [weak](const std::string& cancelled) {
    auto self = weak.lock();
    if (!self) return;
    std::lock_guard<std::recursive_mutex> lock(self->lock_);
    auto& list = self->urlFileSizeObservationList_;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const auto& p) { return p.first == cancelled; }),
               list.end());
  };
}

DownloadManager& DownloadManager::setup(const DLSetupContext& context,
                                        ResultCompletion compeltion) {
  if (setupCompleted_.load()) return *this;
  std::weak_ptr<DownloadManager> weak = weak_from_this();
  DAZApi::shared().setStateHandler([weak](uint64_t taskId, TaskState) {
    if (auto self = weak.lock()) self->onEngineEvent(taskId);
  });
  queue().async([weak, context, compeltion] {
    DAZApi::setup(context, compeltion, [weak, compeltion](std::vector<TaskPtr> loaded) {
      daz_set_event_callback(&DAZApi::taskStateChangeCallback, DAZ_CALLBACK_TASK_EVENT);
      if (auto self = weak.lock()) self->finishSetup(std::move(loaded));
      compeltion(DownloadResult::success());
    });
  });
  return *this;
}

void DownloadManager::shutdown() {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  queue().async([done] {
    daz_uninit();
    done->set_value();
  });
  finished.wait();
}

void DownloadManager::finishSetup(std::vector<TaskPtr> loaded) {
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    allTasks_.insert(allTasks_.end(), loaded.begin(), loaded.end());
  }
  if (!setupCompleted_.exchange(true)) setupCompletedDidChange();
}

void DownloadManager::setupCompletedDidChange() {
  std::weak_ptr<DownloadManager> weak = weak_from_this();
  auto& bus = NotificationBus::defaultBus();
  fileSizeObserver_ = bus.addObserver(kFileSizeResolvedForURL, std::string(kFileSizeResolvedForURL),
                                      [weak](const BusNotification& n) {
                                        if (auto self = weak.lock()) self->fileSizeResolved(n);
                                      });
  fileNameObserver_ =
      bus.addObserver(kFileNameDidChange, std::nullopt, [weak](const BusNotification& n) {
        if (auto self = weak.lock()) self->fileNameChanged(n);
      });
  if (auto d = delegate()) d->onSetupComplete(*this);
}

void DownloadManager::onEngineEvent(uint64_t taskId) {
  // Runs on the engine's worker thread: look up and queue, nothing more.
  auto d = delegate();
  if (!d) return;
  TaskPtr task = getTask(static_cast<int64_t>(taskId));
  if (!task) return;
  updateTasks({task}, [d](Result<std::vector<TaskPtr>> r) {
    if (r.ok() && !r.value().empty()) d->onTaskStateChange(r.value().front());
  });
}

void DownloadManager::fileSizeResolved(const BusNotification& n) {
  const uint64_t* size = valueOf<uint64_t>(n, "fileSize");
  const std::string* url = valueOf<std::string>(n, "url");
  if (!size || !url) return;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  auto& list = urlFileSizeObservationList_;
  auto newest =
      std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.first == *url; });
  if (newest == list.end()) return;
  SizeCompletion completion = std::move(newest->second);
  // Every request for the URL leaves before the completion runs, so one it
  // makes in turn stays pending.
  list.erase(
      std::remove_if(list.begin(), list.end(), [&](const auto& p) { return p.first == *url; }),
      list.end());
  if (completion) completion(*size);
}

void DownloadManager::fileNameChanged(const BusNotification& n) {
  int64_t id;
  if (const auto* s = valueOf<int64_t>(n, "taskId"))
    id = *s;
  else if (const auto* u = valueOf<uint64_t>(n, "taskId"))
    id = static_cast<int64_t>(*u);
  else
    return;
  TaskPtr task = getTask(id);
  if (!task) return;
  updateTasks({task}, [](Result<std::vector<TaskPtr>> r) {
    if (!r.ok()) return;
    for (const TaskPtr& t : r.value())
      for (auto& o : t->liveObservers()) o->taskFileNameDidChange(*t);
  });
}

void DownloadManager::addTask(const TaskPtr& task, bool isNewTask) {
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    allTasks_.push_back(task);
  }
  if (isNewTask)
    if (auto d = delegate()) d->onTaskCreate(task);
}

void DownloadManager::setUserId(int64_t userId, int64_t vipType, ResultCompletion completion) {
  queue().async([=] { completion(DownloadResult::fromCode(daz_set_user_info(userId, vipType))); });
}

void DownloadManager::addAccelerateToken(uint64_t taskId, int32_t subIndex,
                                         const AccelerateToken& token,
                                         ResultCompletion completion) {
  queue().async([=] {
    daz_accelerate_token_param p{};
    p.type = static_cast<daz_accelerate_type>(rawValue(token.type));
    p.reserved = daz_str{const_cast<char*>(token.product.c_str()), token.product.size()};
    p.token = daz_str{const_cast<char*>(token.jwt.c_str()), token.jwt.size()};
    completion(DownloadResult::fromCode(daz_set_accelerate_token(taskId, subIndex, &p)));
  });
}

void DownloadManager::removeAccelerateToken(uint64_t taskId, int32_t subIndex,
                                            ResultCompletion completion) {
  queue().async(
      [=] { completion(DownloadResult::fromCode(daz_remove_accelerate_token(taskId, subIndex))); });
}

void DownloadManager::addServerResources(const ServerResource& resource,
                                         ResultCompletion completion) {
  queue().async([=] { completion(DAZApi::addServerResources(resource)); });
}

void DownloadManager::changeTasksOriginURL(const TaskPtr& task, int32_t subId,
                                           const std::string& url, ResultCompletion completion) {
  queue().async([=] {
    if (!isValidUtf8(url)) {
      completion(DownloadResult::internalFailure(-1));
      return;
    }
    completion(DownloadResult::fromCode(daz_change_origin_resource(
        task->taskId(), subId, url.c_str(), static_cast<int32_t>(url.size()))));
  });
}

void DownloadManager::setTaskTag(const TaskPtr& task, int32_t tag, ResultCompletion completion) {
  queue().async([=] {
    const int32_t r = daz_set_favour(task->taskId(), tag);
    if (r == 0) task->tag = tag;
    completion(DownloadResult::fromCode(r));
  });
}

void DownloadManager::setTaskPriority(const TaskPtr& task, int32_t priority,
                                      ResultCompletion completion) {
  queue().async(
      [=] { completion(DownloadResult::fromCode(daz_set_priority(task->taskId(), priority))); });
}

void DownloadManager::setTaskPlayMode(uint64_t taskId, int32_t subId, TaskPlayMode mode,
                                      ResultCompletion completion) {
  queue().async([=] {
    completion(DownloadResult::fromCode(
        daz_set_player_mode(taskId, subId, static_cast<daz_player_mode>(rawValue(mode)))));
  });
}

void DownloadManager::setSpeedLimits(int64_t maxUploadSpeed, int64_t maxDownloadSpeed,
                                     ResultCompletion completion) {
  // The engine takes the download limit first.
  queue().async([=] {
    completion(DownloadResult::fromCode(daz_set_speed_limit(maxDownloadSpeed, maxUploadSpeed)));
  });
}

void DownloadManager::setMaxRunningCount(int32_t maxCount, TaskType fromType,
                                         ResultCompletion completion) {
  queue().async([=] {
    completion(DownloadResult::fromCode(
        daz_set_max_running_num(static_cast<daz_task_from_type>(rawValue(fromType)), maxCount)));
  });
}

void DownloadManager::deleteTasks(const std::vector<TaskPtr>& tasks, bool removeFiles,
                                  ResultCompletion completion) {
  std::weak_ptr<DownloadManager> weak = weak_from_this();
  queue().async([=] {
    const std::vector<uint64_t> ids = idsOf(tasks);
    const auto count = static_cast<uint32_t>(ids.size());
    const int32_t r = removeFiles ? daz_destroy_task(ids.data(), count, 1)
                                  : daz_delete_task(ids.data(), count, 1);
    completion(DownloadResult::fromCode(r));
    if (r != 0) return;
    auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard<std::recursive_mutex> lock(self->lock_);
      auto& list = self->allTasks_;
      list.erase(std::remove_if(list.begin(), list.end(),
                                [&](const TaskPtr& t) {
                                  return std::find(ids.begin(), ids.end(), t->taskId()) !=
                                         ids.end();
                                }),
                 list.end());
    }
    if (auto d = self->delegate())
      for (const TaskPtr& t : tasks) d->onTaskDelete(t);
  });
}

void DownloadManager::createTask(const CreateTaskContext& context,
                                 std::function<void(Result<TaskPtr>)> completion) {
  std::weak_ptr<DownloadManager> weak = weak_from_this();
  queue().async([=] {
    DAZApi::createTask(context, [&](Result<uint64_t> created) {
      if (!created.ok()) {
        completion(created.error());
        return;
      }
      auto task = std::make_shared<DownloadTask>(created.value());
      task->creatTaskContext = context;
      daz_task_info* info = nullptr;
      const int32_t r = daz_get_task_info(&info, task->taskId());
      if (r != 0) {
        daz_task_info_free(info);
        completion(DownloadError::code(r));
        return;
      }
      if (info) {
        DAZApi::updateTask(*info, *task);
        daz_task_info_free(info);
      }
      if (auto self = weak.lock()) self->addTask(task, true);
      completion(task);
    });
  });
}

void DownloadManager::startTasks(const std::vector<TaskPtr>& tasks, ResultCompletion completion) {
  queue().async([=] { completion(DAZApi::startTasks(idsOf(tasks))); });
}

void DownloadManager::stopTasks(const std::vector<TaskPtr>& tasks, ResultCompletion completion) {
  queue().async([=] { completion(DAZApi::stopTasks(idsOf(tasks))); });
}

void DownloadManager::updateTasks(const std::vector<TaskPtr>& tasks,
                                  std::function<void(Result<std::vector<TaskPtr>>)> completion) {
  queue().async([=] { DAZApi::updateTasks(tasks, completion); });
}

}  // namespace corvekit
