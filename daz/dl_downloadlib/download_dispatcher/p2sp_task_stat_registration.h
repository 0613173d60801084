// The statistics a P2SP task registers at its start: every key its report
// will carry, with its kind (integer, text or average) and initial value,
// under the task's report id, in seven groups (task, origin, common, QSDN,
// relay, BSSID, bandwidth evaluation) with the extension statistics between
// relay and BSSID.
//
// The task fills P2spTaskStatInputs with what it knows of itself and calls
// InitTaskStatData at start; the engine-wide facts (settings, GlobalInfo,
// flow regulation, QSDN, permission level) are read here. Registration
// leaves the low-speed threshold, the BSSID and the congestion duration at
// start in P2spTaskStatState.
//
// Engine main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "task_stat/task_stat_seeds.h"

// Where registrations go: the TaskStatModule singleton by default.
class ITaskStatRegistrar {
 public:
  virtual ~ITaskStatRegistrar() = default;
  virtual void Text(uint32_t id, const std::string& key, const std::string& value) = 0;
  virtual void Int(uint32_t id, const std::string& key, int64_t value, int mode) = 0;
  virtual void Avg(uint32_t id, const std::string& key, uint64_t value, int flag) = 0;
  virtual void InitExt(uint32_t id) = 0;
  // A run of registrations; by default one call each, in their order.
  virtual void Seeds(uint32_t id, const std::vector<qjdownloadlib::StatSeed>& seeds);
};

// The TaskStatModule singleton; calls are dropped without one.
ITaskStatRegistrar& DefaultTaskStatRegistrar();

struct P2spTaskStatInputs {
  uint32_t reportId = 0;
  void* task = nullptr;  // the task as flow regulation knows it
  uint64_t appSeqId = 0;
  std::string modeName;
  std::string statusName;
  std::string originUrl;  // registered without user information
  std::string refUrl;
  std::string fileName;
  std::string traceId;
  std::string controlStrategy;
  std::string taskOrigin;
  uint64_t allowUseResourceTypes = 0;
  int32_t taskType = 0;
  bool prefetch = false;
  uint64_t dataFileMode = 0;
  int32_t dnsInterfaceFlag = 0;  // qj_get_dns_interface_flag()
  int32_t taskDnsInterfaceFlag = 0;
  bool originUrlChanged = false;
  bool urlProcessSwitch = false;  // TaskIndexInfo::GetUrlProcessSwitch()
  // Statistics handed to the task while it was not running; emptied here.
  std::map<std::string, std::string>* pendingTexts = nullptr;
  std::map<std::string, int64_t>* pendingInts = nullptr;
  // The hashed form of a BSSID for reports; without it nothing of the
  // BSSID is registered.
  std::function<std::string(const std::string&)> reportBssid;
  // The bandwidth evaluator's congestion duration (0 without one).
  std::function<uint64_t()> congestionDuration;
};

struct P2spTaskStatState {
  uint32_t lowSpeedThreshold = 100;  // KiB/s
  std::string bssid;
  uint32_t bssidId = 0;
  uint64_t congestionDurationAtStart = 0;
};

class P2spTaskStatRegistration {
 public:
  P2spTaskStatRegistration(const P2spTaskStatInputs& in, P2spTaskStatState& state,
                           ITaskStatRegistrar& out = DefaultTaskStatRegistrar())
      : m_in(in), m_state(state), m_out(out) {}

  void InitTaskStatData();
  void InitOriginStat();
  void InitCommonStat();
  void InitQsdnStat();
  void InitRelayStat();
  void InitBSSIDStat();
  void InitBWEStat();

 private:
  void InitTaskGroup();
  // Registrations wait in m_seeds until Flush; keys are the tables' names or
  // literals.
  void Int(const char* key, int64_t value = 0, int mode = 0) {
    m_seeds.push_back({qjdownloadlib::StatSeed::kInt, key, value, mode, {}});
  }
  void Text(const char* key, std::string value = std::string()) {
    m_seeds.push_back({qjdownloadlib::StatSeed::kText, key, 0, 0, std::move(value)});
  }
  void Avg(const char* key, uint64_t value, int flag) {
    m_seeds.push_back({qjdownloadlib::StatSeed::kAvg, key, static_cast<int64_t>(value), flag, {}});
  }
  void Flush();
  // Each public registration writes its seeds before it returns.
  struct FlushOnReturn {
    P2spTaskStatRegistration& self;
    ~FlushOnReturn() { self.Flush(); }
  };

  const P2spTaskStatInputs& m_in;
  P2spTaskStatState& m_state;
  ITaskStatRegistrar& m_out;
  std::vector<qjdownloadlib::StatSeed> m_seeds;
};

// Registers a starting task's statistics (InitTaskStatData).
void InitP2spTaskStatData(const P2spTaskStatInputs& in, P2spTaskStatState& state,
                          ITaskStatRegistrar& out = DefaultTaskStatRegistrar());
