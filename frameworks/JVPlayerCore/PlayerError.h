// What went wrong with a cloud link and what to do about it, decoded from
// the error id that the video-control layer reports: the hundreds of the id
// give the action (nothing, fetch a fresh link, try again later), the last
// two digits the kind of failure, and some whole ids a specific code.
#pragma once

#include <QtGlobal>
#include <optional>

struct PlayerError {
  enum class Code : qint64 {
    RangeInvalid = 3,
    IndexException = 101,
    FileNotExist = 102,
    LinkExpired = 104,
    Thawing = 205,
    IPConcurrencyLimit = 206,
    LinkConcurrencyLimit = 207,
    Error210 = 210,
  };
  enum class Action : qint64 { DoNothing = 0, RefreshURL = 100, RetryLater = 200 };
  enum class Error : qint64 {
    OK = 0,
    InvalidURL = 1,
    NotExist = 2,
    Internal = 3,
    Expired = 4,
    Thawing = 5,
    IPConcurrencyLimit = 6,
    LinkConcurrencyLimit = 7,
    UserConcurrencyLimit = 8,
    RequestRangeParams = 10,
    SingUrlIPs = 11,
    SingUrlUAs = 12,
    SingUrlReferers = 13,
    UserSingResourceIPUrlLimit = 14,
    NotInUAWhitelist = 15,
  };

  std::optional<Code> code;
  std::optional<Action> action;
  std::optional<Error> error;
  std::optional<qint64> errorId;

  PlayerError() = default;
  explicit PlayerError(qint64 errorId);

  // None for a number without a case.
  static std::optional<Code> codeFrom(qint64 rawValue);
  static std::optional<Action> actionFrom(qint64 rawValue);
  static std::optional<Error> errorFrom(qint64 rawValue);

  bool operator==(const PlayerError& other) const = default;
};
