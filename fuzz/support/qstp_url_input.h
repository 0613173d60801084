// The QSTP URL a fuzz input stands for: the first byte picks the form.
// 0: the rest is the URL text. Otherwise the rest is the plain "xp" block
// (zero-padded to whole blocks), encrypted with the default URL key so that
// the block's fields are reached, behind a URL whose query and scheme the
// byte's low bits vary.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "dl_downloadlib/utility/hub_constants.h"

namespace qstp_fuzz {

inline std::string Encrypt(std::string block) {
  block.resize((block.size() + 15) / 16 * 16, '\0');
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  std::string out(block.size() + 16, '\0');
  int n = 0;
  EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr,
                     reinterpret_cast<const uint8_t*>(hubconst::kQstpXpKey), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  EVP_EncryptUpdate(ctx.get(), reinterpret_cast<uint8_t*>(out.data()), &n,
                    reinterpret_cast<const uint8_t*>(block.data()), static_cast<int>(block.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

inline std::string Base64Url(const std::string& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    acc = acc << 8 | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[acc >> bits & 63];
    }
  }
  if (bits > 0) out += kAlphabet[acc << (6 - bits) & 63];
  return out;
}

// Sets `rest` (the input after its first byte) and `url`; false for an
// input that stands for no URL (empty, or an "xp" block over 4096 bytes).
inline bool InputUrl(const uint8_t* data, size_t size, std::string& rest, std::string& url) {
  if (size == 0) return false;
  rest.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] == 0) {
    url = rest;
    return true;
  }
  if (rest.empty() || rest.size() > 4096) return false;
  static const char* const kQueries[] = {"f=1", "f=12a&qc=1", "f=", "f=18446744073709551616"};
  url = std::string(data[0] & 4 ? "https://v.test:8443/a?" : "http://v.test/a?") + kQueries[data[0] & 3] +
        "&xp=" + Base64Url(Encrypt(rest));
  return true;
}

}  // namespace qstp_fuzz
