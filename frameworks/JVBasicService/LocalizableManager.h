// The player's UI language, independent of the system's, and the look-up of
// every visible text by key.
//
// A user either picks one of the languages or follows the system. The choice
// is kept in the user defaults under "UserLanguage" as the language's
// localisation folder name ("fr.lproj"), or as the empty text while following
// the system. The effective language selects a localisation folder inside
// the framework's resources (see ResourceBundle), from whose "JVLanguage"
// table the texts come; a key the table lacks reads as the key itself.
//
// The system's preferred languages are the list under "AppleLanguages" in the
// user defaults when one is stored there, else the ones the environment names
// (LANGUAGE, then LC_ALL, LC_MESSAGES, LANG), as tags like "pt-BR" or
// "zh-Hans-CN" (see SystemLocale). Following the system, the UI language is
// the first of them that has a table, English when none has.
//
// Codes and folder names are matched to a language by the fragments they
// contain (see languageMatching()). That match knows no Ukrainian, Malay or
// Indonesian code, so a stored choice of those three is restored by its
// folder name: a restart keeps what the user picked.
//
// Threads: the chosen language (settingLanguage) changes only on the main
// queue, and objectWillChange observers run there, just before each change.
// A switch changes the rest at once on the calling thread and posts
// "kNotificationLanguageChanged" there; the start-up restore does all but
// `isFollow` on the main queue, the notification included.
#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "JVBasicService/LocalizableLanguage.h"
#include "JVBasicService/ResourceBundle.h"

class LocalizableManager {
 public:
  struct Constant {
    static constexpr const char* languageChanged = "kNotificationLanguageChanged";
  };
  static constexpr const char* kUserLanguageKey = "UserLanguage";
  static constexpr const char* kAppleLanguagesKey = "AppleLanguages";

  static LocalizableManager& shareInstance();
  // Tests: drops the shared manager; the next shareInstance() makes a fresh
  // one that reads the framework's resource folder as it is then.
  static void resetShared();

  LocalizableManager();
  LocalizableManager(const LocalizableManager&) = delete;
  LocalizableManager& operator=(const LocalizableManager&) = delete;

  // Restores the stored choice at start.
  void initUserLanguage();
  // Switches by a language code such as the drive client sends ("zh-CN");
  // no code or an empty one changes nothing.
  void setLanguage(const std::optional<QString>& code);
  // Switches to `language` (follow included) and reads texts from `tableName`.
  void setLanguage(LocalizableLanguage language, const QString& tableName);

  // The shared manager's effective language.
  static LocalizableLanguage currentLanguage();
  // The shared manager's chosen language; follow while following the system.
  static LocalizableLanguage settingLanguage();
  // The first preferred system language as given ("zh-Hans-CN"); empty when
  // there is none.
  static QString systemLanguage();
  // The system's preferred languages, most preferred first.
  static QStringList systemLanguages();

  // The UI text for `key` from the current table; an empty key is returned
  // as it is.
  static QString string(const QString& key);
  // The same from the table `tableName`.
  static QString localizedString(const QString& key, const QString& tableName);

  // The language a code or folder name stands for; follow when none.
  static LocalizableLanguage languageMatching(const QString& code);

  QString tableName() const;
  void setTableName(const QString& tableName);
  bool isFollow() const;
  void setIsFollow(bool isFollow);

  // objectWillChange: `observer` runs on the main queue just before every
  // assignment of the chosen language, also when it stays the same.
  using Subscription = std::uint64_t;
  Subscription sinkObjectWillChange(std::function<void()> observer);
  void cancelObjectWillChange(Subscription subscription);

 private:
  void setSettingLanguage(LocalizableLanguage language);
  void selectBundle(LocalizableLanguage language);
  std::shared_ptr<const ResourceBundle> bundle() const;

  mutable std::mutex mutex_;
  LocalizableLanguage settingLanguage_ = LocalizableLanguage::follow;
  LocalizableLanguage currentLanguage_ = LocalizableLanguage::follow;
  const QString frameworkPath_;
  std::shared_ptr<const ResourceBundle> bundle_;
  QString tableName_ = LanguageTableName;
  bool isFollow_ = true;
  // Counts the switches, so that a start-up restore still queued when one
  // happens does not undo it.
  std::atomic<std::uint64_t> switches_{0};
  Subscription nextSubscription_ = 1;
  std::map<Subscription, std::shared_ptr<std::function<void()>>> willChangeObservers_;
};
