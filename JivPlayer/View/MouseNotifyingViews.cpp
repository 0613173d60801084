/*
 * Turns pointer events over several widgets into posted notices, closure calls, cursor changes and
 * swapped icons. The text link and the mini background post through the default
 * NotificationCenter, while the refresh button calls closures that installResetButtonHover can
 * fill in. The enter, leave and mouse handlers here accept their events without calling the base
 * class, so the base handling of those events does not run. The hand-cursor button does call its
 * base class first and then works out its cursor again.
 */
#include "View/MouseNotifyingViews.h"
#include "View/ThemeImages.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include "JVTheme/ThemeColorManager.h"
#include "Main/ShellNotifications.h"
#include "platform/NotificationCenter.h"

namespace {
// A null object is sent as an invalid QVariant, not as a null pointer wrapped in one.
void post(const char* name, QObject* object) {
  jv::NotificationCenter::defaultCenter().post(QString::fromLatin1(name),
                                               object ? QVariant::fromValue(object) : QVariant());
}

// Centres the icon at its logical size: a 40-pixel pixmap of ratio 2 counts as 20 wide, so in a
// 30-wide button it starts at x = 5. A button without an icon draws nothing.
void drawIcon(QPushButton* button) {
  QPainter p(button);
  const QPixmap pixmap = button->icon().pixmap(button->iconSize());
  if (pixmap.isNull()) return;
  const QSizeF size = pixmap.deviceIndependentSize();
  p.drawPixmap(
      QRectF(QPointF((button->width() - size.width()) / 2, (button->height() - size.height()) / 2),
             size),
      pixmap, pixmap.rect());
}
}  // namespace

QJHyperlinkButton::QJHyperlinkButton(QWidget* parent) : QPushButton(parent) {
  setFlat(true);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
}

void QJHyperlinkButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(QColor::fromRgbF(15 / 255.0, 151 / 255.0, 1.0, 1.0));
  QFont f = font();
  p.setFont(f);
  p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
}

void QJHyperlinkButton::enterEvent(QEnterEvent* event) {
  setCursor(Qt::PointingHandCursor);
  post(ShellNotifications::zmButtonMouseEnter, this);
  event->accept();
}

void QJHyperlinkButton::leaveEvent(QEvent* event) {
  post(ShellNotifications::zmButtonMouseExit, this);
  event->accept();
}

// QPushButton never sees the press or the release, so a mouse click does not emit clicked(); this
// notice is what tells others of it.
void QJHyperlinkButton::mousePressEvent(QMouseEvent* event) {
  post(ShellNotifications::zmButtonMouseDown, this);
  event->accept();
}

void QJHyperlinkButton::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void QJHyperlinkButton::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

// ---------------------------------------------------------------------------

RefreshButton::RefreshButton(QWidget* parent) : QPushButton(parent) {
  setFlat(true);
  setFocusPolicy(Qt::NoFocus);
}

void RefreshButton::paintEvent(QPaintEvent*) { drawIcon(this); }

void RefreshButton::enterEvent(QEnterEvent* event) {
  // The copy keeps the running closure alive if it replaces or clears mouseEnter during the call.
  if (auto closure = mouseEnter) closure();
  event->accept();
}

void RefreshButton::leaveEvent(QEvent* event) {
  if (auto closure = mouseExists) closure();
  event->accept();
}

void installResetButtonHover(RefreshButton* button) {
  ensureThemeImages();
  // The closures are stored in the button they act on and can be copied out of it, so they hold a
  // guarded pointer that turns null when the button is destroyed.
  QPointer<RefreshButton> weak(button);
  const auto apply = [weak](EnumShowState state) {
    if (!weak || !weak->isEnabled()) return;
    const QImage image = ThemeColorManager::image(EnumImage(66), state);
    weak->setIcon(QIcon(QPixmap::fromImage(image)));
    weak->setIconSize(image.size());
    weak->setProperty("resetImageState", static_cast<int>(state));
  };
  // Replaces closures set earlier. The icon is untouched until the pointer first enters or leaves.
  button->mouseEnter = [apply] { apply(EnumShowState::hover); };
  button->mouseExists = [apply] { apply(EnumShowState::normal); };
}

// ---------------------------------------------------------------------------

PointHandCursorButton::PointHandCursorButton(QWidget* parent) : QPushButton(parent) {}

bool PointHandCursorButton::resetCursorRects() {
  // A button not hidden itself but inside a hidden parent has an empty visible region, so its
  // height of 0 fails the test too.
  const bool hand = !isHidden() && visibleRegion().boundingRect().height() > 1;
  if (hand)
    setCursor(Qt::PointingHandCursor);
  else
    unsetCursor();
  return hand;
}

void PointHandCursorButton::showEvent(QShowEvent* event) {
  QPushButton::showEvent(event);
  resetCursorRects();
}

void PointHandCursorButton::resizeEvent(QResizeEvent* event) {
  QPushButton::resizeEvent(event);
  resetCursorRects();
}

void PointHandCursorButton::moveEvent(QMoveEvent* event) {
  QPushButton::moveEvent(event);
  resetCursorRects();
}

// ---------------------------------------------------------------------------

MiniBgView::MiniBgView(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }

void MiniBgView::enterEvent(QEnterEvent* event) {
  post(ShellNotifications::miniWindowEnter, nullptr);
  event->accept();
}

void MiniBgView::leaveEvent(QEvent* event) {
  event->accept();
  // The mini window's buttons lie over this view, not inside it: moving
  // onto one leaves the view but not the window, and the buttons must stay
  // for the click. Where the pointer went is looked at once the toolkit has
  // told every widget it crossed, at the next turn.
  QTimer::singleShot(0, this, [this] {
    // Ancestors of this view are passed over because they count as under the mouse wherever the
    // pointer is inside them, which would hold back the exit notice for good.
    for (QWidget* w : window()->findChildren<QWidget*>()) {
      if (w != this && !isAncestorOf(w) && w->isVisible() && w->underMouse() &&
          !w->isAncestorOf(this))
        return;
    }
    post(ShellNotifications::miniWindowExit, nullptr);
  });
}
