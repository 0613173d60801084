/*
 * Checks all four combinations of the two flags: with casting on, the panel's visibility must not
 * change the result.
 */
#include "Controller/MainWindowButtons.h"

#include <gtest/gtest.h>

namespace {

TEST(MainWindowButtonsTest, SettingsWhileCastingOnlyToasts) {
  EXPECT_EQ(settingPress(true, false), SettingPress::toastOnly);
  EXPECT_EQ(settingPress(true, true), SettingPress::toastOnly);
  EXPECT_EQ(settingPress(false, true), SettingPress::closePanel);
  EXPECT_EQ(settingPress(false, false), SettingPress::openPanel);
}

}  // namespace
