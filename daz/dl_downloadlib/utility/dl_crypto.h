// Base64 codec of the engine (standard RFC 4648 alphabet with "=" padding),
// used for the settings file, Base64-wrapped JSON files and statistics; and
// the SHA-1, MD5 and SHA-256 digests of the content ids, config names and
// statistics; single AES blocks for the hub datagram cipher; and the AES-ECB
// buffer cipher of report packets, whose clear header is left readable.
//
// Header-only on purpose: the foundation layer (settings, JSON files) uses it
// and must not link against the statistics module it sits below.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace DlCrypto {

namespace detail {

inline constexpr int StdBase64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

inline constexpr int UrlBase64Value(unsigned char c) {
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

// 256-entry value tables of both alphabets (-1 outside), so that the
// lenient decoder does one load per character.
struct ValueTable {
  int8_t v[256];
};
inline constexpr ValueTable MakeValueTable(bool url) {
  ValueTable t{};
  for (int c = 0; c < 256; ++c) {
    t.v[c] = static_cast<int8_t>(url ? UrlBase64Value(static_cast<unsigned char>(c))
                                     : StdBase64Value(static_cast<unsigned char>(c)));
  }
  return t;
}
inline constexpr ValueTable kStdValues = MakeValueTable(false);
inline constexpr ValueTable kUrlValues = MakeValueTable(true);

// The lenient decoder: every character outside the alphabet, "=" included,
// is skipped wherever it stands. Groups of 4 give 3 bytes; a last group of
// 2 or 3 characters gives 1 or 2 bytes (its spare low bits dropped), a lone
// last character makes the text malformed: -1. dst needs room for
// LooseDecodedLength() bytes.
inline long DecodeBase64Loose(const unsigned char* data, size_t length, unsigned char* dst,
                              const ValueTable& table) {
  size_t o = 0;
  uint32_t quad = 0;
  int have = 0;
  size_t i = 0;
  // Whole groups of four alphabet characters, the usual case, go at once.
  for (; i + 4 <= length && have == 0; i += 4) {
    const int a = table.v[data[i]], b = table.v[data[i + 1]], c = table.v[data[i + 2]],
              d = table.v[data[i + 3]];
    if ((a | b | c | d) < 0) break;
    const uint32_t g = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6) | uint32_t(d);
    dst[o] = static_cast<unsigned char>(g >> 16);
    dst[o + 1] = static_cast<unsigned char>(g >> 8);
    dst[o + 2] = static_cast<unsigned char>(g);
    o += 3;
  }
  for (; i < length; ++i) {
    int v = table.v[data[i]];
    if (v < 0) continue;
    quad = (quad << 6) | static_cast<uint32_t>(v);
    if (++have == 4) {
      dst[o++] = static_cast<unsigned char>(quad >> 16);
      dst[o++] = static_cast<unsigned char>(quad >> 8);
      dst[o++] = static_cast<unsigned char>(quad);
      quad = 0;
      have = 0;
    }
  }
  if (have == 1) return -1;
  if (have == 2) {
    dst[o++] = static_cast<unsigned char>(quad >> 4);
  } else if (have == 3) {
    dst[o++] = static_cast<unsigned char>(quad >> 10);
    dst[o++] = static_cast<unsigned char>(quad >> 2);
  }
  return static_cast<long>(o);
}

// Bytes the lenient decoder produces, -1 when the text is malformed.
inline long LooseDecodedLength(const unsigned char* data, size_t length, const ValueTable& table) {
  size_t chars = 0;
  for (size_t i = 0; i < length; ++i) chars += table.v[data[i]] >= 0 ? 1 : 0;
  if (chars % 4 == 1) return -1;
  return static_cast<long>(chars / 4 * 3 + (chars % 4 == 0 ? 0 : chars % 4 - 1));
}

inline constexpr char kStdAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
inline constexpr char kUrlAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Room an encoder of n bytes needs: the text and its closing zero byte.
inline size_t EncodedRoom(size_t n) { return (n + 2) / 3 * 4 + 1; }

// Writes the text of data (with "=" padding to a multiple of 4 when pad is
// set) and a zero byte into out, which holds EncodedRoom(length) bytes.
// Returns the text length without the zero byte.
inline size_t EncodeBase64(const unsigned char* data, size_t length, char* out,
                           const char* alphabet, bool pad) {
  size_t o = 0;
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    out[o++] = alphabet[(v >> 18) & 63];
    out[o++] = alphabet[(v >> 12) & 63];
    out[o++] = alphabet[(v >> 6) & 63];
    out[o++] = alphabet[v & 63];
  }
  size_t rest = length - i;
  if (rest > 0) {
    uint32_t v = uint32_t{data[i]} << 16;
    if (rest == 2) v |= uint32_t{data[i + 1]} << 8;
    out[o++] = alphabet[(v >> 18) & 63];
    out[o++] = alphabet[(v >> 12) & 63];
    if (rest == 2) out[o++] = alphabet[(v >> 6) & 63];
    if (pad) {
      if (rest == 1) out[o++] = '=';
      out[o++] = '=';
    }
  }
  out[o] = '\0';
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
  size_t encOutLen() const { return detail::EncodedRoom(m_length); }

  // Writes the Base64 text (padded to a multiple of 4, no line breaks) and a
  // zero byte into out, which must hold encOutLen() bytes. Returns the text
  // length without the zero byte; 0 for an empty input.
  size_t encodeTo(char* out) const {
    return detail::EncodeBase64(m_data, m_length, out, detail::kStdAlphabet, true);
  }

  // Room decodeTo needs.
  size_t decOutLen() const { return (m_length + 3) / 4 * 3; }

  // Decodes a complete text (a length that is a multiple of 4) into out
  // (decOutLen() bytes), skipping every character outside the alphabet.
  // Returns the byte count; 0 for another length or a malformed text.
  size_t decodeTo(void* out) const {
    if (m_length % 4 != 0) return 0;
    long n = detail::DecodeBase64Loose(m_data, m_length, static_cast<unsigned char*>(out),
                                       detail::kStdValues);
    return n < 0 ? 0 : static_cast<size_t>(n);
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
// "/"). Statistics use the lenient decoder; links and play URLs use the
// strict one: "=" padding is optional, but any other character outside the
// alphabet makes the whole text invalid, since a text that only looks like
// Base64 must not turn into a wrong URL.
class Base64URL {
 public:
  Base64URL(const void* data, size_t length)
      : m_data(static_cast<const unsigned char*>(data)), m_length(data != nullptr ? length : 0) {}

  // Room encodeTo needs: the text and its closing zero byte.
  size_t encOutLen() const { return detail::EncodedRoom(m_length); }

  // Writes the URL-safe text without padding and a zero byte into out
  // (encOutLen() bytes). Returns the text length; 0 for an empty input.
  size_t encodeTo(char* out) const {
    return detail::EncodeBase64(m_data, m_length, out, detail::kUrlAlphabet, false);
  }

  // Room either decoder may need.
  size_t decOutLen() const { return (m_length + 3) / 4 * 3; }

  // Lenient: characters outside the alphabet ("=" too) are skipped. Returns
  // the byte count; 0 for an empty or malformed text (a lone last character).
  size_t decodeTo(void* out) const {
    long n = detail::DecodeBase64Loose(m_data, m_length, static_cast<unsigned char*>(out),
                                       detail::kUrlValues);
    return n < 0 ? 0 : static_cast<size_t>(n);
  }

  // Strict, for links: returns the byte count; 0 for an empty text, a
  // character outside the alphabet, data after padding, more than two "="
  // or a lone trailing character (length 1 modulo 4).
  size_t decodeStrictTo(void* out) const {
    return detail::DecodeBase64(m_data, m_length, static_cast<unsigned char*>(out),
                                &detail::UrlBase64Value, true);
  }

 private:
  const unsigned char* m_data;
  size_t m_length;
};

// Incremental SHA-1, SHA-256 (FIPS 180-4) and MD5 over OpenSSL's EVP
// interface. Construction starts a digest; update feeds bytes; finish writes
// the digest (20, 32 or 16 bytes). An object digests one message.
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

class SHA256 : public EvpDigest {
 public:
  static constexpr size_t kDigestLength = 32;
  SHA256() : EvpDigest(EVP_sha256()) {}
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
           EVP_CipherInit_ex(m_ctx, cipher, nullptr, static_cast<const unsigned char*>(key),
                             nullptr, encrypt ? 1 : 0) == 1 &&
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

// AES-128-ECB over buffer[offset, length) in place, with PKCS#7 padding;
// the bytes before offset (a packet's clear header) stay as they are. The
// buffer must have room for length + 16 bytes; length becomes offset plus
// the padded size. Returns 0; -1 for no buffer or key, or an offset past the
// length; -2 when the cipher cannot be set up.
inline int known_key_aes_encrypt(unsigned char* buffer, uint32_t& length, const unsigned char* key,
                                 uint32_t offset) {
  if (buffer == nullptr || key == nullptr || offset > length) return -1;
  AESEnc aes(key, 128);
  const uint32_t data = length - offset;
  const uint32_t pad = 16 - data % 16;
  std::memset(buffer + length, static_cast<int>(pad), pad);
  const uint32_t total = data + pad;
  for (uint32_t i = 0; i < total; i += 16) {
    if (!aes.encrypt(buffer + offset + i, buffer + offset + i)) return -2;
  }
  length = offset + total;
  return 0;
}

// The reverse of known_key_aes_encrypt, in place. Returns 0 with length
// reduced by the padding; -1 for no buffer or key; -2 when the data part is
// not a whole number of blocks (or the offset lies past the length); -3 when
// the cipher cannot be set up; -4 for bad padding: no data, or a last byte
// of 0 or above 16.
inline int known_key_aes_decrypt(unsigned char* buffer, uint32_t& length, const unsigned char* key,
                                 uint32_t offset) {
  if (buffer == nullptr || key == nullptr) return -1;
  if (offset > length || (length - offset) % 16 != 0) return -2;
  if (length == offset) return -4;
  AESDec aes(key, 128);
  for (uint32_t i = offset; i < length; i += 16) {
    if (!aes.decrypt(buffer + i, buffer + i)) return -3;
  }
  const unsigned char pad = buffer[length - 1];
  if (pad == 0 || pad > 16) return -4;
  length -= pad;
  return 0;
}

}  // namespace DlCrypto
