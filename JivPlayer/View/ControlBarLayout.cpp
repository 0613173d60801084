/*
 * Computes where the control bar and its groups go, as functions that keep no state and return
 * their results to the caller. Rectangles have y growing upwards from the parent's bottom; toQt
 * and fromQt convert at the border to Qt. floatingPlacement and bottomPlacement lay out the
 * groups, and controlViewState then adjusts those frames and decides which groups show at a given
 * window width. The remaining functions place the floating bar itself inside its window.
 */
#include "View/ControlBarLayout.h"

#include <algorithm>
#include <cmath>

namespace controlbar {

// Any number other than 1 gives the floating style.
ControlStyle controlStyleFromInt(int value) {
  return value == 1 ? ControlStyle::bottom : ControlStyle::floating;
}

// Flips the vertical axis: y 10 and height 24 in a parent 100 high become y 66, and fromQt turns
// 66 back into 10.
QRectF toQt(const Rect& r, double parentHeight) {
  return QRectF(r.x, parentHeight - r.y - r.h, r.w, r.h);
}

Rect fromQt(const QRectF& r, double parentHeight) {
  return Rect{r.x(), parentHeight - r.y() - r.height(), r.width(), r.height()};
}

Point initialFloatingOrigin(double windowW, double barW) {
  return Point{std::trunc((windowW - barW) / 2), 43};
}

// The order matters: video is placed from pip's left edge, and play needs both voice and video.
GroupFrames floatingPlacement(const GroupSizes& s, double F) {
  GroupFrames g;
  g.voice = Rect{11, 40, s.voiceW, s.voiceH};
  g.voiceButton = Point{0, (s.voiceH - s.voiceButtonH) / 2};
  g.voiceSlider = Point{36, (s.voiceH - s.voiceSliderH) / 2};
  g.pip = Rect{F - 11 - s.pipW, 32, s.pipW, s.pipH};
  g.video = Rect{g.pip.x - 10 - s.videoW, 40, s.videoW, s.videoH};
  g.play = Rect{floatingPlayX(F, s.playW, g.voice, g.video, true), 30, s.playW, s.playH};
  g.progress = Rect{10, 9, F - 20, 24};
  return g;
}

namespace {
// The least room between two groups of the floating bar.
constexpr double kGroupGap = 8;
}  // namespace

// Adds up the same margins that floatingPlacement uses, so the two must change together. At
// exactly this sum the play group fits with kGroupGap on each side; the result is rounded up and
// is at least 520.
double floatingBarStandardWidth(const GroupSizes& s) {
  const double need = 11 + s.voiceW + kGroupGap + s.playW + kGroupGap + s.videoW + 10 + s.pipW + 11;
  return std::max(520.0, std::ceil(need));
}

// Centres the play group unless it would come too close to video, then centres it between voice
// and video. With F 520, playW 100, voice ending at 111 and video at 300, the centred 210 ends too
// far right, so the result is trunc((119 + 300 - 108) / 2) = 155. When even that space is too
// small, the gap to voice is kept.
double floatingPlayX(double F, double playW, const Rect& voice, const Rect& video,
                     bool videoShown) {
  const double centred = (F - playW) / 2;
  if (!videoShown || video.w <= 0 || centred + playW + kGroupGap <= video.x) return centred;
  const double left = voice.right() + kGroupGap;
  return std::max(left, std::trunc((left + video.x - kGroupGap - playW) / 2));
}

// Works from the right edge inwards, pip, video, voice, and gives the progress bar what is left
// between play and voice.
GroupFrames bottomPlacement(const GroupSizes& s, double B, double barH) {
  GroupFrames g;
  const double y0 = (barH - s.playH) / 2;
  g.play = Rect{10, y0, s.playW, s.playH};
  g.pip = Rect{B - s.pipW - 10, y0, s.pipW, s.pipH};
  g.video = Rect{g.pip.x - s.videoW - 12, y0 + 2, s.videoW, s.videoH};
  g.voice = Rect{g.video.x - s.voiceW - 18, y0 + 1, s.voiceW, s.voiceH};
  g.voiceButton = Point{0, 4};
  g.voiceSlider = Point{24, 4};
  // Ends 10 points left of the volume group.
  g.progress = Rect{s.playW + 38, y0 + 1, g.voice.x - s.playW - 48, s.progressH};
  return g;
}

// The title toolbar is only ever switched on here; in the other cases the field stays as
// StateOutput starts it.
StateOutput controlViewState(const StateInput& in) {
  StateOutput out;
  const double W = in.windowW.value_or(0);
  switch (in.style) {
    case ControlStyle::bottom: {
      const double x = in.play.right() + 10;
      out.privilegeUpdate = true;
      if (in.windowW && W >= 600) {
        if (W >= 700 && !in.gifMode) out.titleToolbarVisible = true;
        out.videoVisible = out.pipVisible = out.voiceVisible = true;
        Rect voice = in.voice;
        // Without the clarity button the volume group moves right by half
        // the clarity-and-speed group.
        if (in.clarityHidden) voice.x = in.video.x + in.video.w / 2 - voice.w - 18;
        out.voice = voice;
        out.progress = Rect{x, in.progress.y, voice.x - x - 15, in.progress.h};
      } else {
        out.videoVisible = out.pipVisible = out.voiceVisible = false;
        // Runs to 10 before the window's right edge: with W 500 and play ending at 110, x is 120
        // and the width 370.
        out.progress = Rect{x, in.progress.y, W - x - 10, in.progress.h};
      }
      break;
    }
    case ControlStyle::floating: {
      if (in.windowW && W >= 550 && !in.gifMode) out.titleToolbarVisible = true;
      // Too narrow a bar for every group: the clarity and speed group goes
      // (the menus still offer speed), rather than covering the play group.
      out.videoVisible =
          in.floatingBarW && *in.floatingBarW >= 430 && *in.floatingBarW >= in.floatingNeedW;
      // An unknown window width counts as narrow.
      const bool narrow = !in.windowW || W < 345;
      out.pipVisible = out.voiceVisible = !narrow;
      out.privilegeUpdate = true;
      const double F = in.floatingBarW.value_or(0);
      // Needs videoVisible from above: with that group hidden, play returns to the centre.
      out.play =
          Rect{std::trunc(floatingPlayX(F, in.play.w, in.voice, in.video, *out.videoVisible)), 30,
               in.play.w, in.play.h};
      break;
    }
  }
  out.playButtonY = (in.playH - in.playButtonH) / 2;
  out.voiceButtonY = (in.voice.h - in.voiceButtonH) / 2;
  return out;
}

// Uses the 11 and 10 of floatingPlacement: a bar of 400 with pip 40 and video 100 gives 239. From
// 520 up there is no override.
std::optional<double> narrowBarVideoX(double barW, double pipW, double videoW) {
  if (barW >= 520) return std::nullopt;
  return barW - pipW - 11 - 10 - videoW;
}

// With a standard width of 520, a window of 500 gets a bar of 480 at x 10, and one wider than 540
// gets the full 520; between 520 and 540 the width stays as it was. The sideways limits come after
// this because they depend on the new width.
Rect keepFloatingBarInside(Rect f, double W, double H, double standardW) {
  if (W < standardW) {
    f.x = 10;
    f.w = W - 20;
  }
  if (W > standardW + 20) f.w = standardW;
  if (f.y + f.h > H - 32) f.y = H - 32 - f.h;
  if (f.x < 10) {
    f.x = 10;
  } else if (f.x + f.w > W - 10) {
    f.x = W - f.w - 10;
  }
  return f;
}

double lowestFloatingY(bool playlistShown) { return playlistShown ? 131 : 43; }

Point floatingBarOrigin(const Rect& bar, double W, double H, bool playlistShown,
                        const FloatingMemory& memory) {
  const double lowest = lowestFloatingY(playlistShown);
  Point p{(W - bar.w) / 2, bar.y};
  if (!memory.everDragged()) {
    p.y = lowest;
  } else {
    // The upper limit is applied last, so it wins when the window is too low for both.
    p.y = std::min(std::max(p.y, lowest), H - bar.h - 32);
  }
  return p;
}

double playlistDisplayHeight(bool playlistShown, bool fullScreen) {
  return playlistShown && !fullScreen ? 116 : 28;
}

Point dragOrigin(Point c, double w, double h, double W, double H, bool playlistShown,
                 bool fullScreen) {
  c.x = std::min(c.x, W - w - 10);
  c.y = std::min(c.y, H - h - 32);
  // The lower limits are applied last, so they win in a window too small
  // for both.
  c.x = std::max(c.x, 10.0);
  // Gives 116 + 15 = 131 with the playlist shown and 28 + 15 = 43 without it or in full screen;
  // the first and last match lowestFloatingY.
  c.y = std::max(c.y, playlistDisplayHeight(playlistShown, fullScreen) + 15);
  return c;
}

// Stores fractions of the window, the bar's centre across and its bottom edge up: a bar 520 wide
// at x 240 in a window of 1000 gives 0.5. W and H must not be 0.
FloatingMemory savedPosition(const Rect& bar, double W, double H) {
  return FloatingMemory{(bar.x + bar.w / 2) / W, bar.y / H};
}

}  // namespace controlbar
