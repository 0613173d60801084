// UploadManager: runs seeding while the upload module has it open. It owns
// the acceptor, decides for every upload pipe whether it may be served
// (interval budget, global and per-task pipe limits, a file that opens),
// ties it to its upload file, closes pipes that must stop, drives the IPv6
// ping client and, when shut down, tells the module only after every pipe
// and the acceptor are gone. A pipe's error is handled one loop turn
// later, so a pipe is never deleted inside its own call.
//
// Engine main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>

#include "upload/p2p_pipe_acceptor.h"
#include "upload/ping_client_ipv6.h"
#include "upload/upload_file_manager.h"
#include "upload/upload_pipe.h"
#include "utility/pal_asyn_event.h"

class CompleteFileStorage;
class PTLInstance;
class UploadContext;
class UploadManager;

class UploadManagerEvent {
 public:
  virtual ~UploadManagerEvent() = default;
  virtual void OnUploadManagerInit(UploadManager* manager, int32_t error) = 0;
  virtual void OnUploadManagerUninit(UploadManager* manager) = 0;
};

class UploadManager : public P2pPipeAcceptorEvent, public UploadPipeEvent {
 public:
  enum State : uint8_t { kStarting = 0, kRunning = 1, kShuttingDown = 3, kIdle = 4 };
  static constexpr uint8_t kRefuseBusy = 106;
  static constexpr uint8_t kRefuseNoFile = 102;
  static constexpr int32_t kDefaultMaxPipes = 30;
  // A pipe whose peer takes nothing for this long gives its slot back; the
  // same time a downloader waits for an answer to its REQUEST.
  static constexpr int64_t kDefaultStallMs = 30000;

  UploadManager(UploadManagerEvent* listener, UploadContext* context);
  ~UploadManager() override;
  UploadManager(const UploadManager&) = delete;
  UploadManager& operator=(const UploadManager&) = delete;

  int32_t Init(PTLInstance* instance);
  bool Uninit();
  UploadListenPorts GetListenPorts() const;
  int32_t StopPureUpload(const std::string& path, uint64_t size);
  void OnMaxUploadPipeLimitChanged(int32_t limit);
  void OnTimer(uint64_t seconds);
  int32_t GetGlobalMaxUploadPipeLimit() const;
  int32_t GetTaskMaxUploadPipeLimit() const;
  // "upload" / "int64_upload_pipe_stall_timeout_ms"; -1: never.
  int64_t GetPipeStallTimeoutMs() const;
  void PipeJoinWithFile(UploadFile* file, UploadPipe* pipe);

  // P2pPipeAcceptorEvent.
  void OnP2pPipeAcceptorInit(int32_t error) override;
  void OnP2pPipeAcceptorUninit() override;
  void OnP2pPipeAcceptorAccept(P2pUploadPipe* pipe) override;
  // Admits or refuses a pipe (any upload pipe; the acceptor hands P2P ones).
  void AcceptPipe(UploadPipe* pipe);

  // UploadPipeEvent.
  void OnUploadPipeError(UploadPipe* pipe, int32_t code) override;

  uint8_t GetState() const { return m_state; }
  size_t UploadingPipeCount() const { return m_uploading.size(); }
  size_t RejectedPipeCount() const { return m_rejected.size(); }
  UploadFileManager* GetFileManager() const { return m_files.get(); }
  P2pPipeAcceptor* GetAcceptor() const { return m_acceptor.get(); }
  PingClientIPv6& GetPingClient() { return m_ping; }
  // Tests: the store the files come from (the engine's local-resource
  // store by default).
  void SetStore(CompleteFileStorage* store) { m_store = store; }
  // Tests: starting with an acceptor that the test reports for.
  void StartForTest() {
    m_state = kStarting;
    m_acceptor = std::make_unique<P2pPipeAcceptor>(this, m_context);
  }

 private:
  void Refuse(UploadPipe* pipe, uint8_t code);
  void HandlePipeError(UploadPipe* pipe, int32_t code);
  void RemovePipe(UploadPipe* pipe);
  void CloseAndRemove(UploadPipe* pipe);
  void DestroyPipe(UploadPipe* pipe);
  void CheckShutDown();
  void CloseAllPipe();
  void SetStoreUploadSwitch(bool on);

  UploadManagerEvent* m_listener;
  UploadContext* m_context;
  CompleteFileStorage* m_store = nullptr;
  std::unique_ptr<UploadFileManager> m_files;
  std::unique_ptr<P2pPipeAcceptor> m_acceptor;
  PingClientIPv6 m_ping;
  uint8_t m_state = kIdle;
  std::unordered_set<UploadPipe*> m_uploading;
  std::unordered_set<UploadPipe*> m_rejected;
  std::set<UploadPipe*> m_failed;
  int32_t m_outterMaxUploadPipeLimit = -1;
  AsynExecutor m_executor;
};
