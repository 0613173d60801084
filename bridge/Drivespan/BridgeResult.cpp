/*
 * Checks numeric codes before they become XPCError values, and builds the BridgeError values a
 * failed Result holds.
 */
#include "bridge/Drivespan/BridgeResult.h"

namespace jv::bridge {

// The cast alone would accept any number, so the range is checked first: 4006 gives none.
std::optional<XPCError> xpcErrorFromCode(std::int64_t code) {
  if (code < 4001 || code > 4005) return std::nullopt;
  return static_cast<XPCError>(code);
}

BridgeError toBridgeError(XPCError error) {
  return BridgeError{kXPCErrorDomain, static_cast<std::int64_t>(error), ""};
}

BridgeError decodingError(std::string message) {
  return BridgeError{kDecodingErrorDomain, kDecodingErrorCode, std::move(message)};
}

}  // namespace jv::bridge
