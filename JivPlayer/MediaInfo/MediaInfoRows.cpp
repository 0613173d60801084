/*
 * Turns what is known about the playing media into display texts, one row per fact. `rows` drives
 * the rest: it asks the helpers for the size, duration and video texts, then adds the quality,
 * audio and subtitle rows in that fixed order. The helpers split the engine's strings at their
 * separators and leave out a part that is missing or unreadable instead of failing. The quality
 * text is state kept in the builder between calls, so one builder can show a quality that an
 * earlier description brought.
 */
#include "MediaInfo/MediaInfoRows.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

#include "JVBasicService/LocalizableManager.h"
#include "JVPublic/Common.h"

namespace main_menu {

namespace {

QString L(const char* key) { return LocalizableManager::string(QString::fromLatin1(key)); }

// The whole text as a decimal number ("23.976", "-2", "1e3" is none).
std::optional<double> decimal(const QString& text) {
  static const QRegularExpression number(QStringLiteral("^[+-]?([0-9]+([.][0-9]*)?|[.][0-9]+)$"));
  if (!number.match(text).hasMatch()) return std::nullopt;
  return text.toDouble();
}

}  // namespace

// The upper bound mirrors the last enumerator, so a new row kind has to raise it too.
std::optional<mediaInfoType> mediaInfoTypeFromRawValue(int rawValue) {
  if (rawValue < 0 || rawValue > 5) return std::nullopt;
  return static_cast<mediaInfoType>(rawValue);
}

QString MediaInfoBuilder::videoText(const QString& config301) {
  // Splitting an empty string still yields one empty field, so an empty config gives an empty text
  // and leaves the quality alone.
  const QString first = config301.split(QLatin1Char(';')).value(0);
  QStringList fields = first.split(QLatin1Char(','));
  for (QString& f : fields) f = f.trimmed();
  QString text = fields.value(0);
  if (fields.size() == 1) return text;
  if (fields.size() >= 4) text += QStringLiteral(", ") + fields[2] + QLatin1Char('X') + fields[3];
  if (fields.size() >= 5) {
    std::optional<double> fps = decimal(fields[4]);
    // Covers a rate with its unit attached: "25.0fps" is cut to "25.0" and shown as 25.00. "25
    // fps" is cut to "25 f", which is no number, so the rate is left out.
    if (!fps && fields[4].size() >= 5) fps = decimal(fields[4].left(4));
    if (fps) text += QStringLiteral(", ") + QString::asprintf("%.2f", *fps) + QStringLiteral("fps");
  }
  // The early return above guarantees a second field. 2097152 / 1048576 gives "2.00".
  if (const auto rate = decimal(fields[1])) {
    text += QStringLiteral(", ") + QString::asprintf("%.2f", *rate / 1048576.0) +
            QStringLiteral("mpbs");
  }
  // With fewer than six fields the previous quality stays; a sixth field that is empty still
  // replaces it.
  if (fields.size() >= 6) qualityString_ = fields[5];
  return text;
}

QString MediaInfoBuilder::sizeText(const QString& strVideoURL) const {
  if (!strVideoURL.startsWith(QLatin1Char('/'))) return QStringLiteral("0b");
  std::optional<qint64> size;
  // A supplied function replaces the file system entirely; its empty answer is not retried on
  // disk.
  if (fileSize) {
    size = fileSize(strVideoURL);
  } else {
    const QFileInfo info(strVideoURL);
    if (info.exists() && info.isFile()) size = info.size();
  }
  // A file removed meanwhile reads as network media does.
  if (!size) return QStringLiteral("0b");
  return Common::shared().fileSizeToString(*size);
}

QString MediaInfoBuilder::trackText(const MediaInfoTrack& track) {
  // A blank codec becomes empty but the separator stays, so the text then starts with ", ".
  QString text = track.codeid.trimmed().isEmpty() ? QString() : track.codeid;
  QString channels;
  if (track.channels == QLatin1String("1")) {
    channels = L("media_info_mono");
  } else if (track.channels == QLatin1String("2")) {
    channels = L("media_info_stereo");
  } else if (track.channels == QLatin1String("8")) {
    channels = L("media_info_7_1");
  } else {
    channels = L("media_info_channels").replace(QStringLiteral("%@"), track.channels);
  }
  text += QStringLiteral(", ") + channels;
  if (!track.language.isEmpty()) text += QStringLiteral(", ") + track.language;
  text += QStringLiteral(", ") + track.sampleRate + QStringLiteral(" Hz");
  return text;
}

// The match is strict: "+2" equals 2, while "2 " and "" match no track. Digits too large for 64
// bits clear `ok` and count as no match.
bool MediaInfoBuilder::isCurrentTrack(const QString& config403, int id) {
  static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
  if (!integer.match(config403).hasMatch()) return false;
  bool ok = false;
  const qint64 current = config403.toLongLong(&ok);
  return ok && current == id;
}

std::vector<MediaInfoModel> MediaInfoBuilder::rows(const MediaFacts& facts) {
  std::vector<MediaInfoModel> out;
  const QString size = sizeText(facts.strVideoURL);
  Common::trace(QStringLiteral("filesize = ") + size);
  const QString duration = Common::shared().formatTimeInterval(facts.allTimeinterval / 1000);
  Common::trace(QStringLiteral("duration = ") + duration);
  // Must run before the quality row is built, since it may replace `qualityString_`, which that
  // row reads.
  const QString video = videoText(facts.config301);
  out.push_back({mediaInfoType::mediaInfo,
                 size + QStringLiteral(", ") + duration + QStringLiteral(", ") + video});
  out.push_back({mediaInfoType::qualityInfo, L("media_info_quality") + qualityString_});
  for (const MediaInfoTrack& t : facts.tracks) {
    out.push_back(
        {mediaInfoType::trackInfo, trackText(t), isCurrentTrack(facts.config403, t.id), false});
  }
  for (MediaInfoModel& row : subtitleRows(facts.config505, facts.config506))
    out.push_back(std::move(row));
  return out;
}

std::vector<MediaInfoModel> MediaInfoBuilder::subtitleRows(const QString& config505,
                                                           const QString& config506) {
  std::vector<MediaInfoModel> out;
  // Counts built-in tracks only, because config 506 does; an added file must not shift the
  // position of the tracks after it.
  int builtIn = 0;
  for (const QString& entry : config505.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    // The engine names a built-in track never with a leading "/": such an
    // entry is a file the user added.
    if (entry.startsWith(QLatin1Char('/'))) {
      out.push_back({mediaInfoType::subtitleInfo, QFileInfo(entry).fileName(), false, false});
      continue;
    }
    out.push_back({mediaInfoType::subtitleInfo, entry, isCurrentTrack(config506, builtIn), false});
    ++builtIn;
  }
  return out;
}

// Two rows give 60 + 132 = 192. Nine rows give 402; from ten rows on (432) the cap applies.
int MediaInfoBuilder::windowHeight(int rowCount) { return std::min(rowCount * 30 + 92 + 40, 430); }

}  // namespace main_menu
