// The video tab's widgets driven by QTest offscreen: the sliders store
// through the settings store and reach the engine, the reset animation runs
// on a virtual clock, the buttons and the pop-up reach the model.
#include "SidePanels/VideoViewController.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QTest>

#include "View/EqualizerControl.h"
#include "View/FlatComboBox.h"
#include "View/RawKeyWalk.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "Setting/SettingService.h"
#include "platform/DefaultsStore.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/orbplayer/OrbPlayerFilter.h"
#include "platform/reactive/Scheduler.h"
#include "platform/testing/TestHome.h"

namespace {

// Runs the real widget and model against recorded hooks: writes_ keeps what would go to the engine
// as "id=value", counted_ keeps the counted action names. Both also collect what loading the tab
// causes, so tests clear them before the step they check.
class VideoTabWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    jv::DefaultsStore::setStandard(nullptr);
    jv::MainQueue::install(std::make_shared<jv::DrainableQueue>());
    SettingService::resetForTesting();
    // Has to be stored before make(), because the sliders take their values while the tab is
    // built.
    jv::DefaultsStore::standard().set(QStringLiteral("VideoEqualizerType.2"), 0.7);
  }
  void TearDown() override {
    // The tab goes first, while the services it was built on are still in place.
    tab_.reset();
    SettingService::resetForTesting();
    jv::MainQueue::install(nullptr);
    jv::DefaultsStore::setStandard(nullptr);
  }
  void make() {
    VideoTabModel::Hooks hooks;
    // An id that is not in configs_ gives an empty string. setConfig does not update the map, so a
    // later read still sees the starting value.
    hooks.getConfig = [this](qint64 id) { return configs_.value(id); };
    hooks.setConfig = [this](qint64 id, const QString& v) {
      writes_ << QStringLiteral("%1=%2").arg(id).arg(v);
      return 0;
    };
    // A hook set here also keeps the constructor from installing its default, which would count
    // through DataStaticManager.
    hooks.count = [this](const QString& name) { counted_ << name; };
    hooks.videoAspectRatio = [] { return 16.0 / 9.0; };
    hooks.videoWidth = [this] { return width_; };
    hooks.videoHeight = [] { return 1080; };
    tab_ = std::make_unique<VideoViewController>(nullptr, hooks, clock_);
    tab_->resize(268, 420);
    tab_->show();
  }

  jv::testing::TestHome home_;
  jv::rx::VirtualTimeScheduler clock_;
  QMap<qint64, QString> configs_{{104, "100"}};
  QStringList writes_;
  QStringList counted_;
  int width_ = 1920;
  // Declared last so that it is destroyed first: its hooks and its scheduler refer to the members
  // above.
  std::unique_ptr<VideoViewController> tab_;
};

TEST_F(VideoTabWidgetTest, LoadingShowsStoredValuesAndAppliesTheVideosOwnRatio) {
  make();
  for (int i = 0; i < 5; ++i) {
    const double expected = i == 2 ? 0.7 : 0.5;  // saturation stored, the rest first-launch
    EXPECT_NEAR(tab_->slider(i)->value(), expected, 1e-6) << i;
  }
  EXPECT_EQ(tab_->sliderValueLabel(2)->text(), QStringLiteral("40"));
  EXPECT_EQ(tab_->ratioCombox()->selectedIndex, 0);
  EXPECT_EQ(counted_, QStringList{"aspectRatio"});
  // Entry 0 sends the video's own ratio, 16 / 9, which is written as 1.7777777777777777.
  EXPECT_EQ(writes_, QStringList{"204=1.7777777777777777"});
  EXPECT_TRUE(jv::testing::rawKeysShown(tab_.get()).isEmpty());
  EXPECT_NE(tab_->ratioCombox()->currentTitle, QStringLiteral("默认"));
}

TEST_F(VideoTabWidgetTest, DraggingBrightnessStoresSendsAndCountsPerPointerEvent) {
  make();
  counted_.clear();
  EqualizerControl* brightness = tab_->slider(0);
  const int y = brightness->height() / 2;
  const int middle = brightness->width() / 2;
  QTest::mousePress(brightness, Qt::LeftButton, {}, QPoint(middle, y));
  // The second move ends 40 pixels beyond the right edge, where the value has to stop at 1.0.
  for (int x : {middle + 20, brightness->width() + 40}) {
    // Built by hand so that it carries the left button as held down, as a drag's move does, with
    // no button of its own.
    QMouseEvent drag(QEvent::MouseMove, QPointF(x, y), brightness->mapToGlobal(QPointF(x, y)),
                     Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(brightness, &drag);
  }
  QTest::mouseRelease(brightness, Qt::LeftButton, {}, QPoint(brightness->width() + 40, y));
  EXPECT_DOUBLE_EQ(brightness->value(), 1.0);
  EXPECT_DOUBLE_EQ(
      jv::DefaultsStore::standard().value(QStringLiteral("VideoEqualizerType.0")).toDouble(), 1.0);
  ASSERT_TRUE(OrbPlayerManager::shard().filter());
  EXPECT_DOUBLE_EQ(
      OrbPlayerManager::shard().filter()->equalizers().at(VideoEqualizerTypeBrightness), 100);
  // The press and the two moves each changed the value; the release did not.
  EXPECT_EQ(counted_, QStringList(3, QStringLiteral("frameBrightness")));
  EXPECT_EQ(tab_->sliderValueLabel(0)->text(), QStringLiteral("100"));
}

TEST_F(VideoTabWidgetTest, ResetAnimatesChangedSlidersBackAndCountsOnce) {
  make();
  // Brings saturation back from its stored 0.7. That is a change and may be counted, so the list
  // is cleared after it.
  for (int i = 0; i < 5; ++i) tab_->slider(i)->setValue(0.5);
  counted_.clear();
  QTest::mouseClick(tab_->resetButton(), Qt::LeftButton);
  clock_.advanceBy(1000);
  EXPECT_EQ(counted_, QStringList{"frameEqualizerreset"});  // nothing was off the middle

  tab_->slider(1)->setValue(0.8);
  counted_.clear();
  tab_->resetSliders();
  EXPECT_EQ(counted_, QStringList{"frameEqualizerreset"});
  // One millisecond before the end the value is still 0.8; at 250 ms it becomes 0.5. The slider's
  // own count comes with that change, after the reset's.
  clock_.advanceBy(249);
  EXPECT_DOUBLE_EQ(tab_->slider(1)->value(), 0.8);
  clock_.advanceBy(1);
  EXPECT_DOUBLE_EQ(tab_->slider(1)->value(), 0.5);
  EXPECT_EQ(counted_, (QStringList{"frameEqualizerreset", "frameContrast"}));
  EXPECT_DOUBLE_EQ(
      jv::DefaultsStore::standard().value(QStringLiteral("VideoEqualizerType.1")).toDouble(), 0.5);
}

TEST_F(VideoTabWidgetTest, ButtonsAndThePopUpReachTheEngineAndFollowThePictureKind) {
  make();
  writes_.clear();
  counted_.clear();
  tab_->changeRatioByIndex(5);
  EXPECT_EQ(tab_->currentRatioIndex(), 5);
  EXPECT_EQ(tab_->ratioCombox()->currentTitle, QStringLiteral("2.35:1"));
  tab_->changeRatioByIndex(9);
  EXPECT_EQ(tab_->currentRatioIndex(), 5);
  QTest::mouseClick(tab_->rightRotateButton(), Qt::LeftButton);
  QTest::mouseClick(tab_->horizontalFlipButton(), Qt::LeftButton);  // turned: code "2"
  tab_->rotateOrFlip(3);
  tab_->rotateOrFlip(4);
  // Entry 5 writes 2.35 and index 9 writes nothing. The right turn writes 41=2 and then the
  // inverted ratio, 1 / 2.35 = 0.4255. The two mirrors write 46, and kind 4 falls through to the
  // default case.
  EXPECT_EQ(writes_, (QStringList{"204=2.35", "41=2", "204=0.425531914893617", "46=2", "46=3"}));
  // The ratio rewritten by the turn is not counted as a choice, and neither mirror is counted.
  EXPECT_EQ(counted_, (QStringList{"aspectRatio", "rotate"}));

  EXPECT_TRUE(tab_->leftRotateButton()->isEnabled());
  SettingService::setPanoramaMode(3);  // posts "PanoramaModeChange"
  EXPECT_FALSE(tab_->leftRotateButton()->isEnabled());
  EXPECT_FALSE(tab_->ratioCombox()->isEnabled());
  EXPECT_TRUE(tab_->horizontalFlipButton()->isEnabled());
  SettingService::setPanoramaMode(0);
  // A width of 0 alone changes nothing on screen; the posted start makes the tab ask the model
  // again.
  width_ = 0;
  jv::NotificationCenter::defaultCenter().post(QStringLiteral("JIVPLAYER_PLAY_START"));
  EXPECT_FALSE(tab_->rightRotateButton()->isEnabled());
  width_ = 1920;

  // A renderer switch with 1.66 chosen applies it again.
  tab_->changeRatioByIndex(3);
  // Leaves only what the renderer switch itself writes. The entry was already selected, so the
  // single write shows that it is applied again.
  writes_.clear();
  tab_->rendererSwitchEnded();
  EXPECT_EQ(writes_.size(), 1);
  EXPECT_TRUE(writes_[0].startsWith(QStringLiteral("204=")));
}

}  // namespace
