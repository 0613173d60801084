// The hub's protocol-buffer messages (packages phub.gateway, phub.ping,
// hub_proto and omniplay), as C bindings that protoc-c generates from the
// schemas in proto/ at build time, and two helpers over them: packing a
// message into bytes, and unpacking bytes into a message that frees itself.
//
// proto3 rules: a field holding its zero value is not written, so an
// all-zero message packs to no bytes; fields a schema does not know are
// skipped when unpacking.
#pragma once

#include <protobuf-c/protobuf-c.h>

#include <cstdint>
#include <memory>
#include <string>

#include "hub_proto/hub_proto.pb-c.h"
#include "hub_proto/omniplay.pb-c.h"
#include "hub_proto/phub_gateway.pb-c.h"
#include "hub_proto/phub_ping.pb-c.h"

namespace hubmsg {

// The serialised form of any generated message.
inline std::string Pack(const ProtobufCMessage* message) {
  std::string out(protobuf_c_message_get_packed_size(message), '\0');
  if (!out.empty()) protobuf_c_message_pack(message, reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

struct FreeUnpacked {
  void operator()(void* message) const {
    if (message != nullptr) protobuf_c_message_free_unpacked(static_cast<ProtobufCMessage*>(message), nullptr);
  }
};
template <class T>
using Unpacked = std::unique_ptr<T, FreeUnpacked>;

// The message of type T (whose descriptor is given) read from the bytes, or
// null when they are not such a message.
template <class T>
Unpacked<T> Unpack(const ProtobufCMessageDescriptor& descriptor, const uint8_t* data, size_t length) {
  static const uint8_t kEmpty = 0;
  return Unpacked<T>(reinterpret_cast<T*>(
      protobuf_c_message_unpack(&descriptor, nullptr, length, data != nullptr ? data : &kEmpty)));
}

}  // namespace hubmsg
