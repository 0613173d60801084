
/*
 * Connects the panorama rules to the window's widgets. The nested Ports object has two roles:
 * PanoramaWindow calls it to read and change the window, to add or remove the drag view and to
 * reach the engine, while Qt calls it as an event filter for resizes and mouse moves. A chosen
 * mode enters at selectPanorama, which sets up both objects if needed and passes the mode on. The
 * picker is made separately, slid by showPanoramaListView, and reports a choice through
 * port_.selectPanorama.
 */
#include "Panorama/MainWindowPanorama.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>

#include "SidePanels/FilterViewController.h"
#include "Panorama/PanoramaGestureView.h"
#include "Panorama/PanoramaListViewController.h"
#include "SidePanels/SidePanels.h"
#include "SidePanels/ViewSlide.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "Panorama/PanoramaWindow.h"
#include "Setting/SettingService.h"

namespace {
// The picker slides to its left edge `x` (its slide is "panoramaSlide").
void slidePicker(QWidget* picker, double x, std::function<void()> done) {
  view_slide::slide(picker, "pos", QPoint(static_cast<int>(x), 0), QStringLiteral("panoramaSlide"),
                    std::move(done));
}
}  // namespace

// The window as PanoramaWindow sees it, and the watchers of the content's
// size and of mouse moves.
class MainWindowPanorama::Ports : public QObject, public PanoramaWindowHost {
 public:
  // Keeps references to the owner and its port_, so it must not be used after the owner is gone.
  explicit Ports(MainWindowPanorama& owner) : owner_(owner), port_(owner.port_) {}

  bool hasWindow() const override { return true; }
  QRectF windowFrame() const override {
    // Qt measures y downwards from the top, while the host's frame measures it upwards from the
    // screen's bottom to the window's lower edge. On a screen 1080 high starting at 0, a window at
    // y 100 with height 600 gets y = 1080 - 700 = 380.
    const QRect g = port_.window->geometry();
    return QRectF(g.x(), screenBottom() - (g.y() + g.height()), g.width(), g.height());
  }
  void setWindowFrame(const QRectF& f) override {
    // The inverse of windowFrame: y 380 with height 600 gives 1080 - 980 = 100 again. Both must
    // use the same screenBottom, or reading a frame and setting it back would move the window.
    const QRect g(qRound(f.x()), qRound(screenBottom() - (f.y() + f.height())), qRound(f.width()),
                  qRound(f.height()));
    port_.window->setGeometry(g);
  }
  void setResizeAspectRatio(const QSizeF& ratio) override {
    // A ratio without a positive height is ignored, which also avoids dividing by zero.
    if (ratio.height() > 0) port_.setWindowRatio(ratio.width() / ratio.height());
  }
  bool isFullScreen() const override { return port_.window->isFullScreen(); }
  bool isChangingRenderer() const override { return port_.isChangingRenderer(); }
  std::optional<QSizeF> visibleScreenSize() const override {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    return QSizeF(screen->availableGeometry().size());
  }
  void setShowMode(VRMode mode) override { OrbPlayerManager::setShowMode(mode); }
  void updateAngle(double x, double y) override { OrbPlayerManager::updateAngle(x, y); }
  void setDisplayRatioConfig(const QString& value) override { port_.setDisplayRatioConfig(value); }
  void removeGestureView() override {
    // gestureView_ is a QPointer, so the delete also sets it to null and a second call ends here.
    if (!owner_.gestureView_) return;
    // Deleted now: its end marks the guide shown before a new view asks.
    delete owner_.gestureView_.data();
  }
  void addGestureView() override {
    QWidget* content = port_.content;
    auto* view = new PanoramaGestureView(
        content->rect(), owner_.scheduler_,
        [](double x, double y) { OrbPlayerManager::updateAngle(x, y); }, content);
    // Over the picture, under every control.
    view->stackUnder(port_.underView);
    view->show();
    view->setFocus();
    // The content widget owns the view as its parent; this pointer only watches it.
    owner_.gestureView_ = view;
  }
  void pickerShowSelection(VRMode mode) override {
    if (owner_.picker_) owner_.picker_->showSelection(mode);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The filter sits on both the application and the content, so one resize can arrive twice.
    // contentResized gives the same result the second time.
    if (event->type() == QEvent::Resize && watched == port_.content) contentResized();
    // The picker's title moves down in full screen.
    if (event->type() == QEvent::WindowStateChange && watched == port_.window && owner_.picker_) {
      if (port_.window->isFullScreen()) {
        owner_.picker_->enterFullScreen();
      } else {
        owner_.picker_->exitFullScreen();
      }
    }
    // The application-wide filter sees moves over every widget, not just the content.
    if (event->type() == QEvent::MouseMove) pointerMoved(static_cast<QMouseEvent*>(event));
    // Returning false lets the event go on to its receiver; true would swallow the application's
    // mouse moves.
    return false;
  }

 private:
  double screenBottom() const {
    QWidget* window = port_.window;
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    // QRect::bottom() is top + height - 1, so the 1 is added to get the real edge.
    return screen ? screen->geometry().bottom() + 1 : 0;
  }
  // The drag view covers the content; the picker keeps its side of the edge.
  void contentResized() {
    QWidget* content = port_.content;
    if (owner_.gestureView_) owner_.gestureView_->setGeometry(content->rect());
    if (PanoramaListViewController* picker = owner_.picker_) {
      // Open means the picker's left edge was inside the old width. With an old width of 1000 and
      // a picker 300 wide at x 700, growing to 1200 moves it to 900; a closed one at 1000 moves to
      // 1200 and stays outside.
      const bool open = lastWidth_ > 0 && picker->x() < lastWidth_;
      picker->setGeometry(open ? content->width() - picker->width() : content->width(), 0,
                          picker->width(), content->height());
    }
    // Stored last, because the test above needs the width from before this resize.
    lastWidth_ = content->width();
  }
  void pointerMoved(QMouseEvent* event) {
    if (!owner_.gestureView_) return;
    // The receiver can be any widget, so its local position would be of no use; the global one is
    // mapped into the content.
    const QPointF point = port_.content->mapFromGlobal(event->globalPosition());
    const bool arrow = owner_.isCursorArrow(point);
    switch (cursorAction(arrow, false, port_.engineState())) {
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
  const PanoramaWindowPorts& port_;
  int lastWidth_ = 0;
};

MainWindowPanorama::MainWindowPanorama(PanoramaWindowPorts window, jv::rx::Scheduler& scheduler)
    : port_(std::move(window)), scheduler_(scheduler) {}

MainWindowPanorama::~MainWindowPanorama() = default;

void MainWindowPanorama::initPanorama() {
  // Later calls return here, so the filters are installed once and PanoramaWindow keeps its state.
  if (ports_) return;
  ports_ = std::make_shared<Ports>(*this);
  // PanoramaWindow is given a reference to *ports_, so ports_ has to be made first.
  panoramaWindow_ = std::make_shared<PanoramaWindow>(*ports_);
  // The pointer rule: every mouse move of the application, passed on as usual.
  qApp->installEventFilter(ports_.get());
  port_.content->installEventFilter(ports_.get());
}

void MainWindowPanorama::initPanoramaListViewController() {
  if (picker_) return;
  QWidget* content = port_.content;
  picker_ = new PanoramaListViewController(content);
  // x equals the content's width, so the picker is shown at once but lies just beyond the visible
  // area until it slides in.
  picker_->setGeometry(content->width(), 0, PanoramaListViewController::kWidth, content->height());
  picker_->raise();
  picker_->show();
  if (SidePanels* panels = port_.sidePanels()) {
    panels->panoramaListView = picker_;
    QPointer<QWidget> self(port_.window);
    // Goes through the window's port instead of calling this class's method directly. Once the
    // window is gone, self is null and the call does nothing.
    panels->showPanorama = [self, this](bool hide) {
      if (self) port_.showPanoramaListView(hide);
    };
  }
}

void MainWindowPanorama::showPanoramaListView(bool hide) {
  if (!picker_) return;
  QWidget* content = port_.content;
  PanoramaListViewController* picker = picker_;
  const PickerSlide slide = pickerSlide(content->width(), picker->x(), picker->width(), hide);
  // The result's hide, not the argument, decides: a call with false toggles, so it can also end in
  // sliding out.
  if (slide.hide) {
    QPointer<QWidget> self(port_.window);
    // The first-responder check is passed as the slide's completion callback, not run at its
    // start.
    slidePicker(picker, slide.x, [self, this] {
      if (self) port_.checkResignFirstResponder();
    });
    return;
  }
  picker->themeChangedNotify();
  picker->raise();
  QPointer<QWidget> self(port_.window);
  slidePicker(picker, slide.x, [self, this, picker] {
    // The choice handler is set in the slide's completion callback, and it hands the mode to the
    // window's port.
    picker->setSelectPanorama([self, this](VRMode mode) {
      if (self) port_.selectPanorama(mode);
    });
  });
}

void MainWindowPanorama::selectPanorama(VRMode mode) {
  // Makes a choice work even if initPanorama was not called before; without it panoramaWindow_
  // would be null here.
  if (!panoramaWindow_) initPanorama();
  panoramaWindow_->selectPanorama(mode);
}

void MainWindowPanorama::updataPanoramaData() {
  if (picker_) picker_->initData();
}

bool MainWindowPanorama::isCursorArrow(const QPointF& point) const {
  QWidget* content = port_.content;
  // A view that is not on screen covers nothing (the bars hide themselves).
  const auto frameOf = [content](const QWidget* view) -> std::optional<QRectF> {
    if (!view || !view->isVisible()) return std::nullopt;
    // mapTo needs content to be an ancestor of the view, so each view measured here has to live
    // inside the content.
    return QRectF(view->mapTo(content, QPoint(0, 0)), view->size());
  };
  CursorInputs in;
  in.panoramaMode = SettingService::panoramaMode();
  in.hasGestureView = !gestureView_.isNull();
  in.windowIsKey = port_.window->isActiveWindow();
  in.point = point;
  const SidePanels* panels = port_.sidePanels();
  QWidget* capturePanel = port_.capturePanel();
  in.panels = {frameOf(panels ? panels->settingController : nullptr),
               frameOf(port_.bottomBar),
               frameOf(panels ? panels->filterViewController : nullptr),
               frameOf(picker_),
               frameOf(capturePanel),
               frameOf(port_.floatingBar)};
  in.captureVisible = capturePanel && capturePanel->isVisible();
  QWidget* titleBar = port_.titleBar();
  if (titleBar && titleBar->isVisible()) in.titleBand = frameOf(titleBar);
  if (gestureView_) in.gestureVisibleRect = *frameOf(gestureView_);
  // The :: picks the free function; without it the name would find this member, which takes a
  // point.
  return ::isCursorArrow(in);
}
