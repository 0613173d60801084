// DownloadMainThread: the engine main thread "eng_main" and what it owns.
//
// Start-up (on eng_main, before the host's QJInit returns), in this order:
// the thread message pool; the hash thread "eng_check" (its failure is the
// start-up error 9117); the thread's timers and task data memory; the OCFP
// watch list, then the file-system thread "eng_fs"; the network reactor and
// name resolution; the base modules (statistics, settings manager, speed
// manager, task manager, registered in GlobalInfo); the engine-wide modules;
// the transport configuration; last the command list, from which the host's
// commands run. Shut-down runs on eng_main once the host asks the thread to
// stop, in the reverse order: the command list closes first (a command sent
// afterwards is refused), the tasks go, then the base modules, then the
// worker threads; last the loop drains.
//
// The thread is the settings manager's and the task manager's listener and
// re-checks the upload conditions on their events: it owns the upload
// module, opening and closing seeding as its gate allows, and the lag guard
// that runs while tasks exist. It is also the upload side's view of the
// tasks.
//
// The process-wide instance is SingletonEx<DownloadMainThread>.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "setting/setting_manager.h"
#include "task_manager/command_list.h"
#include "task_manager/task_manager.h"
#include "upload/upload_module.h"
#include "upload/upload_service.h"
#include "upload/upload_task_source.h"
#include "utility/asyn_handle_check.h"
#include "utility/speed_calculator.h"

class IEngineModules;
class ITaskFactory;
class QJTimerDriver;
class Setting;
class VodPlayServer;
struct TAG_FILE_SYSTEM;

// The transport glue's start parameters, from the settings.
struct PTLConfig {
  uint32_t udtPortFirst = 0, udtPortLast = 0;
  uint32_t tcpBrokerPortFirst = 0, tcpBrokerPortLast = 0;
  std::string text;  // the transport configuration text
};

class DownloadMainThread final : public SettingManagerEvent,
                                 public ITaskManagerEvent,
                                 public UploadModuleEvent,
                                 public UploadTaskSource {
 public:
  // What tests put in place of the real parts (null: the real one).
  struct Seams {
    QJTimerDriver* timerDriver = nullptr;
    std::function<int32_t()> startHashThread;  // DataCalculatorThread::Init's result
    ITaskFactory* taskFactory = nullptr;
    IEngineModules* modules = nullptr;
  };
  static void SetSeams(const Seams& seams);

  // What a host build adds to the thread's life (empty: nothing). The
  // framework library fills them when it is loaded.
  struct Extensions {
    // The last start-up step, before the command list opens: the global task
    // scheduler, then the regulated dispatcher's settings record.
    std::function<void()> afterStart;
    // The first step of the base modules' tear-down.
    std::function<void()> beforeBaseTeardown;
    // The task scheduler's hook: a task was created or released on eng_main
    // (the task count after the change).
    std::function<void(Task*, uint32_t)> taskCreated;
    std::function<void(Task*, uint32_t)> taskReleased;
    // The task manager's factory when no test seam gives one (null: the
    // engine's own).
    ITaskFactory* taskFactory = nullptr;
  };
  static void SetExtensions(const Extensions& extensions);
  static const Extensions& GetExtensions();

  // Upload triggers.
  static constexpr int32_t kTriggerUploadSwitch = 1000;
  static constexpr int32_t kTriggerNetworkType = 1001;
  static constexpr int32_t kTriggerSettingUpdate = 1002;
  static constexpr int32_t kTriggerTaskCreated = 1008;
  static constexpr int32_t kTriggerTaskReleased = 1009;
  static constexpr int32_t kTriggerVodStarted = 1011;
  static constexpr int32_t kTriggerRecheck = 200;
  static constexpr int32_t kReasonShutDown = 11;

  DownloadMainThread();
  ~DownloadMainThread();
  DownloadMainThread(const DownloadMainThread&) = delete;
  DownloadMainThread& operator=(const DownloadMainThread&) = delete;

  // From the host: starts eng_main and returns its start-up result (0 or an
  // engine code; on failure nothing is left running).
  int32_t Start();
  // From the host: shuts the thread down (see the header comment).
  void Stop();

  pthread_t thread() const { return m_thread; }
  qjdownloadlib::CommandList& Commands() { return m_commands; }
  // On eng_main.
  TaskManager* GetTaskManager() { return m_taskManager.get(); }
  SettingManager* GetSettingManager() { return m_settingManager; }
  IEngineModules* Modules() { return m_modules; }

  // The transport configuration from the settings document.
  static PTLConfig ComposePTLConfig(const Setting& setting);
  // Starts the peer transport with the engine's peer id; shut-down stops it.
  void InitPTLModule();
  void UninitPTLModule();
  const PTLConfig& GetPTLConfig() const { return m_ptlConfig; }

  // Re-checks the upload conditions for a trigger: opens uploading when the
  // module's gate allows, else closes it (the last triggers are kept).
  void OnUploadModuleUploadConditionsChanged(int32_t trigger);
  UploadModule* GetUploadModule() { return m_uploadModule.get(); }
  // A host build's own seeding in place of the engine's upload module
  // (empty: the upload module). Set once before the engine starts.
  using UploadServiceFactory = std::function<std::unique_ptr<UploadService>()>;
  static void SetUploadServiceFactory(UploadServiceFactory factory);
  UploadService* GetUploadService() { return m_uploadService.get(); }
  // Seeding's state either way: 0 uploading, 1 stopped, 2 start failed,
  // -1 none.
  int32_t GetUploadStatus() const;
  AsynHandleCheck& GetLagGuard() { return m_lagGuard; }

  // UploadModuleEvent.
  void OnUploadModuleInit(UploadModule* module, int32_t error) override;
  void OnUploadModuleUninit(UploadModule* module) override;
  void OnUploadModuleUploadConditionsChanged(UploadModule* module, int32_t reason) override;

  // UploadTaskSource.
  IUploadTask* GetTaskByGcid(const std::string& gcid) override;
  uint32_t GetTaskCount() override;
  uint32_t GetDownloadTaskCount() override;
  uint32_t GetVodFetchTaskCount() override;
  uint64_t GetEngineDownloadSpeed() override;
  int64_t GetEngineUploadLimit() override;
  std::deque<int32_t> GetUploadTriggers() const { return m_uploadTriggers; }

  void OnSettingManagerUpdate(SettingManager* manager) override;
  void OnCreateTask(TaskManager* manager, Task* task) override;
  void OnReleaseTask(TaskManager* manager, Task* task) override;
  bool PostToManager(std::function<void(TaskManager&)> fn) override;

  // The engine-wide speed limit, from the host (on eng_main).
  int32_t SetSpeedLimit(int64_t download, int64_t upload);

 private:
  static void ThreadInit(void* arg);
  static void ThreadMain(void* arg);
  int32_t StartUp();
  int32_t OnThreadInit();
  void UninitBaseModules();
  void ShutDown();
  void StopWorkerThreads();
  void StartPlayServer();
  void StopPlayServer();
  void TearDownLoop();
  void StartUploadModule();
  void StopUploadModule();
  void StopUploadService();
  // Lets the transport's answers in (for at most 3 s) while `seeding` says
  // some of seeding is still closing or the transport still closes objects.
  void LetSeedingClose(const std::function<bool()>& seeding);

  pthread_t m_thread = 0;
  int32_t m_startError = 0;
  bool m_hashThread = false;
  bool m_timer = false;
  bool m_taskMemory = false;
  bool m_ocfp = false;
  bool m_netReactor = false;
  bool m_dns = false;
  bool m_baseModules = false;
  TAG_FILE_SYSTEM* m_fs = nullptr;
  qjdownloadlib::CommandList m_commands;
  SettingManager* m_settingManager = nullptr;
  std::unique_ptr<TaskManager> m_taskManager;
  std::unique_ptr<VodPlayServer> m_playServer;
  std::unique_ptr<IEngineModules> m_ownModules;
  IEngineModules* m_modules = nullptr;
  PTLConfig m_ptlConfig;
  std::deque<int32_t> m_uploadTriggers;
  std::unique_ptr<UploadModule> m_uploadModule;
  std::unique_ptr<UploadService> m_uploadService;
  bool m_uploadInitPending = false;
  AsynHandleCheck m_lagGuard;
  SpeedCalculator m_downloadMeter{50, 100};
  Seams m_seams;
};
