// The main window's pointer gestures: two-finger scrolling (sideways seeks,
// or steps a paused picture; up and down change the volume) and the pinch
// that resizes the window about its centre. The window turns its toolkit's
// events into the phases below and applies the frames given back.
//
// Scroll phases are the gesture's: 1 began, 4 changed, 8 ended, 16
// cancelled, 0 none. A mouse wheel has no phases and therefore changes
// nothing. The seek of a sideways scroll is the keyboard's (KeyControl):
// the slider shows the engine's position plus the offset gathered since
// the gesture began, 2 ms per point, and the seek follows one turn later.
//
// Widget-free; GUI thread only.
#pragma once

#include <QtGlobal>
#include <optional>

#include "Controller/KeyControl.h"

namespace pointer {

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

// The window's smallest width: 980 with nothing open (engine state 0 or 6)
// or in capture mode, 600 otherwise.
double minWindowWidth(bool gifMode, qint64 engineState);

// The frame a pinch of magnification `m` gives `frame` at aspect ratio `r`
// (width over height) inside the screen's visible area `visible`: never
// narrower than `minWidth`, never lower than 235, never larger than the
// visible area, its centre kept. None when the event changes nothing.
std::optional<Rect> pinchFrame(const Rect& frame, const Rect& visible, double m, double lastM,
                               double r, double minWidth);

}  // namespace pointer

class PointerControl {
 public:
  enum Phase : int { none = 0, began = 1, changed = 4, ended = 8, cancelled = 16 };
  struct Scroll {
    double dx = 0;
    double dy = 0;
    bool inverted = false;  // the device reverses the direction
    int phase = none;
    int momentumPhase = none;
  };

  // What a pinch needs of the window.
  class Window {
   public:
    virtual ~Window() = default;
    virtual bool isInFullScreenMode() const = 0;
    virtual void toggleFullScreen() = 0;
    // The client area, and the main screen's visible area.
    virtual pointer::Rect frame() const = 0;
    virtual pointer::Rect visibleFrame() const = 0;
    // Width over height of the window's shape.
    virtual double aspectRatio() const = 0;
    virtual void setFrame(const pointer::Rect& frame) = 0;
    // The subtitle cover mode is on (the window is not resized then).
    virtual bool isSubtitleCoverMode() const { return false; }
    // The top bar's toolbar (hidden while casting: the TV has the controls).
    virtual void setTitleToolbarVisible(bool /*visible*/) {}
    // The window follows the pointer until the button is let go (the
    // window system moves it).
    virtual void performWindowDrag() {}
  };

  PointerControl(PlaybackController& playback, PlayerEngine& engine, KeyControl& keys,
                 Window& window);

  // The pointer came into the window: the control bars show, and the top
  // bar's toolbar unless a cast runs.
  void mouseEntered();
  // The pointer left the window, `pointerY` points from the top of the
  // screen: the bars hide, except in full screen while the pointer rests at
  // the screen's top edge (the desktop's own bar), a dialog is open or the
  // media is paused; the playlist strip drops its controls (not at the top
  // edge in full screen).
  void mouseExited(double pointerY);
  // The pointer moved over the window: the bars come back when hidden.
  void mouseMoved(bool barsHidden);
  // A drag that no control took, at `x`, `y` in the window's content: it
  // moves the window, outside full screen and unless it is on the floating
  // control bar (`floatingBar`, none when the bar is not shown).
  void mouseDragged(double x, double y, const std::optional<pointer::Rect>& floatingBar);

  void scrollWheel(const Scroll& event);
  // A pinch event with its phase and magnification (changed events).
  void magnify(int phase, double magnification);

  // State of the gesture under way.
  int scrollDirection = 0;  // 0 none, 1 sideways (seek), 2 up and down (volume)
  qint64 allSeekduration = 0;
  qint64 currentPlayState = 0;
  double lastScaleFactor = 0;
  double windowRatio = 0;  // taken when a pinch begins; 0 outside a pinch

 private:
  PlaybackController& playback_;
  PlayerEngine& engine_;
  KeyControl& keys_;
  Window& window_;
};
