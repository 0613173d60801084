// Screenshots of the settings panel's four tabs and of the style-filter
// panel (with the looks the build made) in the dark and the light theme,
// taken under a virtual X server and kept as build artifacts; the walk over
// every widget finds no raw language key.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QTest>

#include "SidePanels/FilterViewController.h"
#include "View/RawKeyWalk.h"
#include "SidePanels/SettingViewController.h"
#include "View/ShotsUnderX.h"
#include "JVTheme/ThemeColorManager.h"
#include "Setting/SettingService.h"
#include "platform/MainQueue.h"
#include "platform/testing/TestHome.h"

namespace {

// The shots are taken only when this variable is set. The outer test passes its name to runTest,
// so an ordinary run of the test binary skips TakeShots.
constexpr const char* kTabShotsVariable = "JV_SETTING_TAB_SHOTS";
// The order follows the indices given to selectTab, and there must be an entry for each index
// below kTabCount; otherwise a picture gets the wrong name or the lookup leaves the array.
const char* const kTabNames[] = {"subtitle", "audio", "more", "video"};

QString tabShotPath(const QString& name) { return QStringLiteral(JV_ARTIFACTS_DIR "/") + name; }

// Two themes with four tabs and one filter panel each make ten names. They must match the names
// TakeShots builds, because the outer test deletes and then looks for exactly these files.
QStringList expectedShots() {
  QStringList out;
  for (const char* theme : {"dark", "light"}) {
    for (const char* tab : kTabNames) out << QStringLiteral("setting-%1-%2.png").arg(tab, theme);
    out << QStringLiteral("filter-panel-%1.png").arg(theme);
  }
  return out;
}

TEST(SettingTabShotsUnderX, TakeShots) {
  if (qEnvironmentVariableIsEmpty(kTabShotsVariable))
    GTEST_SKIP() << "runs under Xvfb from SettingTabScreenshots";
  jv::testing::TestHome home;
  auto queue = std::make_shared<jv::DrainableQueue>();
  // Work posted to the main queue waits here until drain is called, which lets the test decide
  // when it runs.
  jv::MainQueue::install(queue);
  SettingService::resetForTesting();
  SettingViewController::Hooks hooks;
  // The hooks capture this map by reference. The window and its child panels are declared later
  // and so destroyed earlier, which keeps the map alive for as long as a panel can call them.
  QMap<qint64, QString> configs{
      {104, "100"}, {402, "0,aac,eng,2,44100,0,Stereo;1,ac3,jpn,6,48000,0,Surround;"}, {403, "1"}};
  // An id that is not in the map yields an empty string.
  hooks.getConfig = [&](qint64 id) { return configs.value(id); };
  hooks.setConfig = [&](qint64 id, const QString& v) {
    configs[id] = v;
    return 0;
  };
  hooks.audio.getConfig = hooks.getConfig;
  hooks.audio.setConfig = hooks.setConfig;
  hooks.audio.rememberTrack = [](const AudioTrackModel&) {};
  hooks.audio.storeOffset = [](double) {};
  hooks.audio.trackPick = [] {};
  hooks.more.setConfig = hooks.setConfig;
  hooks.more.reportClick = [](const QString&) {};
  hooks.video.getConfig = hooks.getConfig;
  hooks.video.setConfig = hooks.setConfig;
  hooks.video.count = [](const QString&) {};
  hooks.video.videoAspectRatio = [] { return 16.0 / 9.0; };
  hooks.video.videoWidth = [] { return 1280; };
  hooks.video.videoHeight = [] { return 720; };
  hooks.video.equalizerValue = [](VideoEqualizerType t) {
    return t == VideoEqualizerTypeBrightness ? 0.7 : 0.5;
  };
  hooks.video.setEqualizerValue = [](double, VideoEqualizerType) {};
  QWidget window;
  window.resize(900, 560);
  QPalette backdrop = window.palette();
  backdrop.setColor(QPalette::Window, QColor(0x10, 0x10, 0x10));
  window.setPalette(backdrop);
  window.setAutoFillBackground(true);
  auto* panel = new SettingViewController(&window, hooks);
  // Starting at 900 minus the designed width puts the panel's right edge on the window's; the
  // filter panel takes the left edge, so both fit in one window.
  panel->setGeometry(900 - SettingViewController::designedWidth, 0,
                     SettingViewController::designedWidth, 560);
  auto* filter = new FilterViewController(&window, QStringLiteral(JV_LOOKS_DIR));
  filter->setGeometry(0, 0, FilterViewController::kWidth, 560);
  window.show();
  queue->drain();  // the filter panel marks the look in force
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ThemeColorManager& theme = ThemeColorManager::shard();
  for (int light = 0; light < 2; ++light) {
    // The shared theme is set before either panel is repainted, since the filter panel's
    // applyTheme is given no theme of its own.
    theme.appTheme = light ? AppTheme::light : AppTheme::dark;
    panel->applyTheme(light);
    filter->applyTheme();
    const QString themeName = light ? QStringLiteral("light") : QStringLiteral("dark");
    for (int tab = 0; tab < SettingViewController::kTabCount; ++tab) {
      panel->selectTab(tab);
      // Lets the event loop handle pending layout and paint events before the picture is taken.
      QTest::qWait(50);
      const QPixmap shot = panel->grab();
      ASSERT_FALSE(shot.isNull());
      EXPECT_TRUE(shot.save(
          tabShotPath(QStringLiteral("setting-%1-%2.png").arg(kTabNames[tab], themeName))));
      // Repeated for every tab in both themes.
      EXPECT_TRUE(jv::testing::rawKeysShown(panel).isEmpty())
          << jv::testing::rawKeysShown(panel).join('\n').toStdString();
    }
    QTest::qWait(50);
    EXPECT_TRUE(
        filter->grab().save(tabShotPath(QStringLiteral("filter-panel-%1.png").arg(themeName))));
    EXPECT_TRUE(jv::testing::rawKeysShown(filter).isEmpty());
  }
  // The theme object and the installed queue outlive this test, so both are put back: dark again,
  // and no reference left to the local queue.
  theme.appTheme = AppTheme::dark;
  jv::MainQueue::install(nullptr);
}

// Starts the virtual display, runs TakeShots in a child process on it, and then judges the files
// that the child left behind.
TEST(SettingTabScreenshots, FourTabsAndTheFilterPanelInBothThemesUnderXvfb) {
  jv::testing::XvfbServer xvfb("1280x720x24");
  ASSERT_FALSE(xvfb.display().isEmpty()) << "Xvfb did not start";
  QDir().mkpath(JV_ARTIFACTS_DIR);
  // Without this, pictures from an earlier run could satisfy the checks below even if the child
  // wrote none.
  for (const QString& name : expectedShots()) QFile::remove(tabShotPath(name));
  const jv::testing::ChildRun shots =
      xvfb.runTest(kTabShotsVariable, "SettingTabShotsUnderX.TakeShots");
  // A fatal failure inside a helper only leaves that helper; the macro makes it stop this test as
  // well.
  ASSERT_NO_FATAL_FAILURE(jv::testing::expectChildPassed(shots));
  for (const QString& name : expectedShots()) {
    const QImage image(tabShotPath(name));
    EXPECT_FALSE(image.isNull()) << name.toStdString();
  }
  // The themes differ on screen: the panel's face is dark in one, light in
  // the other.
  const QImage dark(tabShotPath(QStringLiteral("setting-video-dark.png")));
  const QImage light(tabShotPath(QStringLiteral("setting-video-light.png")));
  ASSERT_FALSE(dark.isNull());
  ASSERT_FALSE(light.isNull());
  // The sample lies 4 pixels in from the left and bottom edges, at (4, 556) in a 560-high picture.
  // Lightness runs from 0 to 255, and the wide gap between 80 and 180 tolerates small colour
  // changes.
  EXPECT_LT(dark.pixelColor(4, dark.height() - 4).lightness(), 80);
  EXPECT_GT(light.pixelColor(4, light.height() - 4).lightness(), 180);
}

}  // namespace
