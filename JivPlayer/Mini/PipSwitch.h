// The main window's mini-window button: what each press decides.
//
// Widget-free; main thread only.
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "platform/reactive/Scheduler.h"

// The mini-window button: leaving goes back at once; entering leaves full
// screen first and moves the picture 0.3 s later, else at once. Further
// presses are ignored from the first press until the switch has settled
// (0.5 s after the picture moved, or at once when leaving).
class PipSwitch {
 public:
  struct Ports {
    std::function<bool()> isCastting;
    std::function<bool()> isFullScreen;
    std::function<void()> leaveFullScreen;
    std::function<bool()> isInMiniMode;
    std::function<void(bool)> setInMiniMode;
    // The mini window closes back onto the main window.
    std::function<void()> closeMiniWindowBack;
    // The player view's background and the mini window's controller.
    std::function<void()> prepareMiniWindow;
    // The second stage: the player view moves into the mini window.
    std::function<void()> showMiniWindow;
    std::function<void(const QString& action)> report;
    std::function<void()> updateMiniButtonState;
  };
  // `complete` is the mini side's switch state; it must outlive
  // this object.
  PipSwitch(jv::rx::Scheduler& scheduler, bool& complete, Ports ports);
  ~PipSwitch();

  void clickPipAction();

 private:
  void secondStage();
  jv::rx::Scheduler& scheduler_;
  bool& complete_;
  Ports ports_;
  std::optional<jv::rx::Disposable> pending_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
