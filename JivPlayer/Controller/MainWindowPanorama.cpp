
/*
 * Joins the panorama rules to the window's widgets: the mode picker, the drag view over the
 * picture and the cursor shown there. A chosen mode goes through selectPanorama() to
 * PanoramaWindow, which acts on the window through Ports. Ports is also an event filter that keeps
 * both widgets fitted to the content and sets the drag view's cursor. Nothing is watched until
 * initPanorama() has run, which selectPanorama() sees to if needed; the picker is made by a call
 * of its own.
 */
#include "Controller/MainWindowPanorama.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>

#include "Controller/FilterViewController.h"
#include "Controller/GifViewController.h"
#include "Controller/PanoramaGestureView.h"
#include "Controller/PanoramaListViewController.h"
#include "Controller/QJMainWindowController.h"
#include "View/ControlWidgets.h"
#include "Controller/SidePanels.h"
#include "Controller/PointerControl.h"
#include "Controller/LoadingView.h"
#include "Controller/PlaybackController.h"
#include "Controller/TopBar.h"
#include "Controller/ViewSlide.h"
#include "Controller/PlayerEngine.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "Panorama/PanoramaWindow.h"
#include "Setting/SettingService.h"
#include "platform/orbplayer/OrbConfigId.h"

namespace {
// The picker slides to its left edge `x` (its slide is "panoramaSlide").
void slidePicker(QWidget* picker, double x, std::function<void()> done) {
  // The slide animates the integer position, so a fraction of x is dropped; y stays 0, the top of
  // the content.
  view_slide::slide(picker, "pos", QPoint(static_cast<int>(x), 0), QStringLiteral("panoramaSlide"),
                    std::move(done));
}
}  // namespace

// The window as PanoramaWindow sees it, and the watchers of the content's
// size and of mouse moves.
class MainWindowPanorama::Ports : public QObject, public PanoramaWindowHost {
 public:
  explicit Ports(MainWindowPanorama& owner) : owner_(owner), w_(owner.w_) {}

  bool hasWindow() const override { return true; }
  // These frames have y growing upwards from the screen's bottom, while Qt's grows downwards. On a
  // screen 1080 high, a window at y 100 and 600 high gives 1080 - 700 = 380, and setWindowFrame()
  // turns that back into 1080 - (380 + 600) = 100.
  QRectF windowFrame() const override {
    const QRect g = w_.geometry();
    return QRectF(g.x(), screenBottom() - (g.y() + g.height()), g.width(), g.height());
  }
  void setWindowFrame(const QRectF& f) override {
    const QRect g(qRound(f.x()), qRound(screenBottom() - (f.y() + f.height())), qRound(f.width()),
                  qRound(f.height()));
    w_.setGeometry(g);
  }
  void setResizeAspectRatio(const QSizeF& ratio) override {
    // Kept as width over height, so 16 by 9 gives about 1.78. A height of 0 or less would give no
    // usable ratio and leaves the current one in force.
    if (ratio.height() > 0) w_.windowRatio = ratio.width() / ratio.height();
  }
  // The qualified call asks Qt's own window state, whatever the derived class declares under this
  // name.
  bool isFullScreen() const override { return w_.QMainWindow::isFullScreen(); }
  bool isChangingRenderer() const override { return w_.playback->isChangingRenderer; }
  std::optional<QSizeF> visibleScreenSize() const override {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    return QSizeF(screen->availableGeometry().size());
  }
  void setShowMode(VRMode mode) override { OrbPlayerManager::setShowMode(mode); }
  void updateAngle(double x, double y) override { OrbPlayerManager::updateAngle(x, y); }
  void setDisplayRatioConfig(const QString& value) override {
    w_.engine_->setConfig(OrbConfigId::displayAspectRatio, value);
  }
  void removeGestureView() override {
    // The QPointer clears itself when the view is deleted, so a second removal finds null and
    // returns.
    if (!owner_.gestureView_) return;
    // Deleted now: its end marks the guide shown before a new view asks.
    delete owner_.gestureView_.data();
  }
  void addGestureView() override {
    QWidget* content = w_.centralWidget();
    // The content owns the view and gestureView_ only follows it. An earlier view has to be
    // removed first, or it would stay in the content with nothing pointing to it.
    auto* view = new PanoramaGestureView(
        content->rect(), owner_.scheduler_,
        [](double x, double y) { OrbPlayerManager::updateAngle(x, y); }, content);
    // Over the picture, under every control.
    view->stackUnder(w_.loadingView);
    view->show();
    view->setFocus();
    owner_.gestureView_ = view;
  }
  void pickerShowSelection(VRMode mode) override {
    if (owner_.picker_) owner_.picker_->showSelection(mode);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The filter sits on the application and on the content, so a resize of the content arrives
    // twice. The second pass must change nothing, which holds because contentResized() works from
    // the current width and the one it stored last.
    if (event->type() == QEvent::Resize && watched == w_.centralWidget()) contentResized();
    // The picker's title moves down in full screen.
    if (event->type() == QEvent::WindowStateChange && watched == &w_ && owner_.picker_) {
      if (w_.QMainWindow::isFullScreen()) {
        owner_.picker_->enterFullScreen();
      } else {
        owner_.picker_->exitFullScreen();
      }
    }
    if (event->type() == QEvent::MouseMove) pointerMoved(static_cast<QMouseEvent*>(event));
    return false;
  }

 private:
  double screenBottom() const {
    QScreen* screen = w_.screen() ? w_.screen() : QGuiApplication::primaryScreen();
    // QRect::bottom() is top + height - 1, so 1 is added to get the true edge: 0 + 1080 - 1 + 1 =
    // 1080.
    return screen ? screen->geometry().bottom() + 1 : 0;
  }
  // The drag view covers the content; the picker keeps its side of the edge.
  void contentResized() {
    QWidget* content = w_.centralWidget();
    if (owner_.gestureView_) owner_.gestureView_->setGeometry(content->rect());
    if (PanoramaListViewController* picker = owner_.picker_) {
      // Open means that the picker's left edge lay inside the old width. When the content grows
      // from 980 to 1200, an open picker 300 wide moves from 680 to 900 and a closed one from 980
      // to 1200; measured against the new width, the closed one would count as open. Before the
      // first resize lastWidth_ is 0 and the picker counts as closed.
      const bool open = lastWidth_ > 0 && picker->x() < lastWidth_;
      picker->setGeometry(open ? content->width() - picker->width() : content->width(), 0,
                          picker->width(), content->height());
    }
    lastWidth_ = content->width();
  }
  void pointerMoved(QMouseEvent* event) {
    if (!owner_.gestureView_) return;
    // Moves arrive here for whichever widget is under the pointer, so the event's local position
    // is of no use and the global one is mapped to the content.
    const QPointF point = w_.centralWidget()->mapFromGlobal(event->globalPosition());
    const bool arrow = w_.isCursorArrow(point);
    switch (cursorAction(arrow, false, w_.engine_->state())) {
      case CursorAction::openHand:
        owner_.gestureView_->setCursor(Qt::OpenHandCursor);
        break;
      case CursorAction::arrow:
        owner_.gestureView_->setCursor(Qt::ArrowCursor);
        break;
      case CursorAction::leave:
        break;
    }
  }

  MainWindowPanorama& owner_;
  QJMainWindowController& w_;
  int lastWidth_ = 0;
};

MainWindowPanorama::MainWindowPanorama(QJMainWindowController& w, jv::rx::Scheduler& scheduler)
    : w_(w), scheduler_(scheduler) {}

MainWindowPanorama::~MainWindowPanorama() = default;

void MainWindowPanorama::initPanorama() {
  if (ports_) return;
  ports_ = std::make_shared<Ports>(*this);
  panoramaWindow_ = std::make_shared<PanoramaWindow>(*ports_);
  // The pointer rule: every mouse move of the application, passed on as usual.
  qApp->installEventFilter(ports_.get());
  w_.centralWidget()->installEventFilter(ports_.get());
}

void MainWindowPanorama::initPanoramaListViewController() {
  if (picker_) return;
  QWidget* content = w_.centralWidget();
  picker_ = new PanoramaListViewController(content);
  picker_->setGeometry(content->width(), 0, PanoramaListViewController::kWidth, content->height());
  picker_->raise();
  // This reveals nothing yet, since the picker starts at x = content width; a slide then only has
  // to move it.
  picker_->show();
  if (SidePanels* panels = w_.sidePanels()) {
    panels->panoramaListView = picker_;
    // The panels keep this callback, and the guarded pointer turns it into nothing once the window
    // is gone.
    QPointer<QJMainWindowController> self(&w_);
    panels->showPanorama = [self](bool hide) {
      if (self) self->showPanoramaListView(hide);
    };
  }
}

void MainWindowPanorama::showPanoramaListView(bool hide) {
  if (!picker_) return;
  QWidget* content = w_.centralWidget();
  PanoramaListViewController* picker = picker_;
  const PickerSlide slide = pickerSlide(content->width(), picker->x(), picker->width(), hide);
  // The computed slide.hide decides, not the argument: toggling an open picker comes out as a hide
  // too.
  if (slide.hide) {
    QPointer<QJMainWindowController> self(&w_);
    slidePicker(picker, slide.x, [self] {
      if (self) self->checkResignFirstResponder();
    });
    return;
  }
  picker->themeChangedNotify();
  picker->raise();
  QPointer<QJMainWindowController> self(&w_);
  // The selection handler is set when the opening slide has ended, and again after each later
  // opening.
  slidePicker(picker, slide.x, [self, picker] {
    picker->setSelectPanorama([self](VRMode mode) {
      if (self) self->selectPanorama(mode);
    });
  });
}

void MainWindowPanorama::selectPanorama(VRMode mode) {
  if (!panoramaWindow_) initPanorama();
  panoramaWindow_->selectPanorama(mode);
}

void MainWindowPanorama::updataPanoramaData() {
  if (picker_) picker_->initData();
}

// Collects the inputs in the content's coordinates and leaves the decision to the free function of
// the same name. The :: in the last line is needed, as the plain name would find this method.
bool MainWindowPanorama::isCursorArrow(const QPointF& point) const {
  QWidget* content = w_.centralWidget();
  // A view that is not on screen covers nothing (the bars hide themselves).
  const auto frameOf = [content](const QWidget* view) -> std::optional<QRectF> {
    if (!view || !view->isVisible()) return std::nullopt;
    return QRectF(view->mapTo(content, QPoint(0, 0)), view->size());
  };
  CursorInputs in;
  in.panoramaMode = SettingService::panoramaMode();
  in.hasGestureView = !gestureView_.isNull();
  in.windowIsKey = w_.isActiveWindow();
  in.point = point;
  const SidePanels* panels = w_.sidePanels();
  in.panels = {frameOf(panels ? panels->settingController : nullptr),
               frameOf(w_.bottomControlView),
               frameOf(panels ? panels->filterViewController : nullptr),
               frameOf(picker_),
               frameOf(w_.gifViewController()),
               frameOf(w_.controlFloatingView)};
  in.captureVisible = w_.gifViewController() && w_.gifViewController()->isVisible();
  if (w_.titlebarView && w_.titlebarView->isVisible()) in.titleBand = frameOf(w_.titlebarView);
  if (gestureView_) in.gestureVisibleRect = *frameOf(gestureView_);
  return ::isCursorArrow(in);
}
