#include "common/qj_datagram_utils.h"

#include <string.h>

#include <vector>

#include "utility/dl_crypto.h"

namespace {
void keyOf(const char* datagram, unsigned char key[16]) {
  DlCrypto::MD5 md5;
  md5.update(datagram, 8);
  md5.finish(key);
}
}  // namespace

uint32_t QjDatagramUtils::encryptDatagramLength(uint32_t n) {
  if (n < kPlain) return kPlain;
  return kPlain + 16 * ((n - kPlain) / 16 + 1);
}

int QjDatagramUtils::encryptDatagram(const char* in, uint32_t n, char* out, uint32_t* outLen) {
  if (!in || !out || !outLen || n < kPlain) return -1;
  uint32_t total = encryptDatagramLength(n);
  if (*outLen < total) return -1;
  std::vector<unsigned char> body(total - kPlain);
  memcpy(body.data(), in + kPlain, n - kPlain);
  unsigned char pad = (unsigned char)(total - n);
  memset(body.data() + (n - kPlain), pad, pad);
  unsigned char key[16];
  keyOf(in, key);
  memmove(out, in, kPlain);
  DlCrypto::AESEnc aes(key, 128);
  for (size_t i = 0; i < body.size(); i += 16) {
    if (!aes.encrypt(body.data() + i, out + kPlain + i)) return -1;
  }
  *outLen = total;
  return 0;
}

int QjDatagramUtils::decryptDatagram(const char* in, uint32_t n, char* out, uint32_t* outLen) {
  if (!in || !out || !outLen || n < kPlain || *outLen < n) return -1;
  unsigned char key[16];
  keyOf(in, key);
  memmove(out, in, kPlain);
  uint32_t blocks = (n - kPlain) / 16;
  DlCrypto::AESDec aes(key, 128);
  for (uint32_t i = 0; i < blocks; ++i) {
    if (!aes.decrypt(in + kPlain + 16 * i, out + kPlain + 16 * i)) return -1;
  }
  *outLen = kPlain + 16 * blocks;
  return 0;
}

std::string& QjDatagramUtils::encryptDatagram(std::string& text, int* err) {
  uint32_t n = (uint32_t)text.size();
  if (n < kPlain) {
    *err = -1;
    return text;
  }
  uint32_t total = encryptDatagramLength(n);
  text.resize(total, '\0');
  *err = encryptDatagram(text.data(), n, text.data(), &total);
  if (*err != 0) text.resize(n);
  return text;
}

std::string& QjDatagramUtils::decryptDatagram(std::string& text, int* err) {
  uint32_t n = (uint32_t)text.size();
  std::string out(n, '\0');
  uint32_t outLen = n;
  *err = decryptDatagram(text.data(), n, out.data(), &outLen);
  if (*err == 0) {
    out.resize(outLen);
    text.swap(out);
  }
  return text;
}

QjDatagramUtils& QjDatagramUtils::encryptDatagramCopy(const std::string& text, int* err) {
  m_result = text;
  encryptDatagram(m_result, err);
  if (*err != 0) m_result.clear();
  return *this;
}

QjDatagramUtils& QjDatagramUtils::decryptDatagramCopy(const std::string& text, int* err) {
  m_result = text;
  decryptDatagram(m_result, err);
  if (*err != 0) m_result.clear();
  return *this;
}
