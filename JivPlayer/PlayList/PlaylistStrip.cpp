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
    host_.setWindowFrame(Rect{f.x, f.y - kGrowth, f.w, f.h + kGrowth});
    host_.setContainerFrames(Rect{0, kGrowth, f.w, f.h});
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

QString PlaylistStrip::indexLabel(int index, int count) {
  return QString::number(index + 1) + QStringLiteral(" / ") + QString::number(count);
}
