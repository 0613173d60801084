// The audio tracks of the open media, as the engine reports them.
//
// The engine knows the tracks; it reports them as one text (config 402):
// tracks separated by ";", fields by ",", empty pieces and fields dropped.
// Fields read (counted among the non-empty ones, trimmed): 0 and 1 (the
// codec id) must be non-empty, 2 the language, 3 the channels, 4 the sample
// rate, 6 the title; a language or title of "und" is none. A track's id is its piece's position in
// that list, so ids may have gaps. Nothing is cached: every call asks the engine again.
#pragma once

#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>
#include <optional>

struct AudioTrackModel {
  QString name = QStringLiteral("无");
  int id = -1;  // -1: no audio track
  bool isSelected = false;
  QString language;
  QString codeid;
  QString channels = QStringLiteral("2");
  QString sampleRate = QStringLiteral("44100");
  QString title;

  // The language's name ("English", "German", "Chinese") for the ISO 639
  // code the file gives; the code itself when it is not one; empty when
  // the file gives none.
  QString languageName() const;
  // What the file tells of the track beside its number: its title and its
  // language's name, such as "Commentary, English"; empty when neither.
  QString detail() const;
  // `text` followed by that detail in brackets, when there is one.
  QString withDetail(const QString& text) const;
  // The track's name with that detail: "Audio Track 2 (Commentary, English)".
  QString displayName() const { return withDetail(name); }

  // The archived form inside the per-file play configuration: "id" and
  // "name" only, under the class name "AudioTrackModel".
  QVariantMap encode() const;
  // None when the entry is not such a record or its "name" is not a text; a
  // missing "id" reads as 0. Every other field gets its default.
  static std::optional<AudioTrackModel> decode(const QVariant& entry);
};

// The engine's track list text (config 402).
QString engineAudioTrackList();
// The tracks of `listText` (by default the engine's now).
QVector<AudioTrackModel> audioTracks(
    const std::function<QString()>& listText = engineAudioTrackList);
// The tracks of pieces already split at ";". Prints "index out of range for
// array" on standard output for each field looked for and missing.
QVector<AudioTrackModel> parseTracks(const QStringList& pieces);
// The track whose id is `index` (the engine's config 403 text): a default
// record for -1 or a text that is not a whole number, none when no track
// has that id.
std::optional<AudioTrackModel> parseTrack(
    const QString& index, const std::function<QString()>& listText = engineAudioTrackList);
