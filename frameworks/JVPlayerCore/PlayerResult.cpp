/*
 * Turns the engine's result text into one of four endings and turns an ending back into names. The
 * constructor does the sorting and keeps the text only for abnormal endings; abnormalDescription()
 * later looks that text up in its table. The enum value is therefore enough for the other three.
 */
#include "JVPlayerCore/PlayerResult.h"

PlayerResult::PlayerResult(const QString& string) {
  if (string == QStringLiteral("0x0")) {
    case_ = Case::autoCompleted;
  } else if (string == QStringLiteral("0x1")) {
    case_ = Case::normalClose;
  } else if (string == QStringLiteral("0x80000001")) {
    case_ = Case::openFailed;
  } else {
    case_ = Case::abnormal;
    text_ = string;
  }
}

// Skips the sorting of the constructor: abnormal("0x0") stays abnormal, with "0x0" as its text.
PlayerResult PlayerResult::abnormal(const QString& text) {
  PlayerResult result;
  result.case_ = Case::abnormal;
  result.text_ = text;
  return result;
}

QString PlayerResult::abnormalDescription() const {
  switch (case_) {
    case Case::autoCompleted:
    case Case::normalClose:
      return QString();
    case Case::openFailed:
      return QStringLiteral("OPENRROR");
    case Case::abnormal:
      break;
  }
  static const std::pair<const char*, const char*> names[] = {
      {"0x80000002", "SEEKERROR"},        {"0x80000003", "READEFRAMERROR"},
      {"0x80000004", "CREATEGRAPHERROR"}, {"0x80000005", "DECODEERROR"},
      {"0x80000006", "HARDDECODERROR"},
  };
  // A text without an entry, the empty one included, leaves the loop and becomes OTHERERROR.
  for (const auto& [code, name] : names) {
    if (text_ == QLatin1String(code)) return QString::fromLatin1(name);
  }
  return QStringLiteral("OTHERERROR");
}

QString PlayerResult::caseName() const {
  switch (case_) {
    case Case::abnormal:
      return QStringLiteral("abnormal");
    case Case::autoCompleted:
      return QStringLiteral("autoCompleted");
    case Case::normalClose:
      return QStringLiteral("normalClose");
    case Case::openFailed:
      return QStringLiteral("openFailed");
  }
  return QString();
}
