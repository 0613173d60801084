/*
 * Maps the add-on's failures to the ErrorInfo that crosses the channel, and back to a case name
 * for the log lines.
 */
#include "bridge/libJivPlayer/NodeErrorType.h"

namespace jv::bridge {

const char* caseName(NodeErrorType error) {
  // Without a default label the compiler can warn when a new enumerator has no name here.
  switch (error) {
    case NodeErrorType::notSupported:
      return "notSupported";
    case NodeErrorType::nodeJsonToString:
      return "nodeJsonToString";
    case NodeErrorType::nodeXPCNotConnect:
      return "nodeXPCNotConnect";
    case NodeErrorType::nodeOpenFileURLFailed:
      return "nodeOpenFileURLFailed";
    case NodeErrorType::jsQueueNotObtained:
      return "jsQueueNotObtained";
    case NodeErrorType::jsFuncNotImplement:
      return "jsFuncNotImplement";
    case NodeErrorType::jsParamsInvalid:
      return "jsParamsInvalid";
    case NodeErrorType::jsResultEmpty:
      return "jsResultEmpty";
    case NodeErrorType::jsResultInvalidJson:
      return "jsResultInvalidJson";
    case NodeErrorType::playerParamsInvalid:
      return "playerParamsInvalid";
  }
  return "";
}

ErrorInfo toErrorInfo(NodeErrorType error) {
  // playerParamsInvalid becomes code 3000 with the message "playerParamsInvalid".
  return ErrorInfo{kNodeErrorDomain, static_cast<std::int64_t>(error), caseName(error)};
}

// An empty answer marks a foreign error, so callers use it as a test too.
std::string nodeErrorName(const ErrorInfo& info) {
  return info.domain == kNodeErrorDomain ? info.message : std::string();
}

}  // namespace jv::bridge
