/*
 * Turns the engine's track list and current-track id into marked rows, and sends picks and offsets
 * back through the hooks. resetAudioTracks() and pick() settle which row is marked and then share
 * applySelectedTrack(), which zeroes the offset before it writes and remembers the track.
 * reloadAudioTracks() moves the mark and zeroes the offset but writes no track. Offsets end in
 * offsetChanged(), reached directly or through setOffsetControl when a widget owns the value.
 */
#include "Audio/AudioTabModel.h"

#include <QLocale>
#include <cmath>

#include "JVPlayerCore/OrbPlayerManager.h"
#include "Setting/PlayConfig.h"
#include "Setting/SettingService.h"
#include "platform/orbplayer/OrbConfigId.h"

namespace {

constexpr qint64 kTrackList = orbConfigNumber(OrbConfigId::audioTrackList);
constexpr qint64 kCurrentTrack = orbConfigNumber(OrbConfigId::audioTrack);
constexpr qint64 kAudioOffset = orbConfigNumber(OrbConfigId::audioOffset);

}  // namespace

// The four hooks filled here are later called without a test. showTip, trackPick, isSilenced and
// unsilence may stay empty, so their callers test them first.
AudioTabModel::AudioTabModel(Hooks hooks) : hooks_(std::move(hooks)) {
  if (!hooks_.getConfig)
    hooks_.getConfig = [](qint64 id) { return OrbPlayerManager::orbPlayerGetConfigShared(id); };
  if (!hooks_.setConfig) {
    hooks_.setConfig = [](qint64 id, const QString& v) {
      return OrbPlayerManager::orbPlayerSetConfigShared(id, v);
    };
  }
  if (!hooks_.rememberTrack)
    hooks_.rememberTrack = [](const AudioTrackModel& t) { rememberAudioTrack(t); };
  if (!hooks_.storeOffset) hooks_.storeOffset = [](double s) { SettingService::setAudioOffset(s); };
}

int AudioTabModel::markedCount() const {
  int marked = 0;
  for (const auto& t : audioTracks) marked += t.isSelected ? 1 : 0;
  return marked;
}

bool AudioTabModel::rowMarked(int row) const {
  // An empty list still shows one row for defaultTrack, and that row counts as the marked one.
  if (audioTracks.isEmpty()) return row == 0;
  return row >= 0 && row < audioTracks.size() && audioTracks[row].isSelected;
}

QString AudioTabModel::rowTitle(int row, const QString& titleFormat) const {
  if (audioTracks.isEmpty()) return defaultTrack.name;
  if (row < 0 || row >= audioTracks.size()) return QString();
  // The number comes from the id, not the row: with ids 0 and 2, row 1 is titled 3.
  const QString number = QString::number(audioTracks[row].id + 1);
  QString title = titleFormat;
  bool placed = false;
  // The first place found, in this order, takes the number; later ones are left in the text.
  for (const char* place : {"%d", "%ld", "%@", "%1"}) {
    const int at = title.indexOf(QLatin1String(place));
    if (at < 0) continue;
    title.replace(at, static_cast<int>(qstrlen(place)), number);
    placed = true;
    break;
  }
  if (!placed) title += QLatin1Char(' ') + number;
  // What the file tells of the track (its title, its language) follows.
  return audioTracks[row].withDetail(title);
}

int AudioTabModel::listHeight() const {
  const int count = audioTracks.size();
  // Five rows give 5 * 30 = 150; from six on the height stays at 165, which is 5.5 rows. An empty
  // list is as high as one row.
  return count < 6 ? std::max(count, 1) * kRowHeight : 165;
}

void AudioTabModel::resetAudioTracks() {
  audioTracks =
      parseTracks(hooks_.getConfig(kTrackList).split(QLatin1Char(';'), Qt::SkipEmptyParts));
  bool ok = false;
  const int current = hooks_.getConfig(kCurrentTrack).trimmed().toInt(&ok);
  bool found = false;
  // The current track is the one whose id the engine names: ids are engine
  // positions with gaps, so the list position would mark another track and
  // write that track's id back below.
  for (auto& track : audioTracks) {
    // A text that is no number leaves ok false and marks nothing. Testing !found keeps a repeated
    // id from marking two rows, which applySelectedTrack() would treat as no choice.
    track.isSelected = ok && track.id == current && !found;
    found = found || track.isSelected;
  }
  isAudioTrackEnabled = found;
  applySelectedTrack(false);
}

// Expects the marks to be settled already. The offset goes first, so the engine sees 422=0 before
// the track's 403 write.
void AudioTabModel::applySelectedTrack(bool showTip) {
  if (setOffsetControl)
    setOffsetControl(0);
  else
    offsetChanged(0);
  // Exactly one mark is needed; it also guarantees that the search below leaves a non-null
  // pointer.
  if (markedCount() == 1) {
    const AudioTrackModel* marked = nullptr;
    for (const auto& t : audioTracks) {
      if (t.isSelected) marked = &t;
    }
    isAudioTrackEnabled = true;
    hooks_.setConfig(kCurrentTrack, QString::number(marked->id));
    hooks_.rememberTrack(*marked);
    if (showTip && hooks_.showTip) hooks_.showTip();
    return;
  }
  // Without a single marked row the default track's id replaces what the engine held: a current
  // track of 7 in a two-track list is written back as -1.
  hooks_.setConfig(kCurrentTrack, QString::number(defaultTrack.id));
  hooks_.rememberTrack(defaultTrack);
  if (showTip && hooks_.showTip) hooks_.showTip();
  isAudioTrackEnabled = false;
}

bool AudioTabModel::pick(int row) {
  if (row < 0 || row >= audioTracks.size()) return false;
  // Picking the marked row again must not reset the offset, write or show the tip.
  if (audioTracks[row].isSelected) return false;
  // Old marks go first, because applySelectedTrack() accepts one mark and no more.
  for (auto& t : audioTracks) t.isSelected = false;
  audioTracks[row].isSelected = true;
  applySelectedTrack(true);
  if (hooks_.trackPick) hooks_.trackPick();
  if (hooks_.isSilenced && hooks_.isSilenced() && hooks_.unsilence) hooks_.unsilence();
  return true;
}

// The rows stay those of the last reset; the engine's list is read again just to check that its
// current track exists there.
void AudioTabModel::reloadAudioTracks() {
  const QString currentText = hooks_.getConfig(kCurrentTrack);
  const QVector<AudioTrackModel> engineTracks =
      audioTracks.isEmpty()
          ? QVector<AudioTrackModel>{}
          : parseTracks(hooks_.getConfig(kTrackList).split(QLatin1Char(';'), Qt::SkipEmptyParts));
  AudioTrackModel current;
  int matches = 0;
  for (const auto& t : engineTracks) {
    if (QString::number(t.id) == currentText) {
      current = t;
      ++matches;
    }
  }
  // No match, or several, falls back to a default-made model, whose id of -1 leaves the rows
  // unmarked.
  if (matches != 1) current = AudioTrackModel();
  for (auto& t : audioTracks) t.isSelected = t.id == current.id;
  if (setOffsetControl)
    setOffsetControl(0);
  else
    offsetChanged(0);
}

QString AudioTabModel::formatOffset(double seconds) {
  QString text = QString::asprintf("%.1fs", seconds);
  // Small negative values round to a signed zero: -0.04 prints as "-0.0s" and is shown as "0.0s".
  if (text == QStringLiteral("-0.0s")) text = QStringLiteral("0.0s");
  return text;
}

void AudioTabModel::offsetChanged(double seconds) {
  const float single = static_cast<float>(seconds);
  // The product is rounded to float before truncation. As a float, -0.04 is about -0.0399999991;
  // times 1000 it rounds to -40, whereas a double product would truncate to -39.
  const float ms = single * 1000.0f;
  hooks_.setConfig(kAudioOffset, QString::number(static_cast<qint64>(std::trunc(ms))));
  hooks_.storeOffset(static_cast<double>(single));
  offset_ = seconds;
  offsetText_ = formatOffset(seconds);
}

AudioTabModel::OffsetInput AudioTabModel::offsetTyped(
    const QString& text, bool ended, const std::function<void(double)>& applyOffset) {
  QString digits = text;
  digits.remove(QLatin1Char('s'));
  bool ok = false;
  double value = QLocale().toDouble(digits.trimmed(), &ok);
  // Text the user's locale refuses gets a second try with the C locale's decimal point.
  if (!ok) value = QLocale::c().toDouble(digits.trimmed(), &ok);
  // "inf" and "nan" can parse as numbers, so the finite test is needed too.
  if (!ok || !std::isfinite(value)) return OffsetInput::notANumber;
  // Both limits are accepted: 600 passes, 601 does not.
  if (std::fabs(static_cast<float>(value)) > kOffsetLimit) return OffsetInput::outOfRange;
  // While typing, the text is just judged. At the end one route takes the value: applyOffset, else
  // the control, else the model itself.
  if (ended) {
    if (applyOffset)
      applyOffset(value);
    else if (setOffsetControl)
      setOffsetControl(value);
    else
      offsetChanged(value);
  }
  return OffsetInput::accepted;
}

QString AudioTabModel::hintFor(OffsetInput input) {
  switch (input) {
    case OffsetInput::notANumber:
      return QStringLiteral(" 1 ~ 9 ");
    case OffsetInput::outOfRange:
      return QStringLiteral(" -600.0, 600.0 ");
    case OffsetInput::accepted:
      break;
  }
  return QString();
}
