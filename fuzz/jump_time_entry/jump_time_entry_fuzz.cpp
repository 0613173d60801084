// The jump dialog's three fields are whatever the user types or pastes.
// Input: hours, minutes, seconds and the duration in milliseconds, one a
// line. The reading is checked against a wide-integer oracle.
#include <QString>
#include <QStringList>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include "Controller/JumpTimeEntry.h"
#include "support/fuzz_checks.h"

namespace {

using Wide = __int128;

// Blanks are spaces and tabs only; digits are ASCII digits only.
std::optional<Wide> wideField(const QString& text) {
  QString t = text;
  while (!t.isEmpty() && (t.front() == ' ' || t.front() == '\t')) t.remove(0, 1);
  while (!t.isEmpty() && (t.back() == ' ' || t.back() == '\t')) t.chop(1);
  Wide sign = 1;
  qsizetype i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) sign = t[i++] == '-' ? -1 : 1;
  // Text that is no integer is 0, whatever its digits: all of it is looked
  // at before the number.
  for (qsizetype k = i; k < t.size(); ++k) {
    if (t[k] < '0' || t[k] > '9') return 0;
  }
  Wide value = 0;
  for (; i < t.size(); ++i) {
    value = value * 10 + (t[i].unicode() - '0');
    if (value > Wide(1) << 64) return std::nullopt;  // far beyond any fit
  }
  return sign * value;
}

bool fits(Wide v) {
  return v >= Wide(std::numeric_limits<qint64>::min()) && v <= Wide(std::numeric_limits<qint64>::max());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QStringList lines = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size))
                                .split(QLatin1Char('\n'));
  const QString h = lines.value(0), m = lines.value(1), s = lines.value(2);
  const double duration = lines.value(3).toDouble();

  for (const QString& field : {h, m, s}) {
    const auto wide = wideField(field);
    const auto value = jump_time::fieldValue(field);
    FUZZ_CHECK(value.has_value() == (wide && fits(*wide)));
    if (value) FUZZ_CHECK(Wide(*value) == *wide);
  }
  const auto position = jump_time::enteredPosition(h, m, s);
  const auto wh = wideField(h), wm = wideField(m), ws = wideField(s);
  if (wh && wm && ws && fits(*wh) && fits(*wm) && fits(*ws)) {
    const Wide total = (*wh * 3600 + *wm * 60 + *ws) * 1000;
    FUZZ_CHECK(position.has_value() == fits(total));
    if (position) FUZZ_CHECK(Wide(*position) == total);
  } else {
    FUZZ_CHECK(!position);
  }

  const jump_time::Validation v = jump_time::validate(h, m, s, duration);
  FUZZ_CHECK(v.sureEnabled == (v.verdict == jump_time::Verdict::valid));
  FUZZ_CHECK(v.clearChangedField == (v.verdict == jump_time::Verdict::overRange));
  FUZZ_CHECK(v.progressWidth == (v.verdict == jump_time::Verdict::overRange ? 170 : 120));
  if (v.verdict == jump_time::Verdict::valid) {
    FUZZ_CHECK(position && *position > 0);
    const double whole = std::isfinite(duration) ? std::trunc(duration) : 0;
    if (whole < 9223372036854775808.0) FUZZ_CHECK(Wide(*position) - 999 <= Wide(whole));
  }
  if (v.verdict == jump_time::Verdict::none) FUZZ_CHECK(position && *position <= 0);
  if (v.verdict != jump_time::Verdict::valid) FUZZ_CHECK(v.percentText.isEmpty());
  return 0;
}
