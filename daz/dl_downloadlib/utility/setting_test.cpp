#include "utility/setting.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <thread>

#include "utility/json_text.h"

namespace {

Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  std::string errors;
  EXPECT_TRUE(ParseJsonText(text, value, &errors)) << errors;
  return value;
}

// A store whose content["t"] holds one value per type the getters meet.
class SettingValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_.SetDocument(ParseJson(R"({
      "content": {"t": {
        "five": 5, "five_real": 5.0, "five_half": 5.5, "digits": "5", "yes": true, "no": false,
        "zero": 0, "nothing": null, "neg": -1, "big": 4294967296, "u64max": 18446744073709551615,
        "obj": {"a": 1}, "list": ["a", 1, "b", null], "word": "abc", "empty": ""
      }},
      "sign": "s", "versionid": 7
    })"));
  }
  Setting store_;
};

struct NumberCase {
  const char* name;
  const char* key;
  int32_t i32;
  uint32_t u32;
  int64_t i64;
  uint64_t u64;
  double dbl;
};

// Defaults: i32 -7, u32 7, i64 -77, u64 77, double 0.25.
TEST_F(SettingValuesTest, NumberGettersGoByTheStoredJsonType) {
  const NumberCase cases[] = {
      {"whole number answers every getter", "five", 5, 5, 5, 5, 5.0},
      {"integral real counts as whole", "five_real", 5, 5, 5, 5, 5.0},
      {"fraction answers only double", "five_half", -7, 7, -77, 77, 5.5},
      {"digits in a text answer none", "digits", -7, 7, -77, 77, 0.25},
      {"boolean answers none", "yes", -7, 7, -77, 77, 0.25},
      {"null gives defaults", "nothing", -7, 7, -77, 77, 0.25},
      {"negative outside unsigned", "neg", -1, 7, -1, 77, -1.0},
      {"beyond 32 bits only 64-bit", "big", -7, 7, 4294967296LL, 4294967296ULL, 4294967296.0},
      {"beyond int64 only uint64", "u64max", -7, 7, -77, std::numeric_limits<uint64_t>::max(),
       18446744073709551615.0},
      {"object answers none", "obj", -7, 7, -77, 77, 0.25},
      {"missing key", "absent", -7, 7, -77, 77, 0.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(store_.GetInt32("t", c.key, -7), c.i32);
    EXPECT_EQ(store_.GetUInt32("t", c.key, 7u), c.u32);
    EXPECT_EQ(store_.GetInt64("t", c.key, -77), c.i64);
    EXPECT_EQ(store_.GetUInt64("t", c.key, 77u), c.u64);
    EXPECT_DOUBLE_EQ(store_.GetDouble("t", c.key, 0.25), c.dbl);
  }
  int32_t out = 0;
  store_.GetInt32("t", "five", out, -7);
  EXPECT_EQ(out, 5);
  uint64_t out64 = 0;
  store_.GetUInt64("t", "absent", out64, 99);
  EXPECT_EQ(out64, 99u);
}

TEST_F(SettingValuesTest, BoolAndTextNeverThrowOnOtherTypes) {
  struct Case {
    const char* key;
    bool bool_with_default_true;
    const char* text;  // with default "d"
  } const cases[] = {
      {"yes", true, "true"}, {"no", false, "false"},     {"zero", false, "0"},
      {"five", true, "5"},   {"five_half", true, "5.5"}, {"nothing", true, "d"},
      {"word", true, "abc"}, {"obj", true, "d"},         {"list", true, "d"},
      {"empty", true, ""},   {"absent", true, "d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(store_.GetBool("t", c.key, true), c.bool_with_default_true);
    EXPECT_EQ(store_.GetString("t", c.key, "d"), c.text);
  }
  // A text is not a switch, even "true" or "1".
  EXPECT_FALSE(store_.GetBool("t", "word", false));
  std::string text;
  store_.GetString("t", "five", text, "d");
  EXPECT_EQ(text, "5");
}

TEST_F(SettingValuesTest, ArraysAndMemberLists) {
  std::vector<std::string> texts{"stale"};
  EXPECT_TRUE(store_.GetArray("t", "list", texts));
  EXPECT_EQ(texts, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(store_.GetArray("t", "word", texts));
  EXPECT_TRUE(texts.empty());

  std::vector<TWINS> members{{"stale", "x"}};
  EXPECT_TRUE(store_.GetArray("t", members));
  // Null, empty text, object and array members are left out; names in
  // JSON member order.
  std::vector<TWINS> expected{
      {"big", "4294967296"}, {"digits", "5"}, {"five", "5"},   {"five_half", "5.5"},
      {"five_real", "5.0"},  {"neg", "-1"},   {"no", "false"}, {"u64max", "18446744073709551615"},
      {"word", "abc"},       {"yes", "true"}, {"zero", "0"}};
  EXPECT_EQ(members, expected);
  EXPECT_FALSE(store_.GetArray("absent", members));
  EXPECT_TRUE(members.empty());

  ASSERT_TRUE(store_.FindItem("t", "obj").has_value());
  EXPECT_EQ((*store_.FindItem("t", "obj"))["a"].asInt(), 1);
  EXPECT_FALSE(store_.FindItem("t", "nothing").has_value());
  EXPECT_FALSE(store_.FindItem("absent", "five").has_value());
}

TEST(SettingTest, EveryStepOnTheWayMustBeAnObject) {
  const char* documents[] = {
      R"([1, 2])",
      R"({"content": 3})",
      R"({"content": {"t": [5]}})",
      R"({"content": {"t": "five"}})",
      R"({"contents": {"t": {"k": 5}}})",
  };
  for (const char* text : documents) {
    SCOPED_TRACE(text);
    Setting store;
    store.SetDocument(ParseJson(text));
    EXPECT_EQ(store.GetInt32("t", "k", 9), 9);
    EXPECT_EQ(store.GetString("t", "k", "d"), "d");
    std::vector<TWINS> members;
    EXPECT_FALSE(store.GetArray("t", members));
  }
}

TEST(SettingTest, SwitchesBeforeAnyDocumentAndWhenStored) {
  Setting store;
  EXPECT_TRUE(store.GetDocument().isNull());
  EXPECT_TRUE(store.GetServerSwitch());
  EXPECT_TRUE(store.GetP2pSwitch());
  EXPECT_TRUE(store.GetDcdnSwitch());
  EXPECT_FALSE(store.GetQueryAllPeerSwitch());
  EXPECT_FALSE(store.GetQsdnSwitch());
  EXPECT_FALSE(store.GetUploadSwitch());
  EXPECT_FALSE(store.GetTokenVerifySwitch());
  EXPECT_FALSE(store.GetBandwidthEvaluatorSwitch());
  EXPECT_FALSE(store.GetBandwidthEvaluatorFullStatSwitch());
  EXPECT_EQ(store.GetInt32("server", "ctrl_port", 8080), 8080);

  store.SetDocument(ParseJson(R"({"content": {
      "server": {"switch": 0, "bool_queryall_switch": 1},
      "P2P": {"switch": false}, "qsdn": {"qsdn_switch": true},
      "upload": {"bool_upload_switch": true}, "dcdn": {"switch": null},
      "task": {"bool_token_assert_switch": true},
      "bwe": {"bool_bwe_switch": true, "bool_bwe_fullstat_switch": "true"}}})"));
  EXPECT_FALSE(store.GetServerSwitch());
  EXPECT_TRUE(store.GetQueryAllPeerSwitch());
  EXPECT_FALSE(store.GetP2pSwitch());
  EXPECT_TRUE(store.GetQsdnSwitch());
  EXPECT_TRUE(store.GetUploadSwitch());
  EXPECT_TRUE(store.GetDcdnSwitch());  // null: the default
  EXPECT_TRUE(store.GetTokenVerifySwitch());
  EXPECT_TRUE(store.GetBandwidthEvaluatorSwitch());
  EXPECT_FALSE(store.GetBandwidthEvaluatorFullStatSwitch());  // a text is no switch
}

TEST(SettingTest, ChangesAreSeenByReadersOnOtherThreads) {
  Setting store;
  store.ChangeDocument([](Json::Value& doc) { doc["content"]["task"]["n"] = 0; });
  std::thread reader([&] {
    int last = 0;
    while (last < 1000) {
      int now = store.GetInt32("task", "n", -1);
      ASSERT_GE(now, last);  // never the default: the document is never half-changed
      last = now;
    }
  });
  for (int i = 1; i <= 1000; ++i) {
    if (i % 2 == 0) {
      Json::Value doc = store.GetDocument();
      doc["content"]["task"]["n"] = i;
      store.SetDocument(doc);
    } else {
      store.ChangeDocument([i](Json::Value& doc) { doc["content"]["task"]["n"] = i; });
    }
  }
  reader.join();
  EXPECT_EQ(store.GetInt32("task", "n", -1), 1000);
}

}  // namespace
