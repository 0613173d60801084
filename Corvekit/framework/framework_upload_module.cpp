/*
 * Turns byte and time counts into a decision on seeding, and carries that decision out by starting
 * or stopping one manager at a time. Pipes and the manager report bytes and start and end times
 * here; these fill the interval counters, which CanUpload compares with the limits from the
 * control parameters or, failing those, the settings. ReevaluateUpload passes the outcome to the
 * switching object, whose owner is expected to come back through Init and Uninit. A stopped
 * manager may outlive its successor's start, so the alive count, not m_manager, tells when
 * everything has ended.
 */
#include "Corvekit/framework/framework_upload_module.h"

#include <algorithm>

#include "Corvekit/framework/upload_rules.h"
#include "data_pipe/p2p_ptl_module.h"
#include "ptl/ptl.h"
#include "qj_stat/stat_appid.h"
#include "utility/setting.h"
#include "task_stat/task_stat_module.h"
#include "upload/upload_module.h"
#include "upload/upload_task_source.h"
#include "utility/global_info.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/permission_control.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/thread_manager.h"

namespace corvekit {
namespace {

SLogId g_uploadModuleLog("UploadModule");

uint64_t ModuleNowMs() { return static_cast<uint64_t>(pal_current_tick_ms()); }

const Setting* ModuleSettings() { return SingletonEx<Setting>::GetInstance(); }

// Falls back to the caller's default when the settings singleton does not exist, so the limits
// stay defined without it.
int64_t ModuleSettingInt64(const char* key, int64_t def) {
  const Setting* s = ModuleSettings();
  return s != nullptr ? s->GetInt64("upload", key, def) : def;
}

// Deletes a manager once the call it reported from has returned.
class DeleteFrameworkManager : public IAsynEvent {
 public:
  explicit DeleteFrameworkManager(UploadManager* m) : m_manager(m) {}
  // The delete sits in the destructor, not in do_execute, so the manager goes with the event
  // object whether or not the event was ever executed.
  ~DeleteFrameworkManager() override { delete m_manager; }
  void do_execute() override {}

 private:
  UploadManager* m_manager;
};

}  // namespace

UploadModule::UploadModule(void* owner, UploadSwitching* switching)
    : m_owner(owner), m_switching(switching) {
  PureUploadReport::Shared().SetUploadTimeSource(this);
}

UploadModule::~UploadModule() {
  PureUploadReport::Shared().SetUploadTimeSource(nullptr);
  // The timer holds a raw pointer to this module, so it has to be cancelled before the members it
  // would use are gone.
  CancelTimer();
  m_events.Cancel([](IAsynEvent*) { return true; });
  m_manager.reset();
  // A manager still waiting for the transport is left to it, told nothing
  // more: deleting it would leave the transport's acceptor calling into it.
  for (UploadManager* manager : m_closing) manager->DetachEvent();
}

// Takes over ownership: callers pass a released pointer and must not delete it themselves.
void UploadModule::DeleteLater(UploadManager* manager) {
  if (manager != nullptr) m_events.BindEvent(new DeleteFrameworkManager(manager));
}

// With a manager already present this only marks the module running; the callback is not stored or
// called. Otherwise the outcome arrives through OnUploadManagerInit.
void UploadModule::Init(PTLInstance* instance, InitCallback callback) {
  if (m_manager != nullptr) {
    m_state = kRunning;
    return;
  }
  m_manager = std::make_unique<UploadManager>(this);
  m_initCallback = callback;
  ++m_aliveInstanceCnt;
  SLOG_INFO(g_uploadModuleLog, "Wait UploadManager::Init, m_aliveInstanceCnt:%d",
            m_aliveInstanceCnt);
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  const uint32_t flag = info != nullptr ? info->GetProductFlag() : 0;
  m_appId = std::to_string(qj_stat_get_appid(qjdownloadlib::TaskStatModule::AppKey().c_str()));
  m_product = std::make_unique<PtlProductInfo>();
  m_product->productFlag = flag;
  // Both product structures point into m_appId, and the set points at m_product, so these members
  // must stay alive and unchanged while the structures are in use.
  m_product->applicationId = m_appId.c_str();
  m_productInfo = std::make_unique<PtlProductInfoSet>();
  m_productInfo->productFlag = flag;
  m_productInfo->applicationId = m_appId.c_str();
  m_productInfo->engineVersion = kVersionText;
  m_productInfo->count = 1;
  m_productInfo->products = m_product.get();
  m_transferInfo = std::make_unique<PtlTransferInfo>();
  if (instance != nullptr) instance->UpdatePingInfo(m_productInfo.get(), m_transferInfo.get());
  // The manager may report its outcome before Init returns.
  UploadManager* manager = m_manager.get();
  // Handing over the stored limit before the start makes a limit that was set while no manager
  // existed apply from the first pipe. The local pointer is used from here because a failed start
  // releases m_manager.
  manager->SetMaxUploadPipeNum(m_maxUploadPipeNum);
  if (m_startForTest) {
    m_startForTest(manager);
    return;
  }
  manager->Init(instance);
}

void UploadModule::OnUploadManagerInit(UploadManager* manager, int result) {
  m_lastInitResult = result;
  if (result != 0) {
    if (m_aliveInstanceCnt > 0) --m_aliveInstanceCnt;
    // This runs inside the manager's own call, so the manager is given up now but destroyed later.
    // m_manager is then null and the next Init can create a fresh one.
    if (m_manager.get() == manager) DeleteLater(m_manager.release());
    m_uploading = false;
    m_state = kStartFailed;
    SLOG_INFO(g_uploadModuleLog, "UploadManager::Init failed:%d, m_aliveInstanceCnt:%d", result,
              m_aliveInstanceCnt);
  } else {
    m_uploading = true;
    manager->SetPreUploadSpeedLimit();
    // A control interval leaves the timer off; whoever set it drives the interval through
    // ResetUploadInfo.
    if (!m_controlIntervalSet) StartTimer();
    m_state = kRunning;
    SLOG_INFO(g_uploadModuleLog, "UploadManager::Init success, m_aliveInstanceCnt:%d",
              m_aliveInstanceCnt);
  }
  // Called last, so the callback sees the final state, flag and alive count.
  if (m_initCallback != nullptr) m_initCallback(this, result, m_owner);
}

bool UploadModule::Uninit(PTLInstance* instance, UninitCallback callback) {
  m_productInfo.reset();
  m_product.reset();
  m_transferInfo.reset();
  if (instance != nullptr) instance->ResetPingInfo();
  // The running upload's time is counted before the pipes go.
  AddP2pUploadTime();
  // AddP2pUploadTime restarts the clock while pipes are still open, so it is zeroed here to keep
  // the stopped upload from counting on.
  m_uploadStart = 0;
  if (m_manager != nullptr) {
    UploadManager* manager = m_manager.release();
    // True means no OnUploadManagerUninit will follow, so the count drops here; otherwise that
    // report lowers it.
    if (manager->Uninit()) {
      if (m_aliveInstanceCnt > 0) --m_aliveInstanceCnt;
      DeleteLater(manager);
    } else {
      m_closing.insert(manager);
    }
  }
  // Earlier managers count too: if one is still closing and the current one ends at once, the
  // count goes from 2 to 1, the result is false and the callback waits for the earlier one.
  const bool all = m_aliveInstanceCnt == 0;
  m_uninitCallback = all ? nullptr : callback;
  SLOG_INFO(g_uploadModuleLog, "m_aliveInstanceCnt:%d, isAllInstanceUninit:%d", m_aliveInstanceCnt,
            all ? 1 : 0);
  m_uploading = false;
  m_state = kStopped;
  return all;
}

void UploadModule::OnUploadManagerUninit(UploadManager* manager) {
  m_closing.erase(manager);
  if (m_manager.get() == manager) {
    DeleteLater(m_manager.release());
  } else {
    DeleteLater(manager);
  }
  if (m_aliveInstanceCnt > 0) --m_aliveInstanceCnt;
  SLOG_INFO(g_uploadModuleLog, "m_aliveInstanceCnt=%u", static_cast<unsigned>(m_aliveInstanceCnt));
  if (m_aliveInstanceCnt == 0 && m_uninitCallback != nullptr) {
    UninitCallback callback = m_uninitCallback;
    // Cleared before the call, so the callback runs once and may itself store a new one through
    // Uninit.
    m_uninitCallback = nullptr;
    callback(this, m_owner);
  }
}

void UploadModule::SetMaxUploadPipeNum(int n) {
  SLOG_INFO(g_uploadModuleLog, "SetMaxUploadPipeNum: %d", n);
  // The normalized value is kept as well as passed on, because Init gives it to later managers.
  m_maxUploadPipeNum = UploadRules::NormalizeMaxUploadPipeNum(n);
  if (m_manager != nullptr) m_manager->SetMaxUploadPipeNum(m_maxUploadPipeNum);
}

void UploadModule::StartTimer() {
  if (m_timerId != 0) return;
  if (QJTimer* timers = qj_get_thread_timer())
    m_timerId = timers->StartTimer(kUpdateMs, true, &UploadModule::OnTimer, this, nullptr);
}

void UploadModule::CancelTimer() {
  if (m_timerId == 0) return;
  if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(m_timerId);
  m_timerId = 0;
}

void UploadModule::OnTimer(uint64_t, void* self, void*) {
  static_cast<UploadModule*>(self)->HandleTimeOut();
}

void UploadModule::HandleTimeOut() { HandleUpdateUploadInfo(); }

// Closes an interval that has run out. Nothing happens for an interval of -1 or before
// ResetUploadInfo has set a first start time. With a start of 10000 and an interval of 5000, it
// acts from tick 15000 on.
void UploadModule::HandleUpdateUploadInfo() {
  const int64_t interval = GetUploadInterval();
  if (interval == -1 || m_intervalStart == 0) return;
  const uint64_t now = ModuleNowMs();
  if (now < m_intervalStart + static_cast<uint64_t>(std::max<int64_t>(interval, 0))) return;
  // Moves the running time into the old interval and restarts the clock at now; otherwise that
  // time would be charged to the new interval.
  AddP2pUploadTime();
  // Under a control interval the counters stay as they are until ResetUploadInfo, so a used-up
  // budget remains used up.
  if (!m_controlIntervalSet) {
    m_intervalBytes = 0;
    m_intervalTimeMs = 0;
    m_intervalStart = now;
  }
  ReevaluateUpload();
}

void UploadModule::ReevaluateUpload() {
  if (m_switching == nullptr) return;
  if (CanUpload()) {
    m_switching->TryStartUpload();
  } else {
    m_switching->TryStopUpload();
  }
}

void UploadModule::AddP2pUploadBytes(long long bytes) {
  if (bytes <= 0) return;
  m_intervalBytes += static_cast<uint64_t>(bytes);
  m_speed.AddBytes(static_cast<uint64_t>(bytes));
}

void UploadModule::SetUploadStartTime() {
  // Later pipes keep the first start time, so overlapping pipes count their shared time once.
  if (m_uploadStart == 0) m_uploadStart = ModuleNowMs();
}

// Books the time since the clock started. From 1000 to 4000 it adds 3000 to both totals, then the
// clock restarts at 4000 if pipes remain, or stops at 0.
void UploadModule::AddP2pUploadTime() {
  if (m_uploadStart == 0) return;
  const uint64_t now = ModuleNowMs();
  const uint64_t span = now > m_uploadStart ? now - m_uploadStart : 0;
  m_intervalTimeMs += span;
  m_totalTimeMs += span;
  m_uploadStart = (m_uploading && HasUploadingPipes()) ? now : 0;
}

uint64_t UploadModule::RunningUploadMs() const {
  if (!m_uploading || !HasUploadingPipes() || m_uploadStart == 0) return 0;
  const uint64_t now = ModuleNowMs();
  return now > m_uploadStart ? now - m_uploadStart : 0;
}

int64_t UploadModule::GetUploadInterval() const {
  if (m_controlIntervalSet) return m_controlIntervalMs;
  return ModuleSettingInt64("int64_upload_interval", UploadRules::kDefaultIntervalMs);
}

void UploadModule::SetUploadSwitch(bool on) {
  m_controlSwitchSet = true;
  m_controlSwitch = on;
  ReevaluateUpload();
}

bool UploadModule::GetUploadSwitch() const {
  if (m_controlSwitchSet) return m_controlSwitch;
  const Setting* s = ModuleSettings();
  return s != nullptr && s->GetUploadSwitch();
}

void UploadModule::SetUploadControlParam(int64_t maxBytes, int64_t maxTimeMs, int64_t intervalMs) {
  // Set even when both limits are -1, so from now on the settings' limits are no longer read. An
  // interval of -1, by contrast, falls back to the setting.
  m_controlBudgetSet = true;
  m_controlMaxBytes = maxBytes;
  m_controlMaxTimeMs = maxTimeMs;
  m_controlIntervalSet = intervalMs != -1;
  m_controlIntervalMs = intervalMs;
  if (m_controlIntervalSet) CancelTimer();
  ReevaluateUpload();
}

void UploadModule::ResetUploadInfo() {
  m_intervalBytes = 0;
  m_intervalTimeMs = 0;
  m_intervalStart = ModuleNowMs();
  ReevaluateUpload();
}

void UploadModule::ResetUploadTime() {
  m_intervalTimeMs = 0;
  m_totalTimeMs = 0;
  // Restarting at now keeps time from before the reset out of the next booking.
  m_uploadStart = (m_uploading && HasUploadingPipes()) ? ModuleNowMs() : 0;
}

int64_t UploadModule::GetMaxUploadBytes() const {
  return m_controlBudgetSet
             ? m_controlMaxBytes
             : ModuleSettingInt64("int64_max_upload_bytes_interval", kDefaultMaxBytes);
}

int64_t UploadModule::GetMaxUploadTimeCost() const {
  return m_controlBudgetSet
             ? m_controlMaxTimeMs
             : ModuleSettingInt64("int64_max_upload_time_cost_interval", kDefaultMaxTimeMs);
}

int64_t UploadModule::GetRemainingUploadBytes() {
  return UploadRules::RemainingBytes(GetMaxUploadBytes(), m_intervalBytes);
}

int64_t UploadModule::GetRemainingUploadTimeCost() {
  const int64_t max = GetMaxUploadTimeCost();
  if (max == -1) return -1;
  const uint64_t used = m_intervalTimeMs + RunningUploadMs();
  // With a maximum of 60000, 45000 booked and 10000 running, 5000 remain. Negative maximums other
  // than -1 give 0, and are tested first because the unsigned cast would make them huge.
  return max < 0 || used >= static_cast<uint64_t>(max) ? 0 : max - static_cast<int64_t>(used);
}

bool UploadModule::CheckUploadControlInfo() {
  // Only 0 refuses; -1 means unlimited and passes.
  return GetRemainingUploadBytes() != 0 && GetRemainingUploadTimeCost() != 0;
}

bool UploadModule::CanUploadInCurrentNetWorkType() const {
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  const int32_t net = info != nullptr ? info->GetNetWorkType() : 11;
  const Setting* s = ModuleSettings();
  const int32_t allowed =
      s != nullptr ? s->GetInt32("upload", "int32_allow_upload_net_work_type", 9) : 9;
  // The leading colons matter: inside this namespace the plain name means this class, not the
  // global one that holds the rule.
  return ::UploadModule::NetworkAllows(allowed, net);
}

bool UploadModule::CanUploadForNoTask() const {
  const Setting* s = ModuleSettings();
  return s != nullptr && s->GetBool("upload", "bool_upload_for_no_task", false);
}

// Only gathers the inputs; UploadRules makes the decision. Without a permission singleton the
// upload counts as not permitted.
bool UploadModule::CanUpload() {
  UploadConditions c;
  c.threadStopping = qj_need_stop_thread();
  c.networkAllowsUpload = CanUploadInCurrentNetWorkType();
  PermissionCtrl* permission = SingletonEx<PermissionCtrl>::GetInstance();
  c.permitted = permission != nullptr && permission->GetPermission("PermissionCtrlUpload");
  c.switchOn = GetUploadSwitch();
  UploadTaskSource* tasks = UploadTaskSource::Current();
  c.hasTasks = tasks != nullptr && tasks->GetTaskCount() != 0;
  c.pureUploadActive = permission != nullptr && permission->ActivePureUpload();
  c.uploadForNoTask = CanUploadForNoTask();
  c.maxBytes = GetMaxUploadBytes();
  c.intervalBytes = m_intervalBytes;
  c.maxTimeMs = GetMaxUploadTimeCost();
  // Includes time not yet booked, so one long upload can use up the budget before its pipes close.
  c.intervalTimeMs = m_intervalTimeMs + RunningUploadMs();
  c.intervalMs = GetUploadInterval();
  c.intervalStartMs = m_intervalStart;
  c.nowMs = ModuleNowMs();
  const UploadDecision d = UploadRules::CanUpload(c);
  if (!d.allowed && *d.reason != '\0') SLOG_INFO(g_uploadModuleLog, "%s", d.reason);
  return d.allowed;
}

uint64_t UploadModule::GetUploadSpeed() { return m_speed.GetSpeed(); }

void UploadModule::AddUploadBytes(uint64_t bytes, bool ipv6, bool, bool) {
  AddP2pUploadBytes(static_cast<long long>(bytes));
  PureUploadReport::Shared().NotifyUploadBytesStat(static_cast<unsigned>(bytes), ipv6);
}

// The caller provides room for seven values in this fixed order. A limit or interval of -1 comes
// out as the largest 64-bit number and has to be cast back to signed.
void UploadModule::GetUploadInfo(uint64_t values[7]) {
  values[0] = m_intervalBytes;
  values[1] = m_intervalTimeMs + RunningUploadMs();
  values[2] = m_intervalStart;
  values[3] = static_cast<uint64_t>(GetMaxUploadBytes());
  values[4] = static_cast<uint64_t>(GetMaxUploadTimeCost());
  values[5] = static_cast<uint64_t>(GetUploadInterval());
  values[6] = GetUploadSpeed();
}

}  // namespace corvekit
