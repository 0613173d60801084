#include "utility/crc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "utility/python_oracle_test_util.h"

namespace {

TEST(CrcTest, CheckValues) {
  struct Case {
    const char* name;
    std::string data;
    uint16_t want;
  } cases[] = {
      {"digits 1-9", "123456789", 0x906E},
      {"abc", "abc", 0x9E25},
      {"no bytes", "", 0x0000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CRC::GetCRC16(c.data.data(), static_cast<uint32_t>(c.data.size())), c.want) << c.name;
}

TEST(CrcTest, RunningCrcOverChunksEqualsOneRun) {
  const std::string data = "The quick brown fox jumps over the lazy dog";
  const uint16_t whole = CRC::AddCRC16(0xFFFF, data.data(), static_cast<uint32_t>(data.size()));
  for (size_t split : {size_t{0}, size_t{1}, size_t{2}, size_t{7}, size_t{20}, data.size()}) {
    uint16_t crc = CRC::AddCRC16(0xFFFF, data.data(), static_cast<uint32_t>(split));
    crc = CRC::AddCRC16(crc, data.data() + split, static_cast<uint32_t>(data.size() - split));
    EXPECT_EQ(crc, whole) << "split at " << split;
  }
  EXPECT_EQ(CRC::InvCRC16(whole), CRC::GetCRC16(data.data(), static_cast<uint32_t>(data.size())));
}

TEST(CrcTest, StoredCheckValueValidatesAndAnyBitFlipIsCaught) {
  const std::string data = "local resource report";
  const uint16_t running = CRC::AddCRC16(0xFFFF, data.data(), static_cast<uint32_t>(data.size()));
  const uint16_t stored = CRC::GetCRC16(data.data(), static_cast<uint32_t>(data.size()));
  EXPECT_TRUE(CRC::IsValidCRC16(running, stored));
  EXPECT_TRUE(CRC::IsValidCRC16(stored, running));  // either order
  for (int bit = 0; bit < 16; ++bit) {
    const uint16_t flip = static_cast<uint16_t>(1u << bit);
    EXPECT_FALSE(CRC::IsValidCRC16(static_cast<uint16_t>(running ^ flip), stored))
        << "running bit " << bit;
    EXPECT_FALSE(CRC::IsValidCRC16(running, static_cast<uint16_t>(stored ^ flip)))
        << "stored bit " << bit;
  }
}

TEST(CrcTest, MatchesABitwisePythonComputation) {
  // The oracle runs the bit-by-bit definition, independent of our table and
  // of our two-bytes-per-step loop; lengths cover odd and even counts.
  std::mt19937 rng(20240611);
  std::vector<std::string> inputs;
  for (size_t length : {1u, 2u, 3u, 16u, 255u, 256u, 1001u}) {
    std::string bytes(length, '\0');
    for (char& c : bytes) c = static_cast<char>(rng() & 0xFF);
    inputs.push_back(bytes);
  }
  std::string list;
  for (const std::string& in : inputs) list += PythonBytesLiteral(in) + ",";
  std::string script =
      "def x25(data):\n"
      "    crc = 0xFFFF\n"
      "    for b in data:\n"
      "        crc ^= b\n"
      "        for _ in range(8):\n"
      "            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1\n"
      "    return crc ^ 0xFFFF\n"
      "for d in [" +
      list +
      "]:\n"
      "    print(x25(d))\n";
  std::optional<std::string> out = RunPythonOracle(script);
  ASSERT_TRUE(out.has_value()) << "python3 is needed for this test";
  std::vector<std::string> lines = SplitOracleLines(*out);
  ASSERT_EQ(lines.size(), inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_EQ(
        std::to_string(CRC::GetCRC16(inputs[i].data(), static_cast<uint32_t>(inputs[i].size()))),
        lines[i])
        << "input of " << inputs[i].size() << " bytes";
  }
}

}  // namespace
