#include "Corvekit/framework/connect_dispatcher_config.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <memory>

#include "download_dispatcher/dispatch_setting.h"
#include "utility/setting.h"

namespace corvekit {

CommonConnectDispatcherConfig* g_connectionCfg = nullptr;

namespace {
constexpr int64_t kZorezARIRCloseAllAmount = -4294967296LL;
}

CommonConnectDispatcherConfig ReadCommonConnectDispatcherConfig(const Setting& s) {
  CommonConnectDispatcherConfig c{};
  PCDNConfig& p = c.pcdn;
  p.UsingPCDNDecisionTime = s.GetUInt32("pcdn", "uint32_UsingPCDNDecisionTime", 5);
  p.PCDNRegulationInterval = s.GetUInt32("pcdn", "uint32_PCDNRegulationInterval", 5);
  // Read as 32-bit unsigned values: a stored value beyond them gives the default.
  uint64_t pledge = s.GetUInt32("pcdn", "int64_PCDNPledgeTaskSpeed", 786432);
  p.PCDNPledgeTaskSpeed = (int64_t)pledge;
  uint64_t lowerCut = pledge < 262144 ? pledge / 2 : 131072;
  p.PCDNLowerBoundPledgeTaskSpeed = (int64_t)(pledge - std::max(pledge / 10, lowerCut));
  p.PCDNUpperBoundPledgeTaskSpeed = (int64_t)(pledge + std::max<uint64_t>(pledge / 10, 65536));
  uint64_t caliber = s.GetUInt32("pcdn", "int64_PCDNChannelMinCaliberSpeed", 153600);
  p.PCDNChannelMinCaliberSpeed = (int64_t)caliber;
  p.PCDNCongestionJudgementSpeed = (int64_t)(30 * caliber / 100);
  p.PCDNCongestionCriticalJudgementSpeed = (int64_t)(60 * caliber / 100);
  p.PCDNChannelCongestionExaminationTime = 5;
  p.TaskMaxPCDNChannelCountHardLimit =
      s.GetUInt32("pcdn", "uint32_TaskMaxPCDNChannelCountHardLimit", 20);

  FirstaidResourceConfig& f = c.firstaid;
  f.TaskZeroSpeedConfirmationTimeSecond =
      s.GetUInt32("phub_premium", "uint32_ZeroSpeedConfirmationTime", 0);
  f.FirstaidPipeMaxCnt = s.GetUInt32("phub_premium", "uint32_FirstaidPipeMaxCount", 2);
  f.FirstaidPipeDetachmentSpeed =
      s.GetUInt32("phub_premium", "uint64_FirstaidPipeDetachmentSpeed", 32768);

  ZorezARIRConfig& z = c.zorezarir;
  const char* d = "super_pcdn";
  z.ZorezARIRRegulationInterval = s.GetUInt32(d, "uint32_ZorezARIRRegulationInterval", 5);
  z.ZorezARIRMaxConnectionCount = s.GetUInt32(d, "uint32_ZorezARIRMaxConnectionCount", 20);
  z.ZorezARIRExtraSpeedCapability =
      s.GetUInt64(d, "uint64_ZorezARIRExtraSpeedCapability", 15728640);
  z.ZorezARIRTaskTailZeroSpeedLowerBaseTime =
      s.GetUInt32(d, "uint32_ZorezARIRTaskTailZeroSpeedLowerBaseTime", 4);
  z.ZorezARIRTaskTailZeroSpeedUpperBaseTime =
      s.GetUInt32(d, "uint32_ZorezARIRTaskTailZeroSpeedUpperBaseTime", 8);
  z.ZorezARIRTaskTailZeroSpeedIncTime =
      s.GetUInt32(d, "uint32_ZorezARIRTaskTailZeroSpeedIncTime", 2);
  z.ZorezARIRTaskZeroSpeedMaxIncTime = s.GetUInt32(d, "uint32_ZorezARIRTaskZeroSpeedMaxIncTime", 8);
  z.ZorezARIRTaskZeroSpeedTimeBaseSpeed =
      s.GetUInt64(d, "uint64_ZorezARIRTaskZeroSpeedTimeBaseSpeed", 10485760);
  z.ZorezARIRTaskZeroSpeedTimeStepSpeed =
      s.GetUInt64(d, "uint64_ZorezARIRTaskZeroSpeedTimeStepSpeed", 5242880);
  z.ZorezARIRMaxSprintTime = s.GetUInt32(d, "uint32_ZorezARIRMaxSprintTime", 10);
  z.ZorezARIRMaxSprintGainSpeedRatio =
      s.GetDouble(d, "double_ZorezARIRMaxSprintGainSpeedRatio", 0.5);
  z.ZorezARIRMaxSprintGainSpeed = s.GetUInt64(d, "uint64_ZorezARIRMaxSprintGainSpeed", 2097152);
  z.ZorezARIRChannelMinCaliberSpeed =
      s.GetUInt64(d, "uint64_ZorezARIRChannelMinCaliberSpeed", 131072);
  z.ZorezARIRChannelReferenceSpeed =
      s.GetUInt64(d, "uint64_ZorezARIRChannelReferenceSpeed", 262144);
  z.ZorezARIRChannelMaxCaliberSpeed =
      s.GetUInt64(d, "uint64_ZorezARIRChannelMaxCaliberSpeed", 524288);
  z.ZorezARIRSpeedLimiterMinQuota = s.GetUInt64(d, "uint64_ZorezARIRSpeedLimiterMinQuota", 32768);
  z.ZorezARIRSpeedLimiterMaxDeviationRatio =
      s.GetDouble(d, "double_ZorezARIRSpeedLimiterMaxDeviationRatio", 0.25);
  z.ZorezARIRSpeedLimiterDeviationMinValue =
      s.GetUInt64(d, "uint64_ZorezARIRSpeedLimiterDeviationMinValue", 163840);
  z.ZorezARIRGlobalSpeedLowerBoundRatio =
      s.GetDouble(d, "double_ZorezARIRGlobalSpeedLowerBoundRatio", 1.0);
  z.ZorezARIRCloseAllAmount = kZorezARIRCloseAllAmount;
  return c;
}

CommonConnectDispatcherConfig DefaultCommonConnectDispatcherConfig() {
  static const Setting empty;
  return ReadCommonConnectDispatcherConfig(empty);
}

void InitializeCommonConnectDispatcherConfig(const Setting* setting) {
  const Setting& s = setting != nullptr ? *setting : DispatchSetting();
  try {
    auto record =
        std::make_unique<CommonConnectDispatcherConfig>(ReadCommonConnectDispatcherConfig(s));
    delete g_connectionCfg;
    g_connectionCfg = record.release();
  } catch (...) {
    // The record stays as it was.
  }
}

void DestroyCommonConnectDispatcherConfig() {
  delete g_connectionCfg;
  g_connectionCfg = nullptr;
}

namespace {
std::string formatted(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char* fmt, ...) {
  char buf[256];
  va_list args;
  va_start(args, fmt);
  vsnprintf(buf, sizeof(buf), fmt, args);
  va_end(args);
  return buf;
}
std::string kbs(const char* label, int64_t bytes) {
  return formatted("\n %s: %" PRId64 " KB/S", label, bytes / 1024);
}
std::string kbsU(const char* label, uint64_t bytes) {
  return formatted("\n %s: %" PRIu64 " KB/S", label, bytes / 1024);
}
std::string mbs(const char* label, uint64_t bytes) {
  return formatted("\n %s: %" PRIu64 " MB/S", label, bytes / 1048576);
}
std::string count(const char* label, uint32_t n) { return formatted("\n %s: %u", label, n); }
std::string secs(const char* label, uint32_t n) { return formatted("\n %s: %u S", label, n); }
std::string ratio(const char* label, double r) { return formatted("\n %s: %f", label, r); }
}  // namespace

std::vector<std::string> ConnectDispatcherConfigLines(const CommonConnectDispatcherConfig& cfg) {
  const PCDNConfig& p = cfg.pcdn;
  std::string pcdn = "[RegulatePCDNUsage]PCDN Config:";
  pcdn += count("UsingPCDNDecisionTime", p.UsingPCDNDecisionTime);
  pcdn += count("PCDNRegulationInterval", p.PCDNRegulationInterval);
  pcdn += kbs("PCDNPledgeTaskSpeed", p.PCDNPledgeTaskSpeed);
  pcdn += kbs("PCDNLowerBoundPledgeTaskSpeed", p.PCDNLowerBoundPledgeTaskSpeed);
  pcdn += kbs("PCDNUpperBoundPledgeTaskSpeed", p.PCDNUpperBoundPledgeTaskSpeed);
  pcdn += kbs("PCDNChannelMinCaliberSpeed", p.PCDNChannelMinCaliberSpeed);
  pcdn += kbs("PCDNCongestionJudgementSpeed", p.PCDNCongestionJudgementSpeed);
  pcdn += kbs("PCDNCongestionCriticalJudgementSpeed", p.PCDNCongestionCriticalJudgementSpeed);
  pcdn += count("PCDNChannelCongestionExaminationTime", p.PCDNChannelCongestionExaminationTime);
  pcdn += count("TaskMaxPCDNChannelCountHardLimit", p.TaskMaxPCDNChannelCountHardLimit);

  const FirstaidResourceConfig& f = cfg.firstaid;
  std::string firstaid = "[FirstaidLogic]FirstaidResource Config:";
  firstaid += formatted("\n TaskZeroSpeedConfirmationTimeSecond: %u",
                        f.TaskZeroSpeedConfirmationTimeSecond);
  firstaid += formatted("\n FirstaidPipeMaxCnt: %u", f.FirstaidPipeMaxCnt);
  firstaid += formatted("\n FirstaidPipeDetachmentSpeed: %" PRIu64, f.FirstaidPipeDetachmentSpeed);

  const ZorezARIRConfig& z = cfg.zorezarir;
  std::string zz = "[RegulateZorezARIRUsage]ZorezARIR Config:";
  zz += secs("ZorezARIRRegulationInterval", z.ZorezARIRRegulationInterval);
  zz += count("ZorezARIRMaxConnectionCount", z.ZorezARIRMaxConnectionCount);
  zz += mbs("ZorezARIRExtraSpeedCapability", z.ZorezARIRExtraSpeedCapability);
  zz += secs("ZorezARIRTaskTailZeroSpeedLowerBaseTime", z.ZorezARIRTaskTailZeroSpeedLowerBaseTime);
  zz += secs("ZorezARIRTaskTailZeroSpeedUpperBaseTime", z.ZorezARIRTaskTailZeroSpeedUpperBaseTime);
  zz += secs("ZorezARIRTaskTailZeroSpeedIncTime", z.ZorezARIRTaskTailZeroSpeedIncTime);
  zz += secs("ZorezARIRTaskZeroSpeedMaxIncTime", z.ZorezARIRTaskZeroSpeedMaxIncTime);
  zz += mbs("ZorezARIRTaskZeroSpeedTimeBaseSpeed", z.ZorezARIRTaskZeroSpeedTimeBaseSpeed);
  zz += mbs("ZorezARIRTaskZeroSpeedTimeStepSpeed", z.ZorezARIRTaskZeroSpeedTimeStepSpeed);
  zz += secs("ZorezARIRMaxSprintTime", z.ZorezARIRMaxSprintTime);
  zz += ratio("ZorezARIRMaxSprintGainSpeedRatio", z.ZorezARIRMaxSprintGainSpeedRatio);
  zz += kbsU("ZorezARIRMaxSprintGainSpeed", z.ZorezARIRMaxSprintGainSpeed);
  zz += kbsU("ZorezARIRChannelMinCaliberSpeed", z.ZorezARIRChannelMinCaliberSpeed);
  zz += kbsU("ZorezARIRChannelReferenceSpeed", z.ZorezARIRChannelReferenceSpeed);
  zz += kbsU("ZorezARIRChannelMaxCaliberSpeed", z.ZorezARIRChannelMaxCaliberSpeed);
  zz += kbsU("ZorezARIRSpeedLimiterMinQuota", z.ZorezARIRSpeedLimiterMinQuota);
  zz += ratio("ZorezARIRSpeedLimiterMaxDeviationRatio", z.ZorezARIRSpeedLimiterMaxDeviationRatio);
  zz += kbsU("ZorezARIRSpeedLimiterDeviationMinValue", z.ZorezARIRSpeedLimiterDeviationMinValue);
  return {pcdn, firstaid, zz};
}

}  // namespace corvekit
