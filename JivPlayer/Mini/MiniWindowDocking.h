// Docking the mini window at a screen edge, and the pointer's effect on
// its controls.
//
// A window dragged partly past the outer left or right edge of the screens
// (or below a screen's visible bottom) docks there: on release it slides to
// the nearest corner with only 40 points on screen, the picture under a
// grey overlay, its controls hidden and an arrow shown. Resting the pointer
// on the strip for 2 s slides it fully into view, flush with the edge;
// the pointer leaving slides it back. A short click, the arrow or a change
// of the picture's shape bring it back to its corner. The side a desktop
// panel takes (the available geometry's missing side) never docks.
//
// Coordinates as in MiniWindowLayout (origin bottom left, y up). The pop
// timer runs on the scheduler. Widget-free; main thread only.
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "Mini/MiniWindowLayout.h"
#include "platform/reactive/Scheduler.h"

namespace mini {

enum class Dock { left, right, undock };
enum class ExternalSide { left, right, top, bottom };
enum class DockPosition { left, bottom, right };
QString nameOf(DockPosition side);

// One screen: (dx, dy) is the origin the window has under the pointer.
Dock singleScreenDecision(const Rect& visible, double dx, double dy, double w, double h);
// The side of the first screen the second lies on; frames that do not
// touch exactly count as right.
ExternalSide externalScreenSide(const Rect& f0, const Rect& f1);
Dock twoScreenDecision(ExternalSide side, const Rect& frame, const Screen& s0, const Screen& s1);
// The side the desktop panel takes.
DockPosition dockPositionOneScreen(const Rect& visible);
DockPosition currentDockPosition(ExternalSide side, const Screen& s0, const Screen& s1);

class MiniWindowDocking {
 public:
  // What the window shows and where it is.
  class View {
   public:
    virtual ~View() = default;
    virtual Rect windowFrame() const = 0;
    // The frame the window has under the pointer during a drag.
    virtual Rect pointerFollowingFrame() const = 0;
    virtual bool pointerInsideWindow() const = 0;
    virtual std::vector<Screen> screens() const = 0;
    virtual void applyBlur(int value) = 0;
    // Close, play and exit together.
    virtual void setControlsVisible(bool visible) = 0;
    virtual void setArrowVisible(bool visible) = 0;
    // The arrow at x = width - its width - 10 (`atRight`) or at 10.
    virtual void placeArrow(bool atRight) = 0;
    virtual void setArrowImage(int image) = 0;
    virtual void setResizable(bool resizable) = 0;
    // Animates the window to `frame` in 0.2 s; `done` runs at the end.
    virtual void animateTo(const Rect& frame, std::function<void()> done) = 0;
    virtual void report(const QString& line) = 0;
    // The window snapped to `corner`: it is remembered for the next entry.
    virtual void cornerChosen(Corner corner) { (void)corner; }
  };

  MiniWindowDocking(View& view, jv::rx::Scheduler& scheduler);
  ~MiniWindowDocking();

  bool bisBlurState = false;  // docked
  bool bisPopState = false;   // docked and slid into view
  bool bisDragEvent = false;
  Corner position = Corner::bottomright;
  ExternalSide exPosition = ExternalSide::right;
  bool popTimerPending() const { return popTimer_.has_value(); }

  void mouseDown();
  void mouseDragged();
  void mouseUp();
  void popMiniWindow();
  void popOutMiniWindow();
  void clickArrowAction();
  void pointerEntered();
  void pointerMoved();
  void pointerExited();
  // The picture's shape changed, or the window closes: not docked any more.
  void reset();

  void dockToLeftEdge();
  void dockToRightEdge();
  void undockFromEdge();

 private:
  DockPosition dockSide();
  void dockLook(bool arrowAtRight);
  void startPopTimer();
  void stopPopTimer();
  void mouseupAnimation();

  View& view_;
  jv::rx::Scheduler& scheduler_;
  qint64 mouseDownTime_;
  std::optional<jv::rx::Disposable> popTimer_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace mini
