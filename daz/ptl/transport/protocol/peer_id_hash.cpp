#include "ptl/transport/protocol/peer_id_hash.h"

namespace PTL {

uint32_t PeerIdHash(const char* id, size_t length) {
  uint32_t h = 0;
  for (size_t i = 0; i < length && i < 16 && id[i] != '\0'; ++i) {
    int32_t c = static_cast<int8_t>(id[i]);
    h = (h << 4) + static_cast<uint32_t>(c);
    uint32_t g = h & 0xF0000000u;
    h = (h ^ (g >> 24)) & ~g;
  }
  return h;
}

}  // namespace PTL
