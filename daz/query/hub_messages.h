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
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>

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
    if (message != nullptr)
      protobuf_c_message_free_unpacked(static_cast<ProtobufCMessage*>(message), nullptr);
  }
};
template <class T>
using Unpacked = std::unique_ptr<T, FreeUnpacked>;

// The message of type T (whose descriptor is given) read from the bytes, or
// null when they are not such a message.
template <class T>
Unpacked<T> Unpack(const ProtobufCMessageDescriptor& descriptor, const uint8_t* data,
                   size_t length) {
  static const uint8_t kEmpty = 0;
  return Unpacked<T>(reinterpret_cast<T*>(
      protobuf_c_message_unpack(&descriptor, nullptr, length, data != nullptr ? data : &kEmpty)));
}

// The value a reply carries in an enum field, as the integer it is. The C
// type of such a field names only the schema's values, while the wire may
// hold any int32 there (-1, a value of a later schema): loading it through
// the enum type is undefined, so it is read from the field's bytes. Callers
// range-check what they get.
template <class E>
int32_t EnumValue(const E& field) {
  static_assert(std::is_enum_v<E> && sizeof(E) == sizeof(int32_t),
                "protobuf-c enums are int sized");
  int32_t value;
  std::memcpy(&value, &field, sizeof(value));
  return value;
}

// How often each of `fields` occurs at the top level of a message's wire
// form (counts[i] for fields[i]), read without unpacking or allocating
// anything: a reply can be measured before it is unpacked. False when the
// bytes are no wire form (a field number 0, a group or reserved wire type,
// a length or varint running past the end).
inline bool CountTopLevelFields(const uint8_t* data, size_t length,
                                std::initializer_list<uint32_t> fields, size_t* counts) {
  for (size_t i = 0; i < fields.size(); ++i) counts[i] = 0;
  size_t at = 0;
  auto varint = [&](uint64_t& value) {
    value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (at >= length) return false;
      const uint8_t b = data[at++];
      value |= static_cast<uint64_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) return true;
    }
    return false;
  };
  while (at < length) {
    uint64_t tag = 0;
    if (!varint(tag)) return false;
    const uint64_t field = tag >> 3;
    if (field == 0 || field > 0x1FFFFFFF) return false;
    switch (tag & 7) {
      case 0: {
        uint64_t ignored = 0;
        if (!varint(ignored)) return false;
        break;
      }
      case 1:
        if (length - at < 8) return false;
        at += 8;
        break;
      case 2: {
        uint64_t n = 0;
        if (!varint(n) || n > length - at) return false;
        at += static_cast<size_t>(n);
        break;
      }
      case 5:
        if (length - at < 4) return false;
        at += 4;
        break;
      default:
        return false;
    }
    size_t i = 0;
    for (uint32_t wanted : fields) {
      if (field == wanted) ++counts[i];
      ++i;
    }
  }
  return true;
}

}  // namespace hubmsg
