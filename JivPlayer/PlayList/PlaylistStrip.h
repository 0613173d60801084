// The playlist strip at the bottom of the main window: collapsed, only its
// 28-point top bar shows over the bottom of the video; expanded, the whole
// 116-point strip shows and the window grows by 88 points downwards (its top
// edge stays), so that the video keeps its size. A window that would then
// reach past its screen's room is shrunk, the video's shape kept, and moved
// inside it, as a window sized for an open is. In full screen the window
// keeps its frame and only the video container and its background move.
//
// Plain geometry and state over a host that applies them: frames are in
// bottom-left coordinates, like the control bars' (controlbar::Rect).
#pragma once

#include <QString>
#include <optional>

#include "View/ControlBarLayout.h"

class PlaylistStripHost {
 public:
  virtual ~PlaylistStripHost() = default;
  // The main window's frame on screen (bottom-left coordinates).
  virtual controlbar::Rect windowFrame() const = 0;
  virtual void setWindowFrame(const controlbar::Rect& frame) = 0;
  // The room the window's frame (without its decorations) may take on its
  // screen, bottom-left coordinates; none when it is not known.
  virtual std::optional<controlbar::Rect> screenRoom() const { return std::nullopt; }
  virtual bool isFullScreen() const = 0;
  // The video container and its background, in the content view.
  virtual void setContainerFrames(const controlbar::Rect& frame) = 0;
  // The strip's bottom edge against the content view's: 0 expanded, -88
  // collapsed.
  virtual void setStripBottomOffset(double offset) = 0;
  // Moves the floating control bar up (positive) or down.
  virtual void moveFloatingBarBy(double dy) = 0;
  // The floating bar learns the strip's expanded state (its floor is 131
  // points with the strip expanded, 43 otherwise).
  virtual void updateControlFloatingPosition(bool stripShown) = 0;
  // The strip's own look: its arrow and what it lists.
  virtual void refreshViewsWithShow(bool shown) = 0;
};

class PlaylistStrip {
 public:
  static constexpr double kHeight = 116;
  static constexpr double kTopBar = 28;
  static constexpr double kGrowth = kHeight - kTopBar;  // 88

  explicit PlaylistStrip(PlaylistStripHost& host) : host_(host) {}

  bool isShow() const { return isShow_; }
  // Expands the strip; nothing when it is expanded.
  void showPlaylist();
  // Collapses it; nothing when it is collapsed.
  void hiddenPlaylist();
  // Re-applies the expanded layout when the strip view is visible (a new
  // list while it shows), then keeps the floating bar in place.
  void updatePlaylistLayout(bool stripVisible);

  // The window frame `frame` grown by the expanded strip, inside `room`:
  // shrunk about its horizontal centre, the video above the strip keeping
  // its shape, when the grown frame is higher than the room; then moved
  // as little as it takes to lie in it.
  static controlbar::Rect grownFrame(const controlbar::Rect& frame,
                                     const std::optional<controlbar::Rect>& room);

  // The top bar's text for the zero-based `index` of `count` entries: "3 / 12".
  static QString indexLabel(int index, int count);

 private:
  PlaylistStripHost& host_;
  bool isShow_ = false;
};
