/*
 * Holds the engine-wide facts about the application, user, network, device and play state, and
 * passes changes on to those that depend on them. Setters store the value first and then tell the
 * statistics, an observer, the settings query or the upload side, as the case may be. The object
 * takes no lock in these methods. The play-open state also arms a timer through the calling
 * thread's timer object, and when it fires the state is closed by the same method that opened it.
 */
#include "utility/global_info.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "utility/setting.h"
#include "utility/setting_query_trigger.h"
#include "utility/task_count_source.h"
#include "utility/upload_open_state.h"
#include "utility/global_stat_info.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace {

SLogId s_logId("global_info");

// A null or empty text keeps the old value, so a second SetSystemInfo call can update some fields
// but cannot clear one.
void StoreText(std::string& field, const char* text, uint32_t length) {
  if (text != nullptr && length != 0) field.assign(text, length);
}

// The build switches a task's statistics report names, in order.
constexpr std::pair<const char*, int> kCompileSwitches[] = {
    {"QJX", 0},         {"OHOS", 0},      {"QJSDK", 0},         {"PRODUCT_LINE", 0},
    {"P2SP_ONLY", 1},   {"DODE_ONLY", 0}, {"NO_BT_MODULE", 0},  {"NO_DOP_TASK", 0},
    {"NO_VOD_TASK", 0}, {"NO_SQLITE", 0}, {"INTERNATIONAL", 1}, {"REGIONAL_BUILD", 1},
    {"RELEASE_LOG", 0},
};

}  // namespace

GlobalInfo::GlobalInfo() = default;

GlobalInfo::~GlobalInfo() {
  // An armed play-open timer would call into a freed object.
  CancelTimer(m_playOpenTimerId);
}

// --- Identity and paths ---

void GlobalInfo::SetSystemInfo(const char* appKey, uint32_t appKeyLen, const char* appName,
                               uint32_t appNameLen, const char* appVersion, uint32_t appVersionLen,
                               const char* peerId, uint32_t peerIdLen, const char* guid,
                               uint32_t guidLen, const char* statSavePath, uint32_t statSavePathLen,
                               const char* statCfgSavePath, uint32_t statCfgSavePathLen,
                               const char* logSavePath, uint32_t logSavePathLen,
                               _NetWorkType netWorkType, bool noConfigQueryOnInit) {
  StoreText(m_appKey, appKey, appKeyLen);
  StoreText(m_appName, appName, appNameLen);
  StoreText(m_appVersion, appVersion, appVersionLen);
  StoreText(m_peerId, peerId, peerIdLen);
  StoreText(m_guid, guid, guidLen);
  StoreText(m_statSavePath, statSavePath, statSavePathLen);
  StoreText(m_statCfgSavePath, statCfgSavePath, statCfgSavePathLen);
  StoreText(m_logSavePath, logSavePath, logSavePathLen);
  // Stored without a report to the statistics, unlike SetNetWorkType.
  m_netWorkType = netWorkType;
  m_noConfigQueryOnInit = noConfigQueryOnInit;
}

void GlobalInfo::SetGUID(const char* guid) {
  if (guid != nullptr) m_guid = guid;
}

void GlobalInfo::SetUserAgent(const char* userAgent, uint32_t length) {
  // Null keeps the old agent, while a non-null pointer with length 0 clears it.
  if (userAgent != nullptr) m_userAgent.assign(userAgent, length);
}

void GlobalInfo::SetDodeVersion(const char* version, uint32_t length) {
  // Here null clears the version, where the user agent setter would keep its value.
  if (version == nullptr || length == 0) {
    m_dodeVersion.clear();
  } else {
    m_dodeVersion.assign(version, length);
  }
}

void GlobalInfo::SetUserId(const char* userId, uint32_t length) {
  std::string value;
  if (userId != nullptr) value.assign(userId, length);
  // Null counts as the empty id. Setting the same id again stops here, so it causes no settings
  // query.
  if (value == m_userId) return;
  m_userId = value;
  // A new user may have settings of their own: fetch them now.
  if (m_settingQuery != nullptr) m_settingQuery->TryQueryNewSetting(true);
}

uint32_t GlobalInfo::GetDcdnMaxPipeCount() const {
  const uint32_t tasks = m_taskCount != nullptr ? m_taskCount->GetTotalTaskCount() : 0;
  // The 400 pipes are shared out by whole division: 3 tasks get 133 each, and above 400 tasks the
  // result is 0. The test for 0 tasks also prevents a division by zero.
  return tasks == 0 ? 0 : 400u / tasks;
}

void GlobalInfo::LogCompileSwitchs(uint32_t reportId) {
  SLogFileStreamImp stream(SLOG_LEVEL_INFO, get_log_level_tag(SLOG_LEVEL_INFO), s_logId);
  // Leaves before any text is built when the level is not logged.
  if (!stream.enabled()) return;
  // The prefix closes with "]X=" so that report tools find the line.
  stream.FeedString("[", 1);
  size_t length = 0;
  if (const char* name = StripPrettyFunName(__PRETTY_FUNCTION__, &length)) {
    stream.FeedString(name, static_cast<uint32_t>(length));
  }
  stream.FeedString(":", 1);
  stream.FeedFormatData("%d", __LINE__);
  // 27 is the length of this literal without its NUL; change both together.
  stream.FeedString("]X=CompileSwitchs,ReportId=", 27);
  stream.FeedFormatData("%u", reportId);
  // Appends pairs such as ",QJX=0,OHOS=0" in table order.
  for (const auto& [name, value] : kCompileSwitches) {
    stream.FeedString(",", 1);
    stream.FeedString(name, static_cast<uint32_t>(std::char_traits<char>::length(name)));
    stream.FeedFormatData("=%d", value);
  }
}

// --- Network state ---

void GlobalInfo::ReportNetWork() const {
  // Sends type, carrier and bssid together, whichever of them changed. Without a statistics object
  // the change is stored but not reported.
  GlobalStatInfo* stats = SingletonEx<GlobalStatInfo>::GetInstance();
  if (stats == nullptr) return;
  NetWorkInfo info;
  info.type = m_netWorkType;
  info.carrier = m_netWorkCarrier;
  info.bssid = m_wifiBssid;
  stats->OnNetWorkChange(info);
}

void GlobalInfo::SetNetWorkType(_NetWorkType type) {
  m_netWorkType = type;
  ReportNetWork();
}

void GlobalInfo::SetNetWorkCarrier(_NetWorkCarrier carrier) {
  m_netWorkCarrier = carrier;
  ReportNetWork();
}

void GlobalInfo::SetWifiBssid(const std::string& bssid) {
  // The count rises on a real change only, so callers can compare counts to see whether the
  // network was switched. The type and carrier setters have no such test and report each call.
  if (bssid == m_wifiBssid) return;
  ++m_bssidChangeCount;
  m_wifiBssid = bssid;
  ReportNetWork();
}

const std::string& GlobalInfo::GetWifiBssid(uint32_t& changeCount) const {
  changeCount = m_bssidChangeCount;
  // The reference is to the member itself, so a later SetWifiBssid changes the text behind it.
  return m_wifiBssid;
}

// --- Local properties ---

void GlobalInfo::SetLocalProperty(const std::string& key, const std::string& value) {
  if (key.empty()) return;
  // A linear search that overwrites in place keeps each key once and in the order of its first
  // setting.
  for (auto& entry : m_localProperties) {
    if (entry.first == key) {
      entry.second = value;
      return;
    }
  }
  m_localProperties.emplace_back(key, value);
}

void GlobalInfo::GetLocalProperty(const std::string& key, std::string& value) const {
  // Cleared first, so an unknown key gives an empty text and not the caller's old content. A
  // property stored as empty looks the same.
  value.clear();
  if (key.empty()) return;
  for (const auto& entry : m_localProperties) {
    if (entry.first == key) {
      value = entry.second;
      return;
    }
  }
}

// --- Device state ---

void GlobalInfo::SetObserved(float value, float& stored, int64_t& when,
                             GloablInfoObserver<float>& observer) {
  stored = value;
  when = pal_current_tick_ms();
  // Compares with the value last announced, not the last one stored, so small steps add up: after
  // an announced 50.0, a reading of 50.06 is silent and 50.12 is announced. The stored value and
  // its time are updated in both cases.
  const float change = std::fabs(value - observer.value());
  // A comparison with NaN is false, so it needs its own test. A NaN reading is announced, and so
  // is the first normal one after it.
  if (change >= 0.1f || std::isnan(change)) {
    observer.set_value(value);
    observer.Notify();
  }
}

void GlobalInfo::SetBatteryPercentage(float percentage) {
  SetObserved(percentage, m_batteryPercentage, m_batteryTime, m_batteryObserver);
}

void GlobalInfo::SetTemperature(float temperature) {
  SetObserved(temperature, m_temperature, m_temperatureTime, m_temperatureObserver);
}

namespace {

bool TooOld(int64_t setAt, int64_t maxAgeMS) {
  // -1 means no age limit.
  if (maxAgeMS == -1) return false;
  const uint64_t elapsed = static_cast<uint64_t>(pal_current_tick_ms() - setAt);
  // Unsigned comparison: an age equal to the limit still passes, and a time ahead of the current
  // tick turns into a huge age and counts as too old.
  return elapsed > static_cast<uint64_t>(maxAgeMS);
}

}  // namespace

float GlobalInfo::GetBatteryPercentage(int64_t maxAgeMS) const {
  // A stale reading comes back as 0, which the caller cannot tell from a real 0.
  return TooOld(m_batteryTime, maxAgeMS) ? 0.0f : m_batteryPercentage;
}

float GlobalInfo::GetTemperature(int64_t maxAgeMS) const {
  return TooOld(m_temperatureTime, maxAgeMS) ? 0.0f : m_temperature;
}

void GlobalInfo::SetTotalMemory(uint64_t bytes) {
  m_totalMemory = bytes;
  SLOG_INFO(s_logId, "SetTotalMemory:%llu", static_cast<unsigned long long>(bytes));
}

void GlobalInfo::SetSystemVersion(int32_t version) {
  m_systemVersion = version;
  SLOG_INFO(s_logId, "SetSystemVersion:%d", version);
}

// --- Task data buffer sizes ---

void GlobalInfo::SetBufferSizes(int64_t reserve, int64_t size, int64_t pool) {
  m_dataBufferReserve = reserve;
  m_dataBufferSize = size;
  m_dataBufferPool = pool;
}

void GlobalInfo::SetEnterUltimateSpeed(uint32_t mode) {
  // Any mode other than 1 returns to the normal sizes.
  if (mode == 1) {
    SetBufferSizes(10 * kMiB, 150 * kMiB, 200 * kMiB);
  } else {
    SetBufferSizes(6 * kMiB, 50 * kMiB, 90 * kMiB);
  }
}

void GlobalInfo::ChangeAllocBufferSet(int preset) {
  // Presets other than 0 and 1 leave the sizes as they are.
  if (preset == 0) {
    SetBufferSizes(6 * kMiB, 50 * kMiB, 90 * kMiB);
  } else if (preset == 1) {
    SetBufferSizes(10 * kMiB, 150 * kMiB, 200 * kMiB);
  }
}

void GlobalInfo::ChangeAllocBufferSet(uint32_t sizeMiB, uint32_t reserveMiB, uint32_t poolMiB) {
  // Zero keeps the current value of that size. The multiplication is done in 64 bits, as a large
  // MiB count would overflow 32.
  int64_t size = sizeMiB != 0 ? static_cast<int64_t>(sizeMiB) * kMiB : m_dataBufferSize;
  int64_t reserve = reserveMiB != 0 ? static_cast<int64_t>(reserveMiB) * kMiB : m_dataBufferReserve;
  int64_t pool = poolMiB != 0 ? static_cast<int64_t>(poolMiB) * kMiB : m_dataBufferPool;
  // The reserve is settled before the size, because the size may not be smaller than it. Asking
  // for size 60, reserve 4 and pool 600 MiB gives a reserve of 6 and 54 of data; six times 54 is
  // 324, below 600, so the size grows to 6 + 100 = 106.
  reserve = std::max(reserve, size / 10);
  reserve = std::max(reserve, 6 * kMiB);
  size = std::max(size, reserve);
  const int64_t data = size - reserve;
  pool = std::max(pool, data);
  // The part of a task's buffer above its reserve is at least a sixth of
  // the pool.
  if (6 * data < pool) size = reserve + pool / 6;
  SetBufferSizes(reserve, size, pool);
}

// --- Play-open state ---

bool GlobalInfo::CheckPlayTypeRelevant(int32_t playType) {
  return playType == 0 || playType == 1 || playType == 4;
}

void GlobalInfo::SetPlayOpenState(bool open, int32_t playType) {
  if (!CheckPlayTypeRelevant(playType)) return;
  // Repeating the current state is logged and dropped, so a second open does not restart the timer
  // or extend the time.
  if (open == m_playOpen) {
    SLOG_ERROR(s_logId, "invalid playopenstate, playOpen:%d", open ? 1 : 0);
    return;
  }
  m_playOpen = open;
  // Kept for OnTimer, which closes the state with the type it was opened with.
  m_playType = playType;
  if (m_upload != nullptr) m_upload->NotifyUploadOpenState(open, playType);
  if (open) {
    if (const Setting* setting = SingletonEx<Setting>::GetInstance()) {
      // Read at each opening, so a changed setting takes effect with the next one.
      m_maxPlayOpenDuration = setting->GetUInt64("upload", "uint64_max_play_open_state_duration",
                                                 kDefaultMaxPlayOpenDurationMS);
    } else {
      m_maxPlayOpenDuration = kDefaultMaxPlayOpenDurationMS;
    }
    // The timer takes 32 bits of milliseconds: a longer setting is held at
    // the longest timer instead of wrapping into a short one.
    const uint32_t interval = static_cast<uint32_t>(
        std::min<uint64_t>(m_maxPlayOpenDuration, std::numeric_limits<uint32_t>::max()));
    // StartTimer refuses an id that is not 0, so the old timer has to go first.
    CancelTimer(m_playOpenTimerId);
    StartTimer(interval, kPlayOpenTimer, m_playOpenTimerId);
  } else {
    CancelTimer(m_playOpenTimerId);
  }
}

void GlobalInfo::StartTimer(uint32_t intervalMS, uint64_t userData, uint64_t& timerId) {
  // A nonzero id stands for an armed timer; overwriting it would lose the means to cancel that
  // timer.
  if (timerId != 0) {
    SLOG_ERROR(s_logId, "Invalid timerId:%llu", static_cast<unsigned long long>(timerId));
    return;
  }
  QJTimer* timers = qj_get_thread_timer();
  if (timers == nullptr) {
    SLOG_ERROR(s_logId, "no timer set on this thread, userData:%llu",
               static_cast<unsigned long long>(userData));
    return;
  }
  // The callback gets this object as a bare pointer, so the timer must be cancelled before the
  // object goes. userData travels as a pointer and must fit into one.
  timerId = timers->StartTimer(intervalMS, false, &GlobalInfo::OnTimerCallback, this,
                               reinterpret_cast<void*>(static_cast<uintptr_t>(userData)));
}

void GlobalInfo::CancelTimer(uint64_t& timerId) {
  if (timerId == 0) return;
  // Works on the calling thread's timer object, so call it on the thread that armed the timer. The
  // id is reset even when the thread has none.
  if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(timerId);
  timerId = 0;
}

void GlobalInfo::OnTimerCallback(uint64_t, void* user1, void* user2) {
  static_cast<GlobalInfo*>(user1)->OnTimer(
      static_cast<uint64_t>(reinterpret_cast<uintptr_t>(user2)));
}

void GlobalInfo::OnTimer(uint64_t userData) {
  if (userData != kPlayOpenTimer) return;
  // This timer has already fired. Resetting the id first keeps the close below from cancelling it
  // again.
  m_playOpenTimerId = 0;
  // m_playType passed the relevance check when the state was opened, so this call gets through it
  // and the upload side hears of the close.
  SetPlayOpenState(false, m_playType);
}
