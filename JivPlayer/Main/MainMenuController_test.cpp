// The main menu in a window's menu bar, offscreen, with a fake engine behind
// the host: titles in both languages, the checks' states, and the actions'
// calls and stored choices. Items are found by their object names.
#include "Main/MainMenuController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QMap>
#include <QMessageBox>
#include <gtest/gtest.h>

#include "JVBasicService/LocalizableManager.h"
#include "Main/MainMenuConstant.h"
#include "platform/DefaultsStore.h"
#include "platform/testing/TestHome.h"

using namespace main_menu;

namespace {

struct FakeEngine {
  PlayerFacts facts;
  QMap<qint64, QString> config{{104, "100"}, {106, "1.777778"}};
  qint64 duration = 60000;
  QStringList calls;
  qint64 jumpAnswer = -1;
  int loop = 0;
  std::vector<Track> tracks;
  int channel = 0;
  double offset = 0;
  bool muted = false;
};

class MainMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    jv::DefaultsStore::setStandard(nullptr);
    LocalizableManager::shareInstance().setLanguage(QStringLiteral("en"));
    window.resize(800, 450);
    window.move(100, 100);
    // The renderer's video menu is there before the main menu is built.
    QMenu* video = window.menuBar()->addMenu(QStringLiteral("Video"));
    video->setObjectName(QStringLiteral("videoMenu"));
    engine.facts.state = 4;
    engine.facts.videoWidth = 1280;
    engine.facts.videoHeight = 720;
    engine.facts.speedText = "100";
  }
  void TearDown() override {
    LocalizableManager::shareInstance().setLanguage(QStringLiteral("en"));
    jv::DefaultsStore::setStandard(nullptr);
  }

  void build() {
    MainMenuHost host;
    host.window = &window;
    host.facts = [this] {
      PlayerFacts f = engine.facts;
      f.speedText = engine.config.value(104);
      return f;
    };
    host.getConfig = [this](qint64 id) { return engine.config.value(id); };
    host.setConfig = [this](qint64 id, const QString& v) {
      engine.config[id] = v;
      engine.calls << QStringLiteral("config %1 %2").arg(id).arg(v);
    };
    host.duration = [this] { return engine.duration; };
    host.seekPrecisely = [this](qint64 ms) { engine.calls << QStringLiteral("seek %1").arg(ms); };
    host.closeMedia = [this] { engine.calls << "close"; };
    host.hideSidePanels = [this] { engine.calls << "hidePanels"; };
    host.playFromBegin = [this] { engine.calls << "fromBegin"; };
    host.enterFullScreen = [this] { engine.calls << "fullScreen"; };
    host.askJumpPosition = [this] { return engine.jumpAnswer; };
    host.loopMode = [this] { return engine.loop; };
    host.setLoopMode = [this](int mode) {
      engine.loop = mode;
      engine.calls << QStringLiteral("loop %1").arg(mode);
    };
    host.windowFrontChanged = [this](int mode) { engine.calls << QStringLiteral("front %1").arg(mode); };
    host.playlistAllowance = [] { return 0.0; };
    host.audioTracks = [this] { return engine.tracks; };
    host.audioTrackChosen = [this](int id) { engine.calls << QStringLiteral("remember track %1").arg(id); };
    host.audioChannel = [this] { return engine.channel; };
    host.audioChannelChosen = [this](int mode) {
      engine.channel = mode;
      engine.calls << QStringLiteral("remember channel %1").arg(mode);
    };
    host.audioOffset = [this] { return engine.offset; };
    host.audioOffsetChanged = [this](double s) { engine.offset = s; };
    host.volume = [] { return 42.7; };
    host.muted = [this] { return engine.muted; };
    menu.buildMenuBar(*window.menuBar(), std::move(host));
  }
  QAction* item(const char* name) {
    QAction* a = menu.item(name);
    EXPECT_NE(a, nullptr) << name;
    return a;
  }
  void open(const char* menuName) { emit menu.menu(menuName)->aboutToShow(); }
  static jv::DefaultsStore& defaults() { return jv::DefaultsStore::standard(); }

  jv::testing::TestHome home;
  QMainWindow window;
  FakeEngine engine;
  MainMenuController menu;
};

// Every action under the menu bar, the top-level menus' included.
QList<QAction*> allActions(QMenuBar* bar) {
  QList<QAction*> out = bar->actions();
  for (QMenu* m : bar->findChildren<QMenu*>()) out += m->actions();
  return out;
}

}  // namespace

TEST_F(MainMenuTest, EveryTitleComesFromTheLanguageTablesInEnglishAndChinese) {
  build();
  QMap<QString, QString> english;
  for (const char* language : {"en", "zh-CN"}) {
    LocalizableManager::shareInstance().setLanguage(QString::fromLatin1(language));
    for (QAction* a : allActions(window.menuBar())) {
      if (a->isSeparator() || a->objectName().isEmpty()) continue;
      const QString key = a->property("titleKey").toString();
      if (key.isEmpty()) continue;  // the renderer's own menu
      const QString text = a->text();
      EXPECT_FALSE(text.isEmpty()) << a->objectName().toStdString();
      EXPECT_NE(text, key) << language << " " << key.toStdString();
      EXPECT_FALSE(text.contains("menu_item") || text.contains("meun_") || text.contains("%@"))
          << language << " " << text.toStdString();
      if (QString::fromLatin1(language) == "en") {
        english[a->objectName()] = text;
      } else if (a->objectName() == "playbackMenuItem" || a->objectName() == "halfSizeItem") {
        EXPECT_NE(text, english.value(a->objectName())) << "the title follows the language";
      }
    }
  }
  EXPECT_EQ(menu.menu("playbackMenu")->title(), QString::fromUtf8("播放"));
  EXPECT_EQ(item("speedTitleItem")->text(), QString::fromUtf8("倍速：1x"));
  // The menus sit around the renderer's video menu.
  const QList<QAction*> top = window.menuBar()->actions();
  ASSERT_GE(top.size(), 7);
  EXPECT_EQ(top[0]->menu()->objectName(), "appMenu");
  EXPECT_EQ(top[1]->menu()->objectName(), "fileMenu");
  EXPECT_EQ(top[2]->menu()->objectName(), "videoMenu");
  EXPECT_EQ(top[3]->menu()->objectName(), "audioMenu");
  EXPECT_EQ(top[4]->menu()->objectName(), "playbackMenu");
}

TEST_F(MainMenuTest, StoredChoicesAtStart) {
  defaults().set("systemVersionKey", "10.9");
  defaults().set("appearanceKey", "lightappearance");
  defaults().set("dynamicImageFormatKey", "apng");
  defaults().set("windowFrontKey", 7);
  defaults().set("qualityLevelKey", 3);
  build();
  // 10.9 to the running version is no upgrade only when the versions are
  // the same or newer; the stored light choice holds unless it is an upgrade.
  const bool upgrade = versionIsOlder("10.9", defaults().string("systemVersionKey").value_or(""));
  EXPECT_EQ(item("darkAppearanceItem")->isChecked(), upgrade);
  EXPECT_EQ(item("lightAppearanceItem")->isChecked(), !upgrade);
  EXPECT_TRUE(item("apngItem")->isChecked());
  EXPECT_FALSE(item("gifItem")->isChecked());
  EXPECT_TRUE(item("windowFrontNeverItem")->isChecked());
  EXPECT_EQ(menu.windowFrontTitle(), 0);
  EXPECT_TRUE(engine.calls.contains("front 0"));
  EXPECT_TRUE(item("quality3Item")->isChecked());
  EXPECT_DOUBLE_EQ(menu.screenShotFrameRate(), 0.33);
}

TEST_F(MainMenuTest, FirstStartWritesTheDefaults) {
  build();
  EXPECT_EQ(defaults().string("appearanceKey"), QString("darkappearance"));
  EXPECT_EQ(defaults().string("dynamicImageFormatKey"), QString("gif"));
  EXPECT_EQ(defaults().integer("qualityLevelKey"), 1);
  EXPECT_TRUE(item("gifItem")->isChecked());
  EXPECT_TRUE(item("quality1Item")->isChecked());
  EXPECT_FALSE(defaults().string("systemVersionKey").value_or("").isEmpty());
}

TEST_F(MainMenuTest, PlayMenuFollowsTheEngineState) {
  build();
  defaults().remove("frameSeekKey");
  open("playbackMenu");
  EXPECT_EQ(defaults().string("frameSeekKey"), QString("keyFrameSeekID"));
  EXPECT_TRUE(item("keyFrameSeekItem")->isChecked());
  struct Case {
    qint64 state;
    bool enabled;
    const char* title;
  } cases[] = {{2, true, "Play"}, {3, true, "Play"}, {4, true, "Pause"}, {5, true, "Pause"}, {0, false, nullptr}};
  for (const Case& c : cases) {
    engine.facts.state = c.state;
    open("playbackMenu");
    EXPECT_EQ(item("playItem")->isEnabled(), c.enabled) << c.state;
    if (c.title) EXPECT_EQ(item("playItem")->text(), QString::fromLatin1(c.title)) << c.state;
    EXPECT_EQ(item("jumpItem")->isEnabled(), c.enabled) << c.state;
  }
  engine.facts.state = 4;
  engine.facts.gifMode = true;
  open("playbackMenu");
  EXPECT_FALSE(item("playItem")->isEnabled());
  EXPECT_FALSE(item("addSpeedItem")->isEnabled());
  engine.facts.gifMode = false;
  engine.facts.liveStream = true;
  menu.checkisLiveStream();
  EXPECT_FALSE(item("forwardSeekItem")->isEnabled() || item("jumpItem")->isEnabled() ||
               item("addSpeedItem")->isEnabled() || item("accurateSeekItem")->isEnabled());
  // Opening the menu runs the speed check after the live-stream check, so
  // only the seek items stay off.
  open("playbackMenu");
  EXPECT_TRUE(item("playItem")->isEnabled());
  EXPECT_FALSE(item("forwardSeekItem")->isEnabled() || item("jumpItem")->isEnabled() ||
               item("accurateSeekItem")->isEnabled());
}

TEST_F(MainMenuTest, SpeedItemsStepTheEngineAndRetitle) {
  build();
  for (int i = 0; i < 5; ++i) item("addSpeedItem")->trigger();
  EXPECT_EQ(engine.config.value(104), "150");
  EXPECT_EQ(item("speedTitleItem")->text(), QString("Speed: 1.50x"));
  for (int i = 0; i < 5; ++i) item("addSpeedItem")->trigger();
  EXPECT_EQ(engine.config.value(104), "200");
  EXPECT_FALSE(item("addSpeedItem")->isEnabled());
  item("resetSpeedItem")->trigger();
  EXPECT_EQ(engine.config.value(104), "100");
  EXPECT_EQ(item("speedTitleItem")->text(), QString("Speed: 1x"));
  for (int i = 0; i < 7; ++i) item("reduceSpeedItem")->trigger();
  EXPECT_EQ(engine.config.value(104), "50");
  EXPECT_FALSE(item("reduceSpeedItem")->isEnabled());
  EXPECT_TRUE(engine.calls.contains("hidePanels"));
}

TEST_F(MainMenuTest, AccurateSeekAsksFirstAndCancelKeepsEverything) {
  build();
  open("playbackMenu");  // stores the key-frame mode
  item("accurateSeekItem")->trigger();
  auto* alert = qobject_cast<QMessageBox*>(menu.pendingAlert());
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
  EXPECT_EQ(alert->text(), QString::fromUtf8("提示"));
  alert->findChild<QAbstractButton*>("alertSecondButton")->click();  // "取消"
  EXPECT_TRUE(item("keyFrameSeekItem")->isChecked());
  EXPECT_FALSE(item("accurateSeekItem")->isChecked());
  EXPECT_EQ(defaults().string("frameSeekKey"), QString("keyFrameSeekID"));

  item("accurateSeekItem")->trigger();
  alert = qobject_cast<QMessageBox*>(menu.pendingAlert());
  ASSERT_NE(alert, nullptr);
  alert->findChild<QAbstractButton*>("alertFirstButton")->click();  // "确定"
  EXPECT_TRUE(item("accurateSeekItem")->isChecked());
  EXPECT_FALSE(item("keyFrameSeekItem")->isChecked());
  EXPECT_EQ(defaults().string("frameSeekKey"), QString("accurateSeekID"));
  QApplication::processEvents();

  // Chosen again while stored: no alert.
  item("accurateSeekItem")->trigger();
  QApplication::processEvents();
  EXPECT_EQ(menu.pendingAlert(), nullptr);
  EXPECT_TRUE(menu.getIsaccurateSeek(EventKind::keyDown));

  // The shortcut mode: key-frame for keys, accurate for a mouse click.
  item("shotcutFrameSeekItem")->trigger();
  qobject_cast<QMessageBox*>(menu.pendingAlert())->findChild<QAbstractButton*>("alertFirstButton")->click();
  EXPECT_FALSE(menu.getIsaccurateSeek(EventKind::keyDown));
  EXPECT_FALSE(menu.getIsaccurateSeek(EventKind::keyUp));
  EXPECT_TRUE(menu.getIsaccurateSeek(EventKind::mouse));
  QApplication::processEvents();
}

TEST_F(MainMenuTest, JumpAnswers) {
  build();
  engine.jumpAnswer = -1;
  item("jumpItem")->trigger();
  engine.jumpAnswer = 61000;
  item("jumpItem")->trigger();
  engine.jumpAnswer = 1000;
  item("jumpItem")->trigger();
  QStringList engineCalls;
  for (const QString& c : engine.calls)
    if (c == "close" || c.startsWith("seek")) engineCalls << c;
  EXPECT_EQ(engineCalls, QStringList({"close", "seek 1000"}));
}

TEST_F(MainMenuTest, WindowMenuSizesAndFront) {
  build();
  open("windowMenu");
  EXPECT_TRUE(item("doubleSizeItem")->isEnabled());
  EXPECT_EQ(item("fullScreenItem")->text(), LocalizableManager::string("menu_item_title_full"));
  engine.facts.fullScreen = true;
  open("windowMenu");
  EXPECT_FALSE(item("doubleSizeItem")->isEnabled());
  EXPECT_EQ(item("fullScreenItem")->text(), LocalizableManager::string("menu_item_title_exit_full"));

  // Adapt does nothing in full screen; half size resizes about the centre.
  const QRect before = window.geometry();
  item("adaptSizeItem")->trigger();
  EXPECT_EQ(window.geometry(), before);
  item("halfSizeItem")->trigger();
  const QRect after = window.geometry();
  EXPECT_EQ(after.width(), 640);
  EXPECT_EQ(after.height(), 360);
  EXPECT_EQ(after.center(), before.center());

  // No picture ratio: nothing moves.
  engine.config[106] = "";
  item("originSizeItem")->trigger();
  EXPECT_EQ(window.geometry(), after);
  menu.applyLongSideWindowSize();
  EXPECT_EQ(window.geometry(), after);

  item("windowFrontPlayingItem")->trigger();
  EXPECT_EQ(menu.windowFrontTitle(), 2);
  EXPECT_EQ(defaults().integer("windowFrontKey"), 2);
  EXPECT_TRUE(engine.calls.contains("front 2"));
  EXPECT_FALSE(item("windowFrontNeverItem")->isChecked());
  // The window's always-on-top button hands over the item itself.
  menu.clickWindowFrontAction(item("windowFrontAlwaysItem"));
  EXPECT_EQ(menu.windowFrontTitle(), 1);
  EXPECT_EQ(defaults().integer("windowFrontKey"), 1);
  menu.clickWindowFrontAction(static_cast<QAction*>(nullptr));
  EXPECT_EQ(menu.windowFrontTitle(), 1);
}

TEST_F(MainMenuTest, CaptureQualityAndLoopMode) {
  build();
  item("quality3Item")->trigger();
  EXPECT_EQ(defaults().integer("qualityLevelKey"), 3);
  EXPECT_DOUBLE_EQ(menu.screenShotFrameRate(), 0.33);
  item("quality3Item")->setChecked(false);
  EXPECT_DOUBLE_EQ(menu.screenShotFrameRate(), 0.1);

  open("captureMenu");
  EXPECT_TRUE(item("screenShotItem")->isEnabled());
  engine.facts.videoWidth = 0;  // audio only
  open("captureMenu");
  EXPECT_FALSE(item("screenShotItem")->isEnabled());
  engine.facts.videoWidth = 1280;
  engine.facts.gifMode = true;
  open("captureMenu");
  EXPECT_FALSE(item("qualityMenuItem")->isEnabled());

  // Play from the beginning without media still hides the panels.
  engine.facts.state = 0;
  engine.calls.clear();
  item("playFromBeginItem")->trigger();
  EXPECT_EQ(engine.calls, QStringList({"hidePanels"}));

  open("loopModeMenu");
  item("loopRepeatItem")->trigger();
  EXPECT_EQ(engine.loop, 1);
  EXPECT_TRUE(item("loopRepeatItem")->isChecked());
  EXPECT_FALSE(item("loopListItem")->isChecked());
}

TEST_F(MainMenuTest, TheMenuBarIsHiddenInFullScreen) {
  build();
  window.show();
  EXPECT_FALSE(window.menuBar()->isHidden());
  window.showFullScreen();
  QApplication::processEvents();
  EXPECT_TRUE(window.menuBar()->isHidden());
  window.showNormal();
  QApplication::processEvents();
  EXPECT_FALSE(window.menuBar()->isHidden());
}

TEST_F(MainMenuTest, AudioTracksChannelsAndOffset) {
  build();
  // No tracks: one disabled "None".
  emit menu.menu("audioTrackMenu")->aboutToShow();
  QList<QAction*> items = menu.menu("audioTrackMenu")->actions();
  ASSERT_EQ(items.size(), 1);
  EXPECT_FALSE(items[0]->isEnabled());
  EXPECT_EQ(items[0]->text(), "None");

  engine.tracks = {{1, "English"}, {2, "Commentary"}};
  engine.config[403] = "1";
  emit menu.menu("audioTrackMenu")->aboutToShow();
  ASSERT_NE(item("audioTrack1Item"), nullptr);
  EXPECT_TRUE(item("audioTrack1Item")->isChecked());
  item("audioTrack2Item")->trigger();
  EXPECT_EQ(engine.config.value(403), "2");
  EXPECT_TRUE(item("audioTrack2Item")->isChecked());
  // The marked track clicked clears the track.
  item("audioTrack2Item")->trigger();
  EXPECT_EQ(engine.config.value(403), "-1");
  EXPECT_TRUE(engine.calls.contains("remember track -1"));

  // Channels: the current one clicked changes nothing.
  item("audioStereoItem")->trigger();
  EXPECT_FALSE(engine.config.contains(423));
  item("audioLeftItem")->trigger();
  EXPECT_EQ(engine.config.value(423), "1");
  EXPECT_TRUE(engine.calls.contains("remember channel 1"));
  EXPECT_TRUE(item("audioLeftItem")->isChecked());
  EXPECT_FALSE(item("audioStereoItem")->isChecked());

  // The offset: three steps show 1.5 s, a reset sends 0.
  engine.config[403] = "1";
  open("audioMenu");
  EXPECT_TRUE(item("audioOffsetItem")->text().endsWith(": 0s"));
  EXPECT_TRUE(item("audioOffsetIncreaseItem")->isEnabled());
  for (int i = 0; i < 3; ++i) item("audioOffsetIncreaseItem")->trigger();
  EXPECT_TRUE(item("audioOffsetItem")->text().endsWith(": 1.5s")) << item("audioOffsetItem")->text().toStdString();
  EXPECT_EQ(engine.config.value(422), "1500");
  item("audioOffsetResetItem")->trigger();
  EXPECT_EQ(engine.config.value(422), "0");
  EXPECT_TRUE(item("currentVolumeItem")->text().endsWith(": 42%"));
  engine.muted = true;
  open("audioMenu");
  EXPECT_EQ(item("muteItem")->text(), LocalizableManager::string("menu_item_title_audio_mute_cancel"));
  engine.config[403] = "-1";
  open("audioMenu");
  EXPECT_FALSE(item("audioOffsetIncreaseItem")->isEnabled());
  engine.facts.gifMode = true;
  open("audioMenu");
  EXPECT_FALSE(menu.menu("audioMenu")->menuAction()->isEnabled());
}
