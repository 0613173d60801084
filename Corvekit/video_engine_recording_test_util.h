// A recording stand-in for the engine calls a video controller makes, and a
// manual clock for its polls. Each call is one line; answers are set by the
// test; waitFor blocks until a line matching a prefix has been recorded.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "Corvekit/video_engine_calls.h"

namespace corvekit::testing {

class EngineRecorder {
 public:
  static EngineRecorder& get();
  static const VideoEngineCalls& calls();
  void reset();

  void record(std::string line);
  std::vector<std::string> lines();
  std::vector<std::string> linesStartingWith(const std::string& prefix);
  size_t count(const std::string& prefix);
  // Waits until at least n lines start with prefix; false after a long
  // safety limit (a hang, not a timing check).
  bool waitFor(const std::string& prefix, size_t n = 1);
  // The same for a short while: for polls whose effect may not come.
  bool waitForBriefly(const std::string& prefix, size_t n);

  // Answers.
  std::deque<int32_t> launchResults;  // 9000 when empty
  uint64_t nextTaskId = 7;
  std::string playUrl = "http://127.0.0.1:9/play";
  int32_t infoResult = 9000;
  TAG_QJ_TASK_INFO_EX info{};
  uint64_t dcdnBytes = 0;
  int32_t stopResult = 9000, releaseResult = 9000, tokenResult = 9000, limitResult = 9000,
          changeResult = 9000;
  // While set, position calls wait: the test queues more behind them.
  bool holdPositions = false;
  void releasePositions();
  // Set by the test: the clock whose time each launch notes.
  VideoClock* clock = nullptr;
  std::vector<int64_t> launchAtNs;
  // The log watcher last installed.
  QJ_LOG_WATCHER watcher = nullptr;

  std::mutex mutex;
  std::condition_variable cv;

 private:
  std::vector<std::string> lines_;
};

class ManualVideoClock : public VideoClock {
 public:
  int64_t nowNs() override;
  uint64_t wallMs() override { return wallMs_; }
  bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 int64_t deadlineNs, const std::function<bool()>& ready) override;
  void advanceMs(int64_t ms);
  void setWallMs(uint64_t ms) { wallMs_ = ms; }

 private:
  std::mutex mutex_;
  int64_t now_ = 1'000'000'000;
  uint64_t wallMs_ = 1700000000000;
};

}  // namespace corvekit::testing
