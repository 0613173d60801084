/*
 * Turns raw numbers into play states, speeds and stretch modes, with none for a number outside the
 * enumeration, and names a state for log lines.
 */
#include "JVPlayerCore/PlayerContext.h"

std::optional<PlayerContext::State> PlayerContext::state(qint64 rawValue) {
  // The bounds are the first and last states, so a state added after closing (6) needs a higher
  // limit here.
  if (rawValue < 0 || rawValue > 6) return std::nullopt;
  return static_cast<State>(rawValue);
}

std::optional<PlayerContext::Speed> PlayerContext::speed(int rawValue) {
  // The speeds have gaps, so a range check would not do: 125 matches an entry, while 110 matches
  // none and falls through.
  for (Speed speed : allSpeeds) {
    if (static_cast<int>(speed) == rawValue) return speed;
  }
  return std::nullopt;
}

std::optional<PlayerContext::StretchMode> PlayerContext::stretchMode(int rawValue) {
  if (rawValue < 0 || rawValue > 3) return std::nullopt;
  return static_cast<StretchMode>(rawValue);
}

QString PlayerContext::caseName(State state) {
  switch (state) {
    case State::ready:
      return QStringLiteral("ready");
    case State::openning:
      return QStringLiteral("openning");
    case State::pausing:
      return QStringLiteral("pausing");
    case State::paused:
      return QStringLiteral("paused");
    case State::playing:
      return QStringLiteral("playing");
    case State::play:
      return QStringLiteral("play");
    case State::closing:
      return QStringLiteral("closing");
  }
  return QString();
}
