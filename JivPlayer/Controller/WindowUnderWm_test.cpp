// The main window as a user meets it: a real X server with a window manager
// (openbox, started here), the real engine playing clips that ffmpeg makes.
// The window's frame, decorations included, stays inside the screen's
// available area for a small and a large clip and for Original Size and Fit
// to Screen; keys typed while a menu is open reach only the menu; a key seek
// leaves no preview; rotation and mirroring show the turned or mirrored
// picture; the light appearance lights the window. Screenshots of the window
// and its control bar are kept as build artifacts (and copied to the folder
// in JV_SHOTS_DIR when it is set).
//
// The test program runs itself under Xvfb and openbox for this, since its
// own platform is offscreen.
#include <gtest/gtest.h>

#include <QAction>
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QLabel>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <string>

#include "Subtitle/SubtitleManager.h"
#include "Controller/PlayingWindow_test_util.h"
#include "Controller/QJMainWindowController.h"
#include "Controller/QJMainWindowParts_test_util.h"
#include "View/ControlWidgets.h"
#include "Controller/KeyControl.h"
#include "Controller/PlaybackController.h"
#include "View/ShotsUnderX.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "JVTheme/ThemeColorManager.h"
#include "Main/MainMenuController.h"
#include "Main/ShellNotifications.h"
#include "platform/orbplayer/OrbPlayerMac.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"

namespace {

using jv::testing::runEventLoopFor;
using jv::testing::runEventLoopUntil;

constexpr const char* kVariable = "JV_WINDOW_UNDER_WM";

void pause(int ms) { runEventLoopFor(ms); }

// A clip of `size` whose four quarters have four colours: top left red, top
// right green, bottom left blue, bottom right yellow.
QString quarterClip(const QString& folder, const QString& name, QSize size) {
  const QString path = folder + "/" + name;
  const QString q = QStringLiteral("%1x%2").arg(size.width() / 2).arg(size.height() / 2);
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg",
               {"-v", "error", "-y", "-f", "lavfi", "-i", "color=red:s=" + q + ":d=10:r=25", "-f",
                "lavfi", "-i", "color=lime:s=" + q + ":d=10:r=25", "-f", "lavfi", "-i",
                "color=blue:s=" + q + ":d=10:r=25", "-f", "lavfi", "-i",
                "color=yellow:s=" + q + ":d=10:r=25", "-filter_complex",
                "[0][1]hstack[t];[2][3]hstack[b];[t][b]vstack,format=yuv420p", "-c:v", "libx264",
                // Flat colours need no search for a better code:
                // half the encoder's time, and a plainer stream to
                // decode while the window is measured.
                "-preset", "ultrafast", "-g", "25", "-t", "10", path});
  if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) return {};
  return path;
}

QAction* action(QWidget* window, const char* name) {
  for (QAction* a : window->findChildren<QAction*>()) {
    if (a->objectName() == QLatin1String(name)) return a;
  }
  return nullptr;
}

QString rectText(const QRect& r) {
  return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The window manager has framed the window and the frame lies inside the
// screen's available area.
::testing::AssertionResult frameInsideScreen(QWidget& window) {
  const QRect available = window.screen()->availableGeometry();
  const bool settled = runEventLoopUntil(
      [&] {
        return window.frameGeometry() != window.geometry() &&
               available.contains(window.frameGeometry());
      },
      5000);
  if (settled) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "frame " << rectText(window.frameGeometry()).toStdString()
                                       << " (client " << rectText(window.geometry()).toStdString()
                                       << ") against " << rectText(available).toStdString();
}

void keepShot(const QPixmap& shot, const QString& name) {
  QDir().mkpath(JV_ARTIFACTS_DIR);
  EXPECT_TRUE(shot.save(QStringLiteral(JV_ARTIFACTS_DIR "/") + name));
  const QString extra = qEnvironmentVariable("JV_SHOTS_DIR");
  if (!extra.isEmpty()) {
    QDir().mkpath(extra);
    shot.save(extra + "/" + name);
  }
}

// The whole screen, frames of the window manager included.
QPixmap screenShot(QWidget& window) { return window.screen()->grabWindow(0); }

// The engine's last render: its size in device pixels and where in it the
// picture lies (the rest are black bars); none before the first.
struct Rendered {
  QSize size;
  QRectF picture;
};
std::optional<Rendered> lastRender() {
  const std::optional<OrbPlayerMac::OsdDimensions> d =
      OrbPlayerManager::shard().orbplayer().osdDimensions();
  if (!d || d->w <= 0 || d->h <= 0) return std::nullopt;
  return Rendered{QSize(qRound(d->w), qRound(d->h)),
                  QRectF(d->ml, d->mt, d->w - d->ml - d->mr, d->h - d->mt - d->mb)};
}

// The window as it is drawn, for failure messages.
std::string drawnText(QJMainWindowController& window) {
  const std::optional<Rendered> r = lastRender();
  const QRectF p = r ? r->picture : QRectF();
  return QStringLiteral("frame %1, view %2x%3, render %4x%5 with the picture at %6,%7 %8x%9")
      .arg(rectText(window.frameGeometry()))
      .arg(windowParts(window).playerView->width())
      .arg(windowParts(window).playerView->height())
      .arg(r ? r->size.width() : 0)
      .arg(r ? r->size.height() : 0)
      .arg(p.x())
      .arg(p.y())
      .arg(p.width())
      .arg(p.height())
      .toStdString();
}

// The picture is drawn as the window now stands: the window manager has
// framed the window inside the screen (so all of it can be grabbed), the
// engine's last render has the video view's present size (it was drawn
// after the window took its shape), and its picture stands upright or lies
// on its side as `portrait` says.
bool pictureDrawn(QJMainWindowController& window, bool portrait) {
  const QRect available = window.screen()->availableGeometry();
  if (window.frameGeometry() == window.geometry() || !available.contains(window.frameGeometry()))
    return false;
  const std::optional<Rendered> r = lastRender();
  QWidget* view = windowParts(window).playerView;
  const qreal ratio = view->devicePixelRatioF();
  if (!r || r->size != QSize(qRound(view->width() * ratio), qRound(view->height() * ratio)))
    return false;
  return portrait ? r->picture.height() > r->picture.width()
                  : r->picture.width() > r->picture.height();
}

// The colours at the middles of the four quarters of the rendered picture,
// in the window's grab: top left, top right, bottom left, bottom right.
QList<QColor> quarters(QJMainWindowController& window) {
  QWidget* view = windowParts(window).playerView;
  const QImage image = window.screen()->grabWindow(window.winId()).toImage();
  const std::optional<Rendered> r = lastRender();
  const qreal ratio = view->devicePixelRatioF();
  // Without a render: the view's own quarters.
  const QRectF picture =
      r ? QRectF(r->picture.topLeft() / ratio, r->picture.size() / ratio) : QRectF(view->rect());
  const QPoint origin = view->mapTo(&window, QPoint(0, 0));
  QList<QColor> out;
  for (const QPointF at :
       {QPointF(0.25, 0.25), QPointF(0.75, 0.25), QPointF(0.25, 0.75), QPointF(0.75, 0.75)}) {
    const QPointF point(picture.x() + at.x() * picture.width(),
                        picture.y() + at.y() * picture.height());
    out << image.pixelColor(origin + point.toPoint());
  }
  return out;
}

// The nearest of the clip's four colours, as a letter; "?" for none.
char colourName(const QColor& c) {
  const struct {
    char name;
    int r, g, b;
  } named[] = {{'R', 255, 0, 0}, {'G', 0, 255, 0}, {'B', 0, 0, 255}, {'Y', 255, 255, 0}};
  for (const auto& n : named) {
    if (std::abs(c.red() - n.r) < 70 && std::abs(c.green() - n.g) < 70 &&
        std::abs(c.blue() - n.b) < 70)
      return n.name;
  }
  return '?';
}

QString picture(QJMainWindowController& window) {
  QString text;
  for (const QColor& c : quarters(window)) text += QLatin1Char(colourName(c));
  return text;
}

// The visible controls of a bar that cover one another, named; empty when
// none does.
QString overlaps(QWidget* bar) {
  std::vector<std::pair<QString, QRect>> shown;
  for (QWidget* w : bar->findChildren<QWidget*>()) {
    const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QAbstractSlider*>(w) ||
                         (qobject_cast<QLabel*>(w) && !static_cast<QLabel*>(w)->text().isEmpty());
    if (!control || !w->isVisibleTo(bar) || w->width() <= 0) continue;
    shown.emplace_back(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                 : w->objectName(),
                       QRect(w->mapTo(bar, QPoint(0, 0)), w->size()));
  }
  QString out;
  for (size_t i = 0; i < shown.size(); ++i) {
    for (size_t j = i + 1; j < shown.size(); ++j) {
      // Boxes that share a line of pixels only touch (a button's box is
      // larger than its picture).
      const QRect common = shown[i].second.intersected(shown[j].second);
      if (common.width() > 1 && common.height() > 1 && !shown[i].second.contains(shown[j].second) &&
          !shown[j].second.contains(shown[i].second)) {
        out += QStringLiteral("%1 %2 / %3 %4; ")
                   .arg(shown[i].first, rectText(shown[i].second), shown[j].first,
                        rectText(shown[j].second));
      }
    }
  }
  return out;
}

class WindowUnderWmChild : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty(kVariable))
      GTEST_SKIP() << "runs under Xvfb and openbox from WindowUnderWm";
    OrbPlayerMac::setDefaultOption("ao", "null");
    window = std::make_unique<QJMainWindowController>();
    window->awakeFromNib();
    window->show();
    ASSERT_TRUE(runEventLoopUntil([&] { return window->isActiveWindow(); }, 5000));
  }
  void TearDown() override { jv::testing::closePlayingWindow(window); }

  void open(const QString& clip) {
    jv::NotificationCenter::defaultCenter().post(ShellNotifications::doubleClickLocalFile,
                                                 QStringList{clip});
    ASSERT_TRUE(runEventLoopUntil(
        [&] {
          return windowParts(window).playback->strVideoURL.endsWith(QFileInfo(clip).fileName()) &&
                 OrbPlayerManager::shard().orbPlayerGetState() == 4;
        },
        30000));
    // The first frame is drawn at the video view's size, the picture in the
    // clip's shape (every clip here is 16:9).
    ASSERT_TRUE(runEventLoopUntil(
        [&] {
          const std::optional<Rendered> r = lastRender();
          return OrbPlayerManager::shard().orbplayer().framesShown() > 0 &&
                 pictureDrawn(*window, false) &&
                 std::abs(r->picture.width() / r->picture.height() - 16.0 / 9.0) < 0.02;
        },
        10000))
        << drawnText(*window);
  }

  // Paused with the play button, once: the clip's start, which can still be
  // going on after its first frame is drawn, leaves a pause made before it.
  void pausePlayback() {
    windowParts(window).playback->clickPlay(true);
    ASSERT_TRUE(
        runEventLoopUntil([] { return OrbPlayerManager::shard().orbPlayerGetState() == 3; }));
  }

  QTemporaryDir folder;
  std::unique_ptr<QJMainWindowController> window;
};

TEST_F(WindowUnderWmChild, TheFrameStaysInsideTheScreen) {
  const QString small = quarterClip(folder.path(), "small.mp4", QSize(640, 360));
  const QString large = quarterClip(folder.path(), "large.mp4", QSize(1920, 1080));
  ASSERT_FALSE(small.isEmpty());
  ASSERT_FALSE(large.isEmpty());
  ASSERT_TRUE(frameInsideScreen(*window));
  keepShot(screenShot(*window), "window-start.png");
  open(small);
  EXPECT_TRUE(frameInsideScreen(*window)) << "640x360";
  keepShot(screenShot(*window), "window-small-clip.png");
  open(large);
  EXPECT_TRUE(frameInsideScreen(*window)) << "1920x1080";
  for (const char* item :
       {"originSizeItem", "adaptSizeItem", "halfSizeItem", "originSizeItem", "adaptSizeItem"}) {
    QAction* a = action(window.get(), item);
    ASSERT_TRUE(a) << item;
    window->menuController()->checkWindowMenuState();
    ASSERT_TRUE(a->isEnabled()) << item;
    a->trigger();
    pause(700);
    EXPECT_TRUE(frameInsideScreen(*window)) << item;
  }
  window->hideControlView();
  pause(200);
  EXPECT_EQ(SubtitleManager::shard().bottomInset(), 0);
  // The control bar in its two styles.
  window->showControlView();
  pause(500);
  keepShot(screenShot(*window), "window-fit-to-screen.png");
  for (int style : {0, 1}) {
    window->menuController()->controlstyle = style;
    window->setupControlView(style);
    window->showControlView();
    pause(600);
    const QPixmap shot = window->screen()->grabWindow(window->winId());
    QWidget* bar = style == 1 ? static_cast<QWidget*>(windowParts(window).bottomControlView)
                              : windowParts(window).controlFloatingView;
    const QRect barRect(bar->mapTo(window.get(), QPoint(0, 0)), bar->size());
    keepShot(shot.copy(barRect.adjusted(-10, -10, 10, 10)),
             style == 1 ? "control-bar-bottom.png" : "control-bar-floating.png");
    if (style == 1) keepShot(shot, "window-bottom-bar.png");
    // The bottom subtitles keep above the bar's top while it shows. On a
    // busy machine the shot above can outlast the bar's hide timer: shown
    // again, it is back once its show has run.
    window->showControlView();
    ASSERT_TRUE(runEventLoopUntil(
        [&] {
          if (!bar->isVisible()) window->showControlView();
          return bar->isVisible();
        },
        5000));
    const int barTop = bar->mapTo(window.get(), QPoint(0, 0)).y() -
                       windowParts(window).playerView->mapTo(window.get(), QPoint(0, 0)).y();
    EXPECT_EQ(SubtitleManager::shard().bottomInset(),
              windowParts(window).playerView->height() - barTop)
        << "style " << style;
    const QString overlapping = overlaps(bar);
    EXPECT_TRUE(overlapping.isEmpty()) << "style " << style << ": " << overlapping.toStdString();
  }
}

TEST_F(WindowUnderWmChild, KeysUnderAnOpenMenuStayInTheMenu) {
  const QString clip = quarterClip(folder.path(), "clip.mp4", QSize(640, 360));
  ASSERT_FALSE(clip.isEmpty());
  open(clip);
  pausePlayback();  // the position stands still
  windowParts(window).voiceSlider->setValue(50);
  const qint64 position = OrbPlayerManager::shard().orbPlayerGetPosition();
  QMenu* menu = nullptr;
  for (QAction* a : window->menuBar()->actions()) {
    if (a->menu() && !a->menu()->actions().isEmpty()) {
      menu = a->menu();
      break;
    }
  }
  ASSERT_TRUE(menu);
  window->menuBar()->setActiveAction(menu->menuAction());
  ASSERT_TRUE(runEventLoopUntil(
      [&] { return menu->isVisible() && QApplication::activePopupWidget() == menu; }, 5000));
  for (Qt::Key key :
       {Qt::Key_Down, Qt::Key_Down, Qt::Key_Right, Qt::Key_Left, Qt::Key_Up, Qt::Key_Space}) {
    QWidget* target = QApplication::activePopupWidget();
    ASSERT_TRUE(target);
    QTest::keyClick(target, key);
    pause(100);
  }
  pause(500);
  EXPECT_EQ(windowParts(window).voiceSlider->value(), 50);
  EXPECT_EQ(OrbPlayerManager::shard().orbPlayerGetState(), 3);
  EXPECT_LE(std::abs(OrbPlayerManager::shard().orbPlayerGetPosition() - position), 100);
  keepShot(screenShot(*window), "window-menu-open.png");
  while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  pause(300);
  // With the menu closed the same keys act again.
  window->activateWindow();
  ASSERT_TRUE(runEventLoopUntil([&] { return window->isActiveWindow(); }, 5000));
  QTest::keyClick(windowParts(window).playerView, Qt::Key_Up);
  EXPECT_EQ(windowParts(window).voiceSlider->value(), 52);
  // A key seek leaves no preview behind, and the start screen shows none.
  QTest::keyClick(windowParts(window).playerView, Qt::Key_Right);
  pause(800);
  EXPECT_FALSE(windowParts(window).thumbnailPreviewView->isVisible());
  window->progressBarMouseMoveNotify(0.5);
  windowParts(window).playback->progressBarDragNotify(30, main_menu::EventKind::keyUp);
  pause(300);
  EXPECT_FALSE(windowParts(window).thumbnailPreviewView->isVisible());
}

TEST_F(WindowUnderWmChild, RotationAndMirroringTurnThePicture) {
  const QString clip = quarterClip(folder.path(), "clip.mp4", QSize(640, 360));
  ASSERT_FALSE(clip.isEmpty());
  open(clip);
  pausePlayback();
  window->hideControlView();
  ASSERT_TRUE(runEventLoopUntil([&] { return picture(*window) == QLatin1String("RGBY"); }, 8000))
      << picture(*window).toStdString() << "; " << drawnText(*window);
  // Each step from the picture the last one left: right, back left, left,
  // back right, a mirror left-right and back, a mirror top-bottom and back.
  // A quarter turn turns the window with the picture: it lies on its side.
  const struct {
    const char* item;
    const char* shown;
    bool portrait;
  } steps[] = {
      {"rotateRightItem", "BRYG", true},    {"rotateLeftItem", "RGBY", false},
      {"rotateLeftItem", "GYRB", true},     {"rotateRightItem", "RGBY", false},
      {"flipHorizonalItem", "GRYB", false}, {"flipHorizonalItem", "RGBY", false},
      {"flipVerticalItem", "BYRG", false},  {"flipVerticalItem", "RGBY", false},
  };
  int shot = 0;
  for (const auto& step : steps) {
    QAction* a = action(window.get(), step.item);
    ASSERT_TRUE(a) << step.item;
    window->menuController()->checkVideoMenuState();
    ASSERT_TRUE(a->isEnabled()) << step.item;
    a->trigger();
    // Read once the turned picture is drawn in the window's new shape (a
    // grab before shows the picture of the shape before).
    EXPECT_TRUE(runEventLoopUntil([&] { return pictureDrawn(*window, step.portrait); }, 8000))
        << step.item << ": " << drawnText(*window);
    EXPECT_TRUE(
        runEventLoopUntil([&] { return picture(*window) == QLatin1String(step.shown); }, 8000))
        << step.item << ": " << picture(*window).toStdString() << " instead of " << step.shown
        << "; " << drawnText(*window);
    EXPECT_TRUE(frameInsideScreen(*window)) << step.item;
    if (shot < 3) keepShot(screenShot(*window), QStringLiteral("window-turned-%1.png").arg(shot++));
  }
  EXPECT_EQ(OrbPlayerManager::shard().orbPlayerGetState(), 3);
}

TEST_F(WindowUnderWmChild, TheLightAppearanceLightsTheWindow) {
  const auto background = [&] {
    const QImage image = window->screen()->grabWindow(window->winId()).toImage();
    return image.pixelColor(image.width() / 2, image.height() / 3).lightness();
  };
  pause(500);
  const int dark = background();
  QAction* light = action(window.get(), "lightAppearanceItem");
  ASSERT_TRUE(light);
  light->trigger();
  pause(500);
  EXPECT_EQ(ThemeColorManager::shard().appTheme, AppTheme::light);
  EXPECT_GT(background(), dark + 60) << dark;
  keepShot(screenShot(*window), "window-light.png");
  // The next start takes the stored choice: a new window over a theme
  // manager that has forgotten it comes up light.
  jv::testing::closePlayingWindow(window);
  ThemeColorManager::shard().userTheme = UserSelectTheme::system;
  ThemeColorManager::shard().appTheme = AppTheme::dark;
  window = std::make_unique<QJMainWindowController>();
  window->awakeFromNib();
  window->show();
  ASSERT_TRUE(runEventLoopUntil([&] { return window->isActiveWindow(); }, 5000));
  pause(500);
  EXPECT_EQ(ThemeColorManager::shard().appTheme, AppTheme::light);
  EXPECT_GT(background(), dark + 60);
  QAction* darkItem = action(window.get(), "darkAppearanceItem");
  ASSERT_TRUE(darkItem);
  darkItem->trigger();
  pause(500);
  EXPECT_EQ(background(), dark);
}

// Starts Xvfb and openbox and runs the tests above inside them.
TEST(WindowUnderWm, FrameKeysPictureAndThemeUnderAWindowManager) {
  ASSERT_TRUE(jv::testing::OrbTestMedia::ffmpegAvailable())
      << "no ffmpeg: scripts/install-deps.sh installs it";
  ASSERT_FALSE(QStandardPaths::findExecutable("openbox").isEmpty())
      << "no openbox: scripts/install-deps.sh installs it";
  QProcess xvfb;
  const QString display = jv::testing::startXvfb(xvfb, "1280x720x24");
  ASSERT_FALSE(display.isEmpty()) << "Xvfb did not start";
  QProcess wm;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", display);
  wm.setProcessEnvironment(env);
  wm.setProcessChannelMode(QProcess::MergedChannels);
  wm.start("openbox", {"--sm-disable"});
  // The manager is up once it names its check window on the root; one that
  // could not reach the server on a busy machine is started again.
  QByteArray wmSaid;
  const bool managed = runEventLoopUntil(
      [&] {
        if (wm.state() == QProcess::NotRunning) {
          wmSaid += wm.readAll();
          wm.start("openbox", {"--sm-disable"});
        }
        QProcess xprop;
        xprop.setProcessEnvironment(env);
        xprop.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
        xprop.waitForFinished(30000);
        return xprop.readAllStandardOutput().contains("window id");
      },
      60000);
  // One child per test: each has its own time bound.
  QList<jv::testing::ChildRun> runs;
  const char* tests[] = {"TheFrameStaysInsideTheScreen", "KeysUnderAnOpenMenuStayInTheMenu",
                         "RotationAndMirroringTurnThePicture", "TheLightAppearanceLightsTheWindow"};
  if (managed) {
    for (const char* test : tests) {
      runs << jv::testing::runTestOnDisplay(display, kVariable,
                                            QStringLiteral("WindowUnderWmChild.") + test);
    }
  }
  wm.terminate();
  wm.waitForFinished(5000);
  xvfb.terminate();
  xvfb.waitForFinished(5000);
  ASSERT_TRUE(managed) << "openbox did not start: " << (wmSaid + wm.readAll()).constData();
  for (int i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(tests[i]);
    EXPECT_NO_FATAL_FAILURE(jv::testing::expectChildPassed(runs[i], "[  PASSED  ] 1 test", 6000));
  }
}

}  // namespace
