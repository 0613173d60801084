#include "JVBasicService/MouseTracker.h"

#include <QCursor>
#include <QEvent>

MouseTracker::MouseTracker(QWidget* host) : QObject(host), host_(host) {
  setObjectName(QStringLiteral("qj_mouseTracker"));
  host->installEventFilter(this);
  scheduleRefresh();
}

void MouseTracker::subscribeMouseMoveEvent(MouseTrackOption options, Observer observer) {
  option_ = options;
  observer_ = std::move(observer);
}

bool MouseTracker::eventFilter(QObject* watched, QEvent* event) {
  if (watched != host_) return false;
  switch (event->type()) {
    case QEvent::Enter:
      deliver(MouseMoveEvent::entered);
      break;
    case QEvent::Leave:
      deliver(MouseMoveEvent::exited);
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      if (option_.contains(MouseTrackOption::downAsExit)) deliver(MouseMoveEvent::exited);
      break;
    case QEvent::Show:
    case QEvent::Resize:
    case QEvent::Move:
      scheduleRefresh();
      break;
    default:
      break;
  }
  return false;  // the host handles every event as before
}

void MouseTracker::scheduleRefresh() {
  if (refreshPending_) return;
  refreshPending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        refreshPending_ = false;
        updateTrackingAreas();
      },
      Qt::QueuedConnection);
}

void MouseTracker::updateTrackingAreas() {
  if (!host_ || !host_->isVisible()) return;
  const QPoint pointer = host_->mapFromGlobal(QCursor::pos());
  deliver(host_->rect().contains(pointer) ? MouseMoveEvent::entered : MouseMoveEvent::exited);
}

void MouseTracker::deliver(MouseMoveEvent event) {
  event_ = event;
  // A copy: the observer may replace the subscription while it runs.
  if (Observer observer = observer_) observer(event);
}

MouseTracker& mouseTracker(QWidget* view) {
  if (auto* tracker = view->findChild<MouseTracker*>(QString(), Qt::FindDirectChildrenOnly)) {
    return *tracker;
  }
  return *new MouseTracker(view);
}

void onHover(QWidget* view, std::function<void(bool)> handler, MouseTrackOption option) {
  mouseTracker(view).subscribeMouseMoveEvent(option,
                                             [handler = std::move(handler)](MouseMoveEvent event) {
                                               handler(event == MouseMoveEvent::entered);
                                             });
}

HoverWatches::~HoverWatches() {
  for (const QPointer<QWidget>& view : views_) {
    if (!view) continue;
    if (auto* tracker = view->findChild<MouseTracker*>(QString(), Qt::FindDirectChildrenOnly)) {
      tracker->subscribeMouseMoveEvent({}, nullptr);
    }
  }
}

void HoverWatches::on(QWidget* view, std::function<void(bool)> handler, MouseTrackOption option) {
  onHover(view, std::move(handler), option);
  views_.emplace_back(view);
}
