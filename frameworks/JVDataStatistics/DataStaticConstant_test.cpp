#include "JVDataStatistics/DataStaticConstant.h"

#include <gtest/gtest.h>

namespace {

using namespace DataStaticConstant;

TEST(DataStaticConstant, ActionIdsFromRawTexts) {
  const struct {
    const char* raw;
    std::optional<ActionId> id;
  } cases[] = {{"list_type_word", ActionId::showListHistory},
               {"list_type_picture", ActionId::showThumHistory},
               {"showListHistory", std::nullopt},
               {"existFileter", ActionId::existFileter},
               {"existFilter", std::nullopt},
               {"openfile", std::nullopt},
               {"openFile", ActionId::openFile},
               {"playNext", ActionId::playNext},
               {"", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(actionIdFromRawValue(c.raw), c.id) << c.raw;
  EXPECT_EQ(textOf(ActionId::showListHistory), "showListHistory");
  EXPECT_EQ(rawValue(ActionId::showThumHistory), "list_type_picture");
  EXPECT_EQ(textOf(ActionId::showThumHistory), "showThumHistory");
  // Every other action's raw text is its name, and reads back.
  for (int i = 0; i <= static_cast<int>(ActionId::playNext); ++i) {
    const auto id = static_cast<ActionId>(i);
    EXPECT_EQ(actionIdFromRawValue(rawValue(id)), id) << i;
    if (id != ActionId::showListHistory && id != ActionId::showThumHistory) {
      EXPECT_EQ(rawValue(id), textOf(id));
    }
  }
}

TEST(DataStaticConstant, TextsAreSpelledAsTheServerKnowsThem) {
  const std::pair<SettingActionId, const char*> settings[] = {
      {SettingActionId::selectAudioTrack, "selectAudioTrack"},
      {SettingActionId::frameEqualizerreset, "frameEqualizerreset"},
      {SettingActionId::play_contral_type_entry, "play_contral_type_entry"},
      {SettingActionId::play_conctol_suspension, "play_conctol_suspension"},
      {SettingActionId::play_conctol_bottom, "play_conctol_bottom"},
      {SettingActionId::meida_info, "meida_info"},
      {SettingActionId::playLoopMode, "playLoopMode"}};
  for (const auto& [id, text] : settings) EXPECT_EQ(textOf(id), text);
  const std::pair<ActionSource, const char*> sources[] = {{ActionSource::button, "button"},
                                                          {ActionSource::gesture, "gesture"},
                                                          {ActionSource::shortCut, "shortCut"},
                                                          {ActionSource::touchBar, "touchBar"}};
  for (const auto& [source, text] : sources) EXPECT_EQ(textOf(source), text);
}

}  // namespace
