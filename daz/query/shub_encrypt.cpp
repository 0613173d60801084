#include "query/shub_encrypt.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>
#include <string>

#include "dl_downloadlib/utility/hub_constants.h"
#include "utility/setting.h"
#include "utility/dl_crypto.h"
#include "utility/err_names.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace {

SLogId s_logId("ShubEncrypt");

void Md5(const void* data, size_t length, uint8_t out[16]) {
  DlCrypto::MD5 md5;
  md5.update(data, length);
  md5.finish(out);
}

std::string SettingText(const std::string& key, const std::string& def) {
  const Setting* setting = SingletonEx<Setting>::GetInstance();
  return setting != nullptr ? setting->GetString(hubconst::kSection, key, def) : def;
}

// The DER bytes of the public key of a version; false for a version outside
// the list.
bool PublicKeyDer(uint32_t version, std::string& der) {
  for (const auto& k : hubconst::kRsaPubKeys) {
    if (k.version != version) continue;
    const std::string text =
        SettingText(hubconst::kRsaPubKeySettingPrefix + std::to_string(version), k.derBase64);
    DlCrypto::Base64 b64(text.data(), text.size());
    der.assign(b64.decOutLen(), '\0');
    der.resize(b64.decodeTo(der.data()));
    return true;
  }
  return false;
}

int HexNibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool HexKey(const std::string& text, uint8_t key[16]) {
  if (text.size() != 32) return false;
  for (size_t i = 0; i < 16; ++i) {
    const int hi = HexNibble(text[2 * i]), lo = HexNibble(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    key[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

}  // namespace

bool hub_setting_aes_key(const char* setting, const char* defaultHex, uint8_t key[16]) {
  if (setting == nullptr || defaultHex == nullptr || key == nullptr) return false;
  // A broken setting falls back to the default rather than to no key.
  return HexKey(SettingText(setting, defaultHex), key) || HexKey(defaultHex, key);
}

namespace {

void SimpleKey(uint8_t key[16]) {
  // A broken setting falls back to the default rather than to no key.
  if (!HexKey(SettingText(hubconst::kSimpleAesKeySetting, hubconst::kSimpleAesKeyHex), key)) {
    HexKey(hubconst::kSimpleAesKeyHex, key);
  }
}

int Blocks(uint8_t* buffer, uint32_t count, const uint8_t key[16], bool encrypt) {
  if (buffer == nullptr || key == nullptr || count % 16 != 0) return -1;
  if (encrypt) {
    DlCrypto::AESEnc aes(key, 128);
    for (uint32_t i = 0; i < count; i += 16) {
      if (!aes.encrypt(buffer + i, buffer + i)) return -1;
    }
  } else {
    DlCrypto::AESDec aes(key, 128);
    for (uint32_t i = 0; i < count; i += 16) {
      if (!aes.decrypt(buffer + i, buffer + i)) return -1;
    }
  }
  return 0;
}

}  // namespace

void qj_package_key(const uint8_t* package, uint8_t key[16]) { Md5(package, 8, key); }

int qj_aes_encrypt(uint8_t* package, uint32_t& length) {
  if (package == nullptr || length < 12) return -1;
  uint8_t key[16];
  qj_package_key(package, key);
  const int ret = DlCrypto::known_key_aes_encrypt(package, length, key, 12);
  if (ret != 0) return ret;
  const uint32_t body = length - 12;
  for (int i = 0; i < 4; ++i) package[8 + i] = static_cast<uint8_t>(body >> (8 * i));
  return 0;
}

int qj_aes_decrypt(uint8_t* package, uint32_t& length) {
  if (package == nullptr || length < 12) return -1;
  uint8_t key[16];
  qj_package_key(package, key);
  return DlCrypto::known_key_aes_decrypt(package, length, key, 12);
}

int gen_aes_key_by_user_data(uint8_t key[16]) {
  // The key must not be guessable by whoever sees the wrapped header: four
  // bytes from the cryptographic generator, not a memory address.
  uint8_t seed[4];
  if (!random_bytes_secure(seed, sizeof(seed))) return -1;
  Md5(seed, sizeof(seed), key);
  return 0;
}

int aes_encrypt_with_known_key(uint8_t* buffer, uint32_t& length, const uint8_t key[16]) {
  return DlCrypto::known_key_aes_encrypt(buffer, length, key, 0);
}

int aes_decrypt_with_known_key(uint8_t* buffer, uint32_t& length, const uint8_t key[16]) {
  return DlCrypto::known_key_aes_decrypt(buffer, length, key, 0);
}

int res_query_rsa_pub_encrypt(uint32_t in_length, const uint8_t* in, uint8_t* out,
                              uint32_t& out_length, uint32_t version) {
  std::string der;
  if (!PublicKeyDer(version, der)) {
    SLOG_ERROR(s_logId, "xxxxx invalid rsa pub key version: %d", static_cast<int>(version));
    return -1;
  }
  if (in == nullptr || out == nullptr) return -1;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      der.empty() ? nullptr
                  : d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der.size())),
      &EVP_PKEY_free);
  if (!pkey) return -2;
  const int size = EVP_PKEY_get_size(pkey.get());
  if (size <= 0) return -3;
  // PKCS #1 v1.5 padding takes 11 bytes of the block.
  if (in_length + 11 > static_cast<uint32_t>(size) || out_length < static_cast<uint32_t>(size))
    return -4;
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new(pkey.get(), nullptr), &EVP_PKEY_CTX_free);
  size_t n = out_length;
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
      EVP_PKEY_encrypt(ctx.get(), out, &n, in, in_length) <= 0) {
    return -2;
  }
  out_length = static_cast<uint32_t>(n);
  return 0;
}

int build_rsa_encrypt_header(PackageHelper& wh, uint32_t version, const uint8_t key[16],
                             uint32_t cipher_length) {
  uint8_t wrapped[512];
  uint32_t wrappedLength = sizeof(wrapped);
  if (res_query_rsa_pub_encrypt(16, key, wrapped, wrappedLength, version) != 0) {
    SLOG_ERROR(s_logId, "build_rsa_encrypt_header, failed encrypt aes key by RSA");
    return -1;
  }
  if (wrappedLength != 128) {
    SLOG_ERROR(s_logId, "build_rsa_encrypt_header, aes cipher len: required len=%u, real len = %u",
               128u, wrappedLength);
    return -1;
  }
  wh.PushValue(kRsaHeaderTag);
  wh.PushValue(version);
  wh.PushValue(uint32_t{128});
  wh.PushBytes(wrapped, 128);
  wh.PushValue(cipher_length);
  return wh.ErrorOccur() ? -5 : 0;
}

int aes_encrypt(uint8_t* buffer, uint32_t count, const uint8_t key[16]) {
  return Blocks(buffer, count, key, true);
}
int aes_decrypt(uint8_t* buffer, uint32_t count, const uint8_t key[16]) {
  return Blocks(buffer, count, key, false);
}

int simple_aes_encrypt(uint8_t* buffer, uint32_t count) {
  uint8_t key[16];
  SimpleKey(key);
  return aes_encrypt(buffer, count, key);
}

int simple_aes_decrypt(uint8_t* buffer, uint32_t count) {
  uint8_t key[16];
  SimpleKey(key);
  return aes_decrypt(buffer, count, key);
}
