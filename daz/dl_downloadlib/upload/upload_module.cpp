/*
 * Decides whether uploading is allowed at the moment, keeps the byte and time budget of the
 * current interval, runs the upload manager and gathers the upload statistics. Init creates a
 * manager and hands it this object both as listener and as context, so its start, its end, its
 * opened pipes, bytes and upload time all come back here; m_aliveInstanceCount tracks managers not
 * yet gone. CanUpload and the budget check read the counters that these calls fill. The timer
 * rolls the interval over, drives the manager and closes one report to open the next. PostCreate
 * and PreDelete bracket the timer and the observers.
 */
#include "upload/upload_module.h"

#include <sstream>

#include "cid_store/cid_store.h"
#include "data_pipe/p2p_ptl_module.h"
#include "ptl/ptl.h"
#include "qj_stat/stat_appid.h"
#include "utility/setting.h"
#include "task_stat/p2p_stat.h"
#include "task_stat/task_stat_module.h"
#include "upload/upload_task_source.h"
#include "utility/global_info.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/permission_control.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/thread_manager.h"

namespace {
SLogId s_logId("UploadModule");

uint64_t NowMs() { return static_cast<uint64_t>(pal_current_tick_ms()); }

const Setting* Settings() { return SingletonEx<Setting>::GetInstance(); }
// The three getters below follow the same pattern: without a Setting instance the caller's default
// counts, so limits can be asked for before the settings exist or after they are gone.
int64_t SettingInt64(const char* key, int64_t def) {
  const Setting* s = Settings();
  return s != nullptr ? s->GetInt64("upload", key, def) : def;
}
int32_t SettingInt32(const char* key, int32_t def) {
  const Setting* s = Settings();
  return s != nullptr ? s->GetInt32("upload", key, def) : def;
}
bool SettingBool(const char* key, bool def) {
  const Setting* s = Settings();
  return s != nullptr ? s->GetBool("upload", key, def) : def;
}
float SettingFloat(const char* key, float def) {
  const Setting* s = Settings();
  return s != nullptr ? static_cast<float>(s->GetDouble("upload", key, def)) : def;
}
std::string FloatText(float v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

// Used when a setting is absent. The times are compared with NowMs and so are in milliseconds:
// 60000 is one minute of uploading, 604800000 an interval of seven days, 300000 five minutes
// between reports. The byte limit is 1 MiB per interval.
constexpr int64_t kDefaultMaxBytes = 1048576;
constexpr int64_t kDefaultMaxTimeCost = 60000;
constexpr int64_t kDefaultInterval = 604800000;
constexpr int64_t kDefaultReportInterval = 300000;
}  // namespace

UploadModule::UploadModule(UploadModuleEvent* listener) : m_eventListener(listener) {
  SLOG_INFO(s_logId, "m_eventListener:%p", static_cast<void*>(listener));
  // Asked anew at each use instead of kept as a pointer, so a PTL module that is created or
  // destroyed later is noticed. Null is a normal answer that callers check for.
  m_ptl = [] {
    P2PPTLModule* ptl = SingletonEx<P2PPTLModule>::GetInstance();
    return ptl != nullptr ? ptl->GetInstance() : nullptr;
  };
  UploadModuleState::SetSource(this);
}

UploadModule::~UploadModule() {
  // Withdrawn first, so that nobody finds this object through UploadModuleState while it is being
  // taken apart.
  UploadModuleState::SetSource(nullptr);
  StopTimer();
  // Dropped here and not left to member destruction: the manager holds this object as listener and
  // context, and the members it may call into still exist at this point.
  m_uploadManager.reset();
}

namespace {
// Deletes a manager once the call it reported from has returned.
class DeleteManager : public IAsynEvent {
 public:
  explicit DeleteManager(UploadManager* m) : m_manager(m) {}
  ~DeleteManager() override { delete m_manager; }
  void do_execute() override {}

 private:
  UploadManager* m_manager;
};
}  // namespace

// Takes ownership of the manager. Needed wherever the manager is the caller: deleting it on the
// spot would destroy an object whose method is still on the stack.
void UploadModule::DeleteLater(UploadManager* manager) {
  if (manager != nullptr) m_events.BindEvent(new DeleteManager(manager));
}

PTLInstance* UploadModule::Instance() const { return m_ptl ? m_ptl() : nullptr; }

void UploadModule::StatAdd(const char* key, int64_t value) {
  if (P2pStat* p2p = SingletonEx<P2pStat>::GetInstance()) p2p->AddStat(key, value, true);
}

void UploadModule::PostCreate() {
  m_fullStat = SettingBool("bool_upload_full_stat_switch", m_fullStat);
  StartReportStat();
  // Has to come before the first StopReportStat, which writes these limits into the report.
  ReadCoreControl();
  // With full statistics the timer runs from the start, since reports are then due even while no
  // upload manager is running. Otherwise OnUploadManagerInit starts it.
  if (m_fullStat) StartTimer();
  if (GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance()) {
    m_batteryObserver =
        info->RegisterObserver<float>(GlobalInfo::kObserverBattery, [this](const float&) {
          if (m_eventListener != nullptr)
            m_eventListener->OnUploadModuleUploadConditionsChanged(this, 1003);
        });
    m_temperatureObserver =
        info->RegisterObserver<float>(GlobalInfo::kObserverTemperature, [this](const float&) {
          if (m_eventListener != nullptr)
            m_eventListener->OnUploadModuleUploadConditionsChanged(this, 1004);
        });
  }
}

// Ends what could still call into this object. The observers capture `this`, so they must be
// unregistered before it is destroyed; an id of 0 stands for one that was not registered.
// StopReportStat closes the last open report.
void UploadModule::PreDelete() {
  StopTimer();
  StopReportStat();
  if (GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance()) {
    if (m_batteryObserver != 0)
      info->UnregisterObserver<float>(GlobalInfo::kObserverBattery, m_batteryObserver);
    if (m_temperatureObserver != 0)
      info->UnregisterObserver<float>(GlobalInfo::kObserverTemperature, m_temperatureObserver);
  }
  m_batteryObserver = m_temperatureObserver = 0;
}

void UploadModule::StartTimer() {
  // A second call keeps the running timer, so both PostCreate and OnUploadManagerInit may start
  // it. If the thread has no timer service the id stays 0 and a later call tries again.
  if (m_timerId != 0) return;
  if (QJTimer* timers = qj_get_thread_timer())
    m_timerId = timers->StartTimer(1000, true, OnTimerCallback, this, nullptr);
}

void UploadModule::StopTimer() {
  if (m_timerId == 0) return;
  if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(m_timerId);
  m_timerId = 0;
}

// user1 is the `this` given in StartTimer, which is why the timer must be cancelled before the
// object dies.
void UploadModule::OnTimerCallback(uint64_t, void* user1, void*) {
  static_cast<UploadModule*>(user1)->OnTimer();
}

void UploadModule::OnTimer() {
  const uint64_t now = NowMs();
  const int64_t interval = EffectiveInterval();
  // Only an interval taken from the settings is rolled over here. Once SetUploadControlParam has
  // been called, the one who set the limits also begins the next interval.
  if (!m_controlSet && interval != -1 && m_uploadIntervalStart != 0 &&
      now >= m_uploadIntervalStart + static_cast<uint64_t>(interval)) {
    // The order matters: AddUploadTime books the running segment on the old interval and restarts
    // it at now, then the counters are cleared. The other way round, time from the old interval
    // would be charged to the new one.
    AddUploadTime();
    ResetUploadInfo();
  }
  if (m_uploadManager != nullptr) m_uploadManager->OnTimer(now / 1000);
  // Compared in whole seconds, so a report due at 300500 is written by the first call at 301000 or
  // later. 0 means that no report is scheduled.
  if (m_nextReportTick != 0 && m_nextReportTick / 1000 < now / 1000) {
    m_nextReportTick = 0;
    StopReportStat();
    StartReportStat();
  }
}

void UploadModule::Init() {
  SLOG_INFO(s_logId, "Begin, m_status:%d, m_aliveInstanceCount:%u", m_status, m_aliveInstanceCount);
  if (m_uploadManager == nullptr) InitP2PUpload();
  SLOG_INFO(s_logId, "End, m_status:%d, m_aliveInstanceCount:%u", m_status, m_aliveInstanceCount);
}

int32_t UploadModule::InitP2PUpload() {
  PTLInstance* instance = Instance();
  if (instance == nullptr) {
    SLOG_INFO(s_logId, "No PTL instance, do nothing.");
    return 1;
  }
  m_uploadManager = std::make_unique<UploadManager>(this, this);
  UploadManager* manager = m_uploadManager.get();
  const int32_t rc = manager->Init(instance);
  // With either of these results the manager is kept and counted as alive until it reports a
  // failed start or is shut down. With any other it was not counted and is deleted at once.
  if (rc == 0 || rc == 2) {
    ++m_aliveInstanceCount;
    SLOG_INFO(s_logId, "Wait UploadManager::Init, m_aliveInstanceCount:%u", m_aliveInstanceCount);
    const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
    const uint32_t flag = info != nullptr ? info->GetProductFlag() : 0;
    m_appId = std::to_string(qj_stat_get_appid(qjdownloadlib::TaskStatModule::AppKey().c_str()));
    m_product = std::make_unique<PtlProductInfo>();
    m_product->applicationVersion = 0;
    m_product->productFlag = flag;
    // The structs hold raw pointers: applicationId points into m_appId and products to m_product.
    // So m_appId is set before them, must not be changed while they are in use, and all three stay
    // members instead of locals.
    m_product->applicationId = m_appId.c_str();
    m_productInfo = std::make_unique<PtlProductInfoSet>();
    m_productInfo->productFlag = flag;
    m_productInfo->applicationId = m_appId.c_str();
    m_productInfo->engineVersion = kEngineVersion;
    m_productInfo->count = 1;
    m_productInfo->products = m_product.get();
    m_transferInfo = std::make_unique<PtlTransferInfo>();
    instance->UpdatePingInfo(m_productInfo.get(), m_transferInfo.get());
    return rc;
  }
  SLOG_ERROR(s_logId, "UploadManager::Init failed:%d", rc);
  m_uploadManager.reset();
  return 1;
}

// Called by the manager itself. There are three outcomes: it runs, and the listener hears 0; it
// failed and was released, and the listener hears the error; or a manager is present but not
// running yet, and nothing is told.
void UploadModule::OnUploadManagerInit(UploadManager* manager, int32_t error) {
  if (error != 0) {
    m_lastInitError = error;
    // Guarded because the counter is unsigned: going below 0 would wrap, and Uninit would then not
    // see 0 again.
    if (m_aliveInstanceCount > 0) --m_aliveInstanceCount;
    // Deleted once its own call has returned.
    if (m_uploadManager.get() == manager) {
      DeleteLater(m_uploadManager.release());
    }
    SLOG_INFO(s_logId, "UploadManager::Init failed:%d, m_aliveInstanceCount:%u", error,
              m_aliveInstanceCount);
  } else {
    const UploadListenPorts p = manager->GetListenPorts();
    SLOG_INFO(s_logId,
              "UploadManager::Init success, m_v4TCPPort:%hu, m_v4UDTPort:%hu, m_v6TCPPort:%hu, "
              "m_v6UDTPort:%hu\n",
              p.v4TCPPort, p.v4UDTPort, p.v6TCPPort, p.v6UDTPort);
  }
  if (m_uploadManager != nullptr && m_uploadManager->GetState() == UploadManager::kRunning) {
    // The online clock starts only on a real change to running, so a repeated success report does
    // not cut off time already measured.
    if (m_status != 0) {
      m_status = 0;
      m_onlineSince = NowMs();
    }
    m_lastInitError = 0;
    InitUploadSpeedLimit();
    // Must follow m_status = 0: without full statistics, StartReportStat schedules the next report
    // only in that state. A report opened by PostCreate stays open and just gets its due time.
    StartReportStat();
    StartTimer();
    StatAdd("UploadOpened", 1);
    SLOG_INFO(s_logId, "UploadModule init SUCCESS, m_aliveInstanceCount:%u", m_aliveInstanceCount);
    if (m_eventListener != nullptr) m_eventListener->OnUploadModuleInit(this, 0);
  } else if (m_uploadManager == nullptr) {
    m_status = 2;
    SLOG_INFO(s_logId, "UploadModule init failed:%d", m_lastInitError);
    if (m_eventListener != nullptr) m_eventListener->OnUploadModuleInit(this, m_lastInitError);
  }
}

// Returns true when no manager is left to wait for. On false, OnUploadModuleUninit follows once
// the last one has reported its end.
bool UploadModule::Uninit() {
  SLOG_INFO(s_logId, "Begin, m_status:%d", m_status);
  PTLInstance* instance = Instance();
  if (instance == nullptr) {
    SLOG_INFO(s_logId, "No PTL instance, do nothing.");
  } else {
    // The ping info is withdrawn from the instance before the structs it was given pointers to are
    // freed.
    instance->ResetPingInfo();
    m_productInfo.reset();
    m_product.reset();
    m_transferInfo.reset();
    if (m_uploadManager != nullptr) {
      // The manager stays alive until it reports its end.
      UploadManager* manager = m_uploadManager.release();
      // True means it has already ended and will not call back, so it is deleted here. On false it
      // belongs to OnUploadManagerUninit, which may even have run inside this call; that is why
      // deletion there is deferred.
      if (manager->Uninit()) {
        if (m_aliveInstanceCount > 0) --m_aliveInstanceCount;
        delete manager;
      }
    }
  }
  if (m_onlineSince != 0) {
    // Covers only the time since the last StopReportStat, which books the earlier part and moves
    // m_onlineSince forward.
    StatAdd("UploadOnlineCostMs", static_cast<int64_t>(NowMs() - m_onlineSince));
    m_onlineSince = 0;
  }
  m_speedController.SetUploadSpeedLimit(-1);
  m_status = 1;
  SLOG_INFO(s_logId, "End, m_status:%d", m_status);
  return m_aliveInstanceCount == 0;
}

void UploadModule::OnUploadManagerUninit(UploadManager* manager) {
  if (m_uploadManager.get() == manager) {
    DeleteLater(m_uploadManager.release());
  } else {
    // Released in Uninit.
    DeleteLater(manager);
  }
  if (m_aliveInstanceCount > 0) --m_aliveInstanceCount;
  SLOG_INFO(s_logId, "delete uploadManager:%p, m_aliveInstanceCount:%u",
            static_cast<void*>(manager), m_aliveInstanceCount);
  if (m_aliveInstanceCount == 0 && m_eventListener != nullptr)
    m_eventListener->OnUploadModuleUninit(this);
}

// The lower of two caps, where a negative one means no cap: (300, 500) gives 300, (-1, 500) gives
// 500, (300, -1) gives 300 and (-1, -1) gives -1. 0 is a real cap, so (0, 500) gives 0.
int64_t UploadModule::SpeedCap(int64_t u, int64_t s) {
  if (u < 0 || s < 0) return s >= 0 ? s : u;
  return std::min(u, s);
}

void UploadModule::InitUploadSpeedLimit() {
  UploadTaskSource* tasks = UploadTaskSource::Current();
  const int64_t u = tasks != nullptr ? tasks->GetEngineUploadLimit() : -1;
  // The engine's limit is also the default of the setting, so without the setting the engine's
  // limit stands alone.
  SetUploadSpeedLimit(SpeedCap(u, SettingInt64("int64_max_upload_speed", u)));
}

void UploadModule::SetUploadSpeedLimit(int64_t bytesPerSecond) {
  SLOG_INFO(s_logId, "maxUploadSpeed:%lld", static_cast<long long>(bytesPerSecond));
  m_speedController.SetUploadSpeedLimit(bytesPerSecond);
}

void UploadModule::SetMaxUploadPipeLimit(int32_t count) {
  SLOG_INFO(s_logId, "count:%d", count);
  // Negative values are folded into -1, the one value that stands for no limit; -7 becomes -1.
  if (count < 0) count = -1;
  if (m_uploadManager != nullptr) m_uploadManager->OnMaxUploadPipeLimitChanged(count);
}

bool UploadModule::GetUploadSwitch() const {
  // A value set through SetUploadSwitch overrides the settings from then on, whether on or off.
  // With neither, uploading is off.
  if (m_switchSet) return m_switch;
  const Setting* s = Settings();
  return s != nullptr && s->GetUploadSwitch();
}

void UploadModule::SetUploadSwitch(bool on) {
  m_switchSet = true;
  m_switch = on;
  if (on) StatAdd("UploadSwitch", 1);
}

// This and the four getters below choose between two complete sets of limits: the values of
// SetUploadControlParam once it was called, else the settings, read afresh each time.
bool UploadModule::CanUploadForNoTask() const {
  return m_controlSet ? m_ctrlForNoTask : SettingBool("bool_upload_for_no_task", false);
}

int32_t UploadModule::AllowedNetworkType() const {
  return m_controlSet ? m_ctrlNetType : SettingInt32("int32_allow_upload_net_work_type", 9);
}
int64_t UploadModule::EffectiveMaxBytes() const {
  return m_controlSet ? m_ctrlMaxBytes
                      : SettingInt64("int64_max_upload_bytes_interval", kDefaultMaxBytes);
}
int64_t UploadModule::EffectiveMaxTimeCost() const {
  return m_controlSet ? m_ctrlMaxTimeCost
                      : SettingInt64("int64_max_upload_time_cost_interval", kDefaultMaxTimeCost);
}
int64_t UploadModule::EffectiveInterval() const {
  return m_controlSet ? m_ctrlInterval : SettingInt64("int64_upload_interval", kDefaultInterval);
}

// 11 is special on both sides. As the allowed type it admits exactly 9 and 10; as the current type
// it is refused whatever is allowed. Otherwise the current type must be at least the allowed one:
// with the default 9, types 9 and 10 pass and 8 does not.
bool UploadModule::NetworkAllows(int32_t allowed, int32_t current) {
  if (allowed == 11) return current == 9 || current == 10;
  return current != 11 && current >= allowed;
}

void UploadModule::Notify(int32_t reason) {
  if (m_eventListener != nullptr)
    m_eventListener->OnUploadModuleUploadConditionsChanged(this, reason);
}

size_t UploadModule::UploadingPipeCount() const {
  return m_uploadManager != nullptr ? m_uploadManager->UploadingPipeCount() : 0;
}

// Upload time since the last AddUploadTime, not yet contained in m_uploadTimeCost. Whoever needs
// the time used up to now must add both.
int64_t UploadModule::RunningSegment() const {
  if (m_status != 0 || UploadingPipeCount() == 0 || m_uploadingSince == 0) return 0;
  return static_cast<int64_t>(NowMs() - m_uploadingSince);
}

// Runs the checks in a fixed order and stops at the first that fails, so `reason` names only that
// one even if several would refuse. On success `reason` is left as it was.
bool UploadModule::CanUpload(int32_t& reason) {
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  if (qj_need_stop_thread()) {
    SLOG_INFO(s_logId, "Need stop thread");
    reason = 11;
    return false;
  }
  // Without GlobalInfo the type is 11, which NetworkAllows refuses for every setting.
  const int32_t net = info != nullptr ? info->GetNetWorkType() : 11;
  if (!NetworkAllows(AllowedNetworkType(), net)) {
    SLOG_INFO(s_logId, "Not upload in current network type");
    reason = 12;
    return false;
  }
  PermissionCtrl* permission = SingletonEx<PermissionCtrl>::GetInstance();
  if (permission == nullptr || !permission->GetPermission("PermissionCtrlUpload")) {
    SLOG_INFO(s_logId, "Not permit to upload");
    reason = 13;
    return false;
  }
  if (!GetUploadSwitch()) {
    SLOG_INFO(s_logId, "Not switch to upload");
    reason = 2;
    return false;
  }
  UploadTaskSource* tasks = UploadTaskSource::Current();
  // With no task at all this would be pure upload, which needs a permission and a consent of its
  // own on top of the general ones above.
  if (tasks == nullptr || tasks->GetTaskCount() == 0) {
    if (!permission->ActivePureUpload()) {
      SLOG_INFO(s_logId, "Not permit to pure upload");
      reason = 14;
      return false;
    }
    if (!CanUploadForNoTask()) {
      SLOG_INFO(s_logId, "Not set to upload for no task");
      reason = 15;
      return false;
    }
  }
  if (!CheckCoreControl(reason)) return false;
  if (!CheckUploadControlInfo()) {
    reason = 16;
    return false;
  }
  // May start a new interval, so it has to run before CheckInterval. With limits from
  // SetUploadControlParam it does not, and an elapsed interval then refuses with 17 until a new
  // one is begun from outside.
  UpdateUploadInfo();
  if (!CheckInterval()) {
    reason = 17;
    return false;
  }
  return true;
}

// -1 switches a rule off. CheckCoreControl reads the values again on each call, so a changed
// setting takes effect without a restart.
void UploadModule::ReadCoreControl() {
  m_forDownloadTask = SettingInt32("int32_upload_for_download_task", -1);
  m_forVodTask = SettingInt32("int32_upload_for_vod_task", -1);
  m_minBattery = SettingFloat("double_upload_min_battery_percentage", -1);
  m_maxTemperature = SettingFloat("double_upload_max_temperature", -1);
  m_minSystemVersion = SettingInt32("int32_upload_min_system_version", -1);
  m_minTotalMemory = SettingInt64("int64_upload_min_total_memory", -1);
  m_forPlayOpen = SettingInt32("int32_upload_for_play_open", -1);
}

bool UploadModule::CheckCoreControl(int32_t& reason) {
  ReadCoreControl();
  UploadTaskSource* tasks = UploadTaskSource::Current();
  // While play is open and the setting is 1, the rules about running tasks are skipped; the device
  // limits below still apply.
  if (!(m_forPlayOpen == 1 && m_playOpen)) {
    const uint32_t downloads = tasks != nullptr ? tasks->GetDownloadTaskCount() : 0;
    const uint32_t vods = tasks != nullptr ? tasks->GetVodFetchTaskCount() : 0;
    // For both kinds of task, 0 forbids uploading while such a task exists and 1 requires that one
    // exists; other values set no rule. The comma expression sets the reason and returns false.
    if (m_forDownloadTask == 0 && downloads > 0) return reason = 3, false;
    if (m_forDownloadTask == 1 && downloads == 0) return reason = 4, false;
    if (m_forVodTask == 0 && vods > 0) return reason = 5, false;
    if (m_forVodTask == 1 && vods == 0) return reason = 6, false;
  }
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  const float battery = info != nullptr ? info->GetBatteryPercentage(-1) : 0;
  const float temperature = info != nullptr ? info->GetTemperature(-1) : 0;
  const int32_t version = info != nullptr ? info->GetSystemVersion() : 0;
  const uint64_t memory = info != nullptr ? info->GetTotalMemory() : 0;
  // A reading of 0 counts as unknown, and a configured limit then refuses. So without GlobalInfo,
  // where all four readings are 0, any limit that is set stops the upload.
  if (m_minBattery != -1 && (battery == 0 || battery < m_minBattery)) return reason = 7, false;
  if (m_maxTemperature != -1 && (temperature == 0 || temperature > m_maxTemperature))
    return reason = 8, false;
  if (m_minSystemVersion != -1 && (version == 0 || version < m_minSystemVersion))
    return reason = 10, false;
  if (m_minTotalMemory != -1 && (memory == 0 || memory < static_cast<uint64_t>(m_minTotalMemory))) {
    return reason = 9, false;
  }
  return true;
}

bool UploadModule::CheckUploadControlInfo() {
  const int64_t maxBytes = EffectiveMaxBytes();
  // Clamped at 0 because the count can overshoot: with a limit of 1048576 and 1048577 bytes sent
  // the plain difference would be -1, which means unlimited and would pass the test below.
  const int64_t remaining = maxBytes == -1 ? -1 : std::max<int64_t>(0, maxBytes - m_uploadBytes);
  const int64_t maxTime = EffectiveMaxTimeCost();
  if (maxTime == -1) return remaining != 0;
  // The running segment is included, so the limit takes effect during a long upload and not only
  // after it. Reaching the limit exactly, 60000 of 60000, already refuses.
  return m_uploadTimeCost + RunningSegment() < maxTime && remaining != 0;
}

void UploadModule::UpdateUploadInfo() {
  const int64_t interval = EffectiveInterval();
  if (interval == -1 || m_uploadIntervalStart == 0) return;
  if (NowMs() >= m_uploadIntervalStart + static_cast<uint64_t>(interval)) {
    AddUploadTime();
    if (!m_controlSet) ResetUploadInfo();
  }
}

// An interval of -1 has no end, and a start of 0 means none has begun; both pass.
bool UploadModule::CheckInterval() const {
  const int64_t interval = EffectiveInterval();
  return interval == -1 || m_uploadIntervalStart == 0 ||
         NowMs() < m_uploadIntervalStart + static_cast<uint64_t>(interval);
}

// Replaces the settings as the source of all five limits for good. The counters are kept even when
// the new interval is already over; SetUploadInfo or ResetUploadInfo begins the next one.
int32_t UploadModule::SetUploadControlParam(int64_t maxBytes, int64_t maxTimeCost, int64_t interval,
                                            bool forNoTask, int32_t netType) {
  m_controlSet = true;
  m_ctrlMaxBytes = maxBytes;
  m_ctrlMaxTimeCost = maxTimeCost;
  m_ctrlInterval = interval;
  m_ctrlForNoTask = forNoTask;
  m_ctrlNetType = netType;
  if (interval != -1 && m_uploadIntervalStart != 0 &&
      NowMs() >= m_uploadIntervalStart + static_cast<uint64_t>(interval)) {
    AddUploadTime();
    Notify(1006);
  }
  Notify(1006);
  return kSuccess;
}

// Restores counters kept by the caller if their interval is still running, else starts from zero
// at now. With an interval of 1000 and a start of 5000, the counters are taken up to tick 5999 and
// dropped from 6000. intervalStart must come from the same clock as NowMs.
int32_t UploadModule::SetUploadInfo(int64_t bytes, int64_t timeCost, uint64_t intervalStart) {
  const int64_t interval = EffectiveInterval();
  const uint64_t now = NowMs();
  if (interval == -1 || now >= intervalStart + static_cast<uint64_t>(interval)) {
    m_uploadBytes = 0;
    m_uploadTimeCost = 0;
    m_uploadIntervalStart = now;
    SLOG_INFO(s_logId, "New interval, uploadBytes:%lld", static_cast<long long>(m_uploadBytes));
  } else {
    m_uploadBytes = bytes;
    m_uploadTimeCost = timeCost;
    m_uploadIntervalStart = intervalStart;
    SLOG_INFO(s_logId, "Same interval, uploadBytes:%lld", static_cast<long long>(m_uploadBytes));
  }
  Notify(1007);
  return kSuccess;
}

int32_t UploadModule::GetUploadInfo(int64_t& bytes, int64_t& timeCost, uint64_t& intervalStart,
                                    int64_t& maxBytes, int64_t& maxTimeCost, int64_t& interval,
                                    uint64_t& speed) {
  bytes = m_uploadBytes;
  timeCost = m_uploadTimeCost + RunningSegment();
  intervalStart = m_uploadIntervalStart;
  maxBytes = EffectiveMaxBytes();
  maxTimeCost = EffectiveMaxTimeCost();
  interval = EffectiveInterval();
  speed = GetUploadSpeed();
  return kSuccess;
}

// Does not touch m_uploadingSince, so a running segment would count in full for the new interval
// unless AddUploadTime is called first, as OnTimer and UpdateUploadInfo do. The new values are in
// place before the listener is told, so it can query them at once.
int32_t UploadModule::ResetUploadInfo() {
  m_uploadBytes = 0;
  m_uploadTimeCost = 0;
  m_uploadIntervalStart = NowMs();
  SLOG_INFO(s_logId,
            "New interval, uploadBytes:%lld, uploadTimeCost:%lld, uploadIntervalStart:%llu",
            static_cast<long long>(m_uploadBytes), static_cast<long long>(m_uploadTimeCost),
            static_cast<unsigned long long>(m_uploadIntervalStart));
  Notify(1005);
  return kSuccess;
}

int32_t UploadModule::GetUploadBriefInfo(UploadBriefInfo& out) {
  // These two are filled in even when kNotOpen is returned, so a caller can still see why nothing
  // is open. The counts are left untouched then.
  out.lastInitError = m_lastInitError;
  out.status = m_status;
  UploadFileManager* files =
      m_uploadManager != nullptr ? m_uploadManager->GetFileManager() : nullptr;
  if (files == nullptr) return kNotOpen;
  out.historyCount = static_cast<uint32_t>(files->HistoryCount());
  out.openCount = static_cast<uint32_t>(files->OpenFileCount());
  out.closedCount = out.historyCount - out.openCount;
  return kSuccess;
}

int32_t UploadModule::GetUploadFileInfoList(_UploadFileInfo* list, uint32_t* count) {
  if (list == nullptr || count == nullptr || *count == 0) return kInvalidParam;
  UploadFileManager* files =
      m_uploadManager != nullptr ? m_uploadManager->GetFileManager() : nullptr;
  if (files == nullptr) return kNotOpen;
  return files->GetUploadFileInfoList(list, count);
}

int32_t UploadModule::StopPureUpload(const std::string& path, uint64_t size) {
  if (m_uploadManager == nullptr) return kNotOpen;
  return m_uploadManager->StopPureUpload(path, size);
}

// Turns the trigger numbers passed to Notify into the codes written to the report. 1005 and 1007
// share 113, and an unknown trigger becomes 200.
int32_t UploadModule::MapTrigger(int32_t trigger) {
  switch (trigger) {
    case 1000:
      return 101;
    case 1001:
      return 109;
    case 1002:
      return 110;
    case 1003:
      return 107;
    case 1004:
      return 108;
    case 1005:
      return 113;
    case 1006:
      return 114;
    case 1007:
      return 113;
    case 1008:
      return 111;
    case 1009:
      return 115;
    case 1010:
      return 116;
    default:
      return 200;
  }
}

void UploadModule::AddUploadStateChangeReason(int32_t code, bool mapTrigger) {
  m_reasons.push_back(mapTrigger ? MapTrigger(code) : code);
}

// Joins the codes in the order they came and empties the list, so each appears in one report only.
// Trigger 1003 mapped, then a plain 16, gives "107|16".
std::string UploadModule::DrainUploadStateChangeReasons() {
  std::string text;
  for (size_t i = 0; i < m_reasons.size(); ++i) {
    if (i != 0) text += "|";
    text += std::to_string(m_reasons[i]);
  }
  m_reasons.clear();
  return text;
}

void UploadModule::NotifyUploadOpenState(bool open, int32_t kind) {
  // Stored before Notify, because the listener may call CanUpload in response and CheckCoreControl
  // reads m_playOpen.
  m_playOpen = open;
  m_playOpenKind = kind;
  Notify(1010);
}

void UploadModule::OnUploadPipeOpen(bool ipv6, bool p2p) {
  // Only the first pipe starts the clock: the cost is the time during which at least one pipe was
  // open, not the sum over pipes.
  if (m_uploadingSince == 0) m_uploadingSince = NowMs();
  StatAdd("UploadPipeCount", 1);
  if (ipv6) StatAdd("IPv6UploadPipeCount", 1);
  if (p2p) StatAdd("P2PUploadPipeCount", 1);
}

// Books the running segment and starts the next if pipes remain. With pipes opened at 1000 and
// 6000, a call at 11000 with one left adds 10000, and one at 16000 with none left adds 5000 and
// stops the clock: 15000 in all.
void UploadModule::AddUploadTime() {
  const uint64_t now = NowMs();
  if (m_uploadingSince != 0) {
    const int64_t span = static_cast<int64_t>(now - m_uploadingSince);
    m_uploadTimeCost += span;
    // Kept apart from m_uploadTimeCost because the two are cleared at different times: this one
    // with each report, the other with each interval.
    m_unreportedTime += span;
  }
  m_uploadingSince = (m_status == 0 && UploadingPipeCount() > 0) ? now : 0;
}

void UploadModule::AddUploadBytes(uint64_t bytes, bool ipv6, bool p2p, bool firstBytes) {
  m_uploadBytes += static_cast<int64_t>(bytes);
  m_speedMeter.AddBytes(bytes);
  StatAdd("UploadBytes", static_cast<int64_t>(bytes));
  if (ipv6) StatAdd("IPv6UploadBytes", static_cast<int64_t>(bytes));
  if (p2p) StatAdd("P2PUploadBytes", static_cast<int64_t>(bytes));
  if (firstBytes) {
    StatAdd("HadUploadBytesPipeCount", 1);
    if (ipv6) StatAdd("HadUploadBytesIPv6PipeCount", 1);
    if (p2p) StatAdd("HadUploadBytesP2PPipeCount", 1);
  }
}

uint64_t UploadModule::GetUploadSpeed() { return m_speedMeter.GetSpeed(); }

// Does two independent things, each only if not done yet: schedules the next report and opens the
// current one. Repeated calls therefore neither move the due time nor open a second report.
void UploadModule::StartReportStat() {
  if (m_nextReportTick == 0 && (m_fullStat || m_status == 0)) {
    m_nextReportTick = NowMs() + static_cast<uint64_t>(SettingInt64("int64_upload_report_interval",
                                                                    kDefaultReportInterval));
  }
  if (m_reportId != 0) return;
  auto* stats = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
  if (stats == nullptr) return;
  m_reportId = stats->GenerateReportId("PureUpload");
  stats->StartEvent(m_reportId);
  // The counters get an entry with 0 at the start, so they are there even if nothing is uploaded.
  for (const char* key :
       {"UploadSwitch", "UploadPipeCount", "IPv6UploadPipeCount", "P2PUploadPipeCount",
        "HadUploadBytesPipeCount", "HadUploadBytesIPv6PipeCount", "HadUploadBytesP2PPipeCount",
        "UploadBytes", "IPv6UploadBytes", "P2PUploadBytes", "UploadTimeCost",
        "UploadOnlineCostMs"}) {
    stats->AddTaskStatInfo(m_reportId, key, int64_t{0}, 0);
  }
  stats->AddTaskStatInfo(m_reportId, "UploadStateChangeReason", std::string());
  stats->AddTaskStatInfo(m_reportId, "CanUploadInPlayOpen", static_cast<int64_t>(m_forPlayOpen), 0);
  stats->AddTaskStatInfo(m_reportId, "PlayOpenState", static_cast<int64_t>(m_playOpen ? 1 : 0), 0);
  stats->AddTaskStatInfo(m_reportId, "PeerID", std::string());
  stats->AddTaskStatInfo(m_reportId, "UserID", std::string());
  stats->AddTaskStatInfo(m_reportId, "NetworkType", int64_t{11}, 0);
  if (CidStoreDBManager* store = SingletonEx<CidStoreDBManager>::GetInstance())
    store->InitStat(m_reportId);
}

// Closes the current report. Times and reasons are drained before the check for an open report, so
// without one they are discarded and do not spill into a later report.
void UploadModule::StopReportStat() {
  m_nextReportTick = 0;
  const uint64_t now = NowMs();
  auto* stats = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
  if (m_onlineSince != 0) {
    if (stats != nullptr && m_reportId != 0) {
      stats->AddTaskStatInfo(m_reportId, "UploadOnlineCostMs",
                             static_cast<int64_t>(now - m_onlineSince), 1);
    }
    // Restarted at now so that the next report or Uninit counts only what follows; with the switch
    // off the online clock stops.
    m_onlineSince = GetUploadSwitch() ? now : 0;
  }
  // Brings the running segment into m_unreportedTime before that is read; otherwise an upload
  // still in progress would be missing from this report.
  AddUploadTime();
  const int64_t unreported = m_unreportedTime;
  m_unreportedTime = 0;
  const std::string reasons = DrainUploadStateChangeReasons();
  if (stats == nullptr || m_reportId == 0) return;
  if (GetUploadSwitch()) stats->AddTaskStatInfo(m_reportId, "UploadSwitch", int64_t{1}, 0);
  if (unreported != 0) stats->AddTaskStatInfo(m_reportId, "UploadTimeCost", unreported, 1);
  stats->AddTaskStatInfo(m_reportId, "UploadStateChangeReason", reasons);
  UploadTaskSource* tasks = UploadTaskSource::Current();
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  stats->AddTaskStatInfo(m_reportId, "UploadForDownloadTask",
                         static_cast<int64_t>(m_forDownloadTask), 0);
  stats->AddTaskStatInfo(m_reportId, "DownloadTaskCount",
                         static_cast<int64_t>(tasks != nullptr ? tasks->GetDownloadTaskCount() : 0),
                         0);
  stats->AddTaskStatInfo(m_reportId, "UploadForVodFetchTask", static_cast<int64_t>(m_forVodTask),
                         0);
  stats->AddTaskStatInfo(m_reportId, "VodFetchTaskCount",
                         static_cast<int64_t>(tasks != nullptr ? tasks->GetVodFetchTaskCount() : 0),
                         0);
  stats->AddTaskStatInfo(m_reportId, "MinBatteryPercentage", FloatText(m_minBattery));
  stats->AddTaskStatInfo(m_reportId, "BatteryPercentage",
                         FloatText(info != nullptr ? info->GetBatteryPercentage(-1) : 0));
  stats->AddTaskStatInfo(m_reportId, "MaxTemperature", FloatText(m_maxTemperature));
  stats->AddTaskStatInfo(m_reportId, "Temperature",
                         FloatText(info != nullptr ? info->GetTemperature(-1) : 0));
  stats->AddTaskStatInfo(m_reportId, "MinTotalMemory", m_minTotalMemory, 0);
  stats->AddTaskStatInfo(m_reportId, "TotalMemory",
                         static_cast<int64_t>(info != nullptr ? info->GetTotalMemory() : 0), 0);
  stats->AddTaskStatInfo(m_reportId, "MinSystemVersion", static_cast<int64_t>(m_minSystemVersion),
                         0);
  stats->AddTaskStatInfo(m_reportId, "SystemVersion",
                         static_cast<int64_t>(info != nullptr ? info->GetSystemVersion() : 0), 0);
  stats->AddTaskStatInfo(m_reportId, "CanUploadInPlayOpen", static_cast<int64_t>(m_forPlayOpen), 0);
  stats->AddTaskStatInfo(m_reportId, "PlayOpenState", static_cast<int64_t>(m_playOpen ? 1 : 0), 0);
  stats->AddTaskStatInfo(m_reportId, "InterfaceUploadSwitch",
                         static_cast<int64_t>(m_switch ? 1 : 0), 0);
  if (info != nullptr) {
    stats->AddTaskStatInfo(m_reportId, "PeerID", info->GetPeerid());
    stats->AddTaskStatInfo(m_reportId, "UserID", info->GetUserId());
    stats->AddTaskStatInfo(m_reportId, "NetworkType", static_cast<int64_t>(info->GetNetWorkType()),
                           0);
  }
  stats->StopEvent(m_reportId);
  // 0 marks that no report is open, which lets the next StartReportStat open one.
  m_reportId = 0;
}
