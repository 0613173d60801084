// The player's main menu: the window's QMenuBar with the application,
// file, playback, window, capture and help menus beside the video menu
// (RendererMenu) that is there already. Each item's objectName is its outlet
// name, and its title comes from the language tables by the key it carries
// (the "titleKey" property), so the titles follow every language change.
// The states come from main_menu's rules; this class only applies them.
//
// Main thread only.
#pragma once

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <memory>
#include <vector>

#include "Main/MainMenuHost.h"
#include "Main/MainMenuRules.h"
#include "platform/NotificationCenter.h"

class QAction;
#include <QMenuBar>

class MainMenuController {
 public:
  MainMenuController();
  ~MainMenuController();

  // The window-front submenu, when the menu has one.
  QPointer<QMenu> windowFrontMenu;
  // The control style: 0 the floating bar, 1 the bottom bar (any other
  // value reads as the floating bar).
  int controlstyle = 0;
  // Whether the seek about to be made is accurate, for the kind of event
  // that triggers it.
  bool getIsaccurateSeek(main_menu::EventKind kind = main_menu::EventKind::other) const;

  // The WindowFrontType of the ticked item of the window-front submenu: 0
  // when the submenu is missing, has at most one item or none is ticked.
  int windowFrontTitle() const;
  void makeMenuItems() {}

  // Builds the menus in `bar` around its video menu (or at the end) and
  // restores the stored choices. Once; a second call does nothing.
  void buildMenuBar(QMenuBar& bar, MainMenuHost host);
  QMenuBar* menuBar() const { return bar_; }
  // An item by its outlet name; null when there is none.
  QAction* item(const char* name) const;
  QMenu* menu(const char* name) const;

  // Reads every title again (the language changed).
  void updateLocalizableText();

  // The checks, run when their menu opens and when playback changes.
  void checkPlayMenuState();
  void checkSpeedMenuItemState();
  void checkWindowMenuState();
  void checkisLiveStream();
  void checkScreenShotMenuState();
  // Capture mode (`disable`) turns the video menu's items and the file
  // menu's, all but close, off; leaving it turns them on again.
  void changeMenuState(bool disable);
  void setWindowMenuItemState(bool enabled);
  void checkAudioMenuState();

  // Actions (public for the window and the tests).
  void clickFrameSeekAction(main_menu::SeekMode mode);
  void clickChangeSpeedAction(main_menu::SpeedStep step);
  void clickJumpAction();
  void clickWindowFrontAction(int mode);
  // The window-front item `item` of the submenu (the window's always-on-top
  // button hands its choice this way).
  void clickWindowFrontAction(QAction* item);
  void clickPictureQuality(const QString& id);
  void applyWindowSize(main_menu::SizeRoutine routine);
  void applyLongSideWindowSize();
  // The window-size list's "default" (fit to the screen) and "width" sizes.
  void applyDefaultWindowSize() { applyWindowSize(main_menu::SizeRoutine::defaultSize); }
  void applyWidthWindowSize() { applyWindowSize(main_menu::SizeRoutine::width); }
  void restoreWindowFront();
  void changeAudioOffset(main_menu::OffsetStep step);
  void restorePictureQuality();
  // The seconds between the frames of animated captures.
  double screenShotFrameRate() const;

  // The still picture of the seek-mode confirmation, so tests can answer it.
  QWidget* pendingAlert() const;

 private:
  QAction* add(QMenu* menu, const char* name, const char* titleKey, bool checkable = false);
  QMenu* addMenu(QMenu* parent, const char* name, const char* titleKey);
  void restoreAppearance();
  void applyAppearance(const main_menu::AppearanceTicks& ticks);
  void chooseAppearance(const char* stored);
  void chooseCaptureFormat(bool gif);
  void tickSeekMode(main_menu::SeekMode mode);
  void rebuildLoopMenu();
  void buildAudioMenu(QMenu* audio);
  void rebuildAudioTrackMenu();
  void tickAudioChannel();
  void resizeWindowTo(const QSizeF& size);
  main_menu::PlayerFacts facts() const;
  main_menu::Screen screen() const;
  double playlistAllowance() const;

  QPointer<QMenuBar> bar_;
  MainMenuHost host_;
  std::vector<QPointer<QMenu>> menus_;
  QPointer<QWidget> alert_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::vector<jv::NotificationCenter::Token> tokens_;
  double longSide_ = 0;
};
