// The main window's mini window: the two-stage switch of the mini-window
// button, the hand-over of the player view to the mini window and back,
// and the background the window shows in the player view's place while
// the mini window has it. The engine keeps rendering into the same player
// view, so playback goes on across the switch without a new open.
//
// Main thread only.
#pragma once

#include <QRect>
#include <QString>
#include <functional>
#include <memory>

class MiniWindowController;
class MiniWindowOwner;
class PipSwitch;
class QStackedWidget;
class QWidget;

namespace jv::rx {
class Scheduler;
}

// What the mini window side needs of the main window: the player view and
// the stack it stands in (both the window's), the window's frame, and the
// play state's and the window's answers.
struct MiniWindowHost {
  QStackedWidget* container = nullptr;
  QWidget* playerView = nullptr;
  std::function<QRect()> windowGeometry;
  std::function<bool()> isCastting;
  std::function<bool()> isFullScreen;
  std::function<void()> leaveFullScreen;
  std::function<bool()> isInMiniMode;
  std::function<void(bool)> setInMiniMode;
  // The title bar's mini-window button takes the look of the mode.
  std::function<void()> updateMiniButtonState;
};

class MainWindowMini {
 public:
  // `owner` is the mini window's way back to the play state, the keys and
  // the engine.
  MainWindowMini(MiniWindowHost host, std::unique_ptr<MiniWindowOwner> owner,
                 jv::rx::Scheduler& scheduler);
  // The player view goes back into the window first: it goes down with the
  // window, not with the mini window.
  ~MainWindowMini();

  // The mini-window button: the switch's first stage.
  void clickPipAction();
  // Its second stage: the player view moves into the mini window.
  void enterMiniWindow();
  // Puts the player view back into the window from the mini window.
  void takePlayerViewBack();
  // Closes the mini window by fading (it gives the player view back when
  // its animation ends), or at once without the animation.
  void closeMiniWindow();
  void clickCloseAnimation();
  // The mini window has closed: the player view is back and the mini
  // window is dropped on the next turn (this runs inside its own notice).
  void miniWindowClosed();
  void updatePlayButton();
  // Whether the switch has settled since the last press (the window's
  // start-up resets it).
  bool switchComplete() const { return switchComplete_; }
  void setSwitchComplete(bool complete) { switchComplete_ = complete; }

  MiniWindowController* controller() const { return controller_.get(); }
  QWidget* backgroundView() const { return background_; }

 private:
  MiniWindowHost host_;
  jv::rx::Scheduler& scheduler_;
  std::unique_ptr<MiniWindowOwner> owner_;
  std::unique_ptr<MiniWindowController> controller_;
  bool switchComplete_ = true;
  std::unique_ptr<PipSwitch> pipSwitch_;
  // What the window shows in the player view's place: the player's
  // background.
  QWidget* background_ = nullptr;
};
