// The four walks over a command body: each command class lists its fields
// once, in wire order, in a Visit template, and these visitors encode,
// decode, measure and describe them. A walk stops at the first failure.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "ptl/transport/core/bitmap.h"
#include "ptl/transport/core/bytes_stream.h"
#include "ptl/transport/core/string_utility.h"
#include "ptl/transport/protocol/ptl_cmd.h"

namespace PTL {

// How a list of strings is printed.
enum class ListStyle { kSemicolon, kSemicolonSpace };

struct ProductInfo;

struct CmdPayload {
  uint32_t size = 0;
  const uint8_t* data = nullptr;
};

class CmdEncoder {
 public:
  CmdEncoder(uint8_t* buf, uint32_t capacity) : s(buf, capacity) {}
  bool Present(bool cond) const { return cond; }
  bool DecodeGate(bool) const { return true; }
  void Sep(const char*) {}
  void U8(const char*, const uint8_t& v) { Put(s.WriteUint8(v)); }
  void U16(const char*, const uint16_t& v) { Put(s.WriteUint16ToLE(v)); }
  void U32(const char*, const uint32_t& v) { Put(s.WriteUint32ToLE(v)); }
  void Hex32(const char*, const uint32_t& v) { Put(s.WriteUint32ToLE(v)); }
  void IPv4(const char*, const uint32_t& v) { Put(s.WriteBytes(&v, 4)); }
  void IPv6(const char*, const in6_addr& v) { Put(s.WriteBytes(&v, 16)); }
  void Str(const char*, const std::string& v) { Put(s.WriteStringToLE(v)); }
  void StrList(const char*, const std::vector<std::string>& v, ListStyle);
  void SNList(const char*, const std::vector<SNInfo>& v, unsigned short family);
  void SNInline(const char*, const SNInfo& v, unsigned short family);
  void Products(const char*, const std::vector<ProductInfo>& v);
  void Payload(const CmdPayload& p);
  void AckBitmap(const Bitmap& b, const bool& asBytes, uint32_t version);

  int code = 0;
  // Trailing bytes the command does not own get their room only (see
  // PtlCmd::TrailingBytes).
  bool leaveTrailing = false;
  BytesStream s;

 private:
  void Put(int rc) {
    if (code == 0 && rc < 0) code = kPtlCmdNoRoom;
  }
  friend class CmdDecoder;
};

class CmdDecoder {
 public:
  CmdDecoder(const uint8_t* buf, uint32_t length) : s(BytesStream::ForReading(buf, length)) {}
  bool Present(bool cond) const { return cond; }
  bool DecodeGate(bool cond) const { return cond; }
  void Sep(const char*) {}
  void U8(const char*, uint8_t& v) { Get(s.ReadUint8(v)); }
  void U16(const char*, uint16_t& v) { Get(s.ReadUint16FromLE(v)); }
  void U32(const char*, uint32_t& v) { Get(s.ReadUint32FromLE(v)); }
  void Hex32(const char*, uint32_t& v) { Get(s.ReadUint32FromLE(v)); }
  void IPv4(const char*, uint32_t& v) { Get(s.ReadBytes(&v, 4)); }
  void IPv6(const char*, in6_addr& v) { Get(s.ReadBytes(&v, 16)); }
  void Str(const char*, std::string& v) { Get(s.ReadStringFromLE(v)); }
  void StrList(const char*, std::vector<std::string>& v, ListStyle);
  void SNList(const char*, std::vector<SNInfo>& v, unsigned short family);
  void SNInline(const char*, SNInfo& v, unsigned short family);
  void Products(const char*, std::vector<ProductInfo>& v);
  void Payload(CmdPayload& p);
  void AckBitmap(Bitmap& b, bool& asBytes, uint32_t version);

  int code = 0;
  BytesStream s;

 private:
  void Get(int rc) {
    if (code == 0 && rc < 0) code = kPtlCmdNoRoom;
  }
};

class CmdLength {
 public:
  bool Present(bool cond) const { return cond; }
  bool DecodeGate(bool) const { return true; }
  void Sep(const char*) {}
  void U8(const char*, const uint8_t&) { n += 1; }
  void U16(const char*, const uint16_t&) { n += 2; }
  void U32(const char*, const uint32_t&) { n += 4; }
  void Hex32(const char*, const uint32_t&) { n += 4; }
  void IPv4(const char*, const uint32_t&) { n += 4; }
  void IPv6(const char*, const in6_addr&) { n += 16; }
  void Str(const char*, const std::string& v) { n += 4 + static_cast<uint32_t>(v.size()); }
  void StrList(const char*, const std::vector<std::string>& v, ListStyle) {
    n += 4;
    for (const auto& e : v) n += 4 + static_cast<uint32_t>(e.size());
  }
  void SNList(const char*, const std::vector<SNInfo>& v, unsigned short) {
    n += 4;
    for (const auto& e : v) n += e.GetLength();
  }
  void SNInline(const char*, const SNInfo& v, unsigned short) { n += v.GetLength(); }
  void Products(const char*, const std::vector<ProductInfo>& v);
  void Payload(const CmdPayload& p) { n += 4 + p.size; }
  void AckBitmap(const Bitmap& b, const bool& asBytes, uint32_t) {
    n += 4 + static_cast<uint32_t>(asBytes ? b.GetBitsCount()
                                           : Bitmap::CalculateBytesByBitsCount(b.GetBitsCount()));
  }

  int code = 0;
  uint32_t n = 0;
};

class CmdDescriber {
 public:
  bool Present(bool) const { return true; }
  bool DecodeGate(bool) const { return true; }
  void Sep(const char* next) { m_sep = next; }
  void U8(const char* name, const uint8_t& v) { Field(name) << static_cast<unsigned>(v); }
  void U16(const char* name, const uint16_t& v) { Field(name) << v; }
  void U32(const char* name, const uint32_t& v) { Field(name) << v; }
  void Hex32(const char* name, const uint32_t& v) {
    Field(name) << "0x" << std::hex << v << std::dec;
  }
  void IPv4(const char* name, const uint32_t& v) { Field(name) << StringUtility::IPToString(v); }
  void IPv6(const char* name, const in6_addr& v) { Field(name) << StringUtility::IPToString(v); }
  void Str(const char* name, const std::string& v) { Field(name) << v; }
  void StrList(const char* name, const std::vector<std::string>& v, ListStyle style);
  void SNList(const char* name, const std::vector<SNInfo>& v, unsigned short);
  void SNInline(const char* name, const SNInfo& v, unsigned short) {
    Field(name) << v.GetDescription();
  }
  void Products(const char* name, const std::vector<ProductInfo>& v);
  void Payload(const CmdPayload& p) { Field("m_dataSize") << p.size; }
  void AckBitmap(const Bitmap& b, const bool&, uint32_t) {
    Field("bitmapCount") << b.GetBitsCount();
    Field("bitmap") << StringUtility::ToHex(b.GetBits(), b.GetBytesCount());
  }
  std::string Text() const { return out.str(); }

  int code = 0;
  std::ostringstream out;

 private:
  std::ostringstream& Field(const char* name) {
    if (!m_first) out << m_sep;
    m_first = false;
    m_sep = ", ";
    out << name << ":";
    return out;
  }
  bool m_first = true;
  const char* m_sep = ", ";
};

// The body operations of a command class over its Visit template.
#define PTL_CMD_BODY_OPS(Class)                                                          \
  uint32_t GetBodyLength() const override {                                              \
    ::PTL::CmdLength v;                                                                  \
    const_cast<Class*>(this)->Visit(v);                                                  \
    return v.n;                                                                          \
  }                                                                                      \
  int EncodeBody(uint8_t* buf, uint32_t capacity, uint32_t* written, bool leaveTrailing) \
      const override {                                                                   \
    ::PTL::CmdEncoder v(buf, capacity);                                                  \
    v.leaveTrailing = leaveTrailing;                                                     \
    const_cast<Class*>(this)->Visit(v);                                                  \
    if (written) *written = v.code == 0 ? v.s.WritePos() : 0;                            \
    return v.code;                                                                       \
  }                                                                                      \
  int DecodeBody(const uint8_t* buf, uint32_t length, uint32_t* consumed) override {     \
    ::PTL::CmdDecoder v(buf, length);                                                    \
    Visit(v);                                                                            \
    if (consumed) *consumed = v.code == 0 ? v.s.ReadPos() : 0;                           \
    return v.code;                                                                       \
  }                                                                                      \
  std::string GetBodyDescription() const override {                                      \
    ::PTL::CmdDescriber v;                                                               \
    const_cast<Class*>(this)->Visit(v);                                                  \
    return v.Text();                                                                     \
  }

}  // namespace PTL
