#include "JVPlayerCore/PlayerError.h"

#include <algorithm>
#include <array>

PlayerError::PlayerError(qint64 id) {
  code = codeFrom(id);
  // C++ division truncates toward zero: 205 -> 200, 99 -> 0, -150 -> -100.
  const qint64 hundreds = id / 100 * 100;
  action = actionFrom(hundreds);
  // The remainder names a failure only within a known action: 1015 (an
  // unknown thousand) decodes to nothing but its id.
  if (action) error = errorFrom(id - hundreds);
  errorId = id;
}

std::optional<PlayerError::Code> PlayerError::codeFrom(qint64 rawValue) {
  static constexpr std::array<qint64, 8> values = {3, 101, 102, 104, 205, 206, 207, 210};
  if (std::find(values.begin(), values.end(), rawValue) == values.end()) return std::nullopt;
  return static_cast<Code>(rawValue);
}

std::optional<PlayerError::Action> PlayerError::actionFrom(qint64 rawValue) {
  if (rawValue != 0 && rawValue != 100 && rawValue != 200) return std::nullopt;
  return static_cast<Action>(rawValue);
}

std::optional<PlayerError::Error> PlayerError::errorFrom(qint64 rawValue) {
  if (rawValue < 0 || rawValue > 15 || rawValue == 9) return std::nullopt;
  return static_cast<Error>(rawValue);
}
