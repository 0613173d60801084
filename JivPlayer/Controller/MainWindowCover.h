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

class CoverViewController;
class QJMainWindowController;
class QWidget;
struct OrbSubtitle;

class MainWindowCover {
 public:
  explicit MainWindowCover(QJMainWindowController& window) : w_(window) {}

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

  QJMainWindowController& w_;
  CoverViewController* coverViewController_ = nullptr;
  QWidget* subtitleCoverView_ = nullptr;
  // The blur radius of the last confirmation: 8 over the subtitle text.
  int blurValue_ = 0;
  // The cover as fractions of the player view (y upwards).
  QRectF coverFraction_;
};
