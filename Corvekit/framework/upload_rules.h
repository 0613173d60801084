// The framework library's upload decisions, apart from the module and the
// manager that act on them: whether uploading may run now (the network,
// the permissions, the switch, the tasks and the byte and time budget of
// the current interval), whether an incoming peer pipe is taken, the pipe
// limit, the upload speed limit and the quota grant of one upload step.
#pragma once

#include <cstdint>
#include <string>

namespace corvekit {

struct UploadConditions {
  bool threadStopping = false;
  bool networkAllowsUpload = true;
  bool permitted = true;  // "PermissionCtrlUpload"
  bool switchOn = true;   // the control switch when set, else the store's
  bool hasTasks = true;
  bool pureUploadActive = true;  // only asked without tasks
  bool uploadForNoTask = true;   // only asked without tasks
  int64_t maxBytes = -1;         // -1: unlimited
  uint64_t intervalBytes = 0;
  int64_t maxTimeMs = -1;        // -1: unlimited
  uint64_t intervalTimeMs = 0;   // including the running upload
  int64_t intervalMs = -1;       // -1: no interval
  uint64_t intervalStartMs = 0;  // 0: none
  uint64_t nowMs = 0;
};

struct UploadDecision {
  bool allowed = false;
  // The info line of a refusal; empty when the budget refused (no line).
  const char* reason = "";
};

class UploadRules {
 public:
  static constexpr int kRejectNoRoom = 106;
  static constexpr int kRejectFileOpen = 102;
  static constexpr int kDefaultMaxPipes = 30;
  static constexpr int64_t kDefaultIntervalMs = 604800000;

  static UploadDecision CanUpload(const UploadConditions& c);
  // Bytes left in the interval: unlimited (-1) for maximum -1, else never
  // below 0.
  static int64_t RemainingBytes(int64_t maxBytes, uint64_t used);
  // A negative pipe number means "not set" (-1).
  static int NormalizeMaxUploadPipeNum(int n) { return n < 0 ? -1 : n; }
  // The pipe limit in force: the explicit one when set, else the setting's.
  static int MaxUploadPipeNum(int explicitMax, int settingMax) {
    return explicitMax >= 0 ? explicitMax : settingMax;
  }
  // 0 to take an incoming pipe, else the reject reason: no budget, all
  // pipes in use, or the task's own pipe limit reached.
  static int AcceptPipe(bool budgetLeft, int maxPipes, size_t uploadingPipes, bool hasTask,
                        int taskPipeLimit, size_t taskPipes);
  // The smaller of the configured and the user's limit when both are set
  // (not negative); else the configured one, or the user's when the
  // configured one is -1.
  static int64_t PreUploadSpeedLimit(int64_t configured, int64_t user);
  // One upload step's grant against `quota` (INT64_MIN: infinite): whole
  // up to 8191 bytes, else cut to the quota but never below 4096; nothing
  // while the quota is used up. The grant is taken from the quota.
  static uint64_t AcquireQuota(int64_t& quota, uint64_t request);
};

// The counters of one "PureUpload" statistics report.
struct PureUploadCounters {
  uint64_t uploadSwitch = 0, uploadPipeCount = 0, ipv6UploadPipeCount = 0,
           hadUploadBytesPipeCount = 0, hadUploadBytesIPv6PipeCount = 0, uploadBytes = 0,
           ipv6UploadBytes = 0, uploadTimeCost = 0, uploadOnlineCostMs = 0;
};

// What the local-resource store counts for the report while uploading.
class PureUploadStat {
 public:
  void InitStat() { m_counters = PureUploadCounters{}; }
  void NotifyUploadPipeStat(bool ipv6);
  void NotifyUploadBytesStat(unsigned bytes, bool ipv6);
  void NotifyHadUploadBytesPipeStat(bool ipv6);
  // Brings the switched-on time up to `nowMs`; counting goes on while the
  // switch is on.
  void NotifyUploadOnlineStat(uint64_t nowMs, bool switchOn);
  // The switch goes on: counting starts at `nowMs`.
  void SwitchOn(uint64_t nowMs) { m_onlineStart = nowMs; }
  void AddUploadTime(uint64_t ms) { m_counters.uploadTimeCost += ms; }
  void SetUploadSwitchSeen(bool on) {
    if (on) m_counters.uploadSwitch = 1;
  }
  const PureUploadCounters& Counters() const { return m_counters; }

  // A file that exists with exactly `size` bytes, `size` not 0.
  static bool CheckLocalFile(const std::string& path, uint64_t size);

 private:
  PureUploadCounters m_counters;
  uint64_t m_onlineStart = 0;
};

}  // namespace corvekit
