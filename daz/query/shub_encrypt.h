// The ciphers of hub packages: the package key derived from a package's
// header, the per-query key that the SHUB client wraps with RSA, the wrapped
// key header, and plain AES-128-ECB with a given key. Padding is PKCS #7;
// decryption checks only the last byte (1..16).
#pragma once

#include <cstdint>

#include "query/package_helper.h"

// Size of the RSA-wrapped key header and its tag.
inline constexpr uint32_t kRsaHeaderSize = 144;
inline constexpr uint32_t kRsaHeaderTag = 637753480;
// The key version the SHUB client wraps with.
inline constexpr uint32_t kShubRsaKeyVersion = 10000;

// The package key: MD5 of the package's first 8 bytes (version and
// sequence words as they stand).
void qj_package_key(const uint8_t* package, uint8_t key[16]);

// Encrypts bytes 12.. of a package of at least 12 bytes in place with the
// package key (the buffer has room for 16 more bytes); length becomes 12 +
// ciphertext and the length word at offset 8 is set to length - 12. 0, -1
// for a package shorter than 12 bytes, or the cipher's error.
int qj_aes_encrypt(uint8_t* package, uint32_t& length);
// Decrypts bytes 12.. in place and drops the padding; the length word stays
// as received. 0, -1 for fewer than 12 bytes, -2 when length - 12 is not a
// multiple of 16, -4 for a bad pad byte (length unchanged).
int qj_aes_decrypt(uint8_t* package, uint32_t& length);

// A fresh per-query key: the MD5 of 4 bytes from the cryptographic
// generator. 0, or -1 when the generator cannot deliver.
int gen_aes_key_by_user_data(uint8_t key[16]);

// The whole buffer with the key and padding, in place (room for 16 more
// bytes); length becomes the ciphertext length.
int aes_encrypt_with_known_key(uint8_t* buffer, uint32_t& length, const uint8_t key[16]);
int aes_decrypt_with_known_key(uint8_t* buffer, uint32_t& length, const uint8_t key[16]);

// RSA (PKCS #1 v1.5) with the public key of that version. 0; -1 for a
// version outside the list or a missing argument; -2 when the key does not
// decode; -3 for a key of size 0; -4 when the input is too long for the key.
int res_query_rsa_pub_encrypt(uint32_t in_length, const uint8_t* in, uint8_t* out,
                              uint32_t& out_length, uint32_t version);

// Writes the 144-byte wrapped key header: tag, key version, 128, the
// RSA-wrapped 16-byte key, the cipher length that follows. 0, -1 when the
// RSA step fails or does not give 128 bytes, -5 when the header does not
// fit.
int build_rsa_encrypt_header(PackageHelper& wh, uint32_t version, const uint8_t key[16],
                             uint32_t cipher_length);

// Block by block, no padding; count a multiple of 16. 0 or -1.
int aes_encrypt(uint8_t* buffer, uint32_t count, const uint8_t key[16]);
int aes_decrypt(uint8_t* buffer, uint32_t count, const uint8_t key[16]);
// A 16-byte key from the setting of that name in the hub section, written
// as 32 hex digits; a missing or broken setting gives the default (32 hex
// digits too). False when neither decodes.
bool hub_setting_aes_key(const char* setting, const char* defaultHex, uint8_t key[16]);
// The same with the engine's fixed package key (setting "simple_aes_key").
int simple_aes_encrypt(uint8_t* buffer, uint32_t count);
int simple_aes_decrypt(uint8_t* buffer, uint32_t count);
