// The main window's captures: the still screenshot, the capture button
// that opens the animated-image capture panel, the window's layout in
// capture mode, and the window's side of the panel (GifCaptureHost) and of
// the capture manager (ScreenShotHost). GifCapture decides; this class is
// its window.
//
// Main thread only.
#pragma once

#include <QRect>
#include <memory>
#include <vector>

#include "platform/NotificationCenter.h"

class GifViewController;
class QJMainWindowController;
class QJNSZMButton;
class ScreenShotManager;

namespace jv::rx {
class Scheduler;
}

class MainWindowCapture {
 public:
  MainWindowCapture(QJMainWindowController& window, jv::rx::Scheduler& scheduler);
  // The panel goes first: it works for the window.
  ~MainWindowCapture();

  // The control bar's capture button and its observers.
  void initCapture();
  void takeStillScreenshot();
  void clickGifButtonAction();
  void closeCapturePanel(bool windowCloses);
  void updatePlayerViewFrame();

  GifViewController* panel() const { return panel_; }
  QJNSZMButton* button() const { return button_; }
  QRect frameBeforeCapture() const { return beforeEnterGifWindowFrame_; }

 private:
  class Host;
  void makeCapturePanel();

  QJMainWindowController& w_;
  jv::rx::Scheduler& scheduler_;
  std::unique_ptr<ScreenShotManager> screenShotManager_;
  // After the manager: destroyed first, its queue finishes the renders and
  // writes it holds while the manager still stands.
  std::shared_ptr<Host> host_;
  GifViewController* panel_ = nullptr;
  QJNSZMButton* button_ = nullptr;
  // The window's frame when capture mode began; empty when it was 980 wide
  // or wider and is kept.
  QRect beforeEnterGifWindowFrame_;
  std::vector<jv::NotificationCenter::Token> tokens_;
};
