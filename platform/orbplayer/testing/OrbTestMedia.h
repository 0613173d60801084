// Media made for tests with the ffmpeg command, into a folder the caller
// owns, and a way to let the event loop run until something has happened.
#pragma once

#include <QString>
#include <functional>
#include <optional>

class OrbPlayerMac;

// Tests: libmpv's own view of an engine, read as text ("yes"/"no" for flags);
// none when libmpv has no such property now.
struct OrbTestAccess {
  static std::optional<QString> property(OrbPlayerMac& engine, const char* name);
  // How many frames went straight onto the window (past Qt's painting).
  static quint64 framesPut(const OrbPlayerMac& engine);
};

namespace jv::testing {

struct OrbTestMedia {
  QString video;     // 2 s, 320x240 H.264 at 25 frames/s (a key frame each
                     // second), 44.1 kHz AAC, one English text subtitle track
  QString subtitle;  // an .srt file beside it

  // The texts of the subtitle track inside the video and of the .srt file.
  static constexpr const char* kEmbeddedCue = "Embedded cue";
  static constexpr const char* kFileCue = "File cue";

  // Whether the ffmpeg command can be run.
  static bool ffmpegAvailable();
  // Makes both files in `folder`; none when ffmpeg fails.
  static std::optional<OrbTestMedia> make(const QString& folder);
  // A 10 s clip `name` in `folder`: 320x240 H.264 at 25 frames/s (a key frame
  // each second) with a sine tone in AAC; empty when ffmpeg fails.
  static QString tenSecondClip(const QString& folder, const QString& name);
};

// How many times the budgets of runEventLoopUntil are stretched in this
// build: 1, or more in the sanitizer trees, whose instrumented, unoptimised
// code runs several times slower beside a whole suite.
int testTimeScale();

// Runs the Qt event loop until `done` answers true or the budget `boundMs`
// (times testTimeScale()) has passed; returns what `done` answered last.
bool runEventLoopUntil(const std::function<bool()>& done, int boundMs = 20000);

// Runs the Qt event loop for `ms`: a pass of time the test means (a gesture's
// pause, a frame's turn), the same in every build.
void runEventLoopFor(int ms);

}  // namespace jv::testing
