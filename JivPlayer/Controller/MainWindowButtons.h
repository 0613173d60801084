// The full-screen, settings, picture-in-picture and animated-image buttons
// of the main window: what each press decides, and the window and player
// frames that capture needs.
//
// Frames in `captureLayout` are in the window's own coordinates with the
// origin at the bottom left, as the capture panel below the picture and the
// top bar above it are measured; `toTopLeft` turns a player frame into
// widget coordinates.
//
// Widget-free; main thread only.
#pragma once

#include <QRectF>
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
  // `complete` is the window's bisEnterMiniModeComplete; it must outlive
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

// The settings button: while casting only a toast, else the panel toggles.
enum class SettingPress { toastOnly, closePanel, openPanel };
SettingPress settingPress(bool isCastting, bool panelOnScreen);

// The animated-image button refuses media that are not wholly local: the
// language key of the alert's text by source (1 an unfinished
// play-while-downloading file, 2 an online address, 3 a cloud file), none
// when capture may start.
std::optional<QString> gifRefusalKey(int urlFrom, bool vorlFinished);

struct CaptureLayout {
  QRectF window;      // the window's new frame on screen (origin bottom left)
  bool resized;       // the window grew to 980 wide
  QRectF playerView;  // in the window, origin bottom left
  // True when the window was 980 or wider: nothing to restore afterwards.
  bool keepsZeroRestoreFrame;
};
// `windowFrame` on screen (origin bottom left); `aspect` the window's
// aspect ratio as width and height; `visibleHeight` the main screen's
// visible height.
CaptureLayout captureLayout(const QRectF& windowFrame, double aspectWidth, double aspectHeight, double visibleHeight);
// A player frame of `captureLayout` in widget coordinates (origin top left)
// of a window `windowHeight` high.
QRectF toTopLeft(const QRectF& frame, double windowHeight);
