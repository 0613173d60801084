/*
 * Cancels a pending lookup and turns a lookup's outcome into an error code.
 */
#include "ptl/transport/discovery/server_resolution.h"

#include "ptl/transport/core/ptl_log.h"

namespace PTL {

void CancelServerResolution(DNSService& resolver, DNSService::CookieType*& cookie) {
  if (cookie == nullptr) return;
  resolver.Cancel(cookie);
  // Cleared so that a second cancel returns early instead of cancelling the same cookie again.
  cookie = nullptr;
}

int ServerResolutionError(const void* owner, int status, size_t addressCount) {
  // Tested first, so a failed lookup without addresses gives 101, not 102.
  if (status != 0) {
    PTL_LOG_AT(SLOG_LEVEL_ERROR, "ERROR", owner) << "DNS failed, errorCode:" << status;
    return 101;
  }
  if (addressCount == 0) {
    PTL_LOG_AT(SLOG_LEVEL_ERROR, "ERROR", owner) << "DNS no address";
    return 102;
  }
  return 0;
}

}  // namespace PTL
