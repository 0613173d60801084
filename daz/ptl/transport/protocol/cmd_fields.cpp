#include "ptl/transport/protocol/cmd_fields.h"

#include "ptl/transport/protocol/ptl_cmd_server.h"

namespace PTL {

void CmdEncoder::StrList(const char*, const std::vector<std::string>& v, ListStyle) {
  Put(s.WriteUint32ToLE(static_cast<uint32_t>(v.size())));
  for (const auto& e : v) {
    if (code != 0) return;
    Put(s.WriteStringToLE(e));
  }
}

void CmdEncoder::SNList(const char*, const std::vector<SNInfo>& v, unsigned short) {
  Put(s.WriteUint32ToLE(static_cast<uint32_t>(v.size())));
  for (const auto& e : v) {
    if (code != 0) return;
    code = e.Encode(s);
  }
}

void CmdEncoder::SNInline(const char*, const SNInfo& v, unsigned short) {
  if (code == 0) code = v.Encode(s);
}

void CmdEncoder::Products(const char*, const std::vector<ProductInfo>& v) {
  Put(s.WriteUint32ToLE(static_cast<uint32_t>(v.size())));
  for (const auto& e : v) {
    if (code != 0) return;
    code = e.Encode(s);
  }
}

void CmdEncoder::Payload(const CmdPayload& p) {
  Put(s.WriteUint32ToLE(p.size));
  if (code != 0) return;
  if (p.size == 0) return;
  if (p.data == nullptr) {
    code = kPtlCmdNoRoom;
    return;
  }
  Put(s.WriteBytes(p.data, p.size));
}

void CmdEncoder::AckBitmap(const Bitmap& b, const bool& asBytes, uint32_t) {
  uint32_t bits = static_cast<uint32_t>(b.GetBitsCount());
  Put(s.WriteUint32ToLE(bits));
  if (code != 0 || bits == 0) return;
  if (asBytes) {
    if (s.Capacity() - s.WritePos() < bits) {
      code = kPtlCmdNoRoom;
      return;
    }
    for (uint32_t i = 0; i < bits; ++i) s.WriteUint8(b[i] ? 1 : 0);
    return;
  }
  Put(s.WriteBytes(b.GetBits(), static_cast<uint32_t>(b.GetBytesCount())));
}

void CmdDecoder::StrList(const char*, std::vector<std::string>& v, ListStyle) {
  uint32_t count = 0;
  Get(s.ReadUint32FromLE(count));
  for (uint32_t i = 0; i < count && code == 0; ++i) {
    std::string e;
    Get(s.ReadStringFromLE(e));
    if (code == 0) v.push_back(std::move(e));
  }
}

void CmdDecoder::SNList(const char*, std::vector<SNInfo>& v, unsigned short family) {
  uint32_t count = 0;
  Get(s.ReadUint32FromLE(count));
  for (uint32_t i = 0; i < count && code == 0; ++i) {
    SNInfo e;
    code = e.Decode(s, family);
    if (code == 0) v.push_back(std::move(e));
  }
}

void CmdDecoder::SNInline(const char*, SNInfo& v, unsigned short family) {
  if (code == 0) code = v.Decode(s, family);
}

void CmdDecoder::Products(const char*, std::vector<ProductInfo>& v) {
  uint32_t count = 0;
  Get(s.ReadUint32FromLE(count));
  for (uint32_t i = 0; i < count && code == 0; ++i) {
    ProductInfo e;
    code = e.Decode(s);
    if (code == 0) v.push_back(std::move(e));
  }
}

void CmdDecoder::Payload(CmdPayload& p) {
  Get(s.ReadUint32FromLE(p.size));
  if (code != 0) return;
  if (p.size == 0) {
    p.data = nullptr;
    return;
  }
  if (p.size >= 0x80000000u || p.size > s.Remaining()) {
    code = kPtlCmdNoRoom;
    return;
  }
  p.data = s.ReadPtr();
  s.Skip(p.size);
}

void CmdDecoder::AckBitmap(Bitmap& b, bool& asBytes, uint32_t version) {
  uint32_t bits = 0;
  Get(s.ReadUint32FromLE(bits));
  asBytes = false;
  if (code != 0) return;
  if (bits == 0) {
    b.Resize(0);
    return;
  }
  // The older peers' one-byte-per-bit form: only at version 59, only when
  // the rest of the body is exactly one byte per bit, all of them 0 or 1.
  if (version == kPtlCmdVersionUdt && bits == s.Remaining()) {
    const unsigned char* p = s.ReadPtr();
    bool bytesForm = true;
    for (uint32_t i = 0; i < bits; ++i) {
      if (p[i] > 1) {
        bytesForm = false;
        break;
      }
    }
    if (bytesForm) {
      asBytes = true;
      b.Resize(bits);
      for (uint32_t i = 0; i < bits; ++i) b.Set(i, p[i] == 1);
      s.Skip(bits);
      return;
    }
  }
  size_t bytes = Bitmap::CalculateBytesByBitsCount(bits);
  if (s.Remaining() < bytes) {
    code = kPtlCmdNoRoom;
    return;
  }
  b.FromBits(s.ReadPtr(), bytes, bits);
  s.Skip(static_cast<uint32_t>(bytes));
}

void CmdLength::Products(const char*, const std::vector<ProductInfo>& v) {
  n += 4;
  for (const auto& e : v) n += e.GetLength();
}

void CmdDescriber::StrList(const char* name, const std::vector<std::string>& v, ListStyle style) {
  std::ostringstream& o = Field(name);
  o << v.size() << "(";
  for (const auto& e : v) o << e << (style == ListStyle::kSemicolon ? ";" : "; ");
  o << ")";
}

void CmdDescriber::SNList(const char*, const std::vector<SNInfo>& v, unsigned short) {
  std::ostringstream& o = Field("snCount");
  o << v.size() << "(";
  for (const auto& e : v) o << e.GetDescription() << "; ";
  o << ")";
}

void CmdDescriber::Products(const char* name, const std::vector<ProductInfo>& v) {
  std::ostringstream& o = Field(name);
  o << v.size() << "( ";
  for (const auto& e : v) o << e.GetDescription() << "; ";
  o << ")";
}

}  // namespace PTL
