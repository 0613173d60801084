/*
 * Collects each task's statistics under a report id and sends them over the qj_stat channel. An id
 * comes from GenerateReportId; StartTask or StartEvent makes its value record, the Add and Set
 * calls fill it, and StopTask or StopEvent turns it into report text and removes it. Values for an
 * id without a record are logged and dropped. The maps of keys, values and pipe collections and
 * the channel handle are guarded by one recursive mutex, which is released before a report goes to
 * the channel.
 */
#include "task_stat/task_stat_module.h"

#include <tinyxml2.h>

#include <utility>

#include "qj_stat/psid.h"
#include "qj_stat/qj_stat.h"
#include "qsdn/qsdn_wrapper.h"
#include "utility/setting.h"
#include "task_stat/task_pipe_stat.h"
#include "task_stat/task_stat_ext.h"
#include "utility/global_info.h"
#include "utility/pal_time.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

#ifndef DAZ_STAT_APP_KEY
#define DAZ_STAT_APP_KEY ""
#endif
#ifndef DAZ_STAT_KEY_NUMBER
#define DAZ_STAT_KEY_NUMBER 3
#endif
#ifndef DAZ_STAT_KEY_KIND
#define DAZ_STAT_KEY_KIND 1
#endif

namespace qjdownloadlib {

namespace {
// One form for all modules. It decides whether a repeated StartTask moves the start time, whether
// the start heartbeat names the QSDN version, and whether reading a value makes a record.
TaskStatForm g_taskStatForm;

SLogId s_logId("TaskStatModule");

GlobalInfo* Info() { return SingletonEx<GlobalInfo>::GetInstance(); }

// Falls back to `def` when no Setting exists, so callers need no check of their own.
std::string SettingText(const char* domain, const char* key, const std::string& def) {
  const Setting* setting = SingletonEx<Setting>::GetInstance();
  return setting != nullptr ? setting->GetString(domain, key, def) : def;
}

std::string StrategyName() { return SettingText("strategy", "name", ""); }

uint32_t WallSeconds() {
  uint32_t s = 0;
  pal_time(&s);
  return s;
}

// The events of the engine's channel: index, key, priority level.
struct EngineEvent {
  int index;
  const char* key;
  int priority;
};
// The priority is the id of one of the levels that BuildConfig writes; 1 and 2 are used here.
const EngineEvent kEngineEvents[] = {
    {10001, "P2spTaskStat", 1},       {10003, "SdkP2pStat", 1},     {10004, "SettingCtrlStat", 2},
    {10102, "CidTaskStat", 1},        {10104, "HLSTaskStat", 1},    {10105, "DopTaskStat", 1},
    {10106, "FuzzyTaskStat", 1},      {10107, "ATTaskStat", 1},     {10005, "LocalProperty", 2},
    {10006, "SessionStat", 2},        {10007, "WifiStat", 2},       {10008, "UpnpStat", 2},
    {10009, "PureUpload", 1},         {10010, "UploadFile", 1},     {10011, "BWEHttpStat", 2},
    {10012, "DispatchEvaluator", 2},  {10013, "OriginPipeStat", 2}, {5066, "dns_resolve", 2},
    {4711, "download_sdk", 2},        {9001, "QJSDKUpload", 1},     {9002, "QJSDKLogin", 1},
    {9003, "QJSDKDownloadCreate", 1}, {9101, "daz_stat_task", 1},   {9102, "daz_stat_disk", 1},
    {9103, "daz_stat_create", 1},
};

// tinyxml2 nodes belong to the document that made them, so the element is created by the parent's
// own document.
void AddTextElement(tinyxml2::XMLElement* parent, const char* name, const std::string& text) {
  tinyxml2::XMLElement* e = parent->GetDocument()->NewElement(name);
  e->SetText(text.c_str());
  parent->InsertEndChild(e);
}

}  // namespace

// --- Output of a value store ---

namespace {
// The value of `key`: its slot when the layout gives it one, else its entry
// in `rest` (`made` when the entry is new).
template <class T>
T& SeatIn(const StatLayout* layout, StatLayout::Group group, std::pmr::vector<T>& slots,
          StatMap<T>& rest, std::string_view key, bool& made) {
  if (layout != nullptr) {
    // A slotted name counts as present, so `made` is false for it even before a caller has stored
    // anything. The reference returned is good only until the slots are resized, as Grow does.
    const uint32_t slot = layout->Slot(group, key);
    if (slot != StatLayout::kNone) {
      made = false;
      return slots[slot];
    }
  }
  return StatSeat(rest, rest.end(), key, made)->second;
}
}  // namespace

int64_t& TaskStatInfo::Number(std::string_view key, bool& made) {
  return SeatIn(layout.get(), StatLayout::kNumbers, numberSlots, numbers, key, made);
}

// Callers overwrite the text in any case, so whether it is new does not matter.
std::string& TaskStatInfo::Text(std::string_view key) {
  bool made = false;
  return SeatIn(layout.get(), StatLayout::kTexts, textSlots, texts, key, made);
}

AvgValue& TaskStatInfo::Average(std::string_view key, bool& made) {
  return SeatIn(layout.get(), StatLayout::kAverages, averageSlots, averages, key, made);
}

namespace {
// The reading side of SeatIn: it adds nothing. Once a name has a slot, `rest` is no longer
// searched for it, so a value left there would be invisible.
template <class T>
const T* FindIn(const StatLayout* layout, StatLayout::Group group, const std::pmr::vector<T>& slots,
                const StatMap<T>& rest, std::string_view key) {
  if (layout != nullptr) {
    const uint32_t slot = layout->Slot(group, key);
    if (slot != StatLayout::kNone) return &slots[slot];
  }
  auto it = rest.find(key);
  return it != rest.end() ? &it->second : nullptr;
}

// Moves the values of `rest` whose names have a slot in `layout` into the
// slots; answers the slots filled.
template <class T>
std::vector<uint32_t> MoveIntoSlots(const StatLayout& layout, StatLayout::Group group,
                                    std::pmr::vector<T>& slots, StatMap<T>& rest) {
  std::vector<uint32_t> filled;
  for (auto it = rest.begin(); it != rest.end();) {
    const uint32_t slot = layout.Slot(group, it->first);
    if (slot == StatLayout::kNone) {
      ++it;
      continue;
    }
    slots[slot] = std::move(it->second);
    filled.push_back(slot);
    // erase answers the next entry, so the loop advances only in the other branch.
    it = rest.erase(it);
  }
  return filled;
}
}  // namespace

const int64_t* TaskStatInfo::FindNumber(std::string_view key) const {
  return FindIn(layout.get(), StatLayout::kNumbers, numberSlots, numbers, key);
}

const std::string* TaskStatInfo::FindText(std::string_view key) const {
  return FindIn(layout.get(), StatLayout::kTexts, textSlots, texts, key);
}

const AvgValue* TaskStatInfo::FindAverage(std::string_view key) const {
  return FindIn(layout.get(), StatLayout::kAverages, averageSlots, averages, key);
}

// Switches the record to a larger layout. Existing slots keep their index and are not renumbered,
// so `next` must give the old names the same slots. The slots are resized before values move into
// them. Only the filled average slots are returned.
std::vector<uint32_t> TaskStatInfo::Grow(std::shared_ptr<const StatLayout> next) {
  layout = std::move(next);
  numberSlots.resize(layout->Size(StatLayout::kNumbers));
  textSlots.resize(layout->Size(StatLayout::kTexts));
  averageSlots.resize(layout->Size(StatLayout::kAverages));
  if (!numbers.empty()) MoveIntoSlots(*layout, StatLayout::kNumbers, numberSlots, numbers);
  if (!texts.empty()) MoveIntoSlots(*layout, StatLayout::kTexts, textSlots, texts);
  if (averages.empty()) return {};
  return MoveIntoSlots(*layout, StatLayout::kAverages, averageSlots, averages);
}

void TaskStatInfo::GetAllStatValue(StatExtData& out) const {
  // Decimal numbers are their own encoding. A name without a slot is
  // guessed at 24 bytes.
  auto nameBytes = [&](StatLayout::Group group) {
    return layout != nullptr ? layout->NameBytes(group) : 0;
  };
  {
    // Each Numbers writer lives in its own block, so it has ended before AddString appends to the
    // same text.
    StatExtData::Numbers items(out, numberSlots.size() + numbers.size(),
                               nameBytes(StatLayout::kNumbers) + 24 * numbers.size());
    EachNumber([&](std::string_view key, int64_t v) { items.Add(key, v); });
  }
  EachText([&](std::string_view key, const std::string& v) { out.AddString(key, v); });
  {
    StatExtData::Numbers items(
        out, maxima.size() + averageSlots.size() + averages.size(),
        nameBytes(StatLayout::kAverages) + 24 * (maxima.size() + averages.size()));
    for (const auto& [key, v] : maxima) items.Add(key, v);
    EachAverage([&](std::string_view key, const AvgValue& v) {
      // An average without samples is written as 0, which also avoids dividing by zero.
      items.Add(key, v.count == 0 ? 0 : v.sum / v.count);
    });
  }
  for (const auto& [key, parts] : multiValues) {
    std::string text;
    // Each part ends with a semicolon: part a with value 1 and part b with value 2 give
    // "a|1;b|2;".
    for (const auto& [part, value] : parts) text += part + "|" + value + ";";
    out.AddString(key, text);
  }
}

TaskStatModule::TaskStatModule() = default;
// Defined here, where the pipe collections and TaskStatExt are complete types, as destroying
// unique_ptrs to them requires.
TaskStatModule::~TaskStatModule() = default;

// --- Channel ---

std::string TaskStatModule::AppKey() {
  const std::string configured = DAZ_STAT_APP_KEY;
  if (!configured.empty()) return configured;
  char key[128];
  // Goes in as the buffer's size and comes back as the key's length. If the call leaves it at 128,
  // the check below answers an empty key instead of reading an unfilled buffer.
  uint32_t len = sizeof(key);
  PSID_GenerateKey(kProductName, DAZ_STAT_KEY_NUMBER, DAZ_STAT_KEY_KIND, key, &len);
  return len < sizeof(key) ? std::string(key, len) : std::string();
}

// Builds the channel's configuration in memory: the server address, the priority levels, the
// storage limits and file names, then one entry per engine event.
std::string TaskStatModule::BuildConfig(const std::string& host, uint16_t port) {
  tinyxml2::XMLDocument doc;
  tinyxml2::XMLElement* root = doc.NewElement("config");
  doc.InsertEndChild(root);
  tinyxml2::XMLElement* server = doc.NewElement("server");
  tinyxml2::XMLElement* tcp = doc.NewElement("tcp");
  tcp->SetAttribute("host", host.c_str());
  tcp->SetAttribute("port", static_cast<int>(port));
  server->InsertEndChild(tcp);
  root->InsertEndChild(server);
  tinyxml2::XMLElement* priority = doc.NewElement("priority");
  // Pairs of level id and report_time. The events' priorities refer to these ids, so an event with
  // a new priority needs a level here.
  const int levels[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, -1}, {4, -2}};
  for (const auto& l : levels) {
    tinyxml2::XMLElement* level = doc.NewElement("level");
    level->SetAttribute("id", l[0]);
    level->SetAttribute("report_time", l[1]);
    priority->InsertEndChild(level);
  }
  root->InsertEndChild(priority);
  AddTextElement(root, "max_storage_records", "2000");
  AddTextElement(root, "max_send_records", "200");
  AddTextElement(root, "storage_name", "statstorage_v5.xml");
  AddTextElement(root, "seq_id_file_name", "seq_id");
  tinyxml2::XMLElement* stat = doc.NewElement("stat");
  for (const EngineEvent& e : kEngineEvents) {
    tinyxml2::XMLElement* event = doc.NewElement("event");
    event->SetAttribute("index", e.index);
    event->SetAttribute("key", e.key);
    event->SetAttribute("priority", e.priority);
    stat->InsertEndChild(event);
  }
  root->InsertEndChild(stat);
  // No file and compact output: the printer writes into its own buffer, which the return statement
  // copies before the printer is gone.
  tinyxml2::XMLPrinter printer(nullptr, true);
  doc.Print(&printer);
  return printer.CStr();
}

int32_t TaskStatModule::Init() {
  // The first OnlineTime is counted from this moment.
  m_onlineMark = WallSeconds();
  GlobalInfo* info = Info();
  // The parameter struct takes bare pointers, so key, host and config are kept in locals that
  // outlive the call starting the engine.
  const std::string key = AppKey();
  const std::string host = SettingText("server", "statistic_host", "");
  const Setting* setting = SingletonEx<Setting>::GetInstance();
  const uint16_t port = static_cast<uint16_t>(
      setting != nullptr ? setting->GetInt64("server", "statistic_port", 80) : 80);
  const std::string config = BuildConfig(host, port);
  const std::string empty;
  // The channel's own record: the same in every library the engine goes into.
  tagQJStatEngineParam p;
  // Comes before any field is set, so that fields not assigned below have the library's prepared
  // values.
  qj_stat_prepare_engine_param(&p);
  p.product_key = key.c_str();
  p.product_name = kProductName;
  p.product_version = kSdkVersion;
  if (info != nullptr) {
    p.peer_id = info->GetPeerid().c_str();
    p.guid = info->GetGUID().c_str();
    // The service fields are set together, and only when both key and name are known; otherwise
    // all three keep their prepared values.
    if (!info->GetAppKey().empty() && !info->GetAppName().empty()) {
      p.service_key = info->GetAppKey().c_str();
      p.service_name = info->GetAppName().c_str();
      p.service_version = info->GetAppVersion().c_str();
    }
    p.log_path = info->GetLogSavePath().c_str();
    p.storage_path = info->GetStatSavePath().c_str();
    p.config_path = info->GetStatCfgSavePath().c_str();
  }
  p.config_file_name = "stat_config.xml";
  p.config_buffer = config.c_str();
  p.current_net_type =
      ChangeStatNetWorkType(info != nullptr ? static_cast<int32_t>(info->GetNetWorkType()) : 0);
  p.report_interval = 120000;
  p.report_switch = 0;
  uint64_t handle = 0;
  const bool ok = qj_stat_init_engine(&p, &handle);
  // Taken only now, so other threads are not held up while the engine starts.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Handle 0 means no channel. The module still works then: GenerateReportId hands out local ids.
  m_channel = ok ? handle : 0;
  if (!ok) SLOG_ERROR(s_logId, "statistics channel did not start");
  return ok ? 0 : -1;
}

// The handle is taken out under the lock and closed after it, so a second call finds 0 and closes
// nothing. The keys go, but value records stay until their tasks stop.
int32_t TaskStatModule::Uninit() {
  uint64_t channel = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_keys.clear();
    channel = m_channel;
    m_channel = 0;
  }
  if (channel != 0) qj_stat_uninit(channel);
  return 0;
}

uint64_t TaskStatModule::GetStatKey() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_channel;
}

void TaskStatModule::SetStatKey(uint64_t handle) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_channel = handle;
}

void TaskStatModule::SetReportSwitch(bool on) { qj_stat_set_report_switch(GetStatKey(), on); }
void TaskStatModule::SetForceReportSwitch(bool on) {
  qj_stat_set_force_report_switch(GetStatKey(), on);
}
void TaskStatModule::SetGUID(const std::string& guid) {
  qj_stat_set_guid(GetStatKey(), guid.c_str());
}

// Kinds 1 to 5 are mobile, 9 and 10 Wi-Fi; everything else, such as 0 or 7, becomes none.
uint32_t TaskStatModule::ChangeStatNetWorkType(int32_t kind) {
  if (kind >= 1 && kind <= 5) return QJ_STAT_NET_MOBILE;
  if (kind >= 9 && kind <= 10) return QJ_STAT_NET_WIFI;
  return QJ_STAT_NET_NONE;
}

void TaskStatModule::SetCurrentNetWorkType(int32_t kind) {
  const uint64_t channel = GetStatKey();
  qj_stat_set_current_net_type(channel, ChangeStatNetWorkType(kind));
  const Setting* setting = SingletonEx<Setting>::GetInstance();
  // Without the setting the allowed type equals the current one. A configured number is an engine
  // kind as well and goes through the same conversion.
  const int32_t allowed =
      setting != nullptr ? setting->GetInt32("setting_stat", "int32_allow_report_net_type", kind)
                         : kind;
  qj_stat_set_allow_report_net_type(channel, ChangeStatNetWorkType(allowed));
}

void TaskStatModule::SetAllowReportNetWorkType(int32_t kind) {
  qj_stat_set_allow_report_net_type(GetStatKey(), ChangeStatNetWorkType(kind));
}

void TaskStatModule::ReportLocalProperty(const std::string& key, const std::string& value) {
  // Other properties are ignored. The report uses a fixed event name and needs no report id.
  if (key != "Guid") return;
  StatExtData ext;
  ext.AddString(key, value);
  qj_stat_track_event(GetStatKey(), "LocalProperty", nullptr, nullptr, 0, 0, 0, 0,
                      ext.m_text.c_str());
}

// --- Report ids ---

uint32_t TaskStatModule::GenerateReportId(const std::string& key) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  uint32_t id = 0;
  if (m_channel != 0) {
    // An id handed out before the channel opened stays its holder's.
    for (int tries = 0; tries < 16; ++tries) {
      if (!qj_stat_generate_seq_id(m_channel, &id)) id = 0;
      // Stops at a failure (0) or at an id that is free. Both maps are checked because
      // RemoveReportId and Uninit drop keys while the value record may live on.
      if (id == 0 || (m_keys.count(id) == 0 && m_values.count(id) == 0)) break;
    }
  } else {
    // No channel: ids still tell the tasks' records apart; nothing is sent.
    do {
      // The counter may wrap, so 0 is skipped: it stands for "no id" throughout this class.
      ++m_lastLocalId;
    } while (m_lastLocalId == 0 || m_keys.count(m_lastLocalId) != 0 ||
             m_values.count(m_lastLocalId) != 0);
    id = m_lastLocalId;
  }
  // Storing the key also reserves the id against later calls.
  if (id != 0) m_keys[id] = key;
  return id;
}

void TaskStatModule::RemoveReportId(uint32_t id) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Only the key goes; values and pipe collections leave the maps through TakeStore.
  m_keys.erase(id);
}

std::string TaskStatModule::GetReportKey(uint32_t id) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto it = m_keys.find(id);
  return it != m_keys.end() ? it->second : std::string();
}

// --- Tasks and events ---

void TaskStatModule::StartTask(uint32_t id, uint32_t pipeStatType) {
  if (id == 0) return;
  // Built before the lock is taken, since the constructor reads and applies the "pipe_stat"
  // setting.
  auto pipes = std::make_unique<TaskPipeStatInfo>(pipeStatType);
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // emplace keeps collections already there, so starting the same id again loses no counts.
  m_pipes.emplace(id, std::move(pipes));
  if (m_values.count(id) == 0 || g_taskStatForm.startMovesStart)
    m_values[id].startTime = static_cast<uint64_t>(pal_current_tick_ms());
}

void TaskStatModule::StartTask(uint32_t id, uint32_t pipeStatType, uint32_t appSeqId,
                               const std::string& mode, const std::string& url,
                               const std::string& refUrl, const std::string& fileName) {
  // The heartbeat is sent first, then the record is opened by the short overload. The texts here
  // belong to the start message only; they do not enter the task's values.
  if (id == 0) return;
  GlobalInfo* info = Info();
  std::string phoneModel;
  if (info != nullptr) info->GetLocalProperty("PhoneModel", phoneModel);
  StatExtData ext;
  ext.AddString("OSVersion", info != nullptr ? info->GetDodeVersion() : std::string());
  if (g_taskStatForm.qsdnVersionInHeartbeat) ext.AddString("QsdnVersion", QSDNWrapper::Version());
  ext.AddString("PhoneModel", phoneModel);
  ext.AddUint64("AppSeqId", appSeqId);
  ext.AddString("Mode", mode);
  ext.AddString("Url", url);
  ext.AddString("RefUrl", refUrl);
  ext.AddString("Filename", fileName);
  qj_stat_start_heartbeat(GetStatKey(), GetReportKey(id).c_str(), id, ext.m_text.c_str());
  StartTask(id, pipeStatType);
}

// Writes the id's values and pipe collections into `ext` and removes both. The caller must hold
// the lock, and takes the report key out itself afterwards.
void TaskStatModule::TakeStore(uint32_t id, StatExtData& ext, size_t fixedReserve,
                               bool strategyName) {
  StatReport report;
  report.id = id;
  auto keyIt = m_keys.find(id);
  if (keyIt != m_keys.end()) report.name = keyIt->second;
  auto values = m_values.find(id);
  auto pipes = m_pipes.find(id);
  // Summing the estimates first lets the text grow in one step. A P2SP task with its seven
  // built-in collections adds 2612 bytes for them.
  size_t reserve = ext.m_text.size() + fixedReserve;
  if (values != m_values.end()) reserve += values->second.GetEstimatedStringSize();
  if (pipes != m_pipes.end()) reserve += pipes->second->GetEstimatedStringSize();
  ext.MakeReserve(reserve);
  if (values != m_values.end()) {
    const TaskStatInfo& v = values->second;
    v.GetAllStatValue(ext);
    // The structured copy is built only when a sender is set; otherwise the text alone is enough.
    if (m_sender != nullptr) {
      report.start_ms = v.startTime;
      v.EachNumber([&](std::string_view k, int64_t n) { report.values[std::string(k)] = n; });
      v.EachText(
          [&](std::string_view k, const std::string& t) { report.values[std::string(k)] = t; });
      // Maxima, averages and part lists share one table with numbers and texts, so for equal names
      // the one written later here wins.
      for (const auto& [k, n] : v.maxima) report.values[std::string(k)] = n;
      v.EachAverage([&](std::string_view k, const AvgValue& a) {
        report.values[std::string(k)] = a.count == 0 ? int64_t{0} : a.sum / a.count;
      });
      for (const auto& [k, parts] : v.multiValues) {
        std::string text;
        for (const auto& [part, value] : parts) text += part + "|" + value + ";";
        report.values[k] = text;
      }
    }
    // Ends the life of `v`, so everything read from it must come before.
    m_values.erase(values);
  }
  if (pipes != m_pipes.end()) {
    pipes->second->GetAllStatValue(ext);
    m_pipes.erase(pipes);
  }
  if (strategyName) ext.AddString("StrategyName", StrategyName());
  if (m_sender != nullptr) {
    // Set last, when the text also holds the pipe items and the strategy name. The sender runs
    // with the lock held; it may call back on the same thread because the mutex is recursive, but
    // this id's record is already gone.
    report.extData = ext.m_text;
    m_sender->OnStatReport(report);
  }
}

void TaskStatModule::StopTask(uint32_t id) {
  if (id == 0) return;
  GlobalInfo* info = Info();
  std::string phoneModel;
  if (info != nullptr) info->GetLocalProperty("PhoneModel", phoneModel);
  // Settings and global information are read before the lock, which keeps the locked part short.
  const std::string strategy = StrategyName();
  StatExtData ext;
  ext.MakeReserve(192);
  ext.AddString("OSVersion", info != nullptr ? info->GetDodeVersion() : std::string());
  ext.AddString("PhoneModel", phoneModel);
  ext.AddString("UserId", info != nullptr ? info->GetUserId() : std::string());
  ext.AddString("VipType", info != nullptr ? info->GetVipType() : std::string());
  ext.AddString("StrategyName", strategy);
  ext.AddString("SdkVersion", kSdkVersion);
  ext.AddString("QsdnVersion", QSDNWrapper::Version());
  ext.AddString("ExternalConfig", info != nullptr ? info->GetExternalConfig() : std::string());
  ext.AddUint64("ReportTime", WallSeconds());
  std::string key;
  uint64_t channel = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // False because StrategyName was already added above; true would write it twice.
    TakeStore(id, ext, 192, false);
    auto it = m_keys.find(id);
    if (it != m_keys.end()) {
      key = it->second;
      m_keys.erase(it);
    }
    // Copied under the lock, so the call below works with a fixed handle even if Uninit runs
    // meanwhile.
    channel = m_channel;
  }
  // The report is some 10 KB a task: the log names it at info level and
  // holds its text only at debug level.
  SLOG_INFO(s_logId, "X=StopTask,ReportId=%u,ext_data_bytes=%zu", id, ext.m_text.size());
  SLOG_DEBUG(s_logId, "X=StopTask,ReportId=%u,ext_data=%s", id, ext.m_text.c_str());
  qj_stat_end_heartbeat(channel, key.c_str(), id, ext.m_text.c_str());
}

// Unlike StartTask it makes no pipe collections, and a repeated call always keeps the first start
// time.
void TaskStatModule::StartEvent(uint32_t id) {
  if (id == 0) return;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_values.count(id) == 0)
    m_values[id].startTime = static_cast<uint64_t>(pal_current_tick_ms());
}

// Sends one single event rather than ending a heartbeat, and adds no device or user items;
// StrategyName follows the stored values.
void TaskStatModule::StopEvent(uint32_t id) {
  if (id == 0) return;
  StatExtData ext;
  std::string key;
  uint64_t channel = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    TakeStore(id, ext, 24, true);
    auto it = m_keys.find(id);
    if (it != m_keys.end()) {
      key = it->second;
      m_keys.erase(it);
    }
    channel = m_channel;
  }
  qj_stat_track_event(channel, key.c_str(), nullptr, nullptr, 0, 0, 0, 0, ext.m_text.c_str());
}

// Opens the heartbeat only; no value record is made, so Add calls for this id are dropped unless
// StartEvent or StartTask ran too.
void TaskStatModule::StartSDK(uint32_t id) {
  if (id == 0) return;
  qj_stat_start_heartbeat(GetStatKey(), GetReportKey(id).c_str(), id, "");
}

void TaskStatModule::ReportSDKTrack(uint32_t id) {
  if (id == 0) return;
  const uint32_t now = WallSeconds();
  StatExtData ext;
  // Seconds since the previous mark. The 32-bit subtraction stays right across a wrap: now 5 with
  // mark 4294967290 gives 11.
  ext.AddUint64("OnlineTime", static_cast<uint32_t>(now - m_onlineMark));
  // Moving the mark makes each report cover only the time since the last one, so the reports can
  // be summed.
  m_onlineMark = now;
  qj_stat_track_heartbeat(GetStatKey(), GetReportKey(id).c_str(), id, ext.m_text.c_str());
}

void TaskStatModule::StopSDK(uint32_t id) {
  if (id == 0) return;
  const uint32_t now = WallSeconds();
  StatExtData ext;
  ext.AddUint64("OnlineTime", static_cast<uint32_t>(now - m_onlineMark));
  m_onlineMark = now;
  qj_stat_end_heartbeat(GetStatKey(), GetReportKey(id).c_str(), id, ext.m_text.c_str());
  // Must come last, because the line above still looks up the key.
  RemoveReportId(id);
}

// --- Values ---

void SetTaskStatForm(const TaskStatForm& form) { g_taskStatForm = form; }
const TaskStatForm& GetTaskStatForm() { return g_taskStatForm; }

const TaskStatInfo* TaskStatModule::FindForRead(uint32_t id) const {
  // A read may insert a record here, even from const callers. It has no start time set, and later
  // Add calls for the id then succeed.
  if (g_taskStatForm.readMakesRecord) return &m_values[id];
  return Find(id);
}

// The caller must hold the lock and keep it while using the pointer, since a stop on another
// thread erases the record.
TaskStatInfo* TaskStatModule::Find(uint32_t id) {
  auto it = m_values.find(id);
  return it != m_values.end() ? &it->second : nullptr;
}

const TaskStatInfo* TaskStatModule::Find(uint32_t id) const {
  auto it = m_values.find(id);
  return it != m_values.end() ? &it->second : nullptr;
}

void TaskStatModule::AddTaskStatInfo(uint32_t id, const std::string& key,
                                     const std::string& value) {
  if (id == 0) return;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  TaskStatInfo* s = Find(id);
  // Reached when the id was never started or has been stopped; the value is lost, with an error in
  // the log as the only trace.
  if (s == nullptr) {
    SLOG_ERROR(s_logId, "error report_id:%u, key:%s, value:%s", id, key.c_str(), value.c_str());
    return;
  }
  // The last text wins.
  s->Text(key) = value;
}

void TaskStatModule::AddTaskStatInfo(uint32_t id, const std::string& key, int64_t value, int add) {
  if (id == 0) return;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  TaskStatInfo* s = Find(id);
  if (s == nullptr) {
    SLOG_ERROR(s_logId, "error report_id:%u, key:%s, value:%lld", id, key.c_str(),
               static_cast<long long>(value));
    return;
  }
  bool made = false;
  // The cast keeps the bits of a negative value, so both number overloads share one helper. A
  // nonzero `add` adds to the stored number; 0 asks for no addition.
  StatPutNumber(s->Number(key, made), static_cast<uint64_t>(value), add != 0);
}

void TaskStatModule::AddTaskStatInfo(uint32_t id, const std::string& key, uint64_t value, int add) {
  if (id == 0) return;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  TaskStatInfo* s = Find(id);
  if (s == nullptr) {
    SLOG_ERROR(s_logId, "error report_id:%u, key:%s, value:%llu", id, key.c_str(),
               static_cast<unsigned long long>(value));
    return;
  }
  bool made = false;
  StatPutNumber(s->Number(key, made), value, add != 0);
}

void TaskStatModule::AddTaskStatInfo(uint32_t id, const std::string& key, const std::string& part,
                                     const std::string& value, VValMode mode) {
  if (id == 0) return;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  TaskStatInfo* s = Find(id);
  if (s == nullptr) {
    SLOG_ERROR(s_logId, "error report_id:%u, key:%s, value:[%s,%s]", id, key.c_str(), part.c_str(),
               value.c_str());
    return;
  }
  // Creates the key's table even when the mode is a removal, so the key is then present with no
  // parts.
  auto& parts = s->multiValues[key];
  if (mode == VVAL_REPLACE) {
    // For one part written as x and then y, replacing leaves y and keeping the first leaves x.
    parts[part] = value;
  } else if (mode == VVAL_KEEP_FIRST) {
    parts.emplace(part, value);
  } else if (mode == VVAL_REMOVE) {
    parts.erase(part);
  }
}

// Stores many values under one lock and one lookup; if the record is missing, the whole batch is
// dropped with a single log line.
void TaskStatModule::AddTaskStatSeeds(uint32_t id, const std::vector<StatSeed>& seeds) {
  if (id == 0 || seeds.empty()) return;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  TaskStatInfo* s = Find(id);
  if (s == nullptr) {
    SLOG_ERROR(s_logId, "error report_id:%u, %u values, first key:%s", id,
               static_cast<uint32_t>(seeds.size()), seeds.front().key);
    return;
  }
  // A record that has no layout yet starts from the module's first layout.
  const StatLayout& layout = s->layout != nullptr ? *s->layout : *m_firstLayout;
  // Holding the shared pointer keeps the step alive until the seeds are applied.
  const std::shared_ptr<const StatLayoutStep> step = layout.StepOf(seeds);
  ApplyStatSeeds(*s, seeds, *step);
}

void TaskStatModule::AddTaskStatAvgValue(uint32_t id, const std::string& key, int64_t value,
                                         int base) {
  if (id == 0) return;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  TaskStatInfo* s = Find(id);
  if (s == nullptr) {
    SLOG_ERROR(s_logId, "error report_id:%u, key:%s, value:%lld", id, key.c_str(),
               static_cast<long long>(value));
    return;
  }
  bool made = false;
  AvgValue& avg = s->Average(key, made);
  // `made` tells the helper whether the average was new when this sample arrived.
  StatPutSample(avg, made, value, base);
}

void TaskStatModule::AddTaskStatMaxValue(uint32_t id, const std::string& key, int64_t value) {
  if (id == 0) return;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  TaskStatInfo* s = Find(id);
  if (s == nullptr) {
    SLOG_ERROR(s_logId, "error report_id:%u, key:%s, value:%llu", id, key.c_str(),
               static_cast<unsigned long long>(value));
    return;
  }
  bool made = false;
  auto it = StatSeat(s->maxima, s->maxima.end(), key, made);
  // `made` matters for negative values: a first value of -5 must be stored, not compared with the
  // new entry's initial value.
  if (made || value > it->second) it->second = value;
}

void TaskStatModule::SetTaskStatInfo(uint32_t id, const std::string& key, uint64_t value,
                                     int overwrite) {
  if (id == 0) return;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  TaskStatInfo* s = Find(id);
  if (s == nullptr) {
    SLOG_ERROR(s_logId, "error report_id:%u, key:%s, value:%llu", id, key.c_str(),
               static_cast<unsigned long long>(value));
    return;
  }
  bool made = false;
  int64_t& slot = s->Number(key, made);
  // With overwrite 0 the first value stays: 3 followed by 8 leaves 3.
  if (made || overwrite != 0) {
    slot = static_cast<int64_t>(value);
  }
}

void TaskStatModule::SetTaskStatInfoOnce(uint32_t id, const std::string& key, uint64_t value,
                                         uint64_t expected) {
  if (id == 0) return;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  TaskStatInfo* s = Find(id);
  if (s == nullptr) {
    SLOG_ERROR(s_logId, "error report_id:%u, key:%s, value:%llu", id, key.c_str(),
               static_cast<unsigned long long>(value));
    return;
  }
  bool made = false;
  int64_t& slot = s->Number(key, made);
  // Replaces the number only while it still equals `expected`. With expected 0, a stored 0 becomes
  // 5, and a following 7 is ignored because 5 is not 0.
  if (made || static_cast<uint64_t>(slot) == expected) {
    slot = static_cast<int64_t>(value);
  }
}

bool TaskStatModule::GetStatValue(uint32_t id, const std::string& key, std::string& out) const {
  if (id == 0) return false;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const TaskStatInfo* s = FindForRead(id);
  if (s == nullptr) return false;
  // Searched in the order numbers, texts, averages, maxima; the first hit is used, and part lists
  // are not searched. On false, `out` is left as it was.
  if (const int64_t* n = s->FindNumber(key)) {
    out = std::to_string(*n);
  } else if (const std::string* t = s->FindText(key)) {
    out = *t;
  } else if (const AvgValue* a = s->FindAverage(key)) {
    // Gives the raw pair, not the mean: sum 30 over 2 samples reads "30/2", while the report
    // writes 15.
    out = std::to_string(a->sum) + "/" + std::to_string(a->count);
  } else if (auto m = s->maxima.find(key); m != s->maxima.end()) {
    out = std::to_string(m->second);
  } else {
    return false;
  }
  return true;
}

int64_t TaskStatModule::GetStatValue(uint32_t id, const std::string& key, int64_t def) const {
  if (id == 0) return 0;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const TaskStatInfo* s = FindForRead(id);
  if (s == nullptr) return 0;
  const int64_t* n = s->FindNumber(key);
  // `def` is answered only when the record exists but lacks the number. An id of 0 or without a
  // record gives 0, and texts, averages and maxima count as lacking.
  return n != nullptr ? *n : def;
}

uint64_t TaskStatModule::GetTaskStartTime(uint32_t id) const {
  if (id == 0) return 0;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Uses Find rather than FindForRead, so asking for a time never makes a record.
  const TaskStatInfo* s = Find(id);
  return s != nullptr ? s->startTime : 0;
}

uint64_t TaskStatModule::GetTaskEnduranceTime(uint32_t id) const {
  if (id == 0) return 0;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const TaskStatInfo* s = Find(id);
  if (s == nullptr || s->startTime == 0) return 0;
  const int64_t now = pal_current_tick_ms();
  // In milliseconds: start 1000 and now 4500 give 3500. A tick not later than the start gives 0
  // instead of a huge unsigned number.
  return now > static_cast<int64_t>(s->startTime) ? static_cast<uint64_t>(now) - s->startTime : 0;
}

// --- Pipe collections ---

void TaskStatModule::StatPipeOnResNew(uint32_t id, PipeStatResource* resource, bool isIPv6) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto it = m_pipes.find(id);
  // Pipe calls for an id without collections are ignored without a log line, unlike the value
  // calls above. The lock is held through the counting, so a stop cannot remove the collections
  // midway.
  if (id != 0 && it != m_pipes.end()) it->second->StatPipeOnResNew(resource, isIPv6);
}

void TaskStatModule::StatPipeOnOpen(uint32_t id, PipeStatResource* resource, PipeStatPipe* pipe) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto it = m_pipes.find(id);
  // Forwards to a hook that does nothing at present; opened pipes are counted when they close.
  if (id != 0 && it != m_pipes.end()) it->second->StatPipeOnOpen(resource, pipe);
}

void TaskStatModule::StatPipeOnOpenSucc(uint32_t id, PipeStatResource* resource,
                                        PipeStatPipe* pipe) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto it = m_pipes.find(id);
  if (id != 0 && it != m_pipes.end()) it->second->StatPipeOnOpenSucc(resource, pipe);
}

// Must come before the task stops: a pipe closing after that finds no collections, and its bytes
// are not counted.
void TaskStatModule::StatPipeOnClose(uint32_t id, PipeStatResource* resource, PipeStatPipe* pipe) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto it = m_pipes.find(id);
  if (id != 0 && it != m_pipes.end()) it->second->StatPipeOnClose(resource, pipe);
}

void TaskStatModule::SetReportSender(IStatReportSender* sender) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Kept as a bare pointer and not owned, so it must stay valid until it is replaced or set to
  // null. Null turns the structured reports off.
  m_sender = sender;
}

}  // namespace qjdownloadlib
