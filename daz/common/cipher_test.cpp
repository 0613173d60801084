// The envelope cipher against OpenSSL's own `enc` command, both ways.
#include "common/cipher.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "common/daz_common.h"
#include "common/daz_common_settings.h"

namespace {

class CipherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "daz_cipher_XXXXXX").string();
    m_dir = mkdtemp(tmpl.data());
  }
  void TearDown() override { daz_removeAll(m_dir.c_str()); }
  std::string file(const std::string& name) const { return m_dir + "/" + name; }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // openssl enc with the password passed through the environment, never on
  // a command line.
  std::string OpenSsl(const std::string& mode, const std::string& in, const std::string& password) {
    setenv("DAZ_CIPHER_TEST_PASS", password.c_str(), 1);
    std::string out = file("openssl.out");
    std::string cmd = "openssl enc -aes-256-cbc -md sha1 -a " + mode +
                      " -pass env:DAZ_CIPHER_TEST_PASS -in '" + in + "' -out '" + out +
                      "' 2>/dev/null";
    int rc = system(cmd.c_str());
    EXPECT_EQ(rc, 0) << cmd;
    return Read(out);
  }
  std::string m_dir;
};

TEST_F(CipherTest, OpenSslDecryptsWhatTheClassWrites) {
  const std::string texts[] = {"hello", std::string(200, 'x') + "\nline two\n", "ü ö ä"};
  for (const std::string& plain : texts) {
    Cipher c;
    std::string text = c.encrypt(plain, "s3cret pass", "");
    for (size_t i = 0; i < text.size(); i += 65) {
      size_t end = text.find('\n', i);
      if (end == std::string::npos) end = text.size();
      EXPECT_LE(end - i, 64u);  // lines of at most 64 characters
    }
    EXPECT_NE(text.back(), '\n');
    Write(file("enc.txt"), text + "\n");
    EXPECT_EQ(OpenSsl("-d", file("enc.txt"), "s3cret pass"), plain);
  }
}

TEST_F(CipherTest, ClassDecryptsWhatOpenSslWrites) {
  std::string plain = "download records " + std::string(100, 'q');
  Write(file("plain.txt"), plain);
  std::string text = OpenSsl("-e", file("plain.txt"), "pw");
  Cipher c;
  EXPECT_EQ(c.decrypt(text, "pw", ""), plain);
  // The file form writes the plain text without a line feed.
  Write(file("enc.txt"), text);
  c.decrypt_file(file("enc.txt"), file("dec.txt"), "pw", "");
  EXPECT_EQ(Read(file("dec.txt")), plain);
}

TEST_F(CipherTest, FileFormEndsWithOneLineFeedAndOpenSslReadsIt) {
  Write(file("in.txt"), "file body");
  Cipher c;
  c.encrypt_file(file("in.txt"), file("out.txt"), "", "");
  std::string written = Read(file("out.txt"));
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.back(), '\n');
  EXPECT_NE(written[written.size() - 2], '\n');
  // The default password is the setting's value.
  EXPECT_EQ(daz_common_settings().cipherDefaultPassword.size(), 16u);
  EXPECT_EQ(OpenSsl("-d", file("out.txt"), daz_common_settings().cipherDefaultPassword),
            "file body");
  EXPECT_THROW(c.encrypt_file(file("missing"), file("o"), "", ""), std::runtime_error);
  EXPECT_THROW(c.encrypt_file(file("in.txt"), file("no/such/dir"), "", ""), std::runtime_error);
}

TEST_F(CipherTest, RandomSaltsDifferAndAllDecrypt) {
  Cipher c;
  std::string a = c.encrypt("same", "pw", "");
  std::string b = c.encrypt("same", "pw", "");
  EXPECT_NE(a, b);
  EXPECT_EQ(c.decrypt(a, "pw", "anysalt8"), "same");
  EXPECT_EQ(c.decrypt(b, "pw", ""), "same");
}

TEST_F(CipherTest, WrongPasswordGivesNothingBack) {
  Cipher c;
  std::string text = c.encrypt("top secret text", "right", "12345678");
  std::string out;
  EXPECT_NO_THROW(out = c.decrypt(text, "wrong", ""));
  EXPECT_NE(out, "top secret text");
  EXPECT_EQ(c.decrypt("not base64 at all!!", "right", ""), "");
}

TEST_F(CipherTest, SaltAndCipherErrors) {
  Cipher c;
  EXPECT_THROW(c.encrypt("x", "pw", "1234567"), std::underflow_error);
  EXPECT_THROW(c.encrypt("x", "pw", "123456789"), std::overflow_error);
  Cipher aes128("aes-128-cbc", "sha1", 1, true);
  try {
    aes128.encrypt("x", "pw", "12345678");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "init() failed: EVP_BytesToKey did not return a 32 byte key");
  }
  Cipher unknown("no-such-cipher", "sha1", 1, true);
  EXPECT_THROW(unknown.encrypt("x", "pw", "12345678"), std::runtime_error);
  Cipher badDigest("aes-256-cbc", "no-such-digest", 1, true);
  EXPECT_THROW(badDigest.encrypt("x", "pw", "12345678"), std::runtime_error);
}

TEST_F(CipherTest, WithoutHeaderTheSameSaltIsNeeded) {
  Cipher c("aes-256-cbc", "sha1", 1, false);
  std::string text = c.encrypt("bare", "pw", "ABCDEFGH");
  EXPECT_EQ(c.decrypt(text, "pw", "ABCDEFGH"), "bare");
  EXPECT_NE(c.decrypt(text, "pw", ""), "bare");
}

TEST_F(CipherTest, PlainTextEndsAtNul) {
  Cipher c;
  std::string plain("before\0after", 12);
  EXPECT_EQ(c.decrypt(c.encrypt(plain, "pw", ""), "pw", ""), "before");
}

}  // namespace
