#include "query/shub_encrypt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "query/hub_codec_test_util.h"
#include "query/hub_test_keys.h"

namespace {

std::string Package(const std::string& header12, const std::string& body) {
  return header12 + body;
}

std::string Encrypted(std::string package) {
  uint32_t length = static_cast<uint32_t>(package.size());
  package.resize(package.size() + 16);
  EXPECT_EQ(qj_aes_encrypt(reinterpret_cast<uint8_t*>(package.data()), length), 0);
  package.resize(length);
  return package;
}

const std::string kHeader("\x43\0\0\0\x05\0\0\0\0\0\0\0", 12);

TEST(ShubEncryptTest, PackageKeySizesAndTheHubCodecAgree) {
  struct Case {
    const char* name;
    size_t body;
    size_t encrypted;
  } cases[] = {
      {"a 12-byte package is one block of padding", 0, 28},
      {"15 bytes of body fill one block", 15, 28},
      {"a body of 32 bytes grows by a whole block", 32, 60},
      {"100 bytes", 100, 124},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string body(c.body, '\0');
    for (size_t i = 0; i < c.body; ++i) body[i] = static_cast<char>(i * 7);
    const std::string plain = Package(kHeader, body);
    const std::string sent = Encrypted(plain);
    ASSERT_EQ(sent.size(), c.encrypted);
    uint32_t word = 0;
    std::memcpy(&word, sent.data() + 8, 4);
    EXPECT_EQ(word, c.encrypted - 12) << "the length word is the ciphertext length";
    auto oracle =
        RunHubCodec("p = bytes.fromhex('" + HexOf(plain) + "')\nprint(package_encrypt(p).hex())\n" +
                    "print(package_decrypt(bytes.fromhex('" + HexOf(sent) + "'))[12:].hex())\n");
    ASSERT_TRUE(oracle.has_value());
    EXPECT_EQ(*oracle, HexOf(sent) + "\n" + HexOf(body) + "\n");
    // And back: the hub's reply decrypts here.
    std::string back = sent;
    uint32_t length = static_cast<uint32_t>(back.size());
    ASSERT_EQ(qj_aes_decrypt(reinterpret_cast<uint8_t*>(back.data()), length), 0);
    EXPECT_EQ(back.substr(12, length - 12), body);
  }
}

TEST(ShubEncryptTest, BadPadBytesAreRefusedAndTheLengthStays) {
  for (uint8_t pad : {uint8_t{0}, uint8_t{17}}) {
    SCOPED_TRACE(static_cast<int>(pad));
    std::string package = kHeader + std::string(16, '\x01');
    package.back() = static_cast<char>(pad);
    uint8_t key[16];
    qj_package_key(reinterpret_cast<const uint8_t*>(package.data()), key);
    ASSERT_EQ(aes_encrypt(reinterpret_cast<uint8_t*>(package.data()) + 12, 16, key), 0);
    uint32_t length = static_cast<uint32_t>(package.size());
    EXPECT_EQ(qj_aes_decrypt(reinterpret_cast<uint8_t*>(package.data()), length), -4);
    EXPECT_EQ(length, 28u);
  }
  std::string odd = kHeader + std::string(15, 'x');
  uint32_t length = static_cast<uint32_t>(odd.size());
  EXPECT_EQ(qj_aes_decrypt(reinterpret_cast<uint8_t*>(odd.data()), length), -2);
}

TEST(ShubEncryptTest, OnlyTheFirstEightBytesMakeThePackageKey) {
  auto key = [](std::string header) {
    uint8_t k[16];
    qj_package_key(reinterpret_cast<const uint8_t*>(header.data()), k);
    return std::string(reinterpret_cast<char*>(k), 16);
  };
  const std::string base = key(kHeader);
  for (size_t i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    std::string changed = kHeader;
    changed[i] = static_cast<char>(changed[i] ^ 0x5a);
    if (i < 8) {
      EXPECT_NE(key(changed), base);
    } else {
      EXPECT_EQ(key(changed), base);
    }
  }
}

TEST(ShubEncryptTest, RsaVersionOutsideTheListIsRefused) {
  uint8_t out[256];
  uint32_t outLength = sizeof(out);
  const uint8_t in[16] = {};
  EXPECT_EQ(res_query_rsa_pub_encrypt(16, in, out, outLength, 20000), -1);
  EXPECT_EQ(res_query_rsa_pub_encrypt(16, nullptr, out, outLength, 10000), -1);
  // Every listed version has a usable default key.
  for (uint32_t version : {10000u, 40000u, 50000u, 60000u, 70000u, 80000u}) {
    outLength = sizeof(out);
    EXPECT_EQ(res_query_rsa_pub_encrypt(16, in, out, outLength, version), 0) << version;
    EXPECT_EQ(outLength, 128u);
  }
}

TEST(ShubEncryptTest, WrappedKeyHeaderUnwrapsWithTheTestPrivateKey) {
  TestHubKeys keys;
  ASSERT_TRUE(keys.ok());
  uint8_t queryKey[16];
  ASSERT_EQ(gen_aes_key_by_user_data(queryKey), 0);
  uint8_t other[16];
  ASSERT_EQ(gen_aes_key_by_user_data(other), 0);
  EXPECT_NE(std::memcmp(queryKey, other, 16), 0) << "every query gets its own key";

  std::string header(kRsaHeaderSize, '\0');
  PackageHelper wh(header.data(), static_cast<int32_t>(header.size()));
  ASSERT_EQ(build_rsa_encrypt_header(wh, kShubRsaKeyVersion, queryKey, 4096), 0);
  EXPECT_EQ(wh.Remaining(), 0);
  uint32_t tag = 0;
  std::memcpy(&tag, header.data(), 4);
  EXPECT_EQ(tag, 637753480u);

  // A body under the query key decrypts on the hub's side too.
  std::string body = "hello hub";
  uint32_t length = static_cast<uint32_t>(body.size());
  body.resize(body.size() + 16);
  ASSERT_EQ(aes_encrypt_with_known_key(reinterpret_cast<uint8_t*>(body.data()), length, queryKey),
            0);
  body.resize(length);

  auto oracle =
      RunHubCodec("k = load_private_key(open('" + keys.PrivatePemPath() + "', 'rb').read())\n" +
                  "h = rsa_unwrap_header(bytes.fromhex('" + HexOf(header) + "'), k)\n" +
                  "print(h['version'], h['cipher_length'], h['key'].hex())\n" +
                  "print(known_decrypt(h['key'], bytes.fromhex('" + HexOf(body) + "')))\n");
  ASSERT_TRUE(oracle.has_value());
  EXPECT_EQ(*oracle, "10000 4096 " + HexOf(std::string(reinterpret_cast<char*>(queryKey), 16)) +
                         "\nb'hello hub'\n");

  std::string small(100, '\0');
  PackageHelper tooSmall(small.data(), 100);
  EXPECT_NE(build_rsa_encrypt_header(tooSmall, kShubRsaKeyVersion, queryKey, 1), 0);
}

TEST(ShubEncryptTest, SimpleKeyIsASettingWithADefault) {
  uint8_t block[16] = {1, 2, 3};
  uint8_t copy[16];
  std::memcpy(copy, block, 16);
  ASSERT_EQ(simple_aes_encrypt(block, 16), 0);
  EXPECT_NE(std::memcmp(block, copy, 16), 0);
  ASSERT_EQ(simple_aes_decrypt(block, 16), 0);
  EXPECT_EQ(std::memcmp(block, copy, 16), 0);
  EXPECT_EQ(simple_aes_encrypt(block, 15), -1);
}

}  // namespace
