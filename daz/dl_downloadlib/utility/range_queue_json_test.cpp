#include "utility/range_queue_json.h"

#include <gtest/gtest.h>
#include <json/writer.h>

#include <memory>
#include <string>

#include "utility/json_text.h"

namespace {

Json::Value Parse(const std::string& text) {
  Json::Value v;
  std::string err;
  EXPECT_TRUE(ParseJsonText(text, v, &err)) << err;
  return v;
}

std::string Compact(const Json::Value& v) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, v);
}

TEST(RangeQueueJsonTest, ReadingSkipsMalformedElementsAndMerges) {
  RangeQueue q(range(99, 1));
  ASSERT_TRUE(range_queue_from_json(Parse(R"({"r": [[10, 5], [0, 10], "x", [3], [-1, 4], [1.5, 2],
                                                  {"a": 1}, [40, 18446744073709551615]]})"),
                                    "r", q));
  EXPECT_EQ(RangeQueue::ToString(q),
            "(1)[0, 15, 15)\r\n(2)[40, 18446744073709551575, 18446744073709551615)");
}

TEST(RangeQueueJsonTest, AListInFallingOrderReadsAsItsSet) {
  // The form a file once took seconds to read: 300,000 ranges, last first.
  std::string text = R"({"r": [)";
  for (uint64_t i = 300000; i > 0; --i) {
    text += "[" + std::to_string(i * 4) + ", " + (i % 2 ? "2" : "4") + "]";
    if (i > 1) text += ",";
  }
  text += "]}";
  RangeQueue q;
  ASSERT_TRUE(range_queue_from_json(Parse(text), "r", q));
  // The range of an even i touches that of i + 1 and merges with it; the
  // first and the last stand alone.
  ASSERT_EQ(q.RangeQueueSize(), 150001u);
  EXPECT_EQ(q.Ranges(0), range(4, 2));
  EXPECT_EQ(q.Ranges(1), range(8, 6));
  EXPECT_EQ(q.Ranges(150000), range(1200000, 4));
  EXPECT_EQ(q.AllRangeLength(), 2u + 149999u * 6 + 4);
}

TEST(RangeQueueJsonTest, MemberAtTheEndOfTheNumberSpaceIsNotKept) {
  RangeQueue q;
  ASSERT_TRUE(range_queue_from_json(
      Parse(R"({"r": [[18446744073709551615, 0], [18446744073709551615, 5], [7, 1]]})"), "r", q));
  EXPECT_EQ(RangeQueue::ToString(q), "(1)[7, 1, 8)");
  Json::Value saved;
  ASSERT_TRUE(range_queue_to_json(saved, "r", q));
  EXPECT_EQ(Compact(saved), R"({"r":[[7,1]]})");
}

TEST(RangeQueueJsonTest, WrongShapesGiveFalseAndEmptySetWithoutThrowing) {
  struct Case {
    const char* name;
    const char* json;
    bool ok;
  } cases[] = {
      {"NumberInsteadOfArray", R"({"r": 5})", false},
      {"ObjectInsteadOfArray", R"({"r": {"0": [1, 2]}})", false},
      {"MissingKey", R"({"s": [[1, 2]]})", false},
      {"EnclosingArray", R"([[1, 2]])", false},
      {"EnclosingString", R"("r")", false},
      {"EnclosingNull", R"(null)", false},
      {"EmptyArray", R"({"r": []})", true},
      {"OnlyGarbage", R"({"r": [null, true, "1,2", [[1, 2]]]})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RangeQueue q(range(1, 1));
    bool ok = true;
    EXPECT_NO_THROW(ok = range_queue_from_json(Parse(c.json), "r", q));
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(q.RangeQueueSize(), 0u);
  }
}

TEST(RangeQueueJsonTest, WritingAppendsPairsAndRoundTrips) {
  RangeQueue q(std::vector<range>{{0, 1048576}, {2097152, 524288}, {4000000, range::nlength}});
  Json::Value doc(Json::objectValue);
  ASSERT_TRUE(range_queue_to_json(doc, "r", q));
  EXPECT_EQ(Compact(doc), R"({"r":[[0,1048576],[2097152,524288],[4000000,18446744073705551615]]})");

  RangeQueue back;
  ASSERT_TRUE(range_queue_from_json(Parse(Compact(doc)), "r", back));
  EXPECT_TRUE(back.IsEqual(q));

  // An existing array is extended.
  ASSERT_TRUE(range_queue_to_json(doc, "r", RangeQueue(range(7, 1))));
  EXPECT_EQ(doc["r"].size(), 4u);

  // Nothing is written for an empty set, and nothing is replaced that is not an array.
  Json::Value empty(Json::objectValue);
  EXPECT_FALSE(range_queue_to_json(empty, "r", RangeQueue()));
  EXPECT_FALSE(empty.isMember("r"));
  Json::Value other = Parse(R"({"r": "keep me"})");
  EXPECT_FALSE(range_queue_to_json(other, "r", q));
  EXPECT_EQ(other["r"].asString(), "keep me");
  Json::Value number(5);
  EXPECT_FALSE(range_queue_to_json(number, "r", q));
}

}  // namespace
