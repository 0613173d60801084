/*
 * Turns the main window's events into changes of the play state, the views and the usage reports.
 * A full-screen change takes `bisFullScreenMutex` in its "will" step and gives it back in the
 * "did" step, which also flips `isInFullScreenMode`. The end of a live resize and the control bar
 * check after full screen are delayed tasks, restarted by a newer event and cancelled on
 * destruction.
 */
#include "Controller/WindowDelegate.h"

#include <QDateTime>
#include <cmath>

#include "JVPlayInfo/PlayInfo.h"
#include "JVPublic/Common.h"
#include "Main/DataStaticManager.h"
#include "JVPlayerCore/PlayerContext.h"

namespace windowrule {

// Tries the longer side's minimum first, then the height. With `r` = 2 and a minimum of 400, 300 x
// 150 would give a height of 200, so the answer is 470 x 235. With `r` = 0.5 and a minimum of 480,
// a height of 300 gives 240 x 480. A ratio of 0 or less returns the proposal unchanged.
Size windowWillResize(Size proposed, double r, double minWidth, bool gifMode, Size visible) {
  const double minW = std::trunc(minWidth);
  if (r >= 1 && proposed.w < minW) {
    const double h = minW / r;
    if (h < 235) return {std::trunc(r * 235), 235};
    return {minW, std::min(h, std::trunc(visible.h))};
  }
  if (r > 0 && r < 1 && proposed.h < minW) {
    const double w = r * minW;
    if (w < 235) return {235, std::trunc(235 / r)};
    return {std::min(w, std::trunc(visible.w)), minW};
  }
  // Reached when the longer side is long enough: `r` = 4 turns 800 x 200 into 940 x 235. `gifMode`
  // lifts only this check.
  if (r > 0 && proposed.h < 235 && !gifMode) return {std::trunc(r * 235), 235};
  return proposed;
}

}  // namespace windowrule

namespace {
const QString kFunctionClick = QStringLiteral("wyv_player_function_click");
// A live resize is over once the sizes stop coming for this long.
constexpr qint64 kLiveResizeEndMs = 200;
}  // namespace

WindowDelegate::WindowDelegate(PlaybackController& playback, PlaybackView& view,
                               PlayerEngine& engine, Window& window, jv::rx::Scheduler& scheduler)
    : playback_(playback), view_(view), engine_(engine), window_(window), scheduler_(scheduler) {}

// Both tasks capture `this`, so they must not outlive the delegate.
WindowDelegate::~WindowDelegate() {
  if (liveResizeEnd_) liveResizeEnd_->dispose();
  if (barCheck_) barCheck_->dispose();
}

void WindowDelegate::toggleFullScreen() {
  // The flag changes only in the "did" step, so a second toggle during a change picks the same
  // direction and is stopped by the mutex.
  if (isInFullScreenMode) {
    if (windowWillExitFullScreen()) window_.setFullScreen(false);
  } else {
    if (windowWillEnterFullScreen()) window_.setFullScreen(true);
  }
}

bool WindowDelegate::windowWillEnterFullScreen() {
  if (bisFullScreenMutex) return false;
  bisFullScreenMutex = true;
  // The mini window gives the picture back before the window fills the screen.
  if (playback_.isInMiniMode) view_.closeMiniWindow();
  return true;
}

bool WindowDelegate::windowWillExitFullScreen() {
  if (bisFullScreenMutex) return false;
  bisFullScreenMutex = true;
  return true;
}

void WindowDelegate::windowDidEnterFullScreen() {
  DataStaticManager::shared().playAction(QStringLiteral("fullScreen"), kFunctionClick);
  isInFullScreenMode = true;
  bisFullScreenMutex = false;
  window_.updateSubtitleFrame();
  Common::log(QStringLiteral("windowDidEnterFullScreen"));
  window_.centerLogo();
  view_.checkToResetTimer();
  window_.hiddenPlaylist();
}

void WindowDelegate::windowDidExitFullScreen() {
  DataStaticManager::shared().playAction(QStringLiteral("existFullScreen"), kFunctionClick);
  window_.showCursor();
  isInFullScreenMode = false;
  bisFullScreenMutex = false;
  const qint64 state = engine_.state();
  if (state != PlayerContext::State::ready && state != PlayerContext::State::closing)
    window_.changeTitleBarColor(true);
  // The bar shows again only where the pointer is once the window has
  // settled into its new frame.
  if (barCheck_) barCheck_->dispose();
  // A weak token, so the task can tell that the delegate is gone before it touches a member.
  std::weak_ptr<int> alive = alive_;
  barCheck_ = scheduler_.schedule(1000, [this, alive] {
    if (alive.expired()) return;
    barCheck_.reset();
    Common::log(QStringLiteral("point = %1").arg(view_.pointerScreenY()));
    if (view_.pointerInsideWindow()) {
      playback_.showTheButtomView();
    } else {
      playback_.hiddenTheButtomView();
    }
  });
  Common::log(QStringLiteral("windowDidExitFullScreen"));
  window_.updateSubtitleFrame();
}

void WindowDelegate::fullScreenStateChanged(bool fullScreen) {
  // A repeated report of the same state must not run the "did" step and its usage report twice.
  if (fullScreen == isInFullScreenMode) return;
  if (fullScreen) {
    windowDidEnterFullScreen();
  } else {
    windowDidExitFullScreen();
  }
}

void WindowDelegate::windowDidResize() {
  playback_.bisStartLiveResize = true;
  // Each size restarts the wait: sizes at 0, 100 and 250 ms end the live resize at 450 ms.
  if (liveResizeEnd_) liveResizeEnd_->dispose();
  std::weak_ptr<int> alive = alive_;
  liveResizeEnd_ = scheduler_.schedule(kLiveResizeEndMs, [this, alive] {
    if (alive.expired()) return;
    liveResizeEnd_.reset();
    playback_.bisStartLiveResize = false;
  });
}

void WindowDelegate::windowWillMiniaturize() {
  // In mini mode playback goes on, since the picture is not in the window being minimised.
  if (!playback_.isInMiniMode && PlaybackController::isPlayingState(engine_.state())) {
    // Noted before the pause, after which the engine's state no longer tells that it was playing.
    playback_.isPlayStateBeforeClose = true;
    playback_.playChangeToPause();
    // Time spent minimised is not time spent watching.
    PlayInfo::invalidPlayStartTime = QDateTime::currentDateTime();
  }
  DataStaticManager& stats = DataStaticManager::shared();
  stats.playAction(QStringLiteral("miniaturizeWindow"), kFunctionClick);
  if (!playback_.isInMiniMode) stats.dataStatic_window_show_endTime();
}

void WindowDelegate::windowDidDeminiaturize() {
  playback_.showMainWindowNotify();
  DataStaticManager::shared().dataStatic_client_effective_show();
}
