// The main window's captures: the still screenshot, the capture button
// that opens the animated-image capture panel, the window's layout in
// capture mode, and the window's side of the panel (GifCaptureHost) and of
// the capture manager (ScreenShotHost). GifCapture decides; this class is
// its window.
//
// Main thread only.
#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "JVPlayInfo/PlayInfo.h"
#include "platform/NotificationCenter.h"

class GifViewController;
class QJNSZMButton;
class QStackedWidget;
class QWidget;
class ScreenShotManager;

// What the captures need of the main window, by what it is used for.

// The widgets: the window, its content, the stack the player view stands
// in, the player view, the title bar, the resume notice, and the control
// bar's group the capture button joins beside the cast button.
struct CaptureWidgets {
  QWidget* window = nullptr;
  QWidget* content = nullptr;
  QStackedWidget* container = nullptr;
  QWidget* playerView = nullptr;
  QWidget* titleToolbar = nullptr;
  QWidget* playPositionInfo = nullptr;
  QWidget* buttonGroup = nullptr;
  QWidget* castButton = nullptr;
};

// Where the frames come from: a test's frames in the engine's place
// (whether there is such a source, its frame, and where its picture lies
// in it).
struct CaptureFrameSource {
  std::function<bool()> hasFrameSource;
  std::function<QImage()> frameSource;
  std::function<std::optional<QRectF>()> framePictureArea;
};

// The media an animated capture plays through: the engine's state,
// settings, position and picture size, and the play button.
struct CaptureMedia {
  std::function<qint64()> engineState;
  std::function<QString(qint64 id)> getConfig;
  std::function<void(qint64 id, const QString& value)> setConfig;
  std::function<qint64()> position;
  std::function<void(qint64 position)> seekPrecisely;
  std::function<int()> videoWidth;
  std::function<int()> videoHeight;
  // Play or pause, as the play button.
  std::function<void()> clickPlay;
};

// The play state capture mode reads and sets: the mode itself, the mini
// window, whether the media may be captured, and a renderer switch that
// waits for capture mode to end.
struct CapturePlayState {
  std::function<bool()> isGifMode;
  std::function<void(bool)> setGifMode;
  std::function<bool()> isInMiniMode;
  std::function<URLOpenFrom()> urlFromValue;
  std::function<bool()> isVORLSuccess;
  std::function<bool()> rendererSwitchWaiting;
  std::function<void()> endRendererSwitch;
};

// The main menu and the Touch Bar: the capture frame rate (0.1 without a
// menu), its items disabled while capturing, the capture items' state,
// and the Touch Bar's items in capture mode.
struct CaptureMenus {
  std::function<double()> screenShotFrameRate;
  std::function<void(bool disable)> changeMenuState;
  std::function<void()> checkScreenShotMenuState;
  std::function<void(bool enabled)> setTouchBarItemsEnabled;
  std::function<void(qint64 state)> restoreTouchBarPlayItem;
};

// The window around capture mode: its bars, panels, keyboard and mini
// window, its alert and its shape.
struct CaptureWindowCalls {
  std::function<void()> hideSettings;
  std::function<void()> hideControls;
  std::function<void()> hideSidePanels;
  std::function<void()> updateControlViewState;
  std::function<void()> showControlView;
  std::function<void()> checkResignFirstResponder;
  std::function<void()> returnToMiniWindow;
  std::function<void()> closeMiniWindow;
  std::function<void(const QString& message, const QString& informativeText, const QString& button)>
      showAlert;
  // The window's shape: the video's while a media is open.
  std::function<double()> aspectRatio;
  // The panorama drag view's first-use guide goes for good.
  std::function<void()> removePanoramaGuide;
};

struct CaptureWindowHost {
  CaptureWidgets widgets;
  CaptureFrameSource frames;
  CaptureMedia media;
  CapturePlayState state;
  CaptureMenus menus;
  CaptureWindowCalls window;
};

namespace jv::rx {
class Scheduler;
}

class MainWindowCapture {
 public:
  MainWindowCapture(CaptureWindowHost window, jv::rx::Scheduler& scheduler);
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

  CaptureWindowHost port_;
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
