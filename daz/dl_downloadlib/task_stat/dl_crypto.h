// Base64 codec of the engine (standard RFC 4648 alphabet with "=" padding),
// used for the settings file, Base64-wrapped JSON files and statistics; and
// the SHA-1 and MD5 digests of the content ids and config names; and single
// AES blocks for the hub datagram cipher.
//
// Header-only on purpose: the foundation layer (settings, JSON files) uses it
// and must not link against the statistics module it sits below.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>

namespace DlCrypto {

namespace detail {

inline int StdBase64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

inline int UrlBase64Value(unsigned char c) {
  if (c == '-') return 62;
  if (c == '_') return 63;
  return c == '+' || c == '/' ? -1 : StdBase64Value(c);
}

// The decoder of both alphabets. Loose: characters outside the alphabet
// are skipped and a lone last character is dropped. Strict: either makes
// the text invalid, and so do more than two "=". Both refuse data after
// padding. Returns the byte count, 0 for an invalid or empty text; out
// may be the input itself (output never overtakes input).
inline size_t DecodeBase64(const unsigned char* data, size_t length, unsigned char* dst,
                           int (*value)(unsigned char), bool strict) {
  size_t o = 0;
  uint32_t quad = 0;
  int have = 0;
  size_t pads = 0;
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = data[i];
    if (c == '=') {
      if (++pads > 2 && strict) return 0;
      continue;
    }
    int v = value(c);
    if (v < 0) {
      if (strict) return 0;
      continue;
    }
    if (pads > 0) return 0;  // data after padding: not Base64
    quad = (quad << 6) | static_cast<uint32_t>(v);
    if (++have == 4) {
      dst[o++] = static_cast<unsigned char>(quad >> 16);
      dst[o++] = static_cast<unsigned char>(quad >> 8);
      dst[o++] = static_cast<unsigned char>(quad);
      quad = 0;
      have = 0;
    }
  }
  if (have == 1 && strict) return 0;
  if (have == 2) {
    dst[o++] = static_cast<unsigned char>(quad >> 4);
  } else if (have == 3) {
    dst[o++] = static_cast<unsigned char>(quad >> 10);
    dst[o++] = static_cast<unsigned char>(quad >> 2);
  }
  return o;
}

}  // namespace detail

// Works over a caller's buffer, which it neither owns nor copies: the buffer
// must stay alive and unchanged while the object is used (decodeTo2 may write
// into it, see there).
class Base64 {
 public:
  Base64(const void* data, size_t length)
      : m_data(static_cast<const unsigned char*>(data)), m_length(data != nullptr ? length : 0) {}

  // Room encodeTo needs: the text and its closing zero byte.
  size_t encOutLen() const { return (m_length + 2) / 3 * 4 + 1; }

  // Writes the Base64 text (padded to a multiple of 4, no line breaks) and a
  // zero byte into out, which must hold encOutLen() bytes. Returns the text
  // length without the zero byte; 0 for an empty input.
  size_t encodeTo(char* out) const {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t o = 0;
    size_t i = 0;
    for (; i + 3 <= m_length; i += 3) {
      uint32_t v = (uint32_t{m_data[i]} << 16) | (uint32_t{m_data[i + 1]} << 8) | m_data[i + 2];
      out[o++] = kAlphabet[(v >> 18) & 63];
      out[o++] = kAlphabet[(v >> 12) & 63];
      out[o++] = kAlphabet[(v >> 6) & 63];
      out[o++] = kAlphabet[v & 63];
    }
    size_t rest = m_length - i;
    if (rest > 0) {
      uint32_t v = uint32_t{m_data[i]} << 16;
      if (rest == 2) v |= uint32_t{m_data[i + 1]} << 8;
      out[o++] = kAlphabet[(v >> 18) & 63];
      out[o++] = kAlphabet[(v >> 12) & 63];
      out[o++] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
      out[o++] = '=';
    }
    out[o] = '\0';
    return o;
  }

  // Decodes the text into out, which needs m_length * 3 / 4 + 3 bytes and may
  // be the input buffer itself (output never overtakes input). Characters
  // outside the alphabet (line breaks, blanks padding a file) are skipped;
  // missing "=" padding is tolerated: a length of 2 or 3 modulo 4 decodes as
  // if padded, a length of 1 modulo 4 loses its last character. Returns the
  // byte count, or 0 when the text holds no data or has data after padding.
  size_t decodeTo2(void* out) const {
    return detail::DecodeBase64(m_data, m_length, static_cast<unsigned char*>(out),
                                &detail::StdBase64Value, false);
  }

 private:
  const unsigned char* m_data;
  size_t m_length;
};

// URL-safe Base64 (RFC 4648 section 5: "-" and "_" in place of "+" and
// "/"), as links and play URLs carry it: "=" padding is optional, but any
// other character outside the alphabet makes the whole text invalid, since
// a text that only looks like Base64 must not turn into a wrong URL.
class Base64URL {
 public:
  Base64URL(const void* data, size_t length)
      : m_data(static_cast<const unsigned char*>(data)), m_length(data != nullptr ? length : 0) {}

  // Room decodeTo may need.
  size_t decOutLen() const { return m_length / 4 * 3 + 3; }

  // Decodes into out (decOutLen() bytes). Returns the byte count; 0 for an
  // empty text, a character outside the alphabet, data after padding, more
  // than two "=" or a lone trailing character (length 1 modulo 4).
  size_t decodeTo(void* out) const {
    return detail::DecodeBase64(m_data, m_length, static_cast<unsigned char*>(out),
                                &detail::UrlBase64Value, true);
  }

 private:
  const unsigned char* m_data;
  size_t m_length;
};

// Incremental SHA-1 (FIPS 180-4) and MD5 over OpenSSL's EVP interface.
// Construction starts a digest; update feeds bytes; finish writes the digest
// (20 or 16 bytes). An object digests one message.
class EvpDigest {
 public:
  explicit EvpDigest(const EVP_MD* md) : m_ctx(EVP_MD_CTX_new()) {
    if (m_ctx != nullptr) EVP_DigestInit_ex(m_ctx, md, nullptr);
  }
  ~EvpDigest() { EVP_MD_CTX_free(m_ctx); }
  EvpDigest(const EvpDigest&) = delete;
  EvpDigest& operator=(const EvpDigest&) = delete;

  void update(const void* data, size_t length) {
    if (m_ctx != nullptr && length > 0) EVP_DigestUpdate(m_ctx, data, length);
  }
  void finish(void* out) {
    unsigned int n = 0;
    if (m_ctx != nullptr) EVP_DigestFinal_ex(m_ctx, static_cast<unsigned char*>(out), &n);
  }

 private:
  EVP_MD_CTX* m_ctx;
};

class SHA1 : public EvpDigest {
 public:
  static constexpr size_t kDigestLength = 20;
  SHA1() : EvpDigest(EVP_sha1()) {}
};

class MD5 : public EvpDigest {
 public:
  static constexpr size_t kDigestLength = 16;
  MD5() : EvpDigest(EVP_md5()) {}
};

// One AES block at a time, without chaining (the caller does any mode).
// The key is `keyBits` / 8 bytes (128, 192 or 256); an unknown size leaves
// the object unusable and encrypt/decrypt then return false.
class AesBlock {
 public:
  AesBlock(const void* key, int keyBits, bool encrypt) : m_ctx(EVP_CIPHER_CTX_new()) {
    const EVP_CIPHER* cipher = keyBits == 128   ? EVP_aes_128_ecb()
                               : keyBits == 192 ? EVP_aes_192_ecb()
                               : keyBits == 256 ? EVP_aes_256_ecb()
                                                : nullptr;
    m_ok = m_ctx != nullptr && cipher != nullptr &&
           EVP_CipherInit_ex(m_ctx, cipher, nullptr, static_cast<const unsigned char*>(key), nullptr,
                             encrypt ? 1 : 0) == 1 &&
           EVP_CIPHER_CTX_set_padding(m_ctx, 0) == 1;
  }
  ~AesBlock() { EVP_CIPHER_CTX_free(m_ctx); }
  AesBlock(const AesBlock&) = delete;
  AesBlock& operator=(const AesBlock&) = delete;

 protected:
  bool run(const void* in, void* out) {
    int n = 0;
    return m_ok &&
           EVP_CipherUpdate(m_ctx, static_cast<unsigned char*>(out), &n,
                            static_cast<const unsigned char*>(in), kBlock) == 1 &&
           n == kBlock;
  }
  static constexpr int kBlock = 16;

 private:
  EVP_CIPHER_CTX* m_ctx;
  bool m_ok = false;
};

class AESEnc : public AesBlock {
 public:
  AESEnc(const void* key, int keyBits) : AesBlock(key, keyBits, true) {}
  // Encrypts exactly one 16-byte block; in and out may be the same.
  bool encrypt(const void* in, void* out) { return run(in, out); }
};

class AESDec : public AesBlock {
 public:
  AESDec(const void* key, int keyBits) : AesBlock(key, keyBits, false) {}
  // Decrypts exactly one 16-byte block; in and out may be the same.
  bool decrypt(const void* in, void* out) { return run(in, out); }
};

}  // namespace DlCrypto
