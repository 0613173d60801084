// The self-contained views and their rules: window levels, the error
// overlay, the loading view and the pop-up list items.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include "Controller/LoadingText.h"
#include "Controller/LoadingView.h"
#include "Controller/PlayerErrorText.h"
#include "Controller/PlayerErrorView.h"
#include "Popups/PopupItems.h"
#include "View/ViewFade.h"
#include "Controller/WindowLevel.h"
#include "platform/reactive/Scheduler.h"

namespace {

// The shared service gives a window the rule's level for its sources.
TEST(WindowLevelTest, TheServiceAppliesTheRule) {
  QWidget w;
  // The instance is shared, so the closures set here outlive this test; they capture nothing and
  // so cannot dangle.
  RUDoraerInstance& levels = RUDoraerInstance::shard();
  levels.frontChoice = [] { return std::optional<int>(1); };
  levels.engineState = [] { return qint64(0); };
  levels.doSetWindowLevel(&w);
  EXPECT_EQ(RUDoraerInstance::levelOf(&w), 2);
  levels.frontChoice = [] { return std::optional<int>(0); };
  levels.doSetWindowLevel(&w);
  EXPECT_EQ(RUDoraerInstance::levelOf(&w), 0);
  // The front choice is still 0 here, so level 2 comes from this call and not from the rule.
  levels.makeWindowFront(&w);
  EXPECT_EQ(RUDoraerInstance::levelOf(&w), 2);
  // A null window must be accepted; the check is that the call returns.
  levels.makeWindowFront(nullptr);
  QJBorderlessWindow popup;
  EXPECT_TRUE(popup.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(popup.windowFlags().testFlag(Qt::Tool));
  EXPECT_TRUE(popup.canBecomeKeyWindow());
  EXPECT_NE(popup.focusPolicy(), Qt::NoFocus);
}

// A missing `retry` means the id has no say over the retry button, which differs from false. The
// text and the button are decided separately: 209 shares its text with 150, and 213 with 207, yet
// neither shares the retry answer. An unknown id such as 404 gives an empty key, as no id does.
TEST(PlayerErrorTextTest, Table) {
  struct Case {
    std::optional<qint64> id;
    const char* key;
    std::optional<bool> retry;
  };
  const Case cases[] = {
      {206, "player_failed_desc_206", false},
      {150, "player_failed_desc_1xx", true},
      {209, "player_failed_desc_1xx", std::nullopt},
      {404, "", std::nullopt},
      {3, "player_failed_desc_3", false},
      {42, "player_failed_desc_0xx", false},
      {213, "player_failed_desc_207", std::nullopt},
      {207, "player_failed_desc_207", true},
      {std::nullopt, "", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlayerErrorText::descriptionKey(c.id), c.key) << c.id.value_or(-1);
    EXPECT_EQ(PlayerErrorText::retryVisible(c.id), c.retry) << c.id.value_or(-1);
  }
  // Marks looked-up keys with angle brackets, so the expected titles show which key was used and
  // that the number is added outside the translated text. A missing id is shown as 0.
  const auto key = [](const QString& k) { return "<" + k + ">"; };
  EXPECT_EQ(PlayerErrorText::title(std::nullopt, true, key), QString("<player_failed_title>（0）"));
  EXPECT_EQ(PlayerErrorText::title(206, false, key), QString("<player_failed_audio_title>（206）"));
}

// The error overlay's buttons fade it out on the scheduler's clock.
class PlayerErrorViewTest : public ::testing::Test {
 protected:
  // `ViewFade` keeps this scheduler beyond a single view, so `TearDown` unsets it before the clock
  // is destroyed.
  void SetUp() override { ViewFade::setScheduler(&clock); }
  void TearDown() override { ViewFade::setScheduler(nullptr); }
  // Past the one-second fade.
  void fadeOut() { clock.advanceBy(ViewFade::kFadeMs + 100); }
  jv::rx::VirtualTimeScheduler clock;
};

// Goes through one view's life on the virtual clock: which ids show the retry button, then the
// three ways to hide the view. Each hide is a fade, so visibility is checked only after
// `fadeOut()`.
TEST_F(PlayerErrorViewTest, RetryRunsItsCallbackThenHidesAndCloseHides) {
  PlayerErrorView view;
  view.show(150, true);
  EXPECT_FALSE(view.retryButton->isHidden());
  view.show(209, true);  // keeps the retry button as it was
  // Would fail if the missing answer for 209 were taken as false.
  EXPECT_FALSE(view.retryButton->isHidden());
  view.show(206, true);
  EXPECT_TRUE(view.retryButton->isHidden());
  // Shown with no countdown: it stays until a button hides it.
  EXPECT_FALSE(ViewFade::hasTimer(&view));
  clock.advanceBy(60000);
  EXPECT_TRUE(view.isVisible());
  // Captured inside the callback, since afterwards the order of running it and hiding could not be
  // told.
  bool wasVisibleInCallback = false;
  int runs = 0;
  view.retryCallback = [&] {
    ++runs;
    wasVisibleInCallback = view.isVisible();
  };
  // Called directly because the button itself is hidden after 206.
  view.retryAction();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(wasVisibleInCallback);
  fadeOut();
  EXPECT_FALSE(view.isVisible());
  EXPECT_EQ(runs, 1);
  // The retry button runs the closure on press, once.
  view.show(150, true);
  QTest::mouseClick(view.retryButton, Qt::LeftButton);
  EXPECT_EQ(runs, 2);
  fadeOut();
  EXPECT_FALSE(view.isVisible());
  view.show(150, true);
  // Without a callback the press must still hide the view.
  view.retryCallback = nullptr;
  QTest::mouseClick(view.retryButton, Qt::LeftButton);
  fadeOut();
  EXPECT_FALSE(view.isVisible());
  view.show(150, true);
  QTest::mouseClick(view.closeButton, Qt::LeftButton);
  fadeOut();
  EXPECT_FALSE(view.isVisible());
  // Neither the press without a callback nor the close button added a run.
  EXPECT_EQ(runs, 2);
}

// A unit is kept up to and including 1024 of it: 1048576 bytes is still "1024KB/s", and one byte
// more turns to megabytes. Kilobytes are cut, not rounded, so 1500 (about 1.46) gives 1. Text that
// is not a plain number, even " 5", counts as 0.
TEST(LoadingTextTest, SpeedTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {"1024", "1024B/s"}, {"1048576", "1024KB/s"}, {"1048577", "1.00MB/s"},
      {"1500", "1KB/s"},   {"abc", "0B/s"},         {" 5", "0B/s"},
      {"", "0B/s"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(LoadingText::downloadSpeedText(text), expected) << text;
  // The "%@" placeholder takes percentage and speed together.
  EXPECT_EQ(
      LoadingText::loadingText(42, "1KB/s", [](const QString&) { return QString("Buffering %@"); }),
      "Buffering 42% (1KB/s)");
}

TEST(LoadingViewTest, ShowTwiceStartsTheSpinnerOnceAndDismissResetsTheText) {
  LoadingView view;
  // The speed is supplied as text, and `setLoadingPercent` turns "2048" into the "2KB/s" checked
  // at the end.
  view.downloadSpeed = [] { return QString("2048"); };
  view.loadingShow(QString("one"));
  view.loadingShow(QString("two"));
  EXPECT_EQ(view.openLabel->text(), "two");
  // The second show replaces the text but must not restart a running spinner.
  EXPECT_EQ(view.openbufferImageView->startCount(), 1);
  EXPECT_TRUE(view.openbufferImageView->isAnimating());
  view.loadingDismiss();
  EXPECT_TRUE(view.openLabel->isHidden());
  EXPECT_FALSE(view.openbufferImageView->isAnimating());
  view.openLabel->setText("stale");
  view.loadingDismiss();  // already hidden: the text is still reset
  EXPECT_NE(view.openLabel->text(), "stale");
  view.setLoadingPercent(30);
  EXPECT_TRUE(view.openLabel->text().contains("30% (2KB/s)"));
}

TEST(PopupItemsTest, Models) {
  // Speeds without an entry of their own, such as 1.75 and 0, fall back to normal speed.
  EXPECT_EQ(videoSpeedTypeFromSpeed(1.75), VideoSpeedType::x100);
  EXPECT_EQ(videoSpeedTypeFromSpeed(0), VideoSpeedType::x100);
  EXPECT_EQ(videoSpeedTypeFromSpeed(1.25), VideoSpeedType::x125);
  VideoSpeedEvent speed(VideoSpeedType::x050, true);
  EXPECT_EQ(speed.displayName(), "0.5x");
  EXPECT_FALSE(speed.displayImg());
  EXPECT_FALSE(speed.isSelected);
  EXPECT_FALSE(speed.mouseDownHandler);
  // Unlike the speeds, an unknown size name has no fallback and gives no type.
  EXPECT_FALSE(windowSizeTypeFromRaw("Default"));
  EXPECT_EQ(windowSizeTypeFromRaw("long"), WindowSizeType::longSide);
  // The "L:" prefix proves that the name went through the translation function.
  WindowSizeEvent size(WindowSizeType::width, [](const QString& k) { return "L:" + k; });
  EXPECT_EQ(size.displayName(), "L:window_size_item_width");
  ClarityEvent noIcon("1080P");
  EXPECT_EQ(noIcon.iconUrl, "");
  EXPECT_FALSE(noIcon.displayImg());
  // A real file on disk, so the icon is loaded through its file address; the directory is removed
  // when the test ends.
  QTemporaryDir dir;
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  image.save(dir.filePath("icon.png"));
  ClarityEvent withIcon("720P", "file://" + dir.filePath("icon.png"));
  EXPECT_TRUE(withIcon.displayImg());
  // An address that cannot be loaded gives no image and no failure.
  EXPECT_FALSE(ClarityEvent("x", "not a url ::").displayImg());
  CastDeviceEvent cast(CastDevice{"Living room"});
  EXPECT_EQ(cast.displayName(), "Living room");
}

}  // namespace
