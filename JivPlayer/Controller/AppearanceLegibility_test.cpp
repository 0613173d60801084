// Every control of the control bars and of the settings panel stands out
// from what lies behind it, in the dark and in the light appearance, also
// when the appearance was chosen before the player started: the window is
// drawn offscreen with a clip on one picture, and each control's contrast
// is measured on the drawn pixels (the WCAG ratio between the control's
// most common colour, its background, and its most distant one, its text
// or icon).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <map>

#include "Controller/PlayingWindow_test_util.h"
#include "Controller/QJMainWindowController.h"
#include "Controller/QJMainWindowParts_test_util.h"
#include "SidePanels/SettingViewController.h"
#include "SidePanels/SidePanels.h"
#include "JVTheme/ThemeColorManager.h"
#include "Main/MainMenuController.h"
#include "View/ControlWidgets.h"
#include "View/HoverButton.h"
#include "platform/DefaultsStore.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::runEventLoopFor;
using jv::testing::runEventLoopUntil;

double luminance(QRgb c) {
  const auto channel = [](int v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double ratio(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

// The contrast of what is drawn in `area` of `shot`: its most common
// colour against the one that differs most from it.
double contrastIn(const QImage& shot, const QRect& area) {
  std::map<QRgb, int> counts;
  const QRect inside = area.intersected(shot.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) ++counts[shot.pixel(x, y) | 0xFF000000];
  if (counts.empty()) return 0;
  const QRgb background =
      std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
        return a.second < b.second;
      })->first;
  const double lb = luminance(background);
  double best = 1;
  for (const auto& [colour, n] : counts) best = std::max(best, ratio(lb, luminance(colour)));
  return best;
}

class AppearanceTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    media = jv::testing::OrbTestMedia::make(folder.path());
    if (!media) GTEST_SKIP() << "ffmpeg could not make the test media";
    // Chosen before the start, as a restart finds it.
    jv::DefaultsStore::standard().set(ThemeColorManager::appearanceKey, QString(GetParam()));
    ThemeColorManager::resetShared();
    window = jv::testing::newPlayingWindow();
    window->resize(980, 572);
    window->show();
  }
  void TearDown() override {
    jv::testing::closePlayingWindow(window);
    ThemeColorManager::resetShared();
  }
  // Until the bar of `style` and the play button on it are shown. The bars
  // are held as while a menu is open: the hide that follows the start of
  // play (the pointer rests outside the window) would otherwise take them
  // between this wait and the shot whenever the machine is slow.
  void waitForBar(int style) {
    windowParts(window).playback->needShowControlView = true;
    QWidget* bar = style == 1 ? static_cast<QWidget*>(windowParts(window).bottomControlView)
                              : static_cast<QWidget*>(windowParts(window).controlFloatingView);
    ASSERT_TRUE(runEventLoopUntil([&] {
      return bar->isVisibleTo(window.get()) &&
             windowParts(window).playerButton->isVisibleTo(window.get()) &&
             windowParts(window).playerButton->isEnabled() &&
             bar->isAncestorOf(windowParts(window).playerButton);
    }));
    runEventLoopFor(200);
  }
  QImage shot() { return window->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  QRect areaOf(const QWidget* w) const {
    return QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size());
  }
  // Each visible control's contrast, named.
  void expectLegible(const QImage& image, const QList<QWidget*>& controls, const char* where) {
    int checked = 0;
    for (QWidget* w : controls) {
      // A disabled control may be faint: it offers nothing.
      if (!w || !w->isVisibleTo(window.get()) || !w->isEnabled() || w->width() < 4 ||
          w->height() < 4)
        continue;
      if (auto* label = qobject_cast<QLabel*>(w); label && label->text().trimmed().isEmpty())
        continue;
      ++checked;
      const double c = contrastIn(image, areaOf(w));
      EXPECT_GE(c, 3.0) << where << " " << GetParam() << ": " << w->objectName().toStdString()
                        << " " << w->metaObject()->className();
    }
    EXPECT_GE(checked, 2) << where;
  }

  jv::testing::TestHome home;
  QTemporaryDir folder;
  std::optional<jv::testing::OrbTestMedia> media;
  std::unique_ptr<QJMainWindowController> window;
};

TEST_P(AppearanceTest, ControlBarsAndTheSettingsPanelAreLegible) {
  const int theme = QString(GetParam()) == "lightappearance" ? 1 : 0;
  ASSERT_EQ(ThemeColorManager::shard().appTheme.rawValue(), theme);
  ASSERT_NO_FATAL_FAILURE(jv::testing::playAndHoldOnOnePicture(*window, media->video));
  QDir().mkpath(JV_ARTIFACTS_DIR);
  for (int style : {0, 1}) {
    window->menuController()->controlstyle = style;
    window->setupControlView(style);
    window->showControlView();
    ASSERT_NO_FATAL_FAILURE(waitForBar(style));
    const QImage image = shot();
    image.save(
        QStringLiteral(JV_ARTIFACTS_DIR "/appearance-%1-bar-%2.png").arg(GetParam()).arg(style));
    const QList<QWidget*> controls = {
        windowParts(window).playerButton,     windowParts(window).backwardButton,
        windowParts(window).forwardButton,    windowParts(window).voiceControlButton,
        windowParts(window).settingButton,    windowParts(window).pipButton,
        windowParts(window).windowSizeButton, windowParts(window).frontButton,
        windowParts(window).timeTextField,    windowParts(window).remainTimeTextField,
        windowParts(window).clarityButton,    windowParts(window).videoSpeedButton};
    expectLegible(image, controls, style == 1 ? "bottom bar" : "floating bar");
  }
  // The settings panel, each of its tabs.
  SettingViewController& setting = *window->sidePanels()->settingController;
  window->setSettingEnabled(true);
  window->updateSettingWithIsHidden(false, false);
  for (int tab : {SettingViewController::subtitle, SettingViewController::audio,
                  SettingViewController::more}) {
    setting.selectTab(tab);
    runEventLoopFor(300);
    const QImage image = shot();
    image.save(
        QStringLiteral(JV_ARTIFACTS_DIR "/appearance-%1-setting-%2.png").arg(GetParam()).arg(tab));
    QList<QWidget*> controls;
    for (QLabel* label : setting.findChildren<QLabel*>()) controls << label;
    for (QAbstractButton* button : setting.findChildren<QAbstractButton*>()) controls << button;
    expectLegible(image, controls, "settings panel");
  }
}

// Switched while the player runs (the Appearance menu), the bars follow.
TEST_P(AppearanceTest, ASwitchWhilePlayingKeepsTheBarsLegible) {
  ASSERT_NO_FATAL_FAILURE(jv::testing::playAndHoldOnOnePicture(*window, media->video));
  const bool light = QString(GetParam()) == "lightappearance";
  ThemeColorManager::shard().userSelectTheme(light ? "darkappearance" : "lightappearance");
  ASSERT_EQ(ThemeColorManager::shard().appTheme.rawValue(), light ? 0 : 1);
  for (int style : {0, 1}) {
    window->menuController()->controlstyle = style;
    window->setupControlView(style);
    window->showControlView();
    ASSERT_NO_FATAL_FAILURE(waitForBar(style));
    const QList<QWidget*> controls = {
        windowParts(window).playerButton,  windowParts(window).voiceControlButton,
        windowParts(window).settingButton, windowParts(window).pipButton,
        windowParts(window).timeTextField, windowParts(window).clarityButton};
    expectLegible(shot(), controls, style == 1 ? "bottom bar, switched" : "floating bar, switched");
  }
}

INSTANTIATE_TEST_SUITE_P(BothAppearances, AppearanceTest,
                         ::testing::Values("darkappearance", "lightappearance"));

}  // namespace
