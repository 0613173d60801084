#include "Controller/QJMainWindowController.h"
#include "View/ControlWidgets.h"
#include "Controller/KeyControl.h"
#include "Controller/PointerControl.h"
#include "Controller/WindowDelegate.h"
#include "Controller/ToastTimer.h"
#include "Controller/LoadingView.h"
#include "Controller/AudioContainerView.h"
#include "Main/MainMenuController.h"
#include "Controller/PlaybackController.h"
#include "Controller/BackgroudView.h"
#include "Controller/PlayerErrorView.h"
#include "Controller/RendererMenu.h"
#include "Main/VipPrivilegeManager.h"
#include "CastScreen/CastToastViewController.h"
#include "Controller/PlayerEngine.h"
#include "Popups/CastServicesList.h"
#include "Popups/PopupItems.h"
#include "Controller/WindowLevel.h"
#include "Controller/WindowSizeList.h"
#include "PlayList/PlaylistStrip.h"
#include "PlayList/WindowPlayHistoryStrip.h"
#include "PlayList/WindowStripHost.h"
#include "Main/PlayRequest.h"
#include "ScreenShot/GifViewController.h"
#include "View/ThemeImages.h"
#include "Controller/CloudFileControls.h"
#include "Controller/WindowRendererHost.h"
#include "SidePanels/MainWindowSidePanels.h"
#include "Controller/WindowTouchBarHost.h"
#include "ScreenShot/MainWindowCapture.h"
#include "Cover/MainWindowCover.h"
#include "Mini/MainWindowMini.h"
#include "Panorama/MainWindowPanorama.h"
#include "Mini/MiniWindowController.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "JVBasicService/LocalizableManager.h"
#include "JVBasicService/NSAlert.h"
#include "JVConfigService/AppConfigService.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "JVPlayerCore/orbPlayerStatusDelegate.h"
#include "JVPublic/Common.h"
#include "Main/BundleManager.h"
#include "Main/DataStaticManager.h"
#include "Thumbnail/ThumbnailManager.h"
#include "Main/ShellNotifications.h"
#include "platform/DefaultsStore.h"
#include "platform/MainQueue.h"
#include "platform/SystemLog.h"
#include "platform/orbplayer/OrbConfigId.h"

// The controller as a listener of the host-command delegate: the events
// arrive on the bridge's threads and are answered on the main queue, where
// the window may be gone already. Without the host a cloud file cannot go
// on: a lost channel quits unless a local file plays, a logout quits while
// a cloud file plays, and a login refreshes the cloud-file buttons.
class QJMainWindowController::HostListener : public VipPrivilegeDelegate {
 public:
  explicit HostListener(QJMainWindowController* window) : window_(window) {}
  void hostDidConnect() override {}
  void hostDidDisconnect() override { answer(CloudFileControls::HostEvent::disconnect); }
  void hostUserDidLogout() override { answer(CloudFileControls::HostEvent::logout); }
  void hostUserDidLogin() override { answer(CloudFileControls::HostEvent::login); }

 private:
  void answer(CloudFileControls::HostEvent event) {
    QPointer<QJMainWindowController> window = window_;
    jv::MainQueue::shared().async([window, event] {
      using Reaction = CloudFileControls::Reaction;
      const Reaction reaction = CloudFileControls::hostReaction(
          event, VipPrivilegeManager::shared().currentFileKind(), !window.isNull());
      if (reaction == Reaction::terminate) {
        // Without the window there is nothing left to play in.
        if (window && window->terminateApplication) {
          window->terminateApplication();
        } else {
          QCoreApplication::quit();
        }
      } else if (reaction == Reaction::refresh && window) {
        window->updatePrivilegeView();
        if (window) window->updateControlViewState();
      }
    });
  }

  QPointer<QJMainWindowController> window_;
};

QJMainWindowController::QJMainWindowController(jv::rx::Scheduler* scheduler, PlayerEngine* engine)
    : ownEngine_(engine ? nullptr : std::make_unique<OrbPlayerEngine>()),
      engine_(engine ? engine : ownEngine_.get()),
      scheduler_(scheduler ? scheduler : &jv::rx::MainThreadScheduler::instance()),
      hostListener_(std::make_shared<HostListener>(this)),
      menuController_(std::make_unique<MainMenuController>()) {
  ensureThemeImages();
  buildWindow();
  makePanorama();
  makeCapture();
  makeCover();
  playback = std::make_unique<PlaybackController>(*this, *engine_, *scheduler_);
  rendererHost_ = std::make_unique<WindowRendererHost>(
      *this, [this] { return bisNeedToEnterScreenShot; },
      [this](VRMode mode) { selectPanorama(mode); });
  playback->rendererHost = rendererHost_.get();
  backgroudView_ = new BackgroudView(centralWidget(), *scheduler_);
  backgroudView_->enterState = [this] {
    // A media without picture takes no subtitle; with nothing open the
    // engine reports no picture either.
    return file_drop::EnterState{playback->isGifMode,
                                 engine_->videoWidth() == 0 || engine_->videoHeight() == 0};
  };
  backgroudView_->singleMediaDropped = [this](const QString& path) {
    // The file that is loaded now was dropped again: nothing to add.
    if (!file_drop::offerSimilarFiles(engine_->state(), path, playback->strLocalVideoURL)) return;
    playback->isNeedPlay = false;
    playback->checkAddSimilarFiles(path);
  };
  addControlView();
  makeInputControls();
  makeTouchBar();
  initSubtitleViews();
  makeMini();
}

void QJMainWindowController::makeTouchBar() {
  TouchBarWindowHost host;
  host.window = this;
  host.playback = playback.get();
  host.engine = engine_;
  host.keys = [this] { return keys.get(); };
  host.clickEnterFullScreen = [this] { clickEnterFullScreen(); };
  host.clickSettingAction = [this] { clickSettingAction(); };
  host.clickOpenLocalFolderAction = [this] { clickOpenLocalFolderAction(); };
  host.closeCapturePanel = [this] { closeCapturePanel(); };
  touchBarHost_ = std::make_unique<WindowTouchBarHost>(std::move(host));
}

QJMainWindowController::~QJMainWindowController() {
  qApp->removeEventFilter(this);
  // The shared thumbnail manager must not draw into this window any more.
  ThumbnailManager::shard().addThumbnailView(nullptr);
  if (checkTimer_) checkTimer_->dispose();
  stopBufferTimer();
  for (auto token : tokens_) jv::NotificationCenter::defaultCenter().removeObserver(token);
  // The capture panel works for this window: it goes first.
  capture_.reset();
  // The player view goes down with this window, not with the mini window.
  mini_.reset();
  if (vorlObserverToken_ != 0)
    jv::DistributedNotificationCenter::defaultCenter().removeObserver(vorlObserverToken_);
  playback.reset();
  if (mainController() == this) setMainController(nullptr);
}

void QJMainWindowController::buildWindow() {
  auto* central = new QWidget(this);
  central->setStyleSheet(QStringLiteral("background: #101010; color: #C6C6C6"));
  containterView = new QStackedWidget(central);
  logoBgView = new QWidget(containterView);
  // Its logo area's margins follow its size, never the other way round:
  // the window keeps its own smallest size.
  logoBgView->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  // An icon only: the open button's text has no localisation key yet.
  openVideoButton = new QPushButton(logoBgView);
  openVideoButton->setIconSize(QSize(48, 48));
  // The style's icon is looked up in the desktop's icon theme, which loads
  // the image format plugins: that costs the start tens of milliseconds
  // before the first frame of a media given at launch. It is set once the
  // event loop runs instead, and a media given at launch (its start screen
  // hidden) shows its first picture before.
  QTimer::singleShot(0, openVideoButton, [this, button = QPointer<QPushButton>(openVideoButton)] {
    playback->afterFirstPicture([button] {
      if (button) button->setIcon(button->style()->standardIcon(QStyle::SP_DialogOpenButton));
    });
  });
  connect(openVideoButton, &QPushButton::clicked, this, [this] { clickOpenLocalFolderAction(); });
  auto* logoLayout = new QVBoxLayout(logoBgView);
  logoLayout->addStretch();
  logoLayout->addWidget(openVideoButton, 0, Qt::AlignHCenter);
  // On-video tips with a given message, under the open button.
  tipLabel = new QLabel(logoBgView);
  tipLabel->setAlignment(Qt::AlignCenter);
  tipLabel->setStyleSheet(QStringLiteral("color: #FFFFFF; font-size: 16px"));
  tipLabel->hide();
  logoLayout->addWidget(tipLabel, 0, Qt::AlignHCenter);
  logoLayout->addStretch();
  playerView = new QWidget(containterView);
  playerView->setStyleSheet(QStringLiteral("background: black"));
  new QVBoxLayout(playerView);
  playerView->layout()->setContentsMargins(0, 0, 0, 0);
  containterView->addWidget(logoBgView);
  containterView->addWidget(playerView);
  loadingView = new LoadingView(central);
  playPositionInfoView = new QLabel(central);
  playPositionInfoView->hide();
  filmReviewContainerView_ = new QWidget(central);
  filmReviewContainerView_->hide();

  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(containterView, 1);
  layout->addWidget(playPositionInfoView, 0, Qt::AlignHCenter);
  layout->addWidget(loadingView);
  setCentralWidget(central);
  // The bars, tips and previews lie over the video, outside the layout.
  buildControlGroups(central);
}

void QJMainWindowController::buildControlGroups(QWidget* central) {
  const auto button = [](const char* name, QWidget* parent, QSize size, int image) {
    auto* b = new QJNSZMButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFixedSize(size);
    b->setThemeImage(image, 0);
    return b;
  };
  controlFloatingView = new ControlFloatingView(central);
  controlFloatingView->resize(520, 100);
  controlFloatingView->fullScreen = [this] { return QMainWindow::isFullScreen(); };
  bottomControlView = new BottomControlView(central);
  bottomControlView->resize(980, 50);

  playControlView = new QWidget(controlFloatingView);
  playControlView->resize(120, 36);
  backwardButton = button("backwardButton", playControlView, QSize(32, 32), 70);
  playerButton = button("playerButton", playControlView, QSize(40, 36), 10);
  forwardButton = button("forwardButton", playControlView, QSize(32, 32), 69);
  backwardButton->move(0, 2);
  playerButton->move(40, 0);
  forwardButton->move(88, 2);

  progressSliderControlView = new QWidget(controlFloatingView);
  progressSliderControlView->resize(500, 24);
  timeTextField = new QLabel(QStringLiteral("00:00:00"), progressSliderControlView);
  timeTextField->hide();
  progressSlider = new CustomSlider(CustomSliderCell::progressId, progressSliderControlView);
  progressSlider->setObjectName(QStringLiteral("progressSlider"));
  remainTimeTextField = new QLabel(progressSliderControlView);
  remainTimeTextField->hide();
  auto* progressLayout = new QHBoxLayout(progressSliderControlView);
  progressLayout->setContentsMargins(0, 0, 0, 0);
  progressLayout->addWidget(timeTextField);
  progressLayout->addWidget(progressSlider, 1);
  progressLayout->addWidget(remainTimeTextField);
  progressSlider->action = [this](int eventType) { playback->clickProgressAction(eventType); };

  voiceSliderControlView = new QWidget(controlFloatingView);
  voiceSliderControlView->resize(130, 24);
  voiceControlButton = button("voiceControlButton", voiceSliderControlView, QSize(24, 20), 11);
  voiceControlButton->setToolTip(
      LocalizableManager::string(QStringLiteral("player_control_tool_tip_mute")));
  voiceSlider = new CustomSlider(CustomSliderCell::voiceId, voiceSliderControlView);
  voiceSlider->setObjectName(QStringLiteral("voiceSlider"));
  voiceSlider->resize(90, 16);

  piptoolbarControlView = new QWidget(controlFloatingView);
  piptoolbarControlView->resize(80, 32);
  settingButton = button("settingButton", piptoolbarControlView, QSize(32, 32), 42);
  pipButton = button("pipButton", piptoolbarControlView, QSize(32, 32), 41);
  pipButton->setToolTip(LocalizableManager::string(QStringLiteral("player_control_tool_tip_pip")));
  settingButton->move(0, 0);
  pipButton->move(44, 0);
  // The cast button opens the cast panel; it blinks while the pre-search
  // for cast devices runs.
  castButton = button("castButton", piptoolbarControlView, QSize(32, 32), 71);
  castButton->setToolTip(
      LocalizableManager::string(QStringLiteral("player_control_tool_tip_cast")));

  titleToolbarView = new QWidget(central);
  titleToolbarView->resize(72, 32);
  frontButton = button("frontButton", titleToolbarView, QSize(32, 32), 27);
  windowSizeButton = button("windowSizeButton", titleToolbarView, QSize(32, 32), 29);
  windowSizeButton->move(40, 0);
  titleToolbarView->hide();

  addVideoToolbarView();
  addMousePointTimeView();
  addRecentFileToContainterView();
  ThumbnailManager::shard().addThumbnailView(central, [this](QWidget* box, const QRectF& rect) {
    applyFrame(box, controlbar::Rect{rect.x(), rect.y(), rect.width(), rect.height()});
  });
  thumbnailPreviewView = ThumbnailManager::shard().thumbnailViewController();
  keepSubtitlesClearOfControlBars();

  initAudioContainerView();

  // Three tip fields in the top-left corner of the video.
  for (int i = 0; i < 3; ++i) {
    auto* field = new QLabel(central);
    field->setAlignment(Qt::AlignCenter);
    field->setWordWrap(true);
    QFont font(QStringLiteral("PingFang SC"));
    font.setPixelSize(18);
    field->setFont(font);
    field->setStyleSheet(
        QStringLiteral("color: #FFFFFF; background: rgba(0, 0, 0, 150); border-radius: 3px"));
    field->setGraphicsEffect(new QGraphicsOpacityEffect(field));
    field->hide();
    tipFields[static_cast<size_t>(i)] = field;
  }
  tips = std::make_unique<TipsService>(*this, *scheduler_);
  toast = std::make_unique<ToastTimer>(
      *scheduler_,
      [this](const QString& text, bool isMini) {
        // The mini window's toast is the light bubble.
        if (isMini) {
          toastView->setToastWith(text, 1, QStringLiteral("cast_toast_background_tv"),
                                  CastToastViewController::toastFont());
        } else {
          toastView->setToastWith(text, 0);
        }
        toastView->show();
        toastView->raise();
      },
      [this] {
        if (toastView) toastView->hide();
      });
  controlsView = controlFloatingView;
}

void QJMainWindowController::awakeFromNib() {
  Common::log(QStringLiteral("======================== START LAUNCH ========================="));
  setMainController(this);
  initLocalizable();
  initPara();
  initCapture();
  VipPrivilegeManager::shared().addDelegate(hostListener_);
  makePopupLists();

  setWindowTitle(QStringLiteral("JivPlayer"));
  windowRatio_ = 980.0 / 572.0;
  resize(980, 572);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }

  progressSlider->setEnabled(true);
  voiceSlider->setToolTip(
      LocalizableManager::string(QStringLiteral("player_control_tool_tip_mute")));
  voiceSlider->setValue(static_cast<int>(jv::DefaultsStore::standard()
                                             .value(QStringLiteral("playerVolume"))
                                             .toDouble(playback->lastVoiceProgress)));
  // The volume slider's action: every move the user makes.
  voiceSlider->action = [this](int) { playback->voiceSliderAction(); };
  playback->isAccurateSeek = menuController_->getIsaccurateSeek();
  progressSlider->setEnabled(false);
  progressSlider->setValue(0);
  frontButton->setEnabled(true);
  windowSizeButton->setEnabled(true);
  loadingView->loadingDismiss();
  playerButton->setToolTip(
      LocalizableManager::string(QStringLiteral("player_control_tool_tip_play")));
  playerButton->setEnabled(false);
  settingButton->setEnabled(false);
  containterView->setCurrentWidget(logoBgView);

  menuController_->makeMenuItems();
  if (!rendererMenu) {
    rendererMenu = std::make_unique<RendererMenu>(
        *menuBar(), [this](const QString& title) { changeRenderer(title); });
  }
  initMainMenu();
  playback->initFilterViewController();
  initCastToastViewController();
  initSidePanels();
  initPanoramaListViewController();
  registerNotification();
  initSetting();
  createCheckTimer();
  setMinimumSize(600, 235);
  playback->initRenderer();
  initPanorama();
  initPlaylistView();
  addButtonToTitleBar();
  updateLocalizableText();
  updateTheme();
}

void QJMainWindowController::initPara() {
  PlaybackController& p = *playback;
  p.isSheetDialogOpen = false;
  p.isOpenNewVideoFile = false;
  p.isPlayStateBeforeClose = false;
  p.bisSliderBarDrag = false;
  bisLoadLocalSubtitle = false;
  if (mini_) mini_->setSwitchComplete(true);
  windowRatio_ = 0;
  bisOpenVideoDialog = true;
  p.hasUpdateVolume = false;
  p.isInMiniMode = false;
  bisRenderMetal = false;
  bisNeedToEnterScreenShot = false;
  p.bisSliecne = false;
  p.isGifMode = false;
  p.bisLastVideoClosing = false;
  p.isSeekCompleted = true;
  p.bisEverOpenSuccess = false;
  p.strVideoURL.clear();
  p.strLocalVideoURL.clear();
  p.playTimeinterval = 0;
  p.allTimeinterval = 0;
  volumeFactor = 1.0;
  p.lastVoiceProgress = 50;
  p.loadPlayerTime = 0;
  p.bufferProgressValue = -1;
}

void QJMainWindowController::registerNotification() {
  using Handler = void (QJMainWindowController::*)(const jv::Notification&);
  namespace N = ShellNotifications;
  const std::pair<const char*, Handler> table[] = {
      {N::showWindow, &QJMainWindowController::showMainWindowNotify},
      {N::initVideoFile, &QJMainWindowController::initVideoFileNotify},
      {N::setVideoNewUrl, &QJMainWindowController::openNewVideoNotify},
      {N::applicationOpen, &QJMainWindowController::appFinishLaunchNotify},
      {N::applicationExit, &QJMainWindowController::appWillTerminalNotify},
      {N::customViewMouseDown, &QJMainWindowController::customviewMouseDownNotify},
      {N::customViewDoubleClick, &QJMainWindowController::doubleClickPlayerNotify},
      {N::customViewDragZMFile, &QJMainWindowController::dragZMFileToPlayerNotify},
      {N::progressBarChanged, &QJMainWindowController::progressBarDragNotify},
      {N::progressBarMouseUp, &QJMainWindowController::progressBarMouseUpNotify},
      {N::progressBarMouseMove, &QJMainWindowController::progressBarMouseMoveNotify},
      {N::progressBarMouseExit, &QJMainWindowController::progressBarMouseExitNotify},
      {N::progressBarTouchBegin, &QJMainWindowController::touchbarTouchbeginNotify},
      {N::progressBarTouchEnd, &QJMainWindowController::touchbarTouchendNotify},
      {N::zmButtonMouseDown, &QJMainWindowController::clickMouseDownButtonNotify},
      {N::zmButtonMouseEnter, &QJMainWindowController::moveMouseEnterButtonNotify},
      {N::zmButtonMouseUp, &QJMainWindowController::clickMouseUpButtonNotify},
      {N::zmButtonMouseExit, &QJMainWindowController::moveMouseExitButtonNotify},
      {N::historyViewMouseExit, &QJMainWindowController::historyViewMouseExited},
      {N::miniWindowClose, &QJMainWindowController::closeMiniWindow},
      // The opened-files notice becomes a play request.
      {N::doubleClickLocalFile, &QJMainWindowController::doubleOrRightClickOpenFileNotify},
      {"kNotificationLanguageChanged", &QJMainWindowController::languageChangedNotify},
      {N::customViewDragVideoFile, &QJMainWindowController::dragFileToPlayerNotify},
      {N::openSkarvelDownload, &QJMainWindowController::openTorrentFileNotify},
      {N::customViewDragM3u8File, &QJMainWindowController::openM3u8FileNotify},
  };
  auto& center = jv::NotificationCenter::defaultCenter();
  for (const auto& [name, handler] : table) {
    tokens_.push_back(center.addObserver(
        QString::fromLatin1(name),
        [this, handler = handler](const jv::Notification& n) { (this->*handler)(n); }));
  }
  // Key-down events reach keyDownCustomAction and go on unchanged.
  qApp->installEventFilter(this);
}

void QJMainWindowController::initSetting() {
  QPointer<QJMainWindowController> self(this);
  for (auto token : PlayResets::initSetting([self]() -> PlayResetWindow* { return self.data(); })) {
    tokens_.push_back(token);
  }
}

bool QJMainWindowController::eventFilter(QObject* watched, QEvent* event) {
  // The logo area keeps its place in a start screen of any size.
  if (watched == logoBgView && event->type() == QEvent::Resize) updateLogoBackgroudViewFrame();
  // A propagated key event passes here once per receiver: it acts once.
  // Every key-down of the application counts; key-ups only this window's.
  // The mini window's keys are its own.
  if (auto* target = qobject_cast<QWidget*>(watched);
      miniController() && target && target->window() == miniController() &&
      (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
    return QMainWindow::eventFilter(watched, event);
  }
  if (event->type() == QEvent::MouseMove) {
    auto* widget = qobject_cast<QWidget*>(watched);
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (widget && (widget == centralWidget() || centralWidget()->isAncestorOf(widget)) &&
        !seenMouseMove(mouse))
      pointerMovedOverContent(mouse);
  }
  if (event->type() == QEvent::KeyPress) {
    if (!seenKeyEvent(watched, event)) keyDownCustomAction(event);
  } else if (event->type() == QEvent::KeyRelease) {
    auto* widget = qobject_cast<QWidget*>(watched);
    const bool here = watched == windowHandle() || (widget && widget->window() == this);
    if (!seenKeyEvent(watched, event) && here) keyReleased(static_cast<QKeyEvent*>(event));
  }
  return QMainWindow::eventFilter(watched, event);
}

void QJMainWindowController::createCheckTimer() {
  checkTimer_ = scheduler_->schedule(3000, [this] {
    checkTimer_.reset();
    checkTimerToHidnView();
    createCheckTimer();  // repeating
  });
}

void QJMainWindowController::startBufferTimer() {
  if (bufferTimer_) return;
  scheduleBufferTick();
}

void QJMainWindowController::scheduleBufferTick() {
  // Disposed with the window, so no tick comes after it.
  bufferTimer_ = scheduler_->schedule(500, [this] {
    bufferTimer_.reset();
    loadingView->refreshLoadingText();
    scheduleBufferTick();  // repeating
  });
}

void QJMainWindowController::stopBufferTimer() {
  if (bufferTimer_) bufferTimer_->dispose();
  bufferTimer_.reset();
}

void QJMainWindowController::checkToResetTimer() {
  if (checkTimer_) checkTimer_->dispose();
  checkTimer_.reset();
  createCheckTimer();
}

bool QJMainWindowController::isPlaying() const {
  return PlaybackController::isPlayingState(engine_->state());
}

void QJMainWindowController::setPlayerLogDir(const QString& folder) {
  OrbPlayerManager::shard().orbPlayerSetLogDir(folder);
}

void QJMainWindowController::registerDistributedNotificationCenter() {
  auto& center = jv::DistributedNotificationCenter::defaultCenter();
  if (vorlObserverToken_ != 0) center.removeObserver(vorlObserverToken_);
  vorlObserverToken_ =
      center.addObserver(QLatin1String(ShellNotifications::vorlPreloadData),
                         QString(QLatin1String(ShellNotifications::vorlObserverObject)),
                         [this](const jv::Notification& n) { vorlPrelaodDataNotify(n); });
}

void QJMainWindowController::vorlPrelaodDataNotify(const jv::Notification& note) {
  // A notice without user info (it arrives as an empty dictionary) names no path.
  if (note.userInfo.isEmpty()) return;
  const QString path = note.userInfo.value(QStringLiteral("preloadPathKey")).toString();
  jv::SystemLog::shared()->write(QStringLiteral("com.jivcloud.jivplayer"),
                                 QStringLiteral("default"), jv::SystemLog::Type::Default,
                                 QStringLiteral("vorlPrelaodDataNotify = ") + path);
}

void QJMainWindowController::showMainWindowNotify(const jv::Notification&) {
  // Resumes what hiding the window paused, then comes to the front.
  playback->showMainWindowNotify();
}

void QJMainWindowController::showWindow() {
  show();
  raise();
  activateWindow();
}

void QJMainWindowController::setPlayerDirectoryCacheConfig() {
  playback->setPlayerDirectoryCacheConfig(AppConfigService::config().user);
}

void QJMainWindowController::initVideoFileNotify(const jv::Notification& note) {
  playback->initVideoFileNotify(note.object);
}

void QJMainWindowController::openNewVideoNotify(const jv::Notification& note) {
  playback->openNewVideoNotify(note.object);
}

void QJMainWindowController::appWillTerminalNotify(const jv::Notification&) {
  VipPrivilegeManager::shared().appWillTerminalNotify();
  DataStaticManager& stats = DataStaticManager::shared();
  stats.dataStatic_exitApp(QStringLiteral("quit"));
  stats.dataStatic_online_time();
  if (isVisible()) stats.dataStatic_window_show_endTime();
}

void QJMainWindowController::closeEvent(QCloseEvent* event) {
  QMainWindow::closeEvent(event);
  if (!event->isAccepted()) return;
  // The exit steps of the media being played: its last-play record goes
  // into the history, then the engine closes it, and its end-of-play
  // statistics follow from the engine's report. A later start, the host
  // or the system's reopen shows the window again.
  VipPrivilegeManager::shared().setCurrentFileKind(std::nullopt);
  closeCapturePanel(true);
  playback->windowWillClose();
}

void QJMainWindowController::doubleOrRightClickOpenFileNotify(const jv::Notification& note) {
  raise();
  activateWindow();
  QStringList paths = note.object.toStringList();
  if (paths.isEmpty()) return;
  // The whole sorted list becomes the playlist; its first file plays.
  paths = Common::sortForArray(paths);
  const QString first = paths.first();
  PlayRequest request;
  request.url = first;
  request.playSource = PlaySource::localList;
  request.urlFrom = URLOpenFrom::local;
  scheduler_->schedule(0, [self = QPointer<QJMainWindowController>(this), paths, first, request] {
    if (!self) return;
    self->playback->updateHistoryPlayList(paths, true, first);
    self->playback->open(request);
  });
}

void QJMainWindowController::dragFileToPlayerNotify(const jv::Notification& note) {
  doubleOrRightClickOpenFileNotify(note);
}

void QJMainWindowController::openTorrentFileNotify(const jv::Notification& note) {
  const QStringList paths = note.userInfo.value(QStringLiteral("paths")).toStringList();
  // The plug-in takes its object as JSON text: the list of paths.
  const QString list = QString::fromUtf8(
      QJsonDocument(QJsonArray::fromStringList(paths)).toJson(QJsonDocument::Compact));
  scheduler_->schedule(200, [list] { BundleManager::shared().linkageDownload(list); });
}

void QJMainWindowController::openM3u8FileNotify(const jv::Notification& note) {
  if (note.userInfo.value(QStringLiteral("paths")).toStringList().size() != 1) return;
  scheduler_->schedule(200, [self = QPointer<QJMainWindowController>(this)] {
    if (self) self->playback->isNeedPlay = true;
  });
}

void QJMainWindowController::dragZMFileToPlayerNotify(const jv::Notification& note) {
  const QString path = note.object.toString();
  if (path.isEmpty()) return;
  bisLoadLocalSubtitle = false;
  // The subtitle file is added to the media and shown, instead of what
  // was shown so far.
  hideSubtitle(false, true);
  engine_->setConfig(OrbConfigId::subtitleFile, path);
}

// ---------------------------------------------------------------------------
// The window as the play state's view

void QJMainWindowController::setOpenBufferVisible(bool visible) {
  Spinner* spinner = loadingView->openbufferImageView;
  spinner->setVisible(visible);
  if (visible) {
    spinner->startAnimation();
  } else {
    spinner->stopAnimation();
  }
}

void QJMainWindowController::setOpenLabel(bool visible, const QString& text) {
  if (visible) loadingView->openLabel->setText(text);
  loadingView->openLabel->setVisible(visible);
}

void QJMainWindowController::loadingShow(const QString& text) {
  loadingView->loadingShow(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
}

void QJMainWindowController::setStartScreenVisible(bool visible) {
  containterView->setCurrentWidget(visible ? logoBgView : playerView);
  if (!visible) tipLabel->hide();
  // The start screen has no progress bar to preview.
  if (visible) hideProgressPreview();
}

void QJMainWindowController::setPlayerButton(int themeImageId, const QString& toolTip) {
  playerButton->setThemeImage(themeImageId, 0);
  playerButton->setToolTip(toolTip);
}

void QJMainWindowController::setNavigationButtonsEnabled(bool enabled) {
  frontButton->setEnabled(enabled);
  windowSizeButton->setEnabled(enabled);
}

void QJMainWindowController::setTimeTexts(const QString& position, const QString& duration) {
  timeTextField->setText(position);
  remainTimeTextField->setText(duration);
}

void QJMainWindowController::setTimeVisible(bool visible) {
  // The duration label goes with the position label: nothing to time
  // without a media.
  timeTextField->setVisible(visible);
  remainTimeTextField->setVisible(visible);
}

void QJMainWindowController::setPlayPositionInfo(bool visible, const QString& text) {
  if (visible) playPositionInfoView->setText(text);
  playPositionInfoView->setVisible(visible);
}

void QJMainWindowController::showPlayError(const PlayerError& error, bool isVideo) {
  if (!errorView) {
    errorView = new PlayerErrorView(centralWidget());
    QPointer<QJMainWindowController> self(this);
    errorView->retryCallback = [self] {
      if (self) self->playback->reOpenFile(self->playback->strVideoURL, 0.8);
    };
  }
  // Centred over the video, as wide as the overlay is made and as high as
  // its chain of parts.
  const QRect area = centralWidget()->rect();
  const QSize size(static_cast<int>(PlayerErrorView::kWidth),
                   static_cast<int>(PlayerErrorView::layout(PlayerErrorView::kWidth).height));
  errorView->setGeometry(QRect(area.center() - QPoint(size.width() / 2, size.height() / 2), size));
  errorView->show(error.errorId, isVideo);
  errorView->raise();
}

void QJMainWindowController::hidePlayError() {
  if (errorView) errorView->hideView();
}

void QJMainWindowController::showTip(int type, const QString& message) {
  // A message at the start screen (the end of playback) stands under the
  // open button; everything else is an on-video tip.
  if (type == 0 && containterView->currentWidget() == logoBgView) {
    tipLabel->setText(message);
    tipLabel->show();
    return;
  }
  tips->showTipWithType(type, message.isEmpty() ? std::nullopt : std::optional<QString>(message),
                        tipSources());
}

void QJMainWindowController::showAlert(const QString& message, const QString& informativeText,
                                       const QString& button) {
  NSAlert::showsAlert(message, informativeText, QStringList{button});
}

double QJMainWindowController::pointerScreenY() const { return QCursor::pos().y(); }

double QJMainWindowController::mainScreenHeight() const {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().height() : 0;
}

bool QJMainWindowController::pointerInsideWindow() const {
  return frameGeometry().contains(QCursor::pos());
}

bool QJMainWindowController::pointerInsideControls() const {
  return controlsView->isVisible() &&
         controlsView->rect().contains(controlsView->mapFromGlobal(QCursor::pos()));
}

// ---------------------------------------------------------------------------
// The play state and the controls, as the window's interfaces read and set them

double QJMainWindowController::playTimeinterval() const { return playback->playTimeinterval; }

double QJMainWindowController::allTimeinterval() const { return playback->allTimeinterval; }

bool QJMainWindowController::isInMiniMode() const { return playback->isInMiniMode; }

void QJMainWindowController::setupControlView() { setupControlView(menuController_->controlstyle); }

URLOpenFrom QJMainWindowController::urlFromValue() const { return playback->urlFromValue; }

void QJMainWindowController::loadingDismiss() { loadingView->loadingDismiss(); }

void QJMainWindowController::setLoadingPercent(qint64 percent) {
  loadingView->setLoadingPercent(percent);
}

bool QJMainWindowController::isAudioContainerVisible() const {
  return !audioContainerView->isHidden();
}

void QJMainWindowController::setAudioContainerVisible(bool visible) {
  audioContainerView->setVisible(visible);
}

void QJMainWindowController::setAudioAnimationPlaying(bool playing) {
  audioContainerView->setAnimationPlaying(playing);
}

void QJMainWindowController::setPlayerButtonEnabled(bool enabled) {
  playerButton->setEnabled(enabled);
}

void QJMainWindowController::setProgress(double percent) {
  progressSlider->setValue(static_cast<int>(percent));
}

void QJMainWindowController::setProgressEnabled(bool enabled) {
  progressSlider->setEnabled(enabled);
}

void QJMainWindowController::setSettingEnabled(bool enabled) { settingButton->setEnabled(enabled); }

int QJMainWindowController::voiceSliderValue() const { return voiceSlider->value(); }

void QJMainWindowController::startOpenBufferAnimation() {
  loadingView->openbufferImageView->startAnimation();
}

double QJMainWindowController::progressValue() const { return progressSlider->value(); }

bool QJMainWindowController::isProgressEnabled() const { return progressSlider->isEnabled(); }

void QJMainWindowController::setPipEnabled(bool enabled) { pipButton->setEnabled(enabled); }

void QJMainWindowController::dimissToast() { toast->dimissToast(); }

bool QJMainWindowController::isInFullScreenMode() const {
  return windowDelegate && windowDelegate->isInFullScreenMode;
}

bool QJMainWindowController::isGifMode() const { return playback->isGifMode; }

void QJMainWindowController::touchbarTouchbeginNotify(const jv::Notification&) {
  playback->touchbarTouchbeginNotify();
}

void QJMainWindowController::checkTimerToHidnView() { playback->checkTimerToHidnView(); }
