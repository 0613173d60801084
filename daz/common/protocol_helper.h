// ProtocolHelper: a cursor over a caller's buffer for the hub's binary
// records. Integers are copied in host byte order (little-endian on the
// wire); a wire string is a u32 count and that many bytes. A read past the
// end fails without moving the cursor (except getString(int*), which
// consumes the count when the bytes are missing).
#pragma once

#include <cstdint>
#include <string>

class ProtocolHelper {
 public:
  ProtocolHelper(char* buffer, int size) { reset(buffer, size); }
  void reset(char* buffer, int size) {
    m_buffer = buffer;
    m_size = size;
    m_off = 0;
  }

  // New offset, or -1 when the bytes do not fit.
  int push(const char* data, int n);
  int pushString(const std::string& text);
  template <class T>
  int pushInt(T value) {
    return push(reinterpret_cast<const char*>(&value), sizeof(value));
  }

  int get(char* out, int n);
  uint8_t getUint8(int* status) { return getInt<uint8_t>(status); }
  uint16_t getUint16(int* status) { return getInt<uint16_t>(status); }
  uint32_t getUint32(int* status) { return getInt<uint32_t>(status); }
  uint64_t getUint64(int* status) { return getInt<uint64_t>(status); }
  std::string getString(int* status);
  std::string getString(unsigned n, int* status);
  int getString(char* out, int n);
  const char* getBuf(int n, int* status);
  char* dupBuf(int n, int* status);
  // Takes *n bytes, percent-decodes them into the zero-filled `out` (at
  // most outSize bytes); *n becomes the bytes copied. 1, or -1 when fewer
  // than *n bytes remain.
  int getUtf8(char* out, int outSize, unsigned* n);
  // A u32 count, then getUtf8 into a new zero-filled buffer of 4 x count + 1
  // bytes (the caller frees it); null on failure.
  char* dupUtf8(unsigned* n);
  // The known suffix of `name` (lower-cased in place) without its dot into
  // `out` (16 bytes zeroed first); 1 and *n its length, or -1.
  static int getFileSuffix(char* out, char* name, unsigned* n);
  int getOff() const { return m_off; }
  int getRemain() const { return m_size - m_off; }

 private:
  template <class T>
  T getInt(int* status) {
    T value = 0;
    *status = get(reinterpret_cast<char*>(&value), sizeof(value)) == 1 ? 1 : -1;
    return *status == 1 ? value : 0;
  }

  char* m_buffer = nullptr;
  int m_size = 0;
  int m_off = 0;
};
