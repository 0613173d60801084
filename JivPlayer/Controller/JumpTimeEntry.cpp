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
  // Magnitudes are gathered negative, so that the most negative count fits.
  qint64 value = 0;
  for (; i < t.size(); ++i) {
    const QChar c = t[i];
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return 0;
    if (__builtin_mul_overflow(value, qint64{10}, &value)) return std::nullopt;
    if (__builtin_sub_overflow(value, qint64{c.unicode() - '0'}, &value)) return std::nullopt;
  }
  if (negative) return value;
  if (value == std::numeric_limits<qint64>::min()) return std::nullopt;
  return -value;
}

std::optional<qint64> enteredPosition(const QString& hours, const QString& minutes, const QString& seconds) {
  const auto h = fieldValue(hours);
  const auto m = fieldValue(minutes);
  const auto s = fieldValue(seconds);
  if (!h || !m || !s) return std::nullopt;
  qint64 hs = 0, ms = 0, total = 0, out = 0;
  if (__builtin_mul_overflow(*h, qint64{3600}, &hs)) return std::nullopt;
  if (__builtin_mul_overflow(*m, qint64{60}, &ms)) return std::nullopt;
  if (__builtin_add_overflow(hs, ms, &total)) return std::nullopt;
  if (__builtin_add_overflow(total, *s, &total)) return std::nullopt;
  if (__builtin_mul_overflow(total, qint64{1000}, &out)) return std::nullopt;
  return out;
}

Validation validate(const QString& hours, const QString& minutes, const QString& seconds, double durationMs) {
  Validation v;
  v.position = enteredPosition(hours, minutes, seconds);
  const double whole = std::isfinite(durationMs) ? std::trunc(durationMs) : 0;
  if (v.position && *v.position <= 0) return v;  // Verdict::none
  bool beyond = !v.position;
  // 2^63: a whole duration from there on is beyond every fitting entry.
  constexpr double kBeyondCounts = 9223372036854775808.0;
  if (!beyond && whole < kBeyondCounts) {
    const qint64 d = whole < -kBeyondCounts ? std::numeric_limits<qint64>::min() : static_cast<qint64>(whole);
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
    v.percentText = p >= durationMs ? QStringLiteral("100%") : QString::asprintf("%.2f%%", p / durationMs * 100);
  }
  return v;
}

}  // namespace jump_time
