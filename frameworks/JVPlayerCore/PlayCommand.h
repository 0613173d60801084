// The player's vocabulary over the engine's numbered configuration: named
// commands that each send one config id with one value text, and named
// queries that each read one config id.
//
// The same id serves both directions where both exist (509, 503, 506, 504,
// 403, 104): a query reads back what the matching command set. Loading and
// clearing a subtitle share an id: a path or a track index loads, the empty
// text clears.
#pragma once

#include <QString>
#include <functional>
#include <utility>
#include <variant>

struct PlayCommand {
  class Setter {
   public:
    enum class Case {
      enableHardwareDecode,       // 209, "1"/"0"
      enableHardwareDetect,       // 231, "1"/"0"
      enableAutoPlay,             // 8, "1"/"0"
      correctSubtitleTimeOffset,  // 509, decimal
      showSubtitle,               // 504, "1"/"0"
      loadPlugInSubtitle,         // 503, the path
      loadBuiltInSubtitle,        // 506, decimal track index
      setSelectAudioTrackIndex,   // 403, decimal
      setPlaySpeed,               // 104, decimal percent
      enableVideoControl,         // 8000, "1"/"0"
      setVideoControlCachePath,   // 8003, the folder
      updateVideoControlURL,      // 8002, the link
      setVideoControlAccToken,    // 8001, the token followed by ";;3;;0"
      clearPlugInSubtitle,        // 503, ""
      clearBuiltInSubtitle,       // 506, ""
    };

    static Setter enableHardwareDecode(bool on) { return {Case::enableHardwareDecode, on}; }
    static Setter enableHardwareDetect(bool on) { return {Case::enableHardwareDetect, on}; }
    static Setter enableAutoPlay(bool on) { return {Case::enableAutoPlay, on}; }
    static Setter correctSubtitleTimeOffset(qint64 ms) {
      return {Case::correctSubtitleTimeOffset, ms};
    }
    static Setter showSubtitle(bool on) { return {Case::showSubtitle, on}; }
    static Setter loadPlugInSubtitle(QString path) {
      return {Case::loadPlugInSubtitle, std::move(path)};
    }
    static Setter loadBuiltInSubtitle(qint64 index) { return {Case::loadBuiltInSubtitle, index}; }
    static Setter setSelectAudioTrackIndex(qint64 index) {
      return {Case::setSelectAudioTrackIndex, index};
    }
    static Setter setPlaySpeed(qint64 percent) { return {Case::setPlaySpeed, percent}; }
    static Setter enableVideoControl(bool on) { return {Case::enableVideoControl, on}; }
    static Setter setVideoControlCachePath(QString path) {
      return {Case::setVideoControlCachePath, std::move(path)};
    }
    static Setter updateVideoControlURL(QString url) {
      return {Case::updateVideoControlURL, std::move(url)};
    }
    static Setter setVideoControlAccToken(QString token) {
      return {Case::setVideoControlAccToken, std::move(token)};
    }
    static Setter clearPlugInSubtitle() { return {Case::clearPlugInSubtitle, std::monostate{}}; }
    static Setter clearBuiltInSubtitle() { return {Case::clearBuiltInSubtitle, std::monostate{}}; }

    Case kind() const { return case_; }
    // The config id and the value text the engine receives.
    std::pair<qint64, QString> keyValuePairs() const;
    QString caseName() const;
    // The case name with its value in parentheses (texts in double quotes,
    // links without their query); the access token is never written.
    QString description() const;

    bool operator==(const Setter& other) const = default;

   private:
    using Value = std::variant<std::monostate, bool, qint64, QString>;
    Setter(Case c, Value v) : case_(c), value_(std::move(v)) {}
    Case case_;
    Value value_;
  };

  class Getter {
   public:
    enum class Case {
      subtitleTimeOffset,       // 509
      builtInSubtitle,          // 505
      availableSubtitleTypes,   // 502
      selectedSubtitlePath,     // 503
      selectedSubtitleIndex,    // 506
      showSubtitle,             // 504
      audioTrackList,           // 402
      selectedAudioTrackIndex,  // 403
      playSpeed,                // 104
      networkBufferSpeed,       // 1006
      currentURL,               // 4
    };

    Getter(Case c) : case_(c) {}  // NOLINT: a getter is its case
    Case kind() const { return case_; }
    qint64 command() const;
    QString caseName() const;
    bool operator==(const Getter& other) const = default;

   private:
    Case case_;
  };
};

template <>
struct std::hash<PlayCommand::Getter> {
  size_t operator()(const PlayCommand::Getter& getter) const noexcept {
    return std::hash<int>()(static_cast<int>(getter.kind()));
  }
};
