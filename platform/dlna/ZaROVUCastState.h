// The cast states of ZaROVU (`currentCastState`, and the `state` the player
// sets on devices).
#pragma once

#include <QtGlobal>

namespace ZaROVUCastState {
constexpr qint64 none = 0;
constexpr qint64 connecting = 10000;  // the player marks the chosen device
constexpr qint64 reconnecting = 20000;
constexpr qint64 playing = 10001;  // the renderer reports PLAYING
constexpr qint64 casting = 20001;
constexpr qint64 paused = 30001;  // the renderer reports PAUSED_PLAYBACK
constexpr qint64 failed = 10002;  // the renderer refused the start
constexpr qint64 reconnectFailed = 20002;
constexpr qint64 interrupted = 30003;  // the cast stopped by itself, or the renderer fell silent
constexpr qint64 hidden = 30002;
}  // namespace ZaROVUCastState
