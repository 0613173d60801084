// Tests' way to the main window's widgets and parts, which the window keeps
// private: `windowParts(window).playerButton` is the window's play button,
// and so on. The window names QJMainWindowTestAccess its friend; only test
// code includes this header.
#pragma once

#include <memory>

#include "Controller/QJMainWindowController.h"

// Binds references to a chosen set of the window's private members, so that a test reads and
// writes the window's own state and not a copy. The windowParts functions build it from a window
// or from a pointer to one, and it is light enough to build anew for each access. The references
// hold only while the window lives, so a kept struct must not be used after the window is
// destroyed.
struct QJMainWindowTestAccess {
  // A reference member has to be bound here, so a new part needs both a declaration below and an
  // entry in this list. The declared type must match the window's member exactly: a QWidget*&
  // cannot bind to a QStackedWidget* member, even though the pointer itself would convert.
  explicit QJMainWindowTestAccess(QJMainWindowController& w)
      : recentFileContainterView(w.recentFileContainterView),
        openDialog(w.openDialog),
        subtitleDialog(w.subtitleDialog),
        playlistView(w.playlistView),
        lastClickPoint(w.lastClickPoint),
        rendererMenu(w.rendererMenu),
        containterView(w.containterView),
        logoBgView(w.logoBgView),
        playerView(w.playerView),
        openVideoButton(w.openVideoButton),
        playerButton(w.playerButton),
        backwardButton(w.backwardButton),
        forwardButton(w.forwardButton),
        progressSlider(w.progressSlider),
        voiceSlider(w.voiceSlider),
        voiceControlButton(w.voiceControlButton),
        settingButton(w.settingButton),
        pipButton(w.pipButton),
        castButton(w.castButton),
        frontButton(w.frontButton),
        windowSizeButton(w.windowSizeButton),
        clarityButton(w.clarityButton),
        videoSpeedButton(w.videoSpeedButton),
        controlFloatingView(w.controlFloatingView),
        bottomControlView(w.bottomControlView),
        playControlView(w.playControlView),
        progressSliderControlView(w.progressSliderControlView),
        voiceSliderControlView(w.voiceSliderControlView),
        piptoolbarControlView(w.piptoolbarControlView),
        videoToolBarView(w.videoToolBarView),
        titleToolbarView(w.titleToolbarView),
        mousePointTimeView(w.mousePointTimeView),
        thumbnailPreviewView(w.thumbnailPreviewView),
        audioContainerView(w.audioContainerView),
        toastView(w.toastView),
        tipFields(w.tipFields),
        loadingView(w.loadingView),
        errorView(w.errorView),
        timeTextField(w.timeTextField),
        remainTimeTextField(w.remainTimeTextField),
        tipLabel(w.tipLabel),
        popupWindows(w.popupWindows),
        engine_(w.engine_),
        playback(w.playback),
        keys(w.keys),
        windowDelegate(w.windowDelegate),
        terminateApplication(w.terminateApplication),
        titlebarView(w.titlebarView),
        renameButton(w.renameButton),
        measureTextWidth(w.measureTextWidth),
        castDevicesListVC(w.castDevicesListVC),
        captureFrameSource(w.captureFrameSource),
        capturePictureArea(w.capturePictureArea) {}

  QWidget*& recentFileContainterView;
  // The open dialogs are set to delete themselves on close, so this and subtitleDialog read null
  // once a closed dialog is gone. Read them again after closing instead of keeping the raw
  // pointer.
  QPointer<QFileDialog>& openDialog;
  QPointer<QFileDialog>& subtitleDialog;
  PlaylistView*& playlistView;
  QPointF& lastClickPoint;
  // The window stays the owner: resetting or moving from this or another unique_ptr here takes the
  // object away from the window itself.
  std::unique_ptr<RendererMenu>& rendererMenu;
  QStackedWidget*& containterView;
  QWidget*& logoBgView;
  QWidget*& playerView;
  QPushButton*& openVideoButton;
  QJNSZMButton*& playerButton;
  QJNSZMButton*& backwardButton;
  QJNSZMButton*& forwardButton;
  CustomSlider*& progressSlider;
  CustomSlider*& voiceSlider;
  QJNSZMButton*& voiceControlButton;
  QJNSZMButton*& settingButton;
  QJNSZMButton*& pipButton;
  QJNSZMButton*& castButton;
  QJNSZMButton*& frontButton;
  QJNSZMButton*& windowSizeButton;
  JVHoverButton*& clarityButton;
  JVHoverButton*& videoSpeedButton;
  ControlFloatingView*& controlFloatingView;
  BottomControlView*& bottomControlView;
  QWidget*& playControlView;
  QWidget*& progressSliderControlView;
  QWidget*& voiceSliderControlView;
  QWidget*& piptoolbarControlView;
  QWidget*& videoToolBarView;
  QWidget*& titleToolbarView;
  QLabel*& mousePointTimeView;
  QWidget*& thumbnailPreviewView;
  AudioContainerView*& audioContainerView;
  CastToastViewController*& toastView;
  // Refers to the whole array, whose length is part of the type, so valid indexes are 0 to 2.
  std::array<QLabel*, 3>& tipFields;
  LoadingView*& loadingView;
  PlayerErrorView*& errorView;
  QLabel*& timeTextField;
  QLabel*& remainTimeTextField;
  QLabel*& tipLabel;
  std::vector<std::unique_ptr<QJBorderlessWindow>>& popupWindows;
  PlayerEngine*& engine_;
  std::unique_ptr<PlaybackController>& playback;
  std::unique_ptr<KeyControl>& keys;
  std::unique_ptr<WindowDelegate>& windowDelegate;
  // Assigning to this or another std::function here replaces the callable the window holds, which
  // lets a test put in its own. Calling one that is empty throws std::bad_function_call.
  std::function<void()>& terminateApplication;
  TopBar*& titlebarView;
  QJNSZMButton*& renameButton;
  std::function<double(const QString&, const QFont&)>& measureTextWidth;
  std::unique_ptr<CastServicesListViewController>& castDevicesListVC;
  std::function<QImage()>& captureFrameSource;
  std::function<std::optional<QRectF>()>& capturePictureArea;
};

// Returning by value is enough even for a one-line use: the parts refer to the window's members,
// so a reference taken from the temporary outlives it.
inline QJMainWindowTestAccess windowParts(QJMainWindowController& window) {
  return QJMainWindowTestAccess(window);
}

// A pointer to the window, or one that owns it.
template <class Pointer>
  requires requires(const Pointer& p) { static_cast<QJMainWindowController&>(*p); }
// Takes raw and smart pointers alike, as long as dereferencing gives a non-const window; a pointer
// to a const window is refused at compile time. Null is not checked, so the window must exist.
QJMainWindowTestAccess windowParts(const Pointer& window) {
  return QJMainWindowTestAccess(*window);
}
