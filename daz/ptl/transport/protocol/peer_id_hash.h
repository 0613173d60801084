// The 32-bit hash of a peer id under which connection components register,
// and the 64-bit handler key: hash in bits 63-32, the virtual port in the
// command's source position in 31-16, in its target position in 15-0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace PTL {

// ELF hash over at most the first 16 bytes (up to the first zero byte),
// each taken as a signed byte: "abc" gives 0x00006783, "\xFF" 0x0FFFFF0F.
uint32_t PeerIdHash(const char* id, size_t length);
inline uint32_t PeerIdHash(const std::string& id) { return PeerIdHash(id.data(), id.size()); }

inline uint64_t HandlerKey(uint32_t hash, uint16_t source, uint16_t target) {
  return static_cast<uint64_t>(hash) << 32 | static_cast<uint64_t>(source) << 16 | target;
}

}  // namespace PTL
