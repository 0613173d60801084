// The main menu in a window's menu bar, offscreen, with a fake engine behind
// the host: titles in both languages, the checks' states, and the actions'
// calls and stored choices. Items are found by their object names.
#include "Main/MainMenuController.h"
#include "MediaInfo/MediaInfoWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QMap>
#include <QMessageBox>
#include <QJsonValue>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "JVBasicService/LocalizableManager.h"
#include "Main/BundleManager.h"
#include "Main/DataStaticManager.h"
#include "Main/MainMenuConstant.h"
#include "platform/DefaultsStore.h"
#include "platform/testing/TestHome.h"

using namespace main_menu;

namespace {

// Stands in for the player behind the host callbacks. Tests change its fields between steps; the
// callbacks read them when called, so a change takes effect at the next check or click without
// building the menu again. calls keeps one text line per logged action, in order, and a test picks
// out the lines it cares about.
struct FakeEngine {
  PlayerFacts facts;
  // Keyed by the number orbConfigNumber() gives, with text values. 104 is the speed in percent and
  // 106 the picture's width divided by its height, here 1280 / 720 = 1.777778. A key that was
  // never set reads as an empty string, which is how contains() can show that nothing was sent.
  QMap<qint64, QString> config{{104, "100"}, {106, "1.777778"}};
  // In milliseconds. JumpAnswers depends on this length: 61000 lies past the end and 1000 inside
  // it.
  qint64 duration = 60000;
  QStringList calls;
  qint64 jumpAnswer = -1;
  int loop = 0;
  std::vector<Track> tracks;
  int channel = 0;
  double offset = 0;
  bool muted = false;
  qint64 panorama = 0;
  std::vector<FilterEntry> filters;
  // The name of the unfiltered picture. It equals the first entry of the list in the style filter
  // test, so that entry starts ticked there.
  QString currentFilter = QStringLiteral("原画质");
  int ratioIndex = 0;
  std::vector<OutputDevice> devices;
  std::vector<OutputDevice> defaultDevices;
  MediaFacts media;
};

// Holds a window with a video menu, the fake engine and the controller under test. SetUp() does
// not build the menu: each test first stores its defaults and sets the engine's fields, then calls
// build(), because the stored choices are read while the bar is built.
class MainMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store is shared by the whole process, so it is reset here and again in TearDown(). A
    // choice kept from one test would otherwise change the next one; FirstStartWritesTheDefaults
    // needs a store with nothing in it.
    jv::DefaultsStore::setStandard(nullptr);
    // The language is process-wide too, and many tests compare English titles word for word.
    LocalizableManager::shareInstance().setLanguage(QStringLiteral("en"));
    window.resize(800, 450);
    window.move(100, 100);
    // The renderer's video menu is there before the main menu is built.
    QMenu* video = window.menuBar()->addMenu(QStringLiteral("Video"));
    // The name has to be set before build(): tests open this menu through menu.menu("videoMenu")
    // and check its place in the bar by the same name.
    video->setObjectName(QStringLiteral("videoMenu"));
    // State 4 is one of the two in which the play item reads "Pause". Together with a picture
    // width above 0 it leaves the playback, picture and capture items enabled unless a test
    // changes a fact.
    engine.facts.state = 4;
    engine.facts.videoWidth = 1280;
    engine.facts.videoHeight = 720;
    // Replaced in the facts the menu sees: build() takes the speed text from config 104, so a test
    // that wants another speed must set that entry.
    engine.facts.speedText = "100";
  }
  void TearDown() override {
    // A test may have installed a manager whose callbacks capture this fixture. It has to go
    // before the fixture is destroyed, or a later use would call into freed memory.
    BundleManager::resetShared();
    LocalizableManager::shareInstance().setLanguage(QStringLiteral("en"));
    jv::DefaultsStore::setStandard(nullptr);
  }

  // Wires every host callback used here to the fake engine and builds the bar. The lambdas capture
  // the fixture, so they are valid as long as it lives. Call it once per test, after the starting
  // state is set; a second buildMenuBar() does nothing.
  void build() {
    MainMenuHost host;
    host.window = &window;
    // Works on a copy and puts in the speed last sent through setConfig, as a real engine would
    // report it. That closes the loop for the speed items: a step writes 104, the next facts carry
    // the new value, and the title and the limits follow from it.
    host.facts = [this] {
      PlayerFacts f = engine.facts;
      f.speedText = engine.config.value(104);
      return f;
    };
    host.getConfig = [this](OrbConfigId id) { return engine.config.value(orbConfigNumber(id)); };
    // Keeps the value and logs the call, so a test can check either the last value of a key or the
    // fact that it was sent.
    host.setConfig = [this](OrbConfigId c, const QString& v) {
      const qint64 id = orbConfigNumber(c);
      engine.config[id] = v;
      engine.calls << QStringLiteral("config %1 %2").arg(id).arg(v);
    };
    host.duration = [this] { return engine.duration; };
    host.seekPrecisely = [this](qint64 ms) { engine.calls << QStringLiteral("seek %1").arg(ms); };
    host.closeMedia = [this] { engine.calls << "close"; };
    host.hideSidePanels = [this] { engine.calls << "hidePanels"; };
    host.playFromBegin = [this] { engine.calls << "fromBegin"; };
    host.enterFullScreen = [this] { engine.calls << "fullScreen"; };
    // Answers at once in place of a dialog. The test sets jumpAnswer before it triggers the jump
    // item.
    host.askJumpPosition = [this] { return engine.jumpAnswer; };
    host.loopMode = [this] { return engine.loop; };
    // The mode is kept as well as logged, since loopMode() is read back to decide which loop item
    // is ticked.
    host.setLoopMode = [this](int mode) {
      engine.loop = mode;
      engine.calls << QStringLiteral("loop %1").arg(mode);
    };
    host.windowFrontChanged = [this](int mode) {
      engine.calls << QStringLiteral("front %1").arg(mode);
    };
    host.playlistAllowance = [] { return 0.0; };
    host.audioTracks = [this] { return engine.tracks; };
    // Logs the choice to be remembered. The switch itself goes through config 403, so the track
    // test checks both paths separately.
    host.audioTrackChosen = [this](int id) {
      engine.calls << QStringLiteral("remember track %1").arg(id);
    };
    host.audioChannel = [this] { return engine.channel; };
    // Stores the mode so that audioChannel() returns it afterwards; the menu compares a click with
    // that value to see whether anything changes.
    host.audioChannelChosen = [this](int mode) {
      engine.channel = mode;
      engine.calls << QStringLiteral("remember channel %1").arg(mode);
    };
    host.audioOffset = [this] { return engine.offset; };
    // The offset is kept in seconds here, while config 422 receives milliseconds: after three
    // steps this holds 1.5 and 422 holds "1500". Each step starts from the value kept here.
    host.audioOffsetChanged = [this](double s) { engine.offset = s; };
    // The fraction is there on purpose: the volume item must show 42%, so the value is cut off and
    // not rounded to 43.
    host.volume = [] { return 42.7; };
    host.muted = [this] { return engine.muted; };
    host.panoramaMode = [this] { return engine.panorama; };
    // Only logs; engine.panorama keeps its old value. A tick that moves right after a click
    // therefore comes from the click itself and not from reading the mode again.
    host.selectPanorama = [this](int raw) {
      engine.calls << QStringLiteral("panorama %1").arg(raw);
    };
    host.filterList = [this] { return engine.filters; };
    host.currentFilterName = [this] { return engine.currentFilter; };
    host.setCurrentFilterName = [this](const QString& name) { engine.currentFilter = name; };
    // The id fills %1 first, then the two-string arg() fills %2 and %3 in one pass, so a percent
    // sign inside a filter's name cannot be taken for a placeholder. The current filter is not
    // changed here.
    host.applyFilter = [this](const FilterChoice& f) {
      engine.calls << QStringLiteral("filter %1 %2 %3").arg(f.id).arg(f.name, f.path);
    };
    host.currentRatioIndex = [this] { return engine.ratioIndex; };
    host.changeVideoRatio = [this](int index) {
      engine.calls << QStringLiteral("ratio %1").arg(index);
    };
    host.rotateOrFlip = [this](int kind) { engine.calls << QStringLiteral("rotate %1").arg(kind); };
    // A bool prints as 1 or 0, which gives "cover hidden 1" when the box is hidden.
    host.setCoverViewHiddenState = [this](bool hidden) {
      engine.calls << QStringLiteral("cover hidden %1").arg(hidden);
    };
    host.enterSubtitleCoverMode = [this] { engine.calls << "cover mode"; };
    host.openSubtitle = [this] { engine.calls << "open subtitle"; };
    host.mediaFacts = [this] { return engine.media; };
    // The menu asks twice with different flags: the full list gives the rows, and the default-only
    // list tells which row to tick.
    host.outputDevices = [this](bool defaultOnly) {
      return defaultOnly ? engine.defaultDevices : engine.devices;
    };
    host.setDefaultOutputDevice = [this](const QString& title) {
      engine.calls << "device " + title;
    };
    host.changeChannelFormat = [this](const QString& text) { engine.calls << "layout " + text; };
    menu.buildMenuBar(*window.menuBar(), std::move(host));
  }
  // Uses EXPECT because ASSERT needs a function that returns void. A wrong name is printed in the
  // failure, and the null pointer is still handed back.
  QAction* item(const char* name) {
    QAction* a = menu.item(name);
    EXPECT_NE(a, nullptr) << name;
    return a;
  }
  // Emits the signal a real opening would send, so the checks tied to the menu run synchronously
  // and nothing has to be shown on the screen. The menu must exist, so build() comes first.
  void open(const char* menuName) { emit menu.menu(menuName)->aboutToShow(); }
  static jv::DefaultsStore& defaults() { return jv::DefaultsStore::standard(); }

  // The order of these members matters, since they are destroyed from the last to the first: the
  // controller goes while the window, the engine its callbacks read and the test home are all
  // still there.
  jv::testing::TestHome home;
  QMainWindow window;
  FakeEngine engine;
  MainMenuController menu;
};

// Every action under the menu bar, the top-level menus' included.
QList<QAction*> allActions(QMenuBar* bar) {
  // The bar's own actions are the top-level menus. findChildren() searches at every depth, so
  // submenus are covered, and a submenu's own title action is found among the actions of the menu
  // that holds it.
  QList<QAction*> out = bar->actions();
  for (QMenu* m : bar->findChildren<QMenu*>()) out += m->actions();
  return out;
}

// Switches the language after the menu is built and goes over all actions once per language, so it
// also shows that the titles are replaced in place with no rebuild.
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
      // Text equal to the key would mean the key was shown in place of its translation.
      EXPECT_NE(text, key) << language << " " << key.toStdString();
      // A title put together from parts can differ from its key and still contain a raw key or a
      // placeholder that was not filled in, so fragments are searched for as well.
      EXPECT_FALSE(text.contains("menu_item") || text.contains("meun_") || text.contains("%@"))
          << language << " " << text.toStdString();
      // English comes first in the loop, so the map is complete before the Chinese pass compares
      // with it. Two items stand for the rest in that comparison.
      if (QString::fromLatin1(language) == "en") {
        english[a->objectName()] = text;
      } else if (a->objectName() == "playbackMenuItem" || a->objectName() == "halfSizeItem") {
        EXPECT_NE(text, english.value(a->objectName())) << "the title follows the language";
      }
    }
  }
  // The loop ends in Chinese and the language is not set back, so these titles are expected in
  // Chinese. The speed of 100 percent reads as 1x.
  EXPECT_EQ(menu.menu("playbackMenu")->title(), QString::fromUtf8("播放"));
  EXPECT_EQ(item("speedTitleItem")->text(), QString::fromUtf8("倍速：1x"));
  // The menus sit around the renderer's video menu.
  const QList<QAction*> top = window.menuBar()->actions();
  // Guards the indexing below. The video menu was alone in the bar before the build; at index 2 it
  // shows that the application and file menus were put in front of it.
  ASSERT_GE(top.size(), 7);
  EXPECT_EQ(top[0]->menu()->objectName(), "appMenu");
  EXPECT_EQ(top[1]->menu()->objectName(), "fileMenu");
  EXPECT_EQ(top[2]->menu()->objectName(), "videoMenu");
  EXPECT_EQ(top[3]->menu()->objectName(), "audioMenu");
  EXPECT_EQ(top[4]->menu()->objectName(), "playbackMenu");
}

// The table's rows: each menu and submenu closed, each outlet built once
// with its row's title key, a tick where the row has one, and an action on
// every item that is not a title line.
TEST_F(MainMenuTest, EachRowOfTheTableIsBuiltOnceAsItSays) {
  build();
  int depth = 0;
  for (const MenuRow& row : MainMenuController::table()) {
    // The table is a flat list in which a menu or submenu row opens a level and an end row closes
    // one. The depth may never drop below 0 and must be 0 after the last row, or items would land
    // in the wrong menu.
    if (row.kind == RowKind::menu || row.kind == RowKind::submenu) ++depth;
    if (row.kind == RowKind::end) --depth;
    ASSERT_GE(depth, 0);
    // A row without a name has no outlet to look up; it counts for the nesting alone.
    if (!row.name) continue;
    EXPECT_TRUE(row.titleKey) << row.name;
    QList<QAction*> named;
    for (QAction* a : allActions(window.menuBar())) {
      if (a->objectName() == QLatin1String(row.name)) named << a;
    }
    // Menus are looked up through menu() and skip the item checks below, which are about ticks and
    // actions.
    if (row.kind == RowKind::menu || row.kind == RowKind::submenu) {
      EXPECT_NE(menu.menu(row.name), nullptr) << row.name;
      continue;
    }
    ASSERT_EQ(named.size(), 1) << row.name;
    EXPECT_EQ(named[0]->property("titleKey").toString(), QLatin1String(row.titleKey)) << row.name;
    EXPECT_EQ(named[0]->isCheckable(), row.kind == RowKind::check) << row.name;
    // Both directions are tested: a label row must have no action, and any other named item row
    // must have one.
    EXPECT_EQ(row.action != nullptr, row.kind != RowKind::label) << row.name;
  }
  EXPECT_EQ(depth, 0);
}

// Stores one value for each choice before the build and checks that each comes back as a tick,
// with one stored value that is out of range.
TEST_F(MainMenuTest, StoredChoicesAtStart) {
  defaults().set("systemVersionKey", "10.9");
  defaults().set("appearanceKey", "lightappearance");
  defaults().set("dynamicImageFormatKey", "apng");
  // The modes are 0, 1 and 2. A 7 names none of them and must fall back to "never", which is also
  // reported to the host as "front 0".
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

// Nothing is stored beforehand, so the values read here are the ones the build wrote: dark, gif
// and quality 1. The system version differs between machines, so it is only required not to be
// empty.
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
  // Removed after the build, so that the value found next must have been written by opening the
  // menu.
  defaults().remove("frameSeekKey");
  open("playbackMenu");
  EXPECT_EQ(defaults().string("frameSeekKey"), QString("keyFrameSeekID"));
  EXPECT_TRUE(item("keyFrameSeekItem")->isChecked());
  struct Case {
    qint64 state;
    bool enabled;
    // Null where the title is not checked: in state 0 the item is off and its text does not matter
    // to the test.
    const char* title;
  } cases[] = {{2, true, "Play"},
               {3, true, "Play"},
               {4, true, "Pause"},
               {5, true, "Pause"},
               {0, false, nullptr}};
  for (const Case& c : cases) {
    engine.facts.state = c.state;
    open("playbackMenu");
    EXPECT_EQ(item("playItem")->isEnabled(), c.enabled) << c.state;
    if (c.title) {
      EXPECT_EQ(item("playItem")->text(), QString::fromLatin1(c.title)) << c.state;
    }
    EXPECT_EQ(item("jumpItem")->isEnabled(), c.enabled) << c.state;
  }
  engine.facts.state = 4;
  // State 4 alone would enable these items, as the loop has just shown, so it is the gif mode that
  // turns them off.
  engine.facts.gifMode = true;
  open("playbackMenu");
  EXPECT_FALSE(item("playItem")->isEnabled());
  EXPECT_FALSE(item("addSpeedItem")->isEnabled());
  engine.facts.gifMode = false;
  engine.facts.liveStream = true;
  // Called directly because opening the menu would run the speed check afterwards and enable the
  // speed items again.
  menu.checkisLiveStream();
  // The four states are joined with "or", so this passes only if each of the items is off.
  EXPECT_FALSE(item("forwardSeekItem")->isEnabled() || item("jumpItem")->isEnabled() ||
               item("addSpeedItem")->isEnabled() || item("accurateSeekItem")->isEnabled());
  // Opening the menu runs the speed check after the live-stream check, so
  // only the seek items stay off.
  open("playbackMenu");
  EXPECT_TRUE(item("playItem")->isEnabled());
  EXPECT_FALSE(item("forwardSeekItem")->isEnabled() || item("jumpItem")->isEnabled() ||
               item("accurateSeekItem")->isEnabled());
}

// Starts at 100 and moves in steps of 10, with 200 as the upper limit and 50 as the lower one.
// Each trigger is a full round through setConfig and the facts.
TEST_F(MainMenuTest, SpeedItemsStepTheEngineAndRetitle) {
  build();
  // Five steps up from 100 give 150. The title shows two decimals here, but plain "1x" at normal
  // speed.
  for (int i = 0; i < 5; ++i) item("addSpeedItem")->trigger();
  EXPECT_EQ(engine.config.value(104), "150");
  EXPECT_EQ(item("speedTitleItem")->text(), QString("Speed: 1.50x"));
  // Five more steps reach exactly 200, where the item must turn itself off.
  for (int i = 0; i < 5; ++i) item("addSpeedItem")->trigger();
  EXPECT_EQ(engine.config.value(104), "200");
  EXPECT_FALSE(item("addSpeedItem")->isEnabled());
  item("resetSpeedItem")->trigger();
  EXPECT_EQ(engine.config.value(104), "100");
  EXPECT_EQ(item("speedTitleItem")->text(), QString("Speed: 1x"));
  // Seven steps down from 100 would lead to 30. The fifth reaches 50, and the last two must not go
  // below it.
  for (int i = 0; i < 7; ++i) item("reduceSpeedItem")->trigger();
  EXPECT_EQ(engine.config.value(104), "50");
  EXPECT_FALSE(item("reduceSpeedItem")->isEnabled());
  EXPECT_TRUE(engine.calls.contains("hidePanels"));
}

// Follows the confirmation through both answers. Triggering a checkable action flips its tick
// before any handler runs, so a cancel has to put the ticks back, not merely leave the stored
// value alone.
TEST_F(MainMenuTest, AccurateSeekAsksFirstAndCancelKeepsEverything) {
  build();
  open("playbackMenu");  // stores the key-frame mode
  item("accurateSeekItem")->trigger();
  // Null when no alert is open. The alert does not block the test, so its buttons can be clicked
  // from here.
  auto* alert = qobject_cast<QMessageBox*>(menu.pendingAlert());
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
  EXPECT_EQ(alert->text(), QString::fromUtf8("提示"));
  // Buttons are found by object name, so the test does not depend on their captions. The click
  // runs the answer's handler before it returns.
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
  // Gives the answered alert a turn of the event loop before the test looks for the next one.
  QApplication::processEvents();

  // Chosen again while stored: no alert.
  item("accurateSeekItem")->trigger();
  QApplication::processEvents();
  EXPECT_EQ(menu.pendingAlert(), nullptr);
  EXPECT_TRUE(menu.getIsaccurateSeek(EventKind::keyDown));

  // The shortcut mode: key-frame for keys, accurate for a mouse click.
  item("shotcutFrameSeekItem")->trigger();
  qobject_cast<QMessageBox*>(menu.pendingAlert())
      ->findChild<QAbstractButton*>("alertFirstButton")
      ->click();
  // In this mode the answer depends on what triggers the seek: both key events give false and the
  // mouse gives true, although the stored mode is the same.
  EXPECT_FALSE(menu.getIsaccurateSeek(EventKind::keyDown));
  EXPECT_FALSE(menu.getIsaccurateSeek(EventKind::keyUp));
  EXPECT_TRUE(menu.getIsaccurateSeek(EventKind::mouse));
  QApplication::processEvents();
}

// Three answers in a row against a length of 60000 ms: -1 does nothing, 61000 is past the end and
// closes the media, and 1000 seeks.
TEST_F(MainMenuTest, JumpAnswers) {
  build();
  engine.jumpAnswer = -1;
  item("jumpItem")->trigger();
  engine.jumpAnswer = 61000;
  item("jumpItem")->trigger();
  engine.jumpAnswer = 1000;
  item("jumpItem")->trigger();
  QStringList engineCalls;
  // Keeps just the lines about closing and seeking, so other calls a jump makes do not matter.
  // Comparing the whole list also proves that the first answer added nothing.
  for (const QString& c : engine.calls)
    if (c == "close" || c.startsWith("seek")) engineCalls << c;
  EXPECT_EQ(engineCalls, QStringList({"close", "seek 1000"}));
}

// Covers the size items, the full-screen title and the window-front choice in one run; the
// geometry left by one step is the starting point of the next.
TEST_F(MainMenuTest, WindowMenuSizesAndFront) {
  build();
  open("windowMenu");
  EXPECT_TRUE(item("doubleSizeItem")->isEnabled());
  EXPECT_EQ(item("fullScreenItem")->text(), LocalizableManager::string("menu_item_title_full"));
  // Only the engine's fact changes; the real window stays a normal one, so its geometry can still
  // be compared.
  engine.facts.fullScreen = true;
  open("windowMenu");
  EXPECT_FALSE(item("doubleSizeItem")->isEnabled());
  EXPECT_EQ(item("fullScreenItem")->text(),
            LocalizableManager::string("menu_item_title_exit_full"));

  // Adapt does nothing in full screen; half size resizes about the centre.
  const QRect screenArea = window.screen()->availableGeometry();
  // Placed around the screen's centre so that no edge limits the first resize. The width and
  // height are even, as are 640 and 360, so the whole-number centres of the two rectangles can
  // match exactly.
  window.setGeometry(QRect(screenArea.center() - QPoint(330, 200), QSize(660, 400)));
  const QRect before = window.geometry();
  item("adaptSizeItem")->trigger();
  EXPECT_EQ(window.geometry(), before);
  // Half of 1280 by 720 is 640 by 360.
  item("halfSizeItem")->trigger();
  const QRect after = window.geometry();
  EXPECT_EQ(after.width(), 640);
  EXPECT_EQ(after.height(), 360);
  EXPECT_EQ(after.center(), before.center());

  // Near an edge the window grows about its centre no further than the
  // screen's edge: it moves back inside.
  window.setGeometry(QRect(screenArea.right() - 300, screenArea.bottom() - 200, 300, 170));
  // The centre lies about 150 from the right edge and 115 from the bottom. Growing to 640 by 360
  // around it would pass those edges by about 170 and 65, so the window has to be moved as well as
  // resized.
  item("halfSizeItem")->trigger();
  EXPECT_EQ(window.geometry().size(), QSize(640, 360));
  EXPECT_TRUE(screenArea.contains(window.geometry()))
      << window.geometry().x() << "," << window.geometry().y();
  const QRect after2 = window.geometry();
  // Puts the window back to a known place, since the checks after this one expect it not to move
  // from there.
  window.setGeometry(after);
  EXPECT_NE(after2, after);

  // No picture ratio: nothing moves.
  engine.config[106] = "";
  item("originSizeItem")->trigger();
  EXPECT_EQ(window.geometry(), after);
  menu.applyLongSideWindowSize();
  EXPECT_EQ(window.geometry(), after);

  // The item's mode must arrive in three places: the tick read back by windowFrontTitle(), the
  // stored key and the host's callback. The old tick has to go, since one mode holds at a time.
  item("windowFrontPlayingItem")->trigger();
  EXPECT_EQ(menu.windowFrontTitle(), 2);
  EXPECT_EQ(defaults().integer("windowFrontKey"), 2);
  EXPECT_TRUE(engine.calls.contains("front 2"));
  EXPECT_FALSE(item("windowFrontNeverItem")->isChecked());
  // The window's always-on-top button hands over the item itself.
  menu.clickWindowFrontAction(item("windowFrontAlwaysItem"));
  EXPECT_EQ(menu.windowFrontTitle(), 1);
  EXPECT_EQ(defaults().integer("windowFrontKey"), 1);
  // The cast names the overload that takes an item and not the one that takes a mode. A null item
  // keeps the current choice.
  menu.clickWindowFrontAction(static_cast<QAction*>(nullptr));
  EXPECT_EQ(menu.windowFrontTitle(), 1);
}

// A plug-in's window takes the level of the mode chosen in the menu, read
// back from the menu: "while playing" floats it only in the states 4 and 5.
TEST_F(MainMenuTest, TheWindowFrontItemsLevelThePlugInWindows) {
  BundleManager::Services services;
  services.engineState = [this] { return engine.facts.state; };
  // Read back from the menu's ticks and not from the store, so the new tick must be set before the
  // windows are given their level.
  services.windowFrontChoice = [this] { return std::optional<int>(menu.windowFrontTitle()); };
  BundleManager::resetShared(std::make_unique<BundleManager>(std::move(services)));
  QWidget plugInWindow;
  // Registered before the menu is built. With no submenu yet, windowFrontTitle() gives 0, so the
  // window starts without floating.
  BundleManager::shared().setWindowLevel(&plugInWindow);
  build();
  QMenuBar* bar = window.menuBar();
  // The lambda returns void, which ASSERT needs. A failure in it ends the lambda and not the test.
  const auto choose = [bar](const char* name) {
    QAction* a = bar->findChild<QAction*>(QString::fromLatin1(name));
    ASSERT_NE(a, nullptr) << name;
    a->trigger();
  };
  const auto floats = [&] { return plugInWindow.windowFlags().testFlag(Qt::WindowStaysOnTopHint); };
  struct Row {
    qint64 state;
    bool always, playing;
  };
  const Row rows[] = {{0, true, false}, {1, true, false}, {2, true, false}, {3, true, false},
                      {4, true, true},  {5, true, true},  {6, true, false}, {100, true, false}};
  for (const Row& row : rows) {
    // Set before the items are chosen, because the state is read when a choice is applied.
    engine.facts.state = row.state;
    choose("windowFrontAlwaysItem");
    EXPECT_EQ(floats(), row.always) << "always, state " << row.state;
    choose("windowFrontPlayingItem");
    EXPECT_EQ(floats(), row.playing) << "while playing, state " << row.state;
    // Chosen last in each round, so the next state starts with a window that does not float.
    choose("windowFrontNeverItem");
    EXPECT_FALSE(floats()) << "never, state " << row.state;
  }
}

// Joins three smaller subjects: the capture quality, the states of the capture items, and playing
// from the beginning and the loop mode.
TEST_F(MainMenuTest, CaptureQualityAndLoopMode) {
  build();
  item("quality3Item")->trigger();
  EXPECT_EQ(defaults().integer("qualityLevelKey"), 3);
  EXPECT_DOUBLE_EQ(menu.screenShotFrameRate(), 0.33);
  // setChecked() does not emit triggered, so the stored level is still 3. The rate falls to 0.1
  // all the same, which shows that it is taken from the ticked item and not from the store.
  item("quality3Item")->setChecked(false);
  EXPECT_DOUBLE_EQ(menu.screenShotFrameRate(), 0.1);

  open("captureMenu");
  EXPECT_TRUE(item("screenShotItem")->isEnabled());
  // A picture width of 0 is how a file with sound alone appears here; the state is still 4.
  engine.facts.videoWidth = 0;  // audio only
  open("captureMenu");
  EXPECT_FALSE(item("screenShotItem")->isEnabled());
  engine.facts.videoWidth = 1280;
  engine.facts.gifMode = true;
  open("captureMenu");
  EXPECT_FALSE(item("qualityMenuItem")->isEnabled());

  // Play from the beginning without media still hides the panels.
  engine.facts.state = 0;
  // Clears the log so that the whole list can be compared: in state 0 there must be no
  // "fromBegin".
  engine.calls.clear();
  item("playFromBeginItem")->trigger();
  EXPECT_EQ(engine.calls, QStringList({"hidePanels"}));

  open("loopModeMenu");
  // The ticks checked afterwards must follow the new mode, and the items are looked up by name
  // again instead of being kept across the click.
  item("loopRepeatItem")->trigger();
  EXPECT_EQ(engine.loop, 1);
  EXPECT_TRUE(item("loopRepeatItem")->isChecked());
  EXPECT_FALSE(item("loopListItem")->isChecked());
}

// The engine's full-screen fact is not touched, so the bar has to follow the window's own state.
// isHidden() is asked because it tells whether the bar itself was hidden, whatever its parent
// does.
TEST_F(MainMenuTest, TheMenuBarIsHiddenInFullScreen) {
  build();
  window.show();
  EXPECT_FALSE(window.menuBar()->isHidden());
  window.showFullScreen();
  // The change of the window's state may arrive as an event, so the queue is emptied before the
  // bar is checked.
  QApplication::processEvents();
  EXPECT_TRUE(window.menuBar()->isHidden());
  window.showNormal();
  QApplication::processEvents();
  EXPECT_FALSE(window.menuBar()->isHidden());
}

// Goes through the audio menu from top to bottom. Config 403 holds the current track's id and -1
// stands for no track, which also decides whether the offset items are enabled.
TEST_F(MainMenuTest, AudioTracksChannelsAndOffset) {
  build();
  // No tracks: one disabled "None".
  emit menu.menu("audioTrackMenu")->aboutToShow();
  QList<QAction*> items = menu.menu("audioTrackMenu")->actions();
  ASSERT_EQ(items.size(), 1);
  EXPECT_FALSE(items[0]->isEnabled());
  EXPECT_EQ(items[0]->text(), "None");

  engine.tracks = {{1, "English"}, {2, "Commentary"}};
  // Set before the submenu opens, since the list and its tick are made from the tracks and this id
  // at that moment. The item names carry the track's id, such as audioTrack2Item.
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
  // Each step adds 0.5 s, so three give 1.5 s, sent to the engine as 1500.
  for (int i = 0; i < 3; ++i) item("audioOffsetIncreaseItem")->trigger();
  EXPECT_TRUE(item("audioOffsetItem")->text().endsWith(": 1.5s"))
      << item("audioOffsetItem")->text().toStdString();
  EXPECT_EQ(engine.config.value(422), "1500");
  item("audioOffsetResetItem")->trigger();
  EXPECT_EQ(engine.config.value(422), "0");
  EXPECT_TRUE(item("currentVolumeItem")->text().endsWith(": 42%"));
  engine.muted = true;
  open("audioMenu");
  EXPECT_EQ(item("muteItem")->text(),
            LocalizableManager::string("menu_item_title_audio_mute_cancel"));
  engine.config[403] = "-1";
  open("audioMenu");
  EXPECT_FALSE(item("audioOffsetIncreaseItem")->isEnabled());
  engine.facts.gifMode = true;
  open("audioMenu");
  // The whole menu is switched off through its action in the bar, not item by item.
  EXPECT_FALSE(menu.menu("audioMenu")->menuAction()->isEnabled());
}

// The modes are the engine's raw numbers: 0 is the normal picture, 4 the 2D item and 6 the
// top-bottom item.
TEST_F(MainMenuTest, PanoramaTicksAndClicks) {
  engine.panorama = 4;
  build();
  open("videoMenu");
  EXPECT_TRUE(item("panorama2dItem")->isChecked());
  EXPECT_FALSE(item("panoramaNormalItem")->isChecked());
  EXPECT_TRUE(item("panoramaMenuItem")->isEnabled());
  // The current mode clicked again: nothing, and the tick stays.
  item("panorama2dItem")->trigger();
  EXPECT_TRUE(engine.calls.filter("panorama").isEmpty());
  EXPECT_TRUE(item("panorama2dItem")->isChecked());
  item("panoramaTopBottomItem")->trigger();
  EXPECT_EQ(engine.calls.filter("panorama"), QStringList{"panorama 6"});
  EXPECT_TRUE(item("panoramaTopBottomItem")->isChecked());
  EXPECT_FALSE(item("panorama2dItem")->isChecked());
  // A stored value of no mode: every item off, and any click acts.
  engine.panorama = 77;
  open("videoMenu");
  for (QAction* a : menu.menu("panoramaMenu")->actions())
    EXPECT_FALSE(a->isChecked()) << a->objectName().toStdString();
  item("panoramaNormalItem")->trigger();
  EXPECT_EQ(engine.calls.filter("panorama").last(), "panorama 0");
  // Without media the lists are off.
  engine.facts.state = 0;
  open("videoMenu");
  EXPECT_FALSE(item("panoramaMenuItem")->isEnabled());
  EXPECT_FALSE(item("styleFilterMenuItem")->isEnabled());
}

// Each entry has a name, a resource and an optional title. The second one has all three and is
// shown as "Film"; the third has no resource, which matters for the last step.
TEST_F(MainMenuTest, StyleFiltersOptionClickAndOpen) {
  engine.filters = {{QStringLiteral("原画质"), QStringLiteral("original.png"), {}},
                    {QStringLiteral("胶片"), QStringLiteral("film.png"), QStringLiteral("Film")},
                    {QStringLiteral("清新"), QString(), {}}};
  build();
  // First start: the option is stored as YES when the menu opens.
  ASSERT_TRUE(defaults().value("filterOptionsKey").isUndefined());
  // The option's default is written when the video menu opens, not during the build, as the check
  // above confirms.
  open("videoMenu");
  EXPECT_EQ(defaults().value("filterOptionsKey"), QJsonValue(true));
  EXPECT_TRUE(item("filterOptionItem")->isChecked());
  QList<QAction*> filters = menu.menu("styleFilterMenu")->actions();
  ASSERT_EQ(filters.size(), 5);  // three filters, a separator, the option
  EXPECT_EQ(filters[1]->text(), "Film");
  EXPECT_TRUE(filters[0]->isChecked());  // the current filter
  // Index 1 is sent with the name and resource, not with the shown title. The name is what gets
  // stored, so the choice does not depend on the language.
  filters[1]->trigger();
  EXPECT_EQ(engine.calls.filter("filter"),
            QStringList{QString::fromUtf8("filter 1 胶片 film.png")});
  EXPECT_EQ(defaults().string("currentFilterNameKey"), QString::fromUtf8("胶片"));
  EXPECT_TRUE(filters[1]->isChecked());
  EXPECT_FALSE(filters[0]->isChecked());
  // The current filter chosen again changes nothing, not even the ticks.
  engine.currentFilter = QString::fromUtf8("胶片");
  open("videoMenu");
  // Fetched again after each opening, because the list may have been filled anew and the old
  // pointers would then be stale.
  filters = menu.menu("styleFilterMenu")->actions();
  filters[1]->trigger();
  EXPECT_EQ(engine.calls.filter("filter").size(), 1);
  EXPECT_TRUE(filters[1]->isChecked());
  // At open: the remembered filter applies while the option is on.
  menu.setFilterAtOpenVideo();
  EXPECT_EQ(engine.calls.filter("filter").size(), 2);
  // With the option off nothing applies, and opening the menu stores the
  // current filter's name.
  item("filterOptionItem")->trigger();
  EXPECT_EQ(defaults().value("filterOptionsKey"), QJsonValue(false));
  engine.currentFilter = QString::fromUtf8("原画质");
  menu.setFilterAtOpenVideo();
  EXPECT_EQ(engine.calls.filter("filter").size(), 2);
  open("videoMenu");
  EXPECT_EQ(defaults().string("currentFilterNameKey"), QString::fromUtf8("原画质"));
  // The unfiltered picture and a filter without a resource never apply at open.
  defaults().set("filterOptionsKey", true);
  for (const char* name : {"原画质", "清新"}) {
    defaults().set("currentFilterNameKey", QString::fromUtf8(name));
    menu.setFilterAtOpenVideo();
  }
  EXPECT_EQ(engine.calls.filter("filter").size(), 2);
}

// The usage events the menu records go into `records`, on `clock`
// (DataStaticManager::resetShared() puts the real ones back).
void recordUsageEvents(jv::rx::VirtualTimeScheduler& clock, QList<QVariantMap>& records) {
  // Starts from the real services and replaces just the clock and the sender. Both refer to the
  // caller's objects, so the caller must reset the shared manager before those go out of scope.
  auto services = DataStaticManager::defaultServices();
  services.scheduler = &clock;
  services.track = [&records](const QVariantMap& r) {
    records.append(r);
    return true;
  };
  DataStaticManager::resetShared(std::make_unique<DataStaticManager>(services));
}

// The usage events of the play menu: the key-frame and accurate seek modes
// (not the shortcut one), the subtitle cover hidden, and the media info.
TEST_F(MainMenuTest, SeekModesCoverAndMediaInfoAreCounted) {
  QList<QVariantMap> records;
  jv::rx::VirtualTimeScheduler clock;
  recordUsageEvents(clock, records);
  build();
  open("playbackMenu");
  // Answers the open alert with its first button. The accurate and shortcut modes ask before they
  // are set; the key-frame mode below needs no answer.
  const auto confirm = [&] {
    auto* alert = qobject_cast<QMessageBox*>(menu.pendingAlert());
    ASSERT_NE(alert, nullptr);
    alert->findChild<QAbstractButton*>("alertFirstButton")->click();
    QApplication::processEvents();
  };
  item("accurateSeekItem")->trigger();
  confirm();
  item("shotcutFrameSeekItem")->trigger();
  confirm();
  item("keyFrameSeekItem")->trigger();
  // Ticked without emitting triggered, so the click that follows takes the branch that hides the
  // cover, the one that is counted.
  item("subtitleCoverItem")->setChecked(true);
  item("subtitleCoverItem")->trigger();
  menu.clickMediaInfoAction();
  // The events wait on the virtual clock. Advancing by 0 runs what is due now, and before that the
  // list may still be empty.
  clock.advanceBy(0);
  QStringList counted;
  for (const QVariantMap& r : records) {
    counted << r.value("QJTrackEventAttribution").toString() + " " +
                   r.value("QJTrackEventExtraData").toMap().value("button").toString();
  }
  EXPECT_EQ(counted, (QStringList{"wyv_player_play_setting_click accurate_frame_search",
                                  "wyv_player_play_setting_click key_frame_search",
                                  "wyv_player_play_setting_click subtitle_cover",
                                  "wyv_player_setting_click meida_info"}));
  // Must come before the end of the test, since the installed manager still points to the local
  // clock and list.
  DataStaticManager::resetShared();
}

// Each appearance chosen in the menu is counted with the appearance it
// keeps.
TEST_F(MainMenuTest, EachAppearanceChosenIsCounted) {
  QList<QVariantMap> records;
  jv::rx::VirtualTimeScheduler clock;
  recordUsageEvents(clock, records);
  build();
  item("lightAppearanceItem")->trigger();
  item("darkAppearanceItem")->trigger();
  item("systemAppearanceItem")->trigger();
  // As in the test above, the recorded events are delivered only once the clock is run.
  clock.advanceBy(0);
  QStringList counted;
  for (const QVariantMap& r : records) {
    counted << r.value("QJTrackEventName").toString() + " " +
                   r.value("QJTrackEventAttribution").toString() + " " +
                   r.value("QJTrackEventExtraData").toMap().value("button").toString();
  }
  EXPECT_EQ(counted, (QStringList{"revari_palyer wyv_player_appearance_setting_click light",
                                  "revari_palyer wyv_player_appearance_setting_click dark",
                                  "revari_palyer wyv_player_appearance_setting_click system"}));
  DataStaticManager::resetShared();
}

// The long side keeps its length and the window its bottom edge and its
// horizontal centre.
TEST_F(MainMenuTest, TheLongSideSizeKeepsTheBottomEdge) {
  build();
  engine.config[106] = "1.5";
  // The width of 600 is the long side and stays. The height becomes 600 / 1.5 = 400, and with the
  // bottom fixed at 499 the top moves from 200 to 100.
  window.setGeometry(QRect(100, 200, 600, 300));
  QApplication::processEvents();
  const QRect before = window.geometry();
  menu.applyLongSideWindowSize();
  const QRect after = window.geometry();
  EXPECT_EQ(after.width(), 600);
  EXPECT_EQ(after.height(), 400);
  EXPECT_EQ(after.bottom(), before.bottom());
  EXPECT_EQ(after.center().x(), before.center().x());
}

// Reads the list of ratios in both languages, then clicks through the ratio, rotation and cover
// items, and ends with the states that turn them off.
TEST_F(MainMenuTest, RatioRotationCoverAndVideoStates) {
  engine.ratioIndex = 2;
  build();
  emit menu.menu("imageScaleMenu")->aboutToShow();
  const QList<QAction*> ratios = menu.menu("imageScaleMenu")->actions();
  // The separators at 1 and 4 split the list into the default, two ratios and the remaining six.
  ASSERT_EQ(ratios.size(), 11);  // nine and two separators
  EXPECT_TRUE(ratios[1]->isSeparator());
  EXPECT_TRUE(ratios[4]->isSeparator());
  EXPECT_TRUE(item("imageScale2Item")->isChecked());
  // Each ratio names what it is for, in the user's language.
  QStringList titles;
  for (const QAction* a : ratios) {
    if (!a->isSeparator()) titles << a->text();
  }
  EXPECT_EQ(titles,
            (QStringList{"Default", "4:3 (SDTV)", "16:9 (HDTV)", "1.66:1 (European film)",
                         "1.85:1 (Flat widescreen)", "2.35:1 (Widescreen film)",
                         "2.39:1 (Widescreen film)", "1.43:1 (IMAX)", "1.89:1 (Digital IMAX)"}));
  LocalizableManager::shareInstance().setLanguage(QStringLiteral("zh-CN"));
  // The list is filled when it opens, so it is opened again after each language change before the
  // titles are read.
  emit menu.menu("imageScaleMenu")->aboutToShow();
  titles.clear();
  for (const QAction* a : menu.menu("imageScaleMenu")->actions()) {
    if (!a->isSeparator()) titles << a->text();
  }
  EXPECT_EQ(titles, (QStringList{"默认", "4:3(SDTV)", "16:9(HDTV)", "1.66:1(欧洲电影)",
                                 "1.85:1(超视综艺体)", "2.35:1(宽银幕电影)", "2.39:1(宽银幕电影)",
                                 "1.43:1(IMAX)", "1.89:1(数字IMAX)"}));
  LocalizableManager::shareInstance().setLanguage(QStringLiteral("en"));
  emit menu.menu("imageScaleMenu")->aboutToShow();
  item("imageScale5Item")->trigger();
  // The kinds reach the host as numbers: 2 for the horizontal flip and 0 for the turn to the left.
  item("flipHorizonalItem")->trigger();
  item("rotateLeftItem")->trigger();
  EXPECT_EQ(engine.calls.filter(QRegularExpression("^(ratio|rotate)")),
            (QStringList{"ratio 5", "rotate 2", "rotate 0"}));
  // The cover item: off enters the cover mode, on hides the box.
  item("subtitleCoverItem")->trigger();
  EXPECT_EQ(engine.calls.filter("cover").last(), "cover mode");
  // Sets the tick without running the action, so the next trigger starts from the ticked state.
  item("subtitleCoverItem")->setChecked(true);
  item("subtitleCoverItem")->trigger();
  EXPECT_EQ(engine.calls.filter("cover").last(), "cover hidden 1");
  menu.resetSubtitleCoverItemState();
  EXPECT_FALSE(item("subtitleCoverItem")->isChecked());
  // Sound only disables the picture items; the mini window the cover item.
  open("videoMenu");
  EXPECT_TRUE(item("imageScaleItem")->isEnabled());
  engine.facts.miniMode = true;
  open("videoMenu");
  EXPECT_TRUE(item("rotateRightItem")->isEnabled());
  EXPECT_FALSE(item("subtitleCoverItem")->isEnabled());
  engine.facts.miniMode = false;
  // A separate fact from the picture width, which stays at 1280 here; the flag alone must turn the
  // picture items off.
  engine.facts.audioOnly = true;
  open("videoMenu");
  for (const char* name :
       {"imageScaleItem", "rotateLeftItem", "flipVerticalItem", "subtitleCoverItem"}) {
    EXPECT_FALSE(item(name)->isEnabled()) << name;
  }
}

// Runs from the file menu's items through the media info window to the capture mode, which
// switches two menus at once.
TEST_F(MainMenuTest, FileItemsMediaInfoAndCaptureModeMenus) {
  build();
  open("fileMenu");
  EXPECT_TRUE(item("addSubtitleItem")->isEnabled());
  item("addSubtitleItem")->trigger();
  EXPECT_TRUE(engine.calls.contains("open subtitle"));
  engine.media.fileName = "clip.mp4";
  engine.media.strVideoURL = "http://127.0.0.1/clip.mp4";
  // In milliseconds; 61000 is shown as 01:01.
  engine.media.allTimeinterval = 61000;
  // Comma-separated: the codec comes first, and the third to fifth values are the width, height
  // and frame rate that appear as 1280X720 and 25.00fps.
  engine.media.config301 = "h264,0,1280,720,25";
  item("mediaInfoItem")->trigger();
  QWidget* info = menu.mediaInfoWindow();
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(info->isVisible());
  EXPECT_EQ(info->findChild<QLabel*>("mediaInfoFileName")->text(), "clip.mp4");
  // The table follows after the menu action.
  QCoreApplication::processEvents();
  // This local name hides the fixture's main window until the end of the test.
  auto* window = static_cast<MediaInfoWindowController*>(info);
  ASSERT_EQ(window->tableView->rowCount(), 2);
  EXPECT_EQ(window->cellView(0)->nameTextField->text(),
            "0b, 01:01, h264, 1280X720, 25.00fps, 0.00mpbs");
  // The same window is refilled on the next request.
  engine.media.config301 = "hevc";
  item("mediaInfoItem")->trigger();
  EXPECT_EQ(menu.mediaInfoWindow(), info);
  QCoreApplication::processEvents();
  EXPECT_EQ(window->cellView(0)->nameTextField->text(), "0b, 01:01, hevc");
  // Sound only: no subtitle or media info.
  engine.facts.videoWidth = 0;
  open("fileMenu");
  EXPECT_FALSE(item("addSubtitleItem")->isEnabled());
  EXPECT_FALSE(item("mediaInfoItem")->isEnabled());
  open("captureMenu");
  EXPECT_FALSE(item("mediaInfoItem")->isEnabled());
  engine.facts.videoWidth = 1280;
  // Capture mode: file and video items off, but close stays as it was.
  item("closeItem")->setEnabled(false);
  menu.changeMenuState(true);
  EXPECT_FALSE(item("addSubtitleItem")->isEnabled());
  EXPECT_FALSE(item("rotateLeftItem")->isEnabled());
  EXPECT_FALSE(item("closeItem")->isEnabled());
  item("closeItem")->setEnabled(true);
  menu.changeMenuState(true);
  EXPECT_TRUE(item("closeItem")->isEnabled());
  // Leaving the mode enables the items again from the player's facts, which once more include a
  // picture.
  menu.changeMenuState(false);
  EXPECT_TRUE(item("mediaInfoItem")->isEnabled());
  EXPECT_TRUE(item("imageScaleItem")->isEnabled());
}

// A device row is its name followed by the description in brackets. The first device has both, the
// second no description and the third no name, so each fallback text is seen once.
TEST_F(MainMenuTest, OutputDevicesAndLayouts) {
  engine.devices = {{1, QStringLiteral("alsa"), QStringLiteral("ALSA"), false},
                    {2, QStringLiteral("alsa/default"), std::nullopt, false},
                    {3, std::nullopt, QStringLiteral("HDMI"), false}};
  engine.defaultDevices = {{2, QStringLiteral("alsa/default"), std::nullopt, false}};
  // Without media the devices are still listed, but the layouts are not, so one state covers both
  // cases.
  engine.facts.state = 0;
  build();
  emit menu.menu("audioOutputDeviceMenu")->aboutToShow();
  QList<QAction*> devices = menu.menu("audioOutputDeviceMenu")->actions();
  ASSERT_EQ(devices.size(), 3);
  EXPECT_EQ(devices[1]->text(), "alsa/default [unknown]");
  EXPECT_EQ(devices[2]->text(), " [HDMI]");
  // The ticked row is the one whose device is in the default-only list, here the one with id 2.
  EXPECT_TRUE(devices[1]->isChecked());
  devices[0]->trigger();
  EXPECT_EQ(engine.calls.filter("device"), QStringList{"device alsa [ALSA]"});

  // No media: one disabled "None"; an open before the list is filled
  // changes nothing.
  QMenu* layouts = menu.menu("audioOutputLayoutMenu");
  emit layouts->aboutToShow();
  ASSERT_EQ(layouts->actions().size(), 1);
  EXPECT_FALSE(layouts->actions()[0]->isEnabled());
  EXPECT_EQ(layouts->actions()[0]->text(), "None");
  // There is no row to tick yet, so no layout config may be sent: 426 stays missing.
  menu.setDefaultAudioOutputChannel(recommendedLayout());
  EXPECT_FALSE(engine.config.contains(426));
  // With media the eight layouts, 2.0 ticked, filled once.
  engine.facts.state = 4;
  emit layouts->aboutToShow();
  QList<QAction*> rows = layouts->actions();
  ASSERT_EQ(rows.size(), 8);
  EXPECT_TRUE(rows[1]->isChecked());
  EXPECT_EQ(rows[1]->text(), "2/0/0 - 2.0 Stereo (Recommended)");
  // The menu is in English, yet the text sent is the fixed Chinese one, so the engine gets the
  // same layout text in either language.
  rows[6]->trigger();
  EXPECT_EQ(engine.calls.filter("layout"),
            QStringList{QString::fromUtf8("layout 3/0/2+LFE - 5.1 声道")});
  // Opening again must keep the same actions. Filling the list anew would lose the tick the user
  // has just moved.
  emit layouts->aboutToShow();
  EXPECT_EQ(layouts->actions(), rows);
  EXPECT_TRUE(rows[6]->isChecked());
  EXPECT_FALSE(rows[1]->isChecked());
  // The next open marks 2.0 again and sends 426 "2".
  menu.setDefaultAudioOutputChannel(recommendedLayout());
  EXPECT_TRUE(rows[1]->isChecked());
  EXPECT_FALSE(rows[6]->isChecked());
  EXPECT_EQ(engine.config.value(426), "2");
  // Chinese titles follow the language; the layout sent stays the fixed text.
  LocalizableManager::shareInstance().setLanguage(QStringLiteral("zh-CN"));
  EXPECT_EQ(rows[1]->text(), QString::fromUtf8("2/0/0 - 2.0 立体声(推荐)"));
}

// Types into the search field and counts the actions. The search item itself is part of the menu,
// so the number of actions is one more than the number of files listed.
TEST_F(MainMenuTest, PlaylistBrowserSearch) {
  LocalizableManager::shareInstance().setLanguage(QStringLiteral("zh-CN"));
  build();
  QMenu* browser = menu.menu("playlistBrowserMenu");
  auto* field = window.menuBar()->findChild<QLineEdit*>("playlistSearchField");
  auto* count = window.menuBar()->findChild<QLabel*>("playlistCountLabel");
  ASSERT_TRUE(browser && field && count);
  // Nothing listed: "共0个" and only the search item.
  field->setText("a");
  EXPECT_EQ(count->text(), QString::fromUtf8("共0个"));
  ASSERT_EQ(browser->actions().size(), 1);
  EXPECT_EQ(browser->actions()[0]->objectName(), "playlistSearchItem");
  menu.playlistDatas = {"/media/Holiday.mp4", "/media/holiday-2.mkv", "/media/Other.avi"};
  // Blanks alone do not narrow the search, so all three files are listed.
  field->setText("   ");
  EXPECT_EQ(count->text(), QString::fromUtf8("共3个"));
  EXPECT_EQ(browser->actions().size(), 4);
  // The match respects case: "Holi" finds Holiday.mp4 but not holiday-2.mkv.
  field->setText("Holi");
  ASSERT_EQ(browser->actions().size(), 2);
  EXPECT_EQ(browser->actions()[1]->text(), "Holiday.mp4");
  EXPECT_EQ(browser->actions()[1]->toolTip(), "/media/Holiday.mp4");
  EXPECT_EQ(count->text(), QString::fromUtf8("共1个"));
  // Closing clears the field and keeps the list.
  emit browser->aboutToHide();
  EXPECT_TRUE(field->text().isEmpty());
  EXPECT_EQ(browser->actions().size(), 2);
  LocalizableManager::shareInstance().setLanguage(QStringLiteral("en"));
  // The label is written again in the new language with the last count, although no search was
  // made.
  EXPECT_EQ(count->text(), "Files: 1");
  EXPECT_EQ(field->placeholderText(), "Search");
}

// The stored text is an identifier and not a title, so it stays valid when the language changes.
// The items are checked first from the stored value, then after a click.
TEST_F(MainMenuTest, AutoAddChoiceIsTickedAndStored) {
  defaults().set("isAutoAddFilesKey", "addCurrentFolderFileIdentifier");
  build();
  open("autoAddMenu");
  EXPECT_TRUE(item("autoAddFolderItem")->isChecked());
  EXPECT_FALSE(item("autoAddSimilarItem")->isChecked());
  item("autoAddSimilarItem")->trigger();
  EXPECT_EQ(defaults().string("isAutoAddFilesKey"), QString("addSimilarFileIdentifier"));
  EXPECT_TRUE(item("autoAddSimilarItem")->isChecked());
  EXPECT_FALSE(item("autoAddFolderItem")->isChecked());
  // An unknown choice stores nothing.
  menu.clickAudoAddFileToPlaylist("bogus");
  EXPECT_EQ(defaults().string("isAutoAddFilesKey"), QString("addSimilarFileIdentifier"));
  // The titles are the stored identifiers' in both languages.
  LocalizableManager::shareInstance().setLanguage(QStringLiteral("zh-CN"));
  // Goes over the constant's own list, so a choice added there is checked as well. The expected
  // titles are asked for after the switch, in the language then in use.
  for (const mainMenuConstant::AutoAddChoice& c : mainMenuConstant::autoAddChoices()) {
    EXPECT_EQ(item(c.name)->text(), mainMenuConstant::autoAddMenuTitles().value(c.identifier))
        << c.name;
  }
}

}  // namespace
