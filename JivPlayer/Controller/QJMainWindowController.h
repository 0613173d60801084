// The player's main window controller: the state of the current playback
// request, the start-up sequence, the registration of the player's
// notifications and the control-bar check timer.
//
// The window is built in code; the interface outlets are members. Start-up
// steps and handlers whose behaviour belongs to parts of the player not
// built yet are members that do nothing. Until the open chain exists, the
// window opens the first path of the opened-files notice through the
// player core and plays when the open succeeds.
//
// Main thread only.
#pragma once

#include <QDateTime>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <memory>
#include <optional>

#include "platform/DistributedNotificationCenter.h"
#include "Controller/LoadingView.h"
#include "Controller/PlayerErrorView.h"
#include "Controller/PopupItems.h"
#include "Controller/WindowLevel.h"
#include "Main/MainController.h"
#include "Main/MainMenuController.h"
#include "Main/VipPrivilegeManager.h"
#include "platform/DispatchQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/reactive/Scheduler.h"

class QJMainWindowController : public QMainWindow, public MainWindowController {
 public:
  // `scheduler` drives the check timer (the main thread's by default).
  explicit QJMainWindowController(jv::rx::Scheduler* scheduler = nullptr);
  ~QJMainWindowController() override;

  void awakeFromNib();
  void initPara();
  void registerNotification();
  void createCheckTimer();
  void checkToResetTimer();

  // ---- MainWindowController.
  void registerDistributedNotificationCenter() override;
  void setPlayerDirectoryCacheConfig() override {}
  void setPlayerLogDir(const QString& folder) override;
  void loadingShow(const QString& text) override { loadingView->loadingShow(text); }
  double playTimeinterval() const override { return playTimeinterval_; }
  double allTimeinterval() const override { return allTimeinterval_; }
  bool isInMiniMode() const override { return isInMiniMode_; }
  bool isPlaying() const override;
  int urlFromValue() const override { return static_cast<int>(urlFromValue_); }
  QWidget* window() const override { return const_cast<QJMainWindowController*>(this); }
  QWidget* filmReviewContainerView() const override { return filmReviewContainerView_; }
  MainMenuController* menuController() const override { return menuController_.get(); }

  // ---- Fields (those the built parts use; the rest come with their parts).
  bool isSheetDialogOpen = false;
  bool isOpenNewVideoFile = false;
  bool isPlayStateBeforeClose = false;
  bool bisSliderBarDrag = false;
  bool bisLoadLocalSubtitle = false;
  bool bisEnterMiniModeComplete = true;
  bool bisFullScreenMutex = false;
  qint64 playStateKeyDownCount = 0;
  qint64 pauseStateKeyDownCount = 0;
  double lastScaleFactor = 0;
  // The window's aspect ratio (width over height), kept as a field.
  double windowRatio = 0;
  QDateTime lastPostDate;
  bool bisOpenVideoDialog = true;
  bool hasUpdateVolume = false;
  bool bisRenderMetal = false;
  bool bisNeedToEnterScreenShot = false;
  bool bisSliecne = false;
  bool isGifMode = false;
  bool bisLastVideoClosing = false;
  bool isSeekCompleted = true;
  bool bisEverOpenSuccess = false;
  QString strVideoURL;
  QString strLocalVideoURL;
  double volumeFactor = 1.0;
  double lastVoiceProgress = 50;
  double loadPlayerTime = 0;
  double bufferProgressValue = -1;
  std::unique_ptr<jv::SerialQueue> setPostionQueue;
  std::unique_ptr<jv::SerialQueue> keyPressQueue;

  // ---- Outlets.
  QStackedWidget* containterView;
  QWidget* logoBgView;       // the start screen
  QWidget* playerView;       // the engine renders into it
  QPushButton* openVideoButton;
  QPushButton* playerButton;
  QSlider* progressSlider;
  QSlider* voiceSlider;
  QPushButton* settingButton;
  QPushButton* frontButton;
  QPushButton* windowSizeButton;
  LoadingView* loadingView;
  PlayerErrorView* errorView = nullptr;
  std::vector<std::unique_ptr<QJBorderlessWindow>> popupWindows;  // clarity, speed, window size

  // The file whose playback this window started, and the open state.
  const QString& currentPath() const { return strVideoURL; }

 public:
  // Playback of the first runnable player (public for the benchmark).
  virtual void firstFrameRendered() {}
  // The preload notice of the play-while-downloading plug-in: logged.
  virtual void vorlPrelaodDataNotify(const jv::Notification& note);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

  // Notification handlers (registration table of registerNotification).
  virtual void showMainWindowNotify(const jv::Notification&);
  virtual void initVideoFileNotify(const jv::Notification&) {}
  virtual void openNewVideoNotify(const jv::Notification&) {}
  virtual void appFinishLaunchNotify(const jv::Notification&) {}
  virtual void appWillTerminalNotify(const jv::Notification&);
  virtual void customviewMouseDownNotify(const jv::Notification&) {}
  virtual void doubleClickPlayerNotify(const jv::Notification&) {}
  virtual void dragZMFileToPlayerNotify(const jv::Notification&) {}
  virtual void progressBarDragNotify(const jv::Notification&) {}
  virtual void progressBarMouseUpNotify(const jv::Notification&) {}
  virtual void progressBarMouseMoveNotify(const jv::Notification&) {}
  virtual void progressBarMouseExitNotify(const jv::Notification&) {}
  virtual void touchbarTouchbeginNotify(const jv::Notification&) {}
  virtual void touchbarTouchendNotify(const jv::Notification&) {}
  virtual void clickMouseDownButtonNotify(const jv::Notification&) {}
  virtual void moveMouseEnterButtonNotify(const jv::Notification&) {}
  virtual void clickMouseUpButtonNotify(const jv::Notification&) {}
  virtual void moveMouseExitButtonNotify(const jv::Notification&) {}
  virtual void historyViewMouseExited(const jv::Notification&) {}
  virtual void closeMiniWindow(const jv::Notification&) {}
  virtual void languageChangedNotify(const jv::Notification&) {}
  virtual void doubleOrRightClickOpenFileNotify(const jv::Notification& note);
  virtual void keyDownCustomAction(QEvent*) {}
  virtual void checkTimerToHidnView() {}

  // Playback of the first runnable player.
  virtual void openPath(const QString& path);
  void onOpenSuccess();

 private:
  class StatusReceiver;
  class HostListener;
  void buildWindow();

  jv::rx::Scheduler* scheduler_;
  std::optional<jv::rx::Disposable> checkTimer_;
  std::vector<jv::NotificationCenter::Token> tokens_;
  std::shared_ptr<StatusReceiver> statusReceiver_;
  std::shared_ptr<HostListener> hostListener_;
  std::unique_ptr<MainMenuController> menuController_;
  jv::DistributedNotificationCenter::Token vorlObserverToken_ = 0;
  QWidget* filmReviewContainerView_ = nullptr;
  double playTimeinterval_ = 0;
  double allTimeinterval_ = 0;
  bool isInMiniMode_ = false;
  qint64 urlFromValue_ = 0;
};
