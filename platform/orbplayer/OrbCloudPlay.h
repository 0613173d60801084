// The playback engine's side of cloud play: a media opened with the video
// control on (config 8000 "1") is fetched by a video controller of the
// download framework, and libmpv plays the loopback URL the controller's
// play task is served at.
//
// The framework's exports are reached through a table of function pointers
// (OrbVideoControlCalls): the player resolves them in its own process, tests
// install a recording table. Controllers are created and destroyed through
// the class-level video-control delegate (OrbPlayerMac::setVideoControl).
//
// Threads. An OrbCloudPlay belongs to the engine's thread. The controller's
// messages arrive on its call thread; they are handed to `post`, which
// queues them to the engine's thread. Destroying the controller waits for a
// message in flight, so `post` is never called after finish().
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class OrbPlayerMacVideoControlDelegate;

// A message of a video controller, laid out as the framework passes it.
struct OrbVideoCtrlMsg {
  uint32_t type;  // 20000 relaunched, 20001 origin error, 20002 DCDN state
  uint64_t value;
  const char* text;
};
using OrbVideoCtrlMsgCallback = void (*)(void* context, OrbVideoCtrlMsg* msg);

// The video-control exports the engine calls (the first argument is the
// controller handle).
struct OrbVideoControlCalls {
  void (*setMsgCallback)(void*, OrbVideoCtrlMsgCallback, void*) = nullptr;
  int32_t (*setAccelerateToken)(void*, const char*, uint64_t, uint32_t) = nullptr;
  char* (*launchPlayTask2)(void*, const char*, const char*, const char*) = nullptr;
  void (*freePlayURL)(char*) = nullptr;
  int32_t (*changeUrl)(void*, const char*) = nullptr;
  void (*synPlayFilePos)(void*, uint64_t) = nullptr;
  void (*syncSurplusPlayableCacheTime)(void*, int64_t) = nullptr;
  void (*synPlayState)(void*, uint32_t) = nullptr;
  void (*setAvgBitrate)(void*, uint32_t) = nullptr;
  void (*synPlaySpeed)(void*, float) = nullptr;
  void (*setReportStat)(void*, const char**, uint32_t) = nullptr;

  bool complete() const;
  // The exports as this process has them loaded (the framework library is
  // linked into the player); incomplete when it is not.
  static OrbVideoControlCalls fromProcess();
};

// What the engine reads of libmpv for the play task, once a period.
struct OrbPlaySample {
  bool loaded = false;                    // FILE_LOADED has come
  bool seeking = false;                   // "seeking"
  bool pausedForCache = false;            // "paused-for-cache"
  bool paused = false;                    // "pause"
  std::optional<double> speed;            // "speed"
  std::optional<double> cacheSeconds;     // "demuxer-cache-duration"
  std::optional<double> videoBitrate;     // "video-bitrate", bits/s
  std::optional<double> audioBitrate;     // "audio-bitrate", bits/s
  std::optional<int64_t> streamPosition;  // "stream-pos", bytes
};

// 8001's text "token;;kind;;task".
struct OrbAccelerateToken {
  std::string token;
  uint32_t kind = 0;
  uint64_t appTaskId = 0;
};

class OrbCloudPlay {
 public:
  using Post = std::function<void(qint64 type, qint64 value)>;

  OrbCloudPlay(std::shared_ptr<OrbPlayerMacVideoControlDelegate> control,
               OrbVideoControlCalls calls, Post post);
  ~OrbCloudPlay();
  OrbCloudPlay(const OrbCloudPlay&) = delete;
  OrbCloudPlay& operator=(const OrbCloudPlay&) = delete;

  // Creates the controller, installs the message callback, gives it the
  // token (when `token` splits) and launches the play task for `link` with
  // `cacheFolder`. The loopback URL to load, or empty when the launch
  // failed (the open then fails with ORBPLAYER_ERROR_OPEN).
  QString open(const QString& link, const QString& token, const QString& cacheFolder);
  // Hands the play task a new link (config 8002). False without a task.
  bool changeUrl(const QString& link);
  // Tells the play task what the player does.
  void sync(const OrbPlaySample& sample);
  // Gives the controller the engine's report items and destroys it; later
  // calls do nothing.
  void finish(const std::vector<std::pair<QString, QString>>& reportItems);
  bool active() const { return handle_ != nullptr; }

  // The play state for a sample: 1 until loaded, then 2 seeking, 3
  // buffering, 10 paused, else 5.
  static uint32_t stateFor(const OrbPlaySample& sample);
  static std::optional<OrbAccelerateToken> splitToken(const QString& text);
  // The link in the engine's play-request form: "u" the link in URL-safe
  // Base64 without padding, "g" the link's own "g" when it has one.
  static QString playRequestUrl(const QString& link);

 private:
  static void onMessage(void* context, OrbVideoCtrlMsg* msg);

  std::shared_ptr<OrbPlayerMacVideoControlDelegate> control_;
  OrbVideoControlCalls calls_;
  Post post_;
  void* handle_ = nullptr;
};
