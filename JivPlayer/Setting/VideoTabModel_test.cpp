// The video tab's decisions against a fake window and engine.
#include "Setting/VideoTabModel.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QStringList>
#include <limits>

#include "Setting/SettingService.h"
#include "platform/MainQueue.h"

namespace {

// Stands in for engine, store hooks and window, recording what the model sends. The engine speed
// starts at 100 percent, so the renderer-switch check passes unless a test changes it.
struct FakeVideoHost {
  QMap<qint64, QString> configs{{104, "100"}};
  QStringList writes;   // "id=value" engine writes
  QStringList counted;  // statistics names
  QStringList stored;   // "type=value"
  QMap<int, double> storedValues;
  double ownRatio = 16.0 / 9.0;
  // The video's own ratio is the picture's as the engine shows it: with
  // this set, each displayed ratio the tab sends becomes the own ratio.
  bool ownRatioAsShown = false;
  int width = 1920, height = 1080;
  QRectF window{100, 50, 1000, 600};
  std::optional<QRectF> screen = QRectF(0, 0, 2560, 1440);
  bool fullScreen = false;
  QSizeF aspect;
  int frameSets = 0;

  // The hooks capture this object's address, so the host must outlive the model and must not be
  // moved while it is in use.
  VideoTabModel make() {
    VideoTabModel::Hooks h;
    h.getConfig = [this](qint64 id) { return configs.value(id); };
    // Written values are kept as well as logged, so a later getConfig reads back what the model
    // sent.
    h.setConfig = [this](qint64 id, const QString& v) {
      writes << QStringLiteral("%1=%2").arg(id).arg(v);
      configs[id] = v;
      if (ownRatioAsShown && id == 204) ownRatio = v.toDouble();
      return 0;
    };
    h.count = [this](const QString& name) { counted << name; };
    h.videoAspectRatio = [this] { return ownRatio; };
    h.videoWidth = [this] { return width; };
    h.videoHeight = [this] { return height; };
    // A type with nothing stored reads as the neutral 0.5.
    h.equalizerValue = [this](VideoEqualizerType t) { return storedValues.value(t, 0.5); };
    h.setEqualizerValue = [this](double v, VideoEqualizerType t) {
      stored << QStringLiteral("%1=%2").arg(t).arg(v);
      storedValues[t] = v;
    };
    h.windowFrame = [this] { return window; };
    // The new frame takes effect at once, so the next fit or turn starts from it; the counter
    // shows whether a frame was set at all.
    h.setWindowFrame = [this](const QRectF& f) {
      window = f;
      ++frameSets;
    };
    h.setResizeAspectRatio = [this](const QSizeF& s) { aspect = s; };
    h.isFullScreen = [this] { return fullScreen; };
    h.screenVisibleArea = [this] { return screen; };
    return VideoTabModel(h);
  }
};

// SettingService keeps its state outside the model, so it is reset around each test; otherwise a
// rotation left by one test would invert the ratios of the next.
class VideoTabModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    jv::MainQueue::install(std::make_shared<jv::DrainableQueue>());
    SettingService::resetForTesting();
  }
  void TearDown() override {
    // The reverse of SetUp: the store is reset while the queue is still installed.
    SettingService::resetForTesting();
    jv::MainQueue::install(nullptr);
  }
  FakeVideoHost host_;
};

TEST_F(VideoTabModelTest, PictureValuesComeFromTheStoreAndEachChangeIsStoredAndCounted) {
  host_.storedValues[VideoEqualizerTypeSaturation] = 0.7;
  host_.storedValues[VideoEqualizerTypeBrightness] = 0.2;
  VideoTabModel tab = host_.make();
  EXPECT_DOUBLE_EQ(tab.picture(VideoEqualizerTypeSaturation), 0.7);
  EXPECT_DOUBLE_EQ(tab.picture(VideoEqualizerTypeBrightness), 0.2);
  EXPECT_DOUBLE_EQ(tab.picture(VideoEqualizerTypeHue), 0.5);
  // Creating the model only reads the stored values and writes none back.
  EXPECT_TRUE(host_.stored.isEmpty());
  // A drag: one store and one count per pointer event.
  for (double v : {0.6, 0.8, 1.0}) tab.setPicture(VideoEqualizerTypeBrightness, v);
  // Brightness is type 0, and 1.0 is printed as "1".
  EXPECT_EQ(host_.stored, (QStringList{"0=0.6", "0=0.8", "0=1"}));
  EXPECT_EQ(host_.counted, (QStringList{"frameBrightness", "frameBrightness", "frameBrightness"}));
  tab.setPicture(VideoEqualizerTypeGamma, 0.3);
  tab.setPicture(VideoEqualizerTypeHue, 0.3);
  EXPECT_EQ(host_.counted.mid(3), (QStringList{"frameGamma", "frameHue"}));
  tab.setPicture(static_cast<VideoEqualizerType>(3), 0.3);  // not one of the tab's
  // Three drag steps, gamma and hue make five; the unknown type added nothing.
  EXPECT_EQ(host_.stored.size(), 5);
  tab.resetCounted();
  EXPECT_EQ(host_.counted.last(), QStringLiteral("frameEqualizerreset"));
}

TEST_F(VideoTabModelTest, RatioChoiceFitsTheWindowKeepingItsTopRightCorner) {
  const struct {
    double width;
    QRectF expected;
  } cases[] = {
      // 1000 / 2.35 = 425.53 high, right edge 1100 and top 50 kept.
      {1000, QRectF(100, 50, 1000, 1000 / 2.35)},
      // Below 235 high: 2.35 * 235 wide, then at least 600.
      {500, QRectF(600 - 600, 50, 600, 235)},
  };
  for (const auto& c : cases) {
    // A fresh host per case starts with empty logs, so one write and one count can be compared
    // exactly.
    FakeVideoHost host;
    host.window = QRectF(100, 50, c.width, 400);
    VideoTabModel tab = host.make();
    tab.changeRatio(5);
    EXPECT_EQ(tab.selectedRatio, 5);
    EXPECT_NEAR(host.window.x(), c.expected.x(), 1e-9) << c.width;
    // The right edge is 100 + width, 600 in the second case, where widening to 600 moves the left
    // edge from 100 to 0.
    EXPECT_NEAR(host.window.right(), 100 + c.width, 1e-9) << c.width;
    EXPECT_NEAR(host.window.width(), c.expected.width(), 1e-9) << c.width;
    EXPECT_NEAR(host.window.height(), c.expected.height(), 1e-9) << c.width;
    EXPECT_EQ(host.window.top(), 50);
    // The resize ratio is handed over as the new size itself, not as a reduced fraction.
    EXPECT_EQ(host.aspect, host.window.size());
    EXPECT_EQ(host.writes, QStringList{"204=2.35"});
    EXPECT_EQ(host.counted, QStringList{"aspectRatio"});
    EXPECT_DOUBLE_EQ(SettingService::aspectRatio(), 2.35);
    // The store outlives the host of each case, so its ratio is cleared by hand.
    SettingService::resetForTesting();
  }
  EXPECT_NEAR(1000 / 2.35, 425.5, 0.1);
}

TEST_F(VideoTabModelTest, FullScreenSetsTheResizeRatioButNotTheFrame) {
  host_.fullScreen = true;
  VideoTabModel tab = host_.make();
  tab.changeRatio(2);
  EXPECT_EQ(host_.frameSets, 0);
  EXPECT_NEAR(host_.aspect.height(), 1000 / (16.0 / 9.0), 1e-9);
  tab.rotate(90);
  EXPECT_EQ(host_.frameSets, 0);
  // In full screen the frame stayed 1000 x 600 and never took the height of 562.5. A height of 600
  // is not below the least width, so the turn merely swaps the sides.
  EXPECT_EQ(host_.aspect, QSizeF(600, 1000));
}

TEST_F(VideoTabModelTest, FourRightTurnsSendTheCodesInOrderAndRestoreTheWindow) {
  VideoTabModel tab = host_.make();
  tab.changeRatio(2);  // 16:9 on 1000 wide: 1000 x 562.5
  // Drops the write and count made by choosing the ratio, leaving only those of the turns.
  host_.writes.clear();
  host_.counted.clear();
  const QSizeF first = host_.window.size();
  QStringList rotations;
  for (int i = 0; i < 4; ++i) {
    tab.turnLeftOrTurnRight(true);
    // Each turn logs a rotation and then a displayed ratio, so the last "41=" entry belongs to the
    // turn just made.
    rotations << host_.writes.filter(QStringLiteral("41=")).last();
    EXPECT_EQ(host_.window.center(), QPointF(1280, 720));  // centred on the screen
  }
  // The codes for 90, 180, 270 and 0 degrees in turn; the code is not the number of quarter turns.
  EXPECT_EQ(rotations, (QStringList{"41=2", "41=3", "41=1", "41=0"}));
  EXPECT_EQ(SettingService::rotation(), 0);
  // 562.5 < 600: the first turn makes it 600 x 1066.7, the next 1066.7 x 600.
  EXPECT_EQ(host_.counted, QStringList(4, "rotate"));
  // The displayed ratio after each turn.
  EXPECT_EQ(host_.writes.filter(QStringLiteral("204=")).first(), QStringLiteral("204=0.5625"));
  // A window of 600 high or more comes back to its first shape.
  FakeVideoHost tall;
  // Already 16:9, so choosing entry 2 keeps 1200 x 675. Both sides are at least 600, so each turn
  // is a plain swap and four of them restore it.
  tall.window = QRectF(0, 0, 1200, 675);
  VideoTabModel t2 = tall.make();
  t2.changeRatio(2);
  const QSizeF start = tall.window.size();
  for (int i = 0; i < 4; ++i) t2.rotate(90);
  EXPECT_EQ(tall.window.size(), start);
  EXPECT_NE(first, host_.window.size());  // 562.5 high was below 600
  // Left turns go the other way round.
  t2.rotate(-90);
  // Four right turns had returned to 0, and 0 - 90 wraps to 270.
  EXPECT_EQ(SettingService::rotation(), 270);
  EXPECT_EQ(tall.writes.last(), QStringLiteral("204=0.5625"));
  EXPECT_TRUE(tall.writes.contains(QStringLiteral("41=1")));
}

// With the video's own ratio chosen, read as the picture is shown after
// the last turn: every turn sends the ratio of the picture it shows, the
// upright 16:9 whenever the picture stands upright again.
TEST_F(VideoTabModelTest, TurnsFromTheVideosOwnRatioShowTheUprightPictureUnsquashed) {
  // Each displayed ratio sent now feeds back into the own ratio, so a turn that took it for the
  // upright one would go wrong from the second press on.
  host_.ownRatioAsShown = true;
  VideoTabModel tab = host_.make();
  tab.changeRatio(0);
  // One button press per row, starting from the state the row before left; a left press at 0 lands
  // on 270.
  const struct {
    bool right;
    int rotation;
    const char* shown;
  } turns[] = {
      {true, 90, "204=0.5625"},   {false, 0, "204=1.7777777777777777"},
      {false, 270, "204=0.5625"}, {true, 0, "204=1.7777777777777777"},
      {true, 90, "204=0.5625"},   {true, 180, "204=1.7777777777777777"},
  };
  for (const auto& t : turns) {
    tab.turnLeftOrTurnRight(t.right);
    EXPECT_EQ(SettingService::rotation(), t.rotation);
    EXPECT_EQ(host_.writes.filter(QStringLiteral("204=")).last(), QLatin1String(t.shown))
        << t.rotation;
    // Turns change the rotation and the displayed ratio only; the stored ratio stays upright
    // throughout.
    EXPECT_DOUBLE_EQ(SettingService::aspectRatio(), 16.0 / 9.0) << t.rotation;
  }
  // Chosen again under a quarter turn, the own ratio is still the upright
  // picture's.
  tab.turnLeftOrTurnRight(false);
  // The own ratio reads 0.5625 at 90 degrees here. It is turned back to 1.7778 for the store,
  // while the engine is sent 0.5625 again.
  tab.changeRatio(0);
  EXPECT_DOUBLE_EQ(SettingService::aspectRatio(), 16.0 / 9.0);
  EXPECT_EQ(host_.writes.filter(QStringLiteral("204=")).last(), QStringLiteral("204=0.5625"));
}

TEST_F(VideoTabModelTest, WithoutAPictureTurnsDoNothingButCountAndTheRatioOnlyCounts) {
  // Zero is what the hook reports without a picture, and inverting it would divide by zero.
  host_.ownRatio = 0;
  VideoTabModel tab = host_.make();
  tab.turnLeftOrTurnRight(true);  // no selection yet
  tab.changeRatio(0);
  tab.turnLeftOrTurnRight(false);
  // The first turn stops for want of a selection, the second because entry 0 gives a ratio of 0.
  EXPECT_TRUE(host_.writes.isEmpty());
  EXPECT_EQ(host_.frameSets, 0);
  EXPECT_EQ(host_.counted, (QStringList{"rotate", "aspectRatio", "rotate"}));
  tab.changeRatio(9);
  tab.changeRatio(-1);
  EXPECT_EQ(host_.counted.size(), 3);
  // Indexes 9 and -1 lie just outside the nine entries and leave the earlier choice in place.
  EXPECT_EQ(tab.selectedRatio, 0);
}

TEST_F(VideoTabModelTest, MirrorCodesFollowTheStateTheKindAndQuarterTurns) {
  using F = VideoTabModel::Flip;
  const struct {
    F from;
    int kind;
    bool turned;
    F to;
    const char* code;
  } cases[] = {
      {F::none, 1, false, F::horizonal, "1"},
      {F::none, 1, true, F::horizonal, "2"},
      {F::none, 2, false, F::vertical, "2"},
      {F::none, 2, true, F::vertical, "1"},
      {F::horizonal, 1, false, F::none, "0"},
      {F::horizonal, 2, true, F::hovizonal_vertical, "3"},
      {F::vertical, 1, false, F::hovizonal_vertical, "3"},
      {F::vertical, 2, true, F::none, "0"},
      {F::hovizonal_vertical, 1, false, F::vertical, "2"},
      {F::hovizonal_vertical, 1, true, F::vertical, "1"},
      {F::hovizonal_vertical, 2, false, F::horizonal, "1"},
      {F::hovizonal_vertical, 2, true, F::horizonal, "2"},
  };
  for (const auto& c : cases) {
    // Unturned rows use 180 rather than 0, which also shows that a half turn does not swap the
    // codes.
    SettingService::setRotation(c.turned ? 90 : 180);
    FakeVideoHost host;
    VideoTabModel tab = host.make();
    // Set directly, so each row tests one step without the flips that would lead up to it.
    tab.filpDirection = c.from;
    tab.flip(c.kind);
    EXPECT_EQ(tab.filpDirection, c.to)
        << static_cast<int>(c.from) << " " << c.kind << " " << c.turned;
    EXPECT_EQ(host.writes, QStringList{QStringLiteral("46=") + c.code});
  }
  // Horizontal then vertical: both, code "3"; an unknown kind does nothing.
  SettingService::setRotation(0);
  VideoTabModel tab = host_.make();
  tab.flip(1);
  tab.flip(2);
  tab.flip(3);
  EXPECT_EQ(tab.filpDirection, F::hovizonal_vertical);
  // The second code is "3" for both axes, not "2" for the axis just pressed; kind 3 writes
  // nothing.
  EXPECT_EQ(host_.writes, (QStringList{"46=1", "46=3"}));
}

TEST_F(VideoTabModelTest, RendererSwitchChoosesTheRatioAgainOnlyWhenOneEntryMatches) {
  VideoTabModel tab = host_.make();
  tab.changeRatio(3);  // 1.66 on a 16:9 video: no other entry within 0.1
  // The nearest other ratio, 16:9, is 0.118 away from 1.66, just outside the tolerance.
  EXPECT_EQ(tab.ratioAfterRendererSwitch(), 3);
  tab.changeRatio(5);  // 2.35 lies within 0.1 of 2.39 too
  EXPECT_EQ(tab.ratioAfterRendererSwitch(), std::nullopt);
  tab.changeRatio(2);  // 16:9 on a 16:9 video: entries 0 and 2 both match
  // Entry 4 counts as well, as 1.85 is only 0.072 from 16:9.
  EXPECT_EQ(tab.ratioAfterRendererSwitch(), std::nullopt);
  host_.configs[104] = "400";  // a speed outside 0.5...3
  // Back to the ratio that matched alone above, so only the speed can cause the refusal.
  tab.changeRatio(3);
  EXPECT_EQ(tab.ratioAfterRendererSwitch(), std::nullopt);
  // Text that does not parse is refused, rather than taken as a speed of 0.
  host_.configs[104] = "fast";
  EXPECT_EQ(tab.ratioAfterRendererSwitch(), std::nullopt);
}

TEST_F(VideoTabModelTest, EnablingAndTheValueTransformer) {
  VideoTabModel tab = host_.make();
  EXPECT_TRUE(tab.rotationAndRatioEnabled());
  // One missing dimension is enough to disable the controls.
  host_.height = 0;
  EXPECT_FALSE(tab.rotationAndRatioEnabled());
  host_.height = 1080;
  // A panorama mode other than 0 disables them even with a picture present.
  SettingService::setPanoramaMode(2);
  EXPECT_FALSE(tab.rotationAndRatioEnabled());
  // 0.74 gives 0.24 * 200 = 48. Values outside the range, such as 1.01, give 0 and are not clamped
  // to 100.
  const struct {
    std::optional<double> in;
    int out;
  } cases[] = {{0.5, 0},          {0.0, -100},
               {1.0, 100},        {0.74, 48},
               {0.26, -48},       {static_cast<double>(0.7f), 40},
               {1.01, 0},         {-0.1, 0},
               {std::nullopt, 0}, {std::numeric_limits<double>::quiet_NaN(), 0}};
  for (const auto& c : cases) EXPECT_EQ(VideoTabModel::equalizerTransform(c.in), c.out);
  // Titles and ratio numbers are separate tables, so their lengths must agree.
  EXPECT_EQ(VideoTabModel::ratioTitles().size(), VideoTabModel::kRatioCount);
}

}  // namespace
