#include "task/daz_credential.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "utility/base64.h"
#include "utility/slog.h"
#include "utility/url_secret_parts.h"

namespace {
SLogId g_log("DAZ");
constexpr size_t kNonce = 12, kTag = 16;

bool readAll(const std::string& path, uint8_t* out, size_t n) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t got = 0;
  while (got < n) {
    ssize_t r = read(fd, out + got, n - got);
    if (r <= 0) break;
    got += (size_t)r;
  }
  char extra;
  bool exact = got == n && read(fd, &extra, 1) == 0;
  close(fd);
  return exact;
}

bool writeAtomically(const std::string& path, const uint8_t* data, size_t n) {
  std::string tmp = path + ".tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  fchmod(fd, 0600);
  bool ok = write(fd, data, n) == (ssize_t)n && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (ok) ok = rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(tmp.c_str());
    return false;
  }
  std::string dir =
      path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
  int dfd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return true;
}

// A fresh random nonce. RAND_bytes for each of them (a run of creates
// protects a URL each) took longer than the encryption: they are drawn 64
// at a time, each thread from its own buffer, every byte used once. A fork
// copies the buffer: the child's first draw finds another process id and
// draws anew, so that the two processes never seal with the same nonce.
bool drawNonce(unsigned char* out) {
  constexpr size_t kBatch = 64;
  thread_local unsigned char buffer[kNonce * kBatch];
  thread_local size_t left = 0;
  thread_local pid_t owner = 0;
  const pid_t pid = getpid();
  if (left == 0 || owner != pid) {
    if (RAND_bytes(buffer, sizeof(buffer)) != 1) {
      left = 0;
      return false;
    }
    left = kBatch;
    owner = pid;
  }
  unsigned char* nonce = buffer + kNonce * (kBatch - left);
  memcpy(out, nonce, kNonce);
  OPENSSL_cleanse(nonce, kNonce);
  --left;
  return true;
}

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// An encryption context with the key set, one per thread that protects
// values: making a context, finding the cipher and setting the key cost
// most of protecting a short value, which then only takes its own nonce.
EVP_CIPHER_CTX* keyedEncryption(const uint8_t (&key)[32]) {
  struct Kept {
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx{EVP_CIPHER_CTX_new()};
    uint8_t key[32] = {0};
    bool keyed = false;
    ~Kept() { OPENSSL_cleanse(key, sizeof(key)); }
  };
  thread_local Kept kept;
  if (!kept.ctx) return nullptr;
  if (!kept.keyed || CRYPTO_memcmp(kept.key, key, sizeof(key)) != 0) {
    kept.keyed = EVP_EncryptInit_ex(kept.ctx.get(), EVP_aes_256_gcm(), nullptr, key, nullptr) == 1;
    if (!kept.keyed) return nullptr;
    memcpy(kept.key, key, sizeof(key));
  }
  return kept.ctx.get();
}
}  // namespace

void dazCredentialKey::clear() {
  OPENSSL_cleanse(m_key, sizeof(m_key));
  m_ready = false;
}

bool dazCredentialKey::loadOrCreate(const std::string& path) {
  clear();
  if (readAll(path, m_key, sizeof(m_key))) {
    // A key file left readable by others (an older build, a copy) is closed.
    chmod(path.c_str(), 0600);
    m_ready = true;
    return true;
  }
  if (access(path.c_str(), F_OK) == 0) {
    // A key file of the wrong size: keep it for inspection rather than
    // overwrite what may protect existing rows.
    SLOG_ERROR(g_log, "credential key file unreadable");
    return false;
  }
  if (RAND_bytes(m_key, sizeof(m_key)) != 1 || !writeAtomically(path, m_key, sizeof(m_key))) {
    SLOG_ERROR(g_log, "credential key file cannot be created");
    clear();
    return false;
  }
  m_ready = true;
  return true;
}

std::string dazCredentialKey::protect(const std::string& plain) const {
  if (plain.empty()) return std::string();
  if (!m_ready) return std::string();
  std::string blob(kNonce + plain.size() + kTag, '\0');
  auto* out = reinterpret_cast<unsigned char*>(&blob[0]);
  if (!drawNonce(out)) return std::string();
  EVP_CIPHER_CTX* ctx = keyedEncryption(m_key);
  int len = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, out) != 1 ||
      EVP_EncryptUpdate(ctx, out + kNonce, &len,
                        reinterpret_cast<const unsigned char*>(plain.data()),
                        (int)plain.size()) != 1 ||
      EVP_EncryptFinal_ex(ctx, out + kNonce + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTag, out + kNonce + plain.size()) != 1)
    return std::string();
  return std::string(kMarker) + Base64Encode(blob);
}

std::string dazCredentialKey::unprotect(const std::string& stored) const {
  const size_t markerLen = strlen(kMarker);
  if (stored.compare(0, markerLen, kMarker) != 0) return stored;
  if (!m_ready) return std::string();
  std::string blob = Base64Decode(stored.substr(markerLen));
  if (blob.size() < kNonce + kTag) return std::string();
  size_t n = blob.size() - kNonce - kTag;
  const auto* in = reinterpret_cast<const unsigned char*>(blob.data());
  std::string plain(n, '\0');
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  unsigned char tag[kTag];
  memcpy(tag, in + kNonce + n, kTag);
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, m_key, in) != 1 ||
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(&plain[0]), &len, in + kNonce,
                        (int)n) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(&plain[0]) + len, &len) !=
          1) {
    OPENSSL_cleanse(&plain[0], plain.size());
    return std::string();
  }
  return plain;
}

std::string dazCredentialKey::protectUrl(const std::string& url, std::string* userInfo) const {
  userInfo->clear();
  UrlSecretParts parts = UrlSecretParts::Split(url);
  if (!parts.HasSecrets()) return url;
  if (parts.hasAt) *userInfo = protect(parts.userInfo + "@");
  parts.hasAt = false;
  parts.userInfo.clear();
  parts.query = protect(parts.query);
  return parts.Join();
}

std::string dazCredentialKey::unprotectUrl(const std::string& stored,
                                           const std::string& userInfo) const {
  UrlSecretParts parts = UrlSecretParts::Split(stored);
  const size_t markerLen = strlen(kMarker);
  if (parts.hasQuery && parts.query.compare(0, markerLen, kMarker) == 0)
    parts.query = unprotect(parts.query);
  std::string info = unprotect(userInfo);
  if (!info.empty() && info.back() == '@') {
    info.pop_back();
    // A stored URL never keeps user information beside a protected one.
    parts.hasAt = true;
    parts.userInfo = info;
  }
  return parts.Join();
}
