// The measurements of the current playback, held as process-wide values
// that are read at the moment of use. They are written and read on the main
// thread (the player core delivers every engine event there).
//
// reset() puts every one back to its start value.
#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <optional>

// Where the played video came from; raw values -1 to 10.
enum class PlaySource : int {
  unknown = -1, openDrag = 0, localList = 1, managerRelate = 2, openPlaylist = 3,
  openPlayHistory = 4, finished = 5, vorl = 6, openUrl = 7, openUrlStartupPage = 8,
  openBt = 9, other = 10
};

// Where the media address came from.
enum class URLOpenFrom : int { local = 0, playWhileDownloading = 1, onlineSite = 2, cloudFile = 3 };

// How a playback ended.
enum class PlayEndType : int { type0 = 0, type1 = 1, type2 = 2 };

class PlayInfo {
 public:
  // The cloud file id and media id of the media being played; empty for
  // local media.
  static inline QString fileId;
  static inline QString mediaId;
  // Raised by one for every seek request.
  static inline qint64 dragTimes = 0;
  // The engine's last error code, its 32-bit value zero-extended.
  static inline qint64 errorCode = 0;
  // True when the last open failed, false when it succeeded.
  static inline bool isError = false;
  // "onOpenComplete", "onFirstFrameRender", ...
  static inline QString playState;
  // Seconds since 1970 at which the play URL was obtained.
  static inline double onGetPlayUrlComplete = 0;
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
  static inline qint64 fileSize = 0;
  static inline double duration = 0;
  static inline PlaySource videoSource = PlaySource::unknown;
  static inline URLOpenFrom urlFrom = URLOpenFrom::local;
  static inline bool isHardwareAccelerate = false;
  static inline bool isMetal = false;
  static inline qint64 filterId = 0;
  static inline std::optional<QDateTime> startPlayTime;
  static inline double invalidPlayDuration = 0;
  static inline qint64 startPosition = 0;
  static inline QString isVip;
  static inline qint64 bufferTimes = 0;
  static inline double bufferDuration = 0;
  static inline qint64 taskId = 0;
  static inline qint64 subTaskId = 0;
  static inline qint64 launchSource = 0;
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
  static inline qint64 playId = 0;
  static inline double loadDuration = 0;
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

  static void reset();
  // Clears the values of one playback; keeps isError, errorCode, isMetal,
  // startLoadTime and tempDic.
  static void resetData();
  // Moves the staged values of tempDic into their members and empties it.
  static void updatePlayInfo();
  // Sets videoStartPlayTime and the playId derived from it.
  static void setVideoStartPlayTime(const QDateTime& when);
};
