/*
 * Lets the engine's tasks take part in ZorezARIR scheduling: a shared part stores listeners,
 * delegate and mode, and a template adds dispatcher control and statistics to the P2SP-based
 * kinds. Enabling stores the delegate and mode at once, but the dispatcher is launched only when a
 * ZorezARIR peer has been recorded, either right then or at a later peer insertion. Each insertion
 * also ends in a notice to the listeners, which may call back into the same task. The play and
 * fuzzy tasks listen to the P2SP sub-tasks they create and announce level strategies again under
 * their own identity. The factory picks the concrete type and leaves the parameters to the
 * engine's factory.
 */
#include "Corvekit/framework/framework_tasks.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <map>

#include "Corvekit/framework/threshold_idc_connect_dispatcher.h"
#include "data_manager/data_manager_interface.h"
#include "http_pipe/http_resource.h"
#include "utility/uri.h"
#include "download_dispatcher/p2sp_download_dispatcher.h"
#include "task_manager/cid_task.h"
#include "task_manager/engine_task_factory.h"
#include "task_manager/single_peer_task.h"
#include "task_manager/vod_task.h"
#include "utility/global_stat_info.h"
#include "utility/pal_time.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace corvekit {
namespace {

SLogId s_taskLog("Task");

constexpr char kRegulateTag[] = "[RegulateZorezARIRUsage]";
// DCDN peer types: the premium peer-CDN nodes and the PCDN nodes.
constexpr uint32_t kZorezARIRPeerType = 12;
constexpr uint32_t kPcdnPeerType = 2;
// The VIP resource class of a task's extended transfer figures.
constexpr uint32_t kVipResourceClass = 5;

// Keys that InitTaskStatData writes as 0, so they are present even for a task that never meets
// such peers. "ZorezARIREnabled" is left out because its first value depends on the delegate.
constexpr const char* kZorezARIRZeroStats[] = {
    "ZorezARIRDisabled",     "ZorezARIRTargetImpossible", "ZorezARIRTargetSpeedKB",
    "FirstZorezArirResTime", "ZorezArirResNum",           "ZorezArirTriedNum",
    "ZorezArirOpenedNum",    "ZorezArirRecvedNum",        "ZorezArirPeerBytes",
    "GlobalTargetSpeedKB"};
constexpr const char* kPcdnZeroStats[] = {"FirstPcdnResTime", "PcdnResNum",    "PcdnTriedNum",
                                          "PcdnOpenedNum",    "PcdnRecvedNum", "PcdnPeerBytes"};
constexpr const char* kPeerHubZeroStats[] = {
    "BonusResCount",         "BonusInsertedRes",
    "BonusContributor",      "BonusPipeOpenSuccessCount",
    "BonusPipeOpenCount",    "BonusBytes",
    "PHubDCDNInsertedRes",   "PHubDCDNRes",
    "PHubDCDNPipeOpenCount", "PHubDCDNPipeOpenSuccessCount",
    "PHubDCDNContributor",   "PHubDCDNBytes",
    "PHubCDNInsertedRes",    "PHubCDNRes",
    "PHubCDNPipeOpenCount",  "PHubCDNPipeOpenSuccessCount",
    "PHubCDNContributor",    "PHubCDNBytes"};

}  // namespace

// ---- every task -------------------------------------------------------------

void ZorezARIRParticipation::AttachEvent(TaskEvent* listener) {
  // Null is dropped here because the Tell methods call through every stored pointer unchecked.
  // Attaching the same listener twice keeps one entry, so a single detach removes it.
  if (listener != nullptr) m_listeners.insert(listener);
}

// The set holds bare pointers and owns nothing, so a listener has to detach before it is
// destroyed. Erasing an absent one does nothing.
void ZorezARIRParticipation::DetachEvent(TaskEvent* listener) { m_listeners.erase(listener); }

void ZorezARIRParticipation::EnableZorezARIR(ZorezARIRMainTaskDelegate* delegate,
                                             ZorezARIRScheduleMode mode) {
  // Only stored, not owned: the delegate must stay alive until DisableZorezARIR clears it or
  // another one replaces it.
  m_delegate = delegate;
  m_mode = mode;
}

void ZorezARIRParticipation::DisableZorezARIR() {
  m_delegate = nullptr;
  m_mode = ZorezARIRScheduleNone;
}

bool ZorezARIRParticipation::TryChangeZorezARIRScheduleModeToGlobal() {
  // A virtual call, so each kind applies its own test. The default answers false, which means a
  // kind without an override, such as the play task, never goes global. On refusal the mode stays
  // as it was.
  if (!IsSuitableForGlobalZorezARIRTask()) return false;
  m_mode = ZorezARIRScheduleGlobal;
  return true;
}

ZorezARIRTaskFigures ZorezARIRParticipation::GetFigures() {
  Task& task = EngineTask();
  ZorezARIRTaskFigures f;
  f.startTimeMs = task.GetStartTick();
  f.taskId = task.GetTaskId();
  TAG_QJ_TASK_INFO_EX info{};
  info.nLength = sizeof(info);
  const uint32_t kinds[1] = {kVipResourceClass};
  TAG_QJ_SPEED_BYTES vip{};
  // The count must match the one-element array of kinds and the single result record. Both are
  // locals that info points to, so they have to live until GetTaskInfo returns.
  info.nExtraCount = 1;
  info.pExtraKinds = kinds;
  info.pExtraStat = &vip;
  // Any code but 9000 returns the figures with only the start tick and the id filled in.
  if (task.GetTaskInfo(&info) != 9000) return f;
  f.speed = info.nDownloadSpeed;
  f.vipSpeed = vip.nSpeed;
  f.vipBytes = vip.nBytes;
  // An unknown size, reported as 0, becomes the largest 64-bit value, so the file looks very large
  // instead of already complete.
  f.fileSize = info.nFileSize == 0 ? ~0ULL : info.nFileSize;
  f.downloadedBytes = info.nDownloadedSize;
  return f;
}

std::string ZorezARIRParticipation::Describe() {
  // The longest text is 7 characters plus 20 digits plus the terminator, 28 bytes, so 48 cannot be
  // overrun.
  char text[48];
  std::snprintf(text, sizeof(text), "TaskId=%" PRIu64, EngineTask().GetTaskId());
  return text;
}

void ZorezARIRParticipation::TellLevelStrategy(MainTaskLevelResStrategy* strategy) {
  // A copy: a listener may detach itself while it is told.
  const std::set<TaskEvent*> listeners = m_listeners;
  // Working on the copy also means that a listener detached by an earlier one is still called in
  // this round, so it must stay alive until the loop ends.
  for (TaskEvent* l : listeners) l->OnTaskHasLevelResStrategy(this, strategy);
}

void ZorezARIRParticipation::TellZorezARIRResource() {
  // Copied because a listener may attach, detach or switch ZorezARIR on this task while it is
  // being told.
  const std::set<TaskEvent*> listeners = m_listeners;
  for (TaskEvent* l : listeners) l->OnTaskHasZorezARIRResource(this);
}

// A cross-cast from one base of the object to another, which only the run-time type can resolve. A
// null task gives null.
ZorezARIRTask* AsZorezARIRTask(Task* task) { return dynamic_cast<ZorezARIRTask*>(task); }

// ---- the P2SP-based kinds ---------------------------------------------------

template <class Base>
void FrameworkP2spForm<Base>::CountSwitch(const char* key) {
  // The const reference selects the engine's const GetTaskStatus. Switches made while the task is
  // not running are not counted.
  if (static_cast<const Task&>(*this).GetTaskStatus() == QJ_TASK_RUNNING) this->StatInt(key, 1);
}

template <class Base>
void FrameworkP2spForm<Base>::LogDispatcher(bool withArrival) {
  if (withArrival) {
    SLOG_INFO(s_taskLog, "%sDispatcher: %p. Has ZorezARIR: %d", kRegulateTag,
              static_cast<void*>(this->GetDispatcher()), m_firstZorezARIRTick != 0 ? 1 : 0);
  } else {
    SLOG_INFO(s_taskLog, "%sDispatcher: %p", kRegulateTag,
              static_cast<void*>(this->GetDispatcher()));
  }
}

template <class Base>
void FrameworkP2spForm<Base>::EnableZorezARIR(ZorezARIRMainTaskDelegate* delegate,
                                              ZorezARIRScheduleMode mode) {
  // Stored before anything else, because OnDcdnPeersInserted reads the delegate and mode from
  // there when it launches later.
  ZorezARIRParticipation::EnableZorezARIR(delegate, mode);
  CountSwitch("ZorezARIREnabled");
  LogDispatcher(true);
  // Without resources yet the launch follows their arrival.
  if (this->GetDispatcher() != nullptr && m_firstZorezARIRTick != 0) {
    this->GetDispatcher()->EnableZorezARIRResource(delegate, mode);
  }
}

template <class Base>
void FrameworkP2spForm<Base>::DisableZorezARIR() {
  // With the delegate cleared, later peer insertions no longer launch anything. The first arrival
  // tick is kept, so enabling again can launch at once.
  ZorezARIRParticipation::DisableZorezARIR();
  CountSwitch("ZorezARIRDisabled");
  LogDispatcher(false);
  if (this->GetDispatcher() != nullptr) this->GetDispatcher()->DisableZorezARIRResource();
}

template <class Base>
void FrameworkP2spForm<Base>::RecordZorezARIRTargetImpossibleState() {
  SLOG_INFO(s_taskLog, "%s", kRegulateTag);
  this->StatInt("ZorezARIRTargetImpossible", 1);
}

template <class Base>
bool FrameworkP2spForm<Base>::TryChangeZorezARIRScheduleModeToGlobal() {
  // The base call has already stored the global mode when it returns true, so a later launch from
  // OnDcdnPeersInserted uses that mode as well.
  if (!ZorezARIRParticipation::TryChangeZorezARIRScheduleModeToGlobal()) return false;
  LogDispatcher(true);
  if (this->GetDispatcher() == nullptr || m_firstZorezARIRTick == 0) return false;
  this->GetDispatcher()->EnableZorezARIRResource(Delegate(), ZorezARIRScheduleGlobal);
  return true;
}

template <class Base>
bool FrameworkP2spForm<Base>::HaveUsableZorezARIRResource() {
  return this->GetDispatcher() != nullptr && this->GetDispatcher()->HaveUsableZorezARIRResource();
}

template <class Base>
bool FrameworkP2spForm<Base>::IsSuitableForGlobalZorezARIRTask() {
  // An arrived peer is not enough: the task must be running and its dispatcher must report a
  // ZorezARIR resource as usable.
  return static_cast<const Task&>(*this).GetTaskStatus() == QJ_TASK_RUNNING &&
         HaveUsableZorezARIRResource();
}

template <class Base>
void FrameworkP2spForm<Base>::OnDCDNPeersReady() {
  // Runs after every insertion, so listeners are told again each time once the tick is set, even
  // when the new batch holds only PCDN peers.
  if (m_firstZorezARIRTick != 0) TellZorezARIRResource();
}

template <class Base>
void FrameworkP2spForm<Base>::NotifyTaskHasLevelResStrategy(SubTaskLevelResStrategy* sub,
                                                            uint64_t nowMs) {
  // The engine handles the notice first, null included, and only then is the main strategy looked
  // up.
  Base::NotifyTaskHasLevelResStrategy(sub, nowMs);
  if (sub == nullptr) return;
  // Listeners receive the main task's strategy with the same flag, not the sub-task's. If there is
  // none, nobody is told.
  if (MainTaskLevelResStrategy* main = this->GetMainLevelStrategy(sub->m_strategyFlag))
    TellLevelStrategy(main);
}

template <class Base>
void FrameworkP2spForm<Base>::OnDcdnPeersInserted(const std::vector<P2PResourceInfo*>& peers) {
  Base::OnDcdnPeersInserted(peers);
  for (const P2PResourceInfo* info : peers) {
    if (info == nullptr) continue;
    if (info->dcdnPeerType == kZorezARIRPeerType) {
      this->StatInt("ZorezArirResNum", 1, 1);
      if (m_firstZorezARIRTick == 0) {
        m_firstZorezARIRTick = pal_current_tick_ms();
        // Zero means "none arrived yet", so a clock that reads 0 is stored as 1. Otherwise the
        // next peer would count as the first again.
        if (m_firstZorezARIRTick == 0) m_firstZorezARIRTick = 1;
        this->StatInt("FirstZorezArirResTime", static_cast<int64_t>(m_firstZorezARIRTick));
        SLOG_INFO(s_taskLog, "ZorezARIR first arriving time: %" PRIu64, m_firstZorezARIRTick);
      }
    } else if (info->dcdnPeerType == kPcdnPeerType) {
      this->StatInt("PcdnResNum", 1, 1);
      // PCDN arrivals feed only the statistics and this tick. They neither launch ZorezARIR nor
      // start the notices.
      if (m_firstPcdnTick == 0) {
        m_firstPcdnTick = pal_current_tick_ms();
        if (m_firstPcdnTick == 0) m_firstPcdnTick = 1;
        this->StatInt("FirstPcdnResTime", static_cast<int64_t>(m_firstPcdnTick));
      }
    }
  }
  if (Delegate() != nullptr) {
    P2spDownloadDispatcher* dispatcher = this->GetDispatcher();
    const bool working = dispatcher != nullptr && dispatcher->IsZorezARIRWorking();
    SLOG_INFO(s_taskLog,
              "%sZorezARIR is enabled. Is ZorezARIR working: %d. HasZorezARIRResource: %d",
              kRegulateTag, working ? 1 : 0, m_firstZorezARIRTick != 0 ? 1 : 0);
    // This is the launch that EnableZorezARIR put off for lack of resources. The working check
    // keeps later insertions from launching a dispatcher that already runs it.
    if (dispatcher != nullptr && !working && m_firstZorezARIRTick != 0) {
      SLOG_INFO(s_taskLog, "%sLaunch ZorezARIR", kRegulateTag);
      dispatcher->EnableZorezARIRResource(Delegate(), ScheduleMode());
    }
  }
  // Comes last, when the tick is set: a listener that reacts by calling EnableZorezARIR then gets
  // its launch immediately.
  OnDCDNPeersReady();
}

template <class Base>
void FrameworkP2spForm<Base>::OnDcdnTargetSpeeds(uint32_t zorezARIRKiBps, uint32_t globalKiBps) {
  Base::OnDcdnTargetSpeeds(zorezARIRKiBps, globalKiBps);
  P2spDownloadDispatcher* dispatcher = this->GetDispatcher();
  // Without VIP acceleration the dispatcher's targets keep their earlier values.
  if (!this->m_vipActive || dispatcher == nullptr) return;
  // Widened before multiplying: 100 KiB/s gives 102400, while 4194304 KiB/s would wrap to 0 in 32
  // bits.
  dispatcher->GetDispatchInfo().m_ullTargetVIPSpeed = static_cast<uint64_t>(zorezARIRKiBps) * 1024;
  dispatcher->GetDispatchInfo().m_ullTargetGlobalSpeed = static_cast<uint64_t>(globalKiBps) * 1024;
}

template <class Base>
uint64_t FrameworkP2spForm<Base>::GetZorezARIRTargetSpeed() {
  P2spDownloadDispatcher* dispatcher = this->GetDispatcher();
  return dispatcher != nullptr ? dispatcher->GetDispatchInfo().m_ullTargetVIPSpeed : 0;
}

template <class Base>
uint64_t FrameworkP2spForm<Base>::GetGlobalTargetSpeed() {
  P2spDownloadDispatcher* dispatcher = this->GetDispatcher();
  return dispatcher != nullptr ? dispatcher->GetDispatchInfo().m_ullTargetGlobalSpeed : 0;
}

template <class Base>
void FrameworkP2spForm<Base>::InitTaskStatData() {
  Base::InitTaskStatData();
  // CountSwitch ignores a task that is not running, so an enable made before then is recorded here
  // from the stored delegate.
  this->StatInt("ZorezARIREnabled", Delegate() != nullptr ? 1 : 0);
  for (const char* key : kZorezARIRZeroStats) this->StatInt(key, 0);
  for (const char* key : kPcdnZeroStats) this->StatInt(key, 0);
  this->StatText("PcdnFsErrMap", "");
  for (const char* key : kPeerHubZeroStats) this->StatInt(key, 0);
}

template <class Base>
void FrameworkP2spForm<Base>::PrepareHttpOrigin(HttpResource* http) {
  // Type 1 is reported by the CDN task as well as the P2SP task, so both get the multi-address
  // switch. Type 14 is VOD; other types leave the resource alone, and http must not be null.
  if (this->GetTaskType() == 1) http->TryOpenMultiIpSwitch();
  if (this->GetTaskType() == 14) http->ClearEncodePath();
}

template <class Base>
void FrameworkP2spForm<Base>::NotifyLoadCfg(int code, bool& tryFix) {
  P2spLoadCfgRules rules;
  rules.originOnlyEndsTryFix = false;
  rules.tryFixWaitsForIndex = false;
  rules.countTryFixMode = false;
  // A local copy is passed on, so whatever LoadCfgDone does to the flag does not reach the
  // caller's variable.
  bool kept = tryFix;
  this->LoadCfgDone(code, kept, rules);
}

template <class Base>
int32_t FrameworkP2spForm<Base>::SetNoDataFileMode(bool on) {
  IDataManager* manager = this->GetDataManager();
  if (manager == nullptr) return 9112;
  // Set only once a data manager is known to exist, so NoDataFileMode() never reports a mode that
  // no manager was asked about.
  m_noDataFile = on;
  if (on) {
    manager->SetDataFileMode(kDataFileModeNoData);
  } else if (manager->IsNoDataFileMode()) {
    // Switching off returns to the normal mode only from the no-data mode; if the manager is in
    // some other mode, that one is left in place.
    manager->SetDataFileMode(kDataFileModeNormal);
  }
  return 9000;
}

// The template's members are defined in this source file, so every base used elsewhere needs its
// instantiation here, or the program will not link.
template class FrameworkP2spForm<P2spTask>;
template class FrameworkP2spForm<VodTask>;
template class FrameworkP2spForm<CidTask>;
template class FrameworkP2spForm<SinglePeerTask>;
template class FrameworkP2spForm<CDNTask>;
template class FrameworkP2spForm<FuzzySubTask>;

int32_t FrameworkCdnTask::StartTask() {
  GlobalStatInfo* global = SingletonEx<GlobalStatInfo>::GetInstance();
  // Has to precede CDNTask::StartTask, so that the controllers are in place when the download
  // begins. Without global statistics a null calculator is passed.
  GetSpeedControllerInjector().SetupOriginSpeedController(
      global != nullptr ? global->GetAllTaskSpeedCalculator() : nullptr);
  const int32_t ret = CDNTask::StartTask();
  // Applies a speed that was set before the start. A speed of 0 differs from kUnsetSpeed and is
  // therefore applied too.
  if (ret == 9000 && GetCandidateResSpeed() != CDNTask::kUnsetSpeed) {
    InternalSetCandidateResSpeed(GetCandidateResSpeed(), 0);
  }
  return ret;
}

void FrameworkCdnTask::InternalSetCandidateResSpeed(int32_t taskSpeed, int32_t globalSpeed) {
  // For example, 300 gives 307200, 0 stays a real threshold of 0, and -1 gives kNoThreshold. The
  // sign is tested first because the cast would turn a negative speed into a huge one.
  auto bytes = [](int32_t kibps) {
    return kibps < 0 ? ThresholdIdcConnectDispatcher::kNoThreshold
                     : static_cast<uint64_t>(kibps) * 1024;
  };
  const uint64_t task = bytes(taskSpeed);
  const uint64_t global = bytes(globalSpeed);
  // Both statistics are written even when the task has no IDC dispatcher to take the thresholds.
  StatInt("IdcSpeedThreshold", static_cast<int64_t>(task));
  StatInt("GlobalIdcSpeedThreshold", static_cast<int64_t>(global));
  if (ThresholdIdcConnectDispatcher* idc = IdcConnectDispatcherOf(GetDispatcher())) {
    idc->SetIdcSpeedThreshold(task, global);
  }
}

// ---- the VOD task -----------------------------------------------------------

void FrameworkVodTask::GetVodParamsFromURL() {
  VodTask::GetVodParamsFromURL();
  if (GetDownloadStrategy() != CDNTask::kIdcStrategy) return;
  Uri uri;
  std::map<std::string, std::string> query;
  // If the URL does not parse, the map stays empty and both numbers below read as 0.
  if (Uri::ParseUrl(GetUrl(), uri)) uri.query(query);
  auto number = [&](const char* key) -> uint64_t {
    auto it = query.find(key);
    if (it == query.end()) return 0;
    uint64_t value = 0;
    const char* end = it->second.data() + it->second.size();
    // The whole text must be digits: "2048" gives 2048, while "20k" stops at the k and gives 0. A
    // number too large for 64 bits leaves value untouched, so it gives 0 as well.
    if (std::from_chars(it->second.data(), end, value).ptr != end) return 0;
    return value;
  };
  const uint64_t threshold = number("th");
  StatInt("IdcSpeedMaxLimit", static_cast<int64_t>(number("ms")));
  SetIdcSpeedThreshold(threshold == 0 ? ThresholdIdcConnectDispatcher::kNoThreshold : threshold);
}

void FrameworkVodTask::SetIdcSpeedThreshold(uint64_t threshold) {
  if (ThresholdIdcConnectDispatcher* idc = IdcConnectDispatcherOf(GetDispatcher())) {
    // The threshold is already in bytes per second, so it is not multiplied by 1024 as the CDN
    // task's is.
    idc->SetIdcSpeedThreshold(threshold, 0);
  }
  StatInt("IdcSpeedThreshold", static_cast<int64_t>(threshold));
}

// ---- the play task ----------------------------------------------------------

void FrameworkDopTask::OnTaskHasLevelResStrategy(ZorezARIRTask*,
                                                 MainTaskLevelResStrategy* strategy) {
  // TellLevelStrategy passes this task as the sender, so listeners see the task they attached to
  // and not its sub-task.
  TellLevelStrategy(strategy);
}

P2spTask* FrameworkDopTask::MakeP2spSubTask(uint64_t taskId) {
  auto* sub = new FrameworkP2spTask(taskId, 1);
  // The sub-task keeps a bare pointer to this task and must send no notices once it is gone.
  sub->AttachEvent(this);
  return sub;
}

// ---- the fuzzy task ---------------------------------------------------------

FrameworkFuzzySubTask* FrameworkFuzzyTask::Sub() const {
  // Null while no sub-task exists, so callers test the result before using it.
  return dynamic_cast<FrameworkFuzzySubTask*>(GetP2spTask());
}

void FrameworkFuzzyTask::CountSwitch(const char* key) {
  if (m_status == QJ_TASK_RUNNING) StatInt(key, 1);
}

void FrameworkFuzzyTask::OnTaskHasLevelResStrategy(ZorezARIRTask*,
                                                   MainTaskLevelResStrategy* strategy) {
  TellLevelStrategy(strategy);
}

FuzzySubTask* FrameworkFuzzyTask::MakeP2spSubTask(uint64_t taskId) {
  auto* sub = new FrameworkFuzzySubTask(taskId, this);
  sub->AttachEvent(this);
  // A sub-task made while the fuzzy task holds ZorezARIR takes part too.
  if (Delegate() != nullptr) sub->EnableZorezARIR(Delegate(), ScheduleMode());
  return sub;
}

void FrameworkFuzzyTask::EnableZorezARIR(ZorezARIRMainTaskDelegate* delegate,
                                         ZorezARIRScheduleMode mode) {
  // What is stored here is what MakeP2spSubTask hands to a sub-task created afterwards.
  ZorezARIRParticipation::EnableZorezARIR(delegate, mode);
  CountSwitch("ZorezARIREnabled");
}

void FrameworkFuzzyTask::DisableZorezARIR() {
  // Cleared first, so a sub-task made from now on starts without ZorezARIR; the present one then
  // stops its own dispatcher.
  ZorezARIRParticipation::DisableZorezARIR();
  CountSwitch("ZorezARIRDisabled");
  if (FrameworkFuzzySubTask* sub = Sub()) sub->DisableZorezARIR();
}

void FrameworkFuzzyTask::RecordZorezARIRTargetImpossibleState() {
  StatInt("ZorezARIRTargetImpossible", 1);
  if (FrameworkFuzzySubTask* sub = Sub()) sub->RecordZorezARIRTargetImpossibleState();
}

bool FrameworkFuzzyTask::TryChangeZorezARIRScheduleModeToGlobal() {
  // The base asks this class's suitability test, which asks the sub-task, so true means that a
  // suitable sub-task exists. The result reports this task's own mode change, not the sub-task's
  // answer.
  const bool changed = ZorezARIRParticipation::TryChangeZorezARIRScheduleModeToGlobal();
  if (changed) {
    if (FrameworkFuzzySubTask* sub = Sub()) sub->TryChangeZorezARIRScheduleModeToGlobal();
  }
  return changed;
}

bool FrameworkFuzzyTask::IsSuitableForGlobalZorezARIRTask() {
  FrameworkFuzzySubTask* sub = Sub();
  return sub != nullptr && sub->IsSuitableForGlobalZorezARIRTask();
}

// ---- the factory ------------------------------------------------------------

FrameworkTaskFactory& FrameworkTaskFactory::Instance() {
  // Built on the first call and kept until the program ends.
  static FrameworkTaskFactory factory;
  return factory;
}

Task* FrameworkTaskFactory::CreateTask(TaskKind kind, uint64_t taskId,
                                       const TaskCreateParam& param) {
  // Every kind made here derives from P2spTask, which lets one Configure call handle them all.
  P2spTask* task = nullptr;
  switch (kind) {
    case TaskKind::kP2sp:
      task = new FrameworkP2spTask(taskId, 1);
      break;
    case TaskKind::kVod:
      task = new FrameworkVodTask(taskId, param.playerMode);
      break;
    case TaskKind::kCid:
      task = new FrameworkP2spForm<CidTask>(taskId);
      break;
    case TaskKind::kSinglePeer:
      task = new FrameworkP2spForm<SinglePeerTask>(taskId);
      break;
    case TaskKind::kCdn:
      task = new FrameworkCdnTask(taskId);
      break;
  }
  // The caller takes ownership of the new task. Apart from the VOD player mode, the parameters are
  // used only here.
  return EngineTaskFactory::Configure(task, param);
}

}  // namespace corvekit
