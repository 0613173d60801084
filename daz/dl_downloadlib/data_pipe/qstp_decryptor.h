// QstpDecryptor: the URL format and the byte-stream cipher of QSTP play URLs.
//
// A QSTP URL is an http(s) URL whose query names a hidden data server in an
// encrypted block ("xp"), the file size ("f") and optionally QUIC ("qc").
// The engine connects to that server and scrambles both directions with a
// byte-stream cipher keyed by a random 16-byte connection key, which goes to
// the server once, RSA-wrapped (EncryptHeader). Plain HTTP URLs that carry
// "alt", "g", "f", "e" and "ui" have their bodies scrambled by the same cipher
// under a digest of those parameters.
//
// A small value object, copied freely: a pipe keeps one copy per direction,
// both starting from the same key at position 0. Engine main thread only.
#pragma once

#include <cstdint>
#include <string>

class Uri;

class QstpDecryptor {
 public:
  // The cipher's fixed addend, shared by both ends of a connection.
  static constexpr uint8_t kCipherAddend = 0x3d;

  // What a QSTP URL names.
  struct QstpUrlInfo {
    uint64_t fileSize = 0;
    std::string host;  // IPv6 addresses keep their brackets
    uint16_t port = 0;
    uint8_t keyType = 0;
    uint8_t keyIndex = 0;
    bool quic = false;
  };

  // Resets the decryptor for `uri`: unless `httpOnly`, tries the QSTP path
  // (GeneratorKeyFromQstpURL); when that is skipped or fails, the HTTP path.
  void Init(const Uri& uri, const std::string& prefix, bool httpOnly);
  // The QSTP path: on a QSTP URL sets the flag and key type; with key type 1
  // and a known key index makes a fresh random connection key. True when a
  // key was made.
  bool GeneratorKeyFromQstpURL(const Uri& uri, const std::string& prefix);
  // The HTTP path: "alt" 1 keys with the MD5 of upper-cased g+e+ui, "alt" 2
  // with the SHA-256 of upper-cased g+f+e+ui; otherwise no key.
  void GeneratorKeyFromHttpURL(const Uri& uri);

  // Decodes a QSTP URL; false when it is none (outside input: any text).
  static bool ParseQstpURL(const Uri& uri, QstpUrlInfo& out);
  static bool IsQstpURL(const Uri& uri, bool& quic);
  static bool IsQstpURL(const std::string& url, bool& quic);

  // The cipher, both directions alike; in == out is allowed. Without a key
  // the bytes are copied.
  void EncryptData(const char* in, char* out, uint64_t length) { Transform(in, out, length); }
  void DecryptData(const char* in, char* out, uint64_t length) { Transform(in, out, length); }

  // (is-QSTP << 16) | (key type << 8) | key kind; reported as
  // "OriginKeyType".
  uint32_t KeyType() const {
    return static_cast<uint32_t>(m_isQstp) << 16 | static_cast<uint32_t>(m_keyType) << 8 |
           m_keyKind;
  }
  // The key header of a QSTP connection: key type, key index, the
  // connection key RSA-wrapped (PKCS #1 v1.5) with the public key of that
  // index. Empty when there is no such key or the wrap fails.
  std::string EncryptHeader() const;

  bool IsQstp() const { return m_isQstp != 0; }
  uint32_t KeyLength() const { return m_keyLength; }
  const uint8_t* KeyBytes() const { return m_key; }
  // Sets the raw key (tests and the fuzz target): 0, 16 or 32 bytes.
  void SetKeyForTest(const uint8_t* key, uint32_t length);

  // The DER bytes of the RSA public key of an index (1 to 3), from the
  // settings or the built-in defaults; empty for another index.
  static std::string PublicKeyDer(uint8_t index);

 private:
  void Transform(const char* in, char* out, uint64_t length);
  // One byte at key position p; the next position.
  uint32_t Step(uint32_t p, char in, char& out);
  // L bytes from key position 0 (L is the key length).
  template <uint32_t L>
  void Turn(const char* in, char* out);
  // Whole turns of a 16-byte key in vector registers; the bytes done.
  uint64_t Turns16(const char* in, char* out, uint64_t length);

  uint8_t m_isQstp = 0;
  uint8_t m_keyType = 0;
  uint8_t m_keyKind = 0;
  uint8_t m_key[33] = {};
  uint32_t m_keyLength = 0;
  uint32_t m_position = 0;
};
