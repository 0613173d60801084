#include "ptl/transport/core/bytes_stream.h"

#include <cstring>

namespace PTL {

BytesStream BytesStream::ForReading(const unsigned char* data, uint32_t length) {
  BytesStream s(const_cast<unsigned char*>(data), data ? length : 0);
  s.m_writePos = s.m_capacity;
  return s;
}

int BytesStream::Skip(uint32_t n) {
  if (Remaining() < n) return -1;
  m_readPos += n;
  return static_cast<int>(n);
}

template <class T>
int BytesStream::ReadInt(T& v, bool bigEndian) {
  if (Remaining() < sizeof(T)) return -1;
  uint64_t out = 0;
  for (size_t i = 0; i < sizeof(T); ++i) {
    size_t shift = bigEndian ? 8 * (sizeof(T) - 1 - i) : 8 * i;
    out |= static_cast<uint64_t>(m_data[m_readPos + i]) << shift;
  }
  v = static_cast<T>(out);
  m_readPos += sizeof(T);
  return static_cast<int>(sizeof(T));
}

template <class T>
int BytesStream::WriteInt(T v, bool bigEndian) {
  if (m_capacity - m_writePos < sizeof(T)) return -1;
  uint64_t in = v;
  for (size_t i = 0; i < sizeof(T); ++i) {
    size_t shift = bigEndian ? 8 * (sizeof(T) - 1 - i) : 8 * i;
    m_data[m_writePos + i] = static_cast<unsigned char>(in >> shift);
  }
  m_writePos += sizeof(T);
  return static_cast<int>(sizeof(T));
}

int BytesStream::ReadStr(std::string& s, bool bigEndian) {
  uint32_t n = 0;
  if (ReadInt(n, bigEndian) < 0) return -1;
  if (n > kMaxStringLength || n > Remaining()) return -1;
  s.assign(reinterpret_cast<const char*>(m_data + m_readPos), n);
  m_readPos += n;
  return static_cast<int>(4 + n);
}

int BytesStream::WriteStr(const std::string& s, bool bigEndian) {
  if (WriteInt(static_cast<uint32_t>(s.size()), bigEndian) < 0) return -1;
  if (m_capacity - m_writePos < s.size()) return -1;
  if (!s.empty()) std::memcpy(m_data + m_writePos, s.data(), s.size());
  m_writePos += static_cast<uint32_t>(s.size());
  return static_cast<int>(4 + s.size());
}

int BytesStream::ReadBytes(void* out, uint32_t n) {
  if (Remaining() < n) return -1;
  if (n) std::memcpy(out, m_data + m_readPos, n);
  m_readPos += n;
  return static_cast<int>(n);
}

int BytesStream::WriteBytes(const void* in, uint32_t n) {
  if (m_capacity - m_writePos < n) return -1;
  if (n) std::memcpy(m_data + m_writePos, in, n);
  m_writePos += n;
  return static_cast<int>(n);
}

int BytesStream::ReserveBytes(uint32_t n) {
  if (m_capacity - m_writePos < n) return -1;
  m_writePos += n;
  return static_cast<int>(n);
}

// The host is little-endian: the plain family is the little-endian one and
// the reversed family the big-endian one.
int BytesStream::ReadUint8(uint8_t& v) { return ReadInt(v, false); }
int BytesStream::WriteUint8(uint8_t v) { return WriteInt(v, false); }
int BytesStream::ReadUint16(uint16_t& v) { return ReadInt(v, false); }
int BytesStream::WriteUint16(uint16_t v) { return WriteInt(v, false); }
int BytesStream::ReadUint32(uint32_t& v) { return ReadInt(v, false); }
int BytesStream::WriteUint32(uint32_t v) { return WriteInt(v, false); }
int BytesStream::ReadUint64(uint64_t& v) { return ReadInt(v, false); }
int BytesStream::WriteUint64(uint64_t v) { return WriteInt(v, false); }
int BytesStream::ReadString(std::string& s) { return ReadStr(s, false); }
int BytesStream::WriteString(const std::string& s) { return WriteStr(s, false); }

int BytesStream::ReadUint16Reverse(uint16_t& v) { return ReadInt(v, true); }
int BytesStream::WriteUint16Reverse(uint16_t v) { return WriteInt(v, true); }
int BytesStream::ReadUint32Reverse(uint32_t& v) { return ReadInt(v, true); }
int BytesStream::WriteUint32Reverse(uint32_t v) { return WriteInt(v, true); }
int BytesStream::ReadUint64Reverse(uint64_t& v) { return ReadInt(v, true); }
int BytesStream::WriteUint64Reverse(uint64_t v) { return WriteInt(v, true); }

int BytesStream::ReadUint16FromBE(uint16_t& v) { return ReadInt(v, true); }
int BytesStream::WriteUint16ToBE(uint16_t v) { return WriteInt(v, true); }
int BytesStream::ReadUint32FromBE(uint32_t& v) { return ReadInt(v, true); }
int BytesStream::WriteUint32ToBE(uint32_t v) { return WriteInt(v, true); }
int BytesStream::ReadUint64FromBE(uint64_t& v) { return ReadInt(v, true); }
int BytesStream::WriteUint64ToBE(uint64_t v) { return WriteInt(v, true); }
int BytesStream::ReadStringFromBE(std::string& s) { return ReadStr(s, true); }
int BytesStream::WriteStringToBE(const std::string& s) { return WriteStr(s, true); }

int BytesStream::ReadUint16FromLE(uint16_t& v) { return ReadInt(v, false); }
int BytesStream::WriteUint16ToLE(uint16_t v) { return WriteInt(v, false); }
int BytesStream::ReadUint32FromLE(uint32_t& v) { return ReadInt(v, false); }
int BytesStream::WriteUint32ToLE(uint32_t v) { return WriteInt(v, false); }
int BytesStream::ReadUint64FromLE(uint64_t& v) { return ReadInt(v, false); }
int BytesStream::WriteUint64ToLE(uint64_t v) { return WriteInt(v, false); }
int BytesStream::ReadStringFromLE(std::string& s) { return ReadStr(s, false); }
int BytesStream::WriteStringToLE(const std::string& s) { return WriteStr(s, false); }

}  // namespace PTL
