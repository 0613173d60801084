// The main window's mini window: the two-stage switch of the mini-window
// button, the hand-over of the player view to the mini window and back,
// and the background the window shows in the player view's place while
// the mini window has it. The engine keeps rendering into the same player
// view, so playback goes on across the switch without a new open.
//
// Main thread only.
#pragma once

#include <memory>

class MiniWindowController;
class MiniWindowOwner;
class PipSwitch;
class QJMainWindowController;
class QWidget;

namespace jv::rx {
class Scheduler;
}

class MainWindowMini {
 public:
  MainWindowMini(QJMainWindowController& window, jv::rx::Scheduler& scheduler);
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

  MiniWindowController* controller() const { return controller_.get(); }
  QWidget* backgroundView() const { return background_; }

 private:
  QJMainWindowController& w_;
  jv::rx::Scheduler& scheduler_;
  std::unique_ptr<MiniWindowOwner> ports_;
  std::unique_ptr<MiniWindowController> controller_;
  std::unique_ptr<PipSwitch> pipSwitch_;
  // What the window shows in the player view's place: the player's
  // background.
  QWidget* background_ = nullptr;
};
