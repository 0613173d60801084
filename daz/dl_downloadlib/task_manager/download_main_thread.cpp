#include "task_manager/download_main_thread.h"

#include "task_manager/adaptive_wrapper.h"

#include "data_checker/data_calculator.h"
#include "data_manager/asyn_file.h"
#include "data_manager/config_saves.h"
#include "vod_play/vod_play_server.h"
#include "dns_parser/dns_wrap.h"
#include "file_system/file_system.h"
#include "task_manager/local_res_store_start.h"
#include "upload/dcdn_accounts_manager.h"
#include "net_reactor/net_reactor.h"
#include "net_reactor/reusable_tcp_connection.h"
#include "setting/external_setting.h"
#include "utility/setting.h"
#include "task_manager/adaptive_wrapper.h"
#include "task_manager/engine_modules.h"
#include "task_manager/engine_task_factory.h"
#include "utility/speed_manager.h"
#include "task_manager/task.h"
#include "task_stat/p2p_stat.h"
#include "task_stat/strategy_pipe_stat.h"
#include "task_stat/task_stat_module.h"
#include "utility/upload_module_state.h"
#include "data_pipe/p2p_ptl_module.h"
#include "utility/global_info.h"
#include "utility/global_stat_info.h"
#include "utility/pal_msg.h"
#include "utility/pal_socket.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/permission_control.h"
#include "utility/qj_errno.h"
#include "utility/slog.h"
#include "utility/task_data_memory.h"
#include "utility/thread_manager.h"

namespace {

SLogId g_log("download_main_thread");

constexpr uint32_t kMsgPoolSize = 50;
constexpr size_t kKeptUploadTriggers = 32;

std::mutex g_seamsLock;
DownloadMainThread::Seams g_seams;

}  // namespace

namespace {
// Made on first use: a host sets it from its own static initialisers.
DownloadMainThread::Extensions& extensionsSlot() {
  static DownloadMainThread::Extensions extensions;
  return extensions;
}
}  // namespace

// Set once by a host before the engine starts; read on eng_main only.
void DownloadMainThread::SetExtensions(const Extensions& extensions) {
  extensionsSlot() = extensions;
}
const DownloadMainThread::Extensions& DownloadMainThread::GetExtensions() {
  return extensionsSlot();
}

namespace {
DownloadMainThread::UploadServiceFactory& uploadServiceSlot() {
  static DownloadMainThread::UploadServiceFactory factory;
  return factory;
}
}  // namespace

void DownloadMainThread::SetUploadServiceFactory(UploadServiceFactory factory) {
  uploadServiceSlot() = std::move(factory);
}

int32_t DownloadMainThread::GetUploadStatus() const {
  if (m_uploadService != nullptr) return m_uploadService->GetStatus();
  return m_uploadModule != nullptr ? m_uploadModule->GetStatus() : -1;
}

void DownloadMainThread::SetSeams(const Seams& seams) {
  std::lock_guard<std::mutex> lock(g_seamsLock);
  g_seams = seams;
}

DownloadMainThread::DownloadMainThread() {
  std::lock_guard<std::mutex> lock(g_seamsLock);
  m_seams = g_seams;
}

DownloadMainThread::~DownloadMainThread() = default;

int32_t DownloadMainThread::Start() {
  pthread_t tid = 0;
  const int32_t ret = qj_create_thread(&DownloadMainThread::ThreadInit, this,
                                       &DownloadMainThread::ThreadMain, this, true, 0, &tid);
  if (ret != 0) return ret;
  m_thread = tid;
  if (m_startError != 0) {
    // The loop never ran; the thread has quit already.
    qj_stop_thread(m_thread);
    m_thread = 0;
    return m_startError;
  }
  return 0;
}

void DownloadMainThread::Stop() {
  if (m_thread == 0) return;
  qj_stop_thread(m_thread);
  m_thread = 0;
}

void DownloadMainThread::ThreadInit(void* arg) {
  auto* self = static_cast<DownloadMainThread*>(arg);
  qj_set_thread_name("eng_main");
  // A write to a peer that has gone (a play-server player that hung up, a
  // closed origin) must come back as EPIPE, not end the host process.
  pal_ignore_signal();
  pal_endian_init();
  self->m_startError = self->StartUp();
  if (self->m_startError != 0) {
    SLOG_ERROR(g_log, "engine start-up failed: %d", self->m_startError);
    self->TearDownLoop();
  }
}

void DownloadMainThread::ThreadMain(void* arg) {
  auto* self = static_cast<DownloadMainThread*>(arg);
  if (self->m_startError != 0) return;
  uv_loop_t* loop = get_wait_container();
  while (!qj_need_stop_thread()) {
    wait_for_notice(loop, 1, nullptr);
    TAG_MSG* msg = nullptr;
    const QueuedMessageRun run;
    while (!qj_need_stop_thread() && (pop_message(&msg), msg != nullptr)) {
      msg->stopping = 0;
      msg->handler(msg);
      self->m_commands.RunIfQueued();
    }
  }
  // The workers and the command list keep handles on this loop: they go
  // first, then the standard loop drains what is left (a stop is asked, so
  // it only drains).
  self->ShutDown();
  qj_standard_thread_poll(nullptr);
  self->TearDownLoop();
}

int32_t DownloadMainThread::StartUp() {
  int32_t ret = qj_init_thread_msg_pool(kMsgPoolSize);
  if (ret != 0) return ret;

  DataCalculatorThread* hash = SingletonEx<DataCalculatorThread>::CreateInstance();
  if (hash == nullptr) return QJ_API_HASH_THREAD_FAILED;
  m_hashThread = true;
  ret = m_seams.startHashThread ? m_seams.startHashThread() : hash->Init();
  if (ret != 0) {
    SLOG_ERROR(g_log, "hash thread start failed: %d", ret);
    return QJ_API_HASH_THREAD_FAILED;
  }

  if ((ret = qj_init_thread_timer(m_seams.timerDriver)) != 0) return ret;
  m_timer = true;
  if ((ret = qj_init_thread_task_memory_manager()) != 0) return ret;
  m_taskMemory = true;

  // Opens cancelled while eng_fs still works on them are watched from the
  // first request on, so the list exists before the thread.
  if (SingletonEx<OCFP>::CreateInstance() == nullptr) return QJ_ERR_NO_MEMORY;
  m_ocfp = true;
  m_fs = qj_alloc_file_system();
  if (m_fs == nullptr) return QJ_ERR_NO_MEMORY;
  qj_set_thread_file_system(m_fs);
  if ((ret = qj_start_file_system_thread(m_fs)) != 0) return ret;

  if ((ret = qj_net_reactor_init()) != 0) return ret;
  m_netReactor = true;
  if ((ret = qj_dns_wrap_init()) != 0) return ret;
  m_dns = true;

  if ((ret = OnThreadInit()) != 0) return ret;
  StartPlayServer();
  InitPTLModule();
  StartUploadModule();
  if (GetExtensions().afterStart) GetExtensions().afterStart();
  return m_commands.Open();
}

int32_t DownloadMainThread::OnThreadInit() {
  m_baseModules = true;
  SingletonEx<qjdownloadlib::TaskStatModule>::CreateInstance();
  SingletonEx<StrategyPipeStat>::CreateInstance();
  SingletonEx<Setting>::CreateInstance();
  // The host's own values, read before the document (the tasks' switches).
  SingletonEx<ExternalSetting>::CreateInstance();
  SingletonEx<SpeedManager>::CreateInstance();
  // The engine-wide transfer figures (speeds, bytes of every kind, running
  // tasks) that the speed answers and the tasks' stop reports read; after
  // the settings, which size its speed window.
  SingletonEx<GlobalStatInfo>::CreateInstance();
  SingletonEx<AdaptiveWrapper>::CreateInstance();

  m_settingManager = SingletonEx<SettingManager>::CreateInstance();
  if (m_settingManager == nullptr) return QJ_ERR_NO_MEMORY;
  m_settingManager->Init(this);
  // The statistics channel reads its report server from the stored settings.
  if (auto* stats = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance()) {
    stats->Init();
    const PermissionCtrl* permission = SingletonEx<PermissionCtrl>::GetInstance();
    if (permission == nullptr || permission->ActiveNetworkOnInit()) stats->SetReportSwitch(true);
  }
  if (P2pStat* p2p = SingletonEx<P2pStat>::CreateInstance()) {
    p2p->Init();
    p2p->UpdateQsdnSwitch();
  }
  ITaskFactory* factory =
      m_seams.taskFactory != nullptr ? m_seams.taskFactory : GetExtensions().taskFactory;
  m_taskManager = std::make_unique<TaskManager>(
      this, factory != nullptr ? factory : &EngineTaskFactory::Default());

  GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  if (info != nullptr) {
    info->SetSettingQueryTrigger(m_settingManager);
    info->SetTaskCountSource(m_taskManager.get());
  }

  if (m_seams.modules != nullptr) {
    m_modules = m_seams.modules;
  } else {
    m_ownModules = std::make_unique<EngineWideModules>();
    m_modules = m_ownModules.get();
  }
  m_modules->Create();
  StartLocalResStore(m_fs);

  PermissionCtrl* permission = SingletonEx<PermissionCtrl>::GetInstance();
  const bool queryNow = permission == nullptr || permission->ActiveNetworkOnInit();
  if (queryNow && (info == nullptr || info->CanQueryConfOnInit())) {
    m_settingManager->TryQueryNewSetting(false);
  }
  return 0;
}

void DownloadMainThread::ShutDown() {
  m_commands.Close();
  // Players' connections close before the tasks they read go.
  StopPlayServer();
  // Uploading closes (reason 11) before the tasks it reads go; then the
  // tasks go before the modules they report to.
  StopUploadModule();
  m_lagGuard.Pause();
  m_taskManager.reset();
  UninitBaseModules();
  // The workers' handles on this thread's loop go with them, so that the
  // loop can end.
  StopWorkerThreads();
}

void DownloadMainThread::UninitBaseModules() {
  if (!m_baseModules) return;
  m_baseModules = false;
  if (GetExtensions().beforeBaseTeardown) GetExtensions().beforeBaseTeardown();
  StopLocalResStore();
  DcdnAccountsManager::Shared().Uninit();
  if (m_modules != nullptr) m_modules->Destroy();
  m_modules = nullptr;
  m_ownModules.reset();
  if (GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance()) {
    info->SetSettingQueryTrigger(nullptr);
    info->SetTaskCountSource(nullptr);
  }
  m_taskManager.reset();
  SingletonEx<AdaptiveWrapper>::DestroyInstance();
  // Every task has left the running tasks; the figures' timers stop here.
  if (auto* global = SingletonEx<GlobalStatInfo>::GetInstance()) global->Uninit();
  SingletonEx<GlobalStatInfo>::DestroyInstance();
  // The tasks' idle keep-alive connections close with the engine.
  ConnectionPoolMgr::DestroyInstance();
  if (m_settingManager != nullptr) {
    m_settingManager->Uninit();
    SingletonEx<SettingManager>::DestroyInstance();
    m_settingManager = nullptr;
  }
  SingletonEx<SpeedManager>::DestroyInstance();
  SingletonEx<ExternalSetting>::DestroyInstance();
  // The peer statistics' last period is reported while the channel and
  // the settings are still there.
  if (P2pStat* p2p = SingletonEx<P2pStat>::GetInstance()) {
    p2p->UnInit();
    SingletonEx<P2pStat>::DestroyInstance();
  }
  UninitPTLModule();
  SingletonEx<Setting>::DestroyInstance();
  SingletonEx<StrategyPipeStat>::DestroyInstance();
  if (auto* stats = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance()) stats->Uninit();
  SingletonEx<qjdownloadlib::TaskStatModule>::DestroyInstance();
}

void DownloadMainThread::StartPlayServer() {
  auto server = std::make_unique<VodPlayServer>(m_taskManager.get());
  // Without a play server the engine still downloads; URLs are refused.
  const int ret = server->Init();
  if (ret != 0) {
    SLOG_ERROR(g_log, "play server start failed: %d", ret);
    return;
  }
  m_playServer = std::move(server);
  VodPlayServer::SetInstance(m_playServer.get());
}

void DownloadMainThread::StopPlayServer() {
  if (m_playServer == nullptr) return;
  VodPlayServer::SetInstance(nullptr);
  m_playServer->Uinit();
  m_playServer.reset();
}

void DownloadMainThread::StopWorkerThreads() {
  if (m_dns) qj_dns_wrap_uninit();
  m_dns = false;
  if (m_netReactor) qj_net_reactor_uninit();
  m_netReactor = false;
  if (m_fs != nullptr) {
    qj_stop_file_system_thread(m_fs);
    // Answers eng_fs sent before it stopped.
    TAG_MSG* msg = nullptr;
    while (pop_message(&msg), msg != nullptr) {
      msg->stopping = 1;
      msg->handler(msg);
    }
    qj_set_thread_file_system(nullptr);
    qj_free_file_system(m_fs);
    m_fs = nullptr;
  }
  // No sync answer comes any more: a config save still waiting is put in
  // place now, its sync done here.
  ConfigSaves::CloseAll();
}

void DownloadMainThread::TearDownLoop() {
  ShutDown();
  if (m_ocfp) SingletonEx<OCFP>::DestroyInstance();
  m_ocfp = false;
  if (m_taskMemory) qj_uninit_thread_task_memory_manager();
  m_taskMemory = false;
  if (m_timer) qj_uninit_thread_timer();
  m_timer = false;
  if (m_hashThread) {
    if (!m_seams.startHashThread) SingletonEx<DataCalculatorThread>::GetInstance()->Uninit();
    SingletonEx<DataCalculatorThread>::DestroyInstance();
  }
  m_hashThread = false;
  qj_uninit_thread_msg_pool();
}

PTLConfig DownloadMainThread::ComposePTLConfig(const Setting& s) {
  PTLConfig c;
  c.udtPortFirst = s.GetUInt32("P2P", "udt_listen_port_first", 0);
  c.udtPortLast = s.GetUInt32("P2P", "udt_listen_port_last", 0);
  c.tcpBrokerPortFirst = s.GetUInt32("P2P", "tcp_broker_listen_port_first", 0);
  c.tcpBrokerPortLast = s.GetUInt32("P2P", "tcp_broker_listen_port_last", 0);
  const uint32_t obscure = s.GetUInt32("P2P", "obscure_version", 3);
  const uint32_t obscure4 = s.GetUInt32("P2P", "obscure_version_for4", 41);
  // In the transport's settings-text form: sections of "|"-separated items
  // in braces, texts quoted. A text that holds one of the form's own marks
  // would end its item early and add items of its own: it is left out, so
  // that the transport keeps its default.
  std::string hub;
  auto text = [&hub](const char* item, const std::string& value) {
    if (value.find_first_of("{}|=\"") != std::string::npos) {
      SLOG_WARN(g_log, "transport setting %s left out: holds a reserved mark", item);
      return;
    }
    if (!hub.empty()) hub += "|";
    hub += std::string(item) + "=\"" + value + "\"";
  };
  text("PingHost", s.GetString("server", "ping_host", ""));
  text("IPv4NatServerHost", s.GetString("server", "nat_host", ""));
  text("IPv6NatServerHost", s.GetString("server", "nat_ipv6_host", ""));
  text("NatCheckHost", s.GetString("server", "nat_check_host", ""));
  text("NatCheckPorts", s.GetString("server", "nat_check_ports", "8000, 4000, 3076, 4004, 5004"));
  c.text = "Hub{" + hub + "}P2p{ObscureVersion=" + std::to_string(obscure) +
           "|ObscureVersionFor4=" + std::to_string(obscure4) + "}";
  return c;
}

void DownloadMainThread::InitPTLModule() {
  if (Setting* setting = SingletonEx<Setting>::GetInstance())
    m_ptlConfig = ComposePTLConfig(*setting);
  P2PPTLModule* ptl = SingletonEx<P2PPTLModule>::CreateInstance();
  if (ptl == nullptr) return;
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  const std::string peerId = info != nullptr ? info->GetPeerid() : std::string();
  auto scope = [](uint32_t first, uint32_t last) {
    return PtlPortScope{static_cast<uint16_t>(first), static_cast<uint16_t>(last)};
  };
  const int32_t ret = ptl->Init(
      peerId, scope(m_ptlConfig.udtPortFirst, m_ptlConfig.udtPortLast),
      scope(m_ptlConfig.tcpBrokerPortFirst, m_ptlConfig.tcpBrokerPortLast), m_ptlConfig.text);
  if (ret != 0) SLOG_ERROR(g_log, "peer transport not started, ret=%d", ret);
}

void DownloadMainThread::UninitPTLModule() {
  if (P2PPTLModule* ptl = SingletonEx<P2PPTLModule>::GetInstance()) {
    ptl->Shutdown();
    SingletonEx<P2PPTLModule>::DestroyInstance();
  }
}

void DownloadMainThread::StartUploadModule() {
  UploadTaskSource::SetCurrent(this);
  if (uploadServiceSlot()) {
    m_uploadService = uploadServiceSlot()();
    if (m_uploadService != nullptr) {
      m_uploadService->Start();
      return;
    }
  }
  m_uploadModule = std::make_unique<UploadModule>(this);
  m_uploadModule->PostCreate();
  if (GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance())
    info->SetUploadOpenStateReceiver(m_uploadModule.get());
}

void DownloadMainThread::StopUploadModule() {
  if (m_uploadService != nullptr) {
    StopUploadService();
    return;
  }
  if (m_uploadModule == nullptr) return;
  if (GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance())
    info->SetUploadOpenStateReceiver(nullptr);
  m_uploadInitPending = false;
  m_uploadModule->AddUploadStateChangeReason(kReasonShutDown, false);
  m_uploadModule->Uninit();
  // The listening acceptor and the accepted connections close through the
  // transport, whose answers come as messages: they are let in so that the
  // transport can stop once nothing of seeding is left.
  LetSeedingClose([this] { return m_uploadModule->AliveInstanceCount() > 0; });
  m_uploadModule->PreDelete();
  m_uploadModule.reset();
  UploadTaskSource::SetCurrent(nullptr);
}

void DownloadMainThread::StopUploadService() {
  m_uploadService->Stop();
  // As for the upload module: the transport's answers are let in until
  // nothing of seeding is left.
  LetSeedingClose([this] { return m_uploadService->Closing(); });
  m_uploadService->PreDelete();
  m_uploadService.reset();
  UploadTaskSource::SetCurrent(nullptr);
}

void DownloadMainThread::LetSeedingClose(const std::function<bool()>& seeding) {
  auto closing = [&seeding] {
    if (seeding()) return true;
    P2PPTLModule* ptl = SingletonEx<P2PPTLModule>::GetInstance();
    PTLInstance* instance = ptl != nullptr ? ptl->GetInstance() : nullptr;
    return instance != nullptr && instance->ClosingObjects() > 0;
  };
  for (int i = 0; i < 300 && closing(); ++i) {
    TAG_MSG* msg = nullptr;
    while (pop_message(&msg), msg != nullptr) {
      msg->stopping = 0;
      msg->handler(msg);
    }
    if (closing()) pal_sleep(10);
  }
}

void DownloadMainThread::OnUploadModuleUploadConditionsChanged(int32_t trigger) {
  SLOG_DEBUG(g_log, "upload conditions changed, trigger=%d", trigger);
  m_uploadTriggers.push_back(trigger);
  if (m_uploadTriggers.size() > kKeptUploadTriggers) m_uploadTriggers.pop_front();
  if (m_uploadService != nullptr) {
    m_uploadService->OnUploadConditionsChanged(trigger);
    return;
  }
  UploadModule* module = m_uploadModule.get();
  if (module == nullptr) return;
  int32_t reason = 0;
  if (module->CanUpload(reason)) {
    if (module->GetStatus() != 0) module->AddUploadStateChangeReason(trigger, true);
    // An old upload manager still shuts down: open once it is gone.
    if (module->IsUninitializing()) {
      m_uploadInitPending = true;
      return;
    }
    module->Init();
  } else {
    m_uploadInitPending = false;
    if (module->GetStatus() == 0) module->AddUploadStateChangeReason(reason, false);
    module->Uninit();
  }
}

void DownloadMainThread::OnUploadModuleInit(UploadModule*, int32_t error) {
  SLOG_INFO(g_log, "upload module init, error=%d", error);
}

void DownloadMainThread::OnUploadModuleUninit(UploadModule*) {
  if (!m_uploadInitPending) return;
  m_uploadInitPending = false;
  OnUploadModuleUploadConditionsChanged(kTriggerRecheck);
}

void DownloadMainThread::OnUploadModuleUploadConditionsChanged(UploadModule*, int32_t reason) {
  OnUploadModuleUploadConditionsChanged(reason);
}

IUploadTask* DownloadMainThread::GetTaskByGcid(const std::string& gcid) {
  return m_taskManager != nullptr ? m_taskManager->GetTaskByGcid(gcid) : nullptr;
}
uint32_t DownloadMainThread::GetTaskCount() {
  return m_taskManager != nullptr ? m_taskManager->GetTaskCount() : 0;
}
uint32_t DownloadMainThread::GetDownloadTaskCount() {
  return m_taskManager != nullptr ? m_taskManager->GetDownloadTaskCount() : 0;
}
uint32_t DownloadMainThread::GetVodFetchTaskCount() {
  return m_taskManager != nullptr ? m_taskManager->GetVodFetchTaskCount() : 0;
}
uint64_t DownloadMainThread::GetEngineDownloadSpeed() {
  // The engine's byte count, sampled once a second by the upload manager.
  SpeedManager* speed = SingletonEx<SpeedManager>::GetInstance();
  if (speed == nullptr) return 0;
  m_downloadMeter.AddSample(speed->GetDownloadBytes());
  return m_downloadMeter.GetSpeed();
}
int64_t DownloadMainThread::GetEngineUploadLimit() {
  SpeedManager* speed = SingletonEx<SpeedManager>::GetInstance();
  if (speed == nullptr) return -1;
  long long down = -1, up = -1;
  speed->GetSpeedLimit(down, up);
  return up;
}

void DownloadMainThread::OnSettingManagerUpdate(SettingManager*) {
  if (P2pStat* p2p = SingletonEx<P2pStat>::GetInstance();
      p2p != nullptr && UploadModuleState::GetUploadSwitch())
    p2p->AddStat("UploadSwitch", 1, false);
  OnUploadModuleUploadConditionsChanged(kTriggerSettingUpdate);
}

void DownloadMainThread::OnCreateTask(TaskManager* manager, Task* task) {
  // Where network activity follows the tasks, so does reporting.
  const PermissionCtrl* permission = SingletonEx<PermissionCtrl>::GetInstance();
  auto* stats = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
  if (stats != nullptr && permission != nullptr && permission->ActiveNetworkOnTaskChange())
    stats->SetReportSwitch(true);
  if (P2pStat* p2p = SingletonEx<P2pStat>::GetInstance()) {
    p2p->OnTaskCreate();
    p2p->UpdateQsdnSwitch();
  }
  if (m_modules != nullptr) m_modules->OnTaskCreated(task, manager->GetTaskCount());
  if (manager->GetTaskCount() == 1) m_lagGuard.Start();
  if (GetExtensions().taskCreated) GetExtensions().taskCreated(task, manager->GetTaskCount());
  OnUploadModuleUploadConditionsChanged(kTriggerTaskCreated);
}

void DownloadMainThread::OnReleaseTask(TaskManager* manager, Task* task) {
  const PermissionCtrl* permission = SingletonEx<PermissionCtrl>::GetInstance();
  auto* stats = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
  if (stats != nullptr && permission != nullptr && permission->ActiveNetworkOnTaskChange())
    stats->SetReportSwitch(false);
  if (m_modules != nullptr) m_modules->OnTaskReleased(task, manager->GetTaskCount());
  if (GetExtensions().taskReleased) GetExtensions().taskReleased(task, manager->GetTaskCount());
  if (P2pStat* p2p = SingletonEx<P2pStat>::GetInstance();
      p2p != nullptr && manager->GetTaskCount() == 0)
    p2p->OnAllTaskRelease();
  if (manager->GetTaskCount() == 0) m_lagGuard.Pause();
  OnUploadModuleUploadConditionsChanged(kTriggerTaskReleased);
}

bool DownloadMainThread::PostToManager(std::function<void(TaskManager&)> fn) {
  auto* command = new qjdownloadlib::FunctionCommand([this, fn = std::move(fn)] {
    if (m_taskManager != nullptr) fn(*m_taskManager);
    return QJ_API_SUCCESS;
  });
  const bool queued = m_commands.PostCommand(command);
  command->Release();
  return queued;
}

int32_t DownloadMainThread::SetSpeedLimit(int64_t download, int64_t upload) {
  SpeedManager* speed = SingletonEx<SpeedManager>::GetInstance();
  if (speed == nullptr) return QJ_API_NOT_INIT;
  speed->SetEngineSpeedLimit(download, upload);
  if (m_modules != nullptr) m_modules->OnSpeedLimitChanged();
  return QJ_API_SUCCESS;
}
