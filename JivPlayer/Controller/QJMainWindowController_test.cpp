#include "Controller/QJMainWindowController.h"
#include "Controller/QJMainWindowParts_test_util.h"
#include "View/ControlWidgets.h"
#include "Controller/LoadingView.h"
#include "Controller/PlaybackController.h"
#include "Controller/WindowLevel.h"
#include "View/HoverButton.h"
#include "Controller/TopBar.h"
#include "PlayList/PlaylistView.h"
#include "Main/VipPrivilegeManager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QDir>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QUrl>
#include <QTest>

#include "Controller/ApplicationBars.h"
#include "Controller/RecentOpenFileView.h"
#include "Controller/StartScreenLayout.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVTheme/ThemeColorManager.h"
#include "Main/BundleManager.h"
#include "Main/ShellNotifications.h"
#include "platform/DefaultsStore.h"
#include "platform/testing/FakeSystemLog.h"
#include "platform/testing/PrivateBus.h"
#include "platform/testing/TestHome.h"

namespace {

// Records which handler each notification reached.
class RecordingController : public QJMainWindowController {
 public:
  using QJMainWindowController::QJMainWindowController;
  QStringList reached;
  int checks = 0;
  int keyDowns = 0;

 protected:
#define RECORD(handler) \
  void handler(const jv::Notification&) override { reached << #handler; }
  RECORD(showMainWindowNotify)
  RECORD(initVideoFileNotify)
  RECORD(openNewVideoNotify)
  RECORD(appFinishLaunchNotify)
  RECORD(appWillTerminalNotify)
  RECORD(customviewMouseDownNotify)
  RECORD(doubleClickPlayerNotify)
  RECORD(dragZMFileToPlayerNotify)
  RECORD(progressBarDragNotify)
  RECORD(progressBarMouseUpNotify)
  RECORD(progressBarMouseMoveNotify)
  RECORD(progressBarMouseExitNotify)
  RECORD(touchbarTouchbeginNotify)
  RECORD(touchbarTouchendNotify)
  RECORD(clickMouseDownButtonNotify)
  RECORD(moveMouseEnterButtonNotify)
  RECORD(clickMouseUpButtonNotify)
  RECORD(moveMouseExitButtonNotify)
  RECORD(historyViewMouseExited)
  RECORD(closeMiniWindow)
  RECORD(languageChangedNotify)
  RECORD(doubleOrRightClickOpenFileNotify)
  RECORD(dragFileToPlayerNotify)
  RECORD(openTorrentFileNotify)
  RECORD(openM3u8FileNotify)
#undef RECORD
  void checkTimerToHidnView() override { ++checks; }
  void keyDownCustomAction(QEvent*) override { ++keyDowns; }
};

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    controller = std::make_unique<QJMainWindowController>(&clock);
    controller->awakeFromNib();
  }
  void TearDown() override {
    controller.reset();
    VipPrivilegeManager::resetShared();
  }
  jv::testing::TestHome home_;
  jv::rx::VirtualTimeScheduler clock;
  std::unique_ptr<QJMainWindowController> controller;
};

TEST_F(MainWindowTest, StartScreenAfterStartUp) {
  EXPECT_EQ(windowParts(controller).containterView->currentWidget(),
            windowParts(controller).logoBgView);
  EXPECT_FALSE(windowParts(controller).playerButton->isEnabled());
  EXPECT_FALSE(windowParts(controller).progressSlider->isEnabled());
  EXPECT_EQ(windowParts(controller).progressSlider->value(), 0);
  EXPECT_FALSE(windowParts(controller).settingButton->isEnabled());
  EXPECT_EQ(controller->minimumSize(), QSize(600, 235));
  EXPECT_DOUBLE_EQ(controller->windowRatio(), 980.0 / 572.0);
  EXPECT_EQ(mainController(), controller.get());
  EXPECT_EQ(windowParts(controller).popupWindows.size(), 4u);
  EXPECT_TRUE(windowParts(controller).loadingView->openLabel->isHidden());
  // The plug-ins reach the three tip fields through the plug-in host.
  const std::vector<QWidget*> tips = BundleManager::shared().getTipsLabel();
  ASSERT_EQ(tips.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(tips[i], windowParts(controller).tipFields[i]);
}

TEST_F(MainWindowTest, NotificationsThatChangeNothing) {
  controller->show();
  const QString title = controller->windowTitle();
  for (const char* name :
       {ShellNotifications::applicationOpen, ShellNotifications::historyViewMouseExit}) {
    jv::NotificationCenter::defaultCenter().post(name);
  }
  EXPECT_EQ(controller->windowTitle(), title);
  EXPECT_EQ(windowParts(controller).containterView->currentWidget(),
            windowParts(controller).logoBgView);
  EXPECT_TRUE(windowParts(controller).playback->strVideoURL.isEmpty());
  EXPECT_FALSE(windowParts(controller).playerButton->isEnabled());
  EXPECT_TRUE(controller->isVisible());
}

TEST(MainWindowRegistrationTest, EachNameReachesItsHandler) {
  jv::testing::TestHome home;
  jv::rx::VirtualTimeScheduler clock;
  RecordingController c(&clock);
  c.awakeFromNib();
  namespace N = ShellNotifications;
  const std::pair<const char*, const char*> table[] = {
      {N::showWindow, "showMainWindowNotify"},
      {N::initVideoFile, "initVideoFileNotify"},
      {N::setVideoNewUrl, "openNewVideoNotify"},
      {N::applicationOpen, "appFinishLaunchNotify"},
      {N::applicationExit, "appWillTerminalNotify"},
      {N::customViewMouseDown, "customviewMouseDownNotify"},
      {N::customViewDoubleClick, "doubleClickPlayerNotify"},
      {N::customViewDragZMFile, "dragZMFileToPlayerNotify"},
      {N::progressBarChanged, "progressBarDragNotify"},
      {N::progressBarMouseUp, "progressBarMouseUpNotify"},
      {N::progressBarMouseMove, "progressBarMouseMoveNotify"},
      {N::progressBarMouseExit, "progressBarMouseExitNotify"},
      {N::progressBarTouchBegin, "touchbarTouchbeginNotify"},
      {N::progressBarTouchEnd, "touchbarTouchendNotify"},
      {N::zmButtonMouseDown, "clickMouseDownButtonNotify"},
      {N::zmButtonMouseEnter, "moveMouseEnterButtonNotify"},
      {N::zmButtonMouseUp, "clickMouseUpButtonNotify"},
      {N::zmButtonMouseExit, "moveMouseExitButtonNotify"},
      {N::historyViewMouseExit, "historyViewMouseExited"},
      {N::miniWindowClose, "closeMiniWindow"},
      {"kNotificationLanguageChanged", "languageChangedNotify"},
      {N::doubleClickLocalFile, "doubleOrRightClickOpenFileNotify"},
      {N::customViewDragVideoFile, "dragFileToPlayerNotify"},
      {N::openSkarvelDownload, "openTorrentFileNotify"},
      {N::customViewDragM3u8File, "openM3u8FileNotify"},
  };
  for (const auto& [name, handler] : table) {
    c.reached.clear();
    jv::NotificationCenter::defaultCenter().post(name);
    EXPECT_EQ(c.reached, QStringList{handler}) << name;
  }
  // The key filter sees key presses and leaves them to the focused widget.
  QLineEdit edit;
  QTest::keyClicks(&edit, "ab");
  EXPECT_EQ(edit.text(), "ab");
  EXPECT_GE(c.keyDowns, 2);
  // Two resets within 3 s postpone the next check by a full 3 s.
  clock.advanceBy(2000);
  c.checkToResetTimer();
  clock.advanceBy(2000);
  c.checkToResetTimer();
  clock.advanceBy(2999);
  EXPECT_EQ(c.checks, 0);
  clock.advanceBy(1);
  EXPECT_EQ(c.checks, 1);
  clock.advanceBy(3000);
  EXPECT_EQ(c.checks, 2);
  VipPrivilegeManager::resetShared();
}

// The window restores the language when it is set up: following the
// system, the locale Linux names chooses its texts (Simplified for the
// mainland and Singapore, Traditional for Taiwan, Hong Kong and Macau,
// English for a language without a table).
TEST(MainWindowLanguageTest, TheSystemLocaleChoosesTheWindowsTexts) {
  struct Case {
    const char* lang;
    const char* stored;    // the user's stored choice; empty: none
    const char* original;  // the clarity button
    const char* quit;      // the application menu's last item
  };
  const Case cases[] = {
      {"zh_CN.UTF-8", "", "原画", "退出 JivPlayer"},
      {"zh_SG.UTF-8", "", "原画", "退出 JivPlayer"},
      {"zh_TW.UTF-8", "", "原畫", "結束 JivPlayer"},
      {"zh_HK.UTF-8", "", "原畫", "結束 JivPlayer"},
      {"zh_MO.UTF-8", "", "原畫", "結束 JivPlayer"},
      {"pl_PL.UTF-8", "", "Original", "Quit JivPlayer"},
      {"en_US.UTF-8", "", "Original", "Quit JivPlayer"},
      // A stored choice wins over the system's.
      {"zh_CN.UTF-8", "zh-Hant.lproj", "原畫", "結束 JivPlayer"},
      {"en_US.UTF-8", "zh-Hans.lproj", "原画", "退出 JivPlayer"},
  };
  const QByteArray savedLang = qgetenv("LANG");
  for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) qunsetenv(variable);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    jv::testing::TestHome home;
    qputenv("LANG", c.lang);
    if (*c.stored)
      jv::DefaultsStore::standard().set(LocalizableManager::kUserLanguageKey, QString(c.stored));
    LocalizableManager::resetShared();
    jv::rx::VirtualTimeScheduler clock;
    QJMainWindowController window(&clock);
    window.awakeFromNib();
    QElapsedTimer t;
    t.start();
    while (windowParts(window).clarityButton->text() != QString::fromUtf8(c.original) &&
           t.elapsed() < 10000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(windowParts(window).clarityButton->text(), QString::fromUtf8(c.original));
    QAction* quit = nullptr;
    for (QAction* a : window.findChildren<QAction*>()) {
      if (a->objectName() == QLatin1String("quitItem")) quit = a;
    }
    ASSERT_TRUE(quit);
    EXPECT_EQ(quit->text(), QString::fromUtf8(c.quit));
    EXPECT_EQ(LocalizableManager::shareInstance().isFollow(), !*c.stored);
    VipPrivilegeManager::resetShared();
  }
  qputenv("LANG", savedLang);
  LocalizableManager::resetShared();
}

TEST_F(MainWindowTest, PreloadNoticeIsLoggedFromItsSenderOnly) {
  jv::testing::PrivateBus bus;
  auto log = std::make_shared<jv::testing::FakeSystemLog>();
  jv::SystemLog::install(log);
  QDBusConnection receiver = bus.connect("receiver");
  QDBusConnection sender = bus.connect("sender");
  std::vector<jv::Notification> seen;
  jv::DistributedNotificationCenter center(receiver);
  center.addObserver(ShellNotifications::vorlPreloadData,
                     QString(ShellNotifications::vorlObserverObject),
                     [&](const jv::Notification& n) { seen.push_back(n); });
  // A round trip on the receiving connection: the daemon has its match rule
  // before anything is posted.
  jv::testing::PrivateBus::roundTrip(receiver);
  const auto post = [&](const QString& name, const QString& object, const QString& json) {
    QDBusMessage m =
        QDBusMessage::createSignal(jv::DistributedNotificationCenter::kPath,
                                   jv::DistributedNotificationCenter::kInterface, "Post");
    m << name << object << json;
    sender.send(m);
  };
  post("VORLPRELOADDATANOTIFY", "com.jivcloud.jivplayer.VorlObserverObject",
       R"({"preloadPathKey":"/d/a.mkv"})");
  post("VORLPRELOADDATANOTIFY", "another.object", R"({"preloadPathKey":"/d/b.mkv"})");
  post("VORLPRELOADDATANOTIFY", "com.jivcloud.jivplayer.VorlObserverObject", "");
  post("OTHER", "com.jivcloud.jivplayer.VorlObserverObject", "{}");
  QElapsedTimer t;
  t.start();
  while (seen.size() < 2 && t.elapsed() < 20000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[0].userInfo.isEmpty());
  EXPECT_TRUE(seen[1].userInfo.isEmpty());
  // The controller's handler logs the first and ignores the one without user info.
  for (const auto& n : seen) controller->vorlPrelaodDataNotify(n);
  QStringList lines;
  for (const auto& e : log->entries()) lines << e.message;
  EXPECT_EQ(lines.filter("vorlPrelaodDataNotify"), QStringList{"vorlPrelaodDataNotify = /d/a.mkv"});
  jv::SystemLog::install(nullptr);
}

}  // namespace

namespace {

// Files dropped on the window's content: the sorted list's first file is
// asked for on the next turn, and the list becomes the strip's.
TEST_F(MainWindowTest, ADroppedListPlaysItsFirstSortedFile) {
  // Paths that name nothing: the open is refused before the engine is asked.
  const QDir dir(QStringLiteral("/nonexistent-drop-test"));
  QMimeData mime;
  mime.setUrls(
      {QUrl::fromLocalFile(dir.filePath("b.mkv")), QUrl::fromLocalFile(dir.filePath("a.mkv"))});
  QWidget* content = controller->centralWidget();
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(content, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(content, &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_TRUE(windowParts(controller).playback->strVideoURL.isEmpty());
  clock.advanceBy(0);
  EXPECT_EQ(windowParts(controller).playback->strVideoURL, dir.filePath("a.mkv"));
  EXPECT_EQ(controller->playlistCount(), 2);
  // The title follows 0.1 s after the tiles.
  clock.advanceBy(100);
  EXPECT_EQ(windowParts(controller).playlistView->topView->titleLabel->text(), "1 / 2");
  // The control bar's next goes through the strip: it marks the item after
  // the current one (which names nothing, so nothing opens), and the
  // window's buttons follow the list's ends.
  const int before = windowParts(controller).playlistView->model.selectedIndex().value_or(-1);
  ASSERT_GE(before, 0);
  windowParts(controller).playback->clickFarwordAction(true);
  clock.advanceBy(100);
  const int after = (before + 1) % 2;
  EXPECT_EQ(windowParts(controller).playlistView->model.selectedIndex(), after);
  EXPECT_EQ(windowParts(controller).playlistView->topView->titleLabel->text(),
            QStringLiteral("%1 / 2").arg(after + 1));
  EXPECT_EQ(windowParts(controller).backwardButton->isEnabled(), after != 0);
  EXPECT_EQ(windowParts(controller).forwardButton->isEnabled(), after != 1);
}

}  // namespace

namespace {

// While buffering the loading text follows the download speed twice a
// second; a second start keeps one timer, and a stop ends the refresh.
TEST_F(MainWindowTest, TheLoadingTextRefreshesTwiceASecondWhileBuffering) {
  int speed = 1000;
  windowParts(controller).loadingView->downloadSpeed = [&] { return QString::number(speed); };
  controller->setLoadingPercent(40);
  controller->loadingShow(QString());
  controller->startBufferTimer();
  controller->startBufferTimer();
  const QString first = windowParts(controller).loadingView->openLabel->text();
  EXPECT_TRUE(first.contains("1000B/s")) << first.toStdString();
  speed = 3000;
  clock.advanceBy(499);
  EXPECT_EQ(windowParts(controller).loadingView->openLabel->text(), first);
  clock.advanceBy(1);
  EXPECT_TRUE(windowParts(controller).loadingView->openLabel->text().contains("2KB/s"));
  speed = 2 * 1024 * 1024 + 1;
  clock.advanceBy(500);
  EXPECT_TRUE(windowParts(controller).loadingView->openLabel->text().contains("2.00MB/s"));
  EXPECT_TRUE(windowParts(controller).loadingView->openLabel->text().contains("40"));
  controller->stopBufferTimer();
  EXPECT_FALSE(controller->bufferTimerRunning());
  speed = 10;
  clock.advanceBy(2000);
  EXPECT_TRUE(windowParts(controller).loadingView->openLabel->text().contains("2.00MB/s"));
  EXPECT_TRUE(windowParts(controller).loadingView->openLabel->isVisibleTo(controller.get()));
}

// One dropped playlist file: 0.2 s later the next open is to play; two
// files, nothing.
TEST_F(MainWindowTest, ADroppedPlaylistFileMakesTheNextOpenPlay) {
  windowParts(controller).playback->isNeedPlay = false;
  const auto drop = [](const QStringList& paths) {
    jv::NotificationCenter::defaultCenter().post(ShellNotifications::customViewDragM3u8File,
                                                 QVariant(), QVariantMap{{"paths", paths}});
  };
  drop({"/m/a.m3u8", "/m/b.m3u8"});
  clock.advanceBy(1000);
  EXPECT_FALSE(windowParts(controller).playback->isNeedPlay);
  drop({"/m/a.m3u8"});
  clock.advanceBy(199);
  EXPECT_FALSE(windowParts(controller).playback->isNeedPlay);
  clock.advanceBy(1);
  EXPECT_TRUE(windowParts(controller).playback->isNeedPlay);
}

// The start screen holds the recent-file area, empty at start; a row put
// into it takes the theme when the theme changes.
TEST_F(MainWindowTest, RecentFileRowsTakeTheThemeWithTheWindow) {
  ASSERT_TRUE(windowParts(controller).recentFileContainterView);
  EXPECT_EQ(windowParts(controller).recentFileContainterView->parentWidget(),
            windowParts(controller).logoBgView);
  EXPECT_TRUE(windowParts(controller)
                  .recentFileContainterView->findChildren<RecentOpenFileView*>()
                  .isEmpty());
  auto* row = new RecentOpenFileView(QRect(0, 0, 300, 40), recentViewType::lastPlayedRow,
                                     windowParts(controller).recentFileContainterView);
  row->setNormalBackgroudColor(QColor(1, 2, 3));
  jv::NotificationCenter::defaultCenter().post(ThemeColorManager::themeChangedNotification);
  clock.advanceBy(0);
  EXPECT_EQ(row->normalBackgroudColor(),
            ThemeColorManager::color(EnumUiObject(56), EnumShowState::normal));
}

// The title bar and the menu bar's height, read through the main window
// controller: none and 0 before it exists and after it has gone.
TEST_F(MainWindowTest, TheTitleBarAndTheMenuBarHeightComeFromTheMainWindow) {
  controller->show();
  QCoreApplication::processEvents();
  ASSERT_NE(windowParts(controller).titlebarView, nullptr);
  EXPECT_EQ(application_bars::titleBar(), windowParts(controller).titlebarView);
  EXPECT_GT(application_bars::menuBarHeight(), 0);
  EXPECT_EQ(application_bars::menuBarHeight(), controller->menuBar()->height());
  controller.reset();
  EXPECT_EQ(application_bars::titleBar(), nullptr);
  EXPECT_EQ(application_bars::menuBarHeight(), 0);
}

// The start screen's column fills its logo area: 540 wide, centred, its
// bottom 100 above the start screen's.
TEST_F(MainWindowTest, TheLogoAreaTakesItsPlaceOnTheStartScreen) {
  controller->resize(980, 572);
  controller->show();
  QCoreApplication::processEvents();
  controller->updateLogoBackgroudViewFrame();
  const QMargins margins = windowParts(controller).logoBgView->layout()->contentsMargins();
  const QSize page = windowParts(controller).logoBgView->size();
  const QRect area = start_screen::logoAreaFrame(page);
  EXPECT_EQ(area.size(), QSize(540, 291));
  EXPECT_EQ(margins.left(), (page.width() - 540) / 2);
  EXPECT_EQ(margins.bottom(), 100);
  EXPECT_EQ(margins.top(), page.height() - 100 - 291);
  EXPECT_TRUE(area.contains(windowParts(controller).openVideoButton->geometry()));
  // The margins do not hold the window at that size: what the pages ask
  // for stays within the window's smallest size.
  EXPECT_LE(windowParts(controller).containterView->minimumSizeHint().width(),
            controller->minimumWidth());
  EXPECT_LE(windowParts(controller).containterView->minimumSizeHint().height(),
            controller->minimumHeight());
}

// The open dialog starts in ~/Downloads without a remembered folder, and a
// second one does not open while it shows.
TEST_F(MainWindowTest, TheOpenDialogStartsInDownloads) {
  QDir().mkpath(QDir::homePath() + "/Downloads");
  controller->openLocalFolderAction();
  ASSERT_TRUE(windowParts(controller).openDialog);
  QFileDialog* dialog = windowParts(controller).openDialog;
  EXPECT_EQ(dialog->directory().absolutePath(),
            QDir(QDir::homePath() + "/Downloads").absolutePath());
  EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
  EXPECT_TRUE(windowParts(controller).playback->isSheetDialogOpen);
  EXPECT_TRUE(windowParts(controller).playback->isNeedPlay);
  controller->openLocalFolderAction();
  EXPECT_EQ(windowParts(controller).openDialog, dialog);
  dialog->reject();
  EXPECT_FALSE(windowParts(controller).playback->isSheetDialogOpen);
  EXPECT_TRUE(windowParts(controller).playback->strVideoURL.isEmpty());
}

}  // namespace
