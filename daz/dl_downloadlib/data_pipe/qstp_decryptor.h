// QstpDecryptor: the per-resource decryptor of the QSTP scheme, copied by
// value into the HTTP pipes. With an empty key (the only kind so far) it
// passes bytes unchanged.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

class Uri;

class QstpDecryptor {
 public:
  // Resets the decryptor for `uri`. No key material is known yet, so the key
  // stays empty.
  void Init(const Uri& uri, const std::string& key, bool fromHttpUrl) { m_keyType = 0; }
  // 0: no key.
  uint32_t KeyType() const { return m_keyType; }
  // Copies `length` bytes (in and out may be the same buffer).
  void DecryptData(const char* in, char* out, uint64_t length) const {
    if (in != out && length != 0) std::memmove(out, in, length);
  }

 private:
  uint32_t m_keyType = 0;
};
