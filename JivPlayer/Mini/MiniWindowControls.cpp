/*
 * Answers questions about the mini window's controls from plain values: where buttons go, what the
 * play button shows, which edges resize and what a key does. No function keeps state or calls
 * another here, so they may run in any order, and acting on an answer is left to the caller. An
 * empty optional means "leave things as they are", which differs from an answer of false.
 */
#include "Mini/MiniWindowControls.h"
#include "JVPlayerCore/PlayerContext.h"

namespace mini {

// The points are the buttons' lower left corners with y growing upwards, so close sits near the
// top: in a window 225 high its y is 225 - 34 = 191. Play is centred in the content width, the
// others follow the window.
ButtonLayout buttonLayout(QSizeF window, double contentWidth, QSizeF closeSize, QSizeF playSize,
                          QSizeF exitSize, QSizeF arrowSize) {
  (void)closeSize;
  ButtonLayout out;
  out.close = QPointF(10, window.height() - 34);
  out.play = QPointF((contentWidth - playSize.width()) / 2, 10);
  out.exit = QPointF(window.width() - exitSize.width() - 10, 10);
  out.arrow = QPointF(10, (window.height() - arrowSize.height()) / 2);
  return out;
}

std::optional<int> playImage(qint64 state) {
  if (state == PlayerContext::State::pausing || state == PlayerContext::State::paused) return 59;
  if (state == PlayerContext::State::playing || state == PlayerContext::State::play) return 60;
  return std::nullopt;
}

// The image is the one for the state the click leads to: paused gives 60, which playImage gives
// while playing.
PlayClick playClick(qint64 state) {
  if (state == PlayerContext::State::pausing || state == PlayerContext::State::paused)
    return {60, QStringLiteral("play")};
  if (state == PlayerContext::State::playing || state == PlayerContext::State::play)
    return {59, QStringLiteral("pause")};
  return {};
}

// Fixed edges touch the anchor corner and free ones face away from it.
ResizeZone resizeZone(Corner anchor, QPointF p, double w, double h) {
  // The bounds are inclusive and open outwards: at a width of 400, x = 398 is on the right edge,
  // and so is 405.
  const bool left = p.x() <= 2, right = p.x() >= w - 2, bottom = p.y() <= 2, top = p.y() >= h - 2;
  auto zone = [&](int edges) {
    int on = kNoEdge;
    if ((edges & kLeft) && left) on |= kLeft;
    if ((edges & kRight) && right) on |= kRight;
    if ((edges & kTop) && top) on |= kTop;
    if ((edges & kBottom) && bottom) on |= kBottom;
    return on;
  };
  int fixed = 0, free = 0;
  switch (anchor) {
    case Corner::topleft:
      // The square at the bottom-right corner comes before every other zone.
      if (right && bottom) return {true, kRight | kBottom};
      fixed = kLeft | kTop, free = kRight | kBottom;
      break;
    case Corner::topright:
      fixed = kRight | kTop, free = kLeft | kBottom;
      break;
    case Corner::bottomleft:
      fixed = kLeft | kBottom, free = kRight | kTop;
      break;
    case Corner::bottomright:
      fixed = kRight | kBottom, free = kLeft | kTop;
      break;
  }
  // Fixed edges win where they meet a free one: anchored top left, the point (1, 1) is on the free
  // bottom edge but also on the fixed left one, so it may not resize.
  if (zone(fixed) != kNoEdge) return {false, kNoEdge};
  if (const int edges = zone(free); edges != kNoEdge) return {true, edges};
  return {};
}

KeyAction keyAction(const KeyCodes::Key& key, bool isLive, qint64 state) {
  switch (key.code) {
    case KeyCodes::kLeft:
    case KeyCodes::kRight: {
      const bool forward = key.code == KeyCodes::kRight;
      // Tested before the command key, so a live stream neither seeks nor steps.
      if (key.option || isLive) return KeyAction::none;
      // Stepping needs the paused state itself; while still pausing, command with an arrow seeks.
      if (key.command && state == PlayerContext::State::paused)
        return forward ? KeyAction::stepForward : KeyAction::stepBack;
      return forward ? KeyAction::seekForward : KeyAction::seekBack;
    }
    case KeyCodes::kDown:
      return KeyAction::volumeDown;
    case KeyCodes::kUp:
      return KeyAction::volumeUp;
    case KeyCodes::kSpace:
      return KeyAction::playPause;
    default:
      return KeyAction::none;
  }
}

// Looks at the key code alone, so it is also true after a press that keyAction answered with none.
bool endsKeySeek(int code) { return code == KeyCodes::kLeft || code == KeyCodes::kRight; }

}  // namespace mini
