#include "JVBasicService/NSByteCountFormatter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB"};

// The shortest fixed-point text that reads back as `number`, with a point.
QString shortestWithPoint(double number) {
  char buffer[64];
  auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed);
  QString text = error == std::errc() ? QString::fromLatin1(buffer, end - buffer) : QString("0");
  if (!text.contains('.')) text += ".0";
  return text;
}

std::optional<qint64> parseCount(const QString& text) {
  qsizetype i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  // Accumulate negatively so that the minimum of the type fits.
  qint64 result = 0;
  const qint64 min = std::numeric_limits<qint64>::min();
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    int digit = text[i].unicode() - '0';
    if (result < (min + digit) / 10) return std::nullopt;
    result = result * 10 - digit;
  }
  if (negative) return result;
  if (result == min) return std::nullopt;
  return -result;
}

}  // namespace

NSByteCountFormatter::Size NSByteCountFormatter::convertToBytesUnit(
    std::optional<qint64> valueInBytes, int precision, bool trim) {
  if (!valueInBytes) return {"0", "KB"};
  double amount = static_cast<double>(*valueInBytes);
  int index = 0;
  if (*valueInBytes >= 1025) {
    amount *= 1.0 / 1024;
    index = 1;
    while (amount > 1024.0 && index < 4) {
      amount *= 1.0 / 1024;
      ++index;
    }
  }
  const QString unit = kUnits[index];
  if (index <= 1) return {QString::number(static_cast<qint64>(amount)), unit};

  precision = std::clamp(precision, 0, 12);
  const double scale = std::pow(10.0, precision);
  const double cut = static_cast<double>(static_cast<qint64>(amount * scale)) / scale;
  QString value = shortestWithPoint(cut);
  if (trim) {
    const qsizetype point = value.indexOf('.');
    if (point >= 0 && (precision == 0 || value.mid(point + 1, 1) == "0")) value.truncate(point);
  }
  return {value, unit};
}

NSByteCountFormatter::Size NSByteCountFormatter::convertToBytesUnit(
    const std::optional<QString>& valueInBytes, int precision, bool trim) {
  return convertToBytesUnit(parseCount(valueInBytes.value_or(QStringLiteral("0"))), precision,
                            trim);
}
