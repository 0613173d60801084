/*
 * Docks the mini window at a left or right screen edge while it is dragged and sends it to a
 * corner on release. A gesture runs through mouseDown, mouseDragged and mouseUp; between gestures,
 * pointer events and a two-second timer slide a docked window in and out. Two flags carry the
 * state: bisBlurState says the window is docked, bisPopState that it is docked but slid into view
 * for now. Screens and frames are read from the view for each decision, and every visible effect
 * goes back through it.
 */
#include "Mini/MiniWindowDocking.h"

#include <cmath>

namespace mini {

QString nameOf(DockPosition side) {
  switch (side) {
    case DockPosition::left:
      return QStringLiteral("left");
    case DockPosition::bottom:
      return QStringLiteral("bottom");
    case DockPosition::right:
      return QStringLiteral("right");
  }
  return {};
}

// Docks once more than half the window is past an edge; exactly half stays undocked. With a
// visible area from 0 to 1440 and a window 400 wide, it docks left below x = -200 and right above
// x = 1240.
Dock singleScreenDecision(const Rect& V, double dx, double dy, double w, double h) {
  if (dx < 0 && std::fabs(dx) > w / 2) return Dock::left;
  if (dx > V.minX() + V.w - w / 2) return Dock::right;
  // More than half below the bottom also docks, to the side whose half holds the window's centre;
  // a tie goes left.
  if (dy < 0 && std::fabs(dy) > h / 2)
    return (V.minX() + V.w) * 0.5 >= dx + w / 2 ? Dock::left : Dock::right;
  return Dock::undock;
}

// Compares as if the first screen began at the origin: a second one at x = -1920 and 1920 wide is
// on the left. The matches are exact, so screens that do not abut this way fall through to right.
ExternalSide externalScreenSide(const Rect& f0, const Rect& f1) {
  if (f0.w == f1.minX()) return ExternalSide::right;
  if (f1.w == std::fabs(f1.minX())) return ExternalSide::left;
  if (f1.minY() == f0.h) return ExternalSide::top;
  if (f1.h == std::fabs(f1.minY())) return ExternalSide::bottom;
  return ExternalSide::right;
}

// The window's centre decides: it docks on reaching an outer side edge, or on sinking to the
// visible bottom in an outer half. The edge shared by two side by side screens does not dock.
Dock twoScreenDecision(ExternalSide side, const Rect& f, const Screen& s0, const Screen& s1) {
  const double cx = f.x + f.w / 2, cy = f.y + f.h / 2;
  const Rect &V0 = s0.visible, &V1 = s1.visible, &F0 = s0.frame, &F1 = s1.frame;
  switch (side) {
    case ExternalSide::left:
      // Past the outer left edge only: the window must lie left of the
      // first screen's origin, or any window far enough right on the first
      // screen would count as past the left one's edge by the same size.
      if (f.x < 0 && std::fabs(f.x) - std::fabs(V1.minX()) >= f.w / 2) return Dock::left;
      if (V0.w <= cx) return Dock::right;
      if (V1.minY() >= cy && cx <= F1.minX() * 0.5) return Dock::left;
      if (V0.minY() >= cy && cx >= V0.midX()) return Dock::right;
      return Dock::undock;
    case ExternalSide::right:
      if (cx <= V0.minX()) return Dock::left;
      if (cx >= V1.maxX()) return Dock::right;
      if (V1.minY() >= cy && cx >= V1.midX()) return Dock::right;
      if (V0.minY() >= cy && cx <= V0.midX()) return Dock::left;
      return Dock::undock;
    case ExternalSide::top:
      // The window's lower edge is above the first screen, so the upper screen's sides count. Its
      // bottom is not tested, since the first screen lies below it.
      if (f.y >= F0.h) {
        if (cx <= V1.minX()) return Dock::left;
        if (cx >= V1.maxX()) return Dock::right;
        return Dock::undock;
      }
      if (cx <= V0.minX()) return Dock::left;
      if (cx >= V0.maxX()) return Dock::right;
      if (V0.minY() >= cy && cx <= V0.midX()) return Dock::left;
      if (V0.minY() >= cy && cx >= V0.midX()) return Dock::right;
      return Dock::undock;
    case ExternalSide::bottom:
      // Still on the first screen, whose bottom borders the second one, so only the sides dock
      // here.
      if (f.y >= F0.minY()) {
        if (cx <= V0.minX()) return Dock::left;
        if (cx >= V0.maxX()) return Dock::right;
        return Dock::undock;
      }
      if (cx <= V1.minX()) return Dock::left;
      if (cx >= V1.maxX()) return Dock::right;
      if (V1.minY() >= cy && cx <= V1.midX()) return Dock::left;
      if (V1.minY() >= cy && cx >= V1.midX()) return Dock::right;
      return Dock::undock;
  }
  return Dock::undock;
}

// Infers the side from where the visible area is inset; right is the answer when neither left nor
// bottom is.
DockPosition dockPositionOneScreen(const Rect& V) {
  if (V.minX() > 0) return DockPosition::left;
  if (V.minY() > 0) return DockPosition::bottom;
  return DockPosition::right;
}

DockPosition currentDockPosition(ExternalSide side, const Screen& s0, const Screen& s1) {
  const Rect &V0 = s0.visible, &F0 = s0.frame, &V1 = s1.visible, &F1 = s1.frame;
  auto common = [&] {
    if (V0.minX() > 0) return DockPosition::left;
    // The left inset is ruled out by now, so a visible area narrower than the frame means the
    // right.
    if (F0.w > V0.w) return DockPosition::right;
    return DockPosition::bottom;
  };
  switch (side) {
    case ExternalSide::left:
      if (V0.minY() > 0) return DockPosition::bottom;
      if (F0.w > V0.w) return DockPosition::right;
      return DockPosition::left;
    case ExternalSide::right:
      if (V0.minY() > F0.minY()) return DockPosition::bottom;
      if (V0.minX() > 0) return DockPosition::left;
      return DockPosition::right;
    case ExternalSide::top:
      if (V0.minY() > 0) return DockPosition::bottom;
      return common();
    case ExternalSide::bottom:
      // The lower screen has negative y: a frame from -1080 with a visible area from -1010 gives
      // 1080 > 1010, an inset at the bottom.
      if (std::fabs(F1.minY()) > std::fabs(V1.minY())) return DockPosition::bottom;
      return common();
  }
  return common();
}

MiniWindowDocking::MiniWindowDocking(View& view, jv::rx::Scheduler& scheduler)
    : view_(view), scheduler_(scheduler), mouseDownTime_(scheduler.nowMs()) {}

// A pending pop is cancelled here; callbacks already handed to the view check alive_ instead.
MiniWindowDocking::~MiniWindowDocking() { stopPopTimer(); }

// With two or more screens this also refreshes exPosition; screens past the second are ignored.
DockPosition MiniWindowDocking::dockSide() {
  const std::vector<Screen> screens = view_.screens();
  if (screens.size() < 2)
    return dockPositionOneScreen(screens.empty() ? Rect{} : screens[0].visible);
  exPosition = externalScreenSide(screens[0].frame, screens[1].frame);
  return currentDockPosition(exPosition, screens[0], screens[1]);
}

// The arrow goes on the side still on screen, so docking left puts it at the right.
void MiniWindowDocking::dockLook(bool arrowAtRight) {
  bisBlurState = true;
  bisPopState = false;
  view_.applyBlur(3);
  view_.setControlsVisible(false);
  view_.placeArrow(arrowAtRight);
  view_.setArrowImage(61);
  view_.setArrowVisible(true);
}

// Refuses the edge when dockSide names the same side.
void MiniWindowDocking::dockToLeftEdge() {
  const DockPosition side = dockSide();
  view_.report(QStringLiteral("dockPos = ") + nameOf(side));
  if (side == DockPosition::left) {
    bisBlurState = false;
    return;
  }
  view_.report(QStringLiteral("bisBlurState = ") + (bisBlurState ? "true" : "false"));
  // Drag events keep coming while the window is past the edge; the look is applied on the first
  // one only.
  if (bisBlurState) return;
  dockLook(true);
}

void MiniWindowDocking::dockToRightEdge() {
  if (dockSide() == DockPosition::right) {
    bisBlurState = false;
    return;
  }
  if (bisBlurState) return;
  dockLook(false);
}

// Runs on each drag event away from the edges, so the guard leaves an undocked window's controls
// alone.
void MiniWindowDocking::undockFromEdge() {
  if (!bisBlurState) return;
  bisBlurState = false;
  view_.applyBlur(0);
  view_.setControlsVisible(true);
  view_.setArrowVisible(false);
}

// Starts the press that mouseUp measures, and cancels a pending pop so the window does not slide
// in during the press.
void MiniWindowDocking::mouseDown() {
  bisDragEvent = false;
  mouseDownTime_ = scheduler_.nowMs();
  if (bisBlurState) {
    stopPopTimer();
    view_.setArrowImage(61);
  }
}

// Changes the docked state and look but not the frame; the move to a corner waits for mouseUp.
// With no screens the answer is undock.
void MiniWindowDocking::mouseDragged() {
  view_.report(QStringLiteral("mouseDragged"));
  bisDragEvent = true;
  const std::vector<Screen> screens = view_.screens();
  Dock dock = Dock::undock;
  if (screens.size() == 1) {
    const Rect f = view_.pointerFollowingFrame();
    dock = singleScreenDecision(screens[0].visible, f.x, f.y, f.w, f.h);
  } else if (screens.size() > 1) {
    exPosition = externalScreenSide(screens[0].frame, screens[1].frame);
    dock = twoScreenDecision(exPosition, view_.windowFrame(), screens[0], screens[1]);
  }
  switch (dock) {
    case Dock::left:
      dockToLeftEdge();
      break;
    case Dock::right:
      dockToRightEdge();
      break;
    case Dock::undock:
      undockFromEdge();
      break;
  }
}

// For a docked window, a press of 500 ms or more starts the pop timer, a shorter one without a
// drag undocks, and a shorter drag leaves it docked. The flags must be settled before
// mouseupAnimation, which picks the end frame from bisBlurState.
void MiniWindowDocking::mouseUp() {
  view_.report(QStringLiteral("mouseUp"));
  if (bisBlurState && !bisPopState) {
    stopPopTimer();
    const qint64 held = scheduler_.nowMs() - mouseDownTime_;
    if (held >= 500) {
      startPopTimer();
    } else if (!bisDragEvent) {
      // A click brings the window back; its controls show at the next move.
      bisBlurState = false;
      view_.setArrowVisible(false);
      view_.applyBlur(0);
    }
  } else if (bisBlurState && bisPopState) {
    // The window was already slid into view, so a release makes it stay there undocked.
    bisBlurState = false;
    bisPopState = false;
  }
  mouseupAnimation();
}

void MiniWindowDocking::mouseupAnimation() {
  const Rect start = view_.pointerFollowingFrame();
  const std::vector<Screen> screens = view_.screens();
  // Corners are taken on the first screen; without one, the window's own frame stands in for the
  // visible area.
  const Rect visible = screens.empty() ? start : screens[0].visible;
  std::optional<ArrowPlacement> arrow;
  const Rect end = nearestCornerFrame(start, visible, bisBlurState, position, &arrow);
  view_.cornerChosen(position);
  if (arrow) {
    view_.placeArrow(arrow->atRight);
    view_.setArrowImage(arrow->image);
  }
  auto text = [](const Rect& r) {
    return QStringLiteral("(%1, %2, %3, %4)").arg(r.x).arg(r.y).arg(r.w).arg(r.h);
  };
  view_.report(QStringLiteral("mouseupAnimation = ") + text(start) + QStringLiteral(", ") +
               text(end));
  view_.animateTo(end, {});
}

// Each call starts the two seconds afresh, so repeated pointer moves push the pop back until the
// pointer rests.
void MiniWindowDocking::startPopTimer() {
  stopPopTimer();
  std::weak_ptr<int> alive = alive_;
  popTimer_ = scheduler_.schedule(2000, [this, alive] {
    if (alive.expired()) return;
    // The timer has fired, so its handle is dropped before the pop runs.
    popTimer_.reset();
    popMiniWindow();
  });
}

void MiniWindowDocking::stopPopTimer() {
  if (popTimer_) popTimer_->dispose();
  popTimer_.reset();
}

// Slides a docked window into view if the pointer is still on it. bisBlurState stays true, which
// is how pointerExited knows to send it back.
void MiniWindowDocking::popMiniWindow() {
  if (!view_.pointerInsideWindow()) return;
  bisPopState = true;
  const std::vector<Screen> screens = view_.screens();
  if (screens.empty()) return;
  const Rect V = screens[0].visible;
  Rect frame = view_.windowFrame();
  const bool right = position == Corner::topright || position == Corner::bottomright;
  // Only x changes: on the right, a window 400 wide in an area from 0 to 1440 goes to 1040.
  frame.x = right ? V.minX() + V.w - frame.w : V.minX();
  view_.setControlsVisible(true);
  view_.setArrowVisible(false);
  std::weak_ptr<int> alive = alive_;
  // The blur goes when the slide ends, not when it starts.
  view_.animateTo(frame, [this, alive] {
    if (!alive.expired()) view_.applyBlur(0);
  });
}

void MiniWindowDocking::popOutMiniWindow() {
  view_.report(QStringLiteral("popOutMiniWindow"));
  const std::vector<Screen> screens = view_.screens();
  if (screens.empty()) return;
  const Rect V = screens[0].visible;
  const Rect f = view_.windowFrame();
  // Goes on only if the window lies fully within the visible width.
  if (!(V.minX() <= f.x && f.x + f.w <= V.maxX())) return;
  view_.applyBlur(3);
  bisBlurState = true;
  view_.setControlsVisible(false);
  view_.setArrowVisible(true);
  // Reuses the release path to move the window back. The time held counts from the last press, so
  // the pop timer may start as well; it does nothing if the pointer is outside when it fires.
  mouseUp();
}

void MiniWindowDocking::clickArrowAction() {
  stopPopTimer();
  if (bisBlurState) {
    // Cleared before mouseUp, so that both docked branches are skipped and the window just moves
    // to its corner undocked.
    bisBlurState = false;
    view_.applyBlur(0);
    mouseUp();
  }
  view_.setControlsVisible(true);
  view_.setArrowVisible(false);
}

void MiniWindowDocking::pointerEntered() {
  if (!bisBlurState) view_.setControlsVisible(true);
}

void MiniWindowDocking::pointerMoved() {
  if (bisBlurState) {
    startPopTimer();
    view_.setResizable(false);
    return;
  }
  view_.setControlsVisible(true);
}

void MiniWindowDocking::pointerExited() {
  if (!bisBlurState || !bisPopState) {
    view_.setControlsVisible(false);
    return;
  }
  // Must come before popOutMiniWindow: with the flag still set, mouseUp would take the slid-in
  // branch and undock the window.
  bisPopState = false;
  popOutMiniWindow();
}

// Clears the state and the timer without touching the view, so the look on screen stays as it was.
void MiniWindowDocking::reset() {
  bisBlurState = false;
  bisPopState = false;
  stopPopTimer();
}

}  // namespace mini
