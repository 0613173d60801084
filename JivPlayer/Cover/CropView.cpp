/*
 * Turns mouse events into calls on the crop model and paints the model's rectangle. Pointer
 * positions are flipped to upward y on the way in and rectangles flipped back for painting. The
 * model answers whether it used an event; unused ones go on to QWidget's handlers.
 */
#include "Cover/CropView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPen>

#include "JVLogger/GlobalLoggers.h"

CropView::CropView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("cropView"));
  setAttribute(Qt::WA_TranslucentBackground);
  // Moves must arrive with no button held too, or the resize cursors would not follow the pointer
  // over the handles.
  setMouseTracking(true);
}

QColor CropView::cropRectLineColor() {
  return QColor::fromRgbF(50 / 255.0, 124 / 255.0, 247 / 255.0, 1.0);
}
QColor CropView::cropRectFillColor() {
  return QColor::fromRgbF(1 / 255.0, 1 / 255.0, 1 / 255.0, 0.5);
}

// Without a windowSize callback the view's own size stands in for the window's.
QSizeF CropView::currentWindowSize() const { return windowSize ? windowSize() : QSizeF(size()); }

QRectF CropView::toWidget(const QRectF& rect) const {
  // In a view 600 high, a rectangle at y = 200 with height 100 is painted from 600 - 200 - 100 =
  // 300.
  const QRectF r = rect.normalized();
  return QRectF(r.x(), height() - r.y() - r.height(), r.width(), r.height());
}

QPointF CropView::fromWidget(QPointF point) const {
  return QPointF(point.x(), height() - point.y());
}

// Schedules no repaint, so a caller that changes the box this way calls update() itself.
void CropView::dragRectChnaged(const QRectF& rect) {
  model_.dragRectChnaged(rect, currentWindowSize());
  logger().info(QStringLiteral("dragRectChnaged = (%1, %2, %3, %4)")
                    .arg(rect.x())
                    .arg(rect.y())
                    .arg(rect.width())
                    .arg(rect.height()));
}

void CropView::updateCoverRect() { model_.updateCoverRect(currentWindowSize()); }

void CropView::layoutCoverRect() {
  model_.layoutCoverRect();
  update();
}

void CropView::updateHandleRects() { model_.updateHandleRects(); }

void CropView::paintEvent(QPaintEvent*) {
  // An emptied crop paints nothing, which is how a cleared box disappears at the next repaint.
  if (model_.cropRect.normalized().isEmpty()) return;
  QPainter painter(this);
  const QRectF r = toWidget(model_.cropRect);
  painter.fillRect(r, cropRectFillColor());
  QPen pen(cropRectLineColor());
  pen.setWidthF(3);
  painter.setPen(pen);
  painter.drawRect(r);
}

void CropView::mousePressEvent(QMouseEvent* event) {
  if (!model_.mouseDown(fromWidget(event->position()))) {
    QWidget::mousePressEvent(event);
    return;
  }
  resetCursorRects(fromWidget(event->position()));
}

void CropView::mouseMoveEvent(QMouseEvent* event) {
  const QPointF p = fromWidget(event->position());
  // With the left button up, a move just refreshes the cursor and leaves the model alone.
  if (!(event->buttons() & Qt::LeftButton)) {
    resetCursorRects(p);
    return;
  }
  if (!model_.mouseDragged(p, currentWindowSize())) {
    QWidget::mouseMoveEvent(event);
    return;
  }
  update();
}

void CropView::mouseReleaseEvent(QMouseEvent* event) {
  if (!model_.mouseUp(currentWindowSize())) QWidget::mouseReleaseEvent(event);
  update();
}

void CropView::resetCursorRects(QPointF p) {
  // Handles without an area are skipped, so no resize cursor shows before there is a box.
  const auto in = [&](const QRectF& r) { return r.width() > 0 && r.height() > 0 && r.contains(p); };
  if (in(model_.topRect) || in(model_.bottomRect)) {
    setCursor(Qt::SizeVerCursor);
  } else if (in(model_.leftRect) || in(model_.rightRect)) {
    setCursor(Qt::SizeHorCursor);
  } else {
    unsetCursor();
  }
}
