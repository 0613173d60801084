// The mini window's controls, pointer zones and keys: where the four
// buttons go, the play image for the engine state, where the window may be
// resized (only from the two edges facing away from its anchor corner),
// and what each key does.
//
// Positions are in the window with the origin at its bottom left.
// Widget-free; main thread only.
#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>
#include <optional>

#include "View/KeyCodes.h"
#include "Mini/MiniWindowLayout.h"

namespace mini {

struct ButtonLayout {
  QPointF close, play, exit, arrow;
};
ButtonLayout buttonLayout(QSizeF window, double contentWidth, QSizeF closeSize, QSizeF playSize,
                          QSizeF exitSize, QSizeF arrowSize);

// The play button's image for the engine state: 59 paused (2, 3), 60
// playing (4, 5), none otherwise (the image stays).
std::optional<int> playImage(qint64 state);
// A click on play/pause: the new image and the report ("play" from a
// paused state, "pause" from a playing one); none of either in other
// states. The main window's play action runs in every case.
struct PlayClick {
  std::optional<int> image;
  std::optional<QString> report;
};
PlayClick playClick(qint64 state);

// The window's edges, as bits.
enum Edge : int { kNoEdge = 0, kLeft = 1, kRight = 2, kTop = 4, kBottom = 8 };
struct ResizeZone {
  // None: the pointer is in no zone and the style stays as it was.
  std::optional<bool> resizable;
  int edges = kNoEdge;  // the edges of the resizable zone
};
// The zone under `p` (within 2 of an edge) of a `w` x `h` window anchored
// at `anchor`.
ResizeZone resizeZone(Corner anchor, QPointF p, double w, double h);

enum class KeyAction {
  none,
  seekBack,
  seekForward,
  stepBack,
  stepForward,
  volumeDown,
  volumeUp,
  playPause
};
// `state` is the engine's; `isLive` a live stream.
KeyAction keyAction(const KeyCodes::Key& key, bool isLive, qint64 state);
// A key release that ends a key seek (left or right).
bool endsKeySeek(int code);

}  // namespace mini
