// The add-on's own failures, as JavaScript and the player see them.
//
// To JavaScript: an Error whose code is the raw value in decimal text
// ("3000", "-1") and whose message is the case name ("playerParamsInvalid").
//
// To the player, every error reply follows one rule:
//   - a failure of the add-on: domain "JivPlayerNode.NodeErrorType", code the
//     raw value, message the case name;
//   - an exception or rejection of the JavaScript callee: domain
//     "JivPlayerNode.JSError", code the value's "code" property when that is
//     a whole number or its decimal text (else 0), message its "message"
//     property (else the value as text).
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "bridge/transport/frame.h"

namespace jv::bridge {

enum class NodeErrorType : std::int64_t {
  notSupported = -1,
  nodeJsonToString = 1000,
  nodeXPCNotConnect = 1001,
  nodeOpenFileURLFailed = 1002,
  jsQueueNotObtained = 2000,
  jsFuncNotImplement = 2001,
  jsParamsInvalid = 2002,
  jsResultEmpty = 2003,
  jsResultInvalidJson = 2004,
  playerParamsInvalid = 3000,
};

inline constexpr const char* kNodeErrorDomain = "JivPlayerNode.NodeErrorType";
inline constexpr const char* kJSErrorDomain = "JivPlayerNode.JSError";

const char* caseName(NodeErrorType error);
ErrorInfo toErrorInfo(NodeErrorType error);
// The case name when `info` is one of ours, else empty.
std::string nodeErrorName(const ErrorInfo& info);

// A result text or the error that ends an action.
using Outcome = std::variant<std::string, ErrorInfo>;

}  // namespace jv::bridge
