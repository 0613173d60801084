/*
 * Carries out the strip's requests on the window, its content layout and the playlist view.
 * Reading and setting a frame go through the same flip, y from the bottom = screen height - y from
 * the top - height, so a frame read and set again keeps its place as long as screenHeight() gives
 * the same value in between.
 */
#include "PlayList/WindowStripHost.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "PlayList/PlaylistView.h"

WindowStripHost::WindowStripHost(QWidget& window, QLayout& contentLayout, PlaylistView& strip,
                                 std::function<void(bool)> floatingBar)
    : window_(window),
      contentLayout_(contentLayout),
      strip_(strip),
      floatingBar_(std::move(floatingBar)) {}

double WindowStripHost::screenHeight() const {
  // A window without a screen falls back to the primary one, as in screenRoom().
  const QScreen* screen = window_.screen() ? window_.screen() : QGuiApplication::primaryScreen();
  return screen ? screen->virtualGeometry().height() : 0;
}

controlbar::Rect WindowStripHost::windowFrame() const {
  const QRect g = window_.geometry();
  // With a height of 1080, a window at y 100 and 600 high gets y 380 from the bottom: 1080 - 100 -
  // 600.
  return controlbar::Rect{double(g.x()), screenHeight() - g.y() - g.height(), double(g.width()),
                          double(g.height())};
}

void WindowStripHost::setWindowFrame(const controlbar::Rect& frame) {
  // The casts drop fractions.
  window_.setGeometry(int(frame.x), int(screenHeight() - frame.y - frame.h), int(frame.w),
                      int(frame.h));
}

std::optional<controlbar::Rect> WindowStripHost::screenRoom() const {
  const QScreen* screen = window_.screen() ? window_.screen() : QGuiApplication::primaryScreen();
  if (!screen) return std::nullopt;
  // The decorations the window manager adds around the content.
  const QRect frame = window_.frameGeometry(), content = window_.geometry();
  // Both rectangles count their right and bottom edges the same way, so the differences are plain
  // thicknesses; max keeps a negative one at 0.
  const QMargins decorations(
      std::max(0, content.left() - frame.left()), std::max(0, content.top() - frame.top()),
      std::max(0, frame.right() - content.right()), std::max(0, frame.bottom() - content.bottom()));
  // Frames here are those of the content, so the decorations come off the room first; otherwise a
  // window filling it would push its title bar or borders outside.
  const QRect room = screen->availableGeometry().marginsRemoved(decorations);
  if (room.isEmpty()) return std::nullopt;
  return controlbar::Rect{double(room.x()), screenHeight() - room.y() - room.height(),
                          double(room.width()), double(room.height())};
}

bool WindowStripHost::isFullScreen() const { return window_.isFullScreen(); }

void WindowStripHost::setContainerFrames(const controlbar::Rect& frame) {
  // The container fills the content above `frame.y`; the layout keeps that
  // margin through later resizes.
  QMargins margins = contentLayout_.contentsMargins();
  margins.setBottom(int(frame.y));
  contentLayout_.setContentsMargins(margins);
}

void WindowStripHost::setStripBottomOffset(double offset) { strip_.setBottomOffset(offset); }

void WindowStripHost::refreshViewsWithShow(bool shown) { strip_.refreshViewsWithShow(shown); }
