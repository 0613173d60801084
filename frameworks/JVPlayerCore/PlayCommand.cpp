/*
 * Translates a named command into the config id and value text the engine takes, and a named query
 * into the id to read. Both sides find their row in a constant table by using the enumerator's
 * number as the index, so ids and names are kept in one place. The value text then depends on
 * which type the command's variant holds. The text for log lines is built separately from the text
 * that is sent, so the token and link queries can stay out of it.
 */
#include "JVPlayerCore/PlayCommand.h"

#include "platform/orbplayer/OrbLogText.h"

namespace {

using Setter = PlayCommand::Setter;
using Getter = PlayCommand::Getter;

struct SetterRow {
  Setter::Case kind;
  qint64 configId;
  const char* name;
};

// Row order must follow the declaration order of Setter::Case, because rowOf indexes by the
// enumerator's number and does not compare `kind`. For example, loadPlugInSubtitle has the number
// 5 and takes row 5, id 503. A new case needs its row at the same position, or later cases would
// send a neighbour's id.
constexpr SetterRow kSetters[] = {
    {Setter::Case::enableHardwareDecode, 209, "enableHardwareDecode"},
    {Setter::Case::enableHardwareDetect, 231, "enableHardwareDetect"},
    {Setter::Case::enableAutoPlay, 8, "enableAutoPlay"},
    {Setter::Case::correctSubtitleTimeOffset, 509, "correctSubtitleTimeOffset"},
    {Setter::Case::showSubtitle, 504, "showSubtitle"},
    {Setter::Case::loadPlugInSubtitle, 503, "loadPlugInSubtitle"},
    {Setter::Case::loadBuiltInSubtitle, 506, "loadBuiltInSubtitle"},
    {Setter::Case::setSelectAudioTrackIndex, 403, "setSelectAudioTrackIndex"},
    {Setter::Case::setPlaySpeed, 104, "setPlaySpeed"},
    {Setter::Case::enableVideoControl, 8000, "enableVideoControl"},
    {Setter::Case::setVideoControlCachePath, 8003, "setVideoControlCachePath"},
    {Setter::Case::updateVideoControlURL, 8002, "updateVideoControlURL"},
    {Setter::Case::setVideoControlAccToken, 8001, "setVideoControlAccToken"},
    {Setter::Case::clearPlugInSubtitle, 503, "clearPlugInSubtitle"},
    {Setter::Case::clearBuiltInSubtitle, 506, "clearBuiltInSubtitle"},
};

struct GetterRow {
  Getter::Case kind;
  qint64 configId;
  const char* name;
};

// Bound to the order of Getter::Case in the same way: playSpeed has the number 8 and takes row 8,
// id 104.
constexpr GetterRow kGetters[] = {
    {Getter::Case::subtitleTimeOffset, 509, "subtitleTimeOffset"},
    {Getter::Case::builtInSubtitle, 505, "builtInSubtitle"},
    {Getter::Case::availableSubtitleTypes, 502, "availableSubtitleTypes"},
    {Getter::Case::selectedSubtitlePath, 503, "selectedSubtitlePath"},
    {Getter::Case::selectedSubtitleIndex, 506, "selectedSubtitleIndex"},
    {Getter::Case::showSubtitle, 504, "showSubtitle"},
    {Getter::Case::audioTrackList, 402, "audioTrackList"},
    {Getter::Case::selectedAudioTrackIndex, 403, "selectedAudioTrackIndex"},
    {Getter::Case::playSpeed, 104, "playSpeed"},
    {Getter::Case::networkBufferSpeed, 1006, "networkBufferSpeed"},
    {Getter::Case::currentURL, 4, "currentURL"},
};

const SetterRow& rowOf(Setter::Case kind) { return kSetters[static_cast<int>(kind)]; }
const GetterRow& rowOf(Getter::Case kind) { return kGetters[static_cast<int>(kind)]; }

}  // namespace

std::pair<qint64, QString> PlayCommand::Setter::keyValuePairs() const {
  const qint64 id = rowOf(case_).configId;
  if (const bool* flag = std::get_if<bool>(&value_)) {
    return {id, *flag ? QStringLiteral("1") : QStringLiteral("0")};
  }
  if (const qint64* number = std::get_if<qint64>(&value_)) return {id, QString::number(*number)};
  if (const QString* text = std::get_if<QString>(&value_)) {
    // The suffix is added here, so callers pass the bare token. An empty token still yields
    // ";;3;;0" rather than an empty value.
    if (case_ == Case::setVideoControlAccToken) return {id, *text + QStringLiteral(";;3;;0")};
    return {id, *text};
  }
  // Reached by the two clear commands, which hold no value. On the shared ids 503 and 506 the
  // empty text is what tells a clear from a load.
  return {id, QString()};
}

QString PlayCommand::Setter::caseName() const { return QString::fromLatin1(rowOf(case_).name); }

QString PlayCommand::Setter::description() const {
  const QString name = caseName();
  // Must come before the text branch below: the token is held as a QString and would be printed
  // there.
  if (case_ == Case::setVideoControlAccToken) return name;
  if (const bool* flag = std::get_if<bool>(&value_)) {
    return name + (*flag ? QStringLiteral("(true)") : QStringLiteral("(false)"));
  }
  if (const qint64* number = std::get_if<qint64>(&value_)) {
    return name + QLatin1Char('(') + QString::number(*number) + QLatin1Char(')');
  }
  if (const QString* text = std::get_if<QString>(&value_)) {
    // Only the description loses the link's query; keyValuePairs still sends the whole text.
    return name + QStringLiteral("(\"") + orbRedactLinks(*text) + QStringLiteral("\")");
  }
  return name;
}

qint64 PlayCommand::Getter::command() const { return rowOf(case_).configId; }

QString PlayCommand::Getter::caseName() const { return QString::fromLatin1(rowOf(case_).name); }
