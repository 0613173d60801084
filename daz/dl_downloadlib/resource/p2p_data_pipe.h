// P2pDataPipe: the download pipe of one peer resource. It borrows a
// P2pPipe (one connection to the peer) from the pipe manager, opens its
// download side, asks it for one range at a time, takes the data within the
// task's memory and speed limits and reports every step to its resource
// (IP2pDataPipeEventListener), which posts them as events.
//
// The bandwidth evaluator uses it too: RequestBWInfo asks the peer for its
// network information; the answer (OnNetInfoAnswer) and the handshake
// notice (OnHandshakeSucc) go to the process's network-information
// listener, when one is set.
#pragma once

#include <cstdint>
#include <string>

#include "data_pipe/p2p_pipe.h"
#include "resource/p2p_resource.h"
#include "utility/qj_errno.h"

class P2pDataPipe;
class P2pPipeManager;
class RelayPeer;

class IP2pNetInfoListener {
 public:
  virtual void AddNetInfo(const std::string& json, unsigned long long pipeId) = 0;
  virtual void NotifyHandshakeSucc(P2pDataPipe* pipe) = 0;

 protected:
  ~IP2pNetInfoListener() = default;
};

class P2pDataPipe : public BaseP2pDataPipe, public P2pPipeDownloadEvent {
 public:
  static constexpr int32_t kErrNoPipe = QJ_ERR_NO_MEMORY;
  // The default of the open timeout (OpenTimeoutMs).
  static constexpr uint32_t kConnectTimeoutMs = 40000;
  static constexpr uint32_t kRecvTimeoutMs = 30000;
  static constexpr uint32_t kExtraBWInfo = 0x20006;

  // A pipe of no resource (fakes of the bandwidth evaluator derive from it).
  P2pDataPipe(IDataMemoryManager* memory, IDataMemoryFree* memoryFree,
              IDataManagerWriteData* writer)
      : BaseP2pDataPipe(memory, memoryFree, writer) {}
  // The pipe of `resource` (its record, shared), reporting to `listener`;
  // `manager` lends the connection.
  P2pDataPipe(IP2pDataPipeEventListener* listener, P2P_RESOURCE* resource, P2pPipeManager* manager,
              IDataMemoryManager* memory, IDataMemoryFree* memoryFree,
              IDataManagerWriteData* writer);
  ~P2pDataPipe() override;

  DATA_PIPE_TYPE GetPipeType() const override { return DPT_P2P; }
  DATA_PIPE_STATE GetPipeState() const override { return m_state; }
  uint16_t GetPipeFamily() const override;
  int Close() override;
  bool Cancel() override;
  int SubOpen() override;
  RangeQueue GetCanDownloadRange() override;
  int SubChangeRanges(const RangeQueue* ranges) override;
  int UncompleteRanges(range* out) override;
  int RecvedRanges(RangeQueue* out) override;
  bool ReachedSource() const override { return m_reachedPeer; }
  int TakeNextRange(const range& r) override;

  // Sends the network-information request; 0 when it went out.
  virtual int RequestBWInfo();

  // The relay this pipe connects through (kept, not owned; marked in use
  // until the pipe closes). Set before Open.
  void SetRelayPeer(RelayPeer* relay);
  RelayPeer* GetRelayPeer() const { return m_relay; }
  // A relay connection that never reached the relay counts against it; at
  // this count the relay is given up, below it the relay rests 30 s.
  static constexpr uint32_t kRelayFailuresToAbandon = 8;
  static constexpr uint32_t kRelayCoolingSeconds = 30;
  static constexpr int32_t kErrRelayPath = 11322;

  // P2pPipeDownloadEvent
  uint8_t OnP2pPipeRecvExtraData(P2pPipe* pipe, const P2pCmdExtraData& cmd) override;
  void OnP2pPipeRecvHandshakeResp(P2pPipe* pipe, const P2pCmdHandShakeResponse& cmd) override;
  void OnP2pPipeConnectedToRemotePeer(P2pPipe* pipe) override;
  void OnP2pPipeConnectedToRelayPeer(P2pPipe* pipe) override;
  void OnP2pPipeDownloadIdle(P2pPipe* pipe) override;
  void OnP2pPipeDownloadWaiting(P2pPipe* pipe) override;
  void OnP2pPipeDownloadFailed(P2pPipe* pipe, int32_t code) override;
  bool OnP2pPipeDownloadRange(P2pPipe* pipe, range& r, char* data) override;

  void OnNetInfoAnswer(const std::string& json) {
    if (IP2pNetInfoListener* listener = Listener()) listener->AddNetInfo(json, m_ullPipeId);
  }
  void OnHandshakeSucc() {
    if (IP2pNetInfoListener* listener = Listener()) listener->NotifyHandshakeSucc(this);
  }

  // The process's listener (null: answers are dropped). Main thread only.
  static IP2pNetInfoListener*& Listener() {
    static IP2pNetInfoListener* listener = nullptr;
    return listener;
  }

  // The delay before refused data is offered again: 300-599 ms, a tenth
  // of it for a peer-hub resource, half of it for any other.
  static uint32_t RetryDelayMs(uint32_t random, uint32_t resComeFrom);
  // Timer entry points (public for tests driving a manual clock).
  void OnMainTimeout();
  void OnRetryTimeout();
  uint64_t MainTimerId() const { return m_mainTimer; }
  uint64_t RetryTimerId() const { return m_retryTimer; }
  P2pPipe* GetP2pPipe() const { return m_pipe; }

 protected:
  DATA_PIPE_STATE m_state = DPS_INITIAL;

 private:
  enum TimerKind {
    kTimerNone = 0,
    kTimerConnect = 1,
    kTimerSend = 2,
    kTimerRecv = 3,
    kTimerCancel = 4
  };
  void StartMainTimer(TimerKind kind, uint32_t ms);
  void CancelTimers();
  // Refused by the memory (not for want of allowance): the next buffer
  // given back to the thread's pool offers the block again at once instead
  // of at the retry timer's end; the timer stays for the allowance, which
  // no buffer brings.
  void WaitForFreedBuffer();
  void StopWaitingForBuffer();
  static void OnDataBufferFreed(void* self);
  void FailureExit(int32_t code);
  // The relay's record of this pipe's outcome, once.
  void StatRelayResult(int32_t result);
  // A DCDN node's pipe (origin kind 128): its first bytes mark the node as
  // one that delivered; its average speed over its life is averaged into the
  // task's "DcdnPipeDownloadSpeed" when its ranges are all in and when it
  // closes after it had started downloading.
  void StatDcdnFirstBytes();
  void StatDcdnPipeSpeed();
  // A DCDN node's connect time, once connected, into the task's average.
  void StatDcdnPipeOpenCost();
  static void TimerCallback(uint64_t id, void* user1, void* user2);

  IP2pDataPipeEventListener* m_listener = nullptr;
  P2P_RESOURCE* m_resource = nullptr;
  P2pPipeManager* m_manager = nullptr;
  P2pPipe* m_pipe = nullptr;
  RangeQueue m_assigned;
  RangeQueue m_current;
  RangeQueue m_recved;
  uint64_t m_mainTimer = 0;
  TimerKind m_mainKind = kTimerNone;
  uint64_t m_retryTimer = 0;
  bool m_waitingForBuffer = false;
  RelayPeer* m_relay = nullptr;
  bool m_connectedToRelay = false;
  // A connection to the peer itself opened (direct, or through the relay).
  bool m_reachedPeer = false;
  bool m_relayResultStated = false;
  // Asking ahead: a range asked behind the outstanding one (from this
  // position on), whether the dispatcher was asked for it, when the
  // current request went out and how long it took to bring its first data.
  bool m_hasAhead = false;
  uint64_t m_aheadPos = 0;
  bool m_askedAhead = false;
  uint64_t m_requestSentMs = 0;
  bool m_requestAnswered = false;
  uint64_t m_requestLatencyMs = 0;
  // After a block is taken: asks for the next range once what is left of
  // the request would arrive within about two of its round trips.
  void MaybeAskAhead(uint64_t now);
  // A range was asked of the peer.
  bool m_downloadStarted = false;
};
