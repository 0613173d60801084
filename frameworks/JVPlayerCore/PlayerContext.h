// Enumerations that the player core's callers share: the engine's play
// states, the play speeds and the picture stretch modes.
#pragma once

#include <QString>
#include <array>
#include <compare>
#include <optional>

struct PlayerContext {
  // The engine's play-state numbers.
  enum class State : qint64 {
    ready = 0,
    openning = 1,
    pausing = 2,
    paused = 3,
    playing = 4,
    play = 5,
    closing = 6,
  };
  // The play speed in percent.
  enum class Speed : int {
    speed_0_5x = 50,
    speed_0_75x = 75,
    speed_1_0x = 100,
    speed_1_25x = 125,
    speed_1_50x = 150,
    speed_2_0x = 200,
  };
  // How the picture fills the view. (`auto` is a reserved word in C++,
  // hence the trailing underscore.)
  enum class StretchMode : int { auto_ = 0, clip = 1, fill = 2, clipPart = 3 };

  // The engine result code that means success.
  static constexpr int ResultSuccess = 0;

  // None for a number outside the table.
  static std::optional<State> state(qint64 rawValue);
  static std::optional<Speed> speed(int rawValue);
  static std::optional<StretchMode> stretchMode(int rawValue);

  static constexpr std::array<Speed, 6> allSpeeds = {Speed::speed_0_5x,  Speed::speed_0_75x,
                                                     Speed::speed_1_0x,  Speed::speed_1_25x,
                                                     Speed::speed_1_50x, Speed::speed_2_0x};

  // The case name, e.g. "openning".
  static QString caseName(State state);

  // The engine hands its play state over as a number: it compares with the
  // states by their numbers (a number outside the table equals none).
  friend constexpr bool operator==(qint64 number, State state) {
    return number == static_cast<qint64>(state);
  }
  friend constexpr std::strong_ordering operator<=>(qint64 number, State state) {
    return number <=> static_cast<qint64>(state);
  }
};
