// The player's main window controller: the state of the current playback
// request, the start-up sequence, the registration of the player's
// notifications and the control-bar check timer.
//
// The window is built in code; the interface outlets are members. Start-up
// steps and handlers whose behaviour belongs to parts of the player not
// built yet are members that do nothing. The play state (open chain, engine
// events, progress, play and pause, end of playback) is decided by the
// widget-free PlaybackController (`playback`); the window is its view.
//
// Main thread only.
#pragma once

#include <QDateTime>
#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QPointF>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <array>
#include <memory>
#include <optional>

#include "platform/DistributedNotificationCenter.h"
#include "Controller/ControlButtonTables.h"
#include "Controller/TipsService.h"
#include "Controller/PlaybackView.h"
#include "Main/MainController.h"
#include "Setting/PlayResets.h"
#include "platform/NotificationCenter.h"
#include "platform/reactive/Scheduler.h"

class BackgroudView;
class JVHoverButton;
class CastServicesListViewController;
class CastToastViewController;
struct CastingWindowHost;
class ClarityEvent;
class ItemListViewController;
class OpenURLWindowController;
class PlayerEngine;
class PlayerErrorView;
class PlaylistStrip;
class PlaylistView;
class QMouseEvent;
class QShowEvent;
class QJBorderlessWindow;
class RendererMenu;
class TopBar;
class VideoSpeedEvent;
class WindowPlayHistoryStrip;
class WindowSizeEvent;
class WindowSizeList;
class WindowStripHost;
class AudioContainerView;
class BottomControlView;
class ControlFloatingView;
class CustomSlider;
class FilterViewController;
class KeyControl;
class LoadingView;
class MainMenuController;
class PlaybackController;
class PointerControl;
class QJNSZMButton;
class RendererHost;
class SidePanels;
class ToastTimer;
class WindowDelegate;
namespace controlbar {
struct GroupSizes;
struct Rect;
}  // namespace controlbar
struct MainMenuHost;

class MainWindowCapture;
class MainWindowCover;
class MainWindowMini;
class MainWindowPanorama;
class MainWindowSidePanels;
class MiniWindowController;
class WindowTouchBarHost;
class CoverViewController;
class GifViewController;
class PanoramaListViewController;
class PanoramaGestureView;
class PanoramaWindow;

class QJMainWindowController : public QMainWindow,
                               public MainWindowController,
                               public PlaybackView,
                               public TipsView,
                               public PlayResetWindow {
 public:
  // Tests reach the widgets and parts below through it
  // (Controller/QJMainWindowParts_test_util.h).
  friend struct QJMainWindowTestAccess;

  // `scheduler` drives the check timer and the play state's timers (the
  // main thread's by default); `engine` is the playback engine (the player
  // core's shared manager by default).
  explicit QJMainWindowController(jv::rx::Scheduler* scheduler = nullptr,
                                  PlayerEngine* engine = nullptr);
  ~QJMainWindowController() override;

  void awakeFromNib();
  void initPara();
  void registerNotification();
  // Settings start-up: prunes the per-file play configuration and puts the
  // values of the file now playing back at every play start and completion.
  void initSetting();
  // ---- PlayResetWindow: the panorama operations (QJMainWindowPanorama.cpp).
  void selectPanorama(VRMode mode) override;
  void updataPanoramaData() override;
  void createCheckTimer();
  void checkToResetTimer() override;

  // ---- MainWindowController.
  void registerDistributedNotificationCenter() override;
  void setPlayerDirectoryCacheConfig() override;
  void setPlayerLogDir(const QString& folder) override;
  double playTimeinterval() const override;
  double allTimeinterval() const override;
  bool isInMiniMode() const override;
  bool isPlaying() const override;
  PlayHistoryStrip* playHistoryStrip() override;
  URLOpenFrom urlFromValue() const override;
  QWidget* window() const override { return const_cast<QJMainWindowController*>(this); }
  std::vector<QWidget*> tipsLabels() const override { return {tipFields.begin(), tipFields.end()}; }
  QWidget* filmReviewContainerView() const override { return filmReviewContainerView_; }
  QWidget* titleBar() const override;
  MainMenuController* menuController() const override { return menuController_.get(); }

  // ---- PlaybackView.
  QWidget* renderView() override { return playerView; }
  void setOpenBufferVisible(bool visible) override;
  void setOpenLabel(bool visible, const QString& text) override;
  void loadingShow(const QString& text) override;
  void loadingDismiss() override;
  void setLoadingPercent(qint64 percent) override;
  void startBufferTimer() override;
  void stopBufferTimer() override;
  void updateMiniPlayButton() override;
  void updateLogoBackgroudViewFrame() override;
  bool bufferTimerRunning() const { return bufferTimer_.has_value(); }
  void setStartScreenVisible(bool visible) override;
  void setFilmReviewVisible(bool visible) override {
    filmReviewContainerView_->setVisible(visible);
  }
  bool isAudioContainerVisible() const override;
  void setAudioContainerVisible(bool visible) override;
  void setAudioAnimationPlaying(bool playing) override;
  void setPlayerButton(int themeImageId, const QString& toolTip) override;
  void setPlayerButtonEnabled(bool enabled) override;
  void setProgress(double percent) override;
  void setProgressEnabled(bool enabled) override;
  void setSettingEnabled(bool enabled) override;
  void setNavigationButtonsEnabled(bool enabled) override;
  void setTimeTexts(const QString& position, const QString& duration) override;
  void setTimeVisible(bool visible) override;
  void setPlayPositionInfo(bool visible, const QString& text) override;
  void setTitle(const QString& title) override;
  void setRenameButtonVisible(bool visible) override;
  void setWindowResizable(bool) override {}
  void showPlayError(const PlayerError& error, bool isVideo) override;
  void hidePlayError() override;
  void showTip(int type, const QString& message) override;
  void showAlert(const QString& message, const QString& informativeText,
                 const QString& button) override;
  bool isWindowVisible() const override { return isVisible(); }
  bool isFullScreen() const override { return QMainWindow::isFullScreen(); }
  void leaveFullScreen() override;
  void updateWindowToDefault() override;
  void showWindow() override;
  void redraw() override { update(); }
  int voiceSliderValue() const override;
  double pointerScreenY() const override;
  double mainScreenHeight() const override;
  bool pointerInsideWindow() const override;
  bool pointerInsideControls() const override;
  bool currentEventIsWindowlessMouseMove() const override { return false; }
  void hidePointerUntilMouseMoves() override {}
  void setControlBarVisible(bool visible) override;
  void firstFrameShown() override { firstFrameRendered(); }
  void startOpenBufferAnimation() override;
  void setVoiceButton(int themeImageId, const QString& toolTip) override;
  void setVoiceSliderValue(int value) override;
  double progressValue() const override;
  bool isProgressEnabled() const override;
  void stopCheckTimer() override;
  void ensureCheckTimer() override;
  void showProgressPreview(double fraction) override { progressBarMouseMoveNotify(fraction); }
  void hideProgressPreview() override;
  void takeKeyboard() override;
  void setPictureControlsVisible(bool visible) override;
  void setPipEnabled(bool enabled) override;
  void loadAudioInfo(const QString& name, qint64 size) override;
  // Closes the mini window by fading; it gives the player view back when
  // its animation ends.
  void closeMiniWindow() override;

  // ---- Control bars.
  void addControlView();
  void setupControlView() override;
  void setupControlView(int style);
  void addControlToFloatingControlView();
  void addControlToBottomControlView();
  void updateControlViewState() override;
  void updateControlViewsPosition();
  void updateControlFloatingViewPosition() override;
  void showControlView() override;
  void hideControlView() override;
  // A media is opening, playing or paused.
  bool isMediaOpening() const;
  void addVideoToolbarView();
  // The bottom subtitles stay above a shown control bar.
  void keepSubtitlesClearOfControlBars();
  void addMousePointTimeView();
  // The start screen's area for recent-file rows (RecentOpenFileView):
  // empty until rows are added; each row takes the theme with the window.
  void addRecentFileToContainterView();

 private:
  QWidget* recentFileContainterView = nullptr;

 public:
  void initCastToastViewController();
  bool showToastOnView(QWidget* anchor, const QString& text, bool isMini = false);
  void dimissToast();
  // The time and thumbnail preview at a fraction 0-1 of the progress slider.
  void progressBarMouseMoveNotify(double fraction);
  // ---- TipsView.
  void setTipText(int slot, const QString& text) override;
  void setTipAlpha(int slot, double alpha) override;
  void setTipHidden(int slot, bool hidden) override;
  // The tip service's sources, read now.
  TipSources tipSources();
  // The tips' colours, from the theme.
  void updateTipAppearance(const QColor& textColor, const QColor& background);
  // Whether a panel that takes the keyboard shows; when none does, the
  // keyboard goes back to the window so that the player's keys reach it.
  bool isAnyViewVisible() const;
  void checkResignFirstResponder();

  // ---- Opening files.
  // The open button and menu item: the media open dialog on the next turn.
  void clickOpenLocalFolderAction() override;
  void openLocalFolderAction();

 private:
  // The media open dialog while it is on screen.
  QPointer<QFileDialog> openDialog;

 public:
  // The subtitle open dialog, starting in the playing file's folder: the
  // chosen file becomes the current subtitle.
  void clickOpenSubtitleAction();

 private:
  QPointer<QFileDialog> subtitleDialog;

 public:
  // ---- The playlist strip.
  // Creates the strip once, hidden and collapsed.
  void initPlaylistView();
  void showPlaylist();
  void hiddenPlaylist();
  void updatePlaylists(const QStringList& paths, bool needPlay, const QString& path) override;
  void updatePlaylistLayout() override;
  void playlistEntered() override;
  void playlistExited() override;
  int playlistCount() const override;
  void autoPlayNextHandle() override;
  void playlistPlayAdjacent(bool forward) override;
  void reloadPlaylist() override;

 private:
  PlaylistView* playlistView = nullptr;
  std::unique_ptr<PlaylistStrip> playlistStrip;

 public:
  // ---- The side panels (QJMainWindowSidePanels.cpp; they are
  // MainWindowSidePanels'): settings, cast list, enhanced cast, cast toast
  // and the cast control panel.
  // Makes them once, closed.
  void initSidePanels();
  // The main menu around the renderer's video menu (QJMainWindowMenu.cpp).
  void initMainMenu();
  // The main menu's calls into the window, by area.
  void wireMenuPlayback(MainMenuHost& host);
  void wireMenuWindow(MainMenuHost& host);
  void wireMenuAudio(MainMenuHost& host);
  void wireMenuShell(MainMenuHost& host);
  void wireMenuPicture(MainMenuHost& host);
  void wireMenuFile(MainMenuHost& host);
  // The panels once made; none before.
  SidePanels* sidePanels() const;
  void doExpandSetting();
  // The style-filter panel: slides it in (made on first use) or out; the
  // main menu's filter item calls this with false. The panel, when made.
  void doExpandFilter(bool hide);
  FilterViewController* filterViewController() const;
  // The settings and filter panels follow the window into and out of full
  // screen.
  void sidePanelsFullScreen(bool entering);
  void doExpandCast(bool hide);
  void doExpandTrengthenCast(bool hide);
  void hiddenAllSideView() override;
  void updateSettingWithIsHidden(bool hide, bool animated) override;
  bool checkHasExpandSideView() const;
  // The looks of the panels' title-bar buttons: hover while their panel
  // (or the mini window) is open or the pointer is on them.
  void updateSettingButtonState();
  void updateCastListButtonState();
  void updateMiniButtonState();
  // The theme changed: the panels' buttons back to their normal look (one
  // under the pointer keeps its), the always-on-top and window-size
  // buttons redrawn for their state.
  void updateToolBarTheme();
  void navigationRightButtonsEnable(bool enable);

 private:
  // Where the last click on the video was, in the window's content.
  QPointF lastClickPoint;
  // Declared ahead of the play state: the panels go down after it.
  std::unique_ptr<MainWindowSidePanels> sidePanels_;
  // ---- The main menu's video menu with the renderer choice.
  std::unique_ptr<RendererMenu> rendererMenu;

 public:
  // A renderer item was chosen (its fixed title): the loop-mode setting
  // again, the switch, and the choice reported.
  void changeRenderer(const QString& title);

  // The window's aspect ratio (width over height), kept for its resize
  // rule.
  double windowRatio() const { return windowRatio_; }
  // The play state over this window (the application's launch open takes
  // it over).
  PlaybackController& playbackController() const { return *playback; }

  void initAudioContainerView();

 private:
  // ---- Outlets.
  QStackedWidget* containterView;
  QWidget* logoBgView;  // the start screen
  QWidget* playerView;  // the engine renders into it
  QPushButton* openVideoButton;
  QJNSZMButton* playerButton;
  QJNSZMButton* backwardButton;
  QJNSZMButton* forwardButton;
  CustomSlider* progressSlider;
  CustomSlider* voiceSlider;
  QJNSZMButton* voiceControlButton;
  QJNSZMButton* settingButton;
  QJNSZMButton* pipButton;
  QJNSZMButton* castButton;
  QJNSZMButton* frontButton;
  QJNSZMButton* windowSizeButton;
  JVHoverButton* clarityButton = nullptr;
  JVHoverButton* videoSpeedButton = nullptr;
  // The control groups and the two bars they go into.
  ControlFloatingView* controlFloatingView;
  BottomControlView* bottomControlView;
  QWidget* playControlView;
  QWidget* progressSliderControlView;
  QWidget* voiceSliderControlView;
  QWidget* piptoolbarControlView;
  QWidget* videoToolBarView = nullptr;
  QWidget* titleToolbarView;
  QLabel* mousePointTimeView;     // the time under the pointer
  QWidget* thumbnailPreviewView;  // the hover box, owned by the window's content
  // The panel shown over the player view while music plays.
  AudioContainerView* audioContainerView;
  CastToastViewController* toastView = nullptr;
  std::array<QLabel*, 3> tipFields{};
  std::unique_ptr<TipsService> tips;
  std::unique_ptr<ToastTimer> toast;
  LoadingView* loadingView;
  PlayerErrorView* errorView = nullptr;
  QLabel* timeTextField;
  QLabel* remainTimeTextField;
  QLabel* playPositionInfoView;  // the resume notice
  QLabel* tipLabel;              // on-video tips with a given message
  QWidget* controlsView;         // the bar of the current style
  std::vector<std::unique_ptr<QJBorderlessWindow>>
      popupWindows;  // clarity, speed, window size, cast devices

  // The play state machine over this window.
  std::unique_ptr<PlayerEngine> ownEngine_;
  PlayerEngine* engine_;
  std::unique_ptr<PlaybackController> playback;

  // ---- Keyboard, pointer and the window's own events
  // (QJMainWindowInput.cpp): the rules live in the widget-free classes.
  std::unique_ptr<KeyControl> keys;
  std::unique_ptr<PointerControl> pointer;
  std::unique_ptr<WindowDelegate> windowDelegate;
  // Ends the application (Escape, the host's disconnect or logout); tests
  // replace it.
  std::function<void()> terminateApplication;

 public:
  // The full-screen toggle of the window (button, double click, pinch).
  void clickEnterFullScreen();
  bool isInFullScreenMode() const;
  // The shape the resize rule gives the window's client size; the size
  // itself when it keeps it.
  QSize resizeRuleSize(const QSize& size) const;
  // The window's shape: the video's while a media is open, else `windowRatio`.
  double currentAspectRatio() const;

 private:
  // ---- The top bar, theme and language (QJMainWindowTitleBar.cpp).
  TopBar* titlebarView = nullptr;

 public:
  // ---- Renaming the playing file from the top bar (QJMainWindowRename.cpp).
  // The button sits right of the title; the sheet is a save dialog with a
  // tags field, and the move never replaces a file.
  void addRenameButtonToTitleBar();
  void updateRenameButtonToTitleBar();
  void initRenamePopOver(const QString& path);

 private:
  QJNSZMButton* renameButton = nullptr;

 public:
  // ---- What a typed line becomes (QJMainWindowAddress.cpp; the
  // decisions are UrlOpenParser's).
  void parseURLTO(const QString& text, bool needPlay, bool quiet) override;

 private:
  // A slot for the open-URL window; nothing fills it.
  QPointer<OpenURLWindowController> openURLVc;

 public:
  void addButtonToTitleBar();
  void changeTitleBarColor(bool mediaOpen) override;
  void updateTitleTextFieldFrame() override;
  void updateTheme();
  void setMaterial();
  // Restores the user's language (the stored choice, else the system's)
  // and reads the texts from the player's strings table.
  void initLocalizable();
  void updateLocalizableText();
  void updateLanguage();

  // ---- Cloud-file controls (QJMainWindowCloud.cpp).
  void renderClarityAndSpeedButton();
  void updatePrivilegeView();
  // The speed button's text for the engine's speed in percent.
  void showEngineSpeed(const QString& enginePercent);
  // An engine setting from the menu or the side panels; a speed shows on
  // the speed button.
  int setEngineConfig(qint64 id, const QString& value);
  void showClarityView();
  // The clarity list's window (the first pop-up window) and its list.
  QJBorderlessWindow* clarityWindow() const;
  ItemListViewController* clarityListVC() const;

  // ---- Pop-up lists, window size and always-on-top (QJMainWindowPopups.cpp).
  // The rules are WindowSizeList's and popup's; here they meet the widgets.
  QJBorderlessWindow* videoSpeedWindow() const { return popupWindow(1); }
  QJBorderlessWindow* windowSizeWindow() const { return popupWindow(2); }
  QJBorderlessWindow* castDevicesWindow() const { return popupWindow(3); }
  QJBorderlessWindow* popupWindow(std::size_t index) const;
  void showWindowSize();
  void changeWindowSizeWith(const WindowSizeEvent* item);
  // The stored way again, as at a new media's first frame.
  void changeWindowSizeWith() override { changeWindowSizeWith(nullptr); }
  void updateWindowSizeButton(int state) override;
  void updateWindowFrontButton() override;
  void windowFrontToggle();
  void showVideoSpeedView();
  // A pop-up window stopped being the active window: it closes.
  void windowDidResignKey(QWidget* window);
  // The cast button: the cast side panel toggles, and the device list is
  // given the media to cast.
  void showCastDevicesListView();
  void clickCastDeviceUpdatePlayUrl();
  QRectF getToastViewFrameWith(QWidget* view, const QString& text, const QFont& font) const;

 private:
  // The width of a text on one line; the project's text measurer when unset.
  std::function<double(const QString&, const QFont&)> measureTextWidth;
  std::unique_ptr<WindowSizeList> windowSizeList;
  std::unique_ptr<CastServicesListViewController> castDevicesListVC;

 public:
  // While cast devices are sought the button blinks between the cast-list
  // icon's normal and hover looks, endlessly, and is left showing the hover
  // look (QJMainWindowCast.cpp).
  static void startCastViewAnimation(QJNSZMButton* button);
  // Ends every animation of the view's layer, its blinks included.
  static void stopViewAnimation(QWidget* view);
  // What the window's casting is given of it.
  CastingWindowHost castingHost();

  // ---- Settings and mini-window buttons and the mini window
  // (QJMainWindowMini.cpp; the mini window is MainWindowMini's).
  void clickSettingAction();
  // The mini-window button: PipSwitch's first stage.
  void clickPipAction();
  // Its second stage: the player view moves into the mini window.
  void enterMiniWindow();
  // The mini window while it is made; none before the first switch and
  // after it has closed.
  MiniWindowController* miniController() const;
  // What the window shows in the player view's place while the mini window
  // has it: the player's background.
  QWidget* miniBgCustomView() const;
  // Whether the mini-window switch has settled since the last press.
  bool isMiniSwitchComplete() const;

  // ---- Captures (QJMainWindowCapture.cpp): the still screenshot and the
  // animated-image capture panel; they are MainWindowCapture's.
  // The still screenshot (the capture menu's still item): the engine hands
  // its next frame over, and 0.1 s later the still is saved with its notice.
  void takeStillScreenshot();
  // The capture button (and the capture menu's animated item): opens the
  // capture panel, or tells why a media that is not a local file cannot be
  // captured.
  void clickGifButtonAction();
  // Closes the capture panel when it is open (the Touch Bar's escape, the
  // window's close).
  void closeCapturePanel(bool windowCloses = false);
  bool isGifMode() const;
  // The window and the player view laid out for capture mode.
  void updatePlayerViewFrame();
  // The capture panel once made, and the control bar's capture button.
  GifViewController* gifViewController() const;
  QJNSZMButton* gifButton() const;
  // The window's frame when capture mode began; empty when it was 980 wide
  // or wider and is kept.
  QRect beforeEnterGifWindowFrame() const;

 private:
  // The frame a capture takes, where the engine is not the player core's
  // (tests); the player core's frame otherwise.
  std::function<QImage()> captureFrameSource;
  // With such a source, where its picture lies in it (fractions of the
  // view); none: the whole frame is picture.
  std::function<std::optional<QRectF>()> capturePictureArea;

 public:
  // ---- Subtitles drawn over the video and subtitle cover mode
  // (QJMainWindowCover.cpp; they are MainWindowCover's).
  // The subtitle fields over the player view, laid out with its size.
  void initSubtitleViews();
  void showSubtitleArray(const QList<OrbSubtitle>& items) override;
  void hideSubtitle(bool hide, bool clear) override;
  // The main menu's cover item when off: the selection screen.
  void enterSubtitleCoverMode();
  // The cover screen's confirm and cancel: the selection screen goes, the
  // player view fills the window again and a paused media resumes.
  void exitSubtitleCoverMode();
  // The confirm: the drawn box becomes the cover over the player view.
  void doSelectRectCover();
  // The menu item when on: the cover off (hidden when `hidden`).
  void setCoverViewHiddenState(bool hidden);
  // Option+Z: the cover shown or hidden while the menu item is on.
  void showHideCoverView();
  // The media closed: the selection screen goes and the cover is off.
  void leaveSubtitleCoverAtClose() override;
  bool isSubtitleCoverMode() const;
  bool isCoverViewHidden() const;
  // The player view's frame in the content, y upwards from its bottom.
  QRectF playerViewFrameInWindow() const;
  // The cover screen once made, the cover over the player view once
  // confirmed, and the blur radius of the last confirmation (8 over the
  // subtitle text).
  CoverViewController* coverViewController() const;
  QWidget* subtitleCoverView() const;
  int blurValue() const;

  // ---- The panorama view (QJMainWindowPanorama.cpp; the view is
  // MainWindowPanorama's).
  // Installs the pointer rule (once, at start-up).
  void initPanorama();
  // Makes the mode picker once, outside the right edge.
  void initPanoramaListViewController();
  // false toggles the picker, true slides it out.
  void showPanoramaListView(bool hide);
  // Whether the pointer at `point` (in the content) is the plain arrow.
  bool isCursorArrow(const QPointF& point) const;
  // The picker once made; none before.
  PanoramaListViewController* panoramaViewController() const;
  // The drag view over the picture while a panorama mode is on.
  QPointer<PanoramaGestureView> panoramaGestureView() const;
  // The mode switch's rules, once the pointer rule is installed.
  PanoramaWindow* panoramaWindow() const;

 public:
  // The engine has shown the media's first frame (public for the benchmark).
  virtual void firstFrameRendered() {}
  // The preload notice of the play-while-downloading plug-in: logged.
  virtual void vorlPrelaodDataNotify(const jv::Notification& note);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

  // Notification handlers (registration table of registerNotification).
  virtual void showMainWindowNotify(const jv::Notification&);
  virtual void initVideoFileNotify(const jv::Notification& note);
  virtual void openNewVideoNotify(const jv::Notification& note);
  virtual void appFinishLaunchNotify(const jv::Notification&) {}
  virtual void appWillTerminalNotify(const jv::Notification&);
  // A click on the video closes the open side panels, else toggles
  // playback; a double click toggles full screen (QJMainWindowSidePanels.cpp).
  virtual void customviewMouseDownNotify(const jv::Notification& note);
  virtual void doubleClickPlayerNotify(const jv::Notification& note);
  virtual void dragZMFileToPlayerNotify(const jv::Notification& note);
  virtual void progressBarDragNotify(const jv::Notification& note);
  virtual void progressBarMouseUpNotify(const jv::Notification& note);
  virtual void progressBarMouseMoveNotify(const jv::Notification& note);
  virtual void progressBarMouseExitNotify(const jv::Notification& note);
  virtual void touchbarTouchbeginNotify(const jv::Notification&);
  virtual void touchbarTouchendNotify(const jv::Notification& note);
  virtual void clickMouseDownButtonNotify(const jv::Notification& note) {
    buttonNotify(note, ButtonEvent::down);
  }
  virtual void moveMouseEnterButtonNotify(const jv::Notification& note) {
    buttonNotify(note, ButtonEvent::enter);
  }
  virtual void clickMouseUpButtonNotify(const jv::Notification& note) {
    buttonNotify(note, ButtonEvent::up);
  }
  virtual void moveMouseExitButtonNotify(const jv::Notification& note) {
    buttonNotify(note, ButtonEvent::exit);
  }
  void resizeEvent(QResizeEvent* event) override;
  // Closing the window closes its media; the program stays.
  void closeEvent(QCloseEvent* event) override;
  virtual void historyViewMouseExited(const jv::Notification&) {}
  // The mini window has closed: the player view comes back.
  virtual void closeMiniWindow(const jv::Notification&);
  virtual void languageChangedNotify(const jv::Notification&);
  virtual void doubleOrRightClickOpenFileNotify(const jv::Notification& note);
  virtual void keyDownCustomAction(QEvent* event);
  // The window's events the keyboard, pointer and window rules take before
  // the usual handlers: Space, wheel, pinch, the pointer entering and
  // leaving, the window's state and size.
  bool event(QEvent* event) override;
  // The window takes the keyboard as it opens.
  void showEvent(QShowEvent* event) override;
  // Media files dropped on the video: the same as opened files.
  virtual void dragFileToPlayerNotify(const jv::Notification& note);
  // Torrent files to download ({"paths": list}): handed to the download
  // plug-in 0.2 s later. One playlist file dropped ({"paths": [path]}): the
  // file that opens next is to play.
  virtual void openTorrentFileNotify(const jv::Notification& note);
  virtual void openM3u8FileNotify(const jv::Notification& note);
  virtual void checkTimerToHidnView();

 private:
  class HostListener;
  class InputPorts;
  class MiniPorts;
  class PanelsPorts;
  std::unique_ptr<MainWindowPanorama> panorama_;
  void makePanorama();
  void makeInputControls();
  // A key event the application filter has already handled: it sees an
  // event once per receiver, first at the window or the widget it was sent
  // to, then at the focus widget and its parents.
  bool seenKeyEvent(QObject* watched, QEvent* event);
  void keyReleased(QKeyEvent* event);
  // A pointer move over the window's content, whichever widget it went to
  // (most of them do not track the pointer, and a move over one of those
  // reaches no parent but through the application filter).
  void pointerMovedOverContent(const QMouseEvent* event);
  // A move the application filter has already passed on.
  bool seenMouseMove(const QMouseEvent* event);
  QPointF pressedAt_;
  quint64 lastMoveTimestamp_ = 0;
  QPointF lastMoveAt_;
  std::shared_ptr<InputPorts> inputPorts_;
  QEvent* lastKeyEvent_ = nullptr;
  quint64 lastKeyTimestamp_ = 0;
  int lastKeyType_ = 0;
  QPointer<QObject> lastKeyReceiver_;
  bool applyingResizeRule_ = false;
  std::vector<std::unique_ptr<ClarityEvent>> clarityItems_;
  std::vector<std::unique_ptr<VideoSpeedEvent>> speedItems_;
  std::vector<std::unique_ptr<WindowSizeEvent>> windowSizeItems_;
  void makePopupLists();
  std::unique_ptr<MainWindowCapture> capture_;
  void makeCapture();
  // The control bar's capture button and its observers.
  void initCapture();
  std::unique_ptr<MainWindowMini> mini_;
  void makeMini();
  void makeTouchBar();
  void buildWindow();
  std::unique_ptr<MainWindowCover> cover_;
  void makeCover();
  void buildControlGroups(QWidget* central);
  void buttonNotify(const jv::Notification& note, ButtonEvent event);
  void runButtonAction(const QString& action, QJNSZMButton* button);
  ControlButton buttonKind(const QObject* object) const;
  // The groups' sizes for the layout.
  controlbar::GroupSizes groupSizes() const;
  void applyFrame(QWidget* widget, const controlbar::Rect& frame);
  controlbar::Rect frameOf(const QWidget* widget) const;

  // ---- Fields (those the built parts use; the rest come with their parts).
  bool bisLoadLocalSubtitle = false;
  double windowRatio_ = 0;
  bool bisOpenVideoDialog = true;
  bool bisRenderMetal = false;
  bool bisNeedToEnterScreenShot = false;
  double volumeFactor = 1.0;

  jv::rx::Scheduler* scheduler_;
  std::optional<jv::rx::Disposable> checkTimer_;
  std::optional<jv::rx::Disposable> bufferTimer_;
  void scheduleBufferTick();
  std::vector<jv::NotificationCenter::Token> tokens_;
  std::shared_ptr<HostListener> hostListener_;
  std::unique_ptr<MainMenuController> menuController_;
  std::unique_ptr<RendererHost> rendererHost_;
  // The view behind the video: clicks and dropped files.
  BackgroudView* backgroudView_ = nullptr;
  std::unique_ptr<WindowStripHost> stripHost_;
  std::unique_ptr<WindowPlayHistoryStrip> historyStrip_;
  // The Touch Bar and its strip under the control bar.
  std::unique_ptr<WindowTouchBarHost> touchBarHost_;
  jv::DistributedNotificationCenter::Token vorlObserverToken_ = 0;
  QWidget* filmReviewContainerView_ = nullptr;
};
