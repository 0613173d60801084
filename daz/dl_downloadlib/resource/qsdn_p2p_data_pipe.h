// QsdnP2pDataPipe: the pipe of a peer reached through the QSDN edge-node
// network rather than the peer wire protocol. It has no socket of its own:
// it opens a QSDN reader client for the peer and the file (QSDNWrapper),
// asks it for one range at a time and hears back, on the engine thread, its
// state, the ranges the peer holds, and data.
//
// When the task has no memory or speed budget for arriving data, the data
// is kept in arrival order, the reader client is paused (quota 0) and the
// kept blocks are offered again every 300 ms; the client runs unlimited
// again once they are all placed. The pipe never reconnects.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "qsdn/qsdn_wrapper.h"
#include "resource/p2p_resource.h"

class QsdnP2pDataPipe : public BaseP2pDataPipe, public QSDNWrapper::PipeCallback {
 public:
  static constexpr uint32_t kRetryMs = 300;
  static constexpr int32_t kOpenTimeoutDefaultMs = 30000;
  static constexpr int32_t kErrOpenTimeout = 304;
  static constexpr int32_t kErrLayerNoFile = 3018;
  static constexpr uint8_t kLayerConnected = 0;
  static constexpr uint8_t kLayerFailed = 1;

  QsdnP2pDataPipe(IP2pDataPipeEventListener* listener, P2P_RESOURCE* resource,
                  IDataMemoryManager* memory, IDataMemoryFree* memoryFree,
                  IDataManagerWriteData* writer);
  ~QsdnP2pDataPipe() override;

  DATA_PIPE_TYPE GetPipeType() const override { return DPT_P2P; }
  DATA_PIPE_STATE GetPipeState() const override { return m_state; }
  int Close() override;
  int SubOpen() override;
  RangeQueue GetCanDownloadRange() override { return m_peerRanges; }
  int SubChangeRanges(const RangeQueue* ranges) override;
  int UncompleteRanges(range* out) override;
  int RecvedRanges(RangeQueue* out) override;

  // QSDNWrapper::PipeCallback
  void OnStateChange(uint8_t state, int32_t error) override;
  void OnRecvData(uint64_t position, uint64_t length, const char* data) override;
  void OnFileInfoResult(uint64_t fileSize, const RangeQueue& ranges) override;

  // The peer id the QSDN layer knows the peer by: the last character
  // becomes "A" for "P", "U" and "V", "B" for any other.
  static std::string GetQsdnPeerID(const std::string& peerId);

  // Timer entry points (public for tests driving a manual clock).
  void OnOpenTimeout();
  void OnRetryTimeout();
  uint64_t OpenTimerId() const { return m_openTimer; }
  uint64_t RetryTimerId() const { return m_retryTimer; }
  size_t PendingBlocks() const { return m_pending.size(); }

 private:
  struct RecvDataCache {
    uint64_t position = 0;
    uint64_t length = 0;
    std::unique_ptr<char[]> bytes;
  };
  bool IsPcdn() const { return m_resource != nullptr && m_resource->peerFlag == 2; }
  // A buffer within the task's budget, charged to it; null when none.
  char* TakeBuffer(uint64_t length);
  void Deliver(char* buffer, uint64_t position, uint64_t length, const char* data);
  void StartRetryTimer();
  void CancelTimer(uint64_t& id);
  void StatPipeOpen();
  void StatPipeConnected();
  void StatPipeDataRecved(uint64_t bytes);
  void StatPipeBeforeClose();
  void StatPipeFailureExit(int32_t code);
  void RecordConnectError(int32_t code);
  static void TimerCallback(uint64_t id, void* user1, void* user2);

  IP2pDataPipeEventListener* m_listener;
  P2P_RESOURCE* m_resource;
  DATA_PIPE_STATE m_state = DPS_INITIAL;
  __QSDN_SAFE_HANDLE_QSDN_READER_CLIENT m_client = nullptr;
  RangeQueue m_peerRanges;
  RangeQueue m_request;
  RangeQueue m_recvedThisRequest;
  RangeQueue m_recved;
  std::deque<RecvDataCache> m_pending;
  uint64_t m_openTimer = 0;
  uint64_t m_retryTimer = 0;
  bool m_statStarted = false;
  bool m_firstBytes = true;
};
