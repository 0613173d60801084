/*
 * Runs the switch against an in-memory engine and checks four outcomes: knob position, track
 * colour, config writes and recorded clicks. The fixture's click() sends a mouse click and then
 * jumps the slide to its end, so the completion has already run when the expectations are read.
 * Each test seeds config 425 first, because the stored text decides whether a click writes.
 */
#include "View/SwitchButtonController.h"

#include <gtest/gtest.h>

#include <QTest>
#include <map>

#include "JVTheme/ThemeColorManager.h"

namespace {

// The engine's config store and the statistics, faked.
struct FakeEngine {
  std::map<qint64, QString> config;
  std::vector<std::pair<qint64, QString>> writes;
  std::vector<std::pair<QString, QString>> clicks;
  SwitchButtonController::Environment environment() {
    // Reading an id that was never set inserts and returns an empty string, which the switch
    // treats as neither 2 nor 12.
    return {[this](qint64 id) { return config[id]; },
            [this](qint64 id, const QString& v) {
              // Keeps the text exactly as written, so the next read gives "12.0" and the off click
              // is tested against that form.
              config[id] = v;
              writes.emplace_back(id, v);
            },
            [this](const QString& b, const QString& a) { clicks.emplace_back(b, a); }};
  }
};

class SwitchButtonControllerTest : public ::testing::Test {
 protected:
  // A click on one half, with the knob's slide jumped to its end.
  void click(bool rightHalf) {
    // On the 36-wide switch, x 30 falls in the right half and x 5 in the left.
    QTest::mouseClick(&switch_, Qt::LeftButton, {}, QPoint(rightHalf ? 30 : 5, 9));
    // A finished slide resets animation() to null, so a non-null pointer here shows that this
    // click started a new one.
    ASSERT_NE(switch_.animation(), nullptr);
    // Reaching the full duration emits finished() within this call; no event loop or real waiting
    // is needed.
    switch_.animation()->setCurrentTime(switch_.animation()->duration());
  }
  QPoint knob() const { return switch_.switchTapView()->pos(); }

  // Declared before switch_, whose environment holds a pointer to it: it is built first and
  // destroyed last.
  FakeEngine engine_;
  SwitchButtonController switch_{nullptr, engine_.environment()};
};

TEST_F(SwitchButtonControllerTest, OnWritesTwelveAndRecordsOnceOffWritesTwo) {
  engine_.config[425] = QStringLiteral("2");
  click(true);
  EXPECT_EQ(knob(), QPoint(19, 1));
  EXPECT_EQ(switch_.trackColor(), SwitchButtonController::onColor());
  ASSERT_EQ(engine_.writes.size(), 1u);
  EXPECT_EQ(engine_.writes[0], std::make_pair(qint64(425), QStringLiteral("12.0")));
  ASSERT_EQ(engine_.clicks.size(), 1u);
  EXPECT_EQ(engine_.clicks[0], std::make_pair(QStringLiteral("surround_sound"),
                                              QStringLiteral("wyv_player_setting_click")));

  // Already on: the slide runs again, nothing is written or recorded.
  click(true);
  EXPECT_EQ(engine_.writes.size(), 1u);
  EXPECT_EQ(engine_.clicks.size(), 1u);

  // Off from the "12.0" the engine keeps: back to "2.0", no statistics.
  click(false);
  EXPECT_EQ(knob(), QPoint(1, 1));
  EXPECT_EQ(switch_.trackColor(), SwitchButtonController::offColor());
  ASSERT_EQ(engine_.writes.size(), 2u);
  EXPECT_EQ(engine_.writes[1], std::make_pair(qint64(425), QStringLiteral("2.0")));
  EXPECT_EQ(engine_.clicks.size(), 1u);
}

TEST_F(SwitchButtonControllerTest, OtherValuesOnlyChangeTheColour) {
  engine_.config[425] = QStringLiteral("12");
  click(true);
  EXPECT_EQ(switch_.trackColor(), SwitchButtonController::onColor());
  EXPECT_TRUE(engine_.writes.empty());
  EXPECT_TRUE(engine_.clicks.empty());

  switch_.turnOff();
  // 100 is the slide's whole duration, so this completes it as click() does.
  switch_.animation()->setCurrentTime(100);
  ASSERT_EQ(engine_.writes.size(), 1u);
  EXPECT_EQ(engine_.writes[0].second, QStringLiteral("2.0"));

  engine_.config[425] = QString();  // nothing stored: neither side writes
  engine_.writes.clear();
  click(true);
  click(false);
  EXPECT_TRUE(engine_.writes.empty());
}

TEST_F(SwitchButtonControllerTest, ThemeChangeShowsTheOffTrackEvenWhenOn) {
  engine_.config[425] = QStringLiteral("2");
  click(true);
  EXPECT_EQ(switch_.trackColor(), SwitchButtonController::onColor());
  // The handler has to run inside post(), since the colour is checked on the next line with no
  // event processing between.
  jv::NotificationCenter::defaultCenter().post(ThemeColorManager::themeChangedNotification);
  EXPECT_EQ(switch_.trackColor(), SwitchButtonController::offColor());
  EXPECT_EQ(knob(), QPoint(19, 1));
}

}  // namespace
