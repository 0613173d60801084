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
#include "Main/MainMenuTable.h"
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
  // The menu's rows, in the bar's order (MainMenuTable.cpp).
  static const std::vector<main_menu::MenuRow>& table();

  // The seconds between the frames of animated captures.
  double screenShotFrameRate() const;

  // The still picture of the seek-mode confirmation, so tests can answer it.
  QWidget* pendingAlert() const;

  // ---- Picture items (video menu).
  // Enables the cover, ratio, rotation and flip items for the player's state.
  void checkVideoMenuState();
  // Ticks the panorama mode and the style filter and enables both lists
  // while a media is open.
  void checkAdvanceMenuState();
  void selectPanorama(int raw);
  // The filter item `item` of the style-filter submenu was clicked.
  void selectFilter(QAction* item);
  void changeFilterOptionState();
  // Applies the remembered filter to a newly opened file.
  void setFilterAtOpenVideo();
  void fillImageScaleSubmenu();
  void clickSubtitleCoverAction();
  void resetSubtitleCoverItemState();
  // Capture mode: the file and video menus' items off (but close), and back.
  void changeMenuState(bool disable);
  void checkFileMenuState();
  // How files are added to the playlist: the choice of `identifier` ticked
  // and stored (an unknown one only unticks the others).
  void clickAudoAddFileToPlaylist(const QString& identifier);
  void clickMediaInfoAction();
  QWidget* mediaInfoWindow() const { return mediaInfoController_; }

  // ---- Sound output submenus.
  void fillOutputDeviceMenu();
  void fillOutputLayoutMenu();
  void selectOutputLayout(const QString& layoutText);
  // Ticks the layout of `layoutText` (sending the engine its layout config)
  // once the layout list is filled; the window calls it after each open.
  void setDefaultAudioOutputChannel(const QString& layoutText);

  // ---- Playlist browser.
  // The full paths the browser lists.
  QStringList playlistDatas;
  // The search text changed: lists the matches under the search item.
  void controlTextDidChange(const QString& text);

 private:
  QAction* add(QMenu* menu, const char* name, const char* titleKey, bool checkable = false);
  QMenu* addMenu(QMenu* parent, const char* name, const char* titleKey);
  void restoreAppearance();
  void applyAppearance(const main_menu::AppearanceTicks& ticks);
  void chooseAppearance(const char* stored);
  void chooseCaptureFormat(bool gif);
  void tickSeekMode(main_menu::SeekMode mode);
  void rebuildLoopMenu();
  void chooseAudioChannel(int mode);
  void rebuildAudioTrackMenu();
  void tickAudioChannel();
  void resizeWindowTo(const QSizeF& size);
  void addRotationItems(QMenu* video);
  void fillPanoramaItems(QMenu* panorama);
  void fillQualityItems(QMenu* quality);
  void fillAutoAddChoices(QMenu* autoAdd);
  void tickAutoAddChoice(QMenu* autoAdd);
  void closeWindow();
  void stepSeek(bool forward);
  void playFromBegin();
  void playNext(bool next);
  void toggleZoom();
  void enterFullScreen();
  void bringWindowFront();
  // Building the bar from the table's rows.
  void buildFromTable(QMenuBar& bar);
  QMenu* addTopMenu(QMenuBar& bar, const main_menu::MenuRow& row, QAction* before);
  void addRowItem(QMenu* into, const main_menu::MenuRow& row);
  void markRow(QAction* a, const main_menu::MenuRow& row);
  void watchShow(QMenu* m, const main_menu::MenuRow& row);
  // Enables or disables every item of the groups (a mask of main_menu::group).
  void setGroupEnabled(unsigned groups, bool on);
  void buildPlaylistBrowser(QMenu* browser);
  void rebuildFilterMenu();
  void updatePlaylistCount(int count);
  void retitle(QMenu* m);
  main_menu::PlayerFacts facts() const;
  main_menu::Screen screen() const;
  double playlistAllowance() const;

  static const std::vector<main_menu::MenuRow> rows_;
  QPointer<QMenuBar> bar_;
  MainMenuHost host_;
  std::vector<QPointer<QMenu>> menus_;
  // Menus of others (the video menu) that carry items of ours.
  std::vector<QPointer<QMenu>> foreignMenus_;
  QPointer<QWidget> mediaInfoController_;
  int playlistCount_ = -1;
  QPointer<QWidget> alert_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::vector<jv::NotificationCenter::Token> tokens_;
  double longSide_ = 0;
};
