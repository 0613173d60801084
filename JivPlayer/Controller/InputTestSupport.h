// Test doubles of the keyboard, pointer and window-event tests: the play
// state over a fake engine on a virtual clock, a window that records what
// the rules ask of it, and a cast renderer that records its calls.
#pragma once

#include <QStringList>
#include <cmath>

#include "CastScreen/CastManager.h"
#include "Controller/KeyControl.h"
#include "Controller/PlaybackController.h"
#include "Controller/PlaybackTestSupport.h"
#include "Controller/PointerControl.h"
#include "Controller/WindowDelegate.h"
#include "platform/DefaultsStore.h"
#include "platform/testing/TestHome.h"

namespace jv::testing {

// A fake engine that can pose as a live stream, for which the left and right keys do nothing.
class LiveEngine : public FakeEngine {
 public:
  bool live = false;
  bool isLiveStream() override { return live; }
  // The seeks asked of the engine, in milliseconds.
  QList<qint64> seeks() const {
    QList<qint64> out;
    for (const QString& c : calls) {
      // Takes the second word of the entry: "setPosition 75000" gives 75000.
      if (c.startsWith(QLatin1String("setPosition "))) out << c.section(' ', 1, 1).toLongLong();
    }
    return out;
  }
};

// The progress slider reads back what it was set to, as the real one does.
class SliderView : public RecordingView {
 public:
  void setProgress(double p) override {
    RecordingView::setProgress(p);
    // The value read back can be coarser than the one set: a key step to 75000 of 600000 ms sets
    // 12.5 percent, and with `wholePercents` the slider answers 12, which would be 72000 ms. A
    // seek made from the slider's value would miss the target here.
    progressSliderValue = wholePercents ? std::trunc(p) : p;
  }
  bool wholePercents = false;  // as the window's slider
  bool pointerInside = true;
  bool pointerInsideWindow() const override { return pointerInside; }
};

// A renderer that answers from `relTime` and `duration`, both in seconds, and logs commands in the
// order they come. With the defaults a right key logs relTime 115 and then seek 115, between the
// two repeat entries.
class RecordingCast : public CastManager {
 public:
  QStringList calls;
  double relTime = 100;
  double duration = 1000;
  qint64 currentCastState() override { return 10001; }
  void mediaPlay() override { calls << "play"; }
  void mediaPause() override { calls << "pause"; }
  void setMediaVolume(const QString& v) override { calls << "volume " + v; }
  std::optional<QString> mediaVolume() override { return std::nullopt; }
  void backMediaVolume() override {}
  void mediaSeek(qint64 s) override { calls << QStringLiteral("seek %1").arg(s); }
  double mediaTrackDuration() override { return duration; }
  bool deviceIsQJTV() override { return false; }
  double mediaRelTime() override { return relTime; }
  void setMediaRelTime(double s) override {
    // Kept as well as logged, so steps add up: two right keys go from 100 to 115 and then to 130.
    relTime = s;
    calls << QStringLiteral("relTime %1").arg(s);
  }
  void setNeedRepeatGetTransportInfo(bool need) override {
    calls << QStringLiteral("repeat %1").arg(need);
  }
  void setNeedReCastByResolutionSwitch(bool need) override {
    calls << QStringLiteral("recast %1").arg(need);
  }
};

// One object stands behind the key, pointer and window rules, so `calls` shows their requests in a
// single order. Most fields are answers a test prepares; a request to enter or leave full screen
// is logged but leaves `fullScreen` as it was.
class RecordingWindow : public KeyControl::Window,
                        public PointerControl::Window,
                        public WindowDelegate::Window {
 public:
  QStringList calls;
  bool fullScreen = false;
  bool changing = false;
  bool textFocus = false;
  bool popupFocused = false;
  pointer::Rect shownFrame{100, 100, 800, 450};
  pointer::Rect visible{0, 0, 1920, 1050};
  double ratio = 16.0 / 9.0;

  bool isInFullScreenMode() const override { return fullScreen; }
  bool isFullScreenChanging() const override { return changing; }
  void leaveFullScreen() override { calls << "leaveFullScreen"; }
  bool textFieldHasFocus() const override { return textFocus; }
  bool closeFocusedPopup() override {
    if (!popupFocused) return false;
    calls << "closePopup";
    // True ends the handling of Escape before `terminate`; `popupFocused` stays set until the test
    // clears it.
    return true;
  }
  void terminate() override { calls << "terminate"; }
  void showHideCoverView() override { calls << "coverView"; }
  KeyControl::KeyHolder holder = KeyControl::KeyHolder::window;
  KeyControl::KeyHolder keyHolder() const override { return holder; }
  void toggleFullScreen() override { calls << "toggleFullScreen"; }
  pointer::Rect frame() const override { return shownFrame; }
  pointer::Rect visibleFrame() const override { return visible; }
  double aspectRatio() const override { return ratio; }
  void setFrame(const pointer::Rect& f) override {
    // Later reads of `frame` see the new rectangle; the log entry holds no numbers.
    shownFrame = f;
    calls << "setFrame";
  }
  void setFullScreen(bool on) override { calls << (on ? "enterFullScreen" : "exitFullScreen"); }
  void showCursor() override { calls << "showCursor"; }
  void hiddenPlaylist() override { calls << "hiddenPlaylist"; }
  void changeTitleBarColor(bool open) override {
    calls << QStringLiteral("titleBarColor %1").arg(open);
  }
  // The toolbar state and the drag count are kept outside `calls`, so a comparison of the log
  // doesn't see them.
  bool titleToolbar = true;
  void setTitleToolbarVisible(bool visible) override { titleToolbar = visible; }
  int windowDrags = 0;
  void performWindowDrag() override { ++windowDrags; }
};

// The play state with its keyboard, pointer and window rules over fakes.
class InputFixture {
 public:
  InputFixture() {
    c.stepTrace = [this](const QString& name) { steps << name; };
  }
  // The body runs before the members are destroyed, so the standard store is unset while `home`
  // still exists.
  ~InputFixture() { jv::DefaultsStore::setStandard(nullptr); }
  // A media `durationMs` long, open and playing at `positionMs`.
  void playing(qint64 positionMs = 60000, qint64 durationMs = 600000) {
    // Changes only what the engine answers; no call is made to the controller.
    engine.engineState = 4;
    engine.positionMs = positionMs;
    engine.durationMs = durationMs;
  }

  // The order matters: members are built from top to bottom and several take earlier ones by
  // reference, as `pointer` does with `keys`; they are destroyed in reverse.
  TestHome home;
  rx::VirtualTimeScheduler clock;
  QList<QVariantMap> records;
  PlaybackServices services{clock, records};
  LiveEngine engine;
  SliderView view;
  PlaybackController c{view, engine, clock};
  RecordingWindow window;
  KeyControl keys{c, view, engine, window, clock};
  PointerControl pointer{c, engine, keys, window};
  WindowDelegate delegate{c, view, engine, window, clock};
  QStringList steps;
};

}  // namespace jv::testing
