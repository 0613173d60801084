/*
 * Checks the device titles and ticks, including a repeated id and a missing default, and then the
 * layout rows against their fixed texts and the fill rule.
 */
#include "Main/AudioOutputMenu.h"

#include <gtest/gtest.h>

#include "JVBasicService/LocalizedString.h"

using namespace main_menu;

TEST(AudioOutputMenuTest, DeviceTitlesAndTheDefaultTick) {
  const std::vector<OutputDevice> all = {
      {1, QStringLiteral("alsa"), QStringLiteral("ALSA"), false},
      {2, QStringLiteral("alsa/default"), std::nullopt, false},
      {3, std::nullopt, QStringLiteral("HDMI"), false},
      {2, QStringLiteral("alsa/default-copy"), QStringLiteral("again"), false},
  };
  // The default carries an id and nothing else, which shows that uid and name take no part in the
  // match.
  const auto items = outputDeviceItems(all, {{2, {}, {}, false}});
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].title, "alsa [ALSA]");
  EXPECT_EQ(items[1].title, "alsa/default [unknown]");
  EXPECT_EQ(items[2].title, " [HDMI]");
  // The first device with the default's id alone.
  EXPECT_FALSE(items[0].checked);
  EXPECT_TRUE(items[1].checked);
  EXPECT_FALSE(items[3].checked);
  // Without a default output the devices' own marks stay.
  std::vector<OutputDevice> marked = all;
  // Marked in a copy, so the first half's expectations on `all` stand apart from this case.
  marked[2].isDefault = true;
  const auto own = outputDeviceItems(marked, {});
  EXPECT_TRUE(own[2].checked);
  EXPECT_FALSE(own[1].checked);
}

TEST(AudioOutputMenuTest, LayoutRowsAndFill) {
  const auto& rows = speakerLayoutRows();
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(QString::fromUtf8(rows[0].text), QStringLiteral("1/0/0 - 1.0 单声道"));
  // The recommended text is a literal of its own, so an edit to the row alone would leave nothing
  // to tick; this ties the two together.
  EXPECT_EQ(QString::fromUtf8(rows[1].text), recommendedLayout());
  EXPECT_EQ(QString::fromUtf8(rows[7].text), QStringLiteral("3/2/2+LFE - 7.1 声道"));
  for (const LayoutRow& r : rows)
    EXPECT_TRUE(LocalizedString::allKeys().contains(r.titleKey)) << r.titleKey;
  // Without media the item count does not matter: 0 and 8 give the same answer.
  EXPECT_EQ(layoutFill(false, 0), LayoutFill::none);
  EXPECT_EQ(layoutFill(false, 8), LayoutFill::none);
  EXPECT_EQ(layoutFill(true, 0), LayoutFill::fill);
  EXPECT_EQ(layoutFill(true, 1), LayoutFill::fill);  // the "none" item is replaced
  EXPECT_EQ(layoutFill(true, 8), LayoutFill::keep);
}
