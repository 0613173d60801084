#include "vod_play/vod_path_sign.h"

#include <limits.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <stdlib.h>

#include <cstring>

namespace {

// realpath of the path, or empty.
std::string Real(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return std::string();
  return buf;
}

bool Below(const std::string& path, const std::string& root) {
  if (root == "/") return !path.empty() && path[0] == '/';
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
         path[root.size()] == '/';
}

}  // namespace

bool VodPathSign::NewKey() {
  m_hasKey = RAND_bytes(m_key, sizeof m_key) == 1;
  return m_hasKey;
}

void VodPathSign::Forget() {
  OPENSSL_cleanse(m_key, sizeof m_key);
  m_hasKey = false;
}

std::string VodPathSign::Sign(const std::string& directory) const {
  if (!m_hasKey) return std::string();
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (HMAC(EVP_sha256(), m_key, sizeof m_key,
           reinterpret_cast<const unsigned char*>(directory.data()), directory.size(), mac,
           &len) == nullptr) {
    return std::string();
  }
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < 8; ++i) {
    out += kHex[mac[i] >> 4];
    out += kHex[mac[i] & 15];
  }
  return out;
}

bool VodPathSign::Verify(const std::string& directory, const std::string& signature) const {
  std::string expected = Sign(directory);
  if (expected.empty() || signature.size() != expected.size()) return false;
  return CRYPTO_memcmp(expected.data(), signature.data(), expected.size()) == 0;
}

std::string VodPathSign::JoinInside(const std::string& directory, const std::string& name) {
  if (name.empty() || name[0] == '/') return std::string();
  if (name.find('\0') != std::string::npos || directory.find('\0') != std::string::npos) {
    return std::string();
  }
  // No step upwards, whatever the disk holds.
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return std::string();
    start = end + 1;
  }
  return directory + "/" + name;
}

std::string VodPathSign::ResolveInside(const std::string& directory, const std::string& name) {
  const std::string full = JoinInside(directory, name);
  if (full.empty()) return std::string();
  // A file at the top of the tree has the empty text as its directory.
  const std::string root = Real(directory.empty() ? "/" : directory);
  if (root.empty()) return std::string();
  // What exists must resolve inside; a file not yet on disk (a download
  // that has not created it, an HLS segment whose folder comes with it) is
  // judged by the nearest folder above it that exists.
  std::string real = Real(full);
  if (real.empty()) {
    std::string parent = full;
    std::string realParent;
    while (realParent.empty()) {
      const size_t sep = parent.rfind('/');
      if (sep == std::string::npos || sep < directory.size()) break;
      parent.resize(sep);
      realParent = Real(parent.empty() ? "/" : parent);
    }
    if (realParent.empty() || (realParent != root && !Below(realParent, root)))
      return std::string();
    return full;
  }
  return Below(real, root) ? full : std::string();
}
