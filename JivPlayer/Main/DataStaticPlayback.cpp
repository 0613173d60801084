// Playback statistics events of DataStaticManager: play start, open result,
// open failures, the play summary, play end and the cloud-play options.
#include <QFileInfo>
#include <QUrl>
#include <cmath>

#include "Main/DataStaticManager.h"
#include "Main/MainController.h"
#include "platform/orbplayer/OrbConfigId.h"

namespace {

// Passed as the second argument of every send below. The text is reported as it stands, so
// changing a letter changes the value in the data.
const QString kPlayer = QStringLiteral("revari_palyer");

// forEnd matters for cloud media only: the end event reports "yp_play" where the summary reports
// "cloud". The other three origins give the same text in both events.
QString playTypeOf(URLOpenFrom from, bool forEnd) {
  switch (from) {
    case URLOpenFrom::local:
      return QStringLiteral("native");
    case URLOpenFrom::playWhileDownloading:
      return QStringLiteral("vorl");
    case URLOpenFrom::onlineSite:
      return QStringLiteral("online_site");
    case URLOpenFrom::cloudFile:
      return forEnd ? QStringLiteral("yp_play") : QStringLiteral("cloud");
  }
  // A value outside the four cases leaves the switch and is reported like a local file.
  return QStringLiteral("native");
}

// insert replaces a value already stored under the same key, so on a clash the map merged last
// wins. The order of the merge and insert calls below therefore decides what is sent.
void merge(QVariantMap& into, const QVariantMap& from) {
  for (auto it = from.begin(); it != from.end(); ++it) into.insert(it.key(), it.value());
}

}  // namespace

void DataStaticManager::dataStatic_Play_startPlayWithPlayId(qint64 playId, double loadDuration,
                                                            const QString& strValue) {
  // This stamp is what the summary and the end event later subtract from the present time. If it
  // is never set, the summary reports a duration of 60000, and the end event a playtime of "0"
  // with no play_duration.
  PlayInfo::startPlayTime = services_.now();
  QVariantMap extra = fileAttributes();
  merge(extra, playerStateAttributes());
  extra.insert(QStringLiteral("play_from"), playFrom());
  extra.insert(QStringLiteral("playid"), QString::number(playId));
  // The fraction is cut off before the multiplication, so the result is a whole number of
  // thousands: 2.7 gives 2, then "2000".
  extra.insert(QStringLiteral("loadtime"),
               QString::number(static_cast<qint64>(std::trunc(loadDuration)) * 1000));
  // Only the exact text "2" gives "0"; anything else, an empty text included, gives "1". The end
  // event makes the same choice from the engine's setting, but compares it with "2.0".
  extra.insert(QStringLiteral("surround_sound"),
               strValue == QLatin1String("2") ? QStringLiteral("0") : QStringLiteral("1"));
  send(Path::D, kPlayer, QStringLiteral("wyv_player_start"), extra);
}

void DataStaticManager::dataStatic_play_startUpWithIsSuccess(bool success) {
  send(Path::D, kPlayer, QStringLiteral("wyv_player_startup"),
       QVariantMap{{"play_from", playFrom()},
                   {"result", success ? QStringLiteral("success") : QStringLiteral("fail")}});
}

void DataStaticManager::openFileError() {
  QVariantMap extra{{"play_from", playFrom()}, {"errorcode", QStringLiteral("0")}};
  // Merged last, so a file attribute would replace play_from or errorcode if it used the same key.
  merge(extra, fileAttributes());
  send(Path::D, kPlayer, QStringLiteral("wyv_player_openfile_fail"), extra);
}

void DataStaticManager::dataStatic_Vorl_openfail() {
  // Read once, so that size and time come from the same set of attributes. Unlike the summary,
  // this event carries fileurl even when there is no file path.
  const QVariantMap file = fileAttributes();
  send(Path::L1, kPlayer, QStringLiteral("play_fail_tip_show"),
       QVariantMap{{"gcid", PlayInfo::gcid},
                   {"fileurl", reportedFilePath()},
                   {"filename", PlayInfo::fileName.value_or(QString())},
                   {"filesize", file.value("filesize")},
                   {"filetime", file.value("filetime")},
                   {"erro", QString()}});
}

// Builds the play summary from the values gathered in PlayInfo during playback and from two sets
// of engine statistics. It only reads that state and resets nothing, so it has to run while the
// values still belong to the play being reported.
void DataStaticManager::dataStatic_Vorl_optimizeData() {
  QVariantMap extra;
  if (PlayInfo::filePath) extra.insert("fileurl", reportedFilePath());
  const QString name = PlayInfo::fileName.value_or(QString());
  extra.insert("filename", name);
  // A pair of size and duration. When the engine has none, both are sent as 0 rather than left
  // out.
  const auto stats = services_.engineStatistics();
  extra.insert("filesize", stats ? stats->first : qint64(0));
  extra.insert("file_duration", stats ? stats->second : qint64(0));
  // Takes the text after the last dot: "a.tar.gz" gives "gz", while a name without a dot or ending
  // in one gives an empty suffix.
  const int dot = name.lastIndexOf('.');
  extra.insert("suffix", dot >= 0 ? name.mid(dot + 1) : QString());
  extra.insert("cid", PlayInfo::cid);
  extra.insert("gcid", PlayInfo::gcid);
  extra.insert("peerid", services_.peerId());
  extra.insert("startPosition", PlayInfo::startPosition);
  extra.insert("play_type", playTypeOf(PlayInfo::urlFrom, false));
  // In milliseconds, less the time counted as invalid: 90 seconds since the start with 5000
  // invalid gives 85000. Without a start time a fixed 60000 is sent.
  const double playDuration =
      PlayInfo::startPlayTime
          ? secondsSince(*PlayInfo::startPlayTime) * 1000.0 - PlayInfo::invalidPlayDuration
          : 60000.0;
  extra.insert("play_duration", playDuration);
  extra.insert("if_vip_vorl", PlayInfo::isVip);
  extra.insert("dcdnReceivedSize", PlayInfo::dcdnReceivedSize);
  extra.insert("taskStatusWhenStart", PlayInfo::taskStatusWhenStart);
  extra.insert("downloadSizeWhenStart", PlayInfo::downloadSizeWhenStart);
  extra.insert("preOpenStateWhenStart", PlayInfo::preOpenStateWhenStart);
  extra.insert("firstMediaState", PlayInfo::firstMediaState);
  extra.insert("firstMediaStateOnOpenComplete", PlayInfo::firstMediaStateOnOpenComplete);
  extra.insert("first_render_duration", PlayInfo::onFirstFrameRender);
  extra.insert("buffer_times", PlayInfo::bufferTimes);
  extra.insert("buffer_duration", PlayInfo::bufferDuration);
  extra.insert("drag_times", PlayInfo::dragTimes);
  extra.insert("playStage", PlayInfo::playState);
  // These values are both reported and written to the system log, which is why they sit in a
  // table. onFirstFrameRender also goes out above as first_render_duration, so the two keys carry
  // the same number.
  const std::pair<const char*, double> timings[] = {
      {"onGetPlayUrlComplete", double(PlayInfo::onGetPlayUrlComplete)},
      {"onStartOpen", PlayInfo::onStartOpen},
      {"onOpenCalled", PlayInfo::onOpenCalled},
      {"onPlayCalled", PlayInfo::onPlayCalled},
      {"onOpenComplete", PlayInfo::onOpenComplete},
      {"onFirstFrameRender", PlayInfo::onFirstFrameRender}};
  for (const auto& [key, value] : timings) {
    extra.insert(key, value);
    services_.systemLog(QStringLiteral("%1 = %2").arg(key).arg(value));
  }
  // Kept out of the table, so it is reported but not logged.
  extra.insert("onRelease", PlayInfo::onRelease);
  // Merged last: an engine statistic with the same key as an entry above replaces it.
  merge(extra, services_.engineStatisticsDic());
  send(Path::L1, kPlayer, QStringLiteral("wyv_player_end_new"), extra);
}

// Sends the end event. Times here are texts in seconds, whereas the summary sends a number in
// milliseconds, and the invalid play time is not subtracted.
void DataStaticManager::dataStatic_Play_endPlay(int endType) {
  QVariantMap extra = fileAttributes();
  merge(extra, playerStateAttributes());
  merge(extra, styleFilterAttributes());
  // A mode that is not listed becomes "normal" through the default in the lookup below; mode 8 is
  // listed with an empty label, so it is sent empty instead.
  static const QMap<int, QString> labels{{0, "normal"},     {4, "2D全景"},     {3, "3D半景左右"},
                                         {6, "3D全景上下"}, {5, "3D全景左右"}, {8, ""}};
  const int mode = services_.panoramaMode();
  const QString label = labels.value(mode, QStringLiteral("normal"));
  // The label is encoded as UTF-8 percent escapes, so "2D全景" becomes "2D%E5%85%A8%E6%99%AF". The
  // result is pure ASCII, which makes the Latin-1 conversion lossless. The second argument lists
  // characters left unescaped.
  extra.insert("video_mode", QString::fromLatin1(QUrl::toPercentEncoding(label, "!$&'()*+,;=:[]")));
  extra.insert("play_from", playFrom());
  extra.insert("playid", QString::number(PlayInfo::playId));
  // The codes 1 and 2 change places on the way out: endType 1 is sent as "2", 2 as "1", and any
  // other value as "0". The result goes out under both endtype and end_type.
  const QString endCode = endType == 1   ? QStringLiteral("2")
                          : endType == 2 ? QStringLiteral("1")
                                         : QStringLiteral("0");
  extra.insert("endtype", endCode);
  extra.insert(
      "surround_sound",
      services_.engineConfig(orbConfigNumber(OrbConfigId::surroundSound)) == QLatin1String("2.0")
          ? QStringLiteral("0")
          : QStringLiteral("1"));
  // Without a start time this key is still sent, as "0", while play_duration below is left out
  // altogether.
  extra.insert("playtime", PlayInfo::startPlayTime
                               ? shortestText(secondsSince(*PlayInfo::startPlayTime))
                               : QStringLiteral("0"));
  extra.insert("sound_chanel", QString());
  extra.insert("is_login", isLogin());
  extra.insert("is_vip", isVip());
  if (PlayInfo::filePath) extra.insert("url", reportedFilePath());
  extra.insert("play_type", playTypeOf(PlayInfo::urlFrom, true));
  extra.insert("end_type", endCode);
  if (PlayInfo::startPlayTime)
    extra.insert("play_duration", shortestText(secondsSince(*PlayInfo::startPlayTime)));
  extra.insert("gcid", PlayInfo::gcid);
  extra.insert("errorCode", QString::number(PlayInfo::errorCode));
  extra.insert("speed_option_show", QStringLiteral("1"));
  extra.insert("clarity_option_show", sourceString() == QLatin1String("ruved")
                                          ? QStringLiteral("1")
                                          : QStringLiteral("0"));
  send(Path::D, kPlayer, QStringLiteral("wyv_player_end"), extra);
}

// Gates the speed and buffering events; for local files and online sites those events are dropped
// without a trace.
static bool isVorlOrCloud() {
  return PlayInfo::urlFrom == URLOpenFrom::playWhileDownloading ||
         PlayInfo::urlFrom == URLOpenFrom::cloudFile;
}

// Reports the speed in use and the one chosen. It must run before the new speed reaches the
// engine, since current_speed is read from the engine's setting at this moment. The unnamed flag
// is ignored.
void DataStaticManager::clickVideoSpeedButtionWithTargetSpeedVal(double targetSpeed, bool) {
  if (!isVorlOrCloud()) return;
  const bool vorl = PlayInfo::urlFrom == URLOpenFrom::playWhileDownloading;
  QVariantMap extra{{"is_login", isLogin()}, {"is_vip", isVip()}};
  if (vorl) {
    extra.insert("taskid", QString::number(PlayInfo::taskId));
    if (PlayInfo::filePath) extra.insert("url", reportedFilePath());
  }
  extra.insert("gcid", PlayInfo::gcid);
  bool ok = false;
  double speed = services_.engineConfig(orbConfigNumber(OrbConfigId::speed)).toDouble(&ok);
  // A setting that does not parse as a number is reported as "0.0x".
  if (!ok) speed = 0;
  // The engine's setting is in hundredths while targetSpeed is already a factor: a setting of
  // "150" gives "1.5x", and a target of 2 gives "2.0x".
  extra.insert("current_speed", QString::asprintf("%.1fx", speed / 100.0));
  extra.insert("click_id", QString::asprintf("%.1fx", targetSpeed));
  send(Path::D, kPlayer,
       vorl ? QStringLiteral("player_speed_option_click")
            : QStringLiteral("ypplay_speed_option_click"),
       extra);
}

void DataStaticManager::clickClarityButtionWithCurrentMediaName(const QString& current,
                                                                const QString& target, bool) {
  // Narrower than the speed event: only cloud media report a clarity choice.
  if (PlayInfo::urlFrom != URLOpenFrom::cloudFile) return;
  send(Path::D, kPlayer, QStringLiteral("ypplay_clarity_option_click"),
       QVariantMap{{"is_login", isLogin()},
                   {"is_vip", isVip()},
                   {"gcid", PlayInfo::gcid},
                   {"current_clarity", current},
                   {"click_id", target}});
}

// Task id and url are added only for media played while downloading, and the url only when a file
// path is known. Cloud media are identified by gcid alone.
static QVariantMap bufferViewExtra(const QString& login, const QString& vip) {
  QVariantMap extra{{"is_login", login}, {"is_vip", vip}};
  if (PlayInfo::urlFrom == URLOpenFrom::playWhileDownloading) {
    extra.insert("taskid", QString::number(PlayInfo::taskId));
    if (PlayInfo::filePath) extra.insert("url", DataStaticManager::reportedFilePath());
  }
  extra.insert("gcid", PlayInfo::gcid);
  return extra;
}

// The buffering view's events: "player_buffer_<what>" for media played while
// downloading, "ypplay_buffer_<what>" for cloud media, nothing otherwise.
void DataStaticManager::bufferViewEvent(const QString& what) {
  if (!isVorlOrCloud()) return;
  const bool vorl = PlayInfo::urlFrom == URLOpenFrom::playWhileDownloading;
  send(Path::D, kPlayer,
       (vorl ? QStringLiteral("player_buffer_") : QStringLiteral("ypplay_buffer_")) + what,
       bufferViewExtra(isLogin(), isVip()));
}

void DataStaticManager::showBufferView() { bufferViewEvent(QStringLiteral("show")); }

void DataStaticManager::clickBufferView() { bufferViewEvent(QStringLiteral("click")); }
