// The playback's steps on the window's Touch Bar: what it shows follows the
// play state, the position, the volume and the time texts.
#include <cmath>

#include "Controller/PlaybackController.h"
#include "TouchBar/TouchBarIdentifiers.h"
#include "TouchBar/TouchBarManager.h"
#include "platform/MainQueue.h"

namespace {

// "hh:mm:ss" of whole seconds.
QString clock(double seconds) {
  // NaN, infinite, zero and negative input all become 0 before the cast, because converting a NaN
  // or infinite double to long is undefined. The fraction is cut off, not rounded: 3725.9 gives
  // "01:02:05".
  const long total = std::isfinite(seconds) && seconds > 0 ? static_cast<long>(seconds) : 0;
  return QString::asprintf("%.2ld:%.2ld:%.2ld", total / 3600, total / 60 % 60, total % 60);
}

}  // namespace

void PlaybackController::setTouchbarButtonState(bool enabled) {
  later(__func__);
  // The job captures its own copy of touchBar and the flag, not this, and locks only when it runs,
  // so a manager destroyed in the meantime is skipped.
  jv::MainQueue::shared().async([bar = touchBar, enabled] {
    const auto manager = bar.lock();
    if (!manager) return;
    for (const QString& id :
         {touchbar::kProgressButton, touchbar::kFullScreenButton, touchbar::kSettingButton}) {
      manager->setTouchbarItemEnableState(id, enabled);
    }
  });
}

// The image shows what a press would do: true, passed while media plays, gives the pause image.
void PlaybackController::touchBarPlayImage(bool pauseImage) {
  if (const auto manager = touchBar.lock()) {
    manager->updateTouchBarItemTitleWithIdentifier(
        touchbar::kPlayButton, QString(),
        pauseImage ? touchbar::kImagePause : touchbar::kImagePlay);
  }
}

void PlaybackController::touchBarOpened() {
  touchBarPlayImage(true);
  if (const auto manager = touchBar.lock()) manager->resetTouchbarData(touchbar::kProgressButton);
}

// The percent goes out twice, first addressed to the progress button and then to the slider
// itself. Playback's end passes 0 and false.
void PlaybackController::touchBarProgress(double percent, bool enabled) {
  if (const auto manager = touchBar.lock()) {
    manager->updateTouchbarProgressValueWithValue(percent, touchbar::kProgressButton,
                                                  touchbar::kProgressSlider, enabled);
    manager->updateTouchbarProgressValueWithValue(percent, touchbar::kProgressSlider,
                                                  touchbar::kProgressSlider, enabled);
  }
}

void PlaybackController::touchBarVolume(double volume) {
  if (const auto manager = touchBar.lock()) {
    manager->updateTouchbarVolumeValueWithValue(volume, touchbar::kVolumeButton,
                                                touchbar::kVolumeSlider);
  }
}

void PlaybackController::touchBarTimes(double durationMs, double positionMs) {
  const auto manager = touchBar.lock();
  if (!manager) return;
  // A live stream has no remaining time to count down, so both texts stay at zero.
  if (engine_.isLiveStream()) {
    manager->updateTouchbarTimeValue(QStringLiteral("00:00:00"), QStringLiteral("-00:00:00"));
    return;
  }
  // Each text is truncated separately: 15500 of 60000 ms gives "00:00:15" and "-00:00:44", one
  // second short of the total. A position beyond the duration gives "-00:00:00".
  manager->updateTouchbarTimeValue(clock(positionMs / 1000),
                                   QStringLiteral("-") + clock((durationMs - positionMs) / 1000));
}
