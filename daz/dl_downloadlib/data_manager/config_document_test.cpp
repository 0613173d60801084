#include "data_manager/config_document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "utility/json_helper.h"

namespace {

// Puts the same members into a document and into a JSON tree, the way a
// config was made before, so that the two texts can be compared.
struct Both {
  ConfigDocument doc;
  Json::Value tree{Json::objectValue};
  void UInt(const char* k, uint64_t v) { doc.PutUInt(k, v), tree[k] = (Json::UInt64)v; }
  void Int(const char* k, int64_t v) { doc.PutInt(k, v), tree[k] = (Json::Int64)v; }
  void Bool(const char* k, bool v) { doc.PutBool(k, v), tree[k] = v; }
  void String(const char* k, const std::string& v) { doc.PutString(k, v), tree[k] = v; }
  void Ranges(const char* k, const RangeQueue& q) {
    doc.PutRanges(k, q);
    JsonHelper::PutRangeQueue(tree, k, q);
  }
  void Members(const Json::Value& extra) {
    doc.PutMembers(extra);
    for (auto it = extra.begin(); it != extra.end(); ++it) tree[it.name()] = *it;
  }
  std::string Old() const { return JsonHelper::CompactText(tree); }
};

RangeQueue Queue(std::initializer_list<std::pair<uint64_t, uint64_t>> ranges) {
  RangeQueue q;
  for (auto& r : ranges) q += range(r.first, r.second);
  return q;
}

// A config's members, with the values that need care: strings with
// quotes, backslashes, control bytes, UTF-8, broken UTF-8, a slash and DEL;
// the extremes of the numbers; an empty range list (left out), a long one;
// the tail file's member made as a JSON value; a key put twice.
TEST(ConfigDocumentTest, TextIsThatOfTheJsonTreesCompactWriter) {
  Json::Value tail(Json::objectValue);
  JsonHelper::PutRangeQueue(tail, "rqWrited", Queue({{0, 10}, {4096, 7}}));
  tail["TailPos"] = (Json::Int64)-1;
  tail["FinishPos"] = (Json::Int64)123456789012345;
  RangeQueue many;
  for (uint64_t i = 0; i < 40; ++i) many += range(i * 100, 10 + i);
  const std::string strings[] = {"",
                                 "plain.bin",
                                 "a\"b\\c",
                                 "tab\tnew\nline\r\x01\x1f",
                                 "\xe4\xb8\xad\xe6\x96\x87.mp4",
                                 "\xf0\x9f\x8e\xac",
                                 "bad \xff\xfe \xc3",
                                 "http://h/p?a=1&b=%2F",
                                 "del\x7f",
                                 std::string("nul\0in", 6)};
  for (const std::string& s : strings) {
    Both b;
    b.String("Magic", "0102030405060708");
    b.Int("Version", 2);
    b.UInt("FileSize", UINT64_MAX);
    b.String("ExpectFileName", s);
    b.UInt("ControlFlag", 0);
    b.Bool("OnlyUseOrigion", true);
    b.Bool("OnlyUseOrigin", false);
    b.String("Url", s + "/x");
    b.String("Cid", "");
    b.UInt("GcidLevel", 4294967295u);
    b.Int("Suffix", INT32_MIN);
    b.Int("MediaCount", INT64_MIN);
    b.Ranges("rqWrited", Queue({{0, 65536}}));
    b.Ranges("rqCalcedBcid", RangeQueue());
    b.Ranges("rqCheckedBcid", many);
    b.Ranges("rqCheckedBT", Queue({{5, 1}, {UINT64_MAX - 10, 10}}));
    b.Members(tail);
    b.String("Url", "again");
    EXPECT_EQ(b.Old(), b.doc.Text()) << "with " << Json::Value(s).toStyledString();
  }
  EXPECT_EQ("{}", ConfigDocument().Text());
  Both none;
  none.Members(Json::Value());
  EXPECT_EQ(none.Old(), none.doc.Text()) << "no members to add";
}

// Random documents of random members (each key once) agree with the tree's
// writer.
TEST(ConfigDocumentTest, RandomDocumentsAgreeWithTheJsonTree) {
  std::mt19937_64 rng(120);
  std::vector<const char*> keys = {"Bcid",   "CalcBcid", "Cid", "OnlyUseOrigin", "OnlyUseOrigion",
                                   "Suffix", "TailFile", "Url", "rqCheckedBT",   "rqCheckedBcid",
                                   "a",      "aa",       "B"};
  const std::string bytes = std::string("az09 ./\"\\\t\n\x01\x7f\x80\xbf\xc3\xa9\xe4\xff", 20);
  for (int round = 0; round < 300; ++round) {
    Both b;
    std::shuffle(keys.begin(), keys.end(), rng);
    const int members = (int)(rng() % keys.size());
    for (int m = 0; m < members; ++m) {
      const char* k = keys[m];
      switch (rng() % 5) {
        case 0:
          b.UInt(k, rng() >> (rng() % 64));
          break;
        case 1:
          b.Int(k, (int64_t)rng() >> (rng() % 64));
          break;
        case 2:
          b.Bool(k, rng() % 2 == 0);
          break;
        case 3: {
          std::string s;
          for (int n = (int)(rng() % 8); n > 0; --n) s += bytes[rng() % bytes.size()];
          b.String(k, s);
          break;
        }
        default: {
          RangeQueue q;
          for (int n = (int)(rng() % 30); n > 0; --n) q += range(rng() % 100000, 1 + rng() % 50);
          b.Ranges(k, q);
          break;
        }
      }
    }
    ASSERT_EQ(b.Old(), b.doc.Text()) << "round " << round;
  }
}

}  // namespace
