#include "utility/gzip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "utility/fs_test_util.h"
#include "utility/python_oracle_test_util.h"

namespace {

std::string TextSample() {
  std::string s;
  for (int i = 0; s.size() < 40000; ++i) {
    s += "record " + std::to_string(i) + ": cid=" + std::to_string(i * 7919 % 104729) + "\n";
  }
  return s;
}

// Bytes that barely compress (a linear congruential sequence), with every
// byte value present.
std::string BinarySample() {
  std::string s;
  uint32_t x = 12345;
  for (int i = 0; i < 20000; ++i) {
    x = x * 1103515245u + 12345u;
    s += static_cast<char>(i < 256 ? i : static_cast<int>(x >> 23));
  }
  return s;
}

std::string FromLowerHex(const std::string& hex) {
  auto value = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(value(hex[i]) << 4 | value(hex[i + 1]));
  }
  return out;
}

std::string Compress(const std::string& in) {
  std::vector<char> out(in.size() + 1024);
  int32_t n = GZip::Compress(in.data(), static_cast<uint32_t>(in.size()), out.data(),
                             static_cast<uint32_t>(out.size()));
  EXPECT_GT(n, 0);
  return n > 0 ? std::string(out.data(), static_cast<size_t>(n)) : std::string();
}

// Bytes go to and from python3 through files: the samples are too large for
// a command line.
class GZipTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }

  // python3's gzip module compresses `in` at `level`.
  std::optional<std::string> PythonGzip(const std::string& in, int level) {
    fs_test::WriteFile(dir_.Sub("plain"), in);
    auto done =
        RunPythonOracle("import gzip\nd = open('" + dir_.Sub("plain") + "', 'rb').read()\nopen('" +
                        dir_.Sub("packed") + "', 'wb').write(gzip.compress(d, compresslevel=" +
                        std::to_string(level) + "))");
    if (!done) return std::nullopt;
    return fs_test::ReadFile(dir_.Sub("packed"));
  }

  // python3's gzip module decompresses `packed`; its output, or nothing
  // when it refuses the stream.
  std::optional<std::string> PythonGunzip(const std::string& packed) {
    fs_test::WriteFile(dir_.Sub("packed"), packed);
    auto done =
        RunPythonOracle("import gzip\nd = open('" + dir_.Sub("packed") + "', 'rb').read()\nopen('" +
                        dir_.Sub("plain") + "', 'wb').write(gzip.decompress(d))");
    if (!done) return std::nullopt;
    return fs_test::ReadFile(dir_.Sub("plain"));
  }

  fs_test::TempDir dir_;
};

struct Sample {
  const char* name;
  std::string data;
};

std::vector<Sample> Samples() {
  return {{"text", TextSample()}, {"binary", BinarySample()}, {"empty", ""}, {"one byte", "x"}};
}

TEST_F(GZipTest, PythonDecompressesWhatWeCompress) {
  for (const Sample& s : Samples()) {
    std::string packed = Compress(s.data);
    ASSERT_GE(packed.size(), 18u) << s.name;
    // gzip magic and the deflate method.
    EXPECT_EQ(packed.substr(0, 3), "\x1f\x8b\x08") << s.name;
    auto out = PythonGunzip(packed);
    ASSERT_TRUE(out.has_value()) << s.name << ": python could not decompress";
    EXPECT_EQ(*out, s.data) << s.name;
  }
}

TEST_F(GZipTest, WeDecompressWhatPythonCompresses) {
  for (const Sample& s : Samples()) {
    for (int level : {1, 9}) {
      auto packed = PythonGzip(s.data, level);
      ASSERT_TRUE(packed.has_value());
      std::vector<char> out(s.data.size() + 16);
      int32_t n = GZip::Decompress(packed->data(), static_cast<uint32_t>(packed->size()),
                                   out.data(), static_cast<uint32_t>(out.size()));
      ASSERT_EQ(n, static_cast<int32_t>(s.data.size())) << s.name << " level " << level;
      EXPECT_EQ(std::string(out.data(), static_cast<size_t>(n)), s.data) << s.name;
    }
  }
}

TEST_F(GZipTest, OutputBufferLimits) {
  const std::string data = TextSample();
  const std::string packed = Compress(data);
  const auto in_len = static_cast<uint32_t>(packed.size());
  const auto len = static_cast<uint32_t>(data.size());
  std::vector<char> out(data.size() + 1);

  // Whole stream: one byte short of room fails; exactly enough succeeds.
  EXPECT_EQ(GZip::Decompress(packed.data(), in_len, out.data(), len - 1), -1);
  EXPECT_EQ(GZip::Decompress(packed.data(), in_len, out.data(), len), static_cast<int32_t>(len));

  // For a length: the first bytes of a longer stream are fine, more than the
  // stream holds is not.
  EXPECT_EQ(GZip::DecompressForLen(packed.data(), in_len, out.data(), len - 1),
            static_cast<int32_t>(len - 1));
  EXPECT_EQ(std::string(out.data(), len - 1), data.substr(0, len - 1));
  EXPECT_EQ(GZip::DecompressForLen(packed.data(), in_len, out.data(), 10), 10);
  EXPECT_EQ(GZip::DecompressForLen(packed.data(), in_len, out.data(), len),
            static_cast<int32_t>(len));
  EXPECT_EQ(GZip::DecompressForLen(packed.data(), in_len, out.data(), len + 1), -1);

  // Compressing into too small a buffer.
  std::vector<char> small(packed.size() - 1);
  EXPECT_EQ(GZip::Compress(data.data(), len, small.data(), static_cast<uint32_t>(small.size())),
            -1);
  EXPECT_EQ(GZip::Compress(data.data(), len, small.data(), 0), -1);
}

TEST_F(GZipTest, RejectsStreamsThatAreNotWholeValidGzip) {
  const std::string data = "some text some text some text";
  const std::string packed = Compress(data);
  auto zlib_form =
      RunPythonOracle("import zlib\nprint(zlib.compress(" + PythonBytesLiteral(data) + ").hex())");
  ASSERT_TRUE(zlib_form.has_value());
  std::string corrupt_crc = packed;
  corrupt_crc[corrupt_crc.size() - 6] ^= 0x01;  // inside the CRC-32 of the trailer

  struct Case {
    const char* name;
    std::string in;
  } cases[] = {
      {"zlib wrapper instead of gzip", FromLowerHex(SplitOracleLines(*zlib_form).at(0))},
      {"truncated stream", packed.substr(0, packed.size() - 4)},
      {"bad checksum", corrupt_crc},
      {"not compressed at all", data},
      {"empty input", ""},
  };
  for (const Case& c : cases) {
    std::vector<char> out(data.size() + 64);
    EXPECT_EQ(GZip::Decompress(c.in.data(), static_cast<uint32_t>(c.in.size()), out.data(),
                               static_cast<uint32_t>(out.size())),
              -1)
        << c.name;
    EXPECT_EQ(GZip::DecompressForLen(c.in.data(), static_cast<uint32_t>(c.in.size()), out.data(),
                                     static_cast<uint32_t>(data.size() + 1)),
              -1)
        << c.name;
  }
}

}  // namespace
