// The main window's Touch Bar: the model over this window's playback, its
// strip in a row under the control bar (shown while the window has room),
// and the window's own events the bar follows (full screen, size, new
// thumbnails).
#pragma once

#include <QObject>
#include <QPointer>
#include <QToolBar>
#include <functional>
#include <memory>

#include "Controller/TouchBarStrip.h"
#include "TouchBar/TouchBarManager.h"
#include "TouchBar/TouchBarWindow.h"

class KeyControl;
class PlaybackController;
class PlayerEngine;
class QMainWindow;

// What the Touch Bar needs of the main window: the window (the strip's row
// goes under its control bar), the play state and the engine, the keyboard
// rules once made, and the window's buttons the bar's items stand for.
struct TouchBarWindowHost {
  QMainWindow* window = nullptr;
  PlaybackController* playback = nullptr;
  PlayerEngine* engine = nullptr;
  // None before the window's input rules are made.
  std::function<KeyControl*()> keys;
  std::function<void()> clickEnterFullScreen;
  std::function<void()> clickSettingAction;
  std::function<void()> clickOpenLocalFolderAction;
  // Closes the capture panel when it is open.
  std::function<void()> closeCapturePanel;
};

class WindowTouchBarHost : public QObject, public TouchBarWindow {
 public:
  explicit WindowTouchBarHost(TouchBarWindowHost host);
  ~WindowTouchBarHost() override;

  TouchBarManager& manager() { return *manager_; }
  TouchBarStrip* strip() const { return strip_; }
  // Shows the strip when the window is at least its minimum size.
  void updateStripVisibility();
  // Capture mode: the full-screen, settings and progress items follow
  // `enabled`; the play item is disabled with them and comes back through
  // restorePlayItem.
  void setCaptureItemsEnabled(bool enabled);
  // The play item's image for the engine's `state` (paused: play; playing:
  // pause; any other state leaves it).
  void restorePlayItem(qint64 state);
  // Subtitle cover mode: the settings, full-screen, previous and next items
  // follow `enabled`.
  void setCoverItemsEnabled(bool enabled);

  // ---- TouchBarWindow.
  qint64 playState() const override;
  bool isGifMode() const override;
  bool getIsFullScreen() const override;
  void clickPlay() override;
  void clickEnterFullScreen() override;
  void clickSettingAction() override;
  void clickOpenLocalFolderAction() override;
  void clickCloseAction() override;
  void keyPressPlayForward(bool forward, qint64 stepMs) override;
  void keyPressAdjustProgressUp() override;
  void playNextFile(bool next) override;
  void doExpandHistory() override;
  void moveProgressBarByTouchBar(int phase, double value) override;
  double getCurrentVolume() const override;
  void setCurrentVolume(double volume) override;
  bool getVoiceMuteState() const override;
  void updateVoiceMute() override;
  void trace(const QString& line) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fullScreenChanged(bool fullScreen);

  TouchBarWindowHost host_;
  QMainWindow& window_;
  std::shared_ptr<TouchBarManager> manager_;  // the playback holds it weakly
  QPointer<QToolBar> row_;
  QPointer<TouchBarStrip> strip_;
  bool wasFullScreen_ = false;
};
