// What the settings panel's audio tab decides: which track of the open
// media is current, what a pick of a row sends to the engine and remembers
// for the file, and how the audio offset travels from the slider or the
// text field to the engine and the settings. The tab's widgets only show
// this state and forward the user's actions.
//
// Engine configs: 402 (track list, read), 403 (current track, read and
// written as the track's id), 422 (audio offset in milliseconds, written).
// A track's id is its position among the engine's tracks, and those may
// have gaps, so the engine's current track is found by id, never by its
// position in this list.
//
// Main thread only.
#pragma once

#include <QString>
#include <QVector>
#include <functional>

#include "Setting/AudioTrackModel.h"

class AudioTabModel {
 public:
  struct Hooks {
    std::function<QString(qint64 id)> getConfig;
    std::function<int(qint64 id, const QString& value)> setConfig;
    std::function<void(const AudioTrackModel& track)> rememberTrack;
    std::function<void(double seconds)> storeOffset;
    // The window's audio-track tip.
    std::function<void()> showTip;
    // Statistics for a pick ("selectAudioTrack").
    std::function<void()> trackPick;
    // Whether the player is silenced, and taking the silence off.
    std::function<bool()> isSilenced;
    std::function<void()> unsilence;
  };
  enum class OffsetInput { accepted, notANumber, outOfRange };
  static constexpr int kRowHeight = 30;
  static constexpr double kOffsetLimit = 600;

  // Hooks left empty use the player: the shared engine, the per-file
  // configuration and the settings store.
  explicit AudioTabModel(Hooks hooks = {});

  QVector<AudioTrackModel> audioTracks;
  AudioTrackModel defaultTrack;
  bool isAudioTrackEnabled = false;

  // A new file (or the tab shown): the tracks from the engine, the current
  // one marked, the offset back to 0 and the current track written back.
  void resetAudioTracks();
  // The track was switched elsewhere (the main menu): mark it anew.
  void reloadAudioTracks();
  // The user picked a row; false when it changed nothing.
  bool pick(int row);

  int rowCount() const { return audioTracks.isEmpty() ? 1 : audioTracks.size(); }
  bool rowSelectable() const { return !audioTracks.isEmpty(); }
  bool rowMarked(int row) const;
  // Row titles: "audio_track_title" with the track's id + 1 (`titleFormat`
  // is that text; without a place for the number the number follows it).
  QString rowTitle(int row, const QString& titleFormat) const;
  // Five rows and half of the sixth at most.
  int listHeight() const;

  // The offset slider's value changed (by the user or by code).
  void offsetChanged(double seconds);
  double offset() const { return offset_; }
  QString offsetText() const { return offsetText_; }
  // Text typed into the offset field; `ended` when editing ends, which
  // applies an accepted value through `applyOffset`.
  OffsetInput offsetTyped(const QString& text, bool ended,
                          const std::function<void(double)>& applyOffset = {});
  // " 1 ~ 9 " or " -600.0, 600.0 "; empty for an accepted text.
  static QString hintFor(OffsetInput input);
  static QString formatOffset(double seconds);

  // Where the offset slider's value is set from code (the widget sets its
  // control, which comes back through offsetChanged()); by default the
  // model takes it itself.
  std::function<void(double)> setOffsetControl;

 private:
  void applySelectedTrack(bool showTip);
  int markedCount() const;

  Hooks hooks_;
  double offset_ = 0;
  QString offsetText_ = QStringLiteral("0.0s");
};
