// Addresses, byte streams, bitmaps and text helpers: the edge cases as
// tables.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ptl/transport/core/bitmap.h"
#include "ptl/transport/core/bytes_stream.h"
#include "ptl/transport/core/net_addr.h"
#include "ptl/transport/core/net_utility.h"
#include "ptl/transport/core/string_utility.h"

namespace PTL {
namespace {

unsigned Ip(const char* text) { return StringUtility::IPv4FromString(text); }

TEST(PtlBytesStreamTest, FailuresLeaveThePositionOrStopPastTheLength) {
  unsigned char data[3] = {1, 2, 3};
  BytesStream r = BytesStream::ForReading(data, 3);
  uint32_t v32 = 0;
  EXPECT_EQ(r.ReadUint32(v32), -1);
  uint16_t v16 = 0;
  EXPECT_EQ(r.ReadUint16(v16), 2);
  EXPECT_EQ(v16, 0x0201);

  // A zero length gives an empty string; one above 10 MiB fails even when
  // that many bytes follow.
  std::vector<unsigned char> big(4 + BytesStream::kMaxStringLength + 1, 'x');
  struct Row {
    uint32_t length;
    int expected;
  } rows[] = {{0, 4},
              {BytesStream::kMaxStringLength, 4 + static_cast<int>(BytesStream::kMaxStringLength)},
              {BytesStream::kMaxStringLength + 1, -1}};
  for (const Row& row : rows) {
    for (int i = 0; i < 4; ++i) big[i] = static_cast<unsigned char>(row.length >> (8 * i));
    BytesStream s = BytesStream::ForReading(big.data(), static_cast<uint32_t>(big.size()));
    std::string out;
    EXPECT_EQ(s.ReadStringFromLE(out), row.expected) << row.length;
    if (row.expected > 0) {
      EXPECT_EQ(out.size(), row.length);
    }
  }

  unsigned char room[8];
  BytesStream w(room, sizeof(room));
  EXPECT_EQ(w.WriteStringToLE("0123456789"), -1);
  EXPECT_EQ(w.WritePos(), 4u);

  unsigned char be[4];
  BytesStream b(be, 4);
  EXPECT_EQ(b.WriteUint32ToBE(0x01020304), 4);
  EXPECT_EQ(be[0], 1);
  EXPECT_EQ(be[3], 4);
}

TEST(PtlBitmapTest, EdgeCases) {
  Bitmap b(10);
  EXPECT_EQ(b.GetBytesCount(), 2u);
  b.Set(0, true);
  EXPECT_EQ(b.GetBits()[0], 0x80);
  b.Set(10, true);
  EXPECT_EQ(b.CountOfSet(), 1u);
  b.Resize(12);
  EXPECT_EQ(b.CountOfSet(), 0u);
  EXPECT_EQ(b.GetBytesCount(), 2u);

  const unsigned char bytes[3] = {0xFF, 0xFF, 0xFF};
  struct Row {
    size_t bytes, bits;
    int expected;
  } rows[] = {{2, 17, 1}, {3, 16, 1}, {2, 9, 0}, {2, 16, 0}, {1, 1, 0}};
  for (const Row& row : rows) {
    Bitmap m;
    EXPECT_EQ(m.FromBits(bytes, row.bytes, row.bits), row.expected) << row.bytes << "/" << row.bits;
  }
  Bitmap nine;
  nine.FromBits(bytes, 2, 9);
  EXPECT_EQ(nine.CountOfSet(), 16u);  // the spare bits of the last byte count too
  EXPECT_TRUE(nine[8]);
  EXPECT_FALSE(nine[9]);
  Bitmap copy(nine);
  EXPECT_EQ(copy.GetBitsCount(), 9u);
  EXPECT_EQ(copy.CountOfSet(), 16u);
}

TEST(PtlNetUtilityTest, Classification) {
  struct Row {
    const char* ip;
    bool wan;
  } rows[] = {{"100.64.0.1", false}, {"100.128.0.1", true},      {"172.31.255.255", false},
              {"172.32.0.1", true},  {"223.255.255.255", true},  {"224.0.0.1", false},
              {"0.0.0.0", false},    {"255.255.255.255", false}, {"169.254.1.1", false},
              {"127.0.0.1", false},  {"8.8.8.8", true},          {"192.168.1.1", false}};
  for (const Row& row : rows) EXPECT_EQ(NetUtility::IsWanIP(Ip(row.ip)), row.wan) << row.ip;
  EXPECT_FALSE(NetUtility::IsReservedIP(Ip("255.255.255.255")));
  EXPECT_TRUE(NetUtility::IsReservedIP(Ip("240.0.0.1")));
  EXPECT_TRUE(NetUtility::IsSameNat(Ip("255.255.255.0"), Ip("10.0.0.1"), Ip("10.0.0.200")));
  EXPECT_FALSE(NetUtility::IsSameNat(Ip("255.255.255.0"), Ip("10.0.0.1"), Ip("10.0.1.1")));
}

TEST(PtlNetAddrTest, MappedAddressesComparisonAndText) {
  NetAddr v4(AF_INET, "1.2.3.4", 80);
  NetAddr mapped;
  NetUtility::MappedNetAddr(&v4, &mapped);
  EXPECT_EQ(NetAddrToString(mapped), "[::ffff:1.2.3.4]:80");
  NetAddr back;
  NetUtility::UnmappedNetAddr(&mapped, &back);
  EXPECT_EQ(NetAddrToString(back), "1.2.3.4:80");
  EXPECT_TRUE(back == v4);

  NetAddr a(AF_INET6, "fe80::1", 5), b(AF_INET6, "fe80::1", 5);
  b.v6.sin6_flowinfo = 7;
  EXPECT_TRUE(a == b);
  b.v6.sin6_scope_id = 3;
  EXPECT_FALSE(a == b);

  NetAddr bad(AF_INET, "not an address", 1);
  EXPECT_EQ(bad.family(), 0);
  EXPECT_EQ(NetAddrToString(bad), "<unknown sa_family>");
  EXPECT_EQ(NetUtility::NetAddr2String(&bad), "[::]:0");
  EXPECT_EQ(NetAddr(AF_INET6, nullptr, 1).family(), 0);
}

TEST(PtlStringUtilityTest, HexAndSplit) {
  struct HexRow {
    const char* text;
    std::string bytes;
  } hex[] = {{"abc", std::string("\x0a\xbc", 2)}, {"0abc", std::string("\x0a\xbc", 2)}, {"", ""}};
  for (const HexRow& row : hex)
    EXPECT_EQ(StringUtility::FromHex(std::string(row.text)), row.bytes) << row.text;
  EXPECT_EQ(StringUtility::FromHex('g'), 255);
  EXPECT_EQ(StringUtility::ToHex(std::string("\x0a\xbc", 2)), "0ABC");
  EXPECT_EQ(StringUtility::ToHexLower(std::string("\x0a\xbc", 2)), "0abc");

  struct SplitRow {
    const char* text;
    const char* delims;
    std::vector<std::string> fields;
  } split[] = {{"a,,b,", ",", {"a", "", "b", ""}},
               {"", ",", {""}},
               {"a,b", "", {"a,b"}},
               {"a|b;c", "|;", {"a", "b", "c"}}};
  for (const SplitRow& row : split) {
    std::vector<std::string> out;
    StringUtility::Split(row.text, row.delims, out);
    EXPECT_EQ(out, row.fields) << row.text;
  }
  EXPECT_EQ(StringUtility::Uint16FromString("70000"), static_cast<uint16_t>(70000));
  EXPECT_EQ(StringUtility::Int32FromString("x"), 0);
}

}  // namespace
}  // namespace PTL
