// The main window's panorama view: the mode picker, the drag view and the
// pointer rule meet the widgets here; the rules are PanoramaWindow's.

#include <QApplication>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScreen>

#include "Controller/FilterViewController.h"
#include "Controller/GifViewController.h"
#include "Controller/PanoramaGestureView.h"
#include "Controller/PanoramaListViewController.h"
#include "Controller/QJMainWindowController.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "Panorama/PanoramaWindow.h"
#include "Setting/SettingService.h"
#include "platform/orbplayer/OrbConfigId.h"

namespace {
constexpr int kPickerSlideMs = 300;

void slidePicker(QWidget* picker, const QPoint& origin, std::function<void()> done) {
  if (auto* running = picker->findChild<QPropertyAnimation*>(QStringLiteral("panoramaSlide"),
                                                             Qt::FindDirectChildrenOnly)) {
    running->stop();
    running->setObjectName(QString());
    running->deleteLater();
  }
  auto* animation = new QPropertyAnimation(picker, "pos", picker);
  animation->setObjectName(QStringLiteral("panoramaSlide"));
  animation->setDuration(kPickerSlideMs);
  animation->setEndValue(origin);
  QObject::connect(animation, &QPropertyAnimation::finished, picker,
                   [animation, done = std::move(done)] {
                     animation->setObjectName(QString());
                     animation->deleteLater();
                     if (done) done();
                   });
  animation->start();
}
}  // namespace

// The window as PanoramaWindow sees it, and the watchers of the content's
// size and of mouse moves.
class QJMainWindowController::PanoramaPorts : public QObject, public PanoramaWindowHost {
 public:
  explicit PanoramaPorts(QJMainWindowController& w) : w_(w) {}

  bool hasWindow() const override { return true; }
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
    if (ratio.height() > 0) w_.windowRatio = ratio.width() / ratio.height();
  }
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
    if (!w_.panoramaGestureView) return;
    // Deleted now: its end marks the guide shown before a new view asks.
    delete w_.panoramaGestureView.data();
  }
  void addGestureView() override {
    QWidget* content = w_.centralWidget();
    auto* view = new PanoramaGestureView(
        content->rect(), *w_.scheduler_,
        [](double x, double y) { OrbPlayerManager::updateAngle(x, y); }, content);
    // Over the picture, under every control.
    view->stackUnder(w_.loadingView);
    view->show();
    view->setFocus();
    w_.panoramaGestureView = view;
  }
  void pickerShowSelection(VRMode mode) override {
    if (w_.panoramaViewController) w_.panoramaViewController->showSelection(mode);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize && watched == w_.centralWidget()) contentResized();
    // The picker's title moves down in full screen.
    if (event->type() == QEvent::WindowStateChange && watched == &w_ && w_.panoramaViewController) {
      if (w_.QMainWindow::isFullScreen()) {
        w_.panoramaViewController->enterFullScreen();
      } else {
        w_.panoramaViewController->exitFullScreen();
      }
    }
    if (event->type() == QEvent::MouseMove) pointerMoved(static_cast<QMouseEvent*>(event));
    return false;
  }

 private:
  double screenBottom() const {
    QScreen* screen = w_.screen() ? w_.screen() : QGuiApplication::primaryScreen();
    return screen ? screen->geometry().bottom() + 1 : 0;
  }
  // The drag view covers the content; the picker keeps its side of the edge.
  void contentResized() {
    QWidget* content = w_.centralWidget();
    if (w_.panoramaGestureView) w_.panoramaGestureView->setGeometry(content->rect());
    if (PanoramaListViewController* picker = w_.panoramaViewController) {
      const bool open = lastWidth_ > 0 && picker->x() < lastWidth_;
      picker->setGeometry(open ? content->width() - picker->width() : content->width(), 0,
                          picker->width(), content->height());
    }
    lastWidth_ = content->width();
  }
  void pointerMoved(QMouseEvent* event) {
    if (!w_.panoramaGestureView) return;
    const QPointF point = w_.centralWidget()->mapFromGlobal(event->globalPosition());
    const bool arrow = w_.isCursorArrow(point);
    switch (cursorAction(arrow, false, w_.engine_->state())) {
      case CursorAction::openHand:
        w_.panoramaGestureView->setCursor(Qt::OpenHandCursor);
        break;
      case CursorAction::arrow:
        w_.panoramaGestureView->setCursor(Qt::ArrowCursor);
        break;
      case CursorAction::leave:
        break;
    }
  }

  QJMainWindowController& w_;
  int lastWidth_ = 0;
};

void QJMainWindowController::initPanorama() {
  if (panoramaPorts_) return;
  panoramaPorts_ = std::make_shared<PanoramaPorts>(*this);
  panoramaWindow = std::make_shared<PanoramaWindow>(*panoramaPorts_);
  // The pointer rule: every mouse move of the application, passed on as usual.
  qApp->installEventFilter(panoramaPorts_.get());
  centralWidget()->installEventFilter(panoramaPorts_.get());
}

void QJMainWindowController::initPanoramaListViewController() {
  if (panoramaViewController) return;
  QWidget* content = centralWidget();
  panoramaViewController = new PanoramaListViewController(content);
  panoramaViewController->setGeometry(content->width(), 0, PanoramaListViewController::kWidth,
                                      content->height());
  panoramaViewController->raise();
  panoramaViewController->show();
  if (sidePanels) {
    sidePanels->panoramaListView = panoramaViewController;
    QPointer<QJMainWindowController> self(this);
    sidePanels->showPanorama = [self](bool hide) {
      if (self) self->showPanoramaListView(hide);
    };
  }
}

void QJMainWindowController::showPanoramaListView(bool hide) {
  if (!panoramaViewController) return;
  QWidget* content = centralWidget();
  PanoramaListViewController* picker = panoramaViewController;
  const PickerSlide slide = pickerSlide(content->width(), picker->x(), picker->width(), hide);
  if (slide.hide) {
    QPointer<QJMainWindowController> self(this);
    slidePicker(picker, QPoint(static_cast<int>(slide.x), 0), [self] {
      if (self) self->checkResignFirstResponder();
    });
    return;
  }
  picker->themeChangedNotify();
  picker->raise();
  QPointer<QJMainWindowController> self(this);
  slidePicker(picker, QPoint(static_cast<int>(slide.x), 0), [self, picker] {
    picker->setSelectPanorama([self](VRMode mode) {
      if (self) self->selectPanorama(mode);
    });
  });
}

void QJMainWindowController::selectPanorama(VRMode mode) {
  if (!panoramaWindow) initPanorama();
  panoramaWindow->selectPanorama(mode);
}

void QJMainWindowController::updataPanoramaData() {
  if (panoramaViewController) panoramaViewController->initData();
}

bool QJMainWindowController::isCursorArrow(const QPointF& point) const {
  QWidget* content = centralWidget();
  // A view that is not on screen covers nothing (the bars hide themselves).
  const auto frameOf = [content](const QWidget* view) -> std::optional<QRectF> {
    if (!view || !view->isVisible()) return std::nullopt;
    return QRectF(view->mapTo(content, QPoint(0, 0)), view->size());
  };
  CursorInputs in;
  in.panoramaMode = SettingService::panoramaMode();
  in.hasGestureView = !panoramaGestureView.isNull();
  in.windowIsKey = isActiveWindow();
  in.point = point;
  in.panels = {frameOf(sidePanels ? sidePanels->settingController : nullptr),
               frameOf(bottomControlView),
               frameOf(sidePanels ? sidePanels->filterViewController : nullptr),
               frameOf(panoramaViewController),
               frameOf(gifViewController),
               frameOf(controlFloatingView)};
  in.captureVisible = gifViewController && gifViewController->isVisible();
  if (titlebarView && titlebarView->isVisible()) in.titleBand = frameOf(titlebarView);
  if (panoramaGestureView) in.gestureVisibleRect = *frameOf(panoramaGestureView);
  return ::isCursorArrow(in);
}
