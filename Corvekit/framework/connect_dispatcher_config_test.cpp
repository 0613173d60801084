/*
 * Checks the settings reader, the defaults, the global record and the log text against fixed
 * expected values. Tests of stored values put a small JSON text into a local Setting through Fill,
 * read a record from it and compare fields, which leaves the global alone. One test goes through
 * g_connectionCfg: it needs the pointer to be null when it starts and expects it null again when
 * it ends.
 */
#include "Corvekit/framework/connect_dispatcher_config.h"

#include <gtest/gtest.h>

#include "utility/setting.h"
#include "utility/json_text.h"

namespace corvekit {
namespace {

// A store whose content is `contentJson`.
void Fill(Setting& s, const std::string& contentJson) {
  // Takes the text of the sections alone and builds the document around them, so callers leave out
  // the content member.
  Json::Value content;
  // A failed ASSERT returns from Fill but not from the calling test, which then goes on with the
  // store unchanged.
  ASSERT_TRUE(ParseJsonText(contentJson, content));
  Json::Value doc(Json::objectValue);
  doc["content"] = content;
  s.SetDocument(doc);
}

// The pledge speed drives both bounds. The lower one lies 131072 below the default 786432, at half
// of 100000 and at nine tenths of 2000000. The upper one lies 65536 above 100000 and a tenth above
// the two larger speeds, fraction dropped: 865075.2 becomes 865075. The judgement speeds are 30
// and 60 percent of the minimum caliber speed: 153600 gives 46080 and 92160, 100 gives 30 and 60,
// and 1 gives 0 for both.
TEST(ConnectDispatcherConfigTest, PcdnValuesFromTheStore) {
  struct Row {
    const char* content;
    int64_t pledge, lower, upper, judgement, critical;
  } rows[] = {
      {"{}", 786432, 655360, 865075, 46080, 92160},
      {R"({"pcdn":{"int64_PCDNPledgeTaskSpeed":100000}})", 100000, 50000, 165536, 46080, 92160},
      {R"({"pcdn":{"int64_PCDNPledgeTaskSpeed":2000000}})", 2000000, 1800000, 2200000, 46080,
       92160},
      // Not a 32-bit unsigned value: the default.
      {R"({"pcdn":{"int64_PCDNPledgeTaskSpeed":5000000000}})", 786432, 655360, 865075, 46080,
       92160},
      {R"({"pcdn":{"int64_PCDNChannelMinCaliberSpeed":100}})", 786432, 655360, 865075, 30, 60},
      {R"({"pcdn":{"int64_PCDNChannelMinCaliberSpeed":1}})", 786432, 655360, 865075, 0, 0},
      {R"({"pcdn":{"int64_PCDNPledgeTaskSpeed":"100000"}})", 786432, 655360, 865075, 46080, 92160},
  };
  // The last row holds its number as a JSON string and expects the defaults: text is not
  // converted.
  for (const Row& r : rows) {
    // A new store for each row keeps one row's keys out of the next.
    Setting s;
    Fill(s, r.content);
    PCDNConfig p = ReadCommonConnectDispatcherConfig(s).pcdn;
    EXPECT_EQ(r.pledge, p.PCDNPledgeTaskSpeed) << r.content;
    EXPECT_EQ(r.lower, p.PCDNLowerBoundPledgeTaskSpeed) << r.content;
    EXPECT_EQ(r.upper, p.PCDNUpperBoundPledgeTaskSpeed) << r.content;
    EXPECT_EQ(r.judgement, p.PCDNCongestionJudgementSpeed) << r.content;
    EXPECT_EQ(r.critical, p.PCDNCongestionCriticalJudgementSpeed) << r.content;
  }
}

TEST(ConnectDispatcherConfigTest, AnEmptyStoreGivesEveryDefault) {
  CommonConnectDispatcherConfig c = DefaultCommonConnectDispatcherConfig();
  EXPECT_EQ(5u, c.pcdn.UsingPCDNDecisionTime);
  EXPECT_EQ(5u, c.pcdn.PCDNRegulationInterval);
  EXPECT_EQ(153600, c.pcdn.PCDNChannelMinCaliberSpeed);
  EXPECT_EQ(5u, c.pcdn.PCDNChannelCongestionExaminationTime);
  EXPECT_EQ(20u, c.pcdn.TaskMaxPCDNChannelCountHardLimit);
  EXPECT_EQ(0u, c.firstaid.TaskZeroSpeedConfirmationTimeSecond);
  EXPECT_EQ(2u, c.firstaid.FirstaidPipeMaxCnt);
  EXPECT_EQ(32768u, c.firstaid.FirstaidPipeDetachmentSpeed);
  const ZorezARIRConfig& z = c.zorezarir;
  EXPECT_EQ(5u, z.ZorezARIRRegulationInterval);
  EXPECT_EQ(20u, z.ZorezARIRMaxConnectionCount);
  // 15 * 1024 * 1024, which the log text shows as 15 MB/S.
  EXPECT_EQ(15728640u, z.ZorezARIRExtraSpeedCapability);
  EXPECT_EQ(4u, z.ZorezARIRTaskTailZeroSpeedLowerBaseTime);
  EXPECT_EQ(8u, z.ZorezARIRTaskTailZeroSpeedUpperBaseTime);
  EXPECT_EQ(2u, z.ZorezARIRTaskTailZeroSpeedIncTime);
  EXPECT_EQ(8u, z.ZorezARIRTaskZeroSpeedMaxIncTime);
  EXPECT_EQ(10485760u, z.ZorezARIRTaskZeroSpeedTimeBaseSpeed);
  EXPECT_EQ(5242880u, z.ZorezARIRTaskZeroSpeedTimeStepSpeed);
  EXPECT_EQ(10u, z.ZorezARIRMaxSprintTime);
  EXPECT_DOUBLE_EQ(0.5, z.ZorezARIRMaxSprintGainSpeedRatio);
  EXPECT_EQ(2097152u, z.ZorezARIRMaxSprintGainSpeed);
  EXPECT_EQ(131072u, z.ZorezARIRChannelMinCaliberSpeed);
  EXPECT_EQ(262144u, z.ZorezARIRChannelReferenceSpeed);
  EXPECT_EQ(524288u, z.ZorezARIRChannelMaxCaliberSpeed);
  EXPECT_EQ(32768u, z.ZorezARIRSpeedLimiterMinQuota);
  EXPECT_DOUBLE_EQ(0.25, z.ZorezARIRSpeedLimiterMaxDeviationRatio);
  EXPECT_EQ(163840u, z.ZorezARIRSpeedLimiterDeviationMinValue);
  EXPECT_DOUBLE_EQ(1.0, z.ZorezARIRGlobalSpeedLowerBoundRatio);
  // Minus 2^32, which needs a 64-bit field. CloseAllZorezARIRPipes passes this value on where
  // TrimZorezARIRPipe passes the speed to keep.
  EXPECT_EQ(-4294967296LL, z.ZorezARIRCloseAllAmount);
}

// A key carries its value type as a prefix and can differ from the field's name:
// uint32_FirstaidPipeMaxCount fills FirstaidPipeMaxCnt.
TEST(ConnectDispatcherConfigTest, TypedKeysOfTheOtherSections) {
  Setting s;
  Fill(
      s,
      R"({"phub_premium":{"uint32_FirstaidPipeMaxCount":4,"uint64_FirstaidPipeDetachmentSpeed":5000000000},
              "super_pcdn":{"double_ZorezARIRMaxSprintGainSpeedRatio":0.75,"uint64_ZorezARIRMaxSprintGainSpeed":5000000000,
                            "uint32_ZorezARIRMaxConnectionCount":-1}})");
  CommonConnectDispatcherConfig c = ReadCommonConnectDispatcherConfig(s);
  EXPECT_EQ(4u, c.firstaid.FirstaidPipeMaxCnt);
  // 5000000000 is above 4294967295, so the default is expected and not the wrapped value
  // 705032704.
  EXPECT_EQ(32768u, c.firstaid.FirstaidPipeDetachmentSpeed);  // read as 32-bit
  EXPECT_DOUBLE_EQ(0.75, c.zorezarir.ZorezARIRMaxSprintGainSpeedRatio);
  EXPECT_EQ(5000000000u, c.zorezarir.ZorezARIRMaxSprintGainSpeed);  // a true 64-bit read
  // The stored -1 is no unsigned value: the default is expected, not 4294967295.
  EXPECT_EQ(20u, c.zorezarir.ZorezARIRMaxConnectionCount);
}

TEST(ConnectDispatcherConfigTest, TheGlobalRecordLivesFromInitializeToDestroy) {
  EXPECT_EQ(nullptr, g_connectionCfg);
  Setting s;
  Fill(s, R"({"pcdn":{"int64_PCDNPledgeTaskSpeed":100000}})");
  InitializeCommonConnectDispatcherConfig(&s);
  ASSERT_NE(nullptr, g_connectionCfg);
  EXPECT_EQ(50000, g_connectionCfg->pcdn.PCDNLowerBoundPledgeTaskSpeed);
  // A later change reaches it only at the next start.
  Fill(s, "{}");
  // Still half of 100000; a record that followed the store would now show the default 655360.
  EXPECT_EQ(50000, g_connectionCfg->pcdn.PCDNLowerBoundPledgeTaskSpeed);
  DestroyCommonConnectDispatcherConfig();
  EXPECT_EQ(nullptr, g_connectionCfg);
  // A second destroy, with no record left, has to be harmless.
  DestroyCommonConnectDispatcherConfig();
}

TEST(ConnectDispatcherConfigTest, ConfigurationLines) {
  std::vector<std::string> lines =
      ConnectDispatcherConfigLines(DefaultCommonConnectDispatcherConfig());
  ASSERT_EQ(3u, lines.size());
  // A find result of 0 means that the line begins with this text. Speeds appear in KB: 786432 /
  // 1024 is 768 and 655360 / 1024 is 640.
  EXPECT_EQ(
      0u,
      lines[0].find(
          "[RegulatePCDNUsage]PCDN Config:\n UsingPCDNDecisionTime: 5\n PCDNRegulationInterval: 5"
          "\n PCDNPledgeTaskSpeed: 768 KB/S\n PCDNLowerBoundPledgeTaskSpeed: 640 KB/S"));
  EXPECT_NE(std::string::npos, lines[0].find("\n TaskMaxPCDNChannelCountHardLimit: 20"));
  // Compared as a whole, so an added field or a changed space fails here. The detachment speed
  // stays in bytes and has no unit.
  EXPECT_EQ(
      "[FirstaidLogic]FirstaidResource Config:\n TaskZeroSpeedConfirmationTimeSecond: 0\n "
      "FirstaidPipeMaxCnt: 2"
      "\n FirstaidPipeDetachmentSpeed: 32768",
      lines[1]);
  EXPECT_NE(std::string::npos, lines[2].find("\n ZorezARIRExtraSpeedCapability: 15 MB/S"));
  EXPECT_NE(std::string::npos, lines[2].find("\n ZorezARIRMaxSprintGainSpeedRatio: 0.500000"));
  EXPECT_NE(std::string::npos, lines[2].find("\n ZorezARIRRegulationInterval: 5 S"));
  // This ratio is part of the record but is left out of the log text.
  EXPECT_EQ(std::string::npos, lines[2].find("GlobalSpeedLowerBoundRatio"));
  EXPECT_NE(std::string::npos,
            lines[2].find("\n ZorezARIRSpeedLimiterDeviationMinValue: 160 KB/S"));
}

}  // namespace
}  // namespace corvekit
