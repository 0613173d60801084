// Traffic scrambling: the golden vectors that pin the shared constants, the
// round trip of every version, and prefix recognition.
#include "ptl/transport/core/obscure_algorithm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ptl/transport/core/key_random.h"
#include "ptl/transport/core/string_utility.h"

namespace PTL {
namespace {

using Alg = std::unique_ptr<ObscureAlgorithm::Algorithm>;
const int kVersions[] = {1, 2, 3, 41, 42, 43};

std::vector<unsigned char> Bytes(const std::string& hex) {
  std::string b = StringUtility::FromHex(hex);
  return std::vector<unsigned char>(b.begin(), b.end());
}

// Prefixes and scrambled texts of "PTL golden vector" worked out by hand
// from the layouts (a python model of them); they fix the constants.
TEST(PtlObscureTest, GoldenVectors) {
  struct Row {
    int version;
    const char* prefix;
    const char* scrambled;
  } rows[] = {
      {1, "3412bc2a0711223344552544", "2abe96492d2021d7b05a8584399f0b80b3"},
      {2, "efbe55550411224901", "65831035b0be13d8b5ec4f0bf52520866a"},
      {3, "0302016005112233c9ba", "edeb5101e1e0e1d2da5526705b424f57cd"},
      {41, "c3a50f8ffd1122334455d555", "2e32536166c6a915b41c9a6786c697ed11"},
      {42, "785634922411227333445585", "988c94cc2802839ac885aad19f89ea2afa"},
      {43, "bc9a77870c1122334455", "dcebb6451218574d14e5c10d36c7089706"},
  };
  const std::string plain = "PTL golden vector";
  for (const Row& row : rows) {
    std::vector<unsigned char> prefix = Bytes(row.prefix);
    ObscureAlgorithm::Recognition r = ObscureAlgorithm::CreateAlgorithm(prefix.data(), prefix.size());
    ASSERT_TRUE(r.decided) << row.version;
    ASSERT_NE(r.algorithm, nullptr) << row.version;
    Alg alg(r.algorithm);
    EXPECT_EQ(alg->GetObscureVersion(), row.version);
    EXPECT_EQ(r.length, prefix.size());
    std::vector<unsigned char> out(plain.size());
    alg->Encrypt(reinterpret_cast<const unsigned char*>(plain.data()), out.data(), static_cast<unsigned>(out.size()));
    EXPECT_EQ(StringUtility::ToHexLower(out.data(), out.size()), row.scrambled) << row.version;
    // A second object keyed from the same prefix restores the text.
    Alg back(ObscureAlgorithm::CreateAlgorithm(row.version));
    unsigned len = 0;
    ASSERT_TRUE(back->CreateKey(prefix.data(), static_cast<unsigned>(prefix.size()), nullptr, len));
    back->Decrypt(out.data(), out.data(), static_cast<unsigned>(out.size()));
    EXPECT_EQ(std::string(out.begin(), out.end()), plain);
  }
}

// The python model of the layouts (testdata/obscure_golden.py) gives the
// same rows as the table above and the digest of the transfer-layer test.
TEST(PtlObscureTest, PythonModelAgrees) {
  const char* script = "core/testdata/obscure_golden.py";
  if (!std::ifstream(script)) GTEST_SKIP() << "run from the module's folder";
  FILE* out = popen((std::string("python3 ") + script).c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string text;
  char buf[256];
  while (std::fgets(buf, sizeof(buf), out)) text += buf;
  ASSERT_EQ(pclose(out), 0);
  EXPECT_NE(text.find("1 3412bc2a0711223344552544 2abe96492d2021d7b05a8584399f0b80b3\n"), std::string::npos);
  EXPECT_NE(text.find("42 785634922411227333445585 988c94cc2802839ac885aad19f89ea2afa\n"), std::string::npos);
  EXPECT_NE(text.find("43 bc9a77870c1122334455 dcebb6451218574d14e5c10d36c7089706\n"), std::string::npos);
  EXPECT_NE(text.find("digest_req 3b0000000d0000008404030201 f01f9cff2db60f9b\n"), std::string::npos);
}

TEST(PtlObscureTest, FreshPrefixesAreRecognisedAndRoundTripInChunks) {
  KeyRandom::SeedForTest(20261219);
  std::mt19937 cuts(7);
  for (int version : kVersions) {
    for (int round = 0; round < 50; ++round) {
      Alg sender(ObscureAlgorithm::CreateAlgorithm(version));
      unsigned char prefix[12];
      unsigned len = 0;
      ASSERT_TRUE(sender->CreateKey(nullptr, 0, prefix, len));
      ASSERT_GE(len, 5u);
      ASSERT_LE(len, 12u);
      EXPECT_EQ(prefix[3] >> 5, version > 40 ? 4 : version);
      ObscureAlgorithm::Recognition r = ObscureAlgorithm::CreateAlgorithm(prefix, len);
      ASSERT_TRUE(r.decided);
      ASSERT_NE(r.algorithm, nullptr) << version;
      Alg receiver(r.algorithm);
      EXPECT_EQ(receiver->GetObscureVersion(), version);
      EXPECT_EQ(r.length, len);

      std::vector<unsigned char> plain(200);
      for (auto& b : plain) b = static_cast<unsigned char>(cuts());
      std::vector<unsigned char> data = plain;
      // Scramble and unscramble at different random split points.
      for (size_t at = 0; at < data.size();) {
        size_t n = std::min<size_t>(data.size() - at, cuts() % 37);
        sender->Encrypt(data.data() + at, data.data() + at, static_cast<unsigned>(n));
        at += n;
      }
      EXPECT_NE(data, plain);
      for (size_t at = 0; at < data.size();) {
        size_t n = std::min<size_t>(data.size() - at, cuts() % 23 + 1);
        receiver->Decrypt(data.data() + at, data.data() + at, static_cast<unsigned>(n));
        at += n;
      }
      EXPECT_EQ(data, plain) << version;
    }
  }
}

TEST(PtlObscureTest, RecognitionRows) {
  // A 43 prefix of length L (the selector decides L).
  std::vector<unsigned char> p43 = Bytes("bc9a77870c1122334455");
  std::vector<unsigned char> p1 = Bytes("3412bc2a0711223344552544");
  std::vector<unsigned char> p41 = Bytes("c3a50f8ffd1122334455d555");
  std::vector<unsigned char> p42 = Bytes("785634922411227333445585");
  // Version 4 with a selector whose variant is 0.
  std::vector<unsigned char> v0 = p43;
  v0[4] = static_cast<unsigned char>(v0[4] ^ (ObscureAlgorithm::Selector(v0.data()) & 3));
  ASSERT_EQ(ObscureAlgorithm::Selector(v0.data()) % 4, 0);
  std::vector<unsigned char> plainWord = {70, 0, 0, 0, 15};

  struct Row {
    const char* name;
    std::vector<unsigned char> data;
    size_t len;
    bool decided;
    bool algorithm;
    size_t length;
  } rows[] = {
      {"three bytes", p1, 3, false, false, 0},
      {"four bytes of version 1", p1, 4, false, false, 0},
      {"four bytes of version 0", plainWord, 4, true, false, 0},
      {"a plain command", plainWord, 5, true, false, 0},
      {"variant 0", v0, v0.size(), true, false, 0},
      {"43 one byte short", p43, p43.size() - 1, false, false, 0},
      {"43 whole", p43, p43.size(), true, true, p43.size()},
  };
  for (Row& row : rows) {
    ObscureAlgorithm::Recognition r = ObscureAlgorithm::CreateAlgorithm(row.data.data(), row.len);
    Alg owned(r.algorithm);
    EXPECT_EQ(r.decided, row.decided) << row.name;
    EXPECT_EQ(r.algorithm != nullptr, row.algorithm) << row.name;
    EXPECT_EQ(r.length, row.length) << row.name;
  }
  for (unsigned char top : {5, 6, 7}) {
    std::vector<unsigned char> d = p1;
    d[3] = static_cast<unsigned char>((d[3] & 0x1F) | (top << 5));
    ObscureAlgorithm::Recognition r = ObscureAlgorithm::CreateAlgorithm(d.data(), d.size());
    EXPECT_TRUE(r.decided);
    EXPECT_EQ(r.algorithm, nullptr);
  }
  unsigned char version = 4;
  ObscureAlgorithm::AdjustAlgorithm4ObscureVersion(version, v0.data(), v0.size());
  EXPECT_EQ(version, 40);

  // A changed check byte fails the recognition of 1, 41 and 42.
  struct Check {
    std::vector<unsigned char> prefix;
    std::vector<size_t> checkBytes;
  } checks[] = {{p1, {p1.size() - 2, p1.size() - 1}}, {p41, {p41.size() - 2, p41.size() - 1}}, {p42, {7, p42.size() - 1}}};
  for (Check& c : checks) {
    for (size_t at : c.checkBytes) {
      std::vector<unsigned char> d = c.prefix;
      d[at] ^= 0x01;
      ObscureAlgorithm::Recognition r = ObscureAlgorithm::CreateAlgorithm(d.data(), d.size());
      EXPECT_TRUE(r.decided) << at;
      EXPECT_EQ(r.algorithm, nullptr) << at;
      EXPECT_EQ(r.length, 0);
    }
  }
  EXPECT_EQ(ObscureAlgorithm::CreateAlgorithm(4), nullptr);
  EXPECT_EQ(ObscureAlgorithm::CreateAlgorithm(40), nullptr);
  EXPECT_EQ(ObscureAlgorithm::CreateAlgorithm(0), nullptr);
}

}  // namespace
}  // namespace PTL
