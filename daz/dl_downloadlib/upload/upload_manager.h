// UploadManager: runs seeding while the upload module has it open. It owns
// the acceptor, decides for every upload pipe whether it may be served
// (interval budget, global and per-task pipe limits, a file that opens),
// ties it to its upload file, closes pipes that must stop, gives the slot
// of a peer that has stopped taking data to a newcomer, drives the IPv6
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
#include <vector>

#include "upload/p2p_pipe_acceptor.h"
#include "upload/ping_client_ipv6.h"
#include "upload/upload_file_manager.h"
#include "upload/upload_pipe.h"
#include "utility/pal_asyn_event.h"

class CompleteFileStorage;
class PTLInstance;
class UploadContext;
class UploadManager;
class IUploadTask;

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
  // When every slot is taken, a pipe whose peer has taken nothing for this
  // long gives its slot to a new peer at once. Long enough that a peer whose
  // engine pauses for its disk or a collection of its memory (a second or
  // two) keeps its slot; short enough that a peer refused as busy gets in
  // when it asks again, 10 s later: whoever held the slot without reading
  // at its first try has then stalled for longer than this.
  static constexpr int64_t kPreemptStallMs = 5000;

  // A held slot as the choice of the one to give up sees it.
  struct SlotHolder {
    UploadPipe* pipe;
    uint64_t pipeId;
    int64_t stalledMs;   // UploadPipe::StalledMs; -1 not stalled
    bool countsForTask;  // it counts against the newcomer's task's limit
  };
  // The slot a newcomer takes when a limit is reached: the holder stalled
  // longest, of those stalled at least `minStallMs` (the lower pipe id when
  // two stalled as long); with `taskFull` (the newcomer's task is at its
  // limit) only one that counts against that task frees a slot. Null when
  // no holder is stalled long enough: the newcomer is refused.
  static UploadPipe* ChoosePipeToPreempt(const std::vector<SlotHolder>& holders, int64_t minStallMs,
                                         bool taskFull);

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
  // kPreemptStallMs, or the stall time-out when that is shorter: a pipe the
  // timer would close anyway gives its slot up too.
  int64_t GetPreemptStallMs() const;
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
  // Frees slots held by stalled pipes until a newcomer for `gcid` (of
  // `task`, or none) fits in the global and the task's limit; false when
  // it does not.
  bool MakeRoom(const std::string& gcid, const IUploadTask* task);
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
