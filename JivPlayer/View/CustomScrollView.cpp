#include "View/CustomScrollView.h"

#include <QResizeEvent>

JVClearScroller::JVClearScroller(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {
  setAttribute(Qt::WA_TranslucentBackground);
}

QSize JVClearScroller::sizeHint() const {
  const QSize hint = QScrollBar::sizeHint();
  return orientation() == Qt::Vertical ? QSize(scrollerWidth(), hint.height())
                                       : QSize(hint.width(), scrollerWidth());
}

void JVClearScroller::paintEvent(QPaintEvent*) {}  // clear: neither track nor knob shows

CustomScrollView::CustomScrollView(QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  verticalScrollBar()->setFixedWidth(kScrollerWidth);
  tile();
}

void CustomScrollView::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  tile();
}

bool CustomScrollView::viewportEvent(QEvent* event) {
  // The scroller showing or hiding resizes the viewport: fit again.
  if (event->type() == QEvent::Resize) tile();
  return QScrollArea::viewportEvent(event);
}

void CustomScrollView::tile() {
  // The visible content is 264 wide: the room right of it stays empty, and
  // the scroller sits along the right edge.
  const int scroller = verticalScrollBar()->isVisibleTo(this) ? kScrollerWidth : 0;
  const int right = std::max(0, width() - kContentWidth - scroller);
  if (viewportMargins().right() != right) setViewportMargins(0, 0, right, 0);
  if (widget() && widget()->width() != kContentWidth) widget()->setFixedWidth(kContentWidth);
}
