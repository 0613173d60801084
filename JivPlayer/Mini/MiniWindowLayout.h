// The mini window's size and place: the size rule that keeps it at the
// video's shape, the saved size and corner, the corner placement on entry
// and the snap to the nearest corner after a drag or a resize.
//
// Coordinates are the desktop's with the origin at the bottom left of the
// first screen and y growing upwards, so that "top" and "bottom" read as
// on screen; `ScreenSpace` converts toolkit rectangles (y down) once.
//
// Widget-free; main thread only.
#pragma once

#include <QList>
#include <QRect>
#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

namespace mini {

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
  double minX() const { return x; }
  double maxX() const { return x + w; }
  double minY() const { return y; }
  double maxY() const { return y + h; }
  double midX() const { return x + w * 0.5; }
  double midY() const { return y + h * 0.5; }
  bool operator==(const Rect&) const = default;
};

struct Screen {
  Rect frame;
  Rect visible;  // without the panels that take space at its edges
};

// Toolkit rectangles (origin top left of the first screen, y down) to and
// from the desktop's coordinates.
class ScreenSpace {
 public:
  // `firstScreen` is the first screen's full geometry.
  explicit ScreenSpace(const QRect& firstScreen) : top_(firstScreen.y() + firstScreen.height()) {}
  Rect fromToolkit(const QRectF& r) const {
    return {r.x(), top_ - (r.y() + r.height()), r.width(), r.height()};
  }
  QRectF toToolkit(const Rect& r) const { return QRectF(r.x, top_ - (r.y + r.h), r.w, r.h); }
  // The screens' full and available geometries, each converted.
  std::vector<Screen> screens(const QList<QRect>& frames, const QList<QRect>& available) const;

 private:
  double top_;
};

enum class Corner { topleft, topright, bottomleft, bottomright };
QString nameOf(Corner corner);
std::optional<Corner> cornerNamed(const QString& name);

constexpr double kMinSide = 188;
constexpr double kMaxLandscapeWidth = 848;
constexpr double kMaxPortraitHeight = 533;
constexpr double kDistanceToEdge = 20;
constexpr double kPendingEdgeWidth = 40;

constexpr const char* kFrameKey = "miniWindowFrameKey";
constexpr const char* kPositionKey = "miniWindowPositionKey";

// "480.0*270.0": each side with a fractional part.
QString frameKeyText(double width, double height);
// The two sides of a stored size; none for a text without "*", without
// exactly two parts, or whose parts are not numbers.
std::optional<std::pair<double, double>> parseFrameKey(const QString& text);

// The size for the ratio `ratio` (width over height; a panorama mode gives
// 2) from `current`, or from `stored` when given. None when there is no
// ratio: the window keeps its size.
std::optional<std::pair<double, double>> sizeRule(double ratio, bool panorama,
                                                  std::pair<double, double> current,
                                                  std::optional<std::pair<double, double>> stored);

// The frame at the corner named `name` (20 in from the visible edges) of
// the screen the frame's origin lies on; `position` becomes that corner.
// A name that is none of the four keeps `frame` and `position`.
Rect cornerPlacement(const QString& name, const Rect& frame, const std::vector<Screen>& screens,
                     Corner& position);

// Where the docked arrow goes after a snap: its x in the window and image.
struct ArrowPlacement {
  bool atRight;  // x = window width - arrow width - 10, else 10
  int image;     // 62 pointing right, 63 pointing left
};
// The frame at the corner of `visible` nearest to the frame's centre (ties
// to the first of top-left, top-right, bottom-left, bottom-right), 20 in;
// docked, pushed over the side edge so that 40 stay on screen.
Rect nearestCornerFrame(const Rect& frame, const Rect& visible, bool docked, Corner& position,
                        std::optional<ArrowPlacement>* arrow = nullptr);

// The frame the window animates to when it closes by fading: 10 x 10 at
// its centre.
Rect fadeTarget(const Rect& frame);

}  // namespace mini
