// An incremental SHA-1 digest.
//
// Feed bytes with update() in order, then take the 20-byte digest once with
// finish(); the hasher is spent after that. One hasher belongs to one thread
// at a time.
#pragma once

#include <QByteArray>
#include <cstddef>

typedef struct evp_md_ctx_st EVP_MD_CTX;

class SHA1Hasher {
 public:
  SHA1Hasher();
  ~SHA1Hasher();
  SHA1Hasher(const SHA1Hasher&) = delete;
  SHA1Hasher& operator=(const SHA1Hasher&) = delete;

  void update(const void* bytes, std::size_t size);
  // The 20-byte digest of everything fed so far.
  QByteArray finish();

  // The SHA-1 of `size` bytes in one call; the SHA-1 of nothing for size 0.
  static QByteArray digest(const void* bytes, std::size_t size);

  static constexpr int kDigestLength = 20;

 private:
  EVP_MD_CTX* context;
};
