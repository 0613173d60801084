// UploadManager: the framework library's seeding while uploading is on. The
// upload module owns one; it listens for peers through the P2P upload
// acceptor, takes or refuses each upload pipe the acceptor hands it (the
// interval's budget, the pipe limits of the settings, a file that opens),
// joins taken pipes to their upload file, paces them with a shared quota
// and feeds the IPv6 ping client every second. It reaches the module, the
// tasks and the local-resource store directly.
//
// A pipe that fails is handled one loop turn later, and an acceptor that
// ended is destroyed a turn later too, so that nothing is deleted inside its
// own call. Stopping ends once the acceptor has reported its end and no
// pipe or open file is left; the module is then told.
//
// Engine main thread only; no locks.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <unordered_set>
#include <vector>

#include "Corvekit/framework/p2p_upload_acceptor.h"
#include "upload/ping_client_ipv6.h"
#include "upload/upload_file_manager.h"
#include "upload/upload_pipe.h"
#include "upload/upload_speed_controller.h"
#include "utility/pal_asyn_event.h"

class CompleteFileStorage;
class UploadContext;

namespace corvekit {

class UploadManager;

// What the manager asks and tells its module.
class UploadManagerEvent {
 public:
  virtual ~UploadManagerEvent() = default;
  virtual void OnUploadManagerInit(UploadManager* manager, int result) = 0;
  virtual void OnUploadManagerUninit(UploadManager* manager) = 0;
  // The interval's budget: -1 unlimited, 0 used up.
  virtual int64_t GetRemainingUploadBytes() = 0;
  virtual int64_t GetRemainingUploadTimeCost() = 0;
  virtual void SetUploadStartTime() = 0;
  virtual void AddP2pUploadTime() = 0;
  virtual uint64_t GetUploadSpeed() = 0;
  // A peer was turned away for want of budget: the main thread decides
  // again whether uploading stays on.
  virtual void ReevaluateUpload() = 0;
  // What the upload pipes count their bytes with and ask about the budget.
  virtual UploadContext* GetUploadContext() = 0;
};

class UploadManager : public P2PUploadAcceptorEvent, public UploadPipeEvent {
 public:
  static constexpr uint32_t kTimerMs = 1000;

  explicit UploadManager(UploadManagerEvent* event);
  ~UploadManager() override;
  UploadManager(const UploadManager&) = delete;
  UploadManager& operator=(const UploadManager&) = delete;

  // Starts the acceptor; the outcome reaches the module as
  // OnUploadManagerInit, perhaps before Init returns.
  void Init(PTLInstance* instance);
  // True when it ended at once; else the module hears OnUploadManagerUninit.
  bool Uninit();

  size_t GetUploadingPipeCount() const { return m_uploading.size(); }
  size_t GetUploadingFileCount() const;
  int GetMaxUploadPipeNum() const;
  int GetTaskUploadPipeNum() const;
  void SetMaxUploadPipeNum(int n);
  void SetPreUploadSpeedLimit();
  void SetUploadSpeedLimit(long long limit);
  UploadFileManager* GetUploadFileManager() const { return m_files.get(); }
  P2PUploadAcceptor* GetAcceptor() const { return m_acceptor.get(); }
  QuotaController* GetQuotaController() { return m_speed.GetQuotaController(); }
  size_t RejectedPipeCount() const { return m_rejected.size(); }
  bool IsUninitializing() const { return m_uninitializing; }
  // One timer tick: the pipe control step, then the ping client.
  void OnTimer();

  // P2PUploadAcceptorEvent.
  void OnP2PUploadAcceptorInit(int result) override;
  void OnP2PUploadAcceptorUninit() override;
  int OnP2PUploadAcceptorAccept(P2pUploadPipe* pipe) override;
  // Takes or refuses any upload pipe (the acceptor hands P2P ones): 0
  // taken, 1 refused.
  int AcceptPipe(UploadPipe* pipe);

  // UploadPipeEvent.
  void OnUploadPipeError(UploadPipe* pipe, int32_t code) override;

  // Tests: the store the files come from (the engine's local-resource
  // store by default) and the pipe manager the acceptor listens to.
  void SetStore(CompleteFileStorage* store) { m_store = store; }
  void SetPipeManager(P2pPipeManager* manager) { m_pipeManager = manager; }
  // The module goes while this manager still waits for its acceptor's end:
  // nothing is told any more.
  void DetachEvent() { m_event = nullptr; }
  // Tests: an acceptor that is never started, whose end the test reports
  // (OnP2PUploadAcceptorInit, OnP2PUploadAcceptorUninit).
  void StartForTest() { m_acceptor = std::make_unique<P2PUploadAcceptor>(this, nullptr); }

 private:
  void Refuse(UploadPipe* pipe, uint8_t reason);
  void HandlePipeError(UploadPipe* pipe, int32_t code);
  void CloseAndRemove(UploadPipe* pipe);
  void RemovePipe(UploadPipe* pipe);
  void CloseAllPipes();
  void CheckShutDown();
  bool Ended() const;
  void RetireAcceptor();
  void DropRetired();
  void Reevaluate();
  void StartTimer();
  void StopTimer();
  static void OnTimerCallback(uint64_t id, void* self, void*);

  UploadManagerEvent* m_event;
  std::unique_ptr<P2PUploadAcceptor> m_acceptor;
  std::unique_ptr<UploadFileManager> m_files;
  UploadSpeedController m_speed;
  PingClientIPv6 m_ping;
  std::unordered_set<UploadPipe*> m_uploading;
  std::set<UploadPipe*> m_uploadingOrdered;
  std::unordered_set<UploadPipe*> m_rejected;
  std::set<UploadPipe*> m_failed;
  uint64_t m_timerId = 0;
  bool m_uninitializing = false;
  bool m_inUninit = false;
  int m_maxUploadPipeNum = -1;
  CompleteFileStorage* m_store = nullptr;
  P2pPipeManager* m_pipeManager = nullptr;
  std::vector<std::unique_ptr<P2PUploadAcceptor>> m_retired;
  AsynExecutor m_executor;
};

}  // namespace corvekit
