/*
 * Checks the play dispatch parameters through the shared instance: the defaults with no settings,
 * values taken from a settings document, and the rule that a second load changes nothing. Tests
 * that need settings create the Setting singleton and give it a document holding one domain. Since
 * the instance lives as long as the process, the fixture resets it before and after a test.
 */
#include "data_manager/vod_dispatch_define.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include "utility/setting.h"
#include "utility/singleton_ex.h"

namespace {

class VodDispatchDefineTest : public ::testing::Test {
 protected:
  void SetUp() override { VodDispatchDefine::shared().reset(); }
  void TearDown() override {
    VodDispatchDefine::shared().reset();
    // Gives back one reference only, so a test that calls SetDomain more than once must release
    // the others itself.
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
  // Percents go in as whole numbers and come out as fractions: 25 as 0.25, and 50 below as 0.5.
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

  // The document now says 1 while the loaded value is 9, so a second read would show.
  domain["uint32_keep_left_cache_second"] = 1;
  SetDomain(domain);
  SingletonEx<Setting>::DestroyInstance();  // the second CreateInstance's reference
  d.loadFromSetting();
  EXPECT_EQ(d.keepLeftCacheSecond, 9u) << "later loads change nothing";
}

TEST_F(VodDispatchDefineTest, PlayAreasAndOriginPipes) {
  VodDispatchDefine& d = VodDispatchDefine::shared();
  // The same address means that code using gVD sees the loads and resets made through shared().
  EXPECT_EQ(&gVD, &d);
  d.loadFromSetting();
  EXPECT_EQ(d.minBitrate, 200u);
  EXPECT_EQ(d.area1UrgentDuration, 6000u);
  EXPECT_EQ(d.area2RushDuration, 5000u);
  EXPECT_EQ(d.area2IdcSupportDuration, 8000u);
  EXPECT_EQ(d.dcdnLimitDuration, 25000u);
  EXPECT_EQ(d.reserveTailCacheOverlap, 655360u);
  EXPECT_EQ(d.idcOriginPipeCount, 2u);
  EXPECT_EQ(d.idcOriginPipeAssignRange, 262144u);
  EXPECT_EQ(d.idcOriginPipeUrgentAssignRange, 262144u);
  EXPECT_EQ(d.vodOriginPipeAssignMax, 8388608u);
  EXPECT_FALSE(d.enableOtherResPriority);
  EXPECT_TRUE(d.enlargeUrgentAssignLength);

  // The load above used up the single read; without this reset the settings below would be
  // ignored.
  d.reset();
  Json::Value domain;
  domain["uint32_area1_urgent_duration"] = 3000;
  domain["uint32_dcdn_limit_duration"] = "many";  // mistyped: the default stays
  domain["uint32_idc_origin_pipe_count"] = 3;
  domain["b_enable_other_res_priority"] = true;
  // A number for a boolean key: 0 reads as false. The default is true, so the check proves that
  // the value was taken from the document.
  domain["b_enlarge_urgent_assign_length"] = 0;
  SetDomain(domain);
  d.loadFromSetting();
  EXPECT_EQ(d.area1UrgentDuration, 3000u);
  EXPECT_EQ(d.dcdnLimitDuration, 25000u);
  EXPECT_EQ(d.idcOriginPipeCount, 3u);
  EXPECT_TRUE(d.enableOtherResPriority);
  EXPECT_FALSE(d.enlargeUrgentAssignLength);
}

}  // namespace
