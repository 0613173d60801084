// The settings panel that slides in from the right edge of the main window:
// a tab row (subtitles, audio, more, video) over a scroll view whose
// document shows the chosen tab. Each tab is made when it is first chosen
// and kept; resetData() puts the tabs that exist back for a newly opened
// file. The panel also passes the main menu's picture requests (ratio,
// rotation, mirroring) to the video tab and changes the play speed.
//
// Main thread only.
#pragma once

#include <QWidget>
#include <functional>

#include "Audio/AudioTabModel.h"
#include "Setting/MoreTabModel.h"
#include "Setting/VideoTabModel.h"
#include "platform/reactive/Scheduler.h"

class AudioViewController;
class FlatSegmentControl;
class MoreViewController;
class QScrollArea;
class SubtitleTabPage;
class VideoViewController;

class SettingViewController : public QWidget {
 public:
  enum Tab : int { subtitle = 0, audio = 1, more = 2, video = 3 };
  static constexpr int kTabCount = 4;
  // The width the panel is designed for; it is as tall as the window.
  static constexpr int designedWidth = 300;
  // A tab's view is this tall when it is shown.
  static constexpr int kDocumentHeight = 500;
  // The tab row's distance from the top, in and out of full screen.
  static constexpr int kSegmentTopFullScreen = 57;
  static constexpr int kSegmentTop = 37;
  static inline const QString backgroundClickNotification =
      QStringLiteral("SettingBackGroudViewClickNotify");

  struct Hooks {
    // The engine's configs (the shared engine when empty).
    std::function<QString(qint64 id)> getConfig;
    std::function<int(qint64 id, const QString& value)> setConfig;
    // The subtitle size back to its start value (50) for a new file.
    std::function<void()> resetSubtitleSize;
    // The on-video tip of a subtitle application's result.
    std::function<void(const QString& text)> subtitleResultTip;
    // Asks the user for a subtitle file (the window's open panel).
    std::function<void()> openSubtitleFile;
    AudioTabModel::Hooks audio;
    MoreTabModel::Hooks more;
    VideoTabModel::Hooks video;
    // Runs the video tab's slider animations.
    jv::rx::Scheduler* scheduler = nullptr;
  };

  explicit SettingViewController(QWidget* parent = nullptr);
  SettingViewController(QWidget* parent, Hooks hooks);

  // Selects a tab as a click on it would; an index outside the row keeps
  // the current one.
  void selectTab(int tab);
  // The tab row's action: shows the tab the control now has selected (made
  // when missing). An index past the video tab changes nothing.
  void changeSegmentControlSelection(FlatSegmentControl* sender);
  int selectedTab() const { return selectedTab_; }
  // The panel shows (it may still lie outside the window after a move
  // without animation).
  bool isVisibleNow() const { return !isHidden(); }
  // Puts the tabs that exist back for a newly opened file.
  void resetData();
  // Whether the subtitle tab's add button takes clicks (a file is open).
  void updateUIElementState(bool enabled);
  // A media opened: the subtitles start over; the list's lookup runs
  // through `defer` (at once without it).
  void beginHandleSubtitle(const std::function<void(std::function<void()>)>& defer = {});
  // Loads a subtitle file as the current subtitle.
  void applySubtitleWithLocalPath(const QString& path);
  // The main menu's picture requests, forwarded to the video tab (made
  // when missing, without being shown).
  void changeVideoRatio(int index);
  // 0 rotate left, 1 rotate right, 2 mirror left-right, 3 top-bottom.
  void setVideoRotatingOrFliping(int kind);
  int getCurrentRatioIndex() const;
  // Changes the engine's speed by `step` (1 = 100 %), kept in 50...300 %;
  // an engine speed that is not a number is left alone.
  void changeVideoPlaySpeed(double step);
  // The main window will enter or leave full screen.
  void enterFullScreen();
  void exitFullScreen();
  int segmentTopDistance() const { return segmentTop_; }
  // The window changed size: the tab keeps the scroll view's width (15
  // points less while the vertical scroller shows).
  void updateDocumentViewFrame();
  QSize documentSize() const;
  // Reads the tab titles again (the language changed).
  void updateLocalizableText();
  // 0 dark, 1 light.
  void applyTheme(int theme);

  // The window fills in its part of the video tab's hooks (its frame,
  // full screen, the screen) before the tab is first made.
  VideoTabModel::Hooks& videoHooks() { return hooks_.video; }
  Hooks& hooks() { return hooks_; }

  // What loads a subtitle file into the playing media; set by the window.
  std::function<void(const QString& path)> loadSubtitle;

  // The tab row.
  FlatSegmentControl* segmentControl() const { return segmentControl_; }
  QScrollArea* scrollView() const { return scrollView_; }
  SubtitleTabPage* subtitleViewController() const { return subtitleTab_; }
  AudioViewController* audioViewController() const { return audioTab_; }
  MoreViewController* moreViewController() const { return moreTab_; }
  VideoViewController* videoViewController() const { return videoTab_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // The panel's background keeps the pointer from the video below: a
  // press posts "SettingBackGroudViewClickNotify" (it ends text edits) and
  // every pointer event ends here.
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QWidget* tabView(int tab);
  VideoViewController* ensureVideoTab();
  void placeSegmentRow();

  Hooks hooks_;
  FlatSegmentControl* segmentControl_ = nullptr;
  QScrollArea* scrollView_ = nullptr;
  QWidget* documentView_ = nullptr;
  SubtitleTabPage* subtitleTab_ = nullptr;
  AudioViewController* audioTab_ = nullptr;
  MoreViewController* moreTab_ = nullptr;
  VideoViewController* videoTab_ = nullptr;
  int selectedTab_ = subtitle;
  int segmentTop_ = kSegmentTop;
  int theme_ = 0;
};
