/*
 * Connects the main window to still and animated capture. Host answers the questions of GifCapture
 * and ScreenShotManager about frames, picture area, subtitles and playback, mostly by forwarding
 * to the window's port_. MainWindowCapture creates the host, the manager and the panel on first
 * use, then takes the window into gif mode: it remembers the frame, makes room for the panel and
 * hides other controls. Host's restoreWindowFrame() and layoutPlayerViewFull() undo the window and
 * layout changes. Widgets and the engine are read on the main thread; only the work built by
 * grabFrame() is meant for the background queue.
 */
#include "ScreenShot/MainWindowCapture.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QStackedWidget>

#include "ScreenShot/CaptureFile.h"
#include "ScreenShot/CaptureNotice.h"
#include "ScreenShot/CaptureShare.h"
#include "ScreenShot/PictureArea.h"
#include "ScreenShot/ShutterSound.h"
#include "Subtitle/SubtitleManager.h"
#include "ScreenShot/GifViewController.h"
#include "View/ControlWidgets.h"
#include "ScreenShot/ScreenShotManager.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "JVPublic/Common.h"
#include "Main/DataStaticManager.h"
#include "Main/ShellNotifications.h"
#include "Setting/SettingService.h"
#include "platform/DefaultsStore.h"
#include "platform/DispatchQueue.h"
#include "platform/orbplayer/OrbPlayerFilter.h"
#include "platform/orbplayer/OrbPlayerMac.h"
#include "platform/orbplayer/OrbConfigId.h"

namespace {

QString L(const char* key) { return LocalizableManager::string(QString::fromLatin1(key)); }

}  // namespace

class MainWindowCapture::Host : public GifCaptureHost, public ScreenShotHost {
 public:
  // The initialiser of share_ calls notice(), which uses notice_. That works only because notice_
  // is declared before share_ and so is already constructed as empty.
  explicit Host(MainWindowCapture& owner)
      : owner_(owner),
        port_(owner.port_),
        share_(notice(), [](const QString& result, const QString& title) {
          DataStaticManager::shared().dataStatic_share(result, title);
        }) {}

  CaptureNotice& notice() {
    // The notice, with its session bus connection, is made once and then shared by the saved
    // message, the reveal action and the share entries.
    if (!notice_) notice_ = std::make_unique<CaptureNotice>(QDBusConnection::sessionBus());
    return *notice_;
  }
  CaptureShare& share() { return share_; }

  // The frame on screen now, rows top-down; main thread.
  QImage viewFrame() {
    // Supplied frames take precedence and the engine isn't touched. Otherwise both engine sources
    // are read, and the renderer setting decides which is preferred; the other fills in when the
    // preferred one is null.
    if (port_.frames.hasFrameSource()) return port_.frames.frameSource();
    OrbPlayerManager& core = OrbPlayerManager::shard();
    const QImage handed = core.mtltexture().value_or(QImage());
    const QImage shown = core.orbplayer().currentFrame();
    // The GL view hands its frames over while the capture flag is on; the
    // software renderer's view keeps the frame it paints.
    if (core.orbPlayerGetConfig(OrbConfigId::renderer) == QLatin1String("0"))
      return handed.isNull() ? shown : handed;
    return shown.isNull() ? handed : shown;
  }
  // Where the picture lies in the view's render: the bars beside or around
  // it are no part of a capture.
  std::optional<QRectF> pictureArea() {
    if (port_.frames.hasFrameSource()) return port_.frames.framePictureArea();
    const auto d = OrbPlayerManager::shard().orbplayer().osdDimensions();
    // Without dimensions from the player there is no known picture area, and callers have to
    // handle the empty result.
    if (!d) return std::nullopt;
    return picture_area::centredIn(
        QSizeF(port_.widgets.playerView->size()),
        picture_area::pictureAspect(d->w, d->h, d->ml, d->mr, d->mt, d->mb));
  }
  // The picture on screen now, without the bars.
  QImage rawFrame() {
    return picture_area::crop(viewFrame(), pictureArea(), QSizeF(port_.widgets.playerView->size()));
  }

  // The container's geometry is in the content's coordinates, which is what the subtitle layout is
  // given; the size of playerView alone would lack the position.
  QRectF playerRect() const { return QRectF(port_.widgets.container->geometry()); }

  // ---- ScreenShotHost.
  int playState() override { return static_cast<int>(port_.media.engineState()); }
  // The picture's size in the view (the view less its bars).
  QSize viewSize() override {
    return picture_area::pictureSize(QSizeF(port_.widgets.playerView->size()), pictureArea())
        .toSize();
  }
  // Fills the requested size exactly, so the picture is distorted unless the size has its shape,
  // as viewSize() does. A missing frame or an empty size gives a null image.
  QImage currentFrame(QSize size) override {
    const QImage frame = rawFrame();
    if (frame.isNull() || size.isEmpty()) return {};
    return frame.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  void sourceFrame(std::function<void(QImage)> done) override {
    // A test's frames stand in for the engine's.
    if (port_.frames.hasFrameSource()) return ScreenShotHost::sourceFrame(std::move(done));
    OrbPlayerManager::shard().orbplayer().sourceFrame(std::move(done));
  }
  subtitle_overlay::Snapshot subtitles() override { return subtitleSnapshot(); }
  QDateTime now() override { return QDateTime::currentDateTime(); }
  QString captureFolder() override { return capture_file::downloadsFolder(); }
  void showSaved(const QString& path) override {
    notice().show(path);
    shutter_sound::play(shutter_sound::resourcePath());
  }
  void setCaptureFlag(bool on) override {
    // Without a current filter the request is dropped, not remembered for a later one.
    if (auto filter = OrbPlayerFilter::current()) filter->setIsNeedGif(on);
  }
  void trace(const QString& line) override { Common::log(line); }

  // The subtitles as they lie over the picture.
  subtitle_overlay::Snapshot subtitleSnapshot() {
    subtitle_overlay::Snapshot s = SubtitleManager::shard().snapshot();
    // The height of the whole view is filled in first; forPicture() then converts the snapshot
    // from the view to the picture without its bars, to match what rawFrame() returns.
    s.viewHeight = port_.widgets.playerView->height();
    return picture_area::forPicture(s, QSizeF(port_.widgets.playerView->size()), pictureArea());
  }

  // ---- GifCaptureHost.
  qint64 engineState() override { return port_.media.engineState(); }
  QString getConfig(qint64 id) override { return port_.media.getConfig(id); }
  void setConfig(qint64 id, const QString& value) override { port_.media.setConfig(id, value); }
  qint64 position() override { return port_.media.position(); }
  void seekPrecisely(qint64 p) override { port_.media.seekPrecisely(p); }
  void clickPlay() override { port_.media.clickPlay(); }
  QSizeF playerViewSize() override { return QSizeF(port_.widgets.playerView->size()); }
  // Tries three sources in turn: the picture area on screen, then the aspect ratio setting, or the
  // port's video size when frames are supplied. A picture of 960x540 gives about 1.78. With
  // supplied frames and no video height the result is 0, so callers must not divide by it
  // unchecked.
  double displayAspectRatio() override {
    // The shape of the picture as shown, bars left out.
    if (const auto area = pictureArea()) {
      const QSizeF picture =
          picture_area::pictureSize(QSizeF(port_.widgets.playerView->size()), area);
      if (picture.height() > 0) return picture.width() / picture.height();
    }
    if (!port_.frames.hasFrameSource()) return SettingService::displayAspectRatio();
    const double h = port_.media.videoHeight();
    return h > 0 ? port_.media.videoWidth() / h : 0;
  }
  double backingScale() override { return port_.widgets.window->devicePixelRatioF(); }
  void setPlayerViewShown(bool shown) override { port_.widgets.playerView->setVisible(shown); }
  // Splits a capture in two: the frame, the subtitles and the sizes are read during this call, and
  // the returned function does the slow scaling and drawing. It holds copies only and touches
  // neither widgets nor the engine, so it can run on another thread.
  std::function<QImage()> grabFrame(double width, double height, QSize out) override {
    // Read now, as one snapshot; scaled and drawn on the background queue.
    const QImage frame = rawFrame();
    const subtitle_overlay::Snapshot subtitles = subtitleSnapshot();
    const QSize view = picture_area::pictureSize(QSizeF(width, height), pictureArea()).toSize();
    return [frame, subtitles, view, out]() -> QImage {
      if (frame.isNull() || view.isEmpty() || out.isEmpty()) return {};
      // Subtitles are laid out for the size of the picture in the view, so the frame is brought to
      // that size before they are drawn. A 1920x1080 frame shown at 960x540 and wanted at 480x270
      // is scaled to 960x540, drawn on, then halved.
      QImage shown = frame.scaled(view, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      shown = subtitle_overlay::draw(shown, subtitles);
      // All frames leave in one format without alpha, whatever the renderer delivered.
      return shown.scaled(out, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
          .convertToFormat(QImage::Format_RGB32);
    };
  }
  void runInBackground(std::function<void()> task) override { queue_.async(std::move(task)); }
  // The manager is reached through the owner because it is constructed with this host and so can't
  // exist before it.
  void saveGif(const QList<QImage>& frames, int width, int height) override {
    owner_.screenShotManager_->saveGif(frames, width, height);
  }
  void saveApng(const QList<QImage>& frames, int width, int height) override {
    owner_.screenShotManager_->saveApng(frames, width, height);
  }
  double screenShotFrameRate() override { return port_.menus.screenShotFrameRate(); }
  std::optional<QString> storedFormat() override {
    // Written by the capture menu's format items.
    return jv::DefaultsStore::standard().string(QStringLiteral("dynamicImageFormatKey"));
  }
  void report(const QString& operation, double width, double height) override {
    DataStaticManager::shared().dataStatic_gif_operate(operation, width, height);
  }
  bool fileExists(const QString& path) override { return QFileInfo::exists(path); }
  void reveal(const QString& path) override { notice().reveal(path); }
  void setTouchBarItemsEnabled(bool enabled) override {
    port_.menus.setTouchBarItemsEnabled(enabled);
  }
  void layoutPlayerViewFull() override {
    if (QLayout* layout = port_.widgets.content->layout()) {
      // Undoes the setEnabled(false) of updatePlayerViewFrame(). The order counts: activate() does
      // nothing on a disabled layout, nor on one that still counts as up to date, hence
      // invalidate() in between.
      layout->setEnabled(true);
      layout->invalidate();
      layout->activate();
    }
    // Comes after the layout, since the subtitles are placed by the container's new geometry.
    relayoutSubtitles();
  }
  void changeMenuState(bool disable) override { port_.menus.changeMenuState(disable); }
  void setTitleToolbarShown(bool shown) override { port_.widgets.titleToolbar->setVisible(shown); }
  void hideSettings() override { port_.window.hideSettings(); }
  void returnToMiniWindow() override { port_.window.returnToMiniWindow(); }
  void setGifMode(bool on) override { port_.state.setGifMode(on); }
  void checkScreenShotMenuState() override { port_.menus.checkScreenShotMenuState(); }
  void showBottomView() override {
    port_.window.updateControlViewState();
    port_.window.showControlView();
  }
  void restoreTouchBarPlayItem(qint64 state) override {
    port_.menus.restoreTouchBarPlayItem(state);
  }
  void checkResignFirstResponder() override { port_.window.checkResignFirstResponder(); }
  bool rendererSwitchWaiting() override { return port_.state.rendererSwitchWaiting(); }
  void endRendererSwitch() override { port_.state.endRendererSwitch(); }
  void restoreWindowFrame() override {
    // A null rectangle means there is nothing to restore, either because the window was wide
    // enough on entry or because it was restored already.
    const QRect before = owner_.beforeEnterGifWindowFrame_;
    QWidget* window = port_.widgets.window;
    if (!window->isHidden() && !window->isFullScreen() && !before.isNull()) {
      const QRect now = window->geometry();
      // Only the old size returns; the centre stays where the window is now, so a move made while
      // capturing is kept. A window at x = 100, 980 wide, goes back to 800 wide at x = 100 + 490 -
      // 400 = 190.
      window->setGeometry(QRect(now.x() + now.width() / 2 - before.width() / 2,
                                now.y() + now.height() / 2 - before.height() / 2, before.width(),
                                before.height()));
    }
    // Clearing the frame makes a second call harmless to the window's size.
    owner_.beforeEnterGifWindowFrame_ = QRect();
    relayoutSubtitles();
  }
  void relayoutSubtitles() override { SubtitleManager::shard().updateSubtitleFrame(playerRect()); }

 private:
  MainWindowCapture& owner_;
  const CaptureWindowHost& port_;
  // Must stay above share_, whose construction already uses it.
  std::unique_ptr<CaptureNotice> notice_;
  CaptureShare share_;
  // Last: destroyed first, it finishes the renders and writes it holds.
  jv::SerialQueue queue_{QStringLiteral("capture")};
};

// ---------------------------------------------------------------------------

MainWindowCapture::MainWindowCapture(CaptureWindowHost window, jv::rx::Scheduler& scheduler)
    : port_(std::move(window)), scheduler_(scheduler) {}

MainWindowCapture::~MainWindowCapture() {
  // Observers are removed first, as their handlers capture this. The panel follows while the host
  // it refers to and the content it lies in still exist.
  for (auto token : tokens_) jv::NotificationCenter::defaultCenter().removeObserver(token);
  delete panel_;
  panel_ = nullptr;
}

// Creates what is missing and can be called before each capture. Host, manager and panel come in
// that order, because the manager refers to the host and the panel to the host and its share
// object.
void MainWindowCapture::makeCapturePanel() {
  if (!host_) {
    host_ = std::make_shared<Host>(*this);
    screenShotManager_ = std::make_unique<ScreenShotManager>(*host_);
  }
  if (panel_) return;
  panel_ = new GifViewController(
      port_.widgets.content, *host_, scheduler_,
      [this] { return port_.widgets.container->geometry(); }, host_->share());
  QPointer<QWidget> self(port_.widgets.window);
  panel_->contentResized = [self, this] {
    // Outside gif mode the content's own layout places the player view, so a resize is left to it.
    if (self && port_.state.isGifMode()) updatePlayerViewFrame();
  };
}

void MainWindowCapture::initCapture() {
  button_ = new QJNSZMButton(port_.widgets.buttonGroup);
  button_->setObjectName(QStringLiteral("gifButton"));
  button_->setFixedSize(32, 32);
  button_->setThemeImage(gif_capture::imageStart, 0);
  button_->setToolTip(L("capture_panel_title"));
  port_.widgets.buttonGroup->resize(168, 32);
  // The new 32-point button covers 88 to 120 and leaves 12 points before castButton, which moves
  // to 132.
  button_->move(88, 0);
  port_.widgets.castButton->move(132, 0);
  // The observers go with this object, before the window's widgets.
  QPointer<QWidget> self(port_.widgets.window);
  tokens_.push_back(jv::NotificationCenter::defaultCenter().addObserver(
      QString::fromLatin1(ShellNotifications::zmButtonMouseDown),
      [self, this](const jv::Notification& note) {
        // The notification is shared by other buttons, among them those of the capture panel, so
        // only the matching sender starts a capture.
        if (self && button_ && note.object.value<QObject*>() == button_) {
          clickGifButtonAction();
        }
      }));
  tokens_.push_back(jv::NotificationCenter::defaultCenter().addObserver(
      QString::fromLatin1(LocalizableManager::Constant::languageChanged),
      [self, this](const jv::Notification&) {
        if (self && button_) button_->setToolTip(L("capture_panel_title"));
      }));
}

void MainWindowCapture::takeStillScreenshot() {
  makeCapturePanel();
  // The flag has to be on before the wait, since the GL view hands frames over only while it is
  // set; the delay gives one time to arrive.
  host_->setCaptureFlag(true);
  QPointer<QWidget> self(port_.widgets.window);
  ScreenShotManager* manager = screenShotManager_.get();
  // The engine hands the next frame over meanwhile; the manager lives as
  // long as the window.
  scheduler_.schedule(100, [self, manager] {
    if (self) manager->screenShotToStaticImage(true);
  });
}

// Enters gif mode. The checks that can refuse come before any change, so a refusal leaves the
// window as it was.
void MainWindowCapture::clickGifButtonAction() {
  // A second entry would overwrite the remembered window frame with the enlarged one, and the old
  // size would be lost.
  if (port_.state.isGifMode()) return;
  DataStaticManager::shared().dataStatic_click_GifButton();
  // refusal() gives null when capturing is allowed, otherwise the key of the text to show.
  if (const char* refusal =
          gif_capture::refusal(port_.state.urlFromValue(), port_.state.isVORLSuccess())) {
    port_.window.showAlert(L("capture_alert_title"), L(refusal), L("capture_alert_ok"));
    return;
  }
  makeCapturePanel();
  GifViewController& panel = *panel_;
  // Starts from the hidden place for the content's present size, so that the panel slides in from
  // below.
  panel.coordinatesY = -80;
  panel.resizeGifView();
  if (port_.state.isInMiniMode()) {
    // Remembered on the capture so that closing it can lead back to the mini window.
    panel.capture().bisNeedEnterMiniMode = true;
    port_.window.closeMiniWindow();
  }
  QWidget* window = port_.widgets.window;
  // Read after the mini window is closed and before updatePlayerViewFrame() enlarges the window. A
  // width of 979 or less is remembered; from 980 on nothing needs restoring and a null rectangle
  // is stored.
  beforeEnterGifWindowFrame_ = window->width() > 979 ? QRect() : window->geometry();
  panel.timeSlider->setValue(0);
  // The mode is set before the layout, because contentResized reacts only in gif mode and the
  // layout can resize the content.
  port_.state.setGifMode(true);
  updatePlayerViewFrame();
  QPointer<QWidget> self(window);
  scheduler_.schedule(0, [self, this] {
    // The task may run after the capture was closed or the window destroyed, so the window, the
    // panel and the mode are checked again.
    if (self && panel_ && port_.state.isGifMode()) {
      panel_->capture().animationGifView(panel_->isShownInWindow());
    }
  });
  port_.menus.changeMenuState(true);
  // Capturing takes the drag view's first-use guide away for good.
  port_.window.removePanoramaGuide();
  port_.window.hideControls();
  port_.widgets.playPositionInfo->hide();
  port_.window.hideSettings();
  port_.menus.checkScreenShotMenuState();
  port_.widgets.titleToolbar->hide();
  port_.window.hideSidePanels();
  // The bars stay hidden while capturing.
  port_.window.updateControlViewState();
}

// Does nothing unless a capture is open. The flags are set before clickCloseAction(), so that the
// closing already sees them.
void MainWindowCapture::closeCapturePanel(bool windowCloses) {
  if (!panel_ || !port_.state.isGifMode()) return;
  GifCapture& capture = panel_->capture();
  if (windowCloses) {
    // A window that is itself closing must not be brought back as the mini window.
    capture.bisNeedEnterMiniMode = false;
    capture.bisCommandWClose = true;
  }
  capture.clickCloseAction();
}

// Makes room for the panel in two steps, first the window and then the player view inside it. It
// runs on entry and again on each content resize in gif mode.
void MainWindowCapture::updatePlayerViewFrame() {
  QWidget* content = port_.widgets.content;
  QWidget* window = port_.widgets.window;
  const double ratio = port_.window.aspectRatio();
  QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  // Without a screen, 10000 stands for practically no height limit; an unknown aspect ratio is
  // likewise replaced by 16:9.
  const double visible = screen ? screen->availableGeometry().height() : 10000;
  // The window grows to 980 wide about its centre when narrower.
  const gif_capture::Layout grown = gif_capture::captureLayout(
      window->width(), window->height(), ratio > 0 ? ratio : 16.0 / 9, 1, visible);
  if (grown.resized && !window->isFullScreen()) {
    const QRect now = window->geometry();
    const int W = static_cast<int>(grown.window.width()),
              H = static_cast<int>(grown.window.height());
    // Half the growth goes to each side, so the centre stays put: 800 wide at x = 300 becomes 980
    // wide at x = 210. In gif mode the content's resize event can call this method again before
    // setGeometry() returns.
    window->setGeometry(
        QRect(now.x() - (W - now.width()) / 2, now.y() - (H - now.height()) / 2, W, H));
  }
  // The player view in the content: 185 points below it for the panel, 50
  // above it for the title bar. The content's layout rests meanwhile (it
  // would stretch the view over the whole content again).
  // Read after the resize, which may have laid the content out already.
  const QSize inside = content->size();
  // Only the player view's rectangle is used from this second call; the window's size is settled
  // by now.
  const QRectF r =
      gif_capture::captureLayout(inside.width(), inside.height(), 0, 0, 1e9).playerView;
  if (QLayout* layout = content->layout()) layout->setEnabled(false);
  QWidget* container = port_.widgets.container;
  // y is counted from the content's bottom, not taken from r. In a content 735 high, a view 500
  // high starts at 735 - 185 - 500 = 50, which leaves the title bar's space above it.
  container->setGeometry(static_cast<int>(r.x()),
                         static_cast<int>(inside.height() - 185 - r.height()),
                         static_cast<int>(r.width()), static_cast<int>(r.height()));
  SubtitleManager::shard().updateSubtitleFrame(QRectF(container->geometry()));
  // Comes last, since the panel's preview takes over the container's new geometry.
  if (panel_) panel_->resizeGifView();
}
