#include "Controller/JumpTimeEntry.h"

#include <cmath>
#include <limits>

namespace jump_time {

namespace {

QString trimBlanks(const QString& text) {
  qsizetype first = 0;
  qsizetype last = text.size();
  const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
  while (first < last && blank(text[first])) ++first;
  while (last > first && blank(text[last - 1])) --last;
  return text.mid(first, last - first);
}

}  // namespace

std::optional<qint64> fieldValue(const QString& text) {
  const QString t = trimBlanks(text);
  qsizetype i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
    negative = t[i] == QLatin1Char('-');
    ++i;
  }
  if (i == t.size()) return 0;
  // Text that is no integer counts as 0, however many digits come first:
  // the whole field is looked at before any number is made of it.
  for (qsizetype k = i; k < t.size(); ++k) {
    if (t[k] < QLatin1Char('0') || t[k] > QLatin1Char('9')) return 0;
  }
  // Magnitudes are gathered negative, so that the most negative count fits.
  qint64 value = 0;
  for (; i < t.size(); ++i) {
    const QChar c = t[i];
    if (__builtin_mul_overflow(value, qint64{10}, &value)) return std::nullopt;
    if (__builtin_sub_overflow(value, qint64{c.unicode() - '0'}, &value)) return std::nullopt;
  }
  if (negative) return value;
  if (value == std::numeric_limits<qint64>::min()) return std::nullopt;
  return -value;
}

std::optional<qint64> enteredPosition(const QString& hours, const QString& minutes,
                                      const QString& seconds) {
  const auto h = fieldValue(hours);
  const auto m = fieldValue(minutes);
  const auto s = fieldValue(seconds);
  if (!h || !m || !s) return std::nullopt;
  // Only the total has to fit: the fields are summed in 128 bits (each
  // field's part is below 2^86 there), so a large field that another one
  // takes back is no overflow.
  const __int128 total =
      (static_cast<__int128>(*h) * 3600 + static_cast<__int128>(*m) * 60 + *s) * 1000;
  if (total < std::numeric_limits<qint64>::min() || total > std::numeric_limits<qint64>::max())
    return std::nullopt;
  return static_cast<qint64>(total);
}

Validation validate(const QString& hours, const QString& minutes, const QString& seconds,
                    double durationMs) {
  Validation v;
  v.position = enteredPosition(hours, minutes, seconds);
  const double whole = std::isfinite(durationMs) ? std::trunc(durationMs) : 0;
  if (v.position && *v.position <= 0) return v;  // Verdict::none
  bool beyond = !v.position;
  // 2^63: a whole duration from there on is beyond every fitting entry.
  constexpr double kBeyondCounts = 9223372036854775808.0;
  if (!beyond && whole < kBeyondCounts) {
    const qint64 d =
        whole < -kBeyondCounts ? std::numeric_limits<qint64>::min() : static_cast<qint64>(whole);
    beyond = *v.position - 999 > d;  // the position is positive here
  }
  if (beyond) {
    v.verdict = Verdict::overRange;
    v.progressWidth = 170;
    v.progressKey = "seek_window_over_range";
    v.clearChangedField = true;
    return v;
  }
  v.verdict = Verdict::valid;
  v.sureEnabled = true;
  v.progressKey = "seek_window_progress";
  if (durationMs > 0) {
    const double p = static_cast<double>(*v.position);
    v.percentText = p >= durationMs ? QStringLiteral("100%")
                                    : QString::asprintf("%.2f%%", p / durationMs * 100);
  }
  return v;
}

}  // namespace jump_time
