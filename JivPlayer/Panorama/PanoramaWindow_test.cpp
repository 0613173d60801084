/*
 * Drives the panorama mode switch against a fake host that stores what it is told, and checks the
 * picker's slide, the cursor choice and the ratio text with plain values. The fixture's tests call
 * the window object and then compare the host's fields. The mode kept in SettingService decides
 * whether a call counts as leaving flat, changing panorama or returning, and it outlives a single
 * test. The fixture therefore resets it on both sides of a test, and some tests set it back to 0
 * between steps.
 */
#include "Panorama/PanoramaWindow.h"

#include <gtest/gtest.h>

#include "Setting/SettingService.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationCenter.h"

namespace {

// A window and engine that record what the rules do to them.
class FakeHost : public PanoramaWindowHost {
 public:
  bool hasWindow() const override { return window; }
  QRectF windowFrame() const override { return frame; }
  void setWindowFrame(const QRectF& f) override {
    // Counting the calls as well as storing the frame tells "never set" apart from "set to the
    // same rectangle".
    frame = f;
    ++frameSets;
  }
  void setResizeAspectRatio(const QSizeF& r) override { aspect = r; }
  bool isFullScreen() const override { return fullScreen; }
  bool isChangingRenderer() const override { return changingRenderer; }
  std::optional<QSizeF> visibleScreenSize() const override { return visible; }
  void setShowMode(VRMode m) override { showMode = m; }
  void updateAngle(double x, double y) override { angles.push_back({x, y}); }
  void setDisplayRatioConfig(const QString& v) override { config204 = v; }
  void removeGestureView() override { gestureView = 0; }
  // Each added view gets the next serial number and 0 stands for none, so a view that was removed
  // and made again differs from one that was kept.
  void addGestureView() override { gestureView = ++gestureViewsMade; }
  void pickerShowSelection(VRMode m) override { pickerSelection = m; }

  bool window = true;
  QRectF frame{100, 100, 1280, 720};
  int frameSets = 0;
  QSizeF aspect{16, 9};
  bool fullScreen = false;
  bool changingRenderer = false;
  std::optional<QSizeF> visible = QSizeF(1920, 1055);
  VRMode showMode = 0;
  std::vector<std::pair<double, double>> angles;
  QString config204;
  int gestureView = 0;
  int gestureViewsMade = 0;
  // 99 is not a mode used in these tests, so a picker that was never told anything cannot pass for
  // one showing mode 0.
  VRMode pickerSelection = 99;
};

class PanoramaWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SettingService::resetForTesting();
    SettingService::setAspectRatio(16.0 / 9.0);
    // The observer captures this fixture while the centre outlives it, so TearDown() has to remove
    // it by its token.
    token_ = jv::NotificationCenter::defaultCenter().addObserver(
        "PanoramaModeChange", [this](const jv::Notification&) { ++modeChanges_; });
  }
  void TearDown() override {
    jv::NotificationCenter::defaultCenter().removeObserver(token_);
    SettingService::resetForTesting();
  }
  FakeHost host_;
  // Declared after host_ because members are built in declaration order and this one is
  // constructed from the host.
  PanoramaWindow ops_{host_};
  int modeChanges_ = 0;
  jv::NotificationCenter::Token token_{};
};

TEST_F(PanoramaWindowTest, FlatToPanoramaToAnotherAndBack) {
  ops_.selectPanorama(4);
  EXPECT_EQ(ops_.windowSizeBeforPanorama, QSizeF(1280, 720));
  EXPECT_EQ(host_.aspect, QSizeF(2, 1));
  EXPECT_EQ(host_.config204, "2.0");
  EXPECT_EQ(host_.showMode, 4u);
  // The width stays and the height follows the 2:1 ratio: 1280 / 2 = 640. The origin moves by the
  // lost 80 points, 100 to 180, so y + height remains 820.
  EXPECT_EQ(host_.frame, QRectF(100, 180, 1280, 640));
  EXPECT_EQ(host_.gestureView, 1);
  EXPECT_EQ(host_.pickerSelection, 4u);
  EXPECT_EQ(SettingService::panoramaMode(), 4u);
  EXPECT_EQ(modeChanges_, 1);

  // One panorama mode to another keeps the window and resets the view.
  host_.angles.clear();
  // A marker value: if the second switch wrote the ratio again, it would be replaced by "2.0".
  host_.config204 = "untouched";
  ops_.selectPanorama(5);
  EXPECT_EQ(host_.frame, QRectF(100, 180, 1280, 640));
  EXPECT_EQ(host_.aspect, QSizeF(2, 1));
  EXPECT_EQ(host_.config204, "untouched");
  EXPECT_EQ(host_.showMode, 5u);
  ASSERT_EQ(host_.angles.size(), 1u);
  EXPECT_EQ(host_.angles[0], std::make_pair(0.0, 0.0));
  EXPECT_EQ(host_.gestureView, 2);  // a new one

  // Back to flat: the saved size, the top-right corner kept.
  ops_.selectPanorama(0);
  // The right edge stays at 100 + 1280 = 1380 and y + height at 820, so y returns to 820 - 720 =
  // 100.
  EXPECT_EQ(host_.frame, QRectF(100, 100, 1280, 720));
  // The aspect lock takes the saved size itself, not a reduced 16:9 pair.
  EXPECT_EQ(host_.aspect, QSizeF(1280, 720));
  EXPECT_EQ(host_.config204, panoramaRatioText(16.0 / 9.0));
  EXPECT_EQ(host_.config204.toDouble(), 16.0 / 9.0);
  EXPECT_EQ(host_.gestureView, 0);
  EXPECT_EQ(host_.showMode, 0u);
  EXPECT_EQ(host_.pickerSelection, 0u);
  // One notification for each of the three selectPanorama() calls, the change between two panorama
  // modes included.
  EXPECT_EQ(modeChanges_, 3);
}

TEST_F(PanoramaWindowTest, FallbackSizeForScreenSizedOrZeroSaved) {
  // The height is the visible screen's 1920 width, and the width is that times the aspect ratio,
  // about 3413, which is above the 980 minimum.
  const QSizeF expected(std::max(1920 * 16.0 / 9.0, 980.0), 1920);
  // The three saved sizes are nothing saved, exactly the visible screen, and wider than the screen
  // though less tall. None of them is used as it stands.
  for (QSizeF saved : {QSizeF(0, 0), QSizeF(1920, 1055), QSizeF(3000, 700)}) {
    ops_.windowSizeBeforPanorama = saved;
    EXPECT_EQ(ops_.fixedSizeBeforPanorama(), expected) << saved.width();
  }
  // A tall narrow ratio still gives at least 980 points.
  SettingService::setAspectRatio(0.25);
  host_.visible = QSizeF(1000, 800);
  ops_.windowSizeBeforPanorama = QSizeF(0, 0);
  // 1000 * 0.25 is only 250, so the width is raised to 980 while the height stays 1000.
  EXPECT_EQ(ops_.fixedSizeBeforPanorama(), QSizeF(980, 1000));
  host_.visible.reset();
  // Without a visible screen there is nothing to derive a size from, and the result is a zero
  // size.
  EXPECT_EQ(ops_.fixedSizeBeforPanorama(), QSizeF(0, 0));
}

TEST_F(PanoramaWindowTest, StoredZeroBeforeTheCallKeepsTheWindow) {
  ops_.selectPanorama(4);
  const QRectF panoramaFrame = host_.frame;
  const int sets = host_.frameSets;
  // With 0 already stored, the next call sees no panorama to leave. The frame and the 2:1 aspect
  // stay, yet the show mode is still applied and the gesture view still removed.
  SettingService::setPanoramaMode(0);
  ops_.selectPanorama(0);
  EXPECT_EQ(host_.frame, panoramaFrame);
  EXPECT_EQ(host_.frameSets, sets);
  EXPECT_EQ(host_.aspect, QSizeF(2, 1));
  EXPECT_EQ(host_.showMode, 0u);
  EXPECT_EQ(host_.gestureView, 0);
}

TEST_F(PanoramaWindowTest, FullScreenAndRendererSwitchAndNoWindow) {
  host_.fullScreen = true;
  ops_.selectPanorama(4);
  // In full screen the frame is neither saved nor changed, so the saved size keeps its zero start
  // value.
  EXPECT_EQ(ops_.windowSizeBeforPanorama, QSizeF(0, 0));
  EXPECT_EQ(host_.frameSets, 0);
  host_.fullScreen = false;
  // Puts the stored mode back to flat so that the next call is again a switch from flat to
  // panorama, the case in which a size would be saved.
  SettingService::setPanoramaMode(0);

  // A renderer switch re-applies the mode without overwriting the saved size.
  ops_.windowSizeBeforPanorama = QSizeF(800, 450);
  host_.changingRenderer = true;
  ops_.selectPanorama(6);
  EXPECT_EQ(ops_.windowSizeBeforPanorama, QSizeF(800, 450));
  SettingService::setPanoramaMode(0);

  FakeHost none;
  none.window = false;
  PanoramaWindow bare(none);
  // Without a window the frame work is skipped, but the mode still reaches the host and the
  // settings.
  bare.selectPanorama(4);
  EXPECT_EQ(none.frameSets, 0);
  EXPECT_EQ(none.showMode, 4u);
  EXPECT_EQ(SettingService::panoramaMode(), 4u);
}

TEST(PanoramaPickerSlideTest, FalseTogglesTrueAlwaysHides) {
  // Hidden outside the right edge of a 1280-wide window, 240 wide.
  PickerSlide s = pickerSlide(1280, 1280, 240, false);
  EXPECT_FALSE(s.hide);
  // Shown, the picker's left edge is 1280 - 240 = 1040; hidden, it sits at the window's width.
  EXPECT_EQ(s.x, 1040);
  s = pickerSlide(1280, s.x, 240, false);
  EXPECT_TRUE(s.hide);
  EXPECT_EQ(s.x, 1280);
  s = pickerSlide(1280, 1280, 240, true);
  EXPECT_TRUE(s.hide);
  EXPECT_EQ(s.x, 1280);
  // Within 30 points of the edge counts as hidden.
  EXPECT_FALSE(pickerSlide(1280, 1250, 240, false).hide);
  // The limit is 1280 - 30 = 1250: at 1250 the picker still counts as hidden and slides in, at
  // 1249 it counts as shown and slides out.
  EXPECT_TRUE(pickerSlide(1280, 1249, 240, false).hide);
}

TEST(PanoramaCursorTest, ArrowOrHandTable) {
  const QRectF bottom(0, 620, 1280, 100), picker(1040, 0, 240, 720), capture(900, 0, 380, 720);
  // Builds fresh inputs for each row, with the pointer over the picture and clear of the panels
  // and the title band. A row changes just what it tests, and nothing carries over to the next.
  auto base = [&] {
    CursorInputs in;
    in.panoramaMode = 4;
    in.hasGestureView = true;
    in.windowIsKey = true;
    in.point = QPointF(400, 300);
    in.panels = {std::nullopt, bottom, std::nullopt, picker, std::nullopt, std::nullopt};
    in.titleBand = QRectF(0, 0, 1280, 32);
    in.gestureVisibleRect = QRectF(0, 0, 1280, 720);
    return in;
  };
  struct Row {
    const char* what;
    std::function<void(CursorInputs&)> change;
    bool arrow;
  } rows[] = {
      {"picture", [](CursorInputs&) {}, false},
      {"flat", [](CursorInputs& in) { in.panoramaMode = 0; }, true},
      {"inactive window", [](CursorInputs& in) { in.windowIsKey = false; }, true},
      {"no gesture view", [](CursorInputs& in) { in.hasGestureView = false; }, true},
      {"no controller", [](CursorInputs& in) { in.controllerExists = false; }, true},
      {"bottom bar", [](CursorInputs& in) { in.point = QPointF(400, 650); }, true},
      {"picker", [](CursorInputs& in) { in.point = QPointF(1100, 300); }, true},
      {"capture panel",
       [&](CursorInputs& in) {
         // This panel is absent from the base inputs, so the row has to add it before moving the
         // pointer into it.
         in.panels[4] = capture;
         in.point = QPointF(950, 300);
       },
       true},
      {"title band", [](CursorInputs& in) { in.point = QPointF(400, 10); }, true},
      {"capture made a file",
       [](CursorInputs& in) {
         in.captureVisible = true;
         in.captureButtonType = 1;
       },
       true},
      {"capture recording",
       [](CursorInputs& in) {
         // Differs from the row above only in the button type, which shows that a visible capture
         // alone does not force the arrow.
         in.captureVisible = true;
         in.captureButtonType = 0;
       },
       false},
      {"outside the drag view",
       [](CursorInputs& in) { in.gestureVisibleRect = QRectF(0, 0, 100, 100); }, true},
  };
  for (const Row& r : rows) {
    CursorInputs in = base();
    r.change(in);
    EXPECT_EQ(isCursorArrow(in), r.arrow) << r.what;
  }
  // The open hand is chosen whatever the second flag and the state are. The arrow is set only for
  // state 3 with the second flag false; the other combinations tried leave the cursor alone.
  EXPECT_EQ(cursorAction(false, false, 3), CursorAction::openHand);
  EXPECT_EQ(cursorAction(true, false, 3), CursorAction::arrow);
  EXPECT_EQ(cursorAction(true, true, 3), CursorAction::leave);
  for (qint64 state : {0, 1, 6, 100})
    EXPECT_EQ(cursorAction(true, false, state), CursorAction::leave) << state;
  EXPECT_EQ(cursorAction(false, true, 0), CursorAction::openHand);
}

TEST(PanoramaRatioTextTest, ShortestRoundTrip) {
  // A whole number keeps one decimal, so 2 gives "2.0" and not "2".
  EXPECT_EQ(panoramaRatioText(2), "2.0");
  EXPECT_EQ(panoramaRatioText(1.5), "1.5");
  // Compared as a number: the text needs enough digits to read back as exactly the same double.
  EXPECT_EQ(panoramaRatioText(16.0 / 9.0).toDouble(), 16.0 / 9.0);
}

}  // namespace
