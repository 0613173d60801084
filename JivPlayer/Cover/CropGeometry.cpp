/*
 * Does the arithmetic of the cover box: where the video goes while a box is chosen, how the
 * pointer shapes the box, and how the box maps to the window. The box is held twice: cropRect lies
 * on the shrunken video, and coverRect is the same area scaled up to originSize. A press picks a
 * handle or starts a new box, moves change cropRect and recompute coverRect at once, and the
 * release ends the drag. layoutCoverRect() goes the other way, from coverRect to cropRect.
 */
#include "Cover/CropGeometry.h"

#include <algorithm>
#include <cmath>

namespace cover {

SelectionLayout selectionLayout(QSizeF window, double aspect, double visibleHeight) {
  SelectionLayout out;
  double W = window.width();
  double H = window.height();
  // Only a window narrower than 980 is enlarged, its height following the video's aspect until
  // visibleHeight caps it. An unknown aspect falls back to the window's own.
  if (W < 980 && W > 0 && H > 0) {
    const double ratio = aspect > 0 ? aspect : W / H;
    double h = 980 / ratio;
    if (h > visibleHeight) {
      out.aspectChanged = true;
      h = visibleHeight;
    }
    out.resized = true;
    W = 980;
    H = h;
  }
  out.window = QSizeF(W, H);
  // Leaves 90 on one side of the video and 40 on the other, and keeps the window's proportions. A
  // 600x300 window with aspect 2 becomes 980x490, so the video is 720x360 at (130, 90).
  const double d = H - 130;
  const double e = H > 0 ? W * d / H : 0;
  out.playerView = QRectF((W - e) / 2, 90, e, d);
  return out;
}

// Each strip is 6 thick and centred on its edge; the side strips stop where the top and bottom
// ones begin. A box at (100, 50) of 200x80 has its top strip at y 47 to 53 and its left strip from
// y 53 to 127.
void CropModel::updateHandleRects() {
  const double x = cropRect.x();
  const double y = cropRect.y();
  const double w = std::abs(cropRect.width());
  const double h = std::abs(cropRect.height());
  topRect = QRectF(x, y - 3, w, 6);
  bottomRect = QRectF(x, y + h - 3, w, 6);
  leftRect = QRectF(x - 3, y + 3, 6, h - 6);
  rightRect = QRectF(x + w - 3, y + 3, 6, h - 6);
}

namespace {

// QRectF::contains leaves out rectangles of no width or height; a handle
// of a flat rectangle still takes the pointer along its length.
bool inside(const QRectF& r, QPointF p) {
  // All four borders count as inside. A strip without area never matches, so a box 6 high or less
  // has no side handles.
  return p.x() >= r.left() && p.x() <= r.right() && p.y() >= r.top() && p.y() <= r.bottom() &&
         r.width() > 0 && r.height() > 0;
}

}  // namespace

bool CropModel::mouseDown(QPointF p) {
  lastMousePoint = p;
  const std::pair<const QRectF*, DragSize> handles[] = {{&topRect, DragSize::top},
                                                        {&bottomRect, DragSize::bottom},
                                                        {&leftRect, DragSize::left},
                                                        {&rightRect, DragSize::right}};
  // Handles are tried before the video because they overlap it; otherwise a press on one would
  // start a new box. Where strips touch, the first in the list wins.
  for (const auto& [rect, size] : handles) {
    if (inside(*rect, p)) {
      isDragging = true;
      dragSize = size;
      return true;
    }
  }
  if (inside(videoRect, p)) {
    cropRectChanging = true;
    return true;
  }
  return false;
}

bool CropModel::mouseDragged(QPointF p, QSizeF windowSize) {
  p.setX(std::clamp(p.x(), videoRect.left(), videoRect.right()));
  p.setY(std::clamp(p.y(), videoRect.top(), videoRect.bottom()));
  if (isDragging) {
    const double dx = p.x() - lastMousePoint.x();
    const double dy = p.y() - lastMousePoint.y();
    QRectF r = cropRect;
    switch (dragSize) {
      case DragSize::top:
        r.setY(r.y() + dy);  // moves the edge, the other one stays
        break;
      case DragSize::bottom:
        r.setHeight(r.height() + dy);
        break;
      case DragSize::left:
        r.setX(r.x() + dx);
        break;
      case DragSize::right:
        r.setWidth(r.width() + dx);
        break;
    }
    dragRectChnaged(r, windowSize);
    updateHandleRects();
    // A handle drag works in steps, so the reference point moves along. When a new box is drawn,
    // lastMousePoint stays put as its fixed corner.
    lastMousePoint = p;
    return true;
  }
  if (cropRectChanging) {
    const QPointF a = lastMousePoint;
    dragRectChnaged(QRectF(std::min(a.x(), p.x()), std::min(a.y(), p.y()), std::abs(p.x() - a.x()),
                           std::abs(p.y() - a.y())),
                    windowSize);
    return true;
  }
  return false;
}

bool CropModel::mouseUp(QSizeF windowSize) {
  bool handled = true;
  if (isDragging) {
    isDragging = false;
  } else if (cropRectChanging) {
    cropRectChanging = false;
    // Drawing a new box leaves the handles alone until the release; a handle drag has already
    // updated them on each move.
    updateHandleRects();
  } else {
    handled = false;
  }
  originSize = windowSize;
  return handled;
}

void CropModel::dragRectChnaged(const QRectF& rect, QSizeF windowSize) {
  cropRect = rect;
  updateCoverRect(windowSize);
}

void CropModel::updateCoverRect(QSizeF windowSize) {
  originSize = windowSize;
  const double ow = originSize.width();
  const double oh = originSize.height();
  const double vw = videoRect.width();
  const double vh = videoRect.height();
  if (vw <= 0 || vh <= 0) {
    coverRect = QRectF();
    return;
  }
  const double sx = ow / vw;
  const double sy = oh / vh;
  // Both origin coordinates scale with the width's factor: the video keeps
  // the window's proportions, so the two factors agree.
  double x = sx * (cropRect.x() - videoRect.x());
  double y = sx * (cropRect.y() - videoRect.y());
  // Edges within 6 of the window's border snap to it, the origin first, since the width is
  // measured from it. With a factor of 2, a box 2 right of the video's left edge and 797 wide
  // gives x 4, snapped to 0, and width 1594, widened to 1600 in a 1600 wide window.
  if (std::abs(x) <= 6) x = 0;
  if (std::abs(y) <= 6) y = 0;
  double w = std::abs(cropRect.width()) * sx;
  double h = std::abs(cropRect.height()) * sy;
  if (std::abs(x + w - ow) <= 6) w = ow - x;
  if (std::abs(y + h - oh) <= 6) h = oh - y;
  coverRect = QRectF(x, y, w, h);
}

// The inverse of updateCoverRect(), so a snapped edge lands exactly on the video's edge. The
// handles are not moved here; updateHandleRects() must follow.
void CropModel::layoutCoverRect() {
  const double ow = originSize.width();
  const double oh = originSize.height();
  if (ow <= 0 || oh <= 0) return;
  const double vw = videoRect.width();
  const double vh = videoRect.height();
  const double k = vw / ow;
  cropRect = QRectF(videoRect.x() + k * coverRect.x(), videoRect.y() + k * coverRect.y(),
                    vw / ow * coverRect.width(), vh / oh * coverRect.height());
}

int blurValueFor(const QRectF& r, const QRectF& subtitleRect) {
  return subtitleRect.height() > 0 && subtitleRect.intersects(r) ? 8 : 0;
}

// The empty rectangle left by a cancelled box fails this test.
bool isCoverRect(const QRectF& r) {
  return r.x() >= 0 && r.y() >= 0 && r.width() > 0 && r.height() > 0;
}

QList<double> delLogoFractions(QSizeF playerSize, const QRectF& frame) {
  const double pw = playerSize.width();
  const double ph = playerSize.height();
  if (pw <= 0 || ph <= 0) return {};
  const double x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
  // Left, right, top and bottom as fractions of the player, with y flipped to count from the top.
  // For a 1000x500 player, a 300x100 frame at (100, 50) gives 0.1, 0.4, 0.7 and 0.9.
  return {x / pw, (x + w) / pw, (ph - y - h) / ph, (ph - y) / ph};
}

}  // namespace cover
