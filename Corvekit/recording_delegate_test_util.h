// A download delegate that records what it is told, one line per call
// ("setup", "create <id>", "delete <id>", "state <id> <state>"), and lets a
// test wait for a line that the manager's queue delivers later.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Corvekit/DownloadManager.h"

namespace corvekit::testing {

class RecordingDelegate : public DownloadDelegate {
 public:
  void onSetupComplete(DownloadManager&) override { add("setup"); }
  void onTaskCreate(const TaskPtr& t) override { add("create " + std::to_string(t->taskId())); }
  void onTaskDelete(const TaskPtr& t) override { add("delete " + std::to_string(t->taskId())); }
  void onTaskStateChange(const TaskPtr& t) override {
    add("state " + std::to_string(t->taskId()) + " " + std::to_string(rawValue(t->state())));
  }
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // Also for the test's own marks between the delegate's lines.
  void add(std::string e) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(std::move(e));
    }
    cv_.notify_all();
  }
  bool WaitFor(const std::string& e, int seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(seconds), [&] {
      return std::find(events_.begin(), events_.end(), e) != events_.end();
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
};

}  // namespace corvekit::testing
