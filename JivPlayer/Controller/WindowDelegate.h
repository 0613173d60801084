// The main window's own events: entering and leaving full screen, the
// shape the window keeps while it is resized, the end of a live resize, and
// minimising and restoring (playback pauses and resumes).
//
// The toolkit has no hook before a resize: the resize rule is a function of
// the size the window got, and the window sets back a different answer.
// Full screen runs in two steps: the window's toggle runs the "will" step,
// the window-state change the "did" step; a second "will" while a change is
// under way is ignored. A live resize ends 0.2 s after the last resize.
//
// Widget-free; GUI thread only.
#pragma once

#include <QtGlobal>
#include <memory>
#include <optional>

#include "Controller/PlaybackController.h"
#include "Controller/PlaybackView.h"
#include "Controller/PlayerEngine.h"
#include "platform/reactive/Scheduler.h"

namespace windowrule {

struct Size {
  double w = 0, h = 0;
  bool operator==(const Size&) const = default;
};

// The size the window takes for a proposed one: at aspect ratio `r` (width
// over height) its longer side never under `minWidth` (within the visible
// area `visible` when the minimum makes it grow) and its height never under
// 235, except in capture mode.
Size windowWillResize(Size proposed, double r, double minWidth, bool gifMode, Size visible);

}  // namespace windowrule

class WindowDelegate {
 public:
  // What the window offers these steps besides the play state's view.
  class Window {
   public:
    virtual ~Window() = default;
    // The toolkit's request to enter or leave full screen.
    virtual void setFullScreen(bool fullScreen) = 0;
    virtual void showCursor() {}
    // The views that follow the player view's size (subtitles, the
    // start-screen logo); the playlist strip collapses in full screen.
    virtual void updateSubtitleFrame() {}
    virtual void centerLogo() {}
    virtual void hiddenPlaylist() {}
    virtual void changeTitleBarColor(bool mediaOpen) { (void)mediaOpen; }
  };

  WindowDelegate(PlaybackController& playback, PlaybackView& view, PlayerEngine& engine,
                 Window& window, jv::rx::Scheduler& scheduler);
  ~WindowDelegate();
  WindowDelegate(const WindowDelegate&) = delete;
  WindowDelegate& operator=(const WindowDelegate&) = delete;

  // The window's full-screen toggle: the "will" step, then the request.
  void toggleFullScreen();
  // Each answers whether it acted (false: a change is under way).
  bool windowWillEnterFullScreen();
  bool windowWillExitFullScreen();
  void windowDidEnterFullScreen();
  void windowDidExitFullScreen();
  // The window's state became (or stopped being) full screen.
  void fullScreenStateChanged(bool fullScreen);

  // A size the window got; in a live resize until 0.2 s after the last.
  void windowDidResize();
  void windowWillMiniaturize();
  void windowDidDeminiaturize();

  bool isInFullScreenMode = false;
  bool bisFullScreenMutex = false;

 private:
  PlaybackController& playback_;
  PlaybackView& view_;
  PlayerEngine& engine_;
  Window& window_;
  jv::rx::Scheduler& scheduler_;
  std::optional<jv::rx::Disposable> liveResizeEnd_;
  std::optional<jv::rx::Disposable> barCheck_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
