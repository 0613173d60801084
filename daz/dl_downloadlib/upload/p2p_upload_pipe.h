// P2pUploadPipe: serves one remote downloader over the upload side of a
// P2pPipe. It queues the remote's REQUESTs, reads each range from the
// upload file in blocks of at most 32768 bytes, and answers with
// REQUEST_RESP chunks as large as the remote's REQUEST says it takes
// (its package size; 16384 bytes when it names none), at most a block,
// each chunk paced by the shared upload quota. A block's buffer is shared
// by its chunks and given back once, when the last of them is sent.
// Every response costs the downloader's engine thread its framing, a
// buffer and a hand-over to its data manager: a fast transfer in 16 KiB
// pieces when the remote takes 32 KiB (what every engine asks) spent
// a third to a half more of that thread than in whole blocks.
//
// Up to kReadAhead blocks are under way at once, each being read or sent:
// the next reads start while earlier blocks are still going out, so that
// neither a file read nor a send completion stalls the stream. A block
// comes back only when the peer has acknowledged it, after two thread
// hand-offs, so the blocks under way cover the transport's window and
// what it sends while those hand-offs take their time (1.5 MiB, above
// the UDT congestion window's 1.25 MiB cap). Blocks go out in the order
// they were taken from the queue; requests queued behind a full window
// merge as they wait.
//
// Engine main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <map>

#include "data_pipe/p2p_pipe.h"
#include "upload/upload_pipe.h"
#include "utility/qj_errno.h"

class UploadContext;

class P2pUploadPipe : public UploadPipe, public P2pPipeUploadEvent {
 public:
  enum P2pUpLoadPipeState : uint8_t {
    kInitial = 0,
    kOpen = 1,
    kReadingData = 2,
    kSendingData = 3,
    kIdle = 4,
    kStop = 5,
    kClosed = 6,
  };
  static const char* GetStateName(uint8_t state);

  static constexpr int32_t kErrState = QJ_ERR_NOT_ALLOWED_NOW;
  static constexpr int32_t kErrNotAllowed = QJ_ERR_UPLOAD_NOT_ALLOWED;
  static constexpr int32_t kErrRemoteFin = 11302;
  static constexpr int32_t kErrRejectLinger = 304;
  static constexpr uint8_t kReadError = 104;
  static constexpr uint64_t kReadBlock = 32768;
  // The chunk for a remote that names no package size.
  static constexpr uint64_t kChunk = 16384;
  static constexpr size_t kReadAhead = 48;
  static constexpr uint32_t kRefreshMs = 5000;
  static constexpr uint32_t kLingerMs = 10000;
  static constexpr int64_t kDefaultPipeBytes = 2097152;

  struct P2P_UPLOAD_BLOCK {
    uint64_t sent = 0;
    uint64_t done = 0;
    uint64_t position = 0;
    uint64_t length = 0;
    int32_t references = 0;
    char* data = nullptr;
    bool reading = false;  // its file read is under way
    bool refused = false;  // the file refused its read; answered 104
  };

  P2pUploadPipe(P2pPipe* pipe, UploadContext* context);
  ~P2pUploadPipe() override;
  P2pUploadPipe(const P2pUploadPipe&) = delete;
  P2pUploadPipe& operator=(const P2pUploadPipe&) = delete;

  // DataReaderEvent.
  void OnDataReaderRead(int32_t result, const range& requested, const range& read,
                        char* data) override;
  void OnDataReaderError(int32_t code) override;
  void OnDataReaderSwitchToPureUpload() override;

  // UploadPipe.
  int32_t Open() override;
  int32_t Stop() override;
  int32_t Close() override;
  int32_t Accept() override;
  int32_t Reject(uint8_t reason) override;
  bool CanUpload() override;
  bool IsIPv6() const override { return m_ipv6; }
  int64_t StalledMs(uint64_t nowMs) const override;

  // P2pPipeUploadEvent.
  uint8_t OnP2pPipeRecvExtraData(P2pPipe* pipe, const P2pCmdExtraData& cmd) override;
  void OnP2pPipeRecvExtraDataResp(P2pPipe* pipe, const P2pCmdExtraDataResponse& cmd) override;
  void OnP2pPipeRecvRelay(P2pPipe* pipe, const P2pCmdRelay& cmd) override;
  void OnP2pPipeRecvHandshake(P2pPipe* pipe, const P2pCmdHandShake& cmd) override;
  void OnP2pPipeRecvInterested(P2pPipe* pipe) override;
  void OnP2pPipeRecvNotInterested(P2pPipe* pipe) override;
  void OnP2pPipeRecvRequest(P2pPipe* pipe, const P2pCmdRequest& cmd) override;
  void OnP2pPipeRecvCancel(P2pPipe* pipe) override;
  void OnP2pPipeRecvFin(P2pPipe* pipe) override;
  void OnP2pPipeUploadFailed(P2pPipe* pipe, int32_t code) override;
  void OnP2pPipeUploadRange(P2pPipe* pipe, int32_t result, const range& r,
                            const char* data) override;
  void OnP2pPipeCancelResp() override;

  // QuotaRequester.
  void OnUploadDataQuotaRefreshed() override;

  void HandleTimeout(uint64_t timerId, void* kind);

  uint8_t GetState() const { return m_p2pUploadPipeState; }
  P2pPipe* GetP2pPipe() const { return m_p2pPipe; }
  size_t QueuedRanges() const { return m_uploadQueue.size(); }
  UploadPipeStatCounters GetUploadPipeStatCounters() const override;
  uint32_t BlocksRead() const { return m_blocks; }
  uint32_t ChunksSent() const { return m_chunks; }
  size_t BlocksUnderWay() const { return m_pipeline.size(); }

 private:
  void HandleUploadRequest();
  bool PopUploadQueue(range& out);
  // Sends what the quota allows of the blocks read, in order.
  void UploadRange();
  // The data of one response from the block: what the remote takes
  // (`remote`; kChunk when it names nothing), at most the block.
  static uint64_t ChunkOf(const P2P_UPLOAD_BLOCK& block, uint32_t remote);
  // The encoded size of the responses UploadRange would send now.
  uint32_t ReadyResponseBytes(uint32_t remote) const;
  void UpdateState();
  bool HasReadPending() const;
  // Forgets every block under way (each goes once no chunk of it is in flight).
  void DropPipeline();
  void ReportError(int32_t code);
  void RefreshRanges();
  void StartTimer(uint32_t ms, uintptr_t kind);
  void StopTimer();
  void ReleaseBlock(P2P_UPLOAD_BLOCK* block);
  void AnswerReadError(const range& r);
  static void OnTimer(uint64_t id, void* user1, void* user2);

  P2pPipe* m_p2pPipe;
  UploadContext* m_uploadContext;
  P2pUpLoadPipeState m_p2pUploadPipeState = kInitial;
  std::deque<range> m_uploadQueue;
  std::map<const char*, P2P_UPLOAD_BLOCK*> m_sendingBlocks;
  // Blocks being read or sent, oldest first.
  std::deque<P2P_UPLOAD_BLOCK*> m_pipeline;
  // Changes whenever the pipeline is dropped, so that a loop over it stops.
  uint64_t m_pipelineEpoch = 0;
  // Bytes handed to the pipe whose send has not completed.
  uint64_t m_inFlightBytes = 0;
  // When the peer last took something: the pipe was accepted, a send
  // completed, or a REQUEST came or a send began while nothing sent was
  // waiting to be read (ms tick). A REQUEST behind bytes it never reads
  // takes nothing: asking again and again keeps no slot.
  uint64_t m_lastProgressMs = 0;
  // Uploading was refused (160014): nothing more is sent.
  bool m_notAllowed = false;
  int32_t m_pendingCancels = 0;
  bool m_readError = false;
  bool m_ipv6 = false;
  uint64_t m_fileSize = 0;
  std::string m_peerId;
  // Counters.
  uint32_t m_handshakes = 0, m_interested = 0, m_interestedResps = 0, m_requests = 0, m_blocks = 0,
           m_readErrors = 0, m_chunks = 0;
};
