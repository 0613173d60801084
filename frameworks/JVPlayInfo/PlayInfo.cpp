/*
 * Resets the process-wide playback values, fills them from the staged ones and computes the
 * derived ones. Values for the next playback wait in tempDic and tempLaunchSource, which
 * resetData() leaves alone, until updatePlayInfo() moves them into the members. Calling
 * resetData() after updatePlayInfo() would wipe most of what was just applied. Nothing here locks,
 * so all of it belongs on the main thread.
 */
#include "JVPlayInfo/PlayInfo.h"

#include <QFileInfo>

#include "JVLogger/GlobalLoggers.h"

namespace playinfo_detail {

qint64 playId() {
  const auto& when = PlayInfo::videoStartPlayTime;
  // Whole seconds, truncated toward zero also before 1970.
  return when ? when->toMSecsSinceEpoch() / 1000 : 0;
}

double loadDuration() {
  if (!PlayInfo::startPlayTime || !PlayInfo::startLoadTime) return 0;
  return (PlayInfo::startPlayTime->toMSecsSinceEpoch() -
          PlayInfo::startLoadTime->toMSecsSinceEpoch()) /
         1000.0;
}

// Asks the file system at each read, so the size follows a file that is still growing. A directory
// or a missing file gives 0.
qint64 fileSize() {
  if (!PlayInfo::filePath) return 0;
  const QFileInfo info(*PlayInfo::filePath);
  return info.exists() && info.isFile() ? info.size() : 0;
}

bool isUseFilter() { return PlayInfo::filterId != 0; }

}  // namespace playinfo_detail

void PlayInfo::reset() {
  resetData();
  // What one playback's reset keeps goes back to its start value too.
  errorCode = -1;
  isError = false;
  isVip = QStringLiteral("0");
  isMetal = true;
  launchSource = -1;
  tempLaunchSource = -1;
  startLoadTime.reset();
  tempDic.clear();
  tempDataDic.clear();
}

void PlayInfo::resetData() {
  videoStartPlayTime.reset();
  filePath.reset();
  fileName.reset();
  duration = 0;
  isHardwareAccelerate = false;
  startPlayTime.reset();
  filterId = 0;
  gcid.clear();
  cid.clear();
  isVip = QStringLiteral("0");
  startPosition = 0;
  dcdnReceivedSize = 0;
  taskStatusWhenStart = 0;
  downloadSizeWhenStart = 0;
  preOpenStateWhenStart = 0;
  firstMediaState = 0;
  firstMediaStateOnOpenComplete = 0;
  playState.clear();
  // This write counts as the value's first use, so later reads give 0 and not the current time.
  onGetPlayUrlComplete = 0;
  onStartOpen = 0;
  onOpenCalled = 0;
  onPlayCalled = 0;
  onFirstFrameRender = 0;
  onOpenComplete = 0;
  onRelease = 0;
  urlFrom = URLOpenFrom::local;
  videoSource = PlaySource::unknown;
  launchSource = -1;
  taskId = 0;
  subTaskId = 0;
  dragTimes = 0;
  bufferTimes = 0;
  bufferDuration = 0;
  invalidPlayDuration = 0;
  bufferStartTime.reset();
  firstFrameRenderStartTime.reset();
  invalidPlayStartTime.reset();
  fileId.clear();
  mediaId.clear();
  mediaName.clear();
}

namespace {

// Accepts only a real string; QVariant::toString() alone would also turn the number 5 into "5".
std::optional<QString> textOf(const QVariant& v) {
  if (v.typeId() != QMetaType::QString) return std::nullopt;
  return v.toString();
}

// Text is refused even when it holds digits: the number 42 gives 42, the string "42" gives 0.
qint64 integerOf(const QVariant& v) {
  bool ok = false;
  const qint64 n = v.toLongLong(&ok);
  return ok && v.typeId() != QMetaType::QString ? n : 0;
}

}  // namespace

// A key that was not staged leaves its member as it was, and an unknown key is ignored. A staged
// value of the wrong type is different: for the path, the file name and the loading time it clears
// the member.
void PlayInfo::updatePlayInfo() {
  for (auto it = tempDic.cbegin(); it != tempDic.cend(); ++it) {
    const QString& key = it.key();
    const QVariant& v = it.value();
    if (key == QLatin1String("playstateKey"))
      playState = v.toString();
    else if (key == QLatin1String("playurlCompleteKey"))
      onGetPlayUrlComplete = v.toDouble();
    else if (key == QLatin1String("startLoadTimeKey"))
      startLoadTime =
          v.typeId() == QMetaType::QDateTime ? std::optional(v.toDateTime()) : std::nullopt;
    else if (key == QLatin1String("gcidKey"))
      gcid = v.toString();
    else if (key == QLatin1String("cidKey"))
      cid = v.toString();
    else if (key == QLatin1String("isVipKey"))
      isVip = v.toString();
    else if (key == QLatin1String("videoSourceKey")) {
      const int raw = v.toInt();
      // A number without an enumerator, such as 11, is skipped and the earlier source stays.
      if (raw >= -1 && raw <= 10) videoSource = static_cast<PlaySource>(raw);
    } else if (key == QLatin1String("filePathKey"))
      filePath = textOf(v);
    else if (key == QLatin1String("fileNameKey"))
      fileName = textOf(v);
    else if (key == QLatin1String("urlFromKey")) {
      const int raw = v.toInt();
      if (raw >= 0 && raw <= 3) urlFrom = static_cast<URLOpenFrom>(raw);
    } else if (key == QLatin1String("taskId"))
      taskId = integerOf(v);
    else if (key == QLatin1String("subTaskId"))
      subTaskId = integerOf(v);
    else if (key == QLatin1String("fileId"))
      fileId = textOf(v).value_or(QString());
    else if (key == QLatin1String("mediaId"))
      mediaId = textOf(v).value_or(QString());
    else if (key == QLatin1String("mediaName"))
      mediaName = textOf(v).value_or(QString());
  }
  // Taken over even when nothing was staged, so launchSource then becomes -1; resetting the staged
  // value makes it count for one playback only.
  launchSource = tempLaunchSource;
  tempLaunchSource = -1;
  logger().trace(QStringLiteral("PlayInfo.fileName: ") + fileName.value_or(QStringLiteral("nil")),
                 {{QStringLiteral("function"), QStringLiteral("updatePlayInfo()")}});
  // Otherwise the next call would apply this playback's values again for keys that were not staged
  // anew.
  tempDic.clear();
}

void PlayInfo::setVideoStartPlayTime(const QDateTime& when) { videoStartPlayTime = when; }
