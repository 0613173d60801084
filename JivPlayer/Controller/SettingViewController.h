// The settings panel that slides in from the right edge of the main window:
// its tab row (subtitles, audio, more) and the subtitle file the user picks.
// The audio tab is an AudioViewController, reset when it is shown, the more
// tab a MoreViewController; the subtitle tab shows its title only until
// its page exists.
//
// Main thread only.
#pragma once

#include <QWidget>
#include <functional>

class AudioViewController;
class MoreViewController;
class QButtonGroup;
class QLabel;
class QPushButton;
class QStackedWidget;

class SettingViewController : public QWidget {
 public:
  enum Tab : int { subtitle = 0, audio = 1, more = 2 };
  // The width the panel is designed for; it is as tall as the window.
  static constexpr int designedWidth = 300;

  explicit SettingViewController(QWidget* parent = nullptr);

  // Selects a tab; any other index keeps the current one.
  void selectTab(int tab);
  int selectedTab() const { return selectedTab_; }
  // The panel shows (it may still lie outside the window after a move
  // without animation).
  bool isVisibleNow() const { return !isHidden(); }
  // Loads a subtitle file as the current subtitle.
  void applySubtitleWithLocalPath(const QString& path);
  // Reads the tab titles again (the language changed).
  void updateLocalizableText();

  // What loads a subtitle file into the playing media; set by the window.
  std::function<void(const QString& path)> loadSubtitle;

  QPushButton* tabButton(int tab) const { return tabs_[tab]; }
  QLabel* pageTitle() const { return pageTitle_; }
  AudioViewController* audioViewController() const { return audioTab_; }
  MoreViewController* moreViewController() const { return moreTab_; }

 private:
  QPushButton* tabs_[3] = {};
  QButtonGroup* group_ = nullptr;
  QLabel* pageTitle_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  AudioViewController* audioTab_ = nullptr;
  MoreViewController* moreTab_ = nullptr;
  int selectedTab_ = subtitle;
};
