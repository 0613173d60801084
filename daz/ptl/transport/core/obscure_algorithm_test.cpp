// Traffic scrambling: the golden vectors that pin the shared constants, the
// round trip of every version, and prefix recognition.
#include "ptl/transport/core/obscure_algorithm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ptl/transport/core/fixed_constants.h"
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
    ObscureAlgorithm::Recognition r =
        ObscureAlgorithm::CreateAlgorithm(prefix.data(), prefix.size());
    ASSERT_TRUE(r.decided) << row.version;
    ASSERT_NE(r.algorithm, nullptr) << row.version;
    Alg alg(r.algorithm);
    EXPECT_EQ(alg->GetObscureVersion(), row.version);
    EXPECT_EQ(r.length, prefix.size());
    std::vector<unsigned char> out(plain.size());
    alg->Encrypt(reinterpret_cast<const unsigned char*>(plain.data()), out.data(),
                 static_cast<unsigned>(out.size()));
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
  EXPECT_NE(text.find("1 3412bc2a0711223344552544 2abe96492d2021d7b05a8584399f0b80b3\n"),
            std::string::npos);
  EXPECT_NE(text.find("42 785634922411227333445585 988c94cc2802839ac885aad19f89ea2afa\n"),
            std::string::npos);
  EXPECT_NE(text.find("43 bc9a77870c1122334455 dcebb6451218574d14e5c10d36c7089706\n"),
            std::string::npos);
  EXPECT_NE(text.find("digest_req 3b0000000d0000008404030201 f01f9cff2db60f9b\n"),
            std::string::npos);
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
  } checks[] = {{p1, {p1.size() - 2, p1.size() - 1}},
                {p41, {p41.size() - 2, p41.size() - 1}},
                {p42, {7, p42.size() - 1}}};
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

// A prefix asked for with a length has it whenever the layout can give it
// (12 always) and is recognised like any other; a length the layout cannot
// give falls back to a drawn one.
TEST(PtlObscureTest, PrefixOfAWantedLength) {
  KeyRandom::SeedForTest(77);
  struct Row {
    int version;
    unsigned low, high;
  } rows[] = {{1, 9, 12}, {2, 9, 12}, {3, 9, 12}, {41, 8, 12}, {42, 7, 12}, {43, 5, 12}};
  for (const Row& row : rows) {
    for (unsigned wanted = 4; wanted <= 13; ++wanted) {
      for (int round = 0; round < 20; ++round) {
        Alg sender(ObscureAlgorithm::CreateAlgorithm(row.version));
        unsigned char prefix[12];
        unsigned len = 0;
        ASSERT_TRUE(sender->CreateKeyOfLength(wanted, prefix, len));
        if (wanted >= row.low && wanted <= row.high) {
          EXPECT_EQ(len, wanted) << row.version;
        } else {
          EXPECT_GE(len, row.low);
          EXPECT_LE(len, row.high);
        }
        ObscureAlgorithm::Recognition r = ObscureAlgorithm::CreateAlgorithm(prefix, len);
        ASSERT_TRUE(r.decided);
        ASSERT_NE(r.algorithm, nullptr) << row.version << " wanted " << wanted;
        Alg receiver(r.algorithm);
        EXPECT_EQ(r.length, len);
        std::vector<unsigned char> plain(300, static_cast<unsigned char>(round)), data = plain;
        sender->Encrypt(data.data(), data.data(), static_cast<unsigned>(data.size()));
        receiver->Decrypt(data.data(), data.data(), static_cast<unsigned>(data.size()));
        EXPECT_EQ(data, plain);
      }
    }
  }
}

// The keystream as first written: one byte at a time round the key ring.
// The word-wide keystream must put exactly these bytes on the wire.
class ByteLoopOracle {
 public:
  ByteLoopOracle(int version, const unsigned char* key, size_t len)
      : m_version(version), m_length(len) {
    std::copy(key, key + len, m_key);
  }
  void Run(const unsigned char* in, unsigned char* out, size_t n, bool scramble) {
    using namespace FixedConstants;
    for (size_t i = 0; i < n; ++i) {
      const size_t p = m_position, next = p + 1 == m_length ? 0 : p + 1;
      const uint8_t kp = m_key[p], kn = m_key[next];
      switch (m_version) {
        case 41:
          m_key[p] = static_cast<uint8_t>(kp ^ static_cast<uint8_t>((kp >> kR) + kn));
          break;
        case 42:
          m_key[p] = static_cast<uint8_t>(kp ^ static_cast<uint8_t>(kn + kU42));
          break;
        case 43:
          m_key[p] = static_cast<uint8_t>(kp ^ static_cast<uint8_t>(kn + kU43));
          break;
        default:
          m_key[p] = static_cast<uint8_t>(kp ^ static_cast<uint8_t>(kn + kU123));
          break;
      }
      const uint8_t k = m_key[p], v = in[i];
      switch (m_version) {
        case 1:
        case 42:
          out[i] = static_cast<uint8_t>(k ^ v);
          break;
        case 2:
        case 43:
          out[i] = scramble ? static_cast<uint8_t>(k + v) : static_cast<uint8_t>(v - k);
          break;
        default:
          out[i] = static_cast<uint8_t>(k - v);
          break;  // 3 and 41
      }
      m_position = next;
    }
  }

 private:
  int m_version;
  unsigned char m_key[12] = {};
  size_t m_length;
  size_t m_position = 0;
};

// Every version, every key length its layout can give, random data fed in
// random pieces (short ones round the ring's turns, long ones over the
// chunked path) at odd offsets, in place and into another buffer: the bytes
// equal the byte loop's, both ways.
// Both vector paths, where the processor has the newer one.
// A suite run with a vector path's switch off and on.
template <bool (*Use)(bool)>
class PathSwitchTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { m_before = Use(GetParam()); }
  void TearDown() override { Use(m_before); }
  bool m_before = false;
};
class PtlObscureStepsTest : public PathSwitchTest<&ObscureAlgorithm::UseAlignedStepsForTest> {};
INSTANTIATE_TEST_SUITE_P(Paths, PtlObscureStepsTest, ::testing::Values(false, true));

TEST_P(PtlObscureStepsTest, WordWideKeystreamEqualsByteLoop) {
  KeyRandom::SeedForTest(20261228);
  std::mt19937 rng(11);
  for (int version : kVersions) {
    std::set<unsigned> lengths;
    for (int round = 0; round < 120; ++round) {
      Alg alg(ObscureAlgorithm::CreateAlgorithm(version));
      unsigned char prefix[12];
      unsigned len = 0;
      ASSERT_TRUE(alg->CreateKey(nullptr, 0, prefix, len));
      lengths.insert(len);
      ByteLoopOracle oracle(version, prefix, len);
      const bool scramble = round % 2 == 0;
      const bool inPlace = round % 3 == 0;
      const size_t total = rng() % 3 == 0 ? 20000 + rng() % 9000 : rng() % 700;
      std::vector<unsigned char> data(total + 32), mine(total + 32), theirs(total + 32);
      for (auto& b : data) b = static_cast<unsigned char>(rng());
      const size_t offset = rng() % 16;
      std::copy(data.begin(), data.end(), mine.begin());
      for (size_t at = 0; at < total;) {
        size_t n = std::min<size_t>(total - at, rng() % 4 == 0 ? rng() % 5000 : rng() % 40);
        unsigned char* src = (inPlace ? mine.data() : data.data()) + offset + at;
        if (scramble) {
          alg->Encrypt(src, mine.data() + offset + at, static_cast<unsigned>(n));
        } else {
          alg->Decrypt(src, mine.data() + offset + at, static_cast<unsigned>(n));
        }
        at += n;
      }
      theirs = data;
      oracle.Run(data.data() + offset, theirs.data() + offset, total, scramble);
      // Only the bytes asked for were written.
      ASSERT_EQ(
          std::vector<unsigned char>(mine.begin() + offset, mine.begin() + offset + total),
          std::vector<unsigned char>(theirs.begin() + offset, theirs.begin() + offset + total))
          << "version " << version << " key length " << len << " total " << total;
      EXPECT_TRUE(std::equal(mine.begin(), mine.begin() + offset, data.begin()));
      EXPECT_TRUE(
          std::equal(mine.begin() + offset + total, mine.end(), data.begin() + offset + total));
    }
    // The layouts' key lengths were all drawn.
    const size_t expected = version == 41 ? 5 : version == 42 ? 6 : version == 43 ? 8 : 4;
    EXPECT_EQ(lengths.size(), expected) << version;
  }
}

// Saved runs continued alone and in pairs, scrambling and unscrambling,
// with the wide path and without: every version and key length, runs of unequal lengths (short
// ones under a step, long ones of datagram and block size) from fresh keys
// and from runs already under way, in place and into other buffers. The
// bytes equal the byte loop's, and so do the runs after (a further piece
// continues them).
class PtlObscurePairsTest : public PathSwitchTest<&ObscureAlgorithm::UsePairedRunsForTest> {};
INSTANTIATE_TEST_SUITE_P(Paths, PtlObscurePairsTest, ::testing::Values(false, true));

TEST_P(PtlObscurePairsTest, PairedRunsEqualTheByteLoop) {
  KeyRandom::SeedForTest(20261229);
  std::mt19937 rng(7);
  for (int version : kVersions) {
    Alg alg(ObscureAlgorithm::CreateAlgorithm(version));
    for (int round = 0; round < 300; ++round) {
      const bool scramble = round % 2 == 0;
      auto run = [&](ObscureAlgorithm::Algorithm::RunState& r, const unsigned char* in,
                     unsigned char* out, size_t n) {
        if (scramble) {
          alg->EncryptRun(r, in, out, static_cast<unsigned>(n));
        } else {
          alg->DecryptRun(r, in, out, static_cast<unsigned>(n));
        }
      };
      // Two keys of one length mostly (the paired path), of two sometimes.
      unsigned char prefixA[12], prefixB[12];
      unsigned lenA = 0, lenB = 0;
      const unsigned wanted = 5 + rng() % 8;
      ASSERT_TRUE(alg->CreateKeyOfLength(wanted, prefixA, lenA));
      ByteLoopOracle oracleA(version, prefixA, lenA);
      ObscureAlgorithm::Algorithm::RunState a, b;
      alg->SaveRun(a);
      ASSERT_TRUE(alg->CreateKeyOfLength(round % 5 == 0 ? 12 : wanted, prefixB, lenB));
      ByteLoopOracle oracleB(version, prefixB, lenB);
      alg->SaveRun(b);
      // A run already under way: the datagram's fields went first.
      const size_t headA = rng() % 3 == 0 ? rng() % 40 : 0, headB = rng() % 40;
      auto pieceLength = [&] {
        switch (rng() % 4) {
          case 0:
            return static_cast<size_t>(rng() % 30);
          case 1:
            return static_cast<size_t>(1400 + rng() % 60);
          default:
            return static_cast<size_t>(rng() % 5000);
        }
      };
      const size_t nA = pieceLength(), nB = pieceLength(), more = rng() % 100;
      std::vector<unsigned char> dataA(headA + nA + more), dataB(headB + nB + more);
      for (auto& x : dataA) x = static_cast<unsigned char>(rng());
      for (auto& x : dataB) x = static_cast<unsigned char>(rng());
      const bool inPlace = round % 3 == 0;
      std::vector<unsigned char> outA(dataA.size() + 16, 0xEE), outB(dataB.size() + 16, 0xEE);
      if (inPlace) {
        std::copy(dataA.begin(), dataA.end(), outA.begin());
        std::copy(dataB.begin(), dataB.end(), outB.begin());
      }
      const unsigned char* srcA = inPlace ? outA.data() : dataA.data();
      const unsigned char* srcB = inPlace ? outB.data() : dataB.data();
      run(a, srcA, outA.data(), headA);
      run(b, srcB, outB.data(), headB);
      // The algorithm makes another key between: the saved runs are apart
      // from it.
      unsigned char scratch[12];
      unsigned scratchLen = 0;
      ASSERT_TRUE(alg->CreateKeyOfLength(12, scratch, scratchLen));
      auto pair = scramble ? &ObscureAlgorithm::Algorithm::EncryptRunPair
                           : &ObscureAlgorithm::Algorithm::DecryptRunPair;
      ((*alg).*pair)(a, srcA + headA, outA.data() + headA, static_cast<unsigned>(nA), b,
                     srcB + headB, outB.data() + headB, static_cast<unsigned>(nB));
      run(a, srcA + headA + nA, outA.data() + headA + nA, more);
      run(b, srcB + headB + nB, outB.data() + headB + nB, more);
      std::vector<unsigned char> wantA(dataA.size()), wantB(dataB.size());
      oracleA.Run(dataA.data(), wantA.data(), dataA.size(), scramble);
      oracleB.Run(dataB.data(), wantB.data(), dataB.size(), scramble);
      ASSERT_TRUE(std::equal(wantA.begin(), wantA.end(), outA.begin()))
          << "version " << version << " round " << round << " lengths " << lenA << "/" << lenB
          << " A " << headA << "+" << nA;
      ASSERT_TRUE(std::equal(wantB.begin(), wantB.end(), outB.begin()))
          << "version " << version << " round " << round << " lengths " << lenA << "/" << lenB
          << " B " << headB << "+" << nB;
      // Nothing past the runs was written.
      EXPECT_TRUE(std::all_of(outA.begin() + dataA.size(), outA.end(),
                              [](unsigned char x) { return x == 0xEE; }));
      EXPECT_TRUE(std::all_of(outB.begin() + dataB.size(), outB.end(),
                              [](unsigned char x) { return x == 0xEE; }));
    }
  }
}

// The keystream's rate on one core, printed for the record (the loopback
// benches compare the transfers with curl); the check is only that the
// word-wide path agrees with the byte loop over a long run.
TEST_P(PtlObscureStepsTest, LongRunAgreesAndReportsRate) {
  KeyRandom::SeedForTest(5);
  for (int version : kVersions) {
    Alg alg(ObscureAlgorithm::CreateAlgorithm(version));
    unsigned char prefix[12];
    unsigned len = 0;
    ASSERT_TRUE(alg->CreateKey(nullptr, 0, prefix, len));
    ByteLoopOracle oracle(version, prefix, len);
    std::vector<unsigned char> a(1 << 20, 0x5A), b(1 << 20, 0x5A);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 16; ++i) alg->Encrypt(a.data(), a.data(), static_cast<unsigned>(a.size()));
    const auto t1 = std::chrono::steady_clock::now();
    for (int i = 0; i < 16; ++i) oracle.Run(b.data(), b.data(), b.size(), true);
    const auto t2 = std::chrono::steady_clock::now();
    EXPECT_EQ(a, b) << version;
    const double fast = std::chrono::duration<double>(t1 - t0).count(),
                 slow = std::chrono::duration<double>(t2 - t1).count();
    std::printf("version %d: %.0f MB/s word-wide, %.0f MB/s byte loop\n", version,
                16.0 * a.size() / 1e6 / fast, 16.0 * a.size() / 1e6 / slow);
  }
}

}  // namespace
}  // namespace PTL
