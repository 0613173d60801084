// The shutter sound of a still screenshot: a short mp3 made at build time,
// played through a libmpv handle that lives only as long as the sound.
#pragma once

#include <QString>

namespace shutter_sound {

// The sound file installed beside the program's resources; empty when none.
QString resourcePath();

// Plays `path` on a background thread and returns at once; false when there
// is no such file. `audioOutput` is mpv's "ao" (empty: its default).
bool play(const QString& path, const QString& audioOutput = QString());

// Plays `path` and waits for its end; true when the whole file was played.
bool playAndWait(const QString& path, const QString& audioOutput = QString());

}  // namespace shutter_sound
