#include "JVBasicService/LocalizedString.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include "JVBasicService/LocalizableLanguage.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVBasicService/StringsTable.h"
#include "platform/MainQueue.h"
#include "platform/testing/TestHome.h"
#include "TestPaths.h"

namespace {

using jv::testing::TestHome;

class LocalizedStringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString root = home_.root() + "/resources";
    TestHome::writeFile(root + "/en.lproj/JVLanguage.strings",
                        "\"player_control_tool_tip_play\" = \"Play\";\n"
                        "\"meun_item_title_window\" = \"Window\";\n");
    TestHome::writeFile(root + "/de.lproj/JVLanguage.strings",
                        "\"player_control_tool_tip_play\" = \"Abspielen\";\n");
    ResourceBundle::setBasicServicePath(root);
    jv::MainQueue::install(std::make_shared<jv::DrainableQueue>());
    LocalizableManager::resetShared();
  }
  void TearDown() override {
    LocalizableManager::resetShared();
    ResourceBundle::setBasicServicePath({});
  }

  TestHome home_;
};

TEST_F(LocalizedStringTest, AccessorsReadTheCurrentLanguage) {
  LocalizableManager::shareInstance().setLanguage(LocalizableLanguage::en, "JVLanguage");
  EXPECT_EQ(LocalizedString::player_control_tool_tip_play(), "Play");
  EXPECT_EQ(LocalizedString::meun_item_title_window(), "Window");
  EXPECT_EQ(LocalizedString::menu_item_title_quit(), "menu_item_title_quit");
  EXPECT_EQ(LocalizedString::valueForSelector("player_control_tool_tip_play"), "Play");

  LocalizableManager::shareInstance().setLanguage(LocalizableLanguage::de, "JVLanguage");
  EXPECT_EQ(LocalizedString::player_control_tool_tip_play(), "Abspielen");
  EXPECT_EQ(LocalizedString::valueForSelector("player_control_tool_tip_play"), "Abspielen");
  EXPECT_EQ(LocalizedString::meun_item_title_window(), "meun_item_title_window");
  EXPECT_EQ(LocalizedString::valueForSelector("menu_item_title_window"), std::nullopt);
}

TEST_F(LocalizedStringTest, KeySet) {
  const QStringList& keys = LocalizedString::allKeys();
  EXPECT_EQ(keys.size(), 343);
  EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), 343);
  EXPECT_EQ(keys.first(), "app_name");
  EXPECT_EQ(keys.last(), "rename_sheet_tags");
  EXPECT_TRUE(keys.contains("menu_item_title_mininize"));
  // Every accessor and the selector of the same name give the same text.
  LocalizableManager::shareInstance().setLanguage(LocalizableLanguage::en, "JVLanguage");
  int checked = 0;
#define JV_CHECK_SELECTOR(key)                                                                \
  EXPECT_EQ(LocalizedString::valueForSelector(QStringLiteral(#key)), LocalizedString::key()); \
  ++checked;
  JV_LOCALIZED_STRING_KEYS(JV_CHECK_SELECTOR)
#undef JV_CHECK_SELECTOR
  EXPECT_EQ(checked, 343);
  EXPECT_EQ(LocalizedString::menu_item_title_quit(), "menu_item_title_quit");
}

// The tables shipped with the player: one per language folder, each parses,
// names only known keys and gives every key a text of its own, so that no
// label ever shows a raw key. A format key keeps its one "%@".
TEST(ShippedLanguageTablesTest, EveryFolderHasAReadableTable) {
  const QString resources =
      QString::fromStdString(jv::testing::SourcePath("frameworks/JVBasicService/resources"));
  const QStringList& keys = LocalizedString::allKeys();
  const QStringList formatKeys = {
      "menu_item_title_speed",          "player_tips_speed",          "player_tips_audio_volume",
      "player_tips_audio_track_name",   "player_play_position_title", "player_loading_buffer_title",
      "menu_item_title_playlist_count", "filter_tip_changed",         "media_info_channels"};
  for (LocalizableLanguage language : localizable_language::allCases()) {
    if (language == LocalizableLanguage::follow) continue;
    const QString path = resources + "/" + localizable_language::lproj(language) + "/" +
                         LanguageTableName + ".strings";
    SCOPED_TRACE(path.toStdString());
    std::optional<StringsTable> table = StringsTable::load(path);
    ASSERT_TRUE(table);
    for (auto it = table->entries().begin(); it != table->entries().end(); ++it) {
      EXPECT_TRUE(keys.contains(it.key())) << it.key().toStdString();
    }
    for (const QString& key : keys) {
      const std::optional<QString> text = table->value(key);
      ASSERT_TRUE(text) << key.toStdString();
      EXPECT_FALSE(text->trimmed().isEmpty()) << key.toStdString();
      EXPECT_NE(*text, key);
      EXPECT_EQ(text->contains(QLatin1String("%@")), formatKeys.contains(key)) << key.toStdString();
    }
    if (language == LocalizableLanguage::zh_Hans || language == LocalizableLanguage::zh_Hant) {
      // The Chinese tables are translations, not copies of the English one.
      EXPECT_EQ(table->value("player_failed_retry_button"), language == LocalizableLanguage::zh_Hans
                                                                ? QString::fromUtf8("重试")
                                                                : QString::fromUtf8("重試"));
    }
  }
  EXPECT_EQ(QDir(resources).entryList({"*.lproj"}, QDir::Dirs).size(), 19);
}

}  // namespace
