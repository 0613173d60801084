/*
 * Checks the language table, the matching of codes, the start-up restore, switching and the text
 * look-ups, mostly against a small resource tree that the fixture writes. The queue installed as
 * main queue holds its tasks until drain(), so a test can look at the state before and after
 * queued work. The fixture folders differ in their text for one key, which lets quitText() reveal
 * the folder that is in use. A new manager after resetShared() stands for a restart of the
 * program.
 */
#include "JVBasicService/LocalizableManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonValue>

#include "JVBasicService/LocalizableLanguage.h"
#include "JVBasicService/SystemLocale.h"
#include "platform/DefaultsStore.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::TestHome;
using L = LocalizableLanguage;

// The language folders of the fixture tree, each with its own text for
// "menu_item_title_quit"; zh-HK.lproj and zh-Hant-TW.lproj are left out.
const std::pair<const char*, const char*> kFixtureTexts[] = {
    {"en", "Quit"},        {"fr", "Quitter"},     {"zh-Hans", "退出(简)"}, {"zh-Hant", "結束(繁)"},
    {"ja", "終了"},        {"pt-PT", "Sair"},     {"es", "Salir"},         {"uk", "Вийти"},
    {"ms", "Keluar (ms)"}, {"id", "Keluar (id)"}, {"ar-001", "خروج"},
};

// An unlisted folder gives a null text, which equals none of the fixture's texts.
QString fixtureText(const char* folder) {
  for (const auto& [name, text] : kFixtureTexts) {
    if (QLatin1String(name) == QLatin1String(folder)) return QString::fromUtf8(text);
  }
  return {};
}

// Environment variables set for one test and restored afterwards.
class ScopedEnvironment {
 public:
  void set(const char* name, const QByteArray& value) {
    // Just the first call for a name saves its value; a later one would save what the test itself
    // had set.
    if (!saved_.count(name)) {
      saved_[name] = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
    }
    // A null QByteArray unsets the variable, while an empty one that is not null sets it to the
    // empty text. A variable given as {} in a test table is null.
    if (value.isNull()) {
      qunsetenv(name);
    } else {
      qputenv(name, value);
    }
  }
  // A variable that was not set before is unset again, not left as an empty text, so later tests
  // see the environment as it was.
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        qputenv(name.c_str(), *value);
      } else {
        qunsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<QByteArray>> saved_;
};

// home_ holds the files and root_ the resource folder inside it. The notification observer records
// how often it ran and both languages as they stood at that moment, which lets tests check the
// order of steps in a switch.
class LocalizableManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = home_.root() + "/resources";
    for (const auto& [folder, text] : kFixtureTexts) {
      TestHome::writeFile(root_ + "/" + folder + ".lproj/JVLanguage.strings",
                          QString("/* %1 */\n\"menu_item_title_quit\" = \"%2\";\n")
                              .arg(QString::fromLatin1(folder), QString::fromUtf8(text))
                              .toUtf8());
    }
    // Only the French folder gets a second table, so a hit in "Other" proves that the French
    // bundle is in use.
    TestHome::writeFile(root_ + "/fr.lproj/Other.strings", "\"menu_item_title_quit\" = \"Q\";");
    ResourceBundle::setBasicServicePath(root_);
    jv::MainQueue::install(mainQueue_);
    // Comes after the path is set, because a new manager reads the path in its constructor and
    // keeps it.
    LocalizableManager::resetShared();
    observer_ = jv::NotificationCenter::defaultCenter().addObserver(
        LocalizableManager::Constant::languageChanged, [this](const jv::Notification&) {
          ++notifications_;
          settingSeenByObserver_ = LocalizableManager::settingLanguage();
          currentSeenByObserver_ = LocalizableManager::currentLanguage();
        });
  }

  void TearDown() override {
    // The observer's lambda holds `this`, so it has to go before the fixture is destroyed.
    jv::NotificationCenter::defaultCenter().removeObserver(observer_);
    LocalizableManager::resetShared();
    ResourceBundle::setBasicServicePath({});
  }

  jv::DefaultsStore& defaults() { return jv::DefaultsStore::standard(); }
  void setSystemLanguages(const QStringList& languages) {
    // A stored list takes precedence over the environment, so tests that call this do not depend
    // on the machine's locale.
    defaults().set(LocalizableManager::kAppleLanguagesKey, QJsonArray::fromStringList(languages));
  }
  QString quitText() { return LocalizableManager::string("menu_item_title_quit"); }

  TestHome home_;
  QString root_;
  std::shared_ptr<jv::DrainableQueue> mainQueue_ = std::make_shared<jv::DrainableQueue>();
  jv::NotificationCenter::Token observer_ = 0;
  int notifications_ = 0;
  std::optional<L> settingSeenByObserver_;
  std::optional<L> currentSeenByObserver_;
};

TEST(LocalizableLanguageTest, Table) {
  namespace ll = localizable_language;
  ASSERT_EQ(ll::allCases().size(), 20u);
  for (L language : ll::allCases()) {
    SCOPED_TRACE(ll::rawValue(language).toStdString());
    // Going from enum to raw value and back must land on the same language, which fails if a row
    // is misplaced or two raw values coincide.
    EXPECT_EQ(ll::fromRawValue(ll::rawValue(language)), language);
    EXPECT_EQ(ll::lproj(language).isEmpty(), language == L::follow);
  }
  EXPECT_EQ(ll::fromRawValue("zh_Hans"), L::zh_Hans);
  EXPECT_FALSE(ll::fromRawValue("zh-Hans"));
  EXPECT_FALSE(ll::fromRawValue("EN"));
  EXPECT_EQ(ll::lproj(L::zh_Hant_HK), "zh-HK.lproj");
  EXPECT_EQ(ll::lproj(L::pt), "pt-PT.lproj");
  EXPECT_EQ(ll::lproj(L::ar), "ar-001.lproj");
  EXPECT_EQ(ll::name(L::follow), QString::fromUtf8("跟随"));
  EXPECT_EQ(ll::name(L::ru), QString::fromUtf8("русский"));
  EXPECT_EQ(ll::name(L::th), "unknow");
  EXPECT_EQ(ll::accept_language(L::th), "unknow");
  EXPECT_EQ(ll::accept_language(L::zh_Hant_TW), "zh-TW");
  EXPECT_EQ(ll::accept_language(L::follow), "");
  EXPECT_EQ(ll::account_language(L::zh_Hans), "zh-hans");
  EXPECT_EQ(ll::account_language(L::follow), "en");
  EXPECT_EQ(ll::account_language(L::nl), "en");
}

TEST(LocalizableManagerMatchTest, SystemLanguagesAndCodes) {
  struct Case {
    const char* code;
    L expected;
  };
  // Fragments are found anywhere in the text: "ca-ES" has no match for "ca" and is taken by its
  // region "es". "ms-MY" and "id-ID" are mapped to English, and "uk-UA" contains no fragment at
  // all.
  const Case cases[] = {
      {"zh-Hans-CN", L::zh_Hans}, {"en-GB", L::en},        {"pt-BR", L::pt},
      {"ca-ES", L::es},           {"zh-HK", L::zh_Hant},   {"zh-TW", L::zh_Hant},
      {"zh-Hant-HK", L::zh_Hant}, {"zh-CN", L::zh_Hans},   {"EN", L::en},
      {"fr.lproj", L::fr},        {"ar-001.lproj", L::ar}, {"ja-JP", L::ja},
      {"ms-MY", L::en},           {"id-ID", L::en},        {"uk-UA", L::follow},
      {"pl-PL", L::follow},       {"", L::follow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(LocalizableManager::languageMatching(c.code), c.expected);
  }
}

TEST_F(LocalizableManagerTest, RestoreAtStart) {
  struct Case {
    const char* name;
    QJsonValue stored;  // undefined: nothing stored
    const char* system;
    bool isFollow;
    L setting;
    L current;
    const char* textFolder;
  };
  // The first seven rows restore a stored folder name. "zh-HK.lproj" contains "hk" and comes back
  // as zh_Hant, so its texts are those of zh-Hant.lproj. "xx.lproj" matches nothing: the result is
  // follow, which has no folder, so the Japanese bundle chosen by the constructor stays, although
  // isFollow is false.
  const Case cases[] = {
      {"chosen French", QString("fr.lproj"), "ja-JP", false, L::fr, L::fr, "fr"},
      {"Hong Kong folder", QString("zh-HK.lproj"), "en-US", false, L::zh_Hant, L::zh_Hant,
       "zh-Hant"},
      {"Taiwan folder", QString("zh-Hant-TW.lproj"), "en-US", false, L::zh_Hant, L::zh_Hant,
       "zh-Hant"},
      {"Portuguese folder", QString("pt-PT.lproj"), "en-US", false, L::pt, L::pt, "pt-PT"},
      {"Ukrainian stays Ukrainian", QString("uk.lproj"), "en-US", false, L::uk, L::uk, "uk"},
      {"Malay stays Malay", QString("ms.lproj"), "en-US", false, L::ms, L::ms, "ms"},
      {"Indonesian stays Indonesian", QString("id.lproj"), "en-US", false, L::id, L::id, "id"},
      {"unknown folder keeps the own bundle", QString("xx.lproj"), "ja-JP", false, L::follow,
       L::follow, "ja"},
      {"following, empty choice", QString(""), "ja-JP", true, L::follow, L::ja, "ja"},
      {"following, nothing stored", QJsonValue(QJsonValue::Undefined), "zh-Hans-CN", true,
       L::follow, L::zh_Hans, "zh-Hans"},
      {"a stored number is no choice", QJsonValue(5), "es-ES", true, L::follow, L::es, "es"},
      {"system outside the table reads English", QString(""), "pl-PL", true, L::follow, L::en,
       "en"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalizableManager::resetShared();
    notifications_ = 0;
    defaults().set(LocalizableManager::kUserLanguageKey, c.stored);
    setSystemLanguages({c.system});
    // The own bundle picks its localisation by the system languages.
    LocalizableManager& manager = LocalizableManager::shareInstance();
    manager.initUserLanguage();
    EXPECT_EQ(manager.isFollow(), c.isFollow);
    EXPECT_EQ(notifications_, 0);  // the rest happens on the main queue
    EXPECT_EQ(LocalizableManager::currentLanguage(), L::follow);
    mainQueue_->drain();
    EXPECT_EQ(notifications_, 1);
    EXPECT_EQ(LocalizableManager::settingLanguage(), c.setting);
    EXPECT_EQ(LocalizableManager::currentLanguage(), c.current);
    EXPECT_EQ(quitText(), fixtureText(c.textFolder));
  }
}

TEST_F(LocalizableManagerTest, SwitchStoresChoiceAndAnnouncesIt) {
  setSystemLanguages({"en-US"});
  LocalizableManager& manager = LocalizableManager::shareInstance();
  manager.initUserLanguage();
  mainQueue_->drain();
  notifications_ = 0;
  int willChange = 0;
  manager.sinkObjectWillChange([&] {
    ++willChange;
    EXPECT_EQ(LocalizableManager::settingLanguage(), L::follow);  // not yet assigned
  });

  EXPECT_EQ(quitText(), "Quit");
  manager.setLanguage(L::fr, "JVLanguage");
  EXPECT_EQ(notifications_, 1);
  // The observer ran during the switch: the chosen language is assigned on
  // the main queue later, the effective one already.
  EXPECT_EQ(settingSeenByObserver_, L::follow);
  EXPECT_EQ(currentSeenByObserver_, L::fr);
  EXPECT_EQ(quitText(), "Quitter");
  EXPECT_FALSE(manager.isFollow());
  EXPECT_EQ(defaults().value(LocalizableManager::kUserLanguageKey), QJsonValue("fr.lproj"));
  // The observer belongs to the chosen language alone, whose assignment is still queued at this
  // point.
  EXPECT_EQ(willChange, 0);
  mainQueue_->drain();
  EXPECT_EQ(willChange, 1);
  EXPECT_EQ(LocalizableManager::settingLanguage(), L::fr);

  // The stored choice survives a restart.
  LocalizableManager::resetShared();
  // The new manager has nothing but the stored "fr.lproj" to go by; the system language is
  // English, so French can come from nowhere else.
  LocalizableManager::shareInstance().initUserLanguage();
  mainQueue_->drain();
  EXPECT_EQ(LocalizableManager::currentLanguage(), L::fr);
  EXPECT_EQ(quitText(), "Quitter");
}

// These are the three languages that languageMatching() cannot give back from their folder names:
// "id.lproj", for instance, would come back as English. The text before the restart is compared
// with the one after it, so the bundle is checked along with the two language values.
TEST_F(LocalizableManagerTest, SwitchToUkrainianSurvivesRestart) {
  for (L language : {L::uk, L::ms, L::id}) {
    SCOPED_TRACE(localizable_language::rawValue(language).toStdString());
    LocalizableManager::resetShared();
    LocalizableManager::shareInstance().setLanguage(language, "JVLanguage");
    mainQueue_->drain();
    const QString chosenText = quitText();
    LocalizableManager::resetShared();
    LocalizableManager::shareInstance().initUserLanguage();
    mainQueue_->drain();
    EXPECT_EQ(LocalizableManager::settingLanguage(), language);
    EXPECT_EQ(LocalizableManager::currentLanguage(), language);
    EXPECT_EQ(quitText(), chosenText);
  }
}

TEST_F(LocalizableManagerTest, FollowingTheSystem) {
  LocalizableManager& manager = LocalizableManager::shareInstance();
  setSystemLanguages({"es-ES", "en-US"});
  // Of "es-ES" and "en-US" the first one has a table, so the effective language is es while the
  // chosen one remains follow.
  manager.setLanguage(L::follow, "JVLanguage");
  mainQueue_->drain();
  EXPECT_TRUE(manager.isFollow());
  EXPECT_EQ(LocalizableManager::settingLanguage(), L::follow);
  EXPECT_EQ(LocalizableManager::currentLanguage(), L::es);
  EXPECT_EQ(LocalizableManager::systemLanguage(), "es-ES");
  EXPECT_EQ(quitText(), "Salir");
  // Nothing was stored, so nothing was written.
  EXPECT_TRUE(defaults().value(LocalizableManager::kUserLanguageKey).isUndefined());

  // The system language changes; following again picks it up.
  setSystemLanguages({"zh-Hans-CN"});
  manager.setLanguage(L::follow, "JVLanguage");
  // No drain() is needed here: the effective language and the bundle change within setLanguage().
  EXPECT_EQ(LocalizableManager::currentLanguage(), L::zh_Hans);
  EXPECT_EQ(quitText(), QString::fromUtf8("退出(简)"));

  // A stored choice is overwritten with the empty text, not removed.
  manager.setLanguage(L::ja, "JVLanguage");
  EXPECT_EQ(defaults().value(LocalizableManager::kUserLanguageKey), QJsonValue("ja.lproj"));
  manager.setLanguage(L::follow, "JVLanguage");
  EXPECT_EQ(defaults().value(LocalizableManager::kUserLanguageKey), QJsonValue(""));
  // A second store opened on the same file reads the empty text too, which shows that
  // synchronize() wrote it out.
  EXPECT_EQ(jv::DefaultsStore(defaults().filePath()).value(LocalizableManager::kUserLanguageKey),
            QJsonValue(""));
}

TEST_F(LocalizableManagerTest, SystemLanguagesFromTheEnvironment) {
  ScopedEnvironment environment;
  struct Case {
    const char* name;
    QByteArray language, lcAll, lcMessages, lang;
    QStringList expected;
  };
  // In the second row LANGUAGE gives uk and de-DE, and the search then goes on to LANG, which adds
  // en-US. In the third LC_ALL is set, so LANG is not read. Charsets and modifiers such as
  // ".UTF-8" and "@euro" do not reach the tags.
  const Case cases[] = {
      {"LANG only", {}, {}, {}, "pt_BR.UTF-8", {"pt-BR"}},
      {"LANGUAGE list first", "uk:de_DE", {}, {}, "en_US.UTF-8", {"uk", "de-DE", "en-US"}},
      {"LC_ALL before LANG", {}, "ja_JP.UTF-8", {}, "en_US.UTF-8", {"ja-JP"}},
      {"LC_MESSAGES before LANG", {}, {}, "fr_FR@euro", "en_US", {"fr-FR"}},
      {"C locale names nothing", {}, {}, {}, "C.UTF-8", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    environment.set("LANGUAGE", c.language);
    environment.set("LC_ALL", c.lcAll);
    environment.set("LC_MESSAGES", c.lcMessages);
    environment.set("LANG", c.lang);
    EXPECT_EQ(LocalizableManager::systemLanguages(), c.expected);
  }
  // A list stored in the defaults wins; one that is not a list of texts is
  // no list.
  setSystemLanguages({"ko-KR"});
  EXPECT_EQ(LocalizableManager::systemLanguage(), "ko-KR");
  // The number makes the whole list invalid; "en" is not picked out of it.
  defaults().set(LocalizableManager::kAppleLanguagesKey, QJsonArray{1, "en"});
  EXPECT_EQ(LocalizableManager::systemLanguage(), "");
  // A plain text is present but not an array, which ends in an empty list instead of the
  // environment's languages.
  defaults().set(LocalizableManager::kAppleLanguagesKey, QString("en"));
  EXPECT_EQ(LocalizableManager::systemLanguage(), "");
}

// The system's locale, as Linux names it, chooses the table a user of that
// locale expects; following the system, a language without a table reads
// English, and a LANGUAGE list is walked until one has a table.
TEST_F(LocalizableManagerTest, SystemLocalesChooseTheTablesUsersExpect) {
  ScopedEnvironment environment;
  struct Case {
    const char* language;  // LANGUAGE
    const char* lang;      // LANG
    const char* tag;       // the first system language
    L current;
    const char* textFolder;
  };
  // System tags are matched more strictly than codes: "ca-ES" reads English here, while
  // languageMatching("ca-ES") gives es. In the same way "uk-UA" and "ms-MY" reach their own
  // tables. In the last row "sv" has no table, so the walk goes on to "es", and the effective
  // language is not that of the first tag.
  const Case cases[] = {
      {"", "zh_CN.UTF-8", "zh-Hans-CN", L::zh_Hans, "zh-Hans"},
      {"", "zh_SG.UTF-8", "zh-Hans-SG", L::zh_Hans, "zh-Hans"},
      {"", "zh_CN.GB18030", "zh-Hans-CN", L::zh_Hans, "zh-Hans"},
      {"", "zh_TW.UTF-8", "zh-Hant-TW", L::zh_Hant, "zh-Hant"},
      {"", "zh_HK.UTF-8", "zh-Hant-HK", L::zh_Hant, "zh-Hant"},
      {"", "zh_MO.UTF-8", "zh-Hant-MO", L::zh_Hant, "zh-Hant"},
      {"zh", "en_US.UTF-8", "zh-Hans", L::zh_Hans, "zh-Hans"},
      {"zh_Hant", "en_US.UTF-8", "zh-Hant", L::zh_Hant, "zh-Hant"},
      {"zh_Hans", "en_US.UTF-8", "zh-Hans", L::zh_Hans, "zh-Hans"},
      {"", "en_GB.UTF-8", "en-GB", L::en, "en"},
      {"", "fr_CA.UTF-8", "fr-CA", L::fr, "fr"},
      {"", "pt_BR.UTF-8", "pt-BR", L::pt, "pt-PT"},
      {"", "ja_JP.UTF-8", "ja-JP", L::ja, "ja"},
      {"", "ar_EG.UTF-8", "ar-EG", L::ar, "ar-001"},
      {"", "uk_UA.UTF-8", "uk-UA", L::uk, "uk"},
      {"", "ms_MY.UTF-8", "ms-MY", L::ms, "ms"},
      // No table: English, also where a region's code is a language's.
      {"", "ca_ES.UTF-8", "ca-ES", L::en, "en"},
      {"", "pl_PL.UTF-8", "pl-PL", L::en, "en"},
      {"", "tt_RU.UTF-8", "tt-RU", L::en, "en"},
      {"", "C.UTF-8", "", L::en, "en"},
      {"sv:es", "sv_SE.UTF-8", "sv", L::es, "es"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " / " + c.lang);
    environment.set("LANGUAGE", c.language);
    environment.set("LC_ALL", QByteArray());
    environment.set("LC_MESSAGES", QByteArray());
    environment.set("LANG", c.lang);
    // The previous row left an empty text as its choice by going through French and back; both
    // keys are cleared so that the environment alone decides.
    defaults().set(LocalizableManager::kAppleLanguagesKey, QJsonValue(QJsonValue::Undefined));
    defaults().set(LocalizableManager::kUserLanguageKey, QJsonValue(QJsonValue::Undefined));
    EXPECT_EQ(LocalizableManager::systemLanguage(), c.tag);
    LocalizableManager::resetShared();
    LocalizableManager::shareInstance().initUserLanguage();
    mainQueue_->drain();
    EXPECT_TRUE(LocalizableManager::shareInstance().isFollow());
    EXPECT_EQ(LocalizableManager::currentLanguage(), c.current);
    EXPECT_EQ(quitText(), fixtureText(c.textFolder));
    // Following the system again after another choice lands on the same.
    LocalizableManager::shareInstance().setLanguage(L::fr, "JVLanguage");
    LocalizableManager::shareInstance().setLanguage(L::follow, "JVLanguage");
    // setLanguage() resolves the system languages anew instead of reusing the result of the
    // restore, so both paths have to agree.
    EXPECT_EQ(LocalizableManager::currentLanguage(), c.current);
    EXPECT_EQ(quitText(), fixtureText(c.textFolder));
  }
}

// A switch made while the start-up restore is still queued stands.
TEST_F(LocalizableManagerTest, ASwitchBeforeTheQueuedRestoreStands) {
  setSystemLanguages({"ja-JP"});
  LocalizableManager& manager = LocalizableManager::shareInstance();
  // The restore notes a switch count of 0 and waits. setLanguage() raises it to 1, so on drain()
  // the restore returns without touching anything; otherwise Japanese would replace French.
  manager.initUserLanguage();
  manager.setLanguage(L::fr, "JVLanguage");
  mainQueue_->drain();
  EXPECT_EQ(LocalizableManager::currentLanguage(), L::fr);
  EXPECT_EQ(LocalizableManager::settingLanguage(), L::fr);
  EXPECT_EQ(quitText(), "Quitter");
}

TEST(SystemLocaleTest, LocaleNamesBecomeTags) {
  // Chinese names without a script get one from the region: CN and SG give Hans, TW and HK give
  // Hant, and a bare "zh" gives Hans. A script already in the name is kept. The language is
  // lower-cased but the region is not, so "ZH_sg" becomes "zh-Hans-sg".
  const std::pair<const char*, const char*> cases[] = {
      {"zh_CN.UTF-8", "zh-Hans-CN"},
      {"zh_TW", "zh-Hant-TW"},
      {"zh_HK.Big5-HKSCS", "zh-Hant-HK"},
      {"zh", "zh-Hans"},
      {"zh_Hant_TW", "zh-Hant-TW"},
      {"ZH_sg", "zh-Hans-sg"},
      {"pt_BR@euro", "pt-BR"},
      {"sr_RS@latin", "sr-RS"},
      {"de", "de"},
  };
  for (const auto& [name, tag] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(system_locale::tagOfLocaleName(name), QString::fromLatin1(tag));
  }
  for (const char* none : {"", "C", "POSIX", "C.UTF-8", ".UTF-8"}) {
    SCOPED_TRACE(none);
    EXPECT_FALSE(system_locale::tagOfLocaleName(none));
  }
}

TEST_F(LocalizableManagerTest, LanguageCodesFromTheDriveClient) {
  LocalizableManager& manager = LocalizableManager::shareInstance();
  // An absent code and an empty one return before anything is counted, queued, stored or
  // announced.
  manager.setLanguage(std::optional<QString>());
  manager.setLanguage(std::optional<QString>(""));
  EXPECT_EQ(notifications_, 0);
  EXPECT_TRUE(mainQueue_->empty());
  EXPECT_TRUE(defaults().value(LocalizableManager::kUserLanguageKey).isUndefined());

  // Switching by a code resets the table name to the default, so "Other" must be gone afterwards.
  manager.setTableName("Other");
  manager.setLanguage(std::optional<QString>("zh-CN"));
  EXPECT_EQ(notifications_, 1);
  EXPECT_EQ(LocalizableManager::currentLanguage(), L::zh_Hans);
  EXPECT_EQ(manager.tableName(), "JVLanguage");
  EXPECT_EQ(defaults().value(LocalizableManager::kUserLanguageKey), QJsonValue("zh-Hans.lproj"));
}

TEST_F(LocalizableManagerTest, LookUps) {
  // Set before the first look-up, because that creates the manager and with it the bundle for
  // "fr-CA", which is served by fr.lproj.
  setSystemLanguages({"fr-CA"});
  // Before any restore the own bundle answers in the system's language.
  EXPECT_EQ(quitText(), "Quitter");
  EXPECT_EQ(LocalizableManager::string(""), "");
  EXPECT_EQ(LocalizableManager::string("no_such_key"), "no_such_key");
  EXPECT_EQ(LocalizableManager::localizedString("menu_item_title_quit", "Other"), "Q");

  LocalizableManager::shareInstance().setLanguage(L::en, "JVLanguage");
  EXPECT_EQ(quitText(), "Quit");
  // en.lproj has no "Other" table, so the key itself comes back.
  EXPECT_EQ(LocalizableManager::localizedString("menu_item_title_quit", "Other"),
            "menu_item_title_quit");
  LocalizableManager::shareInstance().setLanguage(L::fr, "JVLanguage");
  EXPECT_EQ(LocalizableManager::localizedString("menu_item_title_quit", "Other"), "Q");
  EXPECT_EQ(LocalizableManager::localizedString("menu_item_title_quit", "Missing"),
            "menu_item_title_quit");
  // A language without a folder keeps the texts where they were.
  LocalizableManager::shareInstance().setLanguage(L::th, "JVLanguage");
  // The effective language moves to th although the fixture has no th.lproj; selectBundle() then
  // leaves the French bundle in place.
  EXPECT_EQ(LocalizableManager::currentLanguage(), L::th);
  EXPECT_EQ(quitText(), "Quitter");
}

}  // namespace
