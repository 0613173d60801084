#include "JVBasicService/LocalizedString.h"

#include "JVBasicService/LocalizableManager.h"

#define JV_DEFINE_LOCALIZED_ACCESSOR(key) \
  QString LocalizedString::key() { return LocalizableManager::string(QStringLiteral(#key)); }
JV_LOCALIZED_STRING_KEYS(JV_DEFINE_LOCALIZED_ACCESSOR)
#undef JV_DEFINE_LOCALIZED_ACCESSOR

const QStringList& LocalizedString::allKeys() {
  static const QStringList keys = {
#define JV_LIST_LOCALIZED_KEY(key) QStringLiteral(#key),
      JV_LOCALIZED_STRING_KEYS(JV_LIST_LOCALIZED_KEY)
#undef JV_LIST_LOCALIZED_KEY
  };
  return keys;
}

std::optional<QString> LocalizedString::valueForSelector(const QString& selector) {
  if (!allKeys().contains(selector)) return std::nullopt;
  return LocalizableManager::string(selector);
}
