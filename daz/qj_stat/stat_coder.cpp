#include "qj_stat/stat_coder.h"

#include "utility/dl_crypto.h"

namespace {

using Value = const DlCrypto::detail::ValueTable&;

int Encode(const unsigned char* in, uint32_t in_len, char* out, uint32_t* out_len,
           const char* alphabet, bool pad) {
  if (out_len == nullptr || (in == nullptr && in_len > 0)) return kCoderMalformed;
  const size_t room = DlCrypto::detail::EncodedRoom(in_len);
  if (out == nullptr || *out_len < room) {
    *out_len = static_cast<uint32_t>(room);
    return kCoderNoRoom;
  }
  *out_len = static_cast<uint32_t>(DlCrypto::detail::EncodeBase64(in, in_len, out, alphabet, pad));
  return kCoderOk;
}

int DecodeLoose(const char* in, uint32_t in_len, unsigned char* out, uint32_t* out_len,
                Value value) {
  if (out_len == nullptr || (in == nullptr && in_len > 0)) return kCoderMalformed;
  const auto* text = reinterpret_cast<const unsigned char*>(in);
  const long need = DlCrypto::detail::LooseDecodedLength(text, in_len, value);
  if (need < 0) return kCoderMalformed;
  if (out == nullptr || *out_len < static_cast<uint32_t>(need)) return kCoderNoRoom;
  *out_len = static_cast<uint32_t>(DlCrypto::detail::DecodeBase64Loose(text, in_len, out, value));
  return kCoderOk;
}

// Checks the strict form, then decodes leniently (which then skips only the
// trailing "=").
int DecodeStrict(const char* in, uint32_t in_len, unsigned char* out, uint32_t* out_len,
                 Value value, bool padding_optional) {
  if (out_len == nullptr || (in == nullptr && in_len > 0)) return kCoderMalformed;
  uint32_t data = 0;
  uint32_t pads = 0;
  for (uint32_t i = 0; i < in_len; ++i) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c == '=') {
      ++pads;
    } else if (pads > 0 || value.v[c] < 0) {
      return kCoderMalformed;
    } else {
      ++data;
    }
  }
  if (data % 4 == 1) return kCoderMalformed;
  const uint32_t want = (4 - data % 4) % 4;
  if (pads != want && !(padding_optional && pads == 0)) return kCoderMalformed;
  return DecodeLoose(in, in_len, out, out_len, value);
}

constexpr char kBase32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

int Base32Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= '2' && c <= '7') return c - '2' + 26;
  if (c == '=') return 0;
  return -1;
}

}  // namespace

int base64_encode(const unsigned char* in, uint32_t in_len, char* out, uint32_t* out_len) {
  return Encode(in, in_len, out, out_len, DlCrypto::detail::kStdAlphabet, true);
}

int base64url_encode(const unsigned char* in, uint32_t in_len, char* out, uint32_t* out_len) {
  return Encode(in, in_len, out, out_len, DlCrypto::detail::kUrlAlphabet, false);
}

int base64url_strict_encode(const unsigned char* in, uint32_t in_len, char* out,
                            uint32_t* out_len) {
  return Encode(in, in_len, out, out_len, DlCrypto::detail::kUrlAlphabet, true);
}

int base64_decode(const char* in, uint32_t in_len, unsigned char* out, uint32_t* out_len) {
  return DecodeLoose(in, in_len, out, out_len, DlCrypto::detail::kStdValues);
}

int base64url_decode(const char* in, uint32_t in_len, unsigned char* out, uint32_t* out_len) {
  return DecodeLoose(in, in_len, out, out_len, DlCrypto::detail::kUrlValues);
}

int base64_strict_decode(const char* in, uint32_t in_len, unsigned char* out, uint32_t* out_len) {
  return DecodeStrict(in, in_len, out, out_len, DlCrypto::detail::kStdValues, false);
}

int base64url_strict_decode(const char* in, uint32_t in_len, unsigned char* out,
                            uint32_t* out_len) {
  return DecodeStrict(in, in_len, out, out_len, DlCrypto::detail::kUrlValues, true);
}

int base32_encode(const unsigned char* in, uint32_t in_len, char* out, uint32_t* out_len) {
  if (out_len == nullptr || (in == nullptr && in_len > 0)) return kCoderMalformed;
  const uint64_t room = (uint64_t{in_len} + 4) / 5 * 8 + 1;
  if (out == nullptr || *out_len < room) {
    *out_len = static_cast<uint32_t>(room);
    return kCoderNoRoom;
  }
  static constexpr int kChars[] = {0, 2, 4, 5, 7, 8};  // characters per 0..5 bytes
  uint32_t o = 0;
  for (uint32_t i = 0; i < in_len; i += 5) {
    const uint32_t n = in_len - i < 5 ? in_len - i : 5;
    uint64_t group = 0;
    for (uint32_t k = 0; k < 5; ++k) group = (group << 8) | (k < n ? in[i + k] : 0);
    for (int k = 0; k < 8; ++k) {
      out[o++] = k < kChars[n] ? kBase32[(group >> (35 - 5 * k)) & 31] : '=';
    }
  }
  out[o] = '\0';
  *out_len = o;
  return kCoderOk;
}

int base32_decode(const char* in, uint32_t in_len, unsigned char* out, uint32_t* out_len) {
  if (out_len == nullptr || (in == nullptr && in_len > 0)) return kCoderMalformed;
  if (in_len % 8 != 0) return kCoderMalformed;
  const uint32_t need = in_len / 8 * 5;
  for (uint32_t i = 0; i < in_len; ++i) {
    if (Base32Value(static_cast<unsigned char>(in[i])) < 0) return kCoderBadBase32Char;
  }
  if (out == nullptr || *out_len < need) return kCoderNoRoom;
  uint32_t o = 0;
  for (uint32_t i = 0; i < in_len; i += 8) {
    uint64_t group = 0;
    for (uint32_t k = 0; k < 8; ++k) {
      group =
          (group << 5) | static_cast<uint64_t>(Base32Value(static_cast<unsigned char>(in[i + k])));
    }
    for (int k = 4; k >= 0; --k) out[o++] = static_cast<unsigned char>(group >> (8 * k));
  }
  while (o > 0 && out[o - 1] == 0) --o;
  *out_len = o;
  return kCoderOk;
}
