// The binary cursor of the hub records: writes that do not fit, reads past
// the end, wire strings, percent-decoded texts and file suffixes.
#include "common/protocol_helper.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace {

TEST(ProtocolHelperTest, WritesAndReadsStayInsideTheBuffer) {
  char buffer[16] = {};
  ProtocolHelper w(buffer, sizeof(buffer));
  EXPECT_EQ(4, w.pushInt<uint32_t>(0x01020304));
  EXPECT_EQ(11, w.pushString("abc"));
  EXPECT_EQ(-1, w.pushString("too long"));
  EXPECT_EQ(11, w.getOff());
  EXPECT_EQ(-1, w.push("123456", 6));
  EXPECT_EQ(16, w.push("12345", 5));
  EXPECT_EQ("\x04\x03\x02\x01", std::string(buffer, 4)) << "little-endian on the wire";

  ProtocolHelper r(buffer, sizeof(buffer));
  int st = 0;
  EXPECT_EQ(0x01020304u, r.getUint32(&st));
  EXPECT_EQ(1, st);
  EXPECT_EQ("abc", r.getString(&st));
  EXPECT_EQ(1, st);
  EXPECT_EQ(0u, r.getUint64(&st));
  EXPECT_EQ(-1, st);
  EXPECT_EQ(11, r.getOff()) << "a failed read leaves the cursor";
  EXPECT_EQ("123", r.getString(3u, &st));
  EXPECT_EQ(-2, (r.getString(3u, &st), st));
  EXPECT_EQ(nullptr, r.getBuf(3, &st));
  char* copy = r.dupBuf(2, &st);
  ASSERT_NE(nullptr, copy);
  EXPECT_STREQ("45", copy);
  free(copy);
  EXPECT_EQ(0, r.getRemain());
}

TEST(ProtocolHelperTest, MissingStringBytesConsumeTheCount) {
  char buffer[6] = {9, 0, 0, 0, 'a', 'b'};
  ProtocolHelper r(buffer, sizeof(buffer));
  int st = 0;
  EXPECT_EQ("", r.getString(&st));
  EXPECT_EQ(-2, st);
  EXPECT_EQ(4, r.getOff());
  ProtocolHelper empty(buffer, 2);
  empty.getString(&st);
  EXPECT_EQ(-1, st);
}

TEST(ProtocolHelperTest, Utf8TextsAndSuffixes) {
  char buffer[] =
      "\x0b\x00\x00\x00"
      "a%20b%C3%A9";
  ProtocolHelper r(buffer, 4 + 11);
  unsigned n = 0;
  char* text = r.dupUtf8(&n);
  ASSERT_NE(nullptr, text);
  EXPECT_STREQ("a b\xC3\xA9", text);
  EXPECT_EQ(5u, n);
  free(text);
  char out[16];
  char movie[] = "Movie.MKV";
  EXPECT_EQ(1, ProtocolHelper::getFileSuffix(out, movie, &n));
  EXPECT_STREQ("mkv", out);
  EXPECT_EQ(3u, n);
  char odd[] = "file.xyz";
  EXPECT_EQ(-1, ProtocolHelper::getFileSuffix(out, odd, &n));
  char none[] = "README";
  EXPECT_EQ(-1, ProtocolHelper::getFileSuffix(out, none, &n));
}

}  // namespace
