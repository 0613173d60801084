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
  if (EVP_Digest(input.data(), input.size(), out, &len, EVP_sha256(), nullptr) != 1 || len != kDigest)
    return std::string();
  return Hex(out, kDigest);
}

}  // namespace

std::string Record(const std::string& url) {
  UrlSecretParts parts = UrlSecretParts::Split(url);
  if (!parts.HasSecrets()) return url;
  unsigned char salt[kSalt];
  if (RAND_bytes(salt, sizeof(salt)) != 1) return parts.Public();  // compared as changed: never a secret kept
  const std::string saltHex = Hex(salt, kSalt);
  return parts.Public() + "?" + kMarker + saltHex + Digest(saltHex, url);
}

bool Matches(const std::string& recorded, const std::string& url) {
  UrlSecretParts parts = UrlSecretParts::Split(recorded);
  const std::string& q = parts.query;
  const size_t markerLen = sizeof(kMarker) - 1;
  if (!parts.hasQuery || q.compare(0, markerLen, kMarker) != 0 || q.size() != markerLen + 2 * (kSalt + kDigest))
    return recorded == url;
  const std::string saltHex = q.substr(markerLen, 2 * kSalt);
  const std::string digest = Digest(saltHex, url);
  return parts.Public() == UrlSecretParts::Split(url).Public() && !digest.empty() &&
         CRYPTO_memcmp(digest.data(), q.data() + markerLen + 2 * kSalt, digest.size()) == 0;
}

}  // namespace config_url
