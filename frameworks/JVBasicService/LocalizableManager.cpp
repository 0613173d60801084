/*
 * Turns the user's choice or the system's preferences into an effective language, then points the
 * text look-ups at that language's resource folder. initUserLanguage() leaves most of its work to
 * the main queue, while setLanguage() applies its own at once and queues just the chosen language.
 * The counter switches_ lets a queued restore notice that a switch overtook it. One mutex guards
 * the mutable fields; it is not recursive, so it is released before observers or other locking
 * methods are called.
 */
#include "JVBasicService/LocalizableManager.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonValue>
#include <vector>

#include "JVBasicService/SystemLocale.h"
#include "platform/DefaultsStore.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/SharedInstance.h"

namespace {

using L = LocalizableLanguage;

jv::SharedInstance<LocalizableManager>& sharedInstance() {
  static jv::SharedInstance<LocalizableManager> instance(
      [] { return std::make_unique<LocalizableManager>(); });
  return instance;
}

// Lists the LANGUAGE entries first, then the tag of the first non-empty variable among the other
// three. That variable ends the search even if it yields no tag: with LC_ALL=C, LANG is not
// consulted.
QStringList environmentLanguages() {
  QStringList languages;
  auto add = [&](const QString& localeName) {
    std::optional<QString> tag = system_locale::tagOfLocaleName(localeName);
    if (tag && !languages.contains(*tag)) languages << *tag;
  };
  for (const QString& entry : qEnvironmentVariable("LANGUAGE").split(':', Qt::SkipEmptyParts)) {
    add(entry);
  }
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty()) {
      add(value);
      break;
    }
  }
  return languages;
}

// A stored folder name of a language that languageMatching() cannot reach.
std::optional<LocalizableLanguage> unmatchedStoredLanguage(const QString& folder) {
  // languageMatching() would turn "uk.lproj" into follow and both "ms.lproj" and "id.lproj" into
  // English, so these exact folder names are tested before it.
  for (L language : {L::uk, L::ms, L::id}) {
    if (folder == localizable_language::lproj(language)) return language;
  }
  return std::nullopt;
}

void postLanguageChanged() {
  jv::NotificationCenter::defaultCenter().post(
      QString::fromLatin1(LocalizableManager::Constant::languageChanged));
}

}  // namespace

LocalizableManager& LocalizableManager::shareInstance() { return sharedInstance().get(); }

void LocalizableManager::resetShared() { sharedInstance().reset(); }

// frameworkPath_ is declared before bundle_ and so is initialised first; the bundle is built from
// it.
LocalizableManager::LocalizableManager()
    : frameworkPath_(ResourceBundle::basicServicePath()),
      bundle_(std::make_shared<ResourceBundle>(frameworkPath_, systemLanguages())) {}

LocalizableLanguage LocalizableManager::languageMatching(const QString& code) {
  const QString text = code.toLower();
  struct Fragment {
    const char* fragment;
    LocalizableLanguage language;
  };
  // Order matters: the first fragment found anywhere in the text decides.
  static const Fragment kFragments[] = {
      {"en", L::en},        {"hant", L::zh_Hant}, {"hk", L::zh_Hant}, {"tw", L::zh_Hant},
      {"hans", L::zh_Hans}, {"cn", L::zh_Hans},   {"fr", L::fr},      {"de", L::de},
      {"it", L::it},        {"ja", L::ja},        {"ko", L::ko},      {"pt", L::pt},
      {"ru", L::ru},        {"es", L::es},        {"nl", L::nl},      {"th", L::th},
      {"ar", L::ar},        {"ms", L::en},        {"id", L::en},
  };
  // Lower-casing lets "EN" match. "zh-Hant-CN" contains both "hant" and "cn" and becomes zh_Hant
  // because "hant" stands earlier.
  for (const Fragment& f : kFragments) {
    if (text.contains(QLatin1String(f.fragment))) return f.language;
  }
  return L::follow;
}

QStringList LocalizableManager::systemLanguages() {
  const QJsonValue stored = jv::DefaultsStore::standard().value(kAppleLanguagesKey);
  // Only a missing or null entry falls back to the environment. Any other value that is not an
  // array gives an empty list, as does an array with even one non-text element.
  if (stored.isUndefined() || stored.isNull()) return environmentLanguages();
  if (!stored.isArray()) return {};
  QStringList languages;
  for (const QJsonValue& entry : stored.toArray()) {
    if (!entry.isString()) return {};
    languages << entry.toString();
  }
  return languages;
}

QString LocalizableManager::systemLanguage() {
  const QStringList languages = systemLanguages();
  return languages.isEmpty() ? QString() : languages.first();
}

void LocalizableManager::initUserLanguage() {
  const QJsonValue stored = jv::DefaultsStore::standard().value(kUserLanguageKey);
  LocalizableLanguage language;
  if (stored.isString() && !stored.toString().isEmpty()) {
    setIsFollow(false);
    language =
        unmatchedStoredLanguage(stored.toString()).value_or(languageMatching(stored.toString()));
  } else {
    setIsFollow(true);
    language = system_locale::languageOfSystemTags(systemLanguages());
  }
  // The count is taken before queueing, so a setLanguage() call made in between raises it and the
  // task below gives up.
  const std::uint64_t switches = switches_.load();
  jv::MainQueue::shared().async([language, switches] {
    LocalizableManager& manager = shareInstance();
    // A switch made since (the drive client's language, the user's pick)
    // is newer than what was stored: the restore gives way to it.
    if (manager.switches_.load() != switches) return;
    manager.setSettingLanguage(manager.isFollow() ? L::follow : language);
    {
      std::lock_guard<std::mutex> guard(manager.mutex_);
      manager.currentLanguage_ = language;
    }
    // The bundle is replaced before the notification goes out, so listeners that reload their
    // texts get the new language.
    manager.selectBundle(language);
    postLanguageChanged();
  });
}

void LocalizableManager::setLanguage(const std::optional<QString>& code) {
  if (!code || code->isEmpty()) return;
  // A non-empty code without a known fragment, such as "pl-PL", matches follow and so switches to
  // following the system.
  setLanguage(languageMatching(*code), QString::fromLatin1(LanguageTableName));
}

void LocalizableManager::setLanguage(LocalizableLanguage language, const QString& tableName) {
  ++switches_;
  jv::MainQueue::shared().async([language] { shareInstance().setSettingLanguage(language); });

  jv::DefaultsStore& defaults = jv::DefaultsStore::standard();
  // follow is a choice, not a language with texts: `effective` holds what it resolves to, and that
  // is what currentLanguage_ and the bundle use.
  LocalizableLanguage effective = language;
  if (language != L::follow) {
    setIsFollow(false);
    defaults.set(kUserLanguageKey, localizable_language::lproj(language));
    defaults.synchronize();
  } else {
    setIsFollow(true);
    effective = system_locale::languageOfSystemTags(systemLanguages());
    const QJsonValue stored = defaults.value(kUserLanguageKey);
    // The empty text is written just over an existing choice; with nothing stored the key stays
    // absent.
    if (stored.isString() && !stored.toString().isEmpty()) {
      defaults.set(kUserLanguageKey, QString());
      defaults.synchronize();
    }
  }
  {
    std::lock_guard<std::mutex> guard(mutex_);
    currentLanguage_ = effective;
  }
  selectBundle(effective);
  shareInstance().setTableName(tableName);
  postLanguageChanged();
}

void LocalizableManager::selectBundle(LocalizableLanguage language) {
  const ResourceBundle own(frameworkPath_);
  const std::optional<QString> folder = own.pathForResource(localizable_language::lproj(language));
  // No folder (follow has none): the texts keep coming from where they did.
  if (!folder || !QFileInfo(*folder).isDir()) return;
  // The new bundle is built outside the lock, which then covers only the pointer swap.
  auto bundle = std::make_shared<ResourceBundle>(*folder);
  std::lock_guard<std::mutex> guard(mutex_);
  bundle_ = std::move(bundle);
}

// Hands out shared ownership, so a look-up can finish on its bundle without the lock even when a
// switch replaces bundle_ meanwhile.
std::shared_ptr<const ResourceBundle> LocalizableManager::bundle() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return bundle_;
}

LocalizableLanguage LocalizableManager::currentLanguage() {
  LocalizableManager& manager = shareInstance();
  std::lock_guard<std::mutex> guard(manager.mutex_);
  return manager.currentLanguage_;
}

LocalizableLanguage LocalizableManager::settingLanguage() {
  LocalizableManager& manager = shareInstance();
  std::lock_guard<std::mutex> guard(manager.mutex_);
  return manager.settingLanguage_;
}

QString LocalizableManager::string(const QString& key) {
  if (key.isEmpty()) return key;
  LocalizableManager& manager = shareInstance();
  return manager.bundle()->localizedString(key, manager.tableName());
}

QString LocalizableManager::localizedString(const QString& key, const QString& tableName) {
  if (key.isEmpty()) return key;
  return shareInstance().bundle()->localizedString(key, tableName);
}

QString LocalizableManager::tableName() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return tableName_;
}

void LocalizableManager::setTableName(const QString& tableName) {
  std::lock_guard<std::mutex> guard(mutex_);
  tableName_ = tableName;
}

bool LocalizableManager::isFollow() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return isFollow_;
}

void LocalizableManager::setIsFollow(bool isFollow) {
  std::lock_guard<std::mutex> guard(mutex_);
  isFollow_ = isFollow;
}

LocalizableManager::Subscription LocalizableManager::sinkObjectWillChange(
    std::function<void()> observer) {
  std::lock_guard<std::mutex> guard(mutex_);
  const Subscription subscription = nextSubscription_++;
  // Held by shared_ptr so that an observer that cancels itself while running is not destroyed in
  // mid-call: setSettingLanguage() holds a second reference.
  willChangeObservers_[subscription] = std::make_shared<std::function<void()>>(std::move(observer));
  return subscription;
}

void LocalizableManager::cancelObjectWillChange(Subscription subscription) {
  std::lock_guard<std::mutex> guard(mutex_);
  willChangeObservers_.erase(subscription);
}

void LocalizableManager::setSettingLanguage(LocalizableLanguage language) {
  std::vector<std::shared_ptr<std::function<void()>>> observers;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    for (const auto& [subscription, observer] : willChangeObservers_) observers.push_back(observer);
  }
  // Observers run without the lock because they may call settingLanguage(), which takes the same
  // mutex, and before the assignment, so they still read the old value. One cancelled after the
  // snapshot still runs this once.
  for (const auto& observer : observers) (*observer)();
  std::lock_guard<std::mutex> guard(mutex_);
  settingLanguage_ = language;
}
