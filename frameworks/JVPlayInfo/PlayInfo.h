// The measurements of the current playback, held as process-wide values
// that are read at the moment of use. They are written and read on the main
// thread (the player core delivers every engine event there).
//
// reset() puts every one back to its start value. playId, loadDuration,
// fileSize and isUseFilter are derived from other members at each read.
#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <mutex>
#include <optional>

// Where the played video came from; raw values -1 to 10.
enum class PlaySource : int {
  unknown = -1,
  openDrag = 0,
  localList = 1,
  managerRelate = 2,
  openPlaylist = 3,
  openPlayHistory = 4,
  finished = 5,
  vorl = 6,
  openUrl = 7,
  openUrlStartupPage = 8,
  openBt = 9,
  other = 10
};

// Where the media address came from.
enum class URLOpenFrom : int { local = 0, playWhileDownloading = 1, onlineSite = 2, cloudFile = 3 };

// How a playback ended.
enum class PlayEndType : int { type0 = 0, type1 = 1, type2 = 2 };

// How the player was launched for a playback: files opened in the player
// itself, or an address through the URL scheme (with video source 7 or 8).
enum class ClientLaunchSource : int {
  unset = -1,
  player = 0,
  urlScheme = 1,
  urlSchemeStartupPage = 2
};

namespace playinfo_detail {

// A value computed from other members at each read; it has no setter.
template <typename T, T (*Compute)()>
struct Derived {
  operator T() const { return Compute(); }
};

qint64 playId();
double loadDuration();
qint64 fileSize();
bool isUseFilter();

// Seconds since 1970 that take the time of their first use (a read, a
// write or a reset) as their start value, once even under concurrent
// first use.
class LazySeconds {
 public:
  operator double() {
    start();
    return value_.load(std::memory_order_relaxed);
  }
  LazySeconds& operator=(double v) {
    start();
    value_.store(v, std::memory_order_relaxed);
    return *this;
  }

 private:
  void start() {
    std::call_once(once_, [this] { value_.store(QDateTime::currentMSecsSinceEpoch() / 1000.0); });
  }
  std::once_flag once_;
  std::atomic<double> value_{0};
};

}  // namespace playinfo_detail

class PlayInfo {
 public:
  // The cloud file id and media id of the media being played; empty for
  // local media.
  static inline QString fileId;
  static inline QString mediaId;
  // Raised by one for every seek request.
  static inline qint64 dragTimes = 0;
  // The engine's last error code, its 32-bit value zero-extended; -1 while
  // no engine error has been reported.
  static inline qint64 errorCode = -1;
  // True when the last open failed, false when it succeeded.
  static inline bool isError = false;
  // "onOpenComplete", "onFirstFrameRender", ...
  static inline QString playState;
  // Seconds since 1970 at which the play URL was obtained; the time of its
  // first use until something writes it.
  static inline playinfo_detail::LazySeconds onGetPlayUrlComplete;
  // Milliseconds from onGetPlayUrlComplete to the engine's open completion.
  static inline double onOpenComplete = 0;
  // When first-frame timing started, and the milliseconds from then to the
  // first rendered frame.
  static inline std::optional<QDateTime> firstFrameRenderStartTime;
  static inline double onFirstFrameRender = 0;

  // Content ids of the media.
  static inline QString gcid;
  static inline QString cid;
  static inline std::optional<QString> fileName;
  static inline std::optional<QString> filePath;
  // Bytes of the file at filePath; 0 without a path or for an address.
  static inline constexpr playinfo_detail::Derived<qint64, &playinfo_detail::fileSize> fileSize{};
  static inline double duration = 0;
  static inline PlaySource videoSource = PlaySource::unknown;
  static inline URLOpenFrom urlFrom = URLOpenFrom::local;
  static inline bool isHardwareAccelerate = false;
  static inline bool isMetal = true;
  static inline qint64 filterId = 0;
  // filterId != 0.
  static inline constexpr playinfo_detail::Derived<bool, &playinfo_detail::isUseFilter>
      isUseFilter{};
  static inline std::optional<QDateTime> startPlayTime;
  static inline double invalidPlayDuration = 0;
  static inline qint64 startPosition = 0;
  static inline QString isVip = QStringLiteral("0");
  static inline qint64 bufferTimes = 0;
  static inline double bufferDuration = 0;
  static inline qint64 taskId = 0;
  static inline qint64 subTaskId = 0;
  // The launch source of this playback (ClientLaunchSource raw values), and
  // the one the URL handler staged for the next, moved by updatePlayInfo().
  static inline qint64 launchSource = -1;
  static inline qint64 tempLaunchSource = -1;
  // Written by the plug-in host from the play-while-downloading plug-in.
  static inline qint64 dcdnReceivedSize = 0;
  static inline qint64 taskStatusWhenStart = 0;
  static inline qint64 downloadSizeWhenStart = 0;
  static inline qint64 preOpenStateWhenStart = 0;
  static inline qint64 firstMediaState = 0;
  static inline qint64 firstMediaStateOnOpenComplete = 0;
  static inline double onStartOpen = 0;
  static inline double onOpenCalled = 0;
  static inline double onPlayCalled = 0;
  static inline double onRelease = 0;
  // Whole seconds since 1970 of videoStartPlayTime (0 without one), and
  // startPlayTime - startLoadTime in seconds (0 without both).
  static inline constexpr playinfo_detail::Derived<qint64, &playinfo_detail::playId> playId{};
  static inline constexpr playinfo_detail::Derived<double, &playinfo_detail::loadDuration>
      loadDuration{};
  static inline QString mediaName;
  // When the open request went to the engine (playId is its whole seconds),
  // when loading of the play address began, when the buffering in progress
  // began, and when playback was paused because the window was hidden.
  static inline std::optional<QDateTime> videoStartPlayTime;
  static inline std::optional<QDateTime> startLoadTime;
  static inline std::optional<QDateTime> bufferStartTime;
  static inline std::optional<QDateTime> invalidPlayStartTime;
  // The values of the next playback, staged by the main window at each play
  // request and applied (then emptied) by updatePlayInfo().
  static inline QVariantMap tempDic;
  // Scratch values held for callers; the record never reads or clears it.
  static inline QVariantMap tempDataDic;

  static void reset();
  // Clears the values of one playback; keeps isError, errorCode, isMetal,
  // startLoadTime, tempLaunchSource, tempDic and tempDataDic.
  static void resetData();
  // Moves the staged values of tempDic into their members and empties it,
  // moves tempLaunchSource into launchSource (also when unset) and writes
  // a trace line with the file name.
  static void updatePlayInfo();
  // Sets videoStartPlayTime, from which playId is derived.
  static void setVideoStartPlayTime(const QDateTime& when);
};
