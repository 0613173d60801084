#include "Corvekit/DownloadTask.h"

namespace corvekit {

void DownloadTask::addObserver(const std::shared_ptr<DownloadTaskObserver>& observer) {
  if (!observer) return;
  observations_[observer.get()] = observer;
  progressDidChange();
  stateDidChanage();
}

void DownloadTask::removeObserver(const DownloadTaskObserver* observer) {
  observations_.erase(observer);
}

std::vector<std::shared_ptr<DownloadTaskObserver>> DownloadTask::liveObservers() const {
  std::vector<std::shared_ptr<DownloadTaskObserver>> live;
  for (const auto& [key, weak] : observations_)
    if (auto o = weak.lock()) live.push_back(std::move(o));
  return live;
}

void DownloadTask::setState(TaskState state) {
  if (state == state_) return;
  state_ = state;
  stateDidChanage();
}

void DownloadTask::setGcid(std::string gcid) {
  const bool changed = gcid != gcid_.wrappedValue();
  gcid_.setWrappedValue(std::move(gcid));
  if (changed) progressDidChange();
}

void DownloadTask::setCid(std::string cid) { cid_.setWrappedValue(std::move(cid)); }

float DownloadTask::progress() const {
  if (fileSize == 0) return 0;
  return static_cast<float>(dlSize) / static_cast<float>(fileSize);
}

void DownloadTask::progressDidChange() {
  // Observers that went away keep their entries; they are simply skipped.
  for (auto& o : liveObservers()) o->taskDidChangeProgress(*this, progress());
}

void DownloadTask::stateDidChanage() {
  for (auto& o : liveObservers()) o->taskDidChangeState(*this, state_);
}

std::optional<std::string> DownloadTask::url() const {
  if (!creatTaskContext) return std::nullopt;
  return creatTaskContext->link;
}

std::optional<std::string> DownloadTask::fileName() const {
  if (dazFileName) return dazFileName;
  if (creatTaskContext) return creatTaskContext->fileName;
  return std::nullopt;
}

std::optional<std::string> DownloadTask::entryId() const {
  if (creatTaskContext) return creatTaskContext->entryId;
  return std::nullopt;
}

}  // namespace corvekit
