#include "Setting/AudioTrackModel.h"

#include <QLocale>
#include <QRegularExpression>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "JVBasicService/LocalizableManager.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "platform/orbplayer/OrbConfigId.h"

namespace {

const QString kClass = QStringLiteral("$class");
const QString kClassName = QStringLiteral("AudioTrackModel");

// The field at `index`, trimmed; reports a missing one the way the track
// list has always done, on standard output.
std::optional<QString> field(const QStringList& fields, int index) {
  if (index >= fields.size()) {
    std::fputs("index out of range for array\n", stdout);
    std::fflush(stdout);
    return std::nullopt;
  }
  return fields[index].trimmed();
}

// The title text with the track's number put in. The tables' texts may
// carry a printf placeholder; one without gets the number after a space,
// so tracks never share a name.
QString trackTitle(int number) {
  QString format = LocalizableManager::string(QStringLiteral("audio_track_title"));
  static const QRegularExpression placeholder(QStringLiteral("%(l{0,2}d|i|@|1\\$(l{0,2}d|@))"));
  const QRegularExpressionMatch match = placeholder.match(format);
  if (match.hasMatch())
    return format.replace(match.capturedStart(), match.capturedLength(), QString::number(number));
  return format + QLatin1Char(' ') + QString::number(number);
}

std::optional<long long> wholeNumber(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  if (bytes.isEmpty()) return std::nullopt;
  const int start = (bytes[0] == '+' || bytes[0] == '-') ? 1 : 0;
  if (start == bytes.size()) return std::nullopt;
  for (int i = start; i < bytes.size(); ++i) {
    if (bytes[i] < '0' || bytes[i] > '9') return std::nullopt;
  }
  errno = 0;
  const long long value = std::strtoll(bytes.constData(), nullptr, 10);
  if (errno == ERANGE) return std::nullopt;
  return value;
}

}  // namespace

QString AudioTrackModel::languageName() const {
  if (language.isEmpty()) return {};
  const QLocale::Language known = QLocale::codeToLanguage(language, QLocale::AnyLanguageCode);
  if (known == QLocale::AnyLanguage || known == QLocale::C) return language;
  // The language's own name for it would name a region too ("American
  // English", "español de España"): the plain name is the one Qt has.
  const QString name = QLocale::languageToString(known);
  return name.isEmpty() ? language : name;
}

QString AudioTrackModel::detail() const {
  QStringList parts;
  if (!title.isEmpty()) parts << title;
  const QString lang = languageName();
  // A title that names the language already is not followed by it again.
  if (!lang.isEmpty() && !title.contains(lang, Qt::CaseInsensitive)) parts << lang;
  return parts.join(QStringLiteral(", "));
}

QString AudioTrackModel::withDetail(const QString& text) const {
  const QString more = detail();
  return more.isEmpty() ? text : text + QStringLiteral(" (") + more + QLatin1Char(')');
}

QVariantMap AudioTrackModel::encode() const {
  return {{kClass, kClassName}, {QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
}

std::optional<AudioTrackModel> AudioTrackModel::decode(const QVariant& entry) {
  if (entry.typeId() != QMetaType::QVariantMap) return std::nullopt;
  const QVariantMap map = entry.toMap();
  if (map.value(kClass).toString() != kClassName) return std::nullopt;
  const QVariant name = map.value(QStringLiteral("name"));
  if (name.typeId() != QMetaType::QString) return std::nullopt;
  AudioTrackModel track;
  track.name = name.toString();
  const QVariant id = map.value(QStringLiteral("id"));
  bool ok = false;
  const qlonglong number = id.toLongLong(&ok);
  const bool isInteger = id.typeId() == QMetaType::LongLong || id.typeId() == QMetaType::Int ||
                         id.typeId() == QMetaType::ULongLong || id.typeId() == QMetaType::UInt;
  track.id =
      (isInteger && ok && number >= INT_MIN && number <= INT_MAX) ? static_cast<int>(number) : 0;
  return track;
}

QString engineAudioTrackList() {
  return OrbPlayerManager::orbPlayerGetConfigShared(OrbConfigId::audioTrackList);
}

QVector<AudioTrackModel> audioTracks(const std::function<QString()>& listText) {
  return parseTracks(listText().split(QLatin1Char(';'), Qt::SkipEmptyParts));
}

QVector<AudioTrackModel> parseTracks(const QStringList& pieces) {
  QVector<AudioTrackModel> tracks;
  for (int i = 0; i < pieces.size(); ++i) {
    const QStringList fields = pieces[i].split(QLatin1Char(','), Qt::SkipEmptyParts);
    AudioTrackModel track;
    bool keep = false;
    if (const std::optional<QString> first = field(fields, 0)) {
      if (const std::optional<QString> codec = field(fields, 1);
          codec && !first->isEmpty() && !codec->isEmpty()) {
        track.id = i;
        track.name = trackTitle(i + 1);
        track.codeid = *codec;
        keep = true;
      }
    }
    if (const auto channels = field(fields, 3)) track.channels = *channels;
    if (const auto rate = field(fields, 4)) track.sampleRate = *rate;
    // The language is read where there is one, without the message the
    // other fields give when they are missing.
    if (fields.size() > 2 && fields[2].trimmed() != QLatin1String("und"))
      track.language = fields[2].trimmed();
    if (const auto title = field(fields, 6); title && *title != QLatin1String("und"))
      track.title = *title;
    if (keep) tracks.append(track);
  }
  return tracks;
}

std::optional<AudioTrackModel> parseTrack(const QString& index,
                                          const std::function<QString()>& listText) {
  const std::optional<long long> number = wholeNumber(index);
  if (!number || *number == -1) return AudioTrackModel();
  std::optional<AudioTrackModel> found;
  for (const AudioTrackModel& track : audioTracks(listText)) {
    if (track.id != *number) continue;
    if (found) return std::nullopt;
    found = track;
  }
  return found;
}
