/*
 * Works out the mini window's size and place from plain numbers, without touching a window. A
 * stored size text can be parsed and handed to the size rule, which fits it to the picture's ratio
 * and the limits; a frame then goes to a named corner or to the nearest one. Both placement
 * functions hand the chosen corner back through `position`, and nameOf and cornerNamed turn
 * corners into text and back. No state is kept between calls.
 */
#include "Mini/MiniWindowLayout.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace mini {

std::vector<Screen> ScreenSpace::screens(const QList<QRect>& frames,
                                         const QList<QRect>& available) const {
  std::vector<Screen> out;
  for (int i = 0; i < frames.size(); ++i) {
    // A screen without an available entry counts as fully visible, as if it had no panel.
    const QRect v = i < available.size() ? available[i] : frames[i];
    out.push_back({fromToolkit(QRectF(frames[i])), fromToolkit(QRectF(v))});
  }
  return out;
}

QString nameOf(Corner corner) {
  switch (corner) {
    case Corner::topleft:
      return QStringLiteral("topleft");
    case Corner::topright:
      return QStringLiteral("topright");
    case Corner::bottomleft:
      return QStringLiteral("bottomleft");
    case Corner::bottomright:
      return QStringLiteral("bottomright");
  }
  return {};
}

// Compares against nameOf, so the two cannot drift apart. The match is exact and case-sensitive,
// and a new corner must be added to this list too.
std::optional<Corner> cornerNamed(const QString& name) {
  for (Corner c : {Corner::topleft, Corner::topright, Corner::bottomleft, Corner::bottomright}) {
    if (nameOf(c) == name) return c;
  }
  return std::nullopt;
}

QString frameKeyText(double width, double height) {
  auto side = [](double v) {
    // Six decimals, then zeros are cut until one is left after the point: 225.600000 becomes 225.6
    // and 480.000000 becomes 480.0.
    QString text = QString::number(v, 'f', 6);
    while (text.endsWith('0') && !text.endsWith(QLatin1String(".0"))) text.chop(1);
    return text;
  };
  return side(width) + '*' + side(height);
}

std::optional<std::pair<double, double>> parseFrameKey(const QString& text) {
  if (!text.contains('*')) return std::nullopt;
  const QStringList parts = text.split('*');
  if (parts.size() != 2) return std::nullopt;
  bool okW = false, okH = false;
  const double w = parts[0].trimmed().toDouble(&okW);
  const double h = parts[1].trimmed().toDouble(&okH);
  // Not numbers (or not a number at all): the current size stays.
  if (!okW || !okH || std::isnan(w) || std::isnan(h)) return std::nullopt;
  return std::make_pair(w, h);
}

// Only the longer side of the old size counts; the other follows from the ratio. 480 x 270 at 4:3
// gives 480 x 360.
std::optional<std::pair<double, double>> sizeRule(double ratio, bool panorama,
                                                  std::pair<double, double> current,
                                                  std::optional<std::pair<double, double>> stored) {
  double r = panorama ? 2.0 : ratio;
  if (!panorama && (r == 0 || std::isnan(r))) return std::nullopt;
  const auto [w, h] = stored.value_or(current);
  const double m = std::max(w, h);
  if (r > 1) {
    const double L = std::clamp(m, kMinSide, kMaxLandscapeWidth);
    // When the height would fall below 188, the width grows instead: 200 at ratio 1.2 gives 166.7,
    // so the result is 225.6 x 188. At ratio 5 the width stops at 848 and the height at 188, so
    // the shape is not kept.
    const double width = L / r < kMinSide ? std::min(kMaxLandscapeWidth, kMinSide * r) : L;
    const double height = std::round(std::max(kMinSide, L / r));
    return std::make_pair(width, height);
  }
  const double L = std::clamp(m, kMinSide, kMaxPortraitHeight);
  // At 9:16 a height of 300 gives a width of 168.75, below the minimum, and the result is 188 x
  // 188.
  if (r * L < kMinSide) return std::make_pair(kMinSide, std::min(kMinSide, kMinSide / r));
  return std::make_pair(r * L, L);
}

Rect cornerPlacement(const QString& name, const Rect& frame, const std::vector<Screen>& screens,
                     Corner& position) {
  if (screens.empty()) return frame;
  Rect V = screens[0].visible;
  if (screens.size() > 1) {
    const Screen& s0 = screens[0];
    // The lower limits come from the full frame, the upper ones from the visible area. An origin
    // outside them is placed on the second screen, even when there are more than two.
    const bool onFirst = s0.frame.minX() <= frame.x && frame.x < s0.visible.maxX() &&
                         s0.frame.minY() < frame.y && frame.y < s0.visible.maxY();
    V = onFirst ? s0.visible : screens[1].visible;
  }
  const std::optional<Corner> corner = cornerNamed(name);
  if (!corner) return frame;
  const double d = kDistanceToEdge;
  Rect out = frame;
  switch (*corner) {
    case Corner::topleft:
      out.x = V.minX() + d, out.y = V.maxY() - frame.h - d;
      break;
    case Corner::topright:
      out.x = V.maxX() - frame.w - d, out.y = V.maxY() - frame.h - d;
      break;
    case Corner::bottomleft:
      out.x = V.minX() + d, out.y = V.minY() + d;
      break;
    case Corner::bottomright:
      out.x = V.maxX() - frame.w - d, out.y = V.minY() + d;
      break;
  }
  // Reached only with a known name and at least one screen, so the early returns leave `position`
  // alone.
  position = *corner;
  return out;
}

Rect nearestCornerFrame(const Rect& frame, const Rect& V, bool docked, Corner& position,
                        std::optional<ArrowPlacement>* arrow) {
  const double cx = frame.x + frame.w / 2, cy = frame.y + frame.h / 2;
  const std::pair<Corner, std::pair<double, double>> corners[] = {
      {Corner::topleft, {V.minX(), V.maxY()}},
      {Corner::topright, {V.maxX(), V.maxY()}},
      {Corner::bottomleft, {V.minX(), V.minY()}},
      {Corner::bottomright, {V.maxX(), V.minY()}}};
  double best = -1;
  for (const auto& [corner, point] : corners) {
    const double d = std::hypot(cx - point.first, cy - point.second);
    // The strict comparison makes the first corner in the list win a tie, so the list's order
    // matters.
    if (best < 0 || d < best) {
      best = d;
      position = corner;
    }
  }
  const bool left = position == Corner::topleft || position == Corner::bottomleft;
  const bool top = position == Corner::topleft || position == Corner::topright;
  Rect out = frame;
  if (docked) {
    // For a window 400 wide on a screen from 0 to 1920, x becomes -360 at the left and 1880 at the
    // right.
    out.x = left ? V.minX() - (frame.w - kPendingEdgeWidth) : V.maxX() - kPendingEdgeWidth;
    // Docked at the left, only the window's right end is on screen, so the arrow goes there.
    if (arrow) *arrow = left ? ArrowPlacement{true, 62} : ArrowPlacement{false, 63};
  } else {
    out.x = left ? V.minX() + kDistanceToEdge : V.maxX() - frame.w - kDistanceToEdge;
    // Clears a placement left from an earlier docked snap.
    if (arrow) arrow->reset();
  }
  out.y = top ? V.maxY() - frame.h - kDistanceToEdge : V.minY() + kDistanceToEdge;
  return out;
}

// The box's lower-left corner lies on the centre: {100, 100, 400, 200} gives {300, 200, 10, 10}.
Rect fadeTarget(const Rect& frame) { return {frame.midX(), frame.midY(), 10, 10}; }

}  // namespace mini
