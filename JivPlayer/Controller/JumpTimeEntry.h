// The jump-to-time dialog's reading of its three fields and what it shows
// for them, without the dialog.
//
// Each field is read as a decimal integer after blanks (spaces and tabs,
// not line ends) are trimmed at both ends: an optional "+" or "-", then
// digits only. An empty field, or any other text, counts as 0; negative
// numbers count as they are. The entered position is
// (hours × 3600 + minutes × 60 + seconds) × 1000 milliseconds, a signed
// 64-bit count; an entry whose field or total does not fit it is over range.
#pragma once

#include <QString>
#include <optional>

namespace jump_time {

// A field's number; 0 for text that is no integer; none when the integer
// does not fit a signed 64-bit count.
std::optional<qint64> fieldValue(const QString& text);
// The entered position in milliseconds; none when it does not fit.
std::optional<qint64> enteredPosition(const QString& hours, const QString& minutes,
                                      const QString& seconds);

enum class Verdict {
  none,       // at most 0: nothing to jump to
  overRange,  // beyond the end (by more than 999 ms) or beyond a 64-bit count
  valid,
};

struct Validation {
  Verdict verdict = Verdict::none;
  std::optional<qint64> position;  // when it fits
  bool sureEnabled = false;
  int progressWidth = 120;
  // The prompt's language key.
  const char* progressKey = "seek_window_prompt";
  // "100%", "50.00%", or empty.
  QString percentText;
  // The field just changed is emptied and takes the focus.
  bool clearChangedField = false;
};

// `durationMs` is the media's duration as the dialog stored it.
Validation validate(const QString& hours, const QString& minutes, const QString& seconds,
                    double durationMs);

}  // namespace jump_time
