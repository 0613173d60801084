/*
 * Tests slot choice, fading and tip texts on a virtual clock, with a view that records what the
 * service sets. The fixture's sources read its volume and configs members when called, so a test
 * changes those and asks again.
 */
#include "Controller/TipsService.h"

#include <gtest/gtest.h>

#include <QHash>

namespace {

class FieldsView : public TipsView {
 public:
  std::array<QString, 3> text;
  std::array<double, 3> alpha{};
  std::array<bool, 3> hidden{true, true, true};
  void setTipText(int i, const QString& t) override { text[static_cast<size_t>(i)] = t; }
  void setTipAlpha(int i, double a) override { alpha[static_cast<size_t>(i)] = a; }
  void setTipHidden(int i, bool h) override { hidden[static_cast<size_t>(i)] = h; }
};

class TipsTest : public ::testing::Test {
 protected:
  TipsTest() {
    // Echoes the key with a placeholder, so expected texts show both which key was used and the
    // value filled in.
    sources.localize = [](const QString& key) { return key + QStringLiteral(" %@"); };
    sources.currentVoiceVolume = [this] { return volume; };
    sources.engineConfig = [this](qint64 id) { return configs.value(id); };
  }
  // The default message keeps slot tests independent of tipText; passing std::nullopt asks for the
  // type's own text.
  std::optional<int> show(qint32 type, std::optional<QString> message = QStringLiteral("m")) {
    return tips.showTipWithType(type, message, sources);
  }
  jv::rx::VirtualTimeScheduler clock;
  FieldsView view;
  // Declared after the view and the clock because its constructor already writes to the view.
  TipsService tips{view, clock};
  TipSources sources;
  double volume = 50;
  QHash<qint64, QString> configs;
};

TEST_F(TipsTest, SameTypeReusesItsSlotAndRestartsItsTimer) {
  EXPECT_EQ(show(1, QStringLiteral("a")), 0);
  clock.advanceBy(1500);
  EXPECT_EQ(show(1, QStringLiteral("b")), 0);
  EXPECT_EQ(view.text[0], QStringLiteral("b"));
  clock.advanceBy(1500);  // 3 s after the first, 1.5 s after the second
  EXPECT_EQ(view.alpha[0], 1);
  EXPECT_FALSE(view.hidden[0]);
  // Now 2.5 s after the second show, halfway through the fade.
  clock.advanceBy(1000);
  EXPECT_LT(view.alpha[0], 1);
  // At 3.1 s the last step, due at 3 s, has run and hidden the field.
  clock.advanceBy(600);
  EXPECT_EQ(view.alpha[0], 0);
  EXPECT_TRUE(view.hidden[0]);
}

TEST_F(TipsTest, NewTypesTakeSlotsInOrderAndAFourthReplacesTheOldest) {
  EXPECT_EQ(show(1), 0);
  clock.advanceBy(100);
  EXPECT_EQ(show(2), 1);
  clock.advanceBy(100);
  EXPECT_EQ(show(4), 2);
  clock.advanceBy(100);
  // The slots were shown at 0, 100 and 200 ms and none is free, so slot 0 goes first. It then
  // counts as shown at 300, which leaves slot 1 as the oldest.
  EXPECT_EQ(show(5), 0);
  clock.advanceBy(100);
  EXPECT_EQ(show(6), 1);
}

TEST_F(TipsTest, AFreedSlotZeroIsTakenFirst) {
  EXPECT_EQ(show(1), 0);
  clock.advanceBy(2000);
  EXPECT_EQ(show(2), 1);
  EXPECT_EQ(show(4), 2);
  clock.advanceBy(1000);  // slot 0 has faded, 1 and 2 still show
  EXPECT_TRUE(view.hidden[0]);
  EXPECT_EQ(show(7), 0);
}

TEST_F(TipsTest, SpeedTipShowsOnlyBetweenHalfAndThree) {
  struct Case {
    const char* engine;
    QString want;
  } cases[] = {{"350", ""},
               {"150", "player_tips_speed 1.50"},
               {"50", "player_tips_speed 0.50"},
               {"300", "player_tips_speed 3.00"},
               {"", ""},
               {"x", ""}};
  for (const Case& c : cases) {
    // The id under which tipText looks up the speed for type 5.
    configs[104] = QString::fromLatin1(c.engine);
    EXPECT_EQ(tipText(5, sources), c.want) << c.engine;
  }
  configs[104] = "350";
  // An out-of-range speed yields an empty text, so no slot is taken.
  EXPECT_FALSE(show(5, std::nullopt));
}

TEST_F(TipsTest, TextsOfTheOtherTypes) {
  sources.audioOffset = 0;
  EXPECT_EQ(tipText(6, sources), "menu_item_title_audio_track_offset 0");
  sources.audioOffset = -0.5;
  EXPECT_EQ(tipText(6, sources), "menu_item_title_audio_track_offset -0.5");
  sources.subtitleOffset = 1.5;
  EXPECT_EQ(tipText(7, sources), QStringLiteral("字幕偏移时间：1.5"));
  volume = 62.5;
  // 62.5 is an exact half and rounds away from zero to 63.
  EXPECT_EQ(tipText(1, sources), "player_tips_audio_volume 63%");
  EXPECT_EQ(tipText(8, sources), QStringLiteral("渲染引擎切换为：Metal"));
  EXPECT_EQ(tipText(9, sources), QStringLiteral("移除滤镜"));
  EXPECT_EQ(tipText(4, sources), "");
  sources.audioTrack = [] { return std::optional<std::pair<int, QString>>({-1, "无"}); };
  // The off text is returned as localised, without going through fillFormat, so the fake's
  // placeholder stays.
  EXPECT_EQ(tipText(4, sources), "player_tips_audio_track_off_name %@");
  EXPECT_EQ(fillFormat("speed", "1.50"), "speed 1.50");
  EXPECT_EQ(fillFormat("%1$@ x", "2"), "2 x");
  for (qint32 type : {0, 2, 3, 15}) EXPECT_TRUE(tipText(type, sources).isEmpty()) << type;
  EXPECT_FALSE(show(2, std::nullopt));
  // An empty message still counts as given: the type's own text does not stand in for it.
  EXPECT_FALSE(show(1, QString()));
}

}  // namespace
