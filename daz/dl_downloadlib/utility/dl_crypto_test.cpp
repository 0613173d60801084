#include "utility/dl_crypto.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "qj_stat/stat_test_util.h"
#include "utility/hex_test_util.h"

namespace {

using DlCrypto::Base64;

std::string Encode(const std::string& bytes) {
  Base64 b64(bytes.data(), bytes.size());
  std::string out(b64.encOutLen(), '\x7f');
  size_t n = b64.encodeTo(out.data());
  EXPECT_EQ(out[n], '\0');
  EXPECT_EQ(n + 1, out.size());  // the room is exactly what the text needs
  out.resize(n);
  return out;
}

// Returns the decoded bytes, or "<fail>" when decoding reports 0.
std::string Decode(const std::string& text) {
  Base64 b64(text.data(), text.size());
  std::string out(text.size() * 3 / 4 + 3, '\0');
  size_t n = b64.decodeTo2(out.data());
  if (n == 0) return "<fail>";
  out.resize(n);
  return out;
}

// Python's base64 module as the outside reference: one hex line in, one
// Base64 line out.
std::vector<std::string> PythonEncode(const std::vector<std::string>& inputs) {
  std::string script =
      "import base64,sys\n"
      "for line in sys.stdin.read().split():\n"
      "    print(base64.b64encode(bytes.fromhex(line[1:])).decode() or '-')\n";
  std::string cmd = "python3 -c \"$PY\" <<'EOF'\n";
  for (const std::string& in : inputs) cmd += "x" + HexOf(in) + "\n";
  cmd += "EOF\n";
  setenv("PY", script.c_str(), 1);
  std::vector<std::string> out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char line[8192];
  while (std::fgets(line, sizeof(line), p) != nullptr) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    out.push_back(s == "-" ? "" : s);
  }
  pclose(p);
  return out;
}

TEST(Base64Test, EncodingMatchesPythonAndDecodesBack) {
  std::mt19937 rng(4242);
  std::vector<std::string> inputs = {"", "a", "ab", "abc", "abcd", std::string("\0\xff\xfe", 3)};
  for (int len = 5; len < 70; len += 3) {
    std::string s(static_cast<size_t>(len), '\0');
    for (char& c : s) c = static_cast<char>(rng());
    inputs.push_back(s);
  }
  std::vector<std::string> want = PythonEncode(inputs);
  ASSERT_EQ(want.size(), inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(HexOf(inputs[i]));
    EXPECT_EQ(Encode(inputs[i]), want[i]);
    if (!inputs[i].empty()) {
      EXPECT_EQ(Decode(want[i]), inputs[i]);
    }
  }
}

TEST(Base64Test, DecodingToleratesMissingPaddingAndBlanks) {
  struct Case {
    const char* name;
    std::string text;
    std::string bytes;
  } cases[] = {
      {"Padded", "YWI=", "ab"},
      {"ThreeModFour", "YWI", "ab"},
      {"TwoModFour", "YQ", "a"},
      {"OneModFourLosesLastChar", "YWJjZ", "abc"},
      {"LineBreaksAndTrailingBlanks", "YW\r\nJj\nZA==      \n", "abcd"},
      {"EmptyText", "", "<fail>"},
      {"OnlyPadding", "====", "<fail>"},
      {"DataAfterPadding", "YQ==YQ==", "<fail>"},
      {"SingleChar", "Y", "<fail>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.text), c.bytes);
  }
}

std::string DecodeUrl(const std::string& text) {
  DlCrypto::Base64URL b64(text.data(), text.size());
  std::string out(b64.decOutLen(), '\0');
  size_t n = b64.decodeStrictTo(out.data());
  if (n == 0) return "<fail>";
  out.resize(n);
  return out;
}

TEST(Base64URLTest, DecodesWhatPythonUrlsafeEncodes) {
  std::mt19937 rng(77);
  std::vector<std::string> inputs;
  for (int len = 1; len < 60; len += 2) {
    std::string s(static_cast<size_t>(len), '\0');
    for (char& c : s) c = static_cast<char>(rng());
    inputs.push_back(s);
  }
  std::string cmd =
      "python3 -c \"import base64,sys\n"
      "for l in sys.stdin.read().split(): "
      "print(base64.urlsafe_b64encode(bytes.fromhex(l)).decode())\" <<'EOF'\n";
  for (const std::string& in : inputs) cmd += HexOf(in) + "\n";
  cmd += "EOF\n";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[512];
  size_t i = 0;
  while (std::fgets(line, sizeof(line), p) != nullptr && i < inputs.size()) {
    std::string text(line);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    SCOPED_TRACE(text);
    EXPECT_EQ(DecodeUrl(text), inputs[i]);
    while (!text.empty() && text.back() == '=') text.pop_back();
    EXPECT_EQ(DecodeUrl(text), inputs[i]);  // padding is optional
    ++i;
  }
  pclose(p);
  EXPECT_EQ(i, inputs.size());
}

TEST(Base64URLTest, RefusesTextOutsideTheAlphabet) {
  for (const char* bad : {"", "a+b/", "YWJj ZA", "YQ==YQ", "Y", "YQ===", "YW\nJj"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(DecodeUrl(bad), "<fail>");
  }
  EXPECT_EQ(DecodeUrl("-_8"), std::string("\xfb\xff", 2));
}

TEST(Base64Test, DecodesInPlace) {
  std::string bytes = "settings document {\"a\": 1}";
  std::string text = Encode(bytes) + "    ";  // as a padded file holds it
  Base64 b64(text.data(), text.size());
  size_t n = b64.decodeTo2(text.data());
  ASSERT_EQ(n, bytes.size());
  EXPECT_EQ(text.substr(0, n), bytes);
}

}  // namespace

namespace {

std::vector<unsigned char> HexBytes(const std::string& hex) {
  std::vector<unsigned char> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back((unsigned char)std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// FIPS-197 appendix C example vectors: one block each, no chaining.
TEST(AesBlockTest, MatchesFips197VectorsBothWays) {
  struct Case {
    int bits;
    const char* key;
  } cases[] = {
      {128, "000102030405060708090a0b0c0d0e0f"},
      {256, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"},
  };
  const char* expected[] = {"69c4e0d86a7b0430d8cdb78070b4c55a", "8ea2b7ca516745bfeafc49904b496089"};
  for (size_t i = 0; i < 2; ++i) {
    auto key = HexBytes(cases[i].key);
    auto plain = HexBytes("00112233445566778899aabbccddeeff");
    unsigned char block[16];
    DlCrypto::AESEnc enc(key.data(), cases[i].bits);
    ASSERT_TRUE(enc.encrypt(plain.data(), block));
    EXPECT_EQ(std::vector<unsigned char>(block, block + 16), HexBytes(expected[i]))
        << cases[i].bits;
    DlCrypto::AESDec dec(key.data(), cases[i].bits);
    ASSERT_TRUE(dec.decrypt(block, block));  // in place
    EXPECT_EQ(std::vector<unsigned char>(block, block + 16), plain);
  }
}

TEST(AesBlockTest, UnknownKeySizeRefuses) {
  unsigned char key[16] = {}, block[16] = {};
  DlCrypto::AESEnc enc(key, 100);
  EXPECT_FALSE(enc.encrypt(block, block));
}

}  // namespace

namespace {

std::string Digest(DlCrypto::EvpDigest& d, size_t size, const std::string& data) {
  // Fed in uneven pieces: update must chain.
  for (size_t at = 0; at < data.size(); at += 7)
    d.update(data.data() + at, std::min<size_t>(7, data.size() - at));
  std::string out(size, '\0');
  d.finish(out.data());
  return HexOf(out);
}

TEST(DigestTest, MatchesCoreutils) {
  std::string path = (std::filesystem::temp_directory_path() / "qjstat_digestXXXXXX").string();
  int fd = mkstemp(path.data());
  ASSERT_GE(fd, 0);
  std::mt19937 rng(9);
  for (size_t len : {size_t{0}, size_t{3}, size_t{64}, size_t{1000}, size_t{100003}}) {
    std::string data(len, '\0');
    for (char& c : data) c = static_cast<char>(rng());
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    DlCrypto::MD5 md5;
    DlCrypto::SHA1 sha1;
    DlCrypto::SHA256 sha256;
    struct Row {
      const char* tool;
      DlCrypto::EvpDigest* d;
      size_t size;
    } rows[] = {{"md5sum", &md5, 16}, {"sha1sum", &sha1, 20}, {"sha256sum", &sha256, 32}};
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(r.tool) + " " + std::to_string(len));
      std::string want = qjstat_test::Run(std::string(r.tool) + " " + path).substr(0, r.size * 2);
      EXPECT_EQ(Digest(*r.d, r.size, data), want);
    }
  }
  close(fd);
  std::remove(path.c_str());
}

// known-key AES against `openssl enc -aes-128-ecb` (PKCS#7 padding) of the
// data part: the header stays clear.
TEST(KnownKeyAesTest, MatchesOpensslAndRoundTrips) {
  const unsigned char key[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                 '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  const std::string key_hex = HexOf(std::string(reinterpret_cast<const char*>(key), 16));
  struct Case {
    uint32_t header;
    uint32_t data;
    uint32_t encrypted;
  } cases[] = {{12, 16, 44}, {12, 0, 28}, {0, 5, 16}, {3, 31, 35}};
  std::mt19937 rng(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.header) + "+" + std::to_string(c.data));
    std::string plain(c.header + c.data, '\0');
    for (char& ch : plain) ch = static_cast<char>(rng());
    std::vector<unsigned char> buf(plain.begin(), plain.end());
    buf.resize(plain.size() + 16);
    uint32_t len = static_cast<uint32_t>(plain.size());
    ASSERT_EQ(DlCrypto::known_key_aes_encrypt(buf.data(), len, key, c.header), 0);
    EXPECT_EQ(len, c.encrypted);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + c.header), plain.substr(0, c.header));
    const std::string data = plain.substr(c.header);
    const std::string want = qjstat_test::Run("printf '" +
                                              [&] {
                                                std::string esc;
                                                for (unsigned char ch : data) {
                                                  char o[8];
                                                  std::snprintf(o, sizeof(o), "\\%03o", ch);
                                                  esc += o;
                                                }
                                                return esc;
                                              }() +
                                              "' | openssl enc -aes-128-ecb -K " + key_hex +
                                              " | od -An -v -tx1 | tr -d ' \\n'");
    EXPECT_EQ(HexOf(std::string(buf.begin() + c.header, buf.begin() + len)), want);
    ASSERT_EQ(DlCrypto::known_key_aes_decrypt(buf.data(), len, key, c.header), 0);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + len), plain);
  }
}

TEST(KnownKeyAesTest, DecryptRefusals) {
  const unsigned char key[16] = {};
  struct Case {
    const char* name;
    uint32_t length;
    unsigned char last_plain;  // last byte before encryption of a full block
    int want;
  } cases[] = {
      {"20-byte data part", 12 + 20, 1, -2}, {"no data after offset", 12, 1, -4},
      {"last byte 0", 12 + 16, 0, -4},       {"last byte 17", 12 + 16, 17, -4},
      {"last byte 16", 12 + 16, 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned char buf[64] = {};
    if (c.length == 28) {
      buf[27] = c.last_plain;
      DlCrypto::AESEnc enc(key, 128);
      ASSERT_TRUE(enc.encrypt(buf + 12, buf + 12));  // one raw block, no padding added
    }
    uint32_t len = c.length;
    EXPECT_EQ(DlCrypto::known_key_aes_decrypt(buf, len, key, 12), c.want);
  }
  uint32_t len = 4;
  EXPECT_EQ(DlCrypto::known_key_aes_encrypt(nullptr, len, key, 0), -1);
}

TEST(Base64Test, DecodeToWantsWholeGroupsDecodeTo2Pads) {
  struct Case {
    std::string text;
    std::string strict;  // decodeTo
    std::string padded;  // decodeTo2
  } cases[] = {
      {"YWJjZA", "<fail>", "abcd"},
      {"YWJjZA==", "abcd", "abcd"},
      {"YW\nJjZA=", "abcd", "abcd"},
      {"YWJjZ", "<fail>", "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Base64 b64(c.text.data(), c.text.size());
    std::string out(b64.decOutLen(), '\0');
    size_t n = b64.decodeTo(out.data());
    EXPECT_EQ(n == 0 ? "<fail>" : out.substr(0, n), c.strict);
    EXPECT_EQ(Decode(c.text), c.padded);
  }
}

TEST(Base64URLTest, EncodesUnpaddedLikePythonAndDecodesLeniently) {
  std::string hex;
  std::vector<std::string> inputs;
  std::mt19937 rng(31);
  for (int len = 0; len < 40; len += 3) {
    std::string s(static_cast<size_t>(len), '\0');
    for (char& c : s) c = static_cast<char>(rng());
    inputs.push_back(s);
    hex += "x" + HexOf(s) + "\n";
  }
  auto want = qjstat_test::Python(
      "import base64,sys\nfor l in sys.stdin.read().split():\n"
      "    print(base64.urlsafe_b64encode(bytes.fromhex(l[1:])).rstrip(b'=').decode())\n",
      hex);
  ASSERT_EQ(want.size(), inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    DlCrypto::Base64URL enc(inputs[i].data(), inputs[i].size());
    std::string text(enc.encOutLen(), '\0');
    text.resize(enc.encodeTo(text.data()));
    EXPECT_EQ(text, want[i]);
    std::string spaced = text + "==\n";
    DlCrypto::Base64URL dec(spaced.data(), spaced.size());
    std::string out(dec.decOutLen(), '\0');
    out.resize(dec.decodeTo(out.data()));
    EXPECT_EQ(out, inputs[i]);
  }
}

}  // namespace
