// UploadModule: the framework library's older upload module. It decides
// whether seeding may run (CanUpload: the thread, the network type, the
// permission, the switch, the tasks, the byte and time budget of the
// current interval), keeps that budget, measures the upload speed and owns
// one UploadManager while uploading is on. The engine main thread's upload
// switching (FrameworkUploadService) starts and stops it with Init and
// Uninit; their results come back through the callbacks, with the owner
// data given at construction.
//
// Managers that were asked to stop stay alive until they report their end
// (the alive count); a manager that failed or ended is destroyed one loop
// turn later, never inside its own call.
//
// Engine main thread only; no locks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "Corvekit/framework/framework_upload_manager.h"
#include "Corvekit/framework/pure_upload_report.h"
#include "upload/upload_context.h"
#include "utility/pal_asyn_event.h"
#include "utility/speed_calculator.h"

class PTLInstance;
struct PtlProductInfo;
struct PtlProductInfoSet;
struct PtlTransferInfo;

namespace corvekit {

// The main thread's pair that the module and its manager ask to decide
// again (start when CanUpload allows, else stop).
class UploadSwitching {
 public:
  virtual ~UploadSwitching() = default;
  virtual void TryStartUpload() = 0;
  virtual void TryStopUpload() = 0;
};

class UploadModule : public UploadManagerEvent, public ::UploadContext, public UploadTimeSource {
 public:
  using InitCallback = void (*)(UploadModule* module, int result, void* owner);
  using UninitCallback = void (*)(UploadModule* module, void* owner);
  enum State : int32_t { kRunning = 0, kStopped = 1, kStartFailed = 2 };
  static constexpr const char* kVersionText = "4.0910.6120.3";
  static constexpr uint32_t kUpdateMs = 1000;
  static constexpr int64_t kDefaultMaxBytes = 1048576;
  static constexpr int64_t kDefaultMaxTimeMs = 60000;

  // `owner` is handed back to the callbacks; `switching` is asked to
  // decide again (null: nobody).
  UploadModule(void* owner, UploadSwitching* switching);
  ~UploadModule() override;
  UploadModule(const UploadModule&) = delete;
  UploadModule& operator=(const UploadModule&) = delete;

  void Init(PTLInstance* instance, InitCallback callback);
  // True when no manager is alive any more; else the uninit callback
  // follows the last one's end.
  bool Uninit(PTLInstance* instance, UninitCallback callback);
  bool CanUpload();

  void SetMaxUploadPipeNum(int n);
  int GetMaxUploadPipeNum() const { return m_maxUploadPipeNum; }
  void HandleTimeOut();
  void HandleUpdateUploadInfo();
  void CancelTimer();
  void AddP2pUploadBytes(long long bytes);
  void SetUploadStartTime() override;
  void AddP2pUploadTime() override;
  int64_t GetUploadInterval() const;

  // Switch, budget and control parameters.
  void SetUploadSwitch(bool on);
  bool GetUploadSwitch() const;
  // Maximum bytes and time of an interval and the interval (-1: none set
  // for each); a control interval also keeps the update timer off.
  void SetUploadControlParam(int64_t maxBytes, int64_t maxTimeMs, int64_t intervalMs);
  void ResetUploadInfo();
  void ResetUploadTime();
  int64_t GetMaxUploadBytes() const;
  int64_t GetMaxUploadTimeCost() const;
  int64_t GetRemainingUploadBytes() override;
  int64_t GetRemainingUploadTimeCost() override;
  bool CanUploadInCurrentNetWorkType() const;
  bool CanUploadForNoTask() const;

  int32_t GetState() const { return m_state; }
  int GetLastInitResult() const { return m_lastInitResult; }
  bool IsUploading() const { return m_uploading; }
  int GetAliveInstanceCount() const { return m_aliveInstanceCnt; }
  UploadManager* GetUploadManager() const { return m_manager.get(); }
  uint64_t GetIntervalBytes() const { return m_intervalBytes; }
  uint64_t GetIntervalTimeMs() const { return m_intervalTimeMs; }
  uint64_t GetIntervalStart() const { return m_intervalStart; }
  bool UpdateTimerRunning() const { return m_timerId != 0; }
  // The seven values of QJGetUploadInfo.
  void GetUploadInfo(uint64_t values[7]);
  // Tests: how a new manager is started (UploadManager::Init by default);
  // the test then reports the outcome itself.
  void SetManagerStartForTest(std::function<void(UploadManager*)> start) {
    m_startForTest = std::move(start);
  }

  // UploadTimeSource.
  uint64_t GetTotalUploadTimeMs() const override { return m_totalTimeMs; }
  void ResetTotalUploadTime() override { m_totalTimeMs = 0; }

  // UploadManagerEvent.
  void OnUploadManagerInit(UploadManager* manager, int result) override;
  void OnUploadManagerUninit(UploadManager* manager) override;
  uint64_t GetUploadSpeed() override;
  void ReevaluateUpload() override;
  ::UploadContext* GetUploadContext() override { return this; }

  // UploadContext (what the upload pipes report).
  void AddUploadBytes(uint64_t bytes, bool ipv6, bool p2p, bool firstBytes) override;
  void AddUploadTime() override { AddP2pUploadTime(); }
  void OnUploadPipeOpen(bool, bool) override {}
  bool CheckUploadControlInfo() override;
  QuotaController* GetUploadSpeedController() override {
    return m_manager != nullptr ? m_manager->GetQuotaController() : nullptr;
  }

 private:
  // The running upload's time since its clock started (0 when none runs).
  uint64_t RunningUploadMs() const;
  bool HasUploadingPipes() const {
    return m_manager != nullptr && m_manager->GetUploadingPipeCount() != 0;
  }
  void StartTimer();
  void DeleteLater(UploadManager* manager);
  static void OnTimer(uint64_t id, void* self, void*);

  void* m_owner;
  UploadSwitching* m_switching;
  InitCallback m_initCallback = nullptr;
  UninitCallback m_uninitCallback = nullptr;
  SpeedCalculator m_speed{50, 100};
  std::unique_ptr<UploadManager> m_manager;
  // Managers asked to stop that have not yet reported their end.
  std::set<UploadManager*> m_closing;
  int m_aliveInstanceCnt = 0;
  std::unique_ptr<PtlProductInfoSet> m_productInfo;
  std::unique_ptr<PtlProductInfo> m_product;
  std::unique_ptr<PtlTransferInfo> m_transferInfo;
  std::string m_appId;
  // Control parameters.
  bool m_controlSwitch = false;
  int64_t m_controlMaxBytes = -1;
  int64_t m_controlMaxTimeMs = -1;
  int64_t m_controlIntervalMs = -1;
  bool m_controlSwitchSet = false;
  bool m_controlIntervalSet = false;
  bool m_controlBudgetSet = false;
  // The current interval.
  uint64_t m_intervalBytes = 0;
  uint64_t m_intervalTimeMs = 0;
  uint64_t m_intervalStart = 0;
  uint64_t m_totalTimeMs = 0;
  uint64_t m_uploadStart = 0;
  bool m_uploading = false;
  uint64_t m_timerId = 0;
  int32_t m_state = kStopped;
  int m_lastInitResult = 0;
  int m_maxUploadPipeNum = -1;
  std::function<void(UploadManager*)> m_startForTest;
  SdAsynEventManager m_events;
};

}  // namespace corvekit
