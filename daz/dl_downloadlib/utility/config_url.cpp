#include "utility/config_url.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "utility/url_secret_parts.h"

namespace config_url {
namespace {

constexpr char kMarker[] = "dazsum1:";
constexpr size_t kSalt = 16, kDigest = 32;

std::string Hex(const unsigned char* bytes, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

std::string Digest(const std::string& salt, const std::string& url) {
  unsigned char out[kDigest];
  unsigned int len = 0;
  const std::string input = salt + url;
  if (EVP_Digest(input.data(), input.size(), out, &len, EVP_sha256(), nullptr) != 1 ||
      len != kDigest)
    return std::string();
  return Hex(out, kDigest);
}

}  // namespace

std::string Record(const std::string& url) {
  UrlSecretParts parts = UrlSecretParts::Split(url);
  if (!parts.HasSecrets()) return url;
  unsigned char salt[kSalt];
  if (RAND_bytes(salt, sizeof(salt)) != 1)
    return parts.Public();  // compared as changed: never a secret kept
  const std::string saltHex = Hex(salt, kSalt);
  return parts.Public() + "?" + kMarker + saltHex + Digest(saltHex, url);
}

bool Matches(const std::string& recorded, const std::string& url) {
  // The digest form is read from the end: the public part may itself hold
  // a '?' or '#' (after a fragment, say).
  const std::string tail = std::string("?") + kMarker;
  const size_t formLen = tail.size() + 2 * (kSalt + kDigest);
  if (recorded.size() < formLen ||
      recorded.compare(recorded.size() - formLen, tail.size(), tail) != 0)
    return recorded == url;
  const std::string pub = recorded.substr(0, recorded.size() - formLen);
  const std::string saltHex = recorded.substr(pub.size() + tail.size(), 2 * kSalt);
  const std::string digest = Digest(saltHex, url);
  const UrlSecretParts parts = UrlSecretParts::Split(url);
  if (!parts.HasSecrets() || parts.Public() != pub || digest.empty()) return recorded == url;
  return CRYPTO_memcmp(digest.data(), recorded.data() + recorded.size() - 2 * kDigest,
                       digest.size()) == 0;
}

}  // namespace config_url
