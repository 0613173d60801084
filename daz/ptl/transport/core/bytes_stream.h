// A bounded cursor over a byte buffer, through which every command is
// encoded and decoded. Each operation returns the bytes it read or wrote,
// or -1 when they do not fit; a failed operation moves nothing, except that
// a string operation that fails after its length field stays past that
// field (callers abandon the stream after the first failure).
#pragma once

#include <cstdint>
#include <string>

namespace PTL {

class BytesStream {
 public:
  static constexpr uint32_t kMaxStringLength = 10485760;  // 10 MiB

  BytesStream() = default;
  // For encoding: an empty buffer of `capacity` bytes.
  BytesStream(unsigned char* data, uint32_t capacity)
      : m_data(data), m_capacity(data ? capacity : 0) {}
  // For decoding: `length` bytes of data.
  static BytesStream ForReading(const unsigned char* data, uint32_t length);

  uint32_t Capacity() const { return m_capacity; }
  uint32_t ReadPos() const { return m_readPos; }
  uint32_t WritePos() const { return m_writePos; }
  uint32_t Remaining() const { return m_writePos - m_readPos; }
  const unsigned char* ReadPtr() const { return m_data + m_readPos; }
  // Skips n readable bytes; -1 when fewer are left.
  int Skip(uint32_t n);

  int ReadUint8(uint8_t& v);
  int WriteUint8(uint8_t v);
  int ReadUint16(uint16_t& v);
  int WriteUint16(uint16_t v);
  int ReadUint32(uint32_t& v);
  int WriteUint32(uint32_t v);
  int ReadUint64(uint64_t& v);
  int WriteUint64(uint64_t v);
  int ReadString(std::string& s);
  int WriteString(const std::string& s);

  int ReadUint16Reverse(uint16_t& v);
  int WriteUint16Reverse(uint16_t v);
  int ReadUint32Reverse(uint32_t& v);
  int WriteUint32Reverse(uint32_t v);
  int ReadUint64Reverse(uint64_t& v);
  int WriteUint64Reverse(uint64_t v);

  int ReadUint16FromBE(uint16_t& v);
  int WriteUint16ToBE(uint16_t v);
  int ReadUint32FromBE(uint32_t& v);
  int WriteUint32ToBE(uint32_t v);
  int ReadUint64FromBE(uint64_t& v);
  int WriteUint64ToBE(uint64_t v);
  int ReadStringFromBE(std::string& s);
  int WriteStringToBE(const std::string& s);

  int ReadUint16FromLE(uint16_t& v);
  int WriteUint16ToLE(uint16_t v);
  int ReadUint32FromLE(uint32_t& v);
  int WriteUint32ToLE(uint32_t v);
  int ReadUint64FromLE(uint64_t& v);
  int WriteUint64ToLE(uint64_t v);
  int ReadStringFromLE(std::string& s);
  int WriteStringToLE(const std::string& s);

  // Raw bytes (address fields, payloads).
  int ReadBytes(void* out, uint32_t n);
  int WriteBytes(const void* in, uint32_t n);
  // Room for n bytes that the caller writes itself later, left as it is;
  // -1 when there is less.
  int ReserveBytes(uint32_t n);

 private:
  template <class T>
  int ReadInt(T& v, bool bigEndian);
  template <class T>
  int WriteInt(T v, bool bigEndian);
  int ReadStr(std::string& s, bool bigEndian);
  int WriteStr(const std::string& s, bool bigEndian);

  unsigned char* m_data = nullptr;
  uint32_t m_capacity = 0;
  uint32_t m_readPos = 0;
  uint32_t m_writePos = 0;
};

}  // namespace PTL
