// The main window's subtitle drawing and subtitle cover mode: the subtitle
// fields over the player view, the selection screen that shrinks the
// player view under the cover screen, and the cover laid over the picture
// once confirmed (a blur over the player's own subtitle text, or the
// engine's logo removal elsewhere). The geometry is cover::'s.
//
// Main thread only.
#pragma once

#include <QList>
#include <QRectF>
#include <QtGlobal>
#include <functional>

class CoverViewController;
class QAction;
class QStackedWidget;
class QWidget;
struct OrbSubtitle;

// What the cover side needs of the main window: its widgets (the window,
// its content, the stack the player view stands in and the player view),
// the play state, the engine's picture filters and the main menu's items.
struct CoverWindowHost {
  QWidget* window = nullptr;
  QWidget* content = nullptr;
  QStackedWidget* container = nullptr;
  QWidget* playerView = nullptr;
  // The window's shape: the video's while a media is open.
  std::function<double()> aspectRatio;
  // The control bars, the title bar and the side panels go.
  std::function<void()> hideControls;
  std::function<void(bool)> setTouchBarCoverItemsEnabled;
  std::function<bool()> isInMiniMode;
  // The mini window closes back onto the window, animated.
  std::function<void()> closeMiniWindow;
  std::function<qint64()> engineState;
  // Play or pause, as the play button.
  std::function<void()> clickPlay;
  std::function<void(const QList<double>& fractions, int radius)> blurArea;
  std::function<void()> removeBlur;
  std::function<void(const QList<double>& fractions)> delLogo;
  std::function<void(int filterId)> removeFilter;
  // The main menu: its items disabled in cover mode, the capture items'
  // state, the cover item and its reset at close.
  std::function<void(bool disable)> setMenuCoverMode;
  std::function<void()> checkScreenShotMenuState;
  std::function<QAction*()> coverMenuItem;
  std::function<void()> resetCoverMenuItem;
};

class MainWindowCover {
 public:
  explicit MainWindowCover(CoverWindowHost host) : host_(std::move(host)) {}

  void initSubtitleViews();
  void showSubtitleArray(const QList<OrbSubtitle>& items);
  void hideSubtitle(bool hide, bool clear);
  void enterSubtitleCoverMode();
  void exitSubtitleCoverMode();
  void doSelectRectCover();
  void setCoverViewHiddenState(bool hidden);
  void showHideCoverView();
  void leaveSubtitleCoverAtClose();
  bool isSubtitleCoverMode() const;
  bool isCoverViewHidden() const;
  // The player view's frame in the content, y upwards from its bottom.
  QRectF playerViewFrameInWindow() const;

  CoverViewController* coverViewController() const { return coverViewController_; }
  QWidget* subtitleCoverView() const { return subtitleCoverView_; }
  int blurValue() const { return blurValue_; }

 private:
  // The window grown for the selection, the player view placed in it, the
  // overlay over the player view and the picture's cover.
  void layoutSubtitleCoverSelection();
  void placeSelectionPlayerView();
  void placeSubtitleCoverView();
  QRectF subtitleCoverFrame() const;
  void applyCoverBlur(int radius);
  void applyEngineCover();

  CoverWindowHost host_;
  CoverViewController* coverViewController_ = nullptr;
  QWidget* subtitleCoverView_ = nullptr;
  // The blur radius of the last confirmation: 8 over the subtitle text.
  int blurValue_ = 0;
  // The cover as fractions of the player view (y upwards).
  QRectF coverFraction_;
};
