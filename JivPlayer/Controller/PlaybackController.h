// The main window's play state machine: takes play requests, runs the open
// chain into the engine, turns the engine's status operations into window
// states (loading, playing, paused, start screen), ticks the progress
// display, resumes at the stored position, applies the volume and hides the
// control bar while a media plays.
//
// It owns no widget: it works over the window (PlaybackView), the engine
// (PlayerEngine) and a scheduler, so that tests drive it with a fake engine
// on a virtual clock. Everything runs on the GUI thread; the engine's events
// arrive there, and its open call (which only queues work in the engine)
// runs there too.
//
// Opens are kept with the URL they were asked for: a request that arrives
// while an earlier open is still waiting for its delay or its retry drops
// that open, so one media never opens twice and a replaced open never looks
// like the end of playback.
//
// Steps that belong to other parts of the window (control bars, side
// panels, cloud-file progress, per-file settings, the playlist strip,
// casting, the menus) are members that hand the step to the view, the cast
// hooks or the cloud-file controls and note their name (stepTrace, for
// tests); they are called where their step comes.
#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "CastScreen/CastManager.h"
#include "Controller/CloudFileControls.h"
#include "Controller/EndOfClip.h"
#include "Controller/FirstPictureWait.h"
#include "Controller/OpenFailure.h"
#include "Main/PlayRequest.h"
#include "Controller/PlaybackView.h"
#include "Controller/PlayerEngine.h"
#include "Controller/RendererChoice.h"
#include "JVConfigService/AppConfigModel.h"
#include "Main/MainMenuRules.h"
#include "Setting/PlayConfig.h"
#include "platform/reactive/Scheduler.h"
#include "JVPlayerCore/PlayerContext.h"

class TouchBarManager;

class PlaybackController {
 public:
  PlaybackController(PlaybackView& view, PlayerEngine& engine, jv::rx::Scheduler& scheduler);
  virtual ~PlaybackController();
  PlaybackController(const PlaybackController&) = delete;
  PlaybackController& operator=(const PlaybackController&) = delete;

  // Engine states (PlayerContext::State).
  static bool isMediaLoaded(qint64 state) {
    return state != PlayerContext::State::ready && state != PlayerContext::State::openning &&
           state != PlayerContext::State::closing && state != 100;
  }
  static bool isPlayingState(qint64 state) {
    return state == PlayerContext::State::playing || state == PlayerContext::State::play;
  }
  qint64 engineState() const { return engine_.state(); }
  // Pauses the engine alone, the play state not stepping in (the machine
  // going to sleep: the window catches up with the engine's state later).
  void pauseEngineOnly() { engine_.pause(); }

  // ---- Play requests and application notices.
  // A play request: `object` is the request dictionary ("videourlKey", ...),
  // as the notification brings it.
  void openNewVideoNotify(const QVariant& object);
  // A play request from the player's own openers.
  void open(PlayRequest request);
  void showMainWindowNotify();
  void initVideoFileNotify(const QVariant& object);
  void updateRenderAtPlay();
  void avPlayerPalyToEnd();
  void avPlayerPalyJumpFail();
  void avPlayerPalyJumpFinish() {}
  // The main window closes: the media closes with it (the program stays,
  // idle, until the window is shown again or it quits).
  void windowWillClose();

  // ---- The open chain. The media to open travels down it; `strVideoURL`
  // only records the request the window shows.
  // The current media (`strVideoURL`) again.
  bool initVideoFile() { return initVideoFile(strVideoURL); }
  bool initVideoFile(const QString& url);
  void openFilesInProgress();
  void openFile(const QString& url, double delaySeconds);
  int reOpenFile(const QString& url, double delaySeconds);
  void selectFileToPlay(const QString& path);
  void updateHistoryPlayList(const QStringList& paths, bool needPlay, const QString& path);
  void orbPlayerSetPlayNeedCompleteConfig();
  // What every open sets in the engine before the engine is asked to open:
  // the decoder choice, the network timeout and whether the media plays to
  // its end; the last setting's answer.
  static int prepareEngine(PlayerEngine& engine);
  // The engine's log level as the host's "enablePlaySDKLog" asks.
  static void applyLogLevel(PlayerEngine& engine, bool hostEnablesLog);
  static bool hostPlaySDKLogPreference();

  // ---- A media given at launch that the engine has been opening since
  // before the window was built (LaunchOpen), its notices held. The request
  // of the launch files takes it over when it names that media; any other
  // request closes it first, as it would close a media still opening.
  // `startedAt`: when the engine was asked to open it. Called once the
  // window is set up, before it is shown.
  void takeOverLaunchOpen(const QString& url, const QDateTime& startedAt);
  bool hasLaunchOpen() const { return launchOpen_.has_value(); }

  // ---- Work a new media starts that can wait for its first picture (the
  // cast device search, the subtitle lookup): run once the media that is
  // opening shows it, fails or ends, or kFirstPictureWaitMs after the open
  // was asked for (a media without a picture, a slow network); at once
  // when no media is opening.
  static constexpr qint64 kFirstPictureWaitMs = 2000;
  void afterFirstPicture(std::function<void()> work) { firstPicture_.run(std::move(work)); }

  // ---- Engine status operations (the first ten of orbPlayerStatusDelegate).
  void onStateChanged(qint64 state);
  void onOpenFailed();
  void onCloseCompleted();
  void onOpenSucceeded();
  void onPlayError(const PlayerError& error);
  void onFirstFrameRender();
  void onSeekCompleted();
  void onRelease(const QString& result);
  void onBufferProgress(double percent);
  void onShowSubtitles(const QList<OrbSubtitle>& items);
  bool isVORLSuccess() const { return false; }
  // The engine's directory cache settings from the configuration's user
  // section (once, at launch).
  void setPlayerDirectoryCacheConfig(const UserConfig& user);

  // ---- Open success and the progress display.
  void openSuccessStartToPlay();
  void statPlayCall();
  void playBeginUpdateUI();
  void startPlayerSeekToLastPosition(const QString& path);
  void hidePlayPositionInfoView();
  void replayViewTimerBody();
  int clickPlayFromBegin();  // the engine's answer to the seek
  // The loop mode's step at the end of a media (play from the start or
  // pause), in the form the media's state allows: on the open media, or by
  // opening the same item again once its end closed it.
  void takeLoopStep(end_of_clip::Ask ask);
  void updatePlayerCtrlBarlInfo();
  void updatePlayerInfoTimer();
  QString updateTime(double durationMs, double positionMs);
  void navigationRightButtonsEnable(bool enable);

  // ---- Play and pause, volume, control bar, end of playback.
  void pauseChangeToplay();
  void playChangeToPause();
  void clickPlayFromPauseAndClose();
  void checkSlience();
  void updateVolumeValue();
  bool getVoiceMuteState() const { return bisSliecne; }
  void clickVoiceButtonAction();
  void checkTimerToHidnView();
  void hiddenTheButtomView();
  void showTheButtomView();
  void playFinishUpdateUIWithError(const std::optional<QString>& message);
  void hiddenLogoBgViewAndQuitCastPanelControl(const std::optional<QString>& message);

  // ---- Play, volume and progress controls.
  // `fromUser`: a click (a sender), not a call from code.
  void clickPlay(bool fromUser);
  void voiceSliderAction();
  void updateVoiceMute() { clickVoiceButtonAction(); }
  double getCurrentVolume() const { return lastVoiceProgress; }
  void setCurrentVolume(double volume);
  // The volume the user hears, in percent of the slider.
  double getCurrentVoiceVolume();
  // A volume factor as the engine or a cast renderer reports it: the
  // decimal number (C locale) it begins with; 1 for an empty text, one that
  // begins with white space or one without a number.
  static double volumeFactor(const QString& text);
  // The kinds of pointer event a progress action comes from.
  enum EventType { leftMouseDown = 1, leftMouseDragged = 6, pressure = 34 };
  void clickProgressAction(int eventType);
  // Touch phases: 1 began, 2 moved.
  void moveProgressBarByTouchBar(int phase, double value);
  void clickFarwordAction(bool next) { playNextFile(next); }
  void playNextFile(bool next);
  // A tip over the video; `gated` tips stay away while the
  // play-while-downloading plug-in buffers.
  void setLeftTopLabelShow(bool gated, int type, const QString& text = QString());

  // ---- The seek path. Seeks are issued here, on the GUI thread, in the
  // order they are asked for; the engine queues them itself.
  void progressBarMouseDownNotify();
  // `kind` is the event that moved the position (the keyboard's own seeks
  // say key-down or key-up, so the seek mode can tell them apart).
  void progressBarDragNotify(double value,  // 0-100
                             main_menu::EventKind kind = main_menu::EventKind::mouse);
  void progressBarMouseUpNotify(double position,  // 0-100
                                main_menu::EventKind kind = main_menu::EventKind::mouse);
  void progressBarMouseExitNotify(double value);  // 0-100
  void touchbarTouchbeginNotify();
  void touchbarTouchendNotify(double position) { progressBarMouseUpNotify(position); }
  void orbPlayerSetPosition(double positionMs,
                            main_menu::EventKind kind = main_menu::EventKind::mouse);

  // ---- Audio-only media, history thumbnails and the filter panel.
  void musicImageHandle();
  void saveHistoryThumImage();
  // The previews of the media that has just opened: from the cache for a
  // local file that has them, else asked of the engine.
  void getThumbailHandle();
  void getThumByAVURLAsset(const QString& path, double seconds);
  std::optional<QImage> getThumImageByPosition() const;
  void initFilterViewController();

  // ---- Files opened together.
  // One media file opened on its own: starts the search for the files the
  // user wants added with it and answers true; false when none are wanted.
  // The sorted answer becomes the history playlist (setHistoryPlaylist).
  bool checkAddSimilarFiles(const QString& path);
  // The list becomes the history playlist; `path` plays when isNeedPlay.
  void setHistoryPlaylist(const QStringList& paths, const QString& path);
  // The items chosen in the media open dialog (absolute paths): the folder
  // of the first is remembered for the next dialog; one playlist file only
  // re-applies the loop mode, one media file may bring its similar files,
  // anything else is opened (openMediaFile).
  void openChosenItems(const QStringList& paths);
  // Folders are listed for their media and torrent files: the sorted media
  // become the history playlist (the first plays when isNeedPlay), else the
  // torrents are announced, else the user is told there is nothing to open.
  void openMediaFile(const QStringList& paths);
  // The chosen file is to be played at once.
  bool isNeedPlay = false;

  // ---- The renderer and the per-file play settings.
  // Start-up: the configured renderer to the engine and the menu.
  void initRenderer();
  // The renderer menu's choice, by the item's title.
  void updateRenderer(const QString& title);
  // Applies renderer 0 (GPU) or 1 (software); a media that plays is
  // reopened at its position and gets its play settings back.
  void finishSelectRendererWithResult(int renderer);
  // Snapshots the play settings and marks a switch as under way.
  void saveSetting();
  // The current file's remembered audio track and channel.
  void restoreAutoConfig();
  // The five picture equalizers from their stored values.
  void restoreEqualizers();
  // The engine neither plays nor pauses a media.
  bool isPlayerInactive();
  // The play settings kept across a renderer switch.
  std::optional<PlaySetting> playSetting;
  // Where a renderer switch seeks back to when its timed seek came before
  // the reopened media had loaded (and was refused): tried again at open
  // success.
  std::optional<qint64> switchSeekPosition;
  // The machine, menu and window the renderer choice works with; none:
  // nothing to choose from.
  RendererHost* rendererHost = nullptr;
  // The window's Touch Bar (PlaybackTouchBar.cpp), none without one.
  std::weak_ptr<TouchBarManager> touchBar;
  void touchBarPlayImage(bool pauseImage);
  // A media opened and starts to play: the pause image, a new filmstrip.
  void touchBarOpened();
  // The progress in percent, for the bar's slider and its popover's.
  void touchBarProgress(double percent, bool enabled);
  void touchBarVolume(double volume);
  void touchBarTimes(double durationMs, double positionMs);

  // What the control-bar check decides from: hide when this answers true.
  struct HideInputs {
    double pointerY = 0;  // from the bottom of the main screen, as the system counts
    double screenHeight = 0;
    qint64 engineState = 0;
    bool pointerInsideControls = false;
    bool barDragging = false;  // the floating bar is being dragged
    bool barPressed = false;   // the bottom bar is being clicked
    bool liveResize = false;
    bool sheetOpen = false;
    bool windowlessMouseMove = false;
  };
  static bool shouldHideControls(const HideInputs& in);

  // The status receiver the engine is given.
  std::shared_ptr<orbPlayerStatusDelegate> statusReceiver() const;
  // An open is scheduled and has not run (or its retry has not).
  bool hasPendingOpen() const { return pendingOpen_.has_value(); }
  bool infoTimerRunning() const { return infoTimer_.has_value(); }
  bool resumeNoticeTimerRunning() const { return replayViewTimer_.has_value(); }

  // The media the player was started for: when it cannot be opened, the
  // reason also goes to the standard error stream (once).
  QString reportOpenFailureOnStderr;
  // The failure the window shows for the media that could not be opened
  // last (none before any failure).
  std::optional<OpenFailure> lastOpenFailure;

  // Test hook: the later steps note their names here.
  std::function<void(const QString&)> stepTrace;

  // ---- State of the current playback.
  QString strVideoURL;
  QString strLocalVideoURL;
  QString strFileName;
  URLOpenFrom urlFromValue = URLOpenFrom::local;
  bool isOpenNewVideoFile = false;
  bool bisLastVideoClosing = false;
  bool isSeekCompleted = true;
  bool bisSliderBarDrag = false;
  bool bisEverOpenSuccess = false;
  bool hasUpdateVolume = false;
  bool hasUpdateProgress = false;
  bool isPlayStateBeforeClose = false;
  bool isChangingRenderer = false;
  // Told when a renderer switch has ended (the video tab applies its ratio
  // again); set by the window.
  std::function<void()> rendererSwitchEnded;
  bool isInMiniMode = false;
  bool isGifMode = false;   // the application's capture mode
  bool isCastting = false;  // a cast is running
  bool isSheetDialogOpen = false;
  bool bisStartLiveResize = false;
  bool needShowControlView = false;
  bool bisDragging = false;   // the floating bar is dragged
  bool isMouseClick = false;  // the bottom bar is pressed
  bool isFrontAlways = false;
  bool bisSliecne = false;        // muted
  double lastVoiceProgress = 50;  // 0-100
  double playTimeinterval = 0;    // ms
  double allTimeinterval = 0;     // ms
  double loadPlayerTime = 0;      // seconds
  qint64 startPlayerTime = 0;     // scheduler ms
  double bufferProgressValue = -1;
  qint64 reportCloudFileInterval = 0;
  bool isProgressBarClick = false;
  QDateTime lastPostDate;       // the last progress action that counted
  bool isAccurateSeek = false;  // the menu's precise-seek choice
  // The menu's precise-seek answer for a kind of event (the window sets it
  // to the menu's getIsaccurateSeek); without it, `isAccurateSeek`.
  std::function<bool(main_menu::EventKind)> accurateSeekFor;
  bool accurateSeek(main_menu::EventKind kind) const {
    return accurateSeekFor ? accurateSeekFor(kind) : isAccurateSeek;
  }
  // The main menu's checks, run when playback changes (the window sets it).
  std::function<void()> menuChecks;
  // The main menu's part of an open (the window sets it).
  std::function<void()> menuAtOpen;
  bool filterViewCreated = false;
  CastManager* castManager = nullptr;  // the DLNA framework while casting
  // The casting code's side of a cast (none: nothing is cast): the control
  // panel shown or hidden, a new video (the pre-search, and the cast ended
  // on the player side unless a resolution switch re-casts), the new video
  // cast again, the cast ended and its panels closed, and the cast started
  // again on the last chosen device after a resolution switch.
  struct CastHooks {
    std::function<void(bool hide)> controlPanelHidden;
    std::function<void()> openNewVideo;
    // The device search of a new video, once its first picture shows.
    std::function<void()> searchForNewVideo;
    std::function<void()> startCastWhenNewVideoPlayer;
    std::function<void()> quitCastPanelControl;
    std::function<void()> reStartCast;
  };
  CastHooks castHooks;
  // The pointer left the window: the playlist strip drops its controls.
  void pointerExitedPlaylist() { playlistExited(); }

 protected:
  // The stored play position of a local file, milliseconds.
  virtual double storedPlayPosition(const QString& path) const;
  // The host's "enablePlaySDKLog" preference; absent reads as off.
  virtual bool hostEnablesPlaySDKLog() const;
  // The entries of the playlist strip.
  virtual int playlistCount() const { return view_.playlistCount(); }
  // A still of the file at a whole second, 100 × 80, handed to `done` on
  // the GUI thread (none when the file gives none).
  virtual void thumbnailFromVideo(const QString& path, qint64 seconds,
                                  std::function<void(const std::optional<QImage>&)> done);
  void report(const char* action) const;

  // ---- Steps of the window's other parts, in the order their callers need them.
  void later(const char* name) const {
    if (stepTrace) stepTrace(QString::fromLatin1(name));
  }
  void updateLocalCurrentFileKind() {
    later(__func__);
    CloudFileControls::updateLocalCurrentFileKind();
  }
  void updateSettingWithIsHidden(bool hide, bool animated) {
    later(__func__);
    view_.updateSettingWithIsHidden(hide, animated);
  }
  void seekToCloudFileLastPosition() {
    later(__func__);
    if (const auto ms = CloudFileControls::seekToCloudFileLastPosition(engine_))
      playTimeinterval = double(*ms);
  }
  void reportCloudFileProgressEventWithFinish(bool finished) {
    later(finished ? "reportCloudFileProgressEventWithFinish:YES"
                   : "reportCloudFileProgressEventWithFinish:NO");
    CloudFileControls::reportCloudFileProgressEventWithFinish(engine_, finished);
  }
  void restoreSettingAtOpenSuccess();
  void restoreSettingAtFirstFrame();
  void changeWindowSizeWith() {
    later(__func__);
    view_.changeWindowSizeWith();
  }
  void updateControlViewState() {
    later(__func__);
    view_.updateControlViewState();
  }
  void updateControlFloatingViewPosition() {
    later(__func__);
    view_.updateControlFloatingViewPosition();
  }
  void hideControlView() {
    later(__func__);
    view_.hideControlView();
  }
  void showControlView() {
    later(__func__);
    view_.showControlView();
  }
  void playlistEntered() {
    later(__func__);
    view_.playlistEntered();
  }
  void playlistExited() {
    later(__func__);
    view_.playlistExited();
  }
  void autoPlayNextHandle() {
    later(__func__);
    view_.autoPlayNextHandle();
  }
  void updatePlaylists(const QStringList& paths, bool needPlay, const QString& path) {
    later(__func__);
    view_.updatePlaylists(paths, needPlay, path);
  }
  void updatePlaylistLayout() {
    later(__func__);
    view_.updatePlaylistLayout();
  }
  void hiddenAllSideView() {
    later(__func__);
    view_.hiddenAllSideView();
  }
  void updateCastControlPanelViewWithIsHidden(bool hide) {
    later(__func__);
    if (castHooks.controlPanelHidden) castHooks.controlPanelHidden(hide);
  }
  void openNewVideoFileAndShamStopCast() {
    later(__func__);
    if (castHooks.openNewVideo) castHooks.openNewVideo();
    afterFirstPicture([this] {
      if (castHooks.searchForNewVideo) castHooks.searchForNewVideo();
    });
  }
  void startCastWhenNewVideoPlayer() {
    later(__func__);
    if (castHooks.startCastWhenNewVideoPlayer) castHooks.startCastWhenNewVideoPlayer();
  }
  void quitCastPanelControl() {
    later(__func__);
    if (castHooks.quitCastPanelControl) castHooks.quitCastPanelControl();
  }
  void reStartCast() {
    later(__func__);
    if (castHooks.reStartCast) castHooks.reStartCast();
  }
  void changeTitleBarColor(bool mediaOpen) {
    later(__func__);
    view_.changeTitleBarColor(mediaOpen);
  }
  void updateTitleTextFieldFrame() {
    later(__func__);
    view_.updateTitleTextFieldFrame();
  }
  void updateLogoBackgroudViewFrame() {
    later(__func__);
    view_.updateLogoBackgroudViewFrame();
  }
  void setupControlView() {
    later(__func__);
    view_.setupControlView();
  }
  void updateWindowFrontButton() {
    later(__func__);
    view_.updateWindowFrontButton();
  }
  void updateWindowSizeButton(bool hover) {
    later(__func__);
    view_.updateWindowSizeButton(hover ? 1 : 0);
  }
  // Enables or disables the bar's three main items, after the current event.
  void setTouchbarButtonState(bool enabled);
  void checkMenuItems() {
    later(__func__);
    if (menuChecks) menuChecks();
  }
  // Hands this play state to the process's screen monitor and lets it watch.
  void screenMonitorInit();
  void exitSubtitleCoverMode() {
    later(__func__);
    view_.leaveSubtitleCoverAtClose();
  }
  // The main menu's part of an open: the remembered style filter and the
  // recommended speaker layout.
  void setFilterAtOpenVideo() {
    later(__func__);
    if (menuAtOpen) menuAtOpen();
  }

 private:
  // Steps before any request is read: the engine's log level, casting, and
  // no open while an animated image is captured (false: nothing opens).
  bool prepareOpen();
  void openRequested(PlayRequest request);
  class Receiver;
  using Task = std::function<void()>;
  // Runs `task` after `ms` on the scheduler unless this controller has gone.
  jv::rx::Disposable after(qint64 ms, Task task);
  QDateTime now() const;
  // Drops the open that waits for its delay or retry: a newer request
  // replaces it.
  void supersedePendingOpen();
  void runOpen(const QString& url, double delaySeconds, quint64 generation, bool retry);
  bool openUnderWay() const;
  // The request for `url` is the one the launch open waits for.
  bool takesOverLaunchOpen(const QString& url) const {
    return launchOpen_ && launchOpen_->url == url;
  }
  // The launch open is not taken over: it closes, its notices reaching
  // this controller from now on.
  void dropLaunchOpen();
  void audioAnimationRule(std::optional<qint64> state);
  void markStage(const QString& stage, double& member);
  static bool isLocalPath(const QString& path) { return path.startsWith(QLatin1Char('/')); }

  PlaybackView& view_;
  PlayerEngine& engine_;
  jv::rx::Scheduler& scheduler_;
  std::shared_ptr<Receiver> receiver_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  QDateTime epoch_;  // the wall time at scheduler time 0
  quint64 openGeneration_ = 0;
  std::optional<jv::rx::Disposable> pendingOpen_;
  std::optional<jv::rx::Disposable> infoTimer_;
  std::optional<jv::rx::Disposable> replayViewTimer_;
  bool mediaOpened_ = false;  // the engine reported an open success for the media now open
  // A pause made since the engine was asked to open the media: the engine
  // starts the media playing by itself, so a pause can come before the play
  // start runs, and that start then leaves the media paused.
  bool pausedSinceOpen_ = false;
  // The loop mode's step of the media now playing: taken by the progress
  // tick near the end or by the end itself, never by both.
  end_of_clip::Tracker loopStep_;
  bool endedByItself_ = false;  // the last release was the media reaching its end
  end_of_clip::ClipEnd clipEnd_ = end_of_clip::ClipEnd::none;  // while the end is handled
  // The media reopened for a pause at its end: paused on its last picture by
  // the first tick that finds it playing. Another media, or a failed open,
  // drops it.
  std::optional<QString> pauseAtEndOf_;
  std::optional<OpenFailure> refusedOpen_;  // found before the engine was asked
  struct LaunchOpenMedia {
    QString url;
    QDateTime startedAt;
  };
  std::optional<LaunchOpenMedia> launchOpen_;
  FirstPictureWait firstPicture_;
  std::optional<jv::rx::Disposable> firstPictureBound_;
  // A media is being opened: work handed to afterFirstPicture waits for it.
  void waitForFirstPicture();
  void firstPictureWaitOver();
};
