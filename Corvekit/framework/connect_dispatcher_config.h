// The process-wide record of the regulated connect dispatcher's thresholds:
// PCDN, first-aid and ZorezARIR settings, read once from the engine
// settings store when the engine main thread starts and read by every
// dispatcher of every task without a lock (all on that thread). A settings
// change reaches the record only at the next engine start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Setting;

namespace corvekit {

struct PCDNConfig {
  uint32_t UsingPCDNDecisionTime;
  uint32_t PCDNRegulationInterval;
  int64_t PCDNPledgeTaskSpeed;
  int64_t PCDNLowerBoundPledgeTaskSpeed;
  int64_t PCDNUpperBoundPledgeTaskSpeed;
  int64_t PCDNChannelMinCaliberSpeed;
  int64_t PCDNCongestionJudgementSpeed;
  int64_t PCDNCongestionCriticalJudgementSpeed;
  uint32_t PCDNChannelCongestionExaminationTime;
  uint32_t TaskMaxPCDNChannelCountHardLimit;
};

struct FirstaidResourceConfig {
  uint32_t TaskZeroSpeedConfirmationTimeSecond;
  uint32_t FirstaidPipeMaxCnt;
  uint64_t FirstaidPipeDetachmentSpeed;
};

struct ZorezARIRConfig {
  uint32_t ZorezARIRRegulationInterval;
  uint32_t ZorezARIRMaxConnectionCount;
  uint64_t ZorezARIRExtraSpeedCapability;
  uint32_t ZorezARIRTaskTailZeroSpeedLowerBaseTime;
  uint32_t ZorezARIRTaskTailZeroSpeedUpperBaseTime;
  uint32_t ZorezARIRTaskTailZeroSpeedIncTime;
  uint32_t ZorezARIRTaskZeroSpeedMaxIncTime;
  uint64_t ZorezARIRTaskZeroSpeedTimeBaseSpeed;
  uint64_t ZorezARIRTaskZeroSpeedTimeStepSpeed;
  uint32_t ZorezARIRMaxSprintTime;
  double ZorezARIRMaxSprintGainSpeedRatio;
  uint64_t ZorezARIRMaxSprintGainSpeed;
  uint64_t ZorezARIRChannelMinCaliberSpeed;
  uint64_t ZorezARIRChannelReferenceSpeed;
  uint64_t ZorezARIRChannelMaxCaliberSpeed;
  uint64_t ZorezARIRSpeedLimiterMinQuota;
  double ZorezARIRSpeedLimiterMaxDeviationRatio;
  uint64_t ZorezARIRSpeedLimiterDeviationMinValue;
  double ZorezARIRGlobalSpeedLowerBoundRatio;
  int64_t ZorezARIRCloseAllAmount;
};

struct CommonConnectDispatcherConfig {
  PCDNConfig pcdn;
  FirstaidResourceConfig firstaid;
  ZorezARIRConfig zorezarir;
};

// Null outside the engine main thread's run.
extern CommonConnectDispatcherConfig* g_connectionCfg;

// Builds the record from `setting` (the engine's store when null; every key
// answers its default while the engine has none) and stores it in
// g_connectionCfg, replacing one that was there. When a read throws, the new
// record is dropped and g_connectionCfg stays as it was.
void InitializeCommonConnectDispatcherConfig(const Setting* setting = nullptr);
// Frees the record; g_connectionCfg is null afterwards.
void DestroyCommonConnectDispatcherConfig();

// The three configuration lines each regulated dispatcher logs when made.
std::vector<std::string> ConnectDispatcherConfigLines(const CommonConnectDispatcherConfig& cfg);

// The record's defaults, as an empty store gives them (tests and the
// dispatcher's fallback while no engine runs).
CommonConnectDispatcherConfig DefaultCommonConnectDispatcherConfig();
// The record a store gives (no global touched).
CommonConnectDispatcherConfig ReadCommonConnectDispatcherConfig(const Setting& setting);

}  // namespace corvekit
