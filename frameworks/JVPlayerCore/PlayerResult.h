// How a playback ended, named from the result text the engine gives when
// play completes: "0x0" played to the end, "0x1" closed, "0x80000001" the
// open failed, anything else (the empty text too) abnormal, carrying the
// text. Comparisons are exact and case-sensitive.
#pragma once

#include <QString>

class PlayerResult {
 public:
  enum class Case { abnormal, autoCompleted, normalClose, openFailed };

  explicit PlayerResult(const QString& string);
  static PlayerResult abnormal(const QString& text);

  Case kind() const { return case_; }
  // The engine's text for abnormal results, empty for the others.
  const QString& text() const { return text_; }
  // "" for the normal ends, "OPENRROR" for a failed open, and for abnormal
  // ends the name of the engine's error ("SEEKERROR", ..., "OTHERERROR").
  QString abnormalDescription() const;
  // "abnormal", "autoCompleted", "normalClose" or "openFailed".
  QString caseName() const;

  bool operator==(const PlayerResult& other) const {
    return case_ == other.case_ && (case_ != Case::abnormal || text_ == other.text_);
  }

 private:
  PlayerResult() = default;
  Case case_ = Case::abnormal;
  QString text_;
};
