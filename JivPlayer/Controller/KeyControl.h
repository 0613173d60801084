// The main window's keyboard: the arrows seek (a tap seeks once, at its
// release; a held arrow pauses playback at its first repeat, seeks once per
// repeat and resumes at its release), Ctrl with an arrow steps a paused
// picture, up and down change the volume, Alt+Z toggles the subtitle cover,
// Escape leaves full screen, closes the focused pop-up or quits, and Space
// toggles playback.
//
// A key only moves the progress slider; the seek to the slider's position
// goes through the play state's own seek path (the slider's release), on
// the GUI thread, one scheduler turn later, so that a seek asked for while
// the previous one is still being handed over is dropped by
// `bisSliderBarDrag` exactly as the slider's are. The scroll wheel uses the
// same slider move, seek and volume step.
//
// Key codes are the hardware codes the tables are written in (123 left,
// 124 right, 125 down, 126 up, 6 Z, 53 Escape, 49 Space); the window maps
// its toolkit's keys to them. Key-ups are the real releases only: the
// window drops the releases a held key's auto-repeat makes.
//
// Widget-free; GUI thread only.
#pragma once

#include <QtGlobal>

#include "View/KeyCodes.h"
#include "Controller/PlaybackController.h"
#include "Controller/PlaybackView.h"
#include "Controller/PlayerEngine.h"
#include "Main/MainMenuRules.h"
#include "platform/reactive/Scheduler.h"
#include "JVPlayerCore/PlayerContext.h"

class KeyControl {
 public:
  using Code = KeyCodes::Code;
  using enum KeyCodes::Code;
  using Key = KeyCodes::Key;

  // Who takes the keys. An open menu, a pop-up of the toolkit (a combo
  // box's list) or a dialog takes every key: none reaches playback. One of
  // the window's own pop-up lists (speeds, window sizes) takes the keys
  // too, but Escape still closes it through the window.
  enum class KeyHolder { window, popupList, menuOrDialog };
  // Whether a key-down with `code` reaches the playback keys while
  // `holder` has the keyboard.
  static bool reachesPlayback(KeyHolder holder, int code);

  // What the keys need of the window besides the play state.
  class Window {
   public:
    virtual ~Window() = default;
    virtual bool isInFullScreenMode() const = 0;
    // A change into or out of full screen is under way.
    virtual bool isFullScreenChanging() const = 0;
    virtual void leaveFullScreen() = 0;
    // A text field has the keyboard: keys edit it, the window acts on none.
    virtual bool textFieldHasFocus() const = 0;
    // Closes the pop-up list or dialog that has the keyboard; false when
    // none has.
    virtual bool closeFocusedPopup() = 0;
    virtual void terminate() = 0;
    // Shows or hides the subtitle cover mode's view (the window's own; by
    // default nothing happens).
    virtual void showHideCoverView() {}
    // What has the keyboard besides the window itself.
    virtual KeyHolder keyHolder() const { return KeyHolder::window; }
  };

  KeyControl(PlaybackController& playback, PlaybackView& view, PlayerEngine& engine, Window& window,
             jv::rx::Scheduler& scheduler);
  ~KeyControl();
  KeyControl(const KeyControl&) = delete;
  KeyControl& operator=(const KeyControl&) = delete;

  // Every key-down of the application (auto-repeats included).
  void keyDownCustomAction(const Key& key);
  // A real release of a key.
  void keyUp(const Key& key);
  // The window's own key-downs: Space plays or pauses.
  void keyDownNotify(const Key& key);

  void keyPressAdjustProgress(bool forward);
  // Moves the slider and the shown time `stepMs` from the engine's position
  // (back when not `forward`; the step may be negative).
  void keyPressPlayForward(bool forward, qint64 stepMs);
  // Applies the pending position at once, as releasing a seek key does.
  void keyPressAdjustProgressUp();
  // Posts the seek to the position the slider was last moved to; `kind` is
  // the event behind it (a held key's repeats are key-downs, its release a
  // key-up; the scroll wheel's are neither).
  void keyUpAction(main_menu::EventKind kind = main_menu::EventKind::other);
  void adjustVolume(qint64 step);

  // Key-downs of a seek key since its last key-up, counted while playing
  // and while paused.
  qint64 playStateKeyDownCount = 0;
  qint64 pauseStateKeyDownCount = 0;

 private:
  static bool isLoaded(qint64 state) {
    return state >= PlayerContext::State::pausing && state <= PlayerContext::State::play;
  }
  void keydownNeedtoPause();
  void keyupNeedToPlay();
  bool keyboardBlocked() const;

  PlaybackController& playback_;
  PlaybackView& view_;
  PlayerEngine& engine_;
  Window& window_;
  jv::rx::Scheduler& scheduler_;
  // The position the last slider move showed, in percent of the media. The
  // window's slider holds whole percents only; the seek goes to this.
  double shownPercent_ = 0;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
