/*
 * Checks that the shared play parameters keep their defaults without settings and take the four
 * configured values once. The parameters outlive a single test, so the fixture resets them before
 * and after it, and SetDomain() builds the document the load reads.
 */
#include "download_dispatch/vod_dispatch_define.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include "setting/setting.h"
#include "utility/singleton_ex.h"

namespace {

class VodDispatchDefineTest : public ::testing::Test {
 protected:
  void SetUp() override { VodDispatchDefine::shared().reset(); }
  void TearDown() override {
    VodDispatchDefine::shared().reset();
    // setting_ is set in SetDomain() alone, so a test that created no settings releases none.
    if (setting_ != nullptr) SingletonEx<Setting>::DestroyInstance();
  }
  void SetDomain(const Json::Value& domain) {
    setting_ = SingletonEx<Setting>::CreateInstance();
    Json::Value doc;
    doc["content"]["download_play"] = domain;
    setting_->SetDocument(doc);
  }
  Setting* setting_ = nullptr;
};

TEST_F(VodDispatchDefineTest, DefaultsWithoutSettings) {
  VodDispatchDefine& d = VodDispatchDefine::shared();
  d.loadFromSetting();
  EXPECT_EQ(d.keep0PosCacheBytes, 131072u);
  EXPECT_DOUBLE_EQ(d.keep0PosCachePercent, 0.1);
  EXPECT_EQ(d.keepLeftCacheSecond, 3u);
  EXPECT_DOUBLE_EQ(d.keepLeftCachePercent, 0.2);
  EXPECT_EQ(d.defaultMediaByteRate, 1024u);
}

TEST_F(VodDispatchDefineTest, ReadsTheFourSettingsOnce) {
  Json::Value domain;
  domain["uint32_keep0_pos_cache_bytes"] = 4096;
  domain["uint32_keep0_pos_cache_percent"] = 25;
  domain["uint32_keep_left_cache_second"] = 9;
  domain["uint32_keep_left_cache_percent"] = 50;
  SetDomain(domain);
  VodDispatchDefine& d = VodDispatchDefine::shared();
  d.loadFromSetting();
  EXPECT_EQ(d.keep0PosCacheBytes, 4096u);
  EXPECT_DOUBLE_EQ(d.keep0PosCachePercent, 0.25);
  EXPECT_EQ(d.keepLeftCacheSecond, 9u);
  EXPECT_DOUBLE_EQ(d.keepLeftCachePercent, 0.5);

  // The changed value must not show: the loaded mark is still set, so the second load returns
  // before it looks at the settings.
  domain["uint32_keep_left_cache_second"] = 1;
  SetDomain(domain);
  SingletonEx<Setting>::DestroyInstance();  // the second CreateInstance's reference
  d.loadFromSetting();
  EXPECT_EQ(d.keepLeftCacheSecond, 9u) << "later loads change nothing";
}

}  // namespace
