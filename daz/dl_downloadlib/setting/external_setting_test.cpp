#include "setting/external_setting.h"

#include <gtest/gtest.h>

#include "utility/setting.h"
#include "utility/singleton_ex.h"
#include "utility/slog_capture.h"

namespace {

// The process-wide document store exists, with a few values in it.
class ExternalSettingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Setting* doc = SingletonEx<Setting>::CreateInstance();
    ASSERT_NE(doc, nullptr);
    Json::Value content;
    content["task"]["on"] = true;
    content["task"]["n"] = 42;
    content["task"]["big"] = Json::UInt64(5000000000ULL);
    content["task"]["name"] = "doc";
    Json::Value document;
    document["content"] = content;
    doc->SetDocument(document);
  }
  void TearDown() override { SingletonEx<Setting>::DestroyInstance(); }

  ExternalSetting external_;
  SLogCapture log_;
};

TEST_F(ExternalSettingTest, HostValuesWinOverTheDocument) {
  EXPECT_TRUE(external_.GetBool("task", "on", false));
  external_.Set("task", "on", "0");
  EXPECT_FALSE(external_.GetBool("task", "on", true));

  EXPECT_EQ(external_.GetInt32("task", "n", -1), 42);
  external_.Set("task", "n", "17");
  EXPECT_EQ(external_.GetInt32("task", "n", -1), 17);

  EXPECT_EQ(external_.GetString("task", "name", "d"), "doc");
  external_.Set("task", "name", "host");
  EXPECT_EQ(external_.GetString("task", "name", "d"), "host");
  EXPECT_EQ(log_.Count("Set domain:task, key:name, value:host"), 1);

  EXPECT_EQ(external_.GetUInt64("task", "big", 1), 5000000000ULL);
  EXPECT_EQ(external_.GetUInt32("task", "big", 1), 1u);  // out of range in the document
  EXPECT_EQ(external_.GetInt64("task", "absent", -5), -5);
}

TEST_F(ExternalSettingTest, HostTextsAreReadAsLeadingNumbers) {
  struct Case {
    const char* text;
    int32_t i32;
    uint32_t u32;
    int64_t i64;
    uint64_t u64;
    bool on;
  } const cases[] = {
      {"abc", 0, 0, 0, 0, false},
      {"12abc", 12, 12, 12, 12, true},
      {" -3", -3, 4294967293u, -3, 18446744073709551613ull, true},
      {"5000000000", 705032704, 705032704u, 5000000000LL, 5000000000ULL, true},
      {"", 0, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    external_.Set("x", "k", c.text);
    EXPECT_EQ(external_.GetInt32("x", "k", 99), c.i32);
    EXPECT_EQ(external_.GetUInt32("x", "k", 99), c.u32);
    EXPECT_EQ(external_.GetInt64("x", "k", 99), c.i64);
    EXPECT_EQ(external_.GetUInt64("x", "k", 99), c.u64);
    EXPECT_EQ(external_.GetBool("x", "k", true), c.on);
  }
}

TEST_F(ExternalSettingTest, EmptyDomainOrKeyIsRefusedAndLogged) {
  external_.Set("task", "", "1");
  external_.Set("", "n", "1");
  EXPECT_EQ(log_.Count("[ERROR][ExternalSetting]"), 2);
  EXPECT_EQ(log_.Count("Invalid domain or key, domain:task, key:"), 1);
  EXPECT_EQ(log_.Count("Invalid domain or key, domain:, key:n"), 1);
  bool found = true;
  EXPECT_EQ(external_.Get("task", "", found), "");
  EXPECT_FALSE(found);
  EXPECT_EQ(log_.Count("Invalid domain or key"), 3);
  EXPECT_EQ(external_.GetInt32("task", "n", -1), 42);  // nothing was stored

  external_.Set("task", "n", "");
  EXPECT_EQ(external_.Get("task", "n", found), "");
  EXPECT_TRUE(found);  // an empty value is a value
}

TEST(ExternalSettingWithoutDocumentTest, FallsBackToTheDefault) {
  ASSERT_EQ(SingletonEx<Setting>::GetInstance(), nullptr);
  ExternalSetting external;
  EXPECT_EQ(external.GetString("server", "ctrl_host", "h"), "h");
  EXPECT_EQ(external.GetInt32("server", "ctrl_port", 8080), 8080);
  EXPECT_TRUE(external.GetBool("server", "switch", true));
  external.Set("server", "switch", "0");
  EXPECT_FALSE(external.GetBool("server", "switch", true));
}

}  // namespace
