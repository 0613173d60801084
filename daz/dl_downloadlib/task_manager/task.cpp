/*
 * Holds what download tasks of different types share: naming, buffers, speed limits, statistics
 * and the count of running tasks. The constructor obtains a report id, under which statistics and
 * level strategies are later filed. Singletons are looked up at each use and may be absent, in
 * which case the step is skipped or falls back. A task owns its main level strategies, one per
 * strategy flag, and its speed injector holds pointers into them.
 */
#include "task_manager/task.h"

#include <cstdio>

#include "download_dispatcher/global_flow_regulation.h"
#include "download_dispatcher/level_res_strategy.h"
#include "task_manager/task_manager.h"
#include "utility/dl_crypto.h"
#include "task_stat/task_stat_module.h"
#include "utility/setting.h"
#include "utility/global_info.h"
#include "utility/global_stat_info.h"
#include "utility/pal_time.h"
#include "utility/singleton_ex.h"
#include "utility/task_data_memory.h"
#include "utility/qj_errno.h"

namespace {

// Path and name together stay below this many characters.
constexpr size_t kFullPathLimit = 4096;
constexpr size_t kFileNameLimit = 1024;

// A plain integer with no lock, so all changes must come from one thread. The m_counted flag of
// each task keeps its share at zero or one.
uint32_t g_runningTasks = 0;

// Null means the type has no report: the constructor then asks for no report id.
const char* ReportNameFor(int32_t type) {
  switch (type) {
    case 1:
    case 14:
      return "P2spTaskStat";
    case 2:
    case 82:
      return "CidTaskStat";
    case 20:
      return "ATTaskStat";
    default:
      return nullptr;
  }
}

}  // namespace

void Task::ReloadBufferSetting() {
  TaskDataMemroy* pool = qj_get_thread_task_memory_manager();
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  if (pool == nullptr || info == nullptr) return;
  // The GlobalInfo values serve as defaults: a setting that is present replaces its own value and
  // leaves the other two alone.
  int64_t size = info->GetDataBufferSize(), reserve = info->GetDataBufferReserve(),
          total = info->GetDataBufferPool();
  if (const Setting* setting = SingletonEx<Setting>::GetInstance()) {
    size = setting->GetInt64("task", "int64_data_buffer_size", size);
    reserve = setting->GetInt64("task", "int64_data_buffer_reserve", reserve);
    total = setting->GetInt64("task", "int64_data_buffer_pool", total);
  }
  pool->SetBufferSize(size);
  pool->SetReserveBufferSize(reserve);
  pool->SetPoolSize(total);
}

Task::Task(uint64_t taskId, int32_t taskType) : m_taskId(taskId), m_taskType(taskType) {
  const char* name = ReportNameFor(taskType);
  auto* stats = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
  if (name != nullptr && stats != nullptr) m_reportId = stats->GenerateReportId(name);
}

Task::~Task() {
  // Covers a task destroyed while still counted; without it the running count would stay too high
  // for good.
  if (m_counted) ReleaseRunningTask();
  for (auto& entry : m_levelStrategies) delete entry.second;
}

const char* Task::GetTaskStatusName(int32_t status) {
  static const char* const kNames[] = {"idle", "downloading", "success", "failure", "stop"};
  // The range check guards the array index, so 2 gives "success" while 5 or -1 gives "unknown".
  return status >= 0 && status <= 4 ? kNames[status] : "unknown";
}

const char* Task::GetTaskModeName(int32_t mode) {
  static const char* const kNames[] = {"new", "continue", "prefetch"};
  return mode >= 0 && mode <= 2 ? kNames[mode] : "unknown";
}

std::string Task::Md5Hex(const std::string& text, bool upper) {
  DlCrypto::MD5 md5;
  md5.update(text.data(), text.size());
  unsigned char digest[DlCrypto::MD5::kDigestLength];
  md5.finish(digest);
  std::string out;
  char hex[3];
  // The unsigned type matters: a signed 0x80 would widen to ffffff80, and the three-byte buffer
  // would keep just "ff". The 16 digest bytes give 32 characters.
  for (unsigned char c : digest) {
    std::snprintf(hex, sizeof(hex), upper ? "%02X" : "%02x", c);
    out += hex;
  }
  return out;
}

std::string Task::CreateTraceId(const std::string& peerId, const std::string& url,
                                const std::string& timeText) {
  // Separators keep ("ab", "c") and ("a", "bc") apart.
  return Md5Hex(peerId + "\n" + url + "\n" + timeText, false);
}

uint32_t Task::GetRunningTaskCount() { return g_runningTasks; }

bool Task::CanAllocDataBuffer(unsigned size) {
  TaskDataMemroy* pool = qj_get_thread_task_memory_manager();
  return pool != nullptr && !pool->IsUseTooMuchMemory(m_taskId);
}

int32_t Task::AllocDataBuffer(char** out, unsigned size, int noQuota, const char* file, int line) {
  TaskDataMemroy* pool = qj_get_thread_task_memory_manager();
  if (pool == nullptr) return QJ_ERR_NO_MEMORY;
  return pool->AllocMemory(m_taskId, out, size, noQuota, file, line);
}

// A path can be set once; an empty one returns kOk but leaves the task open to a later call. The
// trailing slash is added here so that the file name can be appended directly.
int32_t Task::SetPath(const std::string& path) {
  if (!m_path.empty()) return kNameAlreadySet;
  if (path.size() + m_fileName.size() >= kFullPathLimit) return 9127;
  m_path = path;
  if (!m_path.empty() && m_path.back() != '/') m_path += '/';
  return kOk;
}

// Set once, like the path, and the name's own limit is tested first. A name of 1024 characters
// gives 9125; one of 1023 passes that test but gives 9127 when the stored path has 3073, as the
// sum reaches 4096.
int32_t Task::SetFileName(const std::string& name) {
  if (!m_fileName.empty()) return kNameAlreadySet;
  if (name.size() >= kFileNameLimit) return 9125;
  if (m_path.size() + name.size() >= kFullPathLimit) return 9127;
  m_fileName = name;
  return kOk;
}

void Task::InitTaskStartTime() {
  m_startTick = static_cast<uint64_t>(pal_current_tick_ms());
  auto* global = SingletonEx<GlobalStatInfo>::GetInstance();
  // A baseline of the bytes of all tasks, zero when no global statistics exist.
  m_allTaskBytesAtStart = global != nullptr ? global->GetAllTaskDownloadBytes() : 0;
}

int32_t Task::EnterPrefetchMode() {
  // Prefetch can be entered only while the task has neither path nor name.
  if (!m_path.empty() || !m_fileName.empty()) return kNameAlreadySet;
  m_prefetch = true;
  return kOk;
}

void Task::SetCreateMode(uint32_t mode) {
  // Prefetch is kept as a flag beside the create mode, which then reads as new. Other modes leave
  // the flag as it is.
  if (mode == QJ_CREATE_PREFETCH) {
    m_prefetch = true;
    m_createMode = QJ_CREATE_NEW;
    return;
  }
  m_createMode = mode;
}

void Task::OnTaskHasLevelResStrategy(SubTaskLevelResStrategy* sub, uint64_t nowMs, bool vod) {
  if (sub == nullptr) return;
  const uint32_t flag = sub->m_strategyFlag;
  // A reference to the map's slot: a missing flag inserts null, and the assignment below fills the
  // map itself. Later sub-tasks with the same flag join the existing main strategy, so vod counts
  // only for the first.
  MainTaskLevelResStrategy*& main = m_levelStrategies[flag];
  if (main == nullptr) {
    main = MakeMainTaskLevelResStrategy(m_reportId, flag, &m_speedCalculator, vod);
    // The injector receives the address of a member of main, so main must not be deleted while
    // pipes can still use that controller.
    m_speedInjector.SetStrategySpeedController(flag, &main->m_taskController);
  }
  // The main strategy learns of the sub-task before the global regulation is handed that main
  // strategy.
  main->OnSubTaskHasLevelResStrategy(sub);
  if (auto* regulation = SingletonEx<GlobalFlowRegulation>::GetInstance()) {
    regulation->OnTaskHasLevelResStrategy(this, main, nowMs);
  }
}

MainTaskLevelResStrategy* Task::GetMainLevelStrategy(uint32_t flag) const {
  auto it = m_levelStrategies.find(flag);
  return it != m_levelStrategies.end() ? it->second : nullptr;
}

void Task::StatExternalInfo(const std::string& key, const std::string& text, int64_t value,
                            int type) {
  auto* stats = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
  const bool isText = type == 0;
  // Values that cannot be reported yet are kept by key, text and integers apart; a second value
  // for a key replaces the first.
  if (m_status != QJ_TASK_RUNNING || stats == nullptr) {
    if (isText) {
      m_pendingStatTexts[key] = text;
    } else {
      m_pendingStatInts[key] = value;
    }
    return;
  }
  if (isText) {
    stats->AddTaskStatInfo(m_reportId, key, text);
  } else {
    stats->AddTaskStatInfo(m_reportId, key, value, 0);
  }
}

int32_t Task::SetTaskSpeedLimit(long long limit) {
  // Any negative limit is stored as -1, so -5 becomes -1, while 0 is passed on as 0.
  m_speedInjector.GetTaskLimitController()->SetSpeedLimit(limit < 0 ? -1 : limit, false);
  return kOk;
}

int64_t Task::GetTaskMaxDownloadSpeedLimit() {
  return m_speedInjector.GetTaskLimitController()->GetRecursiveSpeedLimit();
}

void Task::AddRunningTask() {
  // Repeated calls count once: two adds followed by one release leave the total where it began.
  if (m_counted) return;
  m_counted = true;
  ++g_runningTasks;
}

void Task::ReleaseRunningTask() {
  if (!m_counted) return;
  m_counted = false;
  --g_runningTasks;
}

void Task::NotifyTaskStatusToHost(int32_t event) {
  // A task without a manager drops the event silently.
  if (m_manager != nullptr) m_manager->NotifyTaskStatus(m_taskId, 0, event);
}
