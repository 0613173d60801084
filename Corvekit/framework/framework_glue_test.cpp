#include "Corvekit/framework/framework_glue.h"

#include <gtest/gtest.h>

#include <json/value.h>

#include <string>
#include <vector>

#include "hub_client/hub_client_phub_ipv6.h"
#include "utility/setting.h"
#include "hls_task/hls_task_cfg.h"

namespace corvekit {
namespace {

std::vector<uint8_t> Package(uint32_t version, size_t size) {
  std::vector<uint8_t> p(size, 0x11);
  for (int i = 0; i < 4 && static_cast<size_t>(i) < size; ++i)
    p[static_cast<size_t>(i)] = static_cast<uint8_t>(version >> (8 * i));
  return p;
}

TEST(FrameworkGlueTest, HubPackageHeaderFollowsTheProtocolVersion) {
  struct Case {
    uint32_t version;
    bool longHeader;
  };
  for (const Case& c : {Case{2, true}, Case{1, false}, Case{3, false}, Case{0x200, false}}) {
    SCOPED_TRACE(c.version);
    const std::vector<uint8_t> p = Package(c.version, 64);
    EXPECT_EQ(GetProtocolVersion(reinterpret_cast<const char*>(p.data()), p.size()), c.version);
    EXPECT_EQ(PHubIPv6LongHeader(p.data(), static_cast<uint32_t>(p.size()), !c.longHeader),
              c.longHeader);
    // The chosen form frames the package: the body-length word sits at
    // the end of the header it names.
    const uint32_t h =
        c.longHeader ? HubClientPHubIPv6::kLongHeader : HubClientPHubIPv6::kShortHeader;
    std::vector<uint8_t> out(256);
    uint32_t n = static_cast<uint32_t>(p.size());
    ASSERT_EQ(HubClientPHubIPv6::EncryptPlainPack(n, p.data(), static_cast<uint32_t>(out.size()),
                                                  out.data(), c.longHeader),
              0);
    EXPECT_EQ(
        n, HubClientPHubIPv6::ContentLength(static_cast<uint32_t>(p.size()), c.longHeader, true));
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + h - 4),
              std::vector<uint8_t>(p.begin(), p.begin() + h - 4));
  }
  EXPECT_EQ(GetProtocolVersion(nullptr, 8), 115004u);
  EXPECT_EQ(GetProtocolVersion("\x02\x00", 2), 115004u);
  EXPECT_FALSE(PHubIPv6LongHeader(nullptr, 0, true));
}

// The framework library installs its forms when it is loaded.
TEST(FrameworkGlueTest, BandwidthEvaluatorSwitchIsReadFromBweSwitch) {
  Setting store;
  Json::Value doc;
  doc["content"]["bwe"]["bwe_switch"] = true;
  doc["content"]["bwe"]["bool_bwe_switch"] = false;
  store.SetDocument(doc);
  EXPECT_STREQ(Setting::BandwidthEvaluatorSwitchKey(), "bwe_switch");
  EXPECT_TRUE(store.GetBandwidthEvaluatorSwitch());
  EXPECT_FALSE(HLSTaskConfig::KeepsDuration());
  // The shared defaults, without the framework's forms.
  Setting::SetBandwidthEvaluatorSwitchKey(nullptr);
  EXPECT_FALSE(store.GetBandwidthEvaluatorSwitch());
  InstallFrameworkGlue();
  EXPECT_TRUE(store.GetBandwidthEvaluatorSwitch());
}

}  // namespace
}  // namespace corvekit
