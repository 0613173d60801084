/*
 * Turns the events of one task into the start, feeding and end of its two side jobs. The task's
 * start creates the three-sample handler if a listener was set by then; origin sizes and failed
 * index queries go to it afterwards. Index changes create the first-media handler once all
 * conditions hold, and an index that becomes origin-only abandons its fetch. While a handler
 * exists, its job is not started again. The manager owns the two handlers and only borrows the
 * other objects.
 */
#include "specail_logic/special_logic_manager.h"

#include "data_manager/data_manager_interface.h"
#include "data_manager/task_index_info.h"
#include "vod_play/vod_play_server.h"
#include "utility/setting.h"
#include "task_stat/task_stat_module.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace {
SLogId s_logId("SpecialLogic");

// Writes two digits per byte, high half first, so a 20-byte GCID gives 40 characters. The loop
// variable is unsigned because a byte of 0x80 or more could otherwise be negative and index before
// the digits.
std::string UpperHex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Players already reading the task's file follow it once it runs.
void NoticePlayServer(IVodTask* task) {
  if (VodPlayServer* server = VodPlayServer::Instance()) server->NoticeTaskStart(task);
}
}  // namespace

SpecialLogicManager::SpecialLogicManager(ResourceBuilder* builder, IDataManager* dataManager,
                                         IDataMemoryManager* memory, IDataMemoryFree* releaser,
                                         uint32_t reportId)
    : m_reportId(reportId),
      m_builder(builder),
      m_dataManager(dataManager),
      m_memory(memory),
      m_releaser(releaser) {}

SpecialLogicManager::~SpecialLogicManager() = default;

// Listener and origin are accepted only as a pair; if either is null, the earlier pair stays. The
// call has to precede OnTaskStarted for that start to create the handler.
void SpecialLogicManager::SetCIDHandlerListener(IThreeCIDEvent* listener, IResource* origin) {
  if (listener == nullptr || origin == nullptr) return;
  m_threeCidListener = listener;
  m_origin = origin;
  // A replaced origin: the waiting handler reads from the new one.
  if (m_threeCid != nullptr) m_threeCid->SetOrigin(origin);
}

void SpecialLogicManager::ForgetOrigin(IResource* origin) {
  if (origin == nullptr) return;
  // Cleared so that a later OnTaskStarted does not hand a deleted resource to a new handler. An
  // existing handler is told separately, even if the origin is no longer the current one.
  if (m_origin == origin) m_origin = nullptr;
  if (m_threeCid != nullptr) m_threeCid->OnOriginGone(origin);
}

void SpecialLogicManager::SetFirstMediaHandlerListener(IFirstMediaEvent* listener) {
  // Kept for a handler created later; one that already runs gets a non-null listener at once.
  m_firstMediaListener = listener;
  if (listener != nullptr && m_firstMedia != nullptr) m_firstMedia->SetListener(listener);
}

// The output is zeroed first, so a false result still leaves state 0 in it. A handler's own state
// takes precedence; the data manager is asked only when there is none.
bool SpecialLogicManager::GetFirstMediaState(_FirstMediaState* out) {
  if (out == nullptr) return false;
  *out = _FirstMediaState{};
  if (m_firstMedia != nullptr) {
    m_firstMedia->GetFirstMediaState(out);
    return true;
  }
  if (m_dataManager != nullptr && m_dataManager->IsFirstMediaDone()) {
    out->state = 1;
    return true;
  }
  return false;
}

void SpecialLogicManager::OnTaskStarted(IVodTask* task, uint32_t) {
  // A task started again keeps the handler it has.
  if (m_threeCidListener != nullptr && m_threeCid == nullptr) {
    m_threeCid = std::make_unique<ThreeCIDHandler>(m_origin, m_reportId, m_threeCidListener);
  }
  NoticePlayServer(task);
}

void SpecialLogicManager::OnLaterFileNameSet(IVodTask* task) { NoticePlayServer(task); }

void SpecialLogicManager::OnOriginGetFileSize(uint64_t size, bool allDataReceived) {
  if (m_threeCid != nullptr && !allDataReceived) m_threeCid->NotifyGetOriginFileSize(size);
}

void SpecialLogicManager::OnQueryIndexFailed(int reason) {
  if (reason == 2 && m_threeCid != nullptr) m_threeCid->NotifyNoneIndexInfo();
}

void SpecialLogicManager::OnIndexChange(int type, TaskIndexInfo* index) {
  if (index == nullptr) return;
  const bool done = m_dataManager != nullptr && m_dataManager->IsFirstMediaDone();
  SLOG_INFO(s_logId, "changeType=%d, IsFirstMediaDone=%d, isOriginOnly=%d", type, done ? 1 : 0,
            index->IsOriginOnly() ? 1 : 0);
  // Has to come before the return below, which would otherwise leave a running fetch going. The
  // abandoned handler is kept, so a further index change does not start a second fetch beside it.
  if (index->IsOriginOnly() && m_firstMedia != nullptr) m_firstMedia->DoAbandon();
  if (m_firstMedia != nullptr) return;
  const Setting* setting = SingletonEx<Setting>::GetInstance();
  const bool on = setting != nullptr && setting->GetBool("first_media", "switch", false);
  auto* stats = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
  // The switch is reported before the conditions are tested, so the statistics also cover tasks
  // that do not fetch.
  if (stats != nullptr)
    stats->AddTaskStatInfo(m_reportId, "FirstMediaSwitch", static_cast<int64_t>(on ? 1 : 0), 0);
  // Past this line the settings exist, since without them the switch counts as off.
  if (!on || index->IsOriginOnly() || done) return;
  // Zero stands for both an unknown size and one below the minimum, so the single test below
  // refuses both. With the default minimum 20971519 becomes 0, while 20971520 passes.
  uint64_t size = 0;
  if (index->FileSize(size)) {
    const int32_t minSize = setting->GetInt32("first_media", "min_file_size", 20971520);
    if (stats != nullptr)
      stats->AddTaskStatInfo(m_reportId, "FMSetMinFileSize", static_cast<int64_t>(minSize), 0);
    if (size < static_cast<uint64_t>(static_cast<int64_t>(minSize))) size = 0;
  }
  const std::string gcid = index->GCID();
  if (gcid.size() == 20 && size != 0) {
    m_firstMedia = std::make_unique<FirstMediaHandler>(m_dataManager, m_memory, m_releaser,
                                                       m_builder, UpperHex(gcid), size, m_reportId);
    // Set before the fetch starts, so that no finish can be reported without it.
    m_firstMedia->SetListener(m_firstMediaListener);
    m_firstMedia->StartFetch();
    return;
  }
  if (gcid.size() == 20) {
    SLOG_INFO(s_logId, "index succ, but filesize too small(%llu)! ",
              static_cast<unsigned long long>(index->GetFileSize()));
  } else {
    SLOG_INFO(s_logId, "index succ, but without gcid!");
  }
}
