// The engine's numbered configuration: one table from config id to what
// setting and reading it do, over libmpv's properties and commands.
//
// Values are texts. Flags are "1" and "0"; times are milliseconds; the
// speed is in percent. Setting an id the table does not hold gives
// MPV_ERROR_OPTION_NOT_FOUND and reading it gives none; a value that cannot
// be read gives MPV_ERROR_OPTION_FORMAT; a read-only id gives
// MPV_ERROR_NOT_IMPLEMENTED when set; a per-media id set while nothing is
// open gives MPV_ERROR_PROPERTY_UNAVAILABLE. A successful set is remembered,
// and ids whose meaning lies outside libmpv read back what was set last.
#pragma once

#include <QString>
#include <optional>
#include <vector>

class OrbPlayerMac;

struct OrbEngineConfig {
  struct Entry {
    qint64 id;
    const char* meaning;
    // Null for read-only ids.
    int (*set)(OrbPlayerMac& engine, const QString& value);
    // Null for ids that read back the value set last.
    std::optional<QString> (*get)(OrbPlayerMac& engine);
    // The value read before anything was set, for ids without a getter.
    const char* initial;
  };

  static const std::vector<Entry>& table();
  static const Entry* find(qint64 id);
  static int set(OrbPlayerMac& engine, qint64 id, const QString& value);
  static std::optional<QString> get(OrbPlayerMac& engine, qint64 id);

  // One track of the open media as libmpv lists it.
  struct Track {
    qint64 id = 0;
    QString type;  // "video", "audio", "sub"
    QString title;
    QString lang;
    QString codec;
    bool external = false;
    QString externalFilename;
    bool selected = false;
    qint64 channels = 0;
    qint64 sampleRate = 0;
    qint64 bitrate = 0;
  };
  static std::vector<Track> tracks(OrbPlayerMac& engine);
  static std::vector<Track> tracksOfType(OrbPlayerMac& engine, const QString& type);

  // The audio track list: one ";"-terminated entry per track,
  // "index,codec,language,channels,sample rate,bit rate,title"; a field
  // never is empty and never holds "," or ";": a language or a title the
  // file does not give reads "und".
  static QString audioTrackListText(const std::vector<Track>& audioTracks);
  // The subtitle track names joined by ";": built-in tracks by title
  // (else language, else "Track <n>"), added files by their path.
  static QString subtitleListText(const std::vector<Track>& subtitleTracks);
  // A number as text: whole numbers without a fraction.
  static QString numberText(double value);

  // The turn and mirror of the picture, done in the video filters: the
  // mirror (code 1 left-right, 2 top-bottom, 3 both) comes before the turn
  // (rotation code 1 a quarter to the left, 2 a quarter to the right, 3 a
  // half). The picture reaches the renderers already turned, so that no
  // renderer (the software one included) is asked to turn it. Empty for
  // neither.
  static QString turnFilterGraph(qint64 rotationCode, qint64 mirrorCode);
  // libmpv's aspect override for the displayed ratio `display` of the
  // turned picture: libmpv applies it to the picture before the turn, so a
  // quarter turn takes the inverse. "-1" (the media's own) for 0 or less.
  static QString aspectOverride(double display, qint64 rotationCode);

  // The player's audio outputs as libmpv lists them ("audio-device-list"):
  // `name` is what "audio-device" takes, `description` what users read.
  struct AudioOutput {
    QString name;
    QString description;
  };
  // None when the engine cannot start or does not answer.
  static std::optional<std::vector<AudioOutput>> audioOutputs(OrbPlayerMac& engine);
  // The output the player uses ("audio-device"); none when unreadable.
  static std::optional<QString> audioOutput(OrbPlayerMac& engine);
  // Makes `name` the player's output (this player only); libmpv's code.
  static int setAudioOutput(OrbPlayerMac& engine, const QString& name);
  // The channel layout libmpv's "audio-channels" takes for an output
  // channel count: 1 mono, 2 stereo, 3 "2.1", 5 "5.0", 6 "5.1", 7 "6.1",
  // 8 "7.1"; none for any other count.
  static std::optional<QString> audioChannelsForCount(qint64 count);
};
