// The player's questions to the shared utility object: is the open media
// music (no picture), is it playing, a history entry for a file, and a small
// still of a video file. Main window, menu and subtitle tab ask these; the
// engine state is the player core's shared manager's.
#pragma once

#include <QImage>
#include <QString>
#include <optional>

namespace player_helpers {

// No picture: width or height 0 (audio only, or nothing open).
bool isMusic(int videoWidth, int videoHeight);
// Playing unless the engine's state is 0, 1, 6 or 100.
bool isPlayingState(qint64 state);

// The same, read from the player core now.
bool getIsMusic();
bool getisPlaing();

// Puts a new entry for `path` (position 0, `duration` seconds, now) at the
// front of the local play history; entries already there for the path stay.
void addPlayItemToFile(const QString& path, double duration);

// A still of the video at `path` at the whole second of `seconds`, 100 x 80;
// none (and one log line) when the file gives no picture there. Decodes on
// the calling thread.
std::optional<QImage> getThumbnailFromVideo(const QString& path, double seconds);

}  // namespace player_helpers
