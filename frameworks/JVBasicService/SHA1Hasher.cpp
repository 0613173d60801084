#include "JVBasicService/SHA1Hasher.h"

#include <openssl/evp.h>

#include <new>

SHA1Hasher::SHA1Hasher() : context(EVP_MD_CTX_new()) {
  if (!context || EVP_DigestInit_ex(context, EVP_sha1(), nullptr) != 1) {
    EVP_MD_CTX_free(context);
    throw std::bad_alloc();
  }
}

SHA1Hasher::~SHA1Hasher() { EVP_MD_CTX_free(context); }

void SHA1Hasher::update(const void* bytes, std::size_t size) {
  if (size > 0) EVP_DigestUpdate(context, bytes, size);
}

QByteArray SHA1Hasher::finish() {
  QByteArray out(kDigestLength, '\0');
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, reinterpret_cast<unsigned char*>(out.data()), &length);
  return out;
}

QByteArray SHA1Hasher::digest(const void* bytes, std::size_t size) {
  QByteArray out(kDigestLength, '\0');
  unsigned int length = 0;
  static const unsigned char nothing = 0;
  EVP_Digest(size > 0 ? bytes : &nothing, size, reinterpret_cast<unsigned char*>(out.data()),
             &length, EVP_sha1(), nullptr);
  return out;
}
