// The transport's form: what an older transport of a host build differs in.
//
// A host library that speaks the older transport hands its record to the
// transport once, when it is loaded, before any environment starts; every
// component reads it at its own start. The default record is the transport
// as it is everywhere else:
// - scrambling versions 41 to 43 and the capability bit that announces them
//   (bit 23) are known;
// - the TCP broker sends its UDP commands with the environment's version;
// - a UDP socket that reports a lost connection is made again.
// The older transport knows the versions 1 to 3 only (no bit 23, its IPv6
// view of a capability word carries bits 12 and 22 only), its broker always
// sends with version 3, and its sockets are not made again.
#pragma once

#include <cstdint>

namespace PTL {

struct PtlTransportForm {
  bool knowsVersion4 = true;
  // 0: the environment's version for the broker's commands.
  uint8_t brokerCommandVersion = 0;
  bool recreateSocketsOnError = true;
};

// The record lives in the header: the capability word is read outside the
// transport library too (hub queries), which links none of it.
inline PtlTransportForm& TransportFormStorage() {
  static PtlTransportForm form;
  return form;
}

// Set before any environment starts (not guarded: read on the transport
// thread afterwards).
inline void SetTransportForm(const PtlTransportForm& form) { TransportFormStorage() = form; }
inline const PtlTransportForm& GetTransportForm() { return TransportFormStorage(); }

// The version the TCP broker sends with when the environment offers
// `environmentVersion`.
inline uint8_t BrokerCommandVersion(uint8_t environmentVersion) {
  const uint8_t fixed = GetTransportForm().brokerCommandVersion;
  return fixed != 0 ? fixed : environmentVersion;
}

// The scrambling version a sender picks for "version 4 or else `older`".
inline uint8_t KnownVersion(uint8_t version4, uint8_t older) {
  return GetTransportForm().knowsVersion4 ? version4 : older;
}

// A capability word with what the form does not know cleared.
inline uint32_t KnownCapabilityBits(uint32_t word) {
  constexpr uint32_t kVersion4Bit = 0x00800000u;
  return GetTransportForm().knowsVersion4 ? word : word & ~kVersion4Bit;
}

}  // namespace PTL
