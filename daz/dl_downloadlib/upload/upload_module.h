// UploadModule: the gatekeeper of seeding. It decides whether the engine may
// serve file data to peers at all (CanUpload), owns the upload manager while
// uploading is open, keeps the per-interval budget of bytes and uploading
// time, measures and caps the upload speed, and reports the statistics
// "PureUpload". Its listener (the engine main thread) asks CanUpload
// whenever a condition may have changed and then calls Init or Uninit.
//
// Engine main thread only; no locks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "upload/upload_context.h"
#include "upload/upload_manager.h"
#include "utility/upload_module_state.h"
#include "utility/upload_open_state.h"
#include "upload/upload_speed_controller.h"
#include "utility/pal_asyn_event.h"
#include "utility/speed_calculator.h"

class PTLInstance;
struct PtlProductInfoSet;
struct PtlProductInfo;
struct PtlTransferInfo;
class UploadModule;

class UploadModuleEvent {
 public:
  virtual ~UploadModuleEvent() = default;
  virtual void OnUploadModuleInit(UploadModule* module, int32_t error) = 0;
  virtual void OnUploadModuleUninit(UploadModule* module) = 0;
  virtual void OnUploadModuleUploadConditionsChanged(UploadModule* module, int32_t reason) = 0;
};

// The host's brief view: five 32-bit fields.
struct UploadBriefInfo {
  int32_t lastInitError = 0;
  int32_t status = 1;
  uint32_t historyCount = 0;
  uint32_t closedCount = 0;
  uint32_t openCount = 0;
};

class UploadModule : public UploadContext,
                     public UploadManagerEvent,
                     public IUploadOpenStateReceiver,
                     public UploadModuleState::Source {
 public:
  static constexpr int32_t kSuccess = 9000;
  static constexpr int32_t kInvalidParam = 9112;
  static constexpr int32_t kNotOpen = 9701;
  static constexpr const char* kEngineVersion = "5.1020.7310.4";

  explicit UploadModule(UploadModuleEvent* listener);
  ~UploadModule() override;
  UploadModule(const UploadModule&) = delete;
  UploadModule& operator=(const UploadModule&) = delete;

  void PostCreate();
  void PreDelete();
  void Init();
  bool Uninit();
  bool IsUninitializing() const { return m_aliveInstanceCount > 0 && m_uploadManager == nullptr; }
  bool CanUpload(int32_t& reason);
  bool GetUploadSwitch() const;
  void SetUploadSwitch(bool on);
  bool CanUploadForNoTask() const;
  void SetUploadSpeedLimit(int64_t bytesPerSecond);
  void SetMaxUploadPipeLimit(int32_t count);
  int32_t SetUploadControlParam(int64_t maxBytes, int64_t maxTimeCost, int64_t interval,
                                bool forNoTask, int32_t netType);
  int32_t SetUploadInfo(int64_t bytes, int64_t timeCost, uint64_t intervalStart);
  int32_t GetUploadInfo(int64_t& bytes, int64_t& timeCost, uint64_t& intervalStart,
                        int64_t& maxBytes, int64_t& maxTimeCost, int64_t& interval,
                        uint64_t& speed);
  int32_t ResetUploadInfo();
  int32_t GetUploadBriefInfo(UploadBriefInfo& out);
  int32_t GetUploadFileInfoList(_UploadFileInfo* list, uint32_t* count);
  int32_t StopPureUpload(const std::string& path, uint64_t size);
  void AddUploadStateChangeReason(int32_t code, bool mapTrigger);
  // The reasons as the report text ("107|12"), oldest first; drained.
  std::string DrainUploadStateChangeReasons();
  int32_t GetStatus() const { return m_status; }
  uint32_t AliveInstanceCount() const { return m_aliveInstanceCount; }
  UploadManager* GetUploadManager() const { return m_uploadManager.get(); }
  void OnTimer();

  // The network rule: may a peer of network type `current` upload when
  // `allowed` is the allowed type.
  static bool NetworkAllows(int32_t allowed, int32_t current);
  // The speed cap at opening from the engine limit and the setting (-1
  // unlimited).
  static int64_t SpeedCap(int64_t engineLimit, int64_t settingLimit);
  static int32_t MapTrigger(int32_t trigger);

  // IUploadOpenStateReceiver.
  void NotifyUploadOpenState(bool open, int32_t playType) override;

  // UploadContext.
  void AddUploadBytes(uint64_t bytes, bool ipv6, bool p2p, bool firstBytes) override;
  void AddUploadTime() override;
  void OnUploadPipeOpen(bool ipv6, bool p2p) override;
  bool CheckUploadControlInfo() override;
  uint64_t GetUploadSpeed() override;
  QuotaController* GetUploadSpeedController() override {
    return m_speedController.GetQuotaController();
  }

  // UploadManagerEvent.
  void OnUploadManagerInit(UploadManager* manager, int32_t error) override;
  void OnUploadManagerUninit(UploadManager* manager) override;

  // UploadModuleState::Source.
  bool CurrentUploadSwitch() override { return GetUploadSwitch(); }
  int32_t CurrentOpenState() override { return m_status; }

  // Tests: where the transport instance comes from (the engine's by default).
  void SetPTLInstanceSource(std::function<PTLInstance*()> source) { m_ptl = std::move(source); }

 private:
  int32_t InitP2PUpload();
  void InitUploadSpeedLimit();
  void ReadCoreControl();
  bool CheckCoreControl(int32_t& reason);
  void UpdateUploadInfo();
  bool CheckInterval() const;
  int64_t EffectiveMaxBytes() const;
  int64_t EffectiveMaxTimeCost() const;
  int64_t EffectiveInterval() const;
  int32_t AllowedNetworkType() const;
  int64_t RunningSegment() const;
  size_t UploadingPipeCount() const;
  void Notify(int32_t reason);
  void StartReportStat();
  void StopReportStat();
  void StartTimer();
  void StopTimer();
  static void OnTimerCallback(uint64_t id, void* user1, void* user2);
  PTLInstance* Instance() const;
  void DeleteLater(UploadManager* manager);
  void StatAdd(const char* key, int64_t value);

  UploadModuleEvent* m_eventListener;
  SpeedCalculator m_speedMeter{50, 100};
  UploadSpeedController m_speedController;
  int32_t m_status = 1;
  int32_t m_lastInitError = 0;
  std::unique_ptr<UploadManager> m_uploadManager;
  uint32_t m_aliveInstanceCount = 0;
  std::unique_ptr<PtlProductInfoSet> m_productInfo;
  std::unique_ptr<PtlProductInfo> m_product;
  std::unique_ptr<PtlTransferInfo> m_transferInfo;
  std::string m_appId;
  uint64_t m_timerId = 0;
  bool m_switchSet = false;
  bool m_switch = false;
  // Control parameters.
  bool m_controlSet = false;
  int64_t m_ctrlMaxBytes = 0, m_ctrlMaxTimeCost = 0, m_ctrlInterval = 0;
  bool m_ctrlForNoTask = false;
  int32_t m_ctrlNetType = 0;
  // Core-control thresholds.
  int32_t m_forDownloadTask = -1, m_forVodTask = -1, m_minSystemVersion = -1, m_forPlayOpen = -1;
  float m_minBattery = -1, m_maxTemperature = -1;
  int64_t m_minTotalMemory = -1;
  uint32_t m_batteryObserver = 0, m_temperatureObserver = 0;
  // Interval accounting.
  int64_t m_uploadBytes = 0;
  int64_t m_uploadTimeCost = 0;
  uint64_t m_uploadIntervalStart = 0;
  int64_t m_unreportedTime = 0;
  uint64_t m_uploadingSince = 0;
  // Statistics.
  uint32_t m_reportId = 0;
  uint64_t m_nextReportTick = 0;
  uint64_t m_onlineSince = 0;
  bool m_fullStat = true;
  std::vector<int32_t> m_reasons;
  bool m_playOpen = false;
  int32_t m_playOpenKind = -1;
  std::function<PTLInstance*()> m_ptl;
  SdAsynEventManager m_events;  // managers that ended, deleted a turn later
};
