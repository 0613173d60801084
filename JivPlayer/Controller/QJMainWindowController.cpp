#include "Controller/QJMainWindowController.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "JVBasicService/LocalizableManager.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "JVPlayerCore/orbPlayerStatusDelegate.h"
#include "JVPublic/Common.h"
#include "Main/DataStaticManager.h"
#include "Main/ShellNotifications.h"
#include "platform/DefaultsStore.h"
#include "platform/SystemLog.h"

// The player core's status receiver: forwards what the first runnable
// player needs (open success, open failure) to the controller.
class QJMainWindowController::StatusReceiver : public orbPlayerStatusDelegate {
 public:
  explicit StatusReceiver(QJMainWindowController* owner) : owner_(owner) {}
  void orbPlayerOnStateChanged(qint64, qint64) override {}
  void orbPlayerOpenFailed() override {
    if (owner_) owner_->loadingView->loadingDismiss();
  }
  void orbPlayerPlayEnded() override {}
  void orbPlayerOpenSuccess() override {
    if (owner_) owner_->onOpenSuccess();
  }
  void orbPlayerOnVideoControlError(const PlayerError&) override {}
  void orbPlayerFirstFrameRendered() override {
    if (owner_) owner_->firstFrameRendered();
  }
  void orbPlayerSeekCompleted() override {}
  void orbPlayerOnPlayComplete(const QString&) override {}
  void orbPlayerOnBufferProgress(double) override {}
  void orbPlayerOnShowSubtitles(const QList<OrbSubtitle>&) override {}
  void orbPlayerOnOpenSucceeded() override {}
  QPointer<QJMainWindowController> owner_;
};

// The controller as a listener of the host-command delegate: connection and
// login changes move to the main thread; their handling comes with the
// cloud-file controls.
class QJMainWindowController::HostListener : public VipPrivilegeDelegate {
 public:
  void hostDidConnect() override {}
  void hostDidDisconnect() override {}
  void hostUserDidLogout() override {}
  void hostUserDidLogin() override {}
};

QJMainWindowController::QJMainWindowController(jv::rx::Scheduler* scheduler)
    : scheduler_(scheduler ? scheduler : &jv::rx::MainThreadScheduler::instance()),
      statusReceiver_(std::make_shared<StatusReceiver>(this)),
      hostListener_(std::make_shared<HostListener>()),
      menuController_(std::make_unique<MainMenuController>()) {
  buildWindow();
}

QJMainWindowController::~QJMainWindowController() {
  qApp->removeEventFilter(this);
  if (checkTimer_) checkTimer_->dispose();
  for (auto token : tokens_) jv::NotificationCenter::defaultCenter().removeObserver(token);
  if (vorlObserverToken_ != 0) jv::DistributedNotificationCenter::defaultCenter().removeObserver(vorlObserverToken_);
  statusReceiver_->owner_ = nullptr;
  if (mainController() == this) setMainController(nullptr);
}

void QJMainWindowController::buildWindow() {
  auto* central = new QWidget(this);
  central->setStyleSheet(QStringLiteral("background: #101010; color: #C6C6C6"));
  containterView = new QStackedWidget(central);
  logoBgView = new QWidget(containterView);
  // An icon only: the open button's text has no localisation key yet.
  openVideoButton = new QPushButton(style()->standardIcon(QStyle::SP_DialogOpenButton), QString(), logoBgView);
  openVideoButton->setIconSize(QSize(48, 48));
  auto* logoLayout = new QVBoxLayout(logoBgView);
  logoLayout->addStretch();
  logoLayout->addWidget(openVideoButton, 0, Qt::AlignHCenter);
  logoLayout->addStretch();
  playerView = new QWidget(containterView);
  playerView->setStyleSheet(QStringLiteral("background: black"));
  new QVBoxLayout(playerView);
  playerView->layout()->setContentsMargins(0, 0, 0, 0);
  containterView->addWidget(logoBgView);
  containterView->addWidget(playerView);
  loadingView = new LoadingView(central);

  auto* controls = new QWidget(central);
  playerButton = new QPushButton(QStringLiteral("▶"), controls);
  progressSlider = new QSlider(Qt::Horizontal, controls);
  voiceSlider = new QSlider(Qt::Horizontal, controls);
  voiceSlider->setRange(0, 100);
  voiceSlider->setMaximumWidth(100);
  settingButton = new QPushButton(QStringLiteral("⚙"), controls);
  frontButton = new QPushButton(QStringLiteral("⇡"), controls);
  windowSizeButton = new QPushButton(QStringLiteral("⤢"), controls);
  auto* controlLayout = new QHBoxLayout(controls);
  for (QWidget* w : std::initializer_list<QWidget*>{playerButton, progressSlider, voiceSlider, settingButton,
                                                    frontButton, windowSizeButton}) {
    controlLayout->addWidget(w, w == progressSlider ? 1 : 0);
  }
  filmReviewContainerView_ = new QWidget(central);
  filmReviewContainerView_->hide();

  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(containterView, 1);
  layout->addWidget(loadingView);
  layout->addWidget(controls);
  setCentralWidget(central);
}

void QJMainWindowController::awakeFromNib() {
  Common::log(QStringLiteral("======================== START LAUNCH ========================="));
  setMainController(this);
  initPara();
  VipPrivilegeManager::shared().addDelegate(hostListener_);
  for (int i = 0; i < 3; ++i) popupWindows.push_back(std::make_unique<QJBorderlessWindow>());

  setWindowTitle(QStringLiteral("JivPlayer"));
  windowRatio = 980.0 / 572.0;
  resize(980, 572);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }

  progressSlider->setEnabled(true);
  voiceSlider->setToolTip(LocalizableManager::string(QStringLiteral("player_control_tool_tip_mute")));
  voiceSlider->setValue(static_cast<int>(jv::DefaultsStore::standard().value(QStringLiteral("playerVolume")).toDouble(lastVoiceProgress)));
  progressSlider->setEnabled(false);
  progressSlider->setValue(0);
  frontButton->setEnabled(true);
  windowSizeButton->setEnabled(true);
  loadingView->loadingDismiss();
  playerButton->setToolTip(LocalizableManager::string(QStringLiteral("player_control_tool_tip_play")));
  playerButton->setEnabled(false);
  settingButton->setEnabled(false);
  containterView->setCurrentWidget(logoBgView);

  menuController_->makeMenuItems();
  registerNotification();
  createCheckTimer();
  setMinimumSize(600, 235);
}

void QJMainWindowController::initPara() {
  isSheetDialogOpen = false;
  isOpenNewVideoFile = false;
  isPlayStateBeforeClose = false;
  setPostionQueue = std::make_unique<jv::SerialQueue>(QStringLiteral("setPostionQueue"));
  keyPressQueue = std::make_unique<jv::SerialQueue>(QStringLiteral("keyPressQueue"));
  bisSliderBarDrag = false;
  bisLoadLocalSubtitle = false;
  bisEnterMiniModeComplete = true;
  bisFullScreenMutex = false;
  playStateKeyDownCount = 0;
  pauseStateKeyDownCount = 0;
  lastScaleFactor = 0;
  windowRatio = 0;
  lastPostDate = QDateTime::currentDateTime();
  bisOpenVideoDialog = true;
  hasUpdateVolume = false;
  isInMiniMode_ = false;
  bisRenderMetal = false;
  bisNeedToEnterScreenShot = false;
  bisSliecne = false;
  isGifMode = false;
  bisLastVideoClosing = false;
  isSeekCompleted = true;
  bisEverOpenSuccess = false;
  strVideoURL.clear();
  strLocalVideoURL.clear();
  playTimeinterval_ = 0;
  allTimeinterval_ = 0;
  volumeFactor = 1.0;
  lastVoiceProgress = 50;
  loadPlayerTime = 0;
  bufferProgressValue = -1;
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
      // The opened-files notice, until the open chain takes it over.
      {N::doubleClickLocalFile, &QJMainWindowController::doubleOrRightClickOpenFileNotify},
      {"kNotificationLanguageChanged", &QJMainWindowController::languageChangedNotify},
  };
  auto& center = jv::NotificationCenter::defaultCenter();
  for (const auto& [name, handler] : table) {
    tokens_.push_back(center.addObserver(QString::fromLatin1(name),
                                         [this, handler = handler](const jv::Notification& n) { (this->*handler)(n); }));
  }
  // Key-down events reach keyDownCustomAction and go on unchanged.
  qApp->installEventFilter(this);
}

bool QJMainWindowController::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) keyDownCustomAction(event);
  return QMainWindow::eventFilter(watched, event);
}

void QJMainWindowController::createCheckTimer() {
  checkTimer_ = scheduler_->schedule(3000, [this] {
    checkTimer_.reset();
    checkTimerToHidnView();
    createCheckTimer();  // repeating
  });
}

void QJMainWindowController::checkToResetTimer() {
  if (checkTimer_) checkTimer_->dispose();
  checkTimer_.reset();
  createCheckTimer();
}

bool QJMainWindowController::isPlaying() const {
  const qint64 state = OrbPlayerManager::shard().orbPlayerGetState();
  return state == 4 || state == 5;
}

void QJMainWindowController::setPlayerLogDir(const QString& folder) {
  OrbPlayerManager::shard().orbPlayerSetLogDir(folder);
}

void QJMainWindowController::registerDistributedNotificationCenter() {
  auto& center = jv::DistributedNotificationCenter::defaultCenter();
  if (vorlObserverToken_ != 0) center.removeObserver(vorlObserverToken_);
  vorlObserverToken_ = center.addObserver(QLatin1String(ShellNotifications::vorlPreloadData),
                                          QString(QLatin1String(ShellNotifications::vorlObserverObject)),
                                          [this](const jv::Notification& n) { vorlPrelaodDataNotify(n); });
}

void QJMainWindowController::vorlPrelaodDataNotify(const jv::Notification& note) {
  // A notice without user info (it arrives as an empty dictionary) names no path.
  if (note.userInfo.isEmpty()) return;
  const QString path = note.userInfo.value(QStringLiteral("preloadPathKey")).toString();
  jv::SystemLog::shared()->write(QStringLiteral("com.jivcloud.jivplayer"), QStringLiteral("default"),
                                 jv::SystemLog::Type::Default, QStringLiteral("vorlPrelaodDataNotify = ") + path);
}

void QJMainWindowController::showMainWindowNotify(const jv::Notification&) {
  show();
  raise();
  activateWindow();
}

void QJMainWindowController::appWillTerminalNotify(const jv::Notification&) {
  VipPrivilegeManager::shared().appWillTerminalNotify();
  DataStaticManager& stats = DataStaticManager::shared();
  stats.dataStatic_exitApp(QStringLiteral("quit"));
  stats.dataStatic_online_time();
  if (isVisible()) stats.dataStatic_window_show_endTime();
}

void QJMainWindowController::doubleOrRightClickOpenFileNotify(const jv::Notification& note) {
  showMainWindowNotify(note);
  QStringList paths = note.object.toStringList();
  if (paths.isEmpty()) return;
  paths = Common::sortForArray(paths);
  openPath(paths.first());
}

void QJMainWindowController::openPath(const QString& path) {
  strVideoURL = path;
  strLocalVideoURL = path;
  loadingView->loadingShow(LocalizableManager::string(QStringLiteral("player_loading_title")));
  containterView->setCurrentWidget(playerView);
  OrbPlayerManager& core = OrbPlayerManager::shard();
  core.setPlayerDelegate(statusReceiver_);
  core.orbPlayerSetView(playerView);
  core.orbPlayerOpen(path, false);
}

void QJMainWindowController::onOpenSuccess() {
  bisEverOpenSuccess = true;
  hasUpdateVolume = false;
  loadingView->loadingDismiss();
  playerButton->setEnabled(true);
  progressSlider->setEnabled(true);
  settingButton->setEnabled(true);
  setWindowTitle(QFileInfo(strVideoURL).fileName());
  OrbPlayerManager::shard().orbPlayerPlay();
  jv::NotificationCenter::defaultCenter().post(ShellNotifications::playStart);
}
