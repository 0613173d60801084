// The playlist strip's host in the main window: window frames converted
// between Qt's top-left screen coordinates and the strip's bottom-left
// ones, the video container kept above the expanded strip through the
// content layout's bottom margin, and the floating bar told.
#pragma once

#include <functional>

#include "PlayList/PlaylistStrip.h"

class QLayout;
class QWidget;
class PlaylistView;

class WindowStripHost : public PlaylistStripHost {
 public:
  // `floatingBar(shown)` gives the floating bar the strip's expanded state
  // and has it place itself again.
  WindowStripHost(QWidget& window, QLayout& contentLayout, PlaylistView& strip,
                  std::function<void(bool)> floatingBar);

  controlbar::Rect windowFrame() const override;
  void setWindowFrame(const controlbar::Rect& frame) override;
  std::optional<controlbar::Rect> screenRoom() const override;
  bool isFullScreen() const override;
  void setContainerFrames(const controlbar::Rect& frame) override;
  void setStripBottomOffset(double offset) override;
  // The window grows downwards and Qt counts from the top: the bar keeps
  // its place over the video by itself.
  void moveFloatingBarBy(double) override {}
  void updateControlFloatingPosition(bool stripShown) override { floatingBar_(stripShown); }
  void refreshViewsWithShow(bool shown) override;

 private:
  // The reference height of the two coordinate systems.
  double screenHeight() const;

  QWidget& window_;
  QLayout& contentLayout_;
  PlaylistView& strip_;
  std::function<void(bool)> floatingBar_;
};
