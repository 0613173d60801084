/*
 * Checks the extra-data text against literal results, against a simple encoder that works one
 * character at a time, and against the same numbers added singly. Two further tests cover the
 * delivery of events to a channel by its handle, and the key and per-task extension records of the
 * statistics module.
 */
#include "task_stat/stat_ext_data.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qj_stat/stat_test_channel.h"
#include "task_stat/task_stat_module.h"

namespace {

TEST(StatExtData, ItemsAreCommaSeparatedWithEncodedTexts) {
  StatExtData d;
  d.AddString("a", "x y");
  d.AddInt64("b", -5);
  d.AddUint64("c", 7);
  EXPECT_EQ(d.text(), "a=x+y,b=-5,c=7");
  struct Case {
    std::string value;
    std::string text;
  };
  // The comma, "=" and "%" must be escaped or the text could not be split and decoded again, and
  // "+" because a space is written as one. The two bytes of a UTF-8 letter are escaped separately.
  const Case cases[] = {
      {"", "k=null"},
      {"1,2", "k=1%2C2"},
      {"50%", "k=50%25"},
      {"\xC3\xA9", "k=%C3%A9"},
      {"a=b&c/d+e", "k=a%3Db%26c%2Fd%2Be"},
      {"-_.~!*()'", "k=-_.~!*()'"},
  };
  for (const Case& c : cases) {
    StatExtData e;
    e.AddString("k", c.value);
    EXPECT_EQ(e.text(), c.text);
  }
  StatExtData n;
  // The smallest value has the longest decimal form, 20 characters with its sign.
  n.AddInt64("k", LLONG_MIN);
  EXPECT_EQ(n.text(), "k=-9223372036854775808");
  n.MakeReserve(100000);
  // A string may reserve more than it is asked for, so only the lower bound can be tested.
  EXPECT_GE(n.m_text.capacity(), 16384u);
}

// Every byte, alone, at the ends of plain runs and between escapes, is
// encoded as a one-character-at-a-time encoder writes it.
TEST(StatExtData, EveryByteIsEncodedAsCharacterByCharacter) {
  auto oracle = [](const std::string& value) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "k=";
    if (value.empty()) return out + "null";
    for (unsigned char c : value) {
      // isalnum follows the locale and may accept letters above 0x7F, which the encoder must
      // escape; hence the second condition.
      if (std::isalnum(c) != 0 && c < 0x80) {
        out += static_cast<char>(c);
      } else if (std::string_view("-_.~!*()'").find(static_cast<char>(c)) !=
                 std::string_view::npos) {
        out += static_cast<char>(c);
      } else if (c == ' ') {
        out += '+';
      } else {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
    return out;
  };
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    // The strings are built by length, so byte 0 is really in them. For a space the last value is
    // "a %  z", which must read a+%25++z.
    for (const std::string& value :
         {std::string(1, c), "ab" + std::string(1, c), std::string(1, c) + "yz",
          "a" + std::string(1, c) + "%" + std::string(1, c) + std::string(1, c) + "z"}) {
      StatExtData d;
      d.AddString("k", value);
      EXPECT_EQ(d.text(), oracle(value)) << "byte " << b;
    }
  }
}

// A run of numbers written at once reads as the same items added one by
// one: on an empty and a filled text, with a room guess too small, right or
// far too large, extreme values and empty or long keys.
TEST(StatExtData, ARunOfNumbersIsTheirItemsOneByOne) {
  // With no room guessed, this key needs more than a doubling of the buffer: after the three items
  // before it on an empty text, 33 bytes are used of 46, and 322 more are wanted.
  const std::string longKey(300, 'k');
  const std::vector<std::pair<std::string, int64_t>> items = {
      {"a", 0},       {"", -1},          {"Zeta", INT64_MIN}, {longKey, INT64_MAX},
      {"b", 1234567}, {"c", -987654321}, {"d", 10},           {"e", 9}};
  // The filled start checks the separator before the first number of a run; the empty start checks
  // that there is none.
  for (const char* before : {"", "x=null"}) {
    // A count of 0 makes a run that adds nothing, which must leave the text as it was.
    for (size_t count = 0; count <= items.size(); ++count) {
      for (size_t guess : {size_t{0}, count, size_t{1000}}) {
        StatExtData byOne;
        StatExtData atOnce;
        if (*before != 0) {
          byOne.AddString("x", "");
          atOnce.AddString("x", "");
        }
        for (size_t i = 0; i < count; ++i) byOne.AddInt64(items[i].first, items[i].second);
        {
          // The inner block ends the run before the text is read, since only its destructor cuts
          // off the padding.
          StatExtData::Numbers run(atOnce, guess, guess);
          for (size_t i = 0; i < count; ++i) run.Add(items[i].first, items[i].second);
        }
        EXPECT_EQ(atOnce.text(), byOne.text()) << before << ", " << count << " items, " << guess;
        // An item added after the run must follow directly on the cut text, with its separator.
        atOnce.AddInt64("after", 1);
        byOne.AddInt64("after", 1);
        EXPECT_EQ(atOnce.text(), byOne.text());
      }
    }
  }
}

// Both channels are set up with the same event key, so only the handle can decide which one gets
// the event. An event is refused for a key the channel was not set up with, for an unknown handle,
// and for a handle already shut down.
TEST(StatTrack, EventsReachTheirChannelOnly) {
  qjstat_test::TestChannel channel({"Ev"});
  qjstat_test::TestChannel other({"Ev"});
  const uint64_t handle = channel.handle();
  ASSERT_NE(handle, 0u);
  EXPECT_TRUE(qj_stat_track_event(handle, "Ev", nullptr, "x", 1, 2, 3, 4, "k=v"));
  EXPECT_FALSE(qj_stat_track_event(handle, "Unconfigured", nullptr, nullptr, 0, 0, 0, 0, nullptr));
  EXPECT_FALSE(qj_stat_track_event(handle + 1000, "Ev", nullptr, nullptr, 0, 0, 0, 0, nullptr));
  const std::vector<qjstat_test::StoredEvent> got = channel.Events();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].key, "Ev");
  // The null attribute arrives as an empty text.
  EXPECT_EQ(got[0].attribute1, "");
  EXPECT_EQ(got[0].attribute2, "x");
  EXPECT_EQ(got[0].cost[3], 4u);
  EXPECT_EQ(got[0].extData, "k=v");
  EXPECT_TRUE(other.Events().empty());
  qj_stat_uninit(handle);
  EXPECT_FALSE(qj_stat_track_event(handle, "Ev", nullptr, nullptr, 0, 0, 0, 0, nullptr));
}

// Task 0 gets no extension record. Starting task 3 twice and ending it once leaves none, so the
// calls are not counted against each other.
TEST(TaskStatExt, KeyAndExtensionRecords) {
  qjdownloadlib::TaskStatModule stats;
  EXPECT_EQ(stats.GetStatKey(), 0u);
  stats.SetStatKey(9);
  EXPECT_EQ(stats.GetStatKey(), 9u);
  stats.InitTaskStatExt(0);
  EXPECT_FALSE(stats.HasTaskStatExt(0));
  stats.InitTaskStatExt(3);
  stats.InitTaskStatExt(3);
  EXPECT_TRUE(stats.HasTaskStatExt(3));
  stats.UninitTaskStatExt(3);
  EXPECT_FALSE(stats.HasTaskStatExt(3));
}

}  // namespace
