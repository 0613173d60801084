// QjDatagramUtils: the hub's datagram cipher. The first 12 bytes (version,
// sequence number, body length) stay plain; the rest is AES-128 in ECB mode
// after PKCS#7 padding, under the MD5 digest of the datagram's first 8
// bytes. An n-byte datagram encrypts to 12 + 16 * ((n - 12) / 16 + 1).
// Decryption keeps the padding and drops a trailing partial block.
#pragma once

#include <cstdint>
#include <string>

class QjDatagramUtils {
 public:
  static constexpr uint32_t kPlain = 12;

  static uint32_t encryptDatagramLength(uint32_t n);
  // 0 and *outLen set; -1 on null buffers, n < 12 or a short output. In and
  // out may be the same buffer.
  static int encryptDatagram(const char* in, uint32_t n, char* out, uint32_t* outLen);
  static int decryptDatagram(const char* in, uint32_t n, char* out, uint32_t* outLen);
  static std::string& encryptDatagram(std::string& text, int* err);
  static std::string& decryptDatagram(std::string& text, int* err);
  QjDatagramUtils& encryptDatagramCopy(const std::string& text, int* err);
  QjDatagramUtils& decryptDatagramCopy(const std::string& text, int* err);
  const std::string& result() const { return m_result; }

 private:
  std::string m_result;
};
