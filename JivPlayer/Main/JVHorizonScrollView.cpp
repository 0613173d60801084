/*
 * Passes each wheel event's phase and delta to routing_ and acts independently on the three flags
 * it returns: native handling, a sideways step, forwarding to the parent. The step moves the
 * horizontal scroll bar within the row's width. The enclosing getters look up the parent chain for
 * the nearest scroll area.
 */
#include "Main/JVHorizonScrollView.h"

#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

JVHorizonScrollView::JVHorizonScrollView(QWidget* parent) : QScrollArea(parent) {}

WheelPhase JVHorizonScrollView::phaseOf(const QWheelEvent& event) {
  switch (event.phase()) {
    case Qt::NoScrollPhase:
      return WheelPhase::none;
    case Qt::ScrollBegin:
      return WheelPhase::began;
    case Qt::ScrollUpdate:
      return WheelPhase::changed;
    case Qt::ScrollMomentum:
      return WheelPhase::changed;
    case Qt::ScrollEnd:
      return WheelPhase::ended;
  }
  return WheelPhase::none;
}

static QPointF scrollingDelta(const QWheelEvent& event) {
  if (!event.pixelDelta().isNull()) return event.pixelDelta();
  // Angle deltas count eighths of a degree, so 120 gives 15.
  return QPointF(event.angleDelta()) / 8.0;
}

void JVHorizonScrollView::scrollHorizontally(double deltaY) {
  QScrollBar* bar = horizontalScrollBar();
  const double documentWidth = widget() ? widget()->width() : 0;
  double x = bar->value() + deltaY * -5.0;
  // From 590 with deltaY -3 the sum is 605, cut to 600 for a 1000-wide row in a 400-wide viewport.
  // The lower bound comes last, so a row narrower than the viewport ends at 0.
  x = std::min(x, documentWidth - viewport()->width());
  x = std::max(x, 0.0);
  bar->setValue(static_cast<int>(x));
}

double JVHorizonScrollView::enclosingOffsetX() const {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
      return area->horizontalScrollBar()->value();
  }
  return 0;
}

double JVHorizonScrollView::enclosingWidth() const {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) return area->width();
  }
  return 0;
}

void JVHorizonScrollView::wheelEvent(QWheelEvent* event) {
  const QPointF delta = scrollingDelta(*event);
  const WheelRoute route = routing_.route(phaseOf(*event), delta.x(), delta.y());
  if (route.standard) QScrollArea::wheelEvent(event);
  if (route.scrollSideways) scrollHorizontally(delta.y());
  if (route.nextResponder && parentWidget()) {
    QWheelEvent copy(event->position(), event->globalPosition(), event->pixelDelta(),
                     event->angleDelta(), event->buttons(), event->modifiers(), event->phase(),
                     event->inverted());
    QApplication::sendEvent(parentWidget(), &copy);
  }
  // An ignored wheel event would travel on to the parent by itself, on top of the copy sent above.
  event->accept();
}
