/*
 * Tests the simulated search progress, and beside it the toast looks and the opening of the
 * network settings. The progress tests replace both sources of chance and time: a virtual clock
 * runs the one-second ticks at once, and a scripted or constant draw fixes the steps, so that
 * whole sequences can be compared exactly. The settings test passes in its own launcher and URL
 * opener, which record the calls instead of starting anything.
 */
#include "CastScreen/CastSearchProgress.h"

#include <gtest/gtest.h>

#include <deque>

#include "CastScreen/CastNetworkSettings.h"
#include "CastScreen/CastToastLook.h"
#include "JVBasicService/LocalizableManager.h"
#include "platform/DefaultsStore.h"
#include "platform/testing/TestHome.h"

namespace {

// The expected texts are Chinese, so the language is fixed before each test. It is shared by the
// whole process, hence the switch to English afterwards.
class CastSearchProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LocalizableManager::shareInstance().setLanguage(LocalizableLanguage::zh_Hans, "JVLanguage");
  }
  void TearDown() override {
    LocalizableManager::shareInstance().setLanguage(LocalizableLanguage::en, "JVLanguage");
  }
  jv::testing::TestHome home_;
};

// Draws that take the scripted values in turn, checking each range.
struct ScriptedDraw {
  // Held by shared pointers because the lambda from draw() is copied into the object under test;
  // the test can still fill the values and read the ranges through its own copy.
  std::shared_ptr<std::deque<int>> values = std::make_shared<std::deque<int>>();
  std::shared_ptr<std::vector<std::pair<int, int>>> ranges =
      std::make_shared<std::vector<std::pair<int, int>>>();
  cast_progress::Draw draw() const {
    return [v = values, r = ranges](int lo, int hi) {
      r->push_back({lo, hi});
      // A script that has run out gives the top of the range, so the progress goes on rising
      // instead of standing still.
      int x = v->empty() ? hi : v->front();
      if (!v->empty()) v->pop_front();
      return x;
    };
  }
};

TEST_F(CastSearchProgressTest, ProgressRisesFromOneToExactly99Point9WithTheDrawnSteps) {
  jv::rx::VirtualTimeScheduler clock;
  // Fourteen values for fourteen ticks, which with the text shown on binding make the fifteen
  // numbers expected below.
  ScriptedDraw script;
  // Below 60: 5 + 0..9; from 60: 5 + 0..4; above 91: 0 or 1.
  *script.values = {9, 0, 9, 9, 9, 4, 4, 0, 1, 1, 1, 1, 0, 1};
  CastSearchProgress progress(clock, script.draw());
  QStringList shown;
  std::vector<int> heights;
  progress.onLook = [&](const cast_progress::Look& look) {
    shown << look.text;
    heights.push_back(look.labelHeight);
  };
  auto row = std::make_shared<CastRowItem>();
  row->progress = 1.0;
  progress.configure(row);
  // This text comes from configure() itself, as the clock has not moved yet.
  ASSERT_EQ(shown.front(), QStringLiteral("投屏设备查找中\n1.0%"));
  // Sixty seconds are far more than the fourteen ticks needed, so a timer that failed to stop
  // would add further texts.
  clock.advanceBy(60'000);
  // 1 +5+9, +5+0, +5+9, +5+9, +5+9 (48 is below 60), then +5+4, +5+4, +5+0,
  // +5+1 (91 is not above 91: 5 + 0..4), then +1 +1 +0 +1 up to 99.9.
  const QStringList expected = {"1.0",  "15.0", "20.0", "34.0", "48.0", "62.0", "71.0", "80.0",
                                "85.0", "91.0", "97.0", "98.0", "99.0", "99.0", "99.9"};
  QStringList numbers;
  // Takes the line after the break and cuts off the percent sign: "1.0%" becomes "1.0".
  for (const QString& text : shown) numbers << text.section(QLatin1Char('\n'), 1).chopped(1);
  EXPECT_EQ(numbers, expected);
  EXPECT_DOUBLE_EQ(row->progress, 99.9);
  EXPECT_FALSE(progress.timerRunning());
  for (const auto& [lo, hi] : *script.ranges) {
    EXPECT_EQ(lo, 0);
    EXPECT_TRUE(hi == 9 || hi == 4 || hi == 1) << hi;
  }
  for (int h : heights) EXPECT_EQ(h, 36);
  const int ticksAfter = int(shown.size());
  clock.advanceBy(10'000);
  EXPECT_EQ(int(shown.size()), ticksAfter) << "the timer stopped at 99.9";
}

// Calls next() without a timer, at and around the limits where the step changes. The draw ignores
// its range, so only the sums are checked here.
TEST_F(CastSearchProgressTest, NextStepsByRange) {
  struct Case {
    double from;
    int draw;
    double to;
    bool finished;
  };
  // 60 already takes the smaller draw, and 91 still adds 5, which gives 100 unfinished. Above 91
  // only the draw counts: 99.5 stays with 0, while with 1 it would be 100.5 and is cut to 99.9.
  const Case cases[] = {{1.0, 9, 15.0, false},   {59.0, 0, 64.0, false}, {60.0, 4, 69.0, false},
                        {91.0, 4, 100.0, false}, {91.5, 1, 92.5, false}, {98.9, 1, 99.9, true},
                        {99.5, 0, 99.5, false},  {99.5, 1, 99.9, true}};
  for (const Case& c : cases) {
    bool finished = false;
    const double to = cast_progress::next(
        c.from, [&](int, int) { return c.draw; }, &finished);
    EXPECT_DOUBLE_EQ(to, c.to) << c.from;
    EXPECT_EQ(finished, c.finished) << c.from;
  }
  EXPECT_EQ(cast_progress::decimalText(1.0), QStringLiteral("1.0"));
  EXPECT_EQ(cast_progress::decimalText(17), QStringLiteral("17.0"));
  EXPECT_EQ(cast_progress::decimalText(99.9), QStringLiteral("99.9"));
  // The cap is in the text only; next() may hand over 100.0, as the case from 91 shows.
  EXPECT_EQ(cast_progress::searchingText(100.0), QStringLiteral("投屏设备查找中\n99.9%"));
}

TEST_F(CastSearchProgressTest, RebindingKeepsProgressAndFailedOrEmptyRowsRunNoTimer) {
  jv::rx::VirtualTimeScheduler clock;
  CastSearchProgress progress(clock, [](int, int) { return 0; });
  cast_progress::Look last;
  progress.onLook = [&](const cast_progress::Look& l) { last = l; };
  auto row = std::make_shared<CastRowItem>();
  row->progress = 1.0;
  progress.configure(row);
  // Two ticks with a draw of 0 add 5 each: 1, 6, 11.
  clock.advanceBy(2000);
  EXPECT_DOUBLE_EQ(row->progress, 11.0);
  // Binding the same row again must show 11.0 at once and not begin anew, since the number is kept
  // in the row.
  progress.configure(row);
  EXPECT_EQ(last.text, QStringLiteral("投屏设备查找中\n11.0%"));
  EXPECT_TRUE(progress.timerRunning());

  // The earlier row's timer is still running here, so this also checks that binding a failed row
  // stops it.
  auto failed = std::make_shared<CastRowItem>();
  failed->isError = true;
  progress.configure(failed);
  EXPECT_EQ(last.text, QStringLiteral("网络异常\n请检查网络设置"));
  EXPECT_EQ(last.labelHeight, 36);
  EXPECT_FALSE(progress.timerRunning());

  auto nothing = std::make_shared<CastRowItem>();
  nothing->isNothing = true;
  progress.configure(nothing);
  EXPECT_EQ(last.text, QStringLiteral("未找到可投屏的设备"));
  EXPECT_EQ(last.labelHeight, 18);
  EXPECT_FALSE(progress.timerRunning());

  // A tick after the row was dropped does nothing.
  progress.configure(row);
  progress.unbind();
  const double before = row->progress;
  // Had the timer survived unbind(), five ticks of 5 would have taken the row from 11 to 36.
  clock.advanceBy(5000);
  EXPECT_DOUBLE_EQ(row->progress, before);
}

// Both calls pass the same picture name, so the differences in icon, background and arrow come
// from the kind alone.
TEST_F(CastSearchProgressTest, ToastKinds) {
  const CastToastLook normal =
      CastToastLook::forKind(0, QStringLiteral("cast_toast_background_tv"));
  EXPECT_TRUE(normal.leftIconShown);
  EXPECT_EQ(normal.background, QStringLiteral("cast_toast_background"));
  EXPECT_EQ(normal.downArrow, QStringLiteral("cast_toast_background_index"));
  EXPECT_EQ(normal.downArrowConstant, 60);
  const CastToastLook light = CastToastLook::forKind(1, QStringLiteral("cast_toast_background_tv"));
  EXPECT_FALSE(light.leftIconShown);
  EXPECT_EQ(light.background, QStringLiteral("cast_toast_background_light"));
  EXPECT_EQ(light.downArrow, QStringLiteral("cast_toast_background_light_index"));
  EXPECT_EQ(light.downArrowConstant, 30);
}

TEST_F(CastSearchProgressTest, NetworkSettingsProgramElseTheHelpPage) {
  QStringList launched;
  QList<QUrl> opened;
  // Made before the keys below are stored, so the test passes only if open() reads them when
  // called.
  CastNetworkSettings settings(
      [&](const QString& program, const QStringList& args) {
        // Joined with spaces just to compare program and arguments as one text.
        launched << program + QLatin1Char(' ') + args.join(QLatin1Char(' '));
        return true;
      },
      [&](const QUrl& url) {
        opened << url;
        return true;
      });
  jv::DefaultsStore& store = jv::DefaultsStore::standard();
  // A missing program: the help page.
  store.set(QString::fromLatin1(CastNetworkSettings::kProgramKey),
            QStringLiteral("/nonexistent/settings"));
  store.set(QString::fromLatin1(CastNetworkSettings::kHelpURLKey),
            QStringLiteral("https://help.example/net"));
  // False means that the program did not start. The launcher would have returned true, so the
  // empty list below shows that it was not even asked.
  EXPECT_FALSE(settings.open());
  EXPECT_TRUE(launched.isEmpty());
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://help.example/net")));
  // A program that exists starts with its argument vector as given.
  store.set(QString::fromLatin1(CastNetworkSettings::kProgramKey), QStringLiteral("/bin/true"));
  store.set(QString::fromLatin1(CastNetworkSettings::kArgumentsKey),
            QJsonArray{QStringLiteral("--show"), QStringLiteral("wifi; rm -rf x")});
  // Needs /bin/true on the machine, as the path must exist; it is not run, because the launcher
  // only records it.
  EXPECT_TRUE(settings.open());
  ASSERT_EQ(launched.size(), 1);
  EXPECT_EQ(launched[0], QStringLiteral("/bin/true --show wifi; rm -rf x"));
  // One that fails to start: the help page again.
  CastNetworkSettings failing([](const QString&, const QStringList&) { return false; },
                              [&](const QUrl& url) {
                                opened << url;
                                return true;
                              });
  // The store still names an existing program, so here the failure comes from the launcher.
  EXPECT_FALSE(failing.open());
  // One page from the missing program and one from this failed start; the successful start in
  // between opened none.
  EXPECT_EQ(opened.size(), 2);
}

}  // namespace
