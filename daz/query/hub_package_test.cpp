#include "query/hub_package.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/hub_codec_test_util.h"

namespace {

TEST(HubPackageTest, ClientBlockOfAFiveCharacterVersionAndATwoDigitIdIs48Bytes) {
  const std::string block = BuildClientInfoBlock("1.2.3", 0x80000001u, 42);
  ASSERT_EQ(block.size(), 48u);
  EXPECT_EQ(static_cast<uint8_t>(block[0]), 44);
  EXPECT_EQ(block.substr(1, 3), std::string(3, '\0'));
  auto oracle = RunHubCodec("print(client_block('1.2.3', 0x80000001, 42).hex())");
  ASSERT_TRUE(oracle.has_value());
  EXPECT_EQ(HexOf(block) + "\n", *oracle);
}

TEST(HubPackageTest, AVersionOver63CharactersIsCut) {
  const std::string block = BuildClientInfoBlock(std::string(100, 'v'), 1, 7);
  PackageHelper r(const_cast<char*>(block.data()), static_cast<int32_t>(block.size()));
  uint32_t blockLength = 0;
  std::string version;
  ASSERT_TRUE(r.PopValue(blockLength));
  ASSERT_TRUE(r.PopString(version));
  EXPECT_EQ(version, std::string(63, 'v'));
  EXPECT_EQ(blockLength + 4, block.size());
}

TEST(HubPackageTest, FramingAHeaderAgreesWithTheHubCodecBothWays) {
  const std::string block = BuildClientInfoBlock("9.9", 0x80000001u, 1234);
  const std::string body = "\x07payload";
  std::string package(12 + 6 + block.size() + 2 + body.size(), '\0');
  PackageHelper wh(package.data(), static_cast<int32_t>(package.size()));
  ASSERT_TRUE(
      PushFramingAHeader(wh, 67, 5, static_cast<uint32_t>(package.size() - 12), block, 2021));
  ASSERT_TRUE(wh.PushBytes(body.data(), static_cast<int32_t>(body.size())));
  EXPECT_EQ(wh.Remaining(), 0);
  // The command sits right after the client-information block.
  EXPECT_EQ(static_cast<uint8_t>(package[18 + block.size()]), 2021 & 0xff);
  auto oracle = RunHubCodec(
      "block = client_block('9.9', 0x80000001, 1234)\n"
      "print(framing_a(67, 5, 2021, block, b'\\x07payload').hex())\n"
      "p = parse_framing_a_request(bytes.fromhex('" +
      HexOf(package) +
      "'))\n"
      "print(p['version'], p['seq'], p['command'], p['body'] == b'\\x07payload', p['block'] == "
      "block)\n");
  ASSERT_TRUE(oracle.has_value());
  EXPECT_EQ(*oracle, HexOf(package) + "\n67 5 2021 True True\n");
}

TEST(HubPackageTest, CommonFieldsOfRepliesAcrossParseBitsAndVersions) {
  struct Case {
    const char* name;
    const char* reply;  // python expression of the reply bytes
    uint32_t expected;
    int32_t bits;
    int32_t ret;
    uint32_t retryType, retryValue;
    std::string rest;  // what follows the fields on success
  } cases[] = {
      {"A v60 success", "reply_a(60, 1, 2022, 1, body=b'xy')", 2022, 9, 0, 0, 0, "xy"},
      {"A v59 has no extension block", "reply_a(59, 1, 2022, 1, body=b'xy')", 2022, 9, 0, 0, 0,
       "xy"},
      {"A v60 with an extension block", "reply_a(60, 1, 2022, 1, body=b'xy', extension=b'ext')",
       2022, 9, 0, 0, 0, "xy"},
      {"A v60 retry type 1 with value", "reply_a(60, 1, 2022, 0, retry=(1, 30))", 2022, 9, 115015,
       1, 30, ""},
      {"A v60 retry type 2 without value", "reply_a(60, 1, 2022, 0, retry=(2,))", 2022, 9, 115015,
       2, 0, ""},
      {"A v59 failure has no retry fields", "reply_a(59, 1, 2022, 0, retry=(1, 30))", 2022, 9,
       115017, 0, 0, ""},
      {"A request command instead of the reply's", "reply_a(60, 1, 2021, 1)", 2022, 9, 115014, 0, 0,
       ""},
      {"cut below 12 bytes", "reply_a(60, 1, 2022, 1)[:11]", 2022, 9, 115010, 0, 0, ""},
      {"cut before the command", "reply_a(60, 1, 2022, 1)[:22]", 2022, 9, 115014, 0, 0, ""},
      {"cut right after the command reads result 0", "reply_a(60, 1, 2022, 1)[:24]", 2022, 9,
       115015, 0, 0, ""},
      {"extension past the end", "u32(60) + u32(1) + u32(0) + bytes(6) + u32(100) + u16(2022)",
       2022, 9, 115004, 0, 0, ""},
      {"B zero is success", "framing_b(70, 1, 60, u8(0) + b'zz')", 60, 4, 0, 0, 0, "zz"},
      {"B the hub's result is the error", "framing_b(70, 1, 60, u8(3))", 60, 4, 3, 0, 0, ""},
      {"B cut after the command succeeds with bit 4", "framing_b(70, 1, 60, b'')", 60, 4, 0, 0, 0,
       ""},
      {"B cut after the command fails without bit 4", "framing_b(70, 1, 60, b'')", 60, 0, 115017, 0,
       0, ""},
      {"B non-zero is success without bit 4", "framing_b(67, 1, 52, u8(1) + b'q')", 52, 0, 0, 0, 0,
       "q"},
      {"B uint32 result, low byte", "framing_b(67, 1, 52, u32(0x100))", 52, 6, 0, 0, 0, ""},
  };
  std::string script;
  for (const auto& c : cases) script += std::string("print((") + c.reply + ").hex())\n";
  auto oracle = RunHubCodec(script);
  ASSERT_TRUE(oracle.has_value());
  const std::vector<std::string> lines = SplitOracleLines(*oracle);
  ASSERT_EQ(lines.size(), sizeof(cases) / sizeof(cases[0]));
  for (size_t i = 0; i < lines.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string reply = BytesOfHex(lines[i]);
    const uint8_t* data = reinterpret_cast<const uint8_t*>(reply.data());
    int32_t length = static_cast<int32_t>(reply.size());
    PlainPackCommonField out;
    EXPECT_EQ(ParsePlainPackCommonField(data, length, c.expected, &out, c.bits), c.ret);
    EXPECT_EQ(out.retryType, c.retryType);
    EXPECT_EQ(out.retryValue, c.retryValue);
    if (c.ret == 0) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length)),
                c.rest);
    }
  }
}

}  // namespace
