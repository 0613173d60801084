/*
 * Checks the pop-up rules without any widget: speed rows and their texts, the order of steps after
 * a choice, frames, closing steps and the start of a cast search. Where order matters, the
 * callbacks or the fake list append to one list of strings, which is then compared as a whole.
 */
#include "Popups/PopupLists.h"

#include <gtest/gtest.h>

namespace {

TEST(PopupListsTest, SpeedRowsSixWithTheEngineSpeedSelected) {
  struct Case {
    const char* text;
    // Rows run from 3.0x down to 0.5x, so "100" selects index 4. "110" parses but is no offered
    // speed, while "abc" does not parse at all; both select nothing.
    int selected;  // row index, -1 none
  } cases[] = {{"100", 4}, {"125", 3}, {"300", 0}, {"50", 5}, {"110", -1}, {"abc", -1}, {"", -1}};
  for (const Case& c : cases) {
    const auto rows = popup::speedRows(QString::fromLatin1(c.text), true, {});
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(int(rows.size()) * popup::kRowHeight, 192);
    EXPECT_EQ(rows.front()->displayName(), "3.0x");
    EXPECT_EQ(rows.back()->displayName(), "0.5x");
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(rows[i]->isSelected, i == c.selected) << c.text << " row " << i;
  }
}

TEST(PopupListsTest, PickingARowHandsItsSpeedWhoseEngineTextIsAWholePercentage) {
  VideoSpeedType picked = VideoSpeedType::x100;
  const auto rows = popup::speedRows("100", false, [&](VideoSpeedType t) { picked = t; });
  // Counting from the top, 3.0x, 2.0x, 1.5x, 1.25x, index 3 is 1.25x.
  rows[3]->mouseDownHandler();
  EXPECT_EQ(picked, VideoSpeedType::x125);
  EXPECT_EQ(popup::speedConfigText(picked), "125");
  EXPECT_EQ(labelOf(picked), "1.25x");
  // Must stand in the same order as the types in the loop below, since `i` steps through both
  // together.
  const char* texts[] = {"50", "100", "125", "150", "200", "300"};
  int i = 0;
  for (VideoSpeedType t : {VideoSpeedType::x050, VideoSpeedType::x100, VideoSpeedType::x125,
                           VideoSpeedType::x150, VideoSpeedType::x200, VideoSpeedType::x300}) {
    EXPECT_EQ(popup::speedConfigText(t), texts[i++]);
  }
}

TEST(PopupListsTest, Choosing125SetsTheEngineTheButtonAndTheMenuCheck) {
  QStringList calls;
  // The ports are filled by position, so the lambdas must follow the member order of
  // SpeedChoicePorts.
  popup::chooseSpeed(
      VideoSpeedType::x125,
      {[&](double v) { calls << QStringLiteral("report %1").arg(v); },
       [&](const QString& t) { calls << "config 104 " + t; }, [&] { calls << "setting report"; },
       [&] { calls << "menu check"; }, [&](const QString& t) { calls << "button " + t; }});
  EXPECT_EQ(calls, (QStringList{"report 1.25", "config 104 125", "setting report", "menu check",
                                "button 1.25x"}));
}

TEST(PopupListsTest, ListStandsOnTheBarCentredOnItsButton) {
  const QRect button(300, 600, 45, 20);
  const QRect bar(100, 580, 700, 60);
  const QRect speed = popup::listFrame(button, bar, 6, popup::kSpeedOffset);
  // The button's centre is 300 + 22.5 = 322.5; less 50 that is 272.5, floored to 272. Six rows of
  // 32 make 192, so the list starts that far above the bar's top at 580.
  EXPECT_EQ(speed, QRect(272, 580 - 192, 100, 192));
  const QRect clarity = popup::listFrame(button, bar, 3, popup::kClarityOffset);
  // Here 322.5 - 72 = 250.5 is floored to 250, and three rows make 96.
  EXPECT_EQ(clarity, QRect(250, 580 - 96, 100, 96));
}

TEST(PopupListsTest, ClosingRestoresTheButtonsByKind) {
  EXPECT_TRUE(popup::closeSteps(popup::Kind::clarity).resetButton);
  EXPECT_TRUE(popup::closeSteps(popup::Kind::speed).resetButton);
  EXPECT_FALSE(popup::closeSteps(popup::Kind::speed).borderColour);
  EXPECT_TRUE(popup::closeSteps(popup::Kind::castDevices).borderColour);
  EXPECT_FALSE(popup::closeSteps(popup::Kind::windowSize).resetButton);
}

TEST(PopupListsTest, ToastOfWidth100OverMidX400) {
  const QRectF frame = popup::toastFrame(QRectF(300, 500, 200, 40), 100, 20);
  // The view's centre is 300 + 100 = 400 and the toast is 100 + 46 = 146 wide, so x = 400 + 60 -
  // 146 = 314.
  EXPECT_DOUBLE_EQ(frame.x(), 314);
  EXPECT_DOUBLE_EQ(frame.width(), 146);
  EXPECT_DOUBLE_EQ(frame.height(), 30);
  // The top is 500 - 30 = 470, and QRectF's bottom is top + height, so the toast ends exactly
  // where the view begins.
  EXPECT_DOUBLE_EQ(frame.bottom(), 500);
}

// Records the calls in order. A search finds nothing by itself; the test sets `devices` by hand.
class FakeCastList : public CastDeviceList {
 public:
  bool devices = false;
  QStringList calls;
  void setPlayUrl(const QString& url, bool isLocal) override {
    calls << url + (isLocal ? " local" : " cloud");
  }
  bool hasDevices() const override { return devices; }
  void researchDevices() override { calls << "search"; }
};

TEST(PopupListsTest, CastListSearchesOnlyWithoutDevices) {
  FakeCastList list;
  popup::prepareCastList(list, "/v.mp4", true);
  EXPECT_EQ(list.calls, (QStringList{"/v.mp4 local", "search"}));
  // Drops the first opening's calls, so that the next comparison sees the second alone.
  list.calls.clear();
  list.devices = true;
  popup::prepareCastList(list, "/v.mp4", false);
  // With a device known the address is still handed over, but no search follows.
  EXPECT_EQ(list.calls, QStringList{"/v.mp4 cloud"});
}

}  // namespace
