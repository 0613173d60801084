// The play-acceleration service's messages: a PlaySpeedupRequest behind the
// 20-byte framing D header (five little-endian words), and the reading of a
// PlaySpeedupResponse package. Protocol-buffer wire format, proto3 rules
// (zero values are not written).
#pragma once

#include <cstdint>
#include <string>

class OmniPlayQueryParam;
class OmniPlayQueryResp;

namespace omniplay {

inline constexpr uint32_t kHeaderSize = 20;
inline constexpr uint32_t kCmdPlaySpeedup = 1;

struct ClientInfo {
  uint32_t productId = 0;
  std::string productVersion;
  std::string partnerId;
  std::string partnerVersion;
  std::string peerId;
};

// Header and serialised PlaySpeedupRequest.
std::string BuildRequestPackage(const OmniPlayQueryParam& param, const ClientInfo& client,
                                uint32_t version, uint32_t seq);

// Reads a reply package (header, then PlaySpeedupResponse; any bytes) into
// `out`: 0 on success; 115010 for fewer than 21 bytes; 115011 when the
// message does not decode, or when a success carries no SpeedupInfo or no
// File; otherwise the service's non-zero Result.
int32_t ParseReplyPackage(const uint8_t* data, uint32_t length, OmniPlayQueryResp& out);

}  // namespace omniplay
