/*
 * Recognises QSTP URLs, sets up a cipher key for a URL and runs the byte-stream cipher over its
 * data. Init clears the state and picks the key: a random one on the QSTP path, otherwise a digest
 * of query parameters, or none. Transform rewrites m_key and moves m_position with the bytes it
 * handles, so calls must follow stream order and each direction needs its own copy. EncryptHeader
 * wraps m_key as it stands, so it has to run before data passes through the same object.
 */
#include "data_pipe/qstp_decryptor.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cctype>
#include <cstring>
#include <map>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "utility/uri.h"
#include "dl_downloadlib/utility/hub_constants.h"
#include "utility/setting.h"
#include "utility/err_names.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace {

SLogId s_logId("QstpDecryptor");

// Falls back to the default also while no Setting instance exists.
std::string SettingText(const std::string& key, const std::string& def) {
  const Setting* setting = SingletonEx<Setting>::GetInstance();
  return setting != nullptr ? setting->GetString(hubconst::kSection, key, def) : def;
}

// `url` picks one alphabet and shuts out the other: with it, '-' is 62 and '+' gives -1.
int Base64Value(unsigned char c, bool url) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == (url ? '-' : '+')) return 62;
  if (c == (url ? '_' : '/')) return 63;
  return -1;
}

// Base64 without line breaks; trailing "=" padding is allowed. False on any
// other character.
bool Base64Decode(const std::string& text, bool url, std::string& out) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] == '=') --end;
  // Padding is counted but not required, so "TWE" and "TWE=" decode alike.
  if (text.size() - end > 2) return false;
  out.clear();
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < end; ++i) {
    const int v = Base64Value(static_cast<unsigned char>(text[i]), url);
    if (v < 0) return false;
    // Older bits fall off the top of the unsigned accumulator; at most 12 bits are pending. For
    // "TWE", 19 and 22 give 1238, and 1238 >> 4 is 'M'; adding 4 gives 79236, whose bits above the
    // lowest two end in 97, 'a'.
    acc = acc << 6 | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>(acc >> bits & 0xff));
    }
  }
  // A single leftover character cannot carry a byte.
  return end % 4 != 1;
}

// Decrypts in place; `data` is replaced only on success. Padding is off, so the length must be a
// multiple of 16 or the final call fails.
bool AesEcbDecrypt(const uint8_t key[16], std::string& data) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  int n = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
    return false;
  }
  // EVP_DecryptUpdate may need room for one block beyond the input length.
  std::string out(data.size() + 16, '\0');
  int total = 0;
  if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<uint8_t*>(out.data()), &n,
                        reinterpret_cast<const uint8_t*>(data.data()),
                        static_cast<int>(data.size())) != 1) {
    return false;
  }
  total = n;
  if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<uint8_t*>(out.data()) + total, &n) != 1)
    return false;
  total += n;
  out.resize(static_cast<size_t>(total));
  data.swap(out);
  return true;
}

// `out` needs room for the whole digest: 16 bytes for MD5, 32 for SHA-256, both within m_key.
bool Digest(const EVP_MD* md, const std::string& text, uint8_t* out) {
  unsigned int n = 0;
  return EVP_Digest(text.data(), text.size(), out, &n, md, nullptr) == 1;
}

std::string Upper(std::string text) {
  // toupper is undefined for negative values, hence the cast before the call.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Decimal digits only, within the range; false otherwise.
bool Decimal(const std::string& text, uint64_t max, uint64_t& out) {
  if (text.empty()) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // Tested before the multiplication, so v cannot wrap. With max 65535 and v 6553, digit 5
    // passes (65530 / 10 = 6553) and digit 6 fails (65529 / 10 = 6552). `max` must be at least 9,
    // or max - d would wrap.
    if (v > (max - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

// A missing parameter and an empty one look the same to the caller.
std::string Param(const std::map<std::string, std::string>& params, const char* name) {
  const auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

}  // namespace

std::string QstpDecryptor::PublicKeyDer(uint8_t index) {
  // Also guards the table access below, where index 1 is entry 0.
  if (index < 1 || index > 3) return std::string();
  const std::string text =
      SettingText(hubconst::kQstpRsaPubKeySettingPrefix + std::to_string(index),
                  hubconst::kQstpRsaPubKeys[index - 1]);
  std::string der;
  if (!Base64Decode(text, false, der)) return std::string();
  return der;
}

// The decrypted block holds a mask byte, key type, key index, host length and then the address.
// `out` is written only after every check has passed.
bool QstpDecryptor::ParseQstpURL(const Uri& uri, QstpUrlInfo& out) {
  if (uri.query().empty()) return false;
  std::map<std::string, std::string> params;
  uri.query(params);
  const std::string f = Param(params, "f");
  const auto xpIt = params.find("xp");
  if (f.empty() || xpIt == params.end()) return false;

  std::string block;
  if (!Base64Decode(xpIt->second, true, block) || block.empty() || block.size() % 16 != 0)
    return false;
  const std::string keyText = SettingText(hubconst::kQstpXpKeySetting, hubconst::kQstpXpKey);
  // AES-128 reads exactly 16 bytes through the bare pointer, so a setting of another length has to
  // stop here.
  if (keyText.size() != 16) return false;
  if (!AesEcbDecrypt(reinterpret_cast<const uint8_t*>(keyText.data()), block)) return false;
  // The block is at least 16 bytes here, so bytes 0 to 3 exist. Byte 0 masks the others and stays
  // as it is: with mask 0x5a, a stored 0x5b means 1.
  const uint8_t mask = static_cast<uint8_t>(block[0]);
  for (size_t i = 1; i < block.size(); ++i)
    block[i] = static_cast<char>(static_cast<uint8_t>(block[i]) ^ mask);

  const uint8_t keyType = static_cast<uint8_t>(block[1]);
  const uint8_t keyIndex = static_cast<uint8_t>(block[2]);
  const size_t hostLength = static_cast<uint8_t>(block[3]);
  // A 16-byte block leaves 12 bytes after the four leading ones: length 12 passes, 13 does not.
  if (hostLength < 1 || hostLength > block.size() - 4) return false;
  const std::string address = block.substr(4, hostLength);

  // The colons inside an IPv6 address must not be taken for the port separator, so the search
  // starts at the closing bracket. In "[::1]:8080" that is position 4, and the colon found is at
  // 5.
  size_t from = 0;
  if (address[0] == '[') {
    const size_t close = address.find(']', 1);
    if (close == std::string::npos) return false;
    from = close;
  }
  const size_t colon = address.find(':', from);
  std::string host = address;
  // This port stands when the address has no colon or nothing after it.
  uint64_t port = uri.port() != 0 ? uri.port() : Uri::default_port_for(uri.schema_type());
  if (colon != std::string::npos) {
    host = address.substr(0, colon);
    const std::string portText = address.substr(colon + 1);
    if (!portText.empty() && !Decimal(portText, 65535, port)) return false;
  }
  if (port == 0 || host.empty()) return false;

  uint64_t size = 0;
  // An unreadable "f" does not reject the URL: "12a" gives size 0.
  if (!Decimal(f, UINT64_MAX, size)) size = 0;
  out.fileSize = size;
  out.host = host;
  out.port = static_cast<uint16_t>(port);
  out.keyType = keyType;
  out.keyIndex = keyIndex;
  out.quic = Param(params, "qc") == "1";
  return true;
}

bool QstpDecryptor::IsQstpURL(const Uri& uri, bool& quic) {
  QstpUrlInfo info;
  const bool ok = ParseQstpURL(uri, info);
  // `quic` is written on failure too, as false.
  quic = ok && info.quic;
  return ok;
}

bool QstpDecryptor::IsQstpURL(const std::string& url, bool& quic) {
  quic = false;
  Uri uri;
  if (!Uri::ParseUrl(url, uri)) return false;
  return IsQstpURL(uri, quic);
}

// m_key keeps its old bytes, but length 0 keeps Transform from using them. A failed QSTP attempt
// may leave its flag and key type set when the HTTP path runs.
void QstpDecryptor::Init(const Uri& uri, const std::string& prefix, bool httpOnly) {
  m_isQstp = 0;
  m_keyType = 0;
  m_keyKind = 0;
  m_keyLength = 0;
  m_position = 0;
  if (!httpOnly && GeneratorKeyFromQstpURL(uri, prefix)) return;
  GeneratorKeyFromHttpURL(uri);
}

bool QstpDecryptor::GeneratorKeyFromQstpURL(const Uri& uri, const std::string&) {
  QstpUrlInfo info;
  if (!ParseQstpURL(uri, info)) return false;
  // Set before the key checks, so KeyType and IsQstp still tell of a QSTP URL when no key could be
  // made.
  m_isQstp = 1;
  m_keyType = info.keyType;
  // Only the base64 is tested here; whether the bytes form an RSA key shows in EncryptHeader.
  if (info.keyType != 1 || PublicKeyDer(info.keyIndex).empty()) return false;
  // The connection key must not be guessable: it comes from the system's
  // cryptographic generator, never from the URL or a plain generator.
  uint8_t key[16];
  if (!random_bytes_secure(key, sizeof(key))) {
    SLOG_ERROR(s_logId, "no random connection key");
    return false;
  }
  std::memcpy(m_key, key, sizeof(key));
  m_keyKind = info.keyIndex;
  m_keyLength = 16;
  m_position = 0;
  return true;
}

void QstpDecryptor::GeneratorKeyFromHttpURL(const Uri& uri) {
  std::map<std::string, std::string> params;
  uri.query(params);
  const std::string alt = Param(params, "alt"), g = Param(params, "g"), f = Param(params, "f"),
                    e = Param(params, "e"), ui = Param(params, "ui");
  uint64_t kind = 0;
  // Each early return leaves the key length at the 0 that Init set.
  if (!Decimal(alt, 255, kind)) return;
  if (kind == 1 && !g.empty() && !e.empty() && !ui.empty()) {
    // The texts are joined without separators: gCid9, eXp and uSer are hashed as "GCID9EXPUSER".
    if (!Digest(EVP_md5(), Upper(g + e + ui), m_key)) return;
    m_keyKind = 1;
    m_keyLength = 16;
  } else if (kind == 2 && !g.empty() && !f.empty() && !e.empty() && !ui.empty()) {
    if (!Digest(EVP_sha256(), Upper(g + f + e + ui), m_key)) return;
    m_keyKind = 2;
    m_keyLength = 32;
  } else {
    return;
  }
  m_position = 0;
}

void QstpDecryptor::SetKeyForTest(const uint8_t* key, uint32_t length) {
  // Any other length is ignored and the previous key stays in force.
  if (length != 0 && length != 16 && length != 32) return;
  if (length != 0) std::memcpy(m_key, key, length);
  m_keyLength = length;
  m_position = 0;
}

// The result does not depend on how the stream is cut into calls. With a 16-byte key at position 5
// and 40 bytes, 11 single steps reach position 0, one whole turn takes 16, and 13 steps leave
// position 13.
void QstpDecryptor::Transform(const char* in, char* out, uint64_t length) {
  if (length == 0) return;
  if (m_keyLength == 0) {
    // memmove, because the two buffers may overlap.
    if (in != out) std::memmove(out, in, length);
    return;
  }
  const uint32_t l = m_keyLength;
  uint32_t p = m_position;
  uint64_t i = 0;
  // Byte by byte up to the start of a turn of the key, whole turns at once,
  // then byte by byte again.
  for (; i < length && p != 0; ++i) p = Step(p, in[i], out[i]);
  if (l == 16) {
#if defined(__SSE2__)
    // Takes every whole turn, so the loop below finds work only in builds without SSE2.
    i += Turns16(in + i, out + i, length - i);
#endif
    for (; length - i >= 16; i += 16) Turn<16>(in + i, out + i);
  } else if (l == 32) {
    for (; length - i >= 32; i += 32) Turn<32>(in + i, out + i);
  }
  for (; i < length; ++i) p = Step(p, in[i], out[i]);
  m_position = p;
}

// The key evolves without looking at the data, and k - (k - x) is x, so one operation serves both
// directions. Key byte 0x10 with successor 0x20 becomes 0x10 ^ 0x5d = 0x4d; input 0x41 gives 0x0c,
// and 0x4d - 0x0c gives 0x41 back.
uint32_t QstpDecryptor::Step(uint32_t p, char in, char& out) {
  uint32_t q = p + 1;
  if (q == m_keyLength) q = 0;
  m_key[p] = static_cast<uint8_t>(m_key[p] ^ static_cast<uint8_t>(m_key[q] + kCipherAddend));
  out = static_cast<char>(static_cast<uint8_t>(m_key[p] - static_cast<uint8_t>(in)));
  return q;
}

#if defined(__SSE2__)
// Turn<16> over every whole 16 bytes, the key held in one vector register
// throughout; the bytes done.
uint64_t QstpDecryptor::Turns16(const char* in, char* out, uint64_t length) {
  const __m128i addend = _mm_set1_epi8(static_cast<char>(kCipherAddend));
  const __m128i last = _mm_slli_si128(_mm_set1_epi32(-1), 15);  // byte 15 only
  __m128i key = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_key));
  uint64_t done = 0;
  for (; length - done >= 16; done += 16) {
    // Bytes 0-14 from their successors as they were; byte 15 from byte 0's
    // new value.
    const __m128i next = _mm_xor_si128(key, _mm_add_epi8(_mm_srli_si128(key, 1), addend));
    // The byte shift fed a zero into place 15 of `next`, so that byte is not valid yet; `tail` has
    // the right one there.
    const __m128i tail = _mm_xor_si128(key, _mm_slli_si128(_mm_add_epi8(next, addend), 15));
    key = _mm_or_si128(_mm_andnot_si128(last, next), _mm_and_si128(last, tail));
    const __m128i data = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
    // The input was loaded before this store, which is what allows in == out.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), _mm_sub_epi8(key, data));
  }
  // The single steps that follow read m_key, so the register has to be written back before
  // returning.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(m_key), key);
  return done;
}
#endif

// One turn over the key from position 0. Each byte but the last is updated
// from its successor as the previous turn left it, so those updates do not
// depend on one another and run side by side; only the last byte takes the
// first byte's new value. `in` and `out` may be the same bytes.
template <uint32_t L>
void QstpDecryptor::Turn(const char* in, char* out) {
  // Loops of a fixed whole width, so that the compiler can use vector
  // instructions.
  uint8_t succ[L];
  std::memcpy(succ, m_key + 1, L - 1);
  // A placeholder that keeps the loop at full width; the result for the last byte is overwritten
  // after it.
  succ[L - 1] = 0;
  uint8_t next[L];
  for (uint32_t j = 0; j < L; ++j) {
    next[j] = static_cast<uint8_t>(m_key[j] ^ static_cast<uint8_t>(succ[j] + kCipherAddend));
  }
  next[L - 1] = static_cast<uint8_t>(m_key[L - 1] ^ static_cast<uint8_t>(next[0] + kCipherAddend));
  uint8_t data[L];
  std::memcpy(data, in, L);
  for (uint32_t j = 0; j < L; ++j) data[j] = static_cast<uint8_t>(next[j] - data[j]);
  std::memcpy(out, data, L);
  std::memcpy(m_key, next, L);
}

std::string QstpDecryptor::EncryptHeader() const {
  if (m_isQstp != 1 || m_keyType != 1 || m_keyKind == 0) return std::string();
  const std::string der = PublicKeyDer(m_keyKind);
  // d2i_PublicKey moves the pointer it is given, so it gets one of its own.
  const uint8_t* p = reinterpret_cast<const uint8_t*>(der.data());
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      der.empty() ? nullptr
                  : d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der.size())),
      &EVP_PKEY_free);
  if (!pkey) {
    SLOG_ERROR(s_logId, "d2i_RSAPublicKey failed");
    return std::string();
  }
  const int size = EVP_PKEY_get_size(pkey.get());
  if (size < 1 || size > 65536) {
    SLOG_ERROR(s_logId, "RSA_size failed:%d", size);
    return std::string();
  }
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new(pkey.get(), nullptr), &EVP_PKEY_CTX_free);
  std::string header(2 + static_cast<size_t>(size), '\0');
  // Holds the room available going in and the bytes written coming out; the wrapped key must fill
  // the modulus size exactly.
  size_t n = static_cast<size_t>(size);
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
      EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<uint8_t*>(header.data()) + 2, &n, m_key,
                       m_keyLength) <= 0 ||
      n != static_cast<size_t>(size)) {
    SLOG_ERROR(s_logId, "RSA_public_encrypt failed:%d", static_cast<int>(n));
    return std::string();
  }
  // The receiver needs these two bytes in the clear to choose the private key for the rest.
  header[0] = static_cast<char>(m_keyType);
  header[1] = static_cast<char>(m_keyKind);
  return header;
}
