/*
 * Moves the strip between folded and expanded by a fixed sequence of calls on the host, with
 * isShow_ as the only state kept here. Both directions flip the flag first, so a repeated call
 * does nothing and the 88 points are never added or taken twice in a row. The window frame is read
 * before it is changed, and the container and floating bar follow from it.
 */
#include "PlayList/PlaylistStrip.h"

using controlbar::Rect;

void PlaylistStrip::showPlaylist() {
  if (isShow_) return;
  isShow_ = true;
  host_.refreshViewsWithShow(true);
  const Rect f = host_.windowFrame();
  host_.setStripBottomOffset(0);
  if (host_.isFullScreen()) {
    host_.setContainerFrames(Rect{0, kGrowth, f.w, f.h - kGrowth});
  } else {
    const Rect grown = grownFrame(f, host_.screenRoom());
    host_.setWindowFrame(grown);
    host_.setContainerFrames(Rect{0, kGrowth, grown.w, grown.h - kGrowth});
    host_.moveFloatingBarBy(kGrowth);
  }
  host_.updateControlFloatingPosition(true);
}

void PlaylistStrip::hiddenPlaylist() {
  if (!isShow_) return;
  isShow_ = false;
  host_.refreshViewsWithShow(false);
  const Rect f = host_.windowFrame();
  host_.setStripBottomOffset(-kGrowth);
  if (host_.isFullScreen()) {
    host_.setContainerFrames(Rect{0, 0, f.w, f.h});
  } else {
    host_.setWindowFrame(Rect{f.x, f.y + kGrowth, f.w, f.h - kGrowth});
    host_.setContainerFrames(Rect{0, 0, f.w, f.h - kGrowth});
    host_.moveFloatingBarBy(-kGrowth);
  }
  host_.updateControlFloatingPosition(false);
}

void PlaylistStrip::updatePlaylistLayout(bool stripVisible) {
  // The expanded strip's window has grown already: a new list only puts the
  // video back above it; growing again would add 88 points at every list.
  if (stripVisible && isShow_) {
    const Rect f = host_.windowFrame();
    host_.setContainerFrames(Rect{0, kGrowth, f.w, f.h - kGrowth});
  }
  host_.updateControlFloatingPosition(isShow_);
}

Rect PlaylistStrip::grownFrame(const Rect& f, const std::optional<Rect>& room) {
  Rect grown{f.x, f.y - kGrowth, f.w, f.h + kGrowth};
  if (!room) return grown;
  // Example: an 800 by 600 window in a room 538 high would grow to 688. The video gets 538 - 88 =
  // 450, so the width becomes 600, x moves right by 100 and the top edge stays.
  if (grown.h > room->h && f.h > 0 && room->h > kGrowth) {
    const double w = f.w * (room->h - kGrowth) / f.h;
    grown = Rect{f.x + (f.w - w) / 2, grown.y + grown.h - room->h, w, room->h};
  }
  // The start edge is checked last, so it wins when the length exceeds the room.
  const auto inside = [](double at, double length, double start, double room) {
    if (at + length > start + room) at = start + room - length;
    return at < start ? start : at;
  };
  grown.x = inside(grown.x, grown.w, room->x, room->w);
  grown.y = inside(grown.y, grown.h, room->y, room->h);
  return grown;
}

QString PlaylistStrip::indexLabel(int index, int count) {
  return QString::number(index + 1) + QStringLiteral(" / ") + QString::number(count);
}
