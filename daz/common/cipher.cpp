#include "common/cipher.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <string.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "common/daz_common_settings.h"

namespace {
const char kMagic[] = "Salted__";
constexpr size_t kMagicLength = 8;
constexpr size_t kSaltLength = 8;

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
typedef std::unique_ptr<EVP_CIPHER_CTX, CtxFree> CtxPtr;
}  // namespace

Cipher::Cipher() = default;

Cipher::Cipher(const std::string& cipher, const std::string& digest, uint32_t count, bool embed)
    : m_cipher(cipher), m_digest(digest), m_count(count), m_embed(embed) {}

void Cipher::set_salt(const std::string& salt) {
  if (salt.empty()) {
    if (RAND_bytes(m_salt, sizeof(m_salt)) != 1) throw std::runtime_error("init(): no random salt");
    return;
  }
  if (salt.size() < kSaltLength)
    throw std::underflow_error("init(): salt is too short, must be 8 characters");
  if (salt.size() > kSaltLength)
    throw std::overflow_error("init(): salt is too long, must be 8 characters");
  memcpy(m_salt, salt.data(), kSaltLength);
}

void Cipher::init(const std::string& password) {
  m_pass = password.empty() ? daz_common_settings().cipherDefaultPassword : password;
  memset(m_key, 0, sizeof(m_key));
  memset(m_iv, 0, sizeof(m_iv));
  const EVP_CIPHER* cipher = EVP_get_cipherbyname(m_cipher.c_str());
  if (!cipher) throw std::runtime_error("init(): cipher does not exist " + m_cipher);
  const EVP_MD* digest = EVP_get_digestbyname(m_digest.c_str());
  if (!digest) throw std::runtime_error("init(): digest does not exist " + m_digest);
  int n =
      EVP_BytesToKey(cipher, digest, m_salt, reinterpret_cast<const unsigned char*>(m_pass.data()),
                     (int)m_pass.size(), (int)m_count, m_key, m_iv);
  if (n != 32)
    throw std::runtime_error("init() failed: EVP_BytesToKey did not return a 32 byte key");
}

std::vector<unsigned char> Cipher::encode_cipher(const std::string& plainText) {
  std::vector<unsigned char> out(plainText.size() + 36 + EVP_MAX_BLOCK_LENGTH, 0);
  size_t header = 0;
  if (m_embed) {
    memcpy(out.data(), kMagic, kMagicLength);
    memcpy(out.data() + kMagicLength, m_salt, kSaltLength);
    header = kMagicLength + kSaltLength;
  }
  CtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, m_key, m_iv) != 1)
    throw std::runtime_error("EVP_EncryptInit_ex() failed");
  int n = 0, last = 0;
  if (EVP_EncryptUpdate(ctx.get(), out.data() + header, &n,
                        reinterpret_cast<const unsigned char*>(plainText.data()),
                        (int)plainText.size()) != 1)
    throw std::runtime_error("EVP_EncryptUpdate() failed");
  if (EVP_EncryptFinal_ex(ctx.get(), out.data() + header + n, &last) != 1)
    throw std::runtime_error("EVP_EncryptFinal_ex() failed");
  out.resize(header + n + last);
  return out;
}

std::string Cipher::encode_base64(const unsigned char* bytes, size_t length) {
  if (bytes == nullptr || length < 2) throw std::runtime_error("BIO_write() failed");
  // EVP's encoder writes lines of 64 characters, each ended by a line feed.
  std::string out(EVP_ENCODE_LENGTH(length) + 1, '\0');
  EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
  if (!ctx) throw std::runtime_error("BIO_write() failed");
  EVP_EncodeInit(ctx);
  int n = 0, last = 0;
  int ok =
      EVP_EncodeUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n, bytes, (int)length);
  EVP_EncodeFinal(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &last);
  EVP_ENCODE_CTX_free(ctx);
  if (ok != 1) throw std::runtime_error("BIO_write() failed");
  out.resize(n + last);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::vector<unsigned char> Cipher::decode_base64(const std::string& text) {
  std::vector<unsigned char> out(text.size() / 4 * 3 + 4, 0);
  EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
  if (!ctx) return {};
  EVP_DecodeInit(ctx);
  int n = 0, last = 0;
  int rc = EVP_DecodeUpdate(ctx, out.data(), &n,
                            reinterpret_cast<const unsigned char*>(text.data()), (int)text.size());
  if (rc < 0 || EVP_DecodeFinal(ctx, out.data() + n, &last) != 1) {
    EVP_ENCODE_CTX_free(ctx);
    return {};
  }
  EVP_ENCODE_CTX_free(ctx);
  out.resize(n + last);
  return out;
}

std::string Cipher::decode_cipher(const unsigned char* bytes, size_t length) {
  CtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, m_key, m_iv) != 1)
    return "";
  std::vector<unsigned char> out(length + EVP_MAX_BLOCK_LENGTH, 0);
  int n = 0, last = 0;
  if (EVP_DecryptUpdate(ctx.get(), out.data(), &n, bytes, (int)length) != 1) return "";
  if (EVP_DecryptFinal_ex(ctx.get(), out.data() + n, &last) != 1) return "";
  std::string text(reinterpret_cast<const char*>(out.data()), n + last);
  size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

std::string Cipher::encrypt(const std::string& plainText, const std::string& password,
                            const std::string& salt) {
  set_salt(salt);
  init(password);
  std::vector<unsigned char> bytes = encode_cipher(plainText);
  return encode_base64(bytes.data(), bytes.size());
}

std::string Cipher::decrypt(const std::string& cipherText, const std::string& password,
                            const std::string& salt) {
  std::vector<unsigned char> bytes = decode_base64(cipherText);
  size_t start = 0;
  if (bytes.size() >= kMagicLength && memcmp(bytes.data(), kMagic, kMagicLength) == 0) {
    if (bytes.size() < kMagicLength + kSaltLength) return "";
    memcpy(m_salt, bytes.data() + kMagicLength, kSaltLength);
    start = kMagicLength + kSaltLength;
  } else {
    set_salt(salt);
  }
  init(password);
  if (bytes.size() == start) return "";
  return decode_cipher(bytes.data() + start, bytes.size() - start);
}

std::string Cipher::file_read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot read file '" + path + "'");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void Cipher::file_write(const std::string& path, const std::string& text, bool newline) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("Cannot write file '" + path + "'");
  out << text;
  if (newline) out << '\n';
}

void Cipher::encrypt_file(const std::string& inPath, const std::string& outPath,
                          const std::string& password, const std::string& salt) {
  std::string text = encrypt(file_read(inPath), password, salt);
  file_write(outPath, text, true);
}

void Cipher::decrypt_file(const std::string& inPath, const std::string& outPath,
                          const std::string& password, const std::string& salt) {
  std::string text = decrypt(file_read(inPath), password, salt);
  file_write(outPath, text, false);
}
