// The engine's process-wide information: who and where the engine is.
//
// GlobalInfo holds the identity the host passes at start-up (peer id, app
// key, name and version, GUID, user id, user agent, VIP type), the folders
// for statistics and logs, the task configuration path, the device state the
// host reports later (network type and carrier, Wi-Fi BSSID, battery,
// temperature, total memory, system version), free-form local properties,
// the statistics report switches, the three sizes of the task data buffers
// and the play-open state that the upload module watches. A few public
// fields are read and written directly by the subsystems that own them.
//
// The higher modules it reports to (the settings manager, the task manager,
// the upload module) sit above the foundation layer, so the download main
// thread plugs them in through small interfaces while they exist; until then
// their calls are skipped (and the task count reads as 0).
//
// The process-wide instance is SingletonEx<GlobalInfo>. No lock: every
// setter, observer callback and the play-open timer run on the engine's main
// thread; the identity and paths are filled before the other engine threads
// start and only read afterwards.
#pragma once

#include <cstdint>
#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "utility/pal_socket.h"

class ISettingQueryTrigger;
class ITaskCountSource;
class IUploadOpenStateReceiver;

// The host's codes for the network type and carrier (11 until the host
// reports a type).
typedef int32_t _NetWorkType;
typedef int32_t _NetWorkCarrier;

// Callbacks waiting for changes of one value, by observer id.
template <class T>
class GloablInfoObserver {
 public:
  // Stores the callback under the next id (the first is 1).
  uint32_t Register(std::function<void(const T&)> callback) {
    m_callbacks[++m_lastId] = std::move(callback);
    return m_lastId;
  }
  void Unregister(uint32_t id) { m_callbacks.erase(id); }
  // Calls every stored callback with the value; empty ones are skipped.
  void Notify() {
    for (auto& entry : m_callbacks) {
      if (entry.second) entry.second(m_value);
    }
  }
  const T& value() const { return m_value; }
  void set_value(const T& value) { m_value = value; }
  size_t size() const { return m_callbacks.size(); }

 private:
  uint32_t m_lastId = 0;
  T m_value{};
  std::unordered_map<uint32_t, std::function<void(const T&)>> m_callbacks;
};

class GlobalInfo {
 public:
  static constexpr int64_t kMiB = 1048576;
  static constexpr uint64_t kPlayOpenTimer = 1001;
  static constexpr uint64_t kDefaultMaxPlayOpenDurationMS = 7200000;
  static constexpr int32_t kObserverBattery = 1;
  static constexpr int32_t kObserverTemperature = 2;

  GlobalInfo();
  ~GlobalInfo();
  GlobalInfo(const GlobalInfo&) = delete;
  GlobalInfo& operator=(const GlobalInfo&) = delete;

  // --- The higher modules (null: none) ---

  void SetSettingQueryTrigger(ISettingQueryTrigger* trigger) { m_settingQuery = trigger; }
  void SetTaskCountSource(ITaskCountSource* source) { m_taskCount = source; }
  void SetUploadOpenStateReceiver(IUploadOpenStateReceiver* receiver) { m_upload = receiver; }

  // --- Identity and paths ---

  // Each text is stored only when its pointer is non-null and its length
  // non-zero; the network type and the flag are always stored. With
  // `noConfigQueryOnInit` the start-up leaves the settings query to the
  // permission control.
  void SetSystemInfo(const char* appKey, uint32_t appKeyLen, const char* appName,
                     uint32_t appNameLen, const char* appVersion, uint32_t appVersionLen,
                     const char* peerId, uint32_t peerIdLen, const char* guid, uint32_t guidLen,
                     const char* statSavePath, uint32_t statSavePathLen,
                     const char* statCfgSavePath, uint32_t statCfgSavePathLen,
                     const char* logSavePath, uint32_t logSavePathLen, _NetWorkType netWorkType,
                     bool noConfigQueryOnInit);
  // A zero-terminated text; null stores nothing.
  void SetGUID(const char* guid);
  void SetUserAgent(const char* userAgent, uint32_t length);
  // The operating system's description; null or empty stores "".
  void SetDodeVersion(const char* version, uint32_t length);
  void SetVipType(const std::string& vipType) { m_vipType = vipType; }
  // The device's MAC address and IMEI, kept for a host build that hands
  // them in (empty otherwise); null or a zero length stores "".
  void SetMac(const char* text, uint32_t length) {
    m_mac = text && length ? std::string(text, length) : std::string();
  }
  void SetImei(const char* text, uint32_t length) {
    m_imei = text && length ? std::string(text, length) : std::string();
  }
  const std::string& GetMac() const { return m_mac; }
  const std::string& GetImei() const { return m_imei; }
  void SetExternalConfig(const std::string& config) { m_externalConfig = config; }
  void SetTaskCfgPath(const std::string& path) { m_taskCfgPath = path; }
  // A different user id is stored and fetches that user's settings at once.
  void SetUserId(const char* userId, uint32_t length);

  const std::string& GetPeerid() const { return m_peerId; }
  const std::string& GetAppKey() const { return m_appKey; }
  const std::string& GetAppName() const { return m_appName; }
  const std::string& GetAppVersion() const { return m_appVersion; }
  const std::string& GetGUID() const { return m_guid; }
  const std::string& GetStatSavePath() const { return m_statSavePath; }
  const std::string& GetStatCfgSavePath() const { return m_statCfgSavePath; }
  const std::string& GetLogSavePath() const { return m_logSavePath; }
  const std::string& GetUserId() const { return m_userId; }
  const std::string& GetUserAgent() const { return m_userAgent; }
  const std::string& GetDodeVersion() const { return m_dodeVersion; }
  const std::string& GetVipType() const { return m_vipType; }
  const std::string& GetExternalConfig() const { return m_externalConfig; }
  const std::string& GetTaskCfgPath() const { return m_taskCfgPath; }

  uint32_t GetProductFlag() const { return 0x80000001u; }
  // 400 pipes shared among the tasks; 0 without tasks.
  uint32_t GetDcdnMaxPipeCount() const;
  bool CanQueryConfOnInit() const { return !m_noConfigQueryOnInit; }

  // Logs the build switches once, for a task's statistics report.
  static void LogCompileSwitchs(uint32_t reportId);

  // --- Network state ---

  // Both report the network to the transfer statistics, changed or not.
  void SetNetWorkType(_NetWorkType type);
  void SetNetWorkCarrier(_NetWorkCarrier carrier);
  _NetWorkType GetNetWorkType() const { return m_netWorkType; }
  _NetWorkCarrier GetNetWorkCarrier() const { return m_netWorkCarrier; }
  // A different BSSID counts a change and reports the network.
  void SetWifiBssid(const std::string& bssid);
  // The BSSID, and in `changeCount` how often it changed, so that a reader
  // can tell a change even when it sees the same text twice.
  const std::string& GetWifiBssid(uint32_t& changeCount) const;

  // --- Local properties (keys matched exactly) ---

  // Ignored for an empty key; replaces the value of an existing key.
  void SetLocalProperty(const std::string& key, const std::string& value);
  // The value, or "" for an empty or unknown key.
  void GetLocalProperty(const std::string& key, std::string& value) const;

  // --- Device state ---

  // Stores the value and when it came; observers hear of changes of at
  // least 0.1 since the value they last heard.
  void SetBatteryPercentage(float percentage);
  void SetTemperature(float temperature);
  // The value, or 0 when it is older than `maxAgeMS` (-1: any age).
  float GetBatteryPercentage(int64_t maxAgeMS) const;
  float GetTemperature(int64_t maxAgeMS) const;
  void SetTotalMemory(uint64_t bytes);
  uint64_t GetTotalMemory() const { return m_totalMemory; }
  void SetSystemVersion(int32_t version);
  int32_t GetSystemVersion() const { return m_systemVersion; }

  // Type 1: the battery, 2: the temperature. The observer's id (from 1), or
  // 0 for another type (nothing stored).
  template <class T>
  uint32_t RegisterObserver(int32_t type, std::function<void(const T&)> callback);
  // Removes an observer by its id.
  template <class T>
  void UnregisterObserver(int32_t type, uint32_t id);

  // --- Statistics switches ---

  void SetStatReportSwitch(bool on) { m_statReportSwitch = on; }
  bool GetStatReportSwitch() const { return m_statReportSwitch; }
  void SetStatForceReportSwitch(bool on) { m_statForceReportSwitch = on; }
  bool GetStatForceReportSwitch() const { return m_statForceReportSwitch; }

  // --- Task data buffer sizes (reserve R, size T, pool P) ---

  // Mode 1: 10/150/200 MiB; otherwise 6/50/90 MiB.
  void SetEnterUltimateSpeed(uint32_t mode);
  // Preset 0: 6/50/90 MiB; 1: 10/150/200 MiB; others change nothing.
  void ChangeAllocBufferSet(int preset);
  // New sizes in MiB (0 keeps the current one), then kept consistent: R at
  // least 6 MiB and a tenth of T, T at least R, P at least T - R, and the
  // part of T above R at least a sixth of P. Applies to tasks created later.
  void ChangeAllocBufferSet(uint32_t sizeMiB, uint32_t reserveMiB, uint32_t poolMiB);
  int64_t GetDataBufferReserve() const { return m_dataBufferReserve; }
  int64_t GetDataBufferSize() const { return m_dataBufferSize; }
  int64_t GetDataBufferPool() const { return m_dataBufferPool; }

  // --- Play-open state ---

  // Play types 0, 1 and 4 only. A repeated state is logged and dropped. An
  // open state closes by itself after the upload setting
  // "uint64_max_play_open_state_duration" (default 2 hours).
  void SetPlayOpenState(bool open, int32_t playType);
  static bool CheckPlayTypeRelevant(int32_t playType);
  bool GetPlayOpenState() const { return m_playOpen; }
  int32_t GetPlayType() const { return m_playType; }
  uint64_t GetMaxPlayOpenDuration() const { return m_maxPlayOpenDuration; }
  // A one-shot timer of the calling thread, only when `timerId` is 0.
  void StartTimer(uint32_t intervalMS, uint64_t userData, uint64_t& timerId);
  void CancelTimer(uint64_t& timerId);
  void OnTimer(uint64_t userData);

  // --- Fields their owners read and write directly ---

  PAL_IPADDR local_ipv6_addr;  // set by the hub HTTP connection over IPv6
  bool unify_global_flow_switch = false;
  uint32_t unify_skip_nohunger = 0;
  bool qstp_use_tcp = false;
  int32_t inner_force_pipe_limit = -1;  // -1: inactive
  int32_t max_download_pipe = -1;       // -1: unlimited
  int32_t data_pipe_count = 0;

 private:
  static void OnTimerCallback(uint64_t timerId, void* user1, void* user2);
  void ReportNetWork() const;
  void SetBufferSizes(int64_t reserve, int64_t size, int64_t pool);
  void SetObserved(float value, float& stored, int64_t& when, GloablInfoObserver<float>& observer);

  std::string m_peerId;
  std::string m_mac;
  std::string m_imei;
  std::string m_appKey;
  std::string m_appName;
  std::string m_appVersion;
  std::string m_guid;
  std::string m_statSavePath;
  std::string m_statCfgSavePath;
  std::string m_logSavePath;
  std::string m_userId = "0";
  std::string m_userAgent;
  std::string m_dodeVersion;
  std::string m_vipType;
  std::string m_wifiBssid;
  uint32_t m_bssidChangeCount = 0;
  _NetWorkType m_netWorkType = 11;
  _NetWorkCarrier m_netWorkCarrier = 0;
  std::string m_externalConfig;
  float m_batteryPercentage = 0;
  int64_t m_batteryTime = 0;
  float m_temperature = 0;
  int64_t m_temperatureTime = 0;
  uint64_t m_totalMemory = 0;
  int32_t m_systemVersion = 0;
  // Ordered pairs with exact key matches.
  std::vector<std::pair<std::string, std::string>> m_localProperties;
  bool m_statReportSwitch = true;
  bool m_statForceReportSwitch = false;
  int64_t m_dataBufferReserve = 6 * kMiB;
  int64_t m_dataBufferSize = 50 * kMiB;
  int64_t m_dataBufferPool = 90 * kMiB;
  bool m_noConfigQueryOnInit = false;
  bool m_playOpen = false;
  int32_t m_playType = -1;
  uint64_t m_playOpenTimerId = 0;
  uint64_t m_maxPlayOpenDuration = kDefaultMaxPlayOpenDurationMS;
  std::string m_taskCfgPath;
  GloablInfoObserver<float> m_temperatureObserver;
  GloablInfoObserver<float> m_batteryObserver;

  ISettingQueryTrigger* m_settingQuery = nullptr;
  ITaskCountSource* m_taskCount = nullptr;
  IUploadOpenStateReceiver* m_upload = nullptr;
};

template <class T>
uint32_t GlobalInfo::RegisterObserver(int32_t type, std::function<void(const T&)> callback) {
  static_assert(std::is_same_v<T, float>, "the observed values are floats");
  if (type == kObserverBattery) return m_batteryObserver.Register(std::move(callback));
  if (type == kObserverTemperature) return m_temperatureObserver.Register(std::move(callback));
  return 0;
}

template <class T>
void GlobalInfo::UnregisterObserver(int32_t type, uint32_t id) {
  static_assert(std::is_same_v<T, float>, "the observed values are floats");
  if (type == kObserverBattery) m_batteryObserver.Unregister(id);
  if (type == kObserverTemperature) m_temperatureObserver.Unregister(id);
}
