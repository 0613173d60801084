// A byte count as a number text and a unit text ("1.5" and "MB"), with
// binary steps of 1024. The class only names the operations; no formatter
// object exists.
//
// Rules: a count below 1025 stays in "B"; above, the amount is divided by
// 1024 and then again while it exceeds 1024, up to "TB". "B" and "KB" show
// the amount truncated to an integer. "MB", "GB" and "TB" cut (not round) the
// amount to `precision` decimals (0 to 12; values outside are clamped) and
// show the shortest text that reads back as that number, always with a
// point ("1.0"). With `trim`, a text whose first decimal is 0 (or any text
// when `precision` is 0) loses its decimals ("3.05" becomes "3", "1.25"
// stays). No count gives "0" "KB".
#pragma once

#include <QString>
#include <optional>

struct NSByteCountFormatter {
  struct Size {
    QString value;
    QString unit;
    // value, one blank, unit: "1.5 MB".
    QString sizeStr() const { return value + " " + unit; }
    bool operator==(const Size&) const = default;
  };

  static Size convertToBytesUnit(std::optional<qint64> valueInBytes, int precision, bool trim);
  // The same for a decimal text: an optional sign and digits, nothing else.
  // No text counts as "0"; an empty or malformed text as no count.
  static Size convertToBytesUnit(const std::optional<QString>& valueInBytes, int precision,
                                 bool trim);
};
