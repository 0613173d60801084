/*
 * Turns pointer movement, scrolling and pinching into calls on the playback controller, the
 * engine, the keyboard control and the window. A scroll gesture fixes its direction and the engine
 * state when it begins, and later events act on those until the end clears the direction. A pinch
 * likewise takes the aspect ratio at its beginning, and each change computes a new frame from the
 * window's current one. Both therefore rely on a began event arriving before the changed ones.
 */
#include "Controller/PointerControl.h"

#include <algorithm>
#include <cmath>

#include "JVPublic/Common.h"
#include "platform/orbplayer/OrbConfigId.h"

namespace pointer {

double minWindowWidth(bool gifMode, qint64 engineState) {
  return gifMode || engineState == 6 || engineState == 0 ? 980 : 600;
}

namespace {
// Trackpads report small magnifications; they are amplified so that a
// pinch resizes the window at a usable pace.
double amplified(double m) {
  // The size of m picks the factor and its sign is kept, so pinching in shrinks at the pace
  // pinching out grows: 0.02 becomes 0.2 and -0.02 becomes -0.2.
  const double a = std::fabs(m);
  if (a < 0.01) return m * 20;
  if (a < 0.02) return m * 15;
  if (a < 0.03) return m * 10;
  if (a < 0.04) return m * 8;
  if (a < 0.05) return m * 7;
  if (a < 0.08) return m * 6;
  if (a < 0.1) return m * 5;
  if (a < 0.3) return m * 1.2;
  return m;
}
}  // namespace

std::optional<Rect> pinchFrame(const Rect& frame, const Rect& visible, double m, double lastM,
                               double r, double minWidth) {
  // A ratio of 0 means that no pinch has begun, and stopping here also avoids dividing by it
  // below.
  if (visible.w == 0 || m == 0 || m == lastM || r == 0) return std::nullopt;
  // For a frame of 1000 by 500 at (100, 100), r = 2 and m = 0.02, the scale is 0.2 and the result
  // 1200 by 600 at (0, 50), given a large enough visible area and a smaller minimum width.
  const double scale = amplified(m);
  const double w1 = std::min(visible.w, frame.w * (1 + scale));
  const double h1 = w1 / r;
  double width = visible.h < h1 ? r * visible.h : w1;
  double height = 0;
  if (minWidth > width) {
    width = minWidth;
    height = std::min(minWidth / r, visible.h);
  } else {
    height = std::min(visible.h, w1 / r);
  }
  // The lowest height is applied last and widens the frame to match: a minimum width of 600 at r =
  // 3 gives a height of 200, which becomes 705 by 235.
  if (height < 235) {
    width = std::min(visible.w, r * 235);
    height = 235;
  }
  return Rect{frame.x - (width - frame.w) / 2, frame.y - (height - frame.h) / 2, std::round(width),
              std::round(height)};
}

}  // namespace pointer

PointerControl::PointerControl(PlaybackController& playback, PlayerEngine& engine, KeyControl& keys,
                               Window& window)
    : playback_(playback), engine_(engine), keys_(keys), window_(window) {}

void PointerControl::mouseEntered() {
  Common::log(QStringLiteral("mouseEntered"));
  window_.setTitleToolbarVisible(!playback_.isCastting);
  playback_.showTheButtomView();
}

void PointerControl::mouseExited(double pointerY) {
  Common::log(QStringLiteral("mouseExited"));
  window_.setTitleToolbarVisible(!playback_.isCastting);
  if (window_.isInFullScreenMode()) {
    // Returning here also skips the playlist call at the end, so at the top edge the strip keeps
    // its controls.
    if (pointerY < 25) return;
    if (!playback_.isSheetDialogOpen && PlaybackController::isPlayingState(engine_.state())) {
      playback_.hiddenTheButtomView();
    }
  } else if (PlaybackController::isMediaLoaded(engine_.state())) {
    playback_.hiddenTheButtomView();
  }
  playback_.pointerExitedPlaylist();
}

void PointerControl::mouseDragged(double x, double y,
                                  const std::optional<pointer::Rect>& floatingBar) {
  if (window_.isInFullScreenMode()) return;
  // The left and top edges count as the bar, the right and bottom ones do not.
  if (floatingBar && x >= floatingBar->x && x < floatingBar->x + floatingBar->w &&
      y >= floatingBar->y && y < floatingBar->y + floatingBar->h) {
    return;
  }
  window_.performWindowDrag();
}

void PointerControl::mouseMoved(bool barsHidden) {
  if (barsHidden) playback_.showTheButtomView();
}

void PointerControl::scrollWheel(const Scroll& e) {
  if (playback_.isGifMode) return;
  if (e.phase == began) {
    // Sideways movement wins when the first event has both, and the choice holds for the whole
    // gesture.
    if (e.dx != 0) {
      playback_.bisSliderBarDrag = true;
      scrollDirection = 1;
      currentPlayState = engine_.state();
    } else if (e.dy != 0) {
      scrollDirection = 2;
    }
  }
  if (e.phase == changed && e.dx == 0 && e.dy != 0) {
    keys_.adjustVolume(static_cast<qint64>(e.inverted ? -0.5 * e.dy : 0.5 * e.dy));
  }
  if (scrollDirection == 1 && e.dx != 0) {
    if (currentPlayState == 2 || currentPlayState == 3) {
      // Paused: one picture step per event instead of a seek.
      engine_.setConfig(OrbConfigId::frameStep,
                        e.dx > 0 ? QStringLiteral("1") : QStringLiteral("-1"));
    } else {
      // The sum is cut to whole milliseconds at every event: from 10, a dx of 2.7 gives 15.4 and
      // is kept as 15.
      allSeekduration = static_cast<qint64>(static_cast<double>(allSeekduration) + 2 * e.dx);
      Common::log(QStringLiteral("allSeekduration = %1").arg(allSeekduration));
      keys_.keyPressPlayForward(true, allSeekduration);
      keys_.keyUpAction();
      playback_.bisSliderBarDrag = false;
    }
  } else if (scrollDirection == 2 && e.dy != 0) {
    keys_.adjustVolume(static_cast<qint64>(-e.dy));
  }
  // This comes after the handling above, so the closing event still counts. Momentum events that
  // follow an ended gesture find direction 0 and change nothing.
  if (e.phase == ended || e.momentumPhase == ended ||
      (e.phase == none && e.momentumPhase == none)) {
    allSeekduration = 0;
    scrollDirection = 0;
  }
}

void PointerControl::magnify(int phase, double m) {
  if (!PlaybackController::isMediaLoaded(engine_.state()) || window_.isSubtitleCoverMode()) return;
  Common::log(QStringLiteral("magnifyWithEvent"));
  // Any pinch event leaves full screen and does nothing more. No ratio is taken on this path, so
  // resizing needs a pinch that begins in the window.
  if (window_.isInFullScreenMode()) {
    window_.toggleFullScreen();
    return;
  }
  if (phase == began) {
    lastScaleFactor = 0;
    Common::log(QStringLiteral("magnifyWithEvent begin"));
    windowRatio = window_.aspectRatio();
    Common::log(QStringLiteral("windowRatio = %1").arg(windowRatio, 0, 'f', 6));
  } else if (phase == changed) {
    const std::optional<pointer::Rect> frame = pointer::pinchFrame(
        window_.frame(), window_.visibleFrame(), m, lastScaleFactor, windowRatio,
        pointer::minWindowWidth(playback_.isGifMode, engine_.state()));
    if (!frame) return;
    // The raw magnification is kept, not the amplified one, so that an event repeating it is
    // dropped by pinchFrame().
    lastScaleFactor = m;
    Common::log(QStringLiteral("scaleFactor = (%1)").arg(m, 0, 'f', 6));
    window_.setFrame(*frame);
  } else if (phase == ended || phase == cancelled) {
    windowRatio = 0;
  }
}
