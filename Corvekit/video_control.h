// A video controller drives one engine play task for one media the playback
// engine plays from the local play server: it launches the task, hands the
// player's position, state, bitrate, speed and buffered time to it on a call
// thread of its own, polls the task every 800 ms, tells the playback engine
// when the origin's error or the DCDN state changes, relaunches a task that
// starved, and releases the task and reports at the end.
//
// The caller's thread and the call thread share the task id, the stored
// token, the speed limit and the play-task record: one controller mutex
// guards them, and each side works on what it read under it, so a token
// given while a relaunch runs is never freed under it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Corvekit/video_engine_calls.h"

namespace corvekit {

// A message to the playback engine.
struct VideoCtrlMsg {
  int32_t type = 0;
  uint64_t value = 0;
  std::string text;
};

enum : int32_t {
  kVideoMsgRelaunch = 20000,
  kVideoMsgOriginError = 20001,
  kVideoMsgDcdnState = 20002,
};

using VideoCtrlMsgCallback = std::function<void(std::shared_ptr<VideoCtrlMsg>)>;
using ReportMap = std::map<std::string, std::string>;
// Sends one final "orbplayer_stat" report; returns the channel's result.
using VideoReportSink = std::function<int(const ReportMap&)>;

class VideoCtrlInner {
 public:
  static constexpr int kInterfaceVersion = 6;
  static constexpr int64_t kPollPeriodNs = 800'000'000;

  VideoCtrlInner(const VideoEngineCalls& engine, VideoClock& clock, VideoReportSink report);
  ~VideoCtrlInner();
  VideoCtrlInner(const VideoCtrlInner&) = delete;
  VideoCtrlInner& operator=(const VideoCtrlInner&) = delete;

  // False when the call thread could not be started (getError() says why).
  bool started() const { return started_; }

  int interfaceVersion() const { return kInterfaceVersion; }
  void setMsgCallback(VideoCtrlMsgCallback callback);
  std::string playTask(const std::string& url, const std::string& cacheFolder) {
    return playTask2(url, cacheFolder, "0");
  }
  std::string playTask2(const std::string& url, const std::string& cacheFolder,
                        const std::string& traceId);
  uint64_t getTaskId();
  bool changeUrl(const std::string& url);
  void synPlayFilePos(uint64_t position);
  void synPlayState(uint32_t state);
  void setAvgBitrate(uint32_t bitrate);
  void syncSurplusPlayableCacheTime(int64_t time);
  void setPlaySpeed(float speed);
  int64_t getError();
  void setReportMap(ReportMap items);
  ReportMap getReportInfo();
  bool setAccelerateToken(const std::string& token, uint64_t appTaskId, uint32_t kind);
  std::string getTaskInfo(const std::string& key);
  void setSpeedLimit(uint64_t limit);
  // The process-wide freezing-log buffer (a 32-bit used length, then the
  // lines), or null.
  void* enableFreezingLog(bool on, uint32_t size);

  // For tests.
  int64_t speedLimitForTest();
  int32_t changeUrlCount() const { return changeUrlCount_.load(); }
  int32_t setTokenCount() const { return setTokenCount_.load(); }
  uint64_t tokenAppTaskIdForTest();

 private:
  enum CallKind : int32_t {
    kPoll = 1,
    kPos = 2,
    kCached = 3,
    kBitrate = 4,
    kState = 5,
    kSpeed = 6
  };
  struct Call {
    int32_t kind = 0;
    uint64_t value = 0;
    float speed = 0;
    int64_t atNs = 0;  // a poll's time on the poll grid
  };
  struct Token {
    uint32_t kind = 0;
    std::string text;
    uint64_t appTaskId = 0;
  };
  struct Record {
    uint32_t seqId = 0;
    std::string url;
    std::string filePath;
  };
  struct Info {
    TAG_QJ_TASK_INFO_EX info{};
    TAG_QJ_SPEED_BYTES dcdn{};
  };

  void threadMain(int64_t firstPollNs);
  void push(Call call);
  void carryOut(const Call& call);
  void poll(int64_t atNs);
  void relaunch(int64_t atNs);
  // Engine launch on the record; the controller mutex is held.
  int32_t launchLocked(uint64_t* taskId, std::string* playUrl);
  void applyTokenLocked(uint64_t taskId);
  void setResultError(int32_t code);
  bool send(int32_t type, uint64_t value);
  void updateWeCollect();
  void reportBeforeDestroy();
  bool readInfo(uint64_t taskId, Info* out);

  const VideoEngineCalls& engine_;
  VideoClock& clock_;
  VideoReportSink report_;

  // The controller mutex: task id, record, trace id, token, limit, token app
  // task id, relaunch stamp, callback, last error and the report maps.
  std::mutex mutex_;
  uint64_t taskId_ = 0;
  std::optional<Record> record_;
  std::string traceId_;
  std::optional<Token> token_;
  int64_t speedLimit_ = -1;
  uint64_t tokenAppTaskId_ = 0;
  int64_t relaunchStampNs_ = 0;
  VideoCtrlMsgCallback callback_;
  int64_t lastError_ = 0;
  ReportMap reportInfo_;
  ReportMap playerItems_;

  std::mutex queueMutex_;
  std::condition_variable queueCv_;
  std::deque<Call> queue_;
  bool stop_ = false;

  std::mutex infoMutex_;
  Info last_;

  std::atomic<int32_t> changeUrlCount_{0};
  std::atomic<int32_t> setTokenCount_{0};
  std::atomic<int32_t> lastRelaunchError_{0};
  std::atomic<uint32_t> lastBitrate_{0};
  std::atomic<uint32_t> lastState_{0};
  std::atomic<float> lastSpeed_{1.0f};

  bool started_ = false;
  std::thread thread_;
};

// The GCID-bearing helpers of the report (shared with the C interface).
uint32_t RandomSeqId();

}  // namespace corvekit
