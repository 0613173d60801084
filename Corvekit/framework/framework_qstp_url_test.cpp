#include "Corvekit/framework/framework_qstp_url.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

#include "utility/uri.h"
#include "utility/setting.h"
#include "utility/python_oracle_test_util.h"
#include "utility/singleton_ex.h"

namespace corvekit {
namespace {

constexpr char kTestKey[] = "0123456789abcdef";

// The "xp" value for a plain block, encrypted by openssl(1) under the test
// key: mask byte, key type, key index, address length, address, zero pad.
std::string Xp(int keyType, int keyIndex, const std::string& address, size_t padTo = 0) {
  std::string script =
      "import base64, subprocess, urllib.parse\n"
      "mask = 0x5a\n"
      "addr = " +
      PythonBytesLiteral(address) +
      "\n"
      "plain = bytes([mask, " +
      std::to_string(keyType) + ", " + std::to_string(keyIndex) +
      ", len(addr)]) + addr\n"
      "n = max(" +
      std::to_string(padTo) +
      ", (len(plain) + 15) // 16 * 16)\n"
      "plain = plain + bytes(n - len(plain))\n"
      "block = bytes([plain[0]]) + bytes(b ^ mask for b in plain[1:])\n"
      "out = subprocess.run(['openssl', 'enc', '-aes-128-ecb', '-nopad', '-K', '" +
      std::string("30313233343536373839616263646566") +
      "'], input=block, capture_output=True, check=True).stdout\n"
      "print(base64.urlsafe_b64encode(out).decode().rstrip('='))\n";
  auto out = RunPythonOracle(script);
  return out ? SplitOracleLines(*out)[0] : std::string();
}

class FrameworkQstpUrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setting_ = SingletonEx<Setting>::CreateInstance();
    Json::Value doc;
    doc["content"]["server"]["qstp_xp_key"] = kTestKey;
    setting_->SetDocument(doc);
  }
  void TearDown() override { SingletonEx<Setting>::DestroyInstance(); }
  Setting* setting_ = nullptr;
};

TEST_F(FrameworkQstpUrlTest, VectorsMadeWithOpenssl) {
  struct Case {
    const char* name;
    std::string url;
    bool qstp;
    std::string host;
    uint16_t port;
  };
  const std::string xp4 = Xp(1, 2, "10.1.2.3:8080");
  const Case cases[] = {
      {"v4 with port", "http://a.test/f.mp4?f=1000&xp=" + xp4, true, "10.1.2.3", 8080},
      {"v6 in brackets", "http://a.test/f?f=5&xp=" + Xp(1, 1, "[::1]:9000"), true, "[::1]", 9000},
      {"no port: the URL's", "http://a.test:81/f?f=5&xp=" + Xp(0, 0, "h.test"), true, "h.test", 81},
      {"port 0", "http://a.test/f?f=5&xp=" + Xp(1, 1, "h.test:0"), false, "", 0},
      {"no f", "http://a.test/f?xp=" + xp4, false, "", 0},
      {"empty f", "http://a.test/f?f=&xp=" + xp4, false, "", 0},
      {"length past the block",
       "http://a.test/f?f=5&xp=" + Xp(1, 1, std::string(12, 'h')).substr(0, 10), false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Uri uri;
    ASSERT_TRUE(Uri::ParseUrl(c.url, uri)) << c.url;
    uint64_t size = 0;
    std::string host;
    uint16_t port = 0;
    uint8_t type = 0, index = 0;
    EXPECT_EQ(ParseQstpURL(uri, size, host, port, type, index), c.qstp);
    EXPECT_EQ(IsQstpURL(c.url), c.qstp);
    if (!c.qstp) continue;
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
  }
  // The key bytes and the size of the first vector.
  Uri uri;
  ASSERT_TRUE(Uri::ParseUrl(cases[0].url, uri));
  uint64_t size = 0;
  std::string host;
  uint16_t port = 0;
  uint8_t type = 0, index = 0;
  ASSERT_TRUE(ParseQstpURL(uri, size, host, port, type, index));
  EXPECT_EQ(size, 1000u);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(IsQstpURL(std::string("not a url")));
}

TEST_F(FrameworkQstpUrlTest, AnXpOfTwentyBytesIsNoQstpUrl) {
  // 20 bytes: no whole number of AES blocks.
  auto out = RunPythonOracle(
      "import base64, urllib.parse\n"
      "print(urllib.parse.quote(base64.b64encode(bytes(range(20))).decode(), safe=''))\n");
  ASSERT_TRUE(out.has_value());
  EXPECT_FALSE(IsQstpURL("http://a.test/f?f=5&xp=" + SplitOracleLines(*out)[0]));
}

TEST_F(FrameworkQstpUrlTest, TheKeyComesFromTheSetting) {
  const std::string url = "http://a.test/f?f=5&xp=" + Xp(1, 1, "h.test:80");
  EXPECT_TRUE(IsQstpURL(url));
  Json::Value doc;
  doc["content"]["server"]["qstp_xp_key"] = "fedcba9876543210";
  setting_->SetDocument(doc);
  EXPECT_FALSE(IsQstpURL(url)) << "another key decrypts to nothing usable";
}

}  // namespace
}  // namespace corvekit
