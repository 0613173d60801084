/*
 * Splits a machine's model name at its first digit. The text before it picks the family, and the
 * text from it on is the version, whose comma-separated pieces give the major and minor numbers.
 * Nothing is stored between calls, and a missing version stays none until majorOf and minorOf turn
 * it into 0.
 */
#include "JVPublic/DeviceInfo.h"

#include <QStringList>
#include <climits>

namespace {

qsizetype firstDigit(const QString& model) {
  for (qsizetype i = 0; i < model.size(); ++i) {
    if (model[i].isDigit()) return i;
  }
  return -1;
}

// The leading integer of a text: optional blanks and sign, digits; 0 if none.
int leadingInteger(const QString& text) {
  qsizetype i = 0;
  while (i < text.size() && text[i].isSpace()) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  // The limit is checked after each digit, so the sum cannot overflow however long the text is:
  // 2147483648 already returns INT_MAX.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i].unicode() - '0');
    if (value > INT_MAX) return negative ? INT_MIN : INT_MAX;
  }
  return static_cast<int>(negative ? -value : value);
}

std::optional<QString> piece(const std::optional<QString>& version, bool last) {
  if (!version) return std::nullopt;
  // Empty pieces are dropped, so "16," gives 16 as first and last, and "," gives none.
  const QStringList pieces = version->split(',', Qt::SkipEmptyParts);
  if (pieces.isEmpty()) return std::nullopt;
  return last ? pieces.last() : pieces.first();
}

}  // namespace

std::optional<DeviceFamily> deviceFamilyFromRawValue(int rawValue) {
  // A family added to the enum needs the upper bound raised, or its raw value is rejected here.
  if (rawValue < 0 || rawValue > 7) return std::nullopt;
  return static_cast<DeviceFamily>(rawValue);
}

namespace device_info {

std::optional<QString> versionOf(const QString& model) {
  const qsizetype digit = firstDigit(model);
  if (digit < 0) return std::nullopt;
  return model.mid(digit);
}

DeviceFamily familyOf(const QString& model) {
  const qsizetype digit = firstDigit(model);
  if (digit < 0) return DeviceFamily::other;
  const QString prefix = model.left(digit);
  const std::pair<const char*, DeviceFamily> table[] = {
      {"iMac", DeviceFamily::iMac},
      {"iMacPro", DeviceFamily::iMacPro},
      {"MacMini", DeviceFamily::macMini},
      {"MacPro", DeviceFamily::macPro},
      {"MacBookPro", DeviceFamily::macBookPro},
      {"MacBookAir", DeviceFamily::macBookAir},
      {"MacBook", DeviceFamily::macBook},
  };
  // The whole prefix must match, case included, so table order is irrelevant: iMacPro1,1 cannot
  // stop at iMac.
  for (const auto& [name, family] : table) {
    if (prefix == QLatin1String(name)) return family;
  }
  return DeviceFamily::other;
}

int majorOf(const std::optional<QString>& version) {
  auto first = piece(version, false);
  return first ? leadingInteger(*first) : 0;
}

int minorOf(const std::optional<QString>& version) {
  auto last = piece(version, true);
  return last ? leadingInteger(*last) : 0;
}

void printLine(const QString& text) { std::printf("%s\n", text.toUtf8().constData()); }

}  // namespace device_info
