// The outcome of a bridge operation: a value or the error that crosses the
// bridge (domain, code, message), and the bridge's error codes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "bridge/transport/frame.h"

namespace jv::bridge {

using BridgeError = ErrorInfo;

// The channel's own failures, domain "Drivespan.XPCError".
enum class XPCError : std::int64_t {
  driveNotInstall = 4001,
  driveNotRunning = 4002,
  driveNotReachable = 4003,
  driveResultInvalid = 4004,
  driveParamsError = 4005,
};
inline constexpr const char* kXPCErrorDomain = "Drivespan.XPCError";
// Accepts 4001 to 4005 only.
std::optional<XPCError> xpcErrorFromCode(std::int64_t code);
// The error as it crosses the bridge: no message, no user information.
BridgeError toBridgeError(XPCError error);

// Replies that do not decode into the record asked for.
inline constexpr const char* kDecodingErrorDomain = "Drivespan.DecodingError";
inline constexpr std::int64_t kDecodingErrorCode = 4864;
BridgeError decodingError(std::string message);

template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}             // NOLINT: implicit on purpose
  Result(BridgeError error) : v_(std::move(error)) {}   // NOLINT
  Result(XPCError error) : v_(toBridgeError(error)) {}  // NOLINT
  bool ok() const { return v_.index() == 0; }
  const T& value() const { return std::get<0>(v_); }
  T& value() { return std::get<0>(v_); }
  const BridgeError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, BridgeError> v_;
};

template <class T>
using Completion = std::function<void(Result<T>)>;

}  // namespace jv::bridge
