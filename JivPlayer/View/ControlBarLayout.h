// Where the control groups go in the two control bars, and where the
// floating bar may stand, as plain geometry.
//
// Every rectangle here is in the bars' own coordinates with the origin at
// the bottom left and y growing upwards, the way the bar layout is
// specified; the window converts to Qt's top-left coordinates once, when it
// applies a frame (toQt/fromQt). No widget is touched here, so the layout
// rules are tested with plain numbers.
#pragma once

#include <QRectF>
#include <optional>

namespace controlbar {

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
  double right() const { return x + w; }
  double top() const { return y + h; }
  bool operator==(const Rect&) const = default;
};
struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// 0 the floating bar, 1 the bottom bar; any other stored value reads as
// the floating bar.
enum class ControlStyle { floating = 0, bottom = 1 };
ControlStyle controlStyleFromInt(int value);

// Qt frame of `r` inside a parent `parentHeight` tall, and back.
QRectF toQt(const Rect& r, double parentHeight);
Rect fromQt(const QRectF& r, double parentHeight);

// The own sizes of the groups and of the pieces inside the volume group.
struct GroupSizes {
  double playW = 0, playH = 0;
  double pipW = 0, pipH = 0;
  double videoW = 0, videoH = 0;
  double voiceW = 0, voiceH = 0;
  double progressH = 24;
  double voiceButtonH = 0;
  double voiceSliderH = 0;
};

// Frames of the groups in one bar, and the origins of the volume button and
// slider inside the volume group.
struct GroupFrames {
  Rect voice, play, pip, video, progress;
  Point voiceButton, voiceSlider;
};

// The floating bar's first origin in a window `windowW` wide.
Point initialFloatingOrigin(double windowW, double barW);

// All groups in the floating bar of width `barW`.
GroupFrames floatingPlacement(const GroupSizes& s, double barW);
// The floating bar's width in a wide window: 520, or what its groups need
// side by side (volume, play, clarity and speed, the right-hand buttons,
// with their gaps) when that is more, so that no group covers another.
double floatingBarStandardWidth(const GroupSizes& s);
// The play group's x in the floating bar: centred, unless the centred group
// would reach the clarity and speed group (`video`, when shown); then
// centred in the room between the volume group and that group.
double floatingPlayX(double barW, double playW, const Rect& voice, const Rect& video,
                     bool videoShown);
// All groups in the bottom bar of size barW × barH.
GroupFrames bottomPlacement(const GroupSizes& s, double barW, double barH);

// What a width change shows, hides and moves. A visibility left empty is
// not touched.
struct StateInput {
  ControlStyle style = ControlStyle::floating;
  std::optional<double> windowW;       // none: no window
  std::optional<double> floatingBarW;  // none: no floating bar
  bool gifMode = false;
  bool clarityHidden = false;
  Rect play, video, voice, progress;  // the groups' current frames
  double floatingNeedW = 0;           // floatingBarStandardWidth
  double playH = 0;                   // for the vertical centring
  double playButtonH = 0;
  double voiceButtonH = 0;
};
struct StateOutput {
  std::optional<bool> titleToolbarVisible;
  std::optional<bool> videoVisible, pipVisible, voiceVisible;
  bool privilegeUpdate = false;
  std::optional<Rect> voice, progress, play;
  double playButtonY = 0;   // inside the play group
  double voiceButtonY = 0;  // inside the volume group
};
StateOutput controlViewState(const StateInput& in);

// The clarity and speed group's x in a narrow floating bar; none when the
// bar is 520 or wider.
std::optional<double> narrowBarVideoX(double barW, double pipW, double videoW);

// The floating bar kept inside a window W × H (its width follows the window
// below 520 and above 540), before it is re-centred by floatingBarOrigin.
// `standardW` is the bar's width in a wide window (floatingBarStandardWidth).
Rect keepFloatingBarInside(Rect bar, double windowW, double windowH, double standardW = 520);

// The floating bar's place: centred, at its lowest allowed height while it
// was never dragged, else at its height limited to the window.
struct FloatingMemory {
  double cph = 0;  // centre as a fraction of the window width
  double cpv = 0;  // bottom as a fraction of the window height
  bool everDragged() const { return cph != 0 || cpv != 0; }
};
double lowestFloatingY(bool playlistShown);
Point floatingBarOrigin(const Rect& bar, double windowW, double windowH, bool playlistShown,
                        const FloatingMemory& memory);

// The playlist strip's display height.
double playlistDisplayHeight(bool playlistShown, bool fullScreen);
// Where a drag moves the bar: the candidate origin held 10 points from the
// sides, 32 from the top and 15 above the playlist strip (lower limits win).
Point dragOrigin(Point candidate, double barW, double barH, double windowW, double windowH,
                 bool playlistShown, bool fullScreen);
FloatingMemory savedPosition(const Rect& bar, double windowW, double windowH);

}  // namespace controlbar
