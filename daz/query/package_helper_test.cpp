#include "query/package_helper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

TEST(PackageHelperTest, WritesLittleEndianAndPoisonsOnTheFirstFailure) {
  struct Case {
    const char* name;
    int32_t room;
    std::function<bool(PackageHelper&)> step;
    bool ok;
    std::string bytes;  // what the buffer holds after the step (room bytes)
    int32_t remaining;
  } cases[] = {
      {"an empty string is 4 zero bytes", 4, [](PackageHelper& w) { return w.PushString(""); },
       true, std::string(4, '\0'), 0},
      {"a string is its length and bytes", 7, [](PackageHelper& w) { return w.PushString("abc"); },
       true, std::string("\x03\0\0\0abc", 7), 0},
      {"a C text up to its zero", 6, [](PackageHelper& w) { return w.PushCStr("hi", -1); }, true,
       std::string("\x02\0\0\0hi", 6), 0},
      {"integers are little-endian", 15,
       [](PackageHelper& w) {
         return w.PushValue(uint8_t{1}) && w.PushValue(uint16_t{0x0302}) &&
                w.PushValue(uint32_t{0x07060504}) && w.PushValue(uint64_t{0x0f0e0d0c0b0a0908});
       },
       true, std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 15), 0},
      {"PushBytes 0 poisons", 4, [](PackageHelper& w) { return w.PushBytes("x", 0); }, false,
       std::string(4, '\0'), -1},
      {"PushBytes -1 fails and leaves the cursor usable", 4,
       [](PackageHelper& w) { return w.PushBytes("x", -1); }, false, std::string(4, '\0'), 4},
      {"the error stays: a later push that would fit fails", 4,
       [](PackageHelper& w) {
         w.PushValue(uint64_t{1});
         return w.PushValue(uint8_t{9});
       },
       false, std::string(4, '\0'), -1},
      {"a value past the end writes nothing", 3,
       [](PackageHelper& w) { return w.PushValue(uint32_t{1}); }, false, std::string(3, '\0'), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string buffer(static_cast<size_t>(c.room), '\0');
    PackageHelper w(buffer.data(), c.room);
    EXPECT_EQ(c.step(w), c.ok);
    EXPECT_EQ(buffer, c.bytes);
    EXPECT_EQ(w.Remaining(), c.remaining);
  }
}

TEST(PackageHelperTest, ReadsStayWithinTheBufferAndTheCapacity) {
  std::string wire("\x03\0\0\0abc\x05\0\0\0xy", 13);
  {
    SCOPED_TRACE("a string longer than what is left fails");
    PackageHelper r(wire.data(), static_cast<int32_t>(wire.size()));
    std::string s;
    EXPECT_TRUE(r.PopString(s));
    EXPECT_EQ(s, "abc");
    EXPECT_FALSE(r.PopString(s));
    EXPECT_TRUE(s.empty());
    EXPECT_TRUE(r.ErrorOccur());
  }
  {
    SCOPED_TRACE("PopCStr stays within its capacity");
    PackageHelper r(wire.data(), static_cast<int32_t>(wire.size()));
    char out[8];
    std::memset(out, '#', sizeof(out));
    int32_t capacity = 2;
    EXPECT_FALSE(r.PopCStr(out, capacity));
    EXPECT_EQ(std::string(out, 8), std::string(8, '#')) << "nothing written past the capacity";
    PackageHelper again(wire.data(), static_cast<int32_t>(wire.size()));
    capacity = 3;
    EXPECT_TRUE(again.PopCStr(out, capacity));
    EXPECT_EQ(capacity, 3);
    EXPECT_EQ(std::string(out, 3), "abc");
  }
  {
    SCOPED_TRACE("a length word above 2^31 is refused");
    std::string huge("\xff\xff\xff\xff", 4);
    PackageHelper r(huge.data(), 4);
    std::string s;
    EXPECT_FALSE(r.PopString(s));
  }
}

TEST(PackageHelperTest, RetreatReturnsToTheStart) {
  std::string wire("\x03\0\0\0abc\x01\x02", 9);
  PackageHelper r(wire.data(), 9);
  const int32_t start = r.Remaining();
  std::string s;
  uint8_t b = 0;
  ASSERT_TRUE(r.PopString(s));
  ASSERT_TRUE(r.PopValue(b));
  ASSERT_TRUE(r.Retreat(start));
  EXPECT_EQ(r.Remaining(), 9);
  ASSERT_TRUE(r.PopString(s));
  EXPECT_EQ(s, "abc");
  EXPECT_TRUE(r.IgnoreByte(2));
  EXPECT_FALSE(r.IgnoreByte(-1));
  EXPECT_FALSE(r.ErrorOccur()) << "a negative skip leaves the cursor";
  EXPECT_FALSE(r.IgnoreByte(1));
  EXPECT_FALSE(r.Retreat(start)) << "no way back from the error state";
}

}  // namespace
