// Cipher: password-based envelope encryption of texts and files.
//
// The output is the salted layout of OpenSSL's `enc` command with Base64
// output: "Salted__", an 8-byte salt, then the AES-256-CBC ciphertext (PKCS#7
// padding) under a key and IV derived with EVP_BytesToKey from the password
// and the salt (SHA-1 and one iteration by default), all as Base64 in lines
// of 64 characters. So `openssl enc -aes-256-cbc -md sha1 -a -d` reads what
// `encrypt` writes, and `decrypt` reads what that command writes with -e.
//
// An empty password stands for the default password of
// dazCommonSettings::cipherDefaultPassword. An empty salt draws 8 random
// bytes (RAND_bytes). Errors are thrown as std::runtime_error,
// std::underflow_error or std::overflow_error, before any output is
// written; `decrypt` alone answers a failed decryption with "".
//
// One object serves one thread at a time (it keeps salt, key and IV between
// the steps of one operation).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Cipher {
 public:
  Cipher();
  Cipher(const std::string& cipher, const std::string& digest, uint32_t count, bool embed);

  std::string encrypt(const std::string& plainText, const std::string& password = "",
                      const std::string& salt = "");
  std::string decrypt(const std::string& cipherText, const std::string& password = "",
                      const std::string& salt = "");
  // The output file gets the text and one line feed.
  void encrypt_file(const std::string& inPath, const std::string& outPath,
                    const std::string& password = "", const std::string& salt = "");
  void decrypt_file(const std::string& inPath, const std::string& outPath,
                    const std::string& password = "", const std::string& salt = "");

  // Steps of the operations above.
  void set_salt(const std::string& salt);
  void init(const std::string& password);
  std::vector<unsigned char> encode_cipher(const std::string& plainText);
  std::string encode_base64(const unsigned char* bytes, size_t length);
  std::vector<unsigned char> decode_base64(const std::string& text);
  // "" when decryption fails; the text ends at its first NUL byte.
  std::string decode_cipher(const unsigned char* bytes, size_t length);
  std::string file_read(const std::string& path);
  void file_write(const std::string& path, const std::string& text, bool newline);

  const unsigned char* salt() const { return m_salt; }

 private:
  std::string m_pass;
  std::string m_cipher = "aes-256-cbc";
  std::string m_digest = "sha1";
  unsigned char m_salt[8] = {};
  unsigned char m_key[32] = {};
  unsigned char m_iv[32] = {};
  uint32_t m_count = 1;
  bool m_embed = true;
  bool m_debug = false;
};
