// One connection to one remote peer, carrying both directions at once: a
// download side (we fetch ranges from the remote) and an upload side (the
// remote fetches ranges from us). Each side runs its own state machine of
// the same fourteen states; both share the connection, the receive buffer
// and the command framing of the peer wire commands (p2p_cmd.h).
//
// Everything a pipe reads comes from a remote peer: every length is checked
// in 64 bits before it sizes a read, and a hostile stream fails this pipe
// alone (both sides Failed with a result code), never the process.
//
// Engine thread only; no locks. Listener calls are made synchronously from
// inside the pipe's operations and a listener may call back into the pipe.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data_pipe/p2p_cmd.h"
#include "data_pipe/p2p_ptl_module.h"
#include "utility/pal_socket.h"
#include "utility/range_queue.h"
#include "utility/qj_errno.h"

struct P2P_RESOURCE;
class P2pPipe;

class P2pPipeDownloadEvent {
 public:
  virtual ~P2pPipeDownloadEvent() = default;
  // 255 = not handled.
  virtual uint8_t OnP2pPipeRecvExtraData(P2pPipe*, const P2pCmdExtraData&) { return 255; }
  virtual void OnP2pPipeRecvExtraDataResp(P2pPipe*, const P2pCmdExtraDataResponse&) {}
  virtual void OnP2pPipeRecvHandshakeResp(P2pPipe*, const P2pCmdHandShakeResponse&) {}
  virtual void OnP2pPipeConnectedToRelayPeer(P2pPipe*) {}
  virtual void OnP2pPipeConnectedToRemotePeer(P2pPipe*) {}
  virtual void OnP2pPipeDownloadIdle(P2pPipe*) = 0;
  virtual void OnP2pPipeDownloadWaiting(P2pPipe*) {}
  virtual void OnP2pPipeDownloadFailed(P2pPipe*, int32_t code) = 0;
  // A requested block is complete in the receive buffer. False: no memory
  // for it now; the block stays and nothing more is read until
  // NotifyDownloadRange.
  virtual bool OnP2pPipeDownloadRange(P2pPipe*, range& r, char* data) = 0;
};

class P2pPipeUploadEvent {
 public:
  virtual ~P2pPipeUploadEvent() = default;
  virtual uint8_t OnP2pPipeRecvExtraData(P2pPipe*, const P2pCmdExtraData&) { return 255; }
  virtual void OnP2pPipeRecvExtraDataResp(P2pPipe*, const P2pCmdExtraDataResponse&) {}
  virtual void OnP2pPipeRecvRelay(P2pPipe*, const P2pCmdRelay&) {}
  virtual void OnP2pPipeRecvHandshake(P2pPipe*, const P2pCmdHandShake&) = 0;
  virtual void OnP2pPipeRecvInterested(P2pPipe*) {}
  virtual void OnP2pPipeRecvNotInterested(P2pPipe*) {}
  virtual void OnP2pPipeRecvRequest(P2pPipe*, const P2pCmdRequest&) = 0;
  virtual void OnP2pPipeRecvCancel(P2pPipe*) {}
  virtual void OnP2pPipeRecvFin(P2pPipe*) {}
  virtual void OnP2pPipeUploadFailed(P2pPipe*, int32_t) {}
  virtual void OnP2pPipeUploadRange(P2pPipe*, int32_t, const range&, const char*) {}
  virtual void OnP2pPipeCancelResp() {}
};

// The relay a download pipe connects through instead of its target.
struct P2pRelayEndpoint {
  std::string peerId;
  uint32_t capability = 0;
  PAL_IPADDR ip;
  uint16_t tcpPort = 0;
  uint16_t udpPort = 0;
};

// Whoever owns the pipes (the pipe manager) destroys them.
class P2pPipeOwner {
 public:
  virtual ~P2pPipeOwner() = default;
  virtual void DestroyP2pPipe(P2pPipe* pipe) = 0;
};

class P2pPipe : public PTLConnection::Event {
 public:
  enum State : uint8_t {
    Init = 0,
    Connecting,
    Connected,
    RelayConnecting,
    RelayConnected,
    HandsShaking,
    HandsShaken,
    Subscribing,
    Waiting,
    Idle,
    Transferring,
    Failed,
    Rejected,
    Closed,
  };
  static const char* StateName(uint8_t state);
  static bool DownloadChangeAllowed(State from, State to);
  static bool UploadChangeAllowed(State from, State to);

  static constexpr int32_t kErrState = QJ_ERR_NOT_ALLOWED_NOW;
  static constexpr int32_t kErrBlockSize = QJ_ERR_PIPE_BLOCK_SIZE;
  static constexpr int32_t kErrRange = QJ_ERR_PIPE_RANGE;
  static constexpr int32_t kErrNullListener = QJ_ERR_INVALID_ARG;
  static constexpr int32_t kErrCommand = 305;
  static constexpr int32_t kErrNoBuffer = 307;
  static constexpr int32_t kErrRemoteClosed = 308;
  static constexpr int32_t kErrHandshake = 11267;
  static constexpr int32_t kErrResponse = 11268;
  static constexpr int32_t kErrBusy = 11269;
  static constexpr int32_t kErrUnknownCmd = 11270;
  static constexpr int32_t kErrNoFile = 11279;
  // The smallest package size a remote's REQUEST may name (0 names none).
  // Each REQUEST_RESP costs the sender a command and its framing whatever
  // it carries: a remote asking for one byte per response would make a
  // request of a megabyte cost a million of them.
  static constexpr uint32_t kMinPackageSize = 1024;
  static constexpr int32_t kNoError = 2147483646;
  static constexpr int32_t kClosedNoError = 2147483645;
  static constexpr int32_t kBroken = 2147483644;
  static constexpr int32_t kHandshakeRespWrongState = 2147483643;
  // RELAY_RESP refusals: 11316 + reason for reasons 1-3, else 11316; 11320
  // and 11321 for results 2 and others.
  static constexpr int32_t kErrRelayRefused = 11316;
  static constexpr int32_t kErrRelayResult2 = 11320;
  static constexpr int32_t kErrRelayOther = 11321;
  static constexpr uint32_t kTcpInfoIntervalMs = 1000;
  static constexpr size_t kMaxRttSamples = 300;
  // A receive buffer's read room grows up to this while reads keep filling it.
  static constexpr uint32_t kRecvRoomMax = 1u << 19;

  // The furthest protocol step a side reached.
  enum P2pStatisticsState : uint8_t {
    kStepNone = 0,
    kStepHandshake,
    kStepInterested,
    kStepXChoke,
    kStepRequest,
  };
  // The RELAY_RESP answer's code: 0 when the relay joined us to the target.
  static int32_t RelayRespCode(uint8_t result, uint32_t reason);

  // Makes a transport connection for a download pipe; the default asks the
  // engine's running transport.
  using Connector =
      std::function<PTLConnection*(const tagPtlPeerInfo& peer, const TAG_SocketNativeMProp* props)>;
  static void SetConnector(Connector connector);

  // The framework library runs its pipes in a form of their own (set once,
  // before any pipe exists): a download opens without a dispatch strategy,
  // and the receive side takes one whole command per read, each read asking
  // the transport for exactly the bytes the command still lacks.
  enum class Form : uint8_t { kEngine, kFramework };
  static void SetForm(Form form);
  static Form GetForm();

  // A download pipe for `resource` (kept, not owned).
  P2pPipe(P2P_RESOURCE* resource, P2pPipeOwner* owner);
  // A passive pipe for an accepted connection (owned from now on).
  P2pPipe(PTLConnection* connection, P2pPipeOwner* owner);
  ~P2pPipe() override;
  P2pPipe(const P2pPipe&) = delete;
  P2pPipe& operator=(const P2pPipe&) = delete;

  // Sizes normally come from settings; tests shrink them.
  void SetSizes(uint32_t packageMaxSize, uint32_t recvBufferSize);
  // This peer's id (16 bytes) as sent in handshakes; the engine's by default.
  void SetLocalPeerId(const std::string& peerId) { m_localPeerId = peerId; }

  // Download side.
  int32_t OpenDownload(uint64_t pipeId, P2pPipeDownloadEvent* listener, uint64_t reportId);
  // The framework form's opening: no strategy statistics and no open time;
  // a connect that fails gives its own error code.
  int32_t OpenDownload(uint64_t pipeId, P2pPipeDownloadEvent* listener);
  void CloseDownload();
  int32_t CancelDownload();
  // In Idle: the first request. While Transferring: the range right after
  // everything requested, asked ahead (see the .cpp); another range 160004.
  int32_t DownloadRange(const range& r);
  int32_t NotifyDownloadRange();
  bool IsDownloadIdle() const { return m_downloadState == Idle; }
  const RangeQueue& GetRemoteRangeList() const { return m_remoteRangeList; }
  int32_t SendExtraData(uint32_t id, const char* data, uint32_t len);
  void SetSocketNativeMProp(const TAG_SocketNativeMProp& prop) { m_socketNativeProp = prop; }
  // Connect through `relay`: set before OpenDownload.
  void SetRelayPeer(const P2pRelayEndpoint& relay);
  bool IsRelayConnected() const { return m_relayConnected; }
  // Round-trip-time sampling of the download side ("bool_p2p_get_tcpinfo_switch").
  void SetGetTcpInfoSwitch(bool on) { m_getTcpInfoSwitch = on; }
  const std::deque<int64_t>& RttSamples() const { return m_rttSamples; }
  bool IsPollingTcpInfo() const { return m_tcpInfoPolling; }
  // The mean of the samples that are 0 or more, rounded; -1 without one.
  int64_t GetAvgRTT() const;
  uint8_t DownloadStep() const { return m_downloadStep; }
  uint8_t UploadStep() const { return m_uploadStep; }

  // Upload side.
  int32_t OpenUpload(P2pPipeUploadEvent* listener);
  void CloseUpload();
  void SetUploadEvenListener(P2pPipeUploadEvent* listener) { m_uploadListener = listener; }
  int32_t Accept();
  int32_t Reject(uint8_t reason);
  int32_t Choke();
  int32_t Unchoke();
  bool SetLocalRangeList(const RangeQueue& list);
  int32_t UploadRange(uint8_t result, const char* data, const range& r);
  // Between these, data responses are gathered and sent together, up to
  // kUploadBatchBytes a send: fewer, fuller packets and one completion per
  // send (each response still comes back on its own). Any other command
  // sends what was gathered first; closing the upload drops it.
  // `expectBytes`, the encoded size of the responses the caller means to
  // send (0: not known), sizes the gathering buffers.
  void BeginUploadBatch(uint32_t expectBytes = 0) {
    m_uploadBatching = true;
    m_uploadExpect = expectBytes;
  }
  void EndUploadBatch();
  static constexpr uint32_t kUploadBatchBytes = 196608;
  uint32_t GetLocalRequestRespMaxSize() const { return m_localRequestRespMaxSize; }
  int32_t SendExtraDataResponse(uint32_t id, uint32_t seq, uint32_t result);
  // Answers a RELAY (this engine's listeners never do).
  int32_t SendRelayRespCmd(uint8_t result, uint32_t reason);
  const P2pCmdRelay& GetRelayRequest() const { return m_relayRequest; }

  // Pipe manager queries.
  bool CanOpenDownloadFromUpload() const;
  bool IsCreateByDownload() const { return m_byDownload; }

  State GetDownloadState() const { return m_downloadState; }
  State GetUploadState() const { return m_uploadState; }
  int32_t FirstDownloadError() const { return m_firstDownloadError; }
  int32_t FirstUploadError() const { return m_firstUploadError; }
  const std::string& GetPeerId() const { return m_peerId; }
  const std::string& GetGcid() const { return m_gcid; }
  uint64_t GetFileSize() const { return m_fileSize; }
  uint64_t GetPipeId() const { return m_pipeId; }
  uint32_t GetRemoteCapability() const { return m_remoteCapability; }
  PTLConnection* GetConnection() const { return m_connection; }
  bool IsIPv6() const { return m_isIPv6; }
  // The download's resource; null once the download side has closed (the
  // resource may go then, while the connection still closes).
  P2P_RESOURCE* GetResource() const { return m_resource; }

  bool ChangeDownloadState(State state, int32_t code);
  bool ChangeUploadState(State state, int32_t code);

  // PTLConnection::Event
  void OnConnectionOpen(PTLConnection* conn) override;
  void OnConnectionSend(PTLConnection* conn, int32_t error, const char* bytes,
                        uint32_t length) override;
  void OnConnectionRecv(PTLConnection* conn, int32_t error, char* bytes, uint32_t length) override;
  void OnConnectionBreak(PTLConnection* conn, int32_t error) override;
  void OnConnectionClose(PTLConnection* conn, const PtlConnectionStat& stat) override;
  void OnConnectionGetTcpInfo(PTLConnection* conn, const tagPtlTcpInfo* info) override;

 private:
  struct PendingSend {
    uint8_t type = 0;
    std::unique_ptr<char[]> bytes;
    // An upload batch's buffer (kUploadBatchBytes), kept for the next batch
    // once its send completes.
    bool batchBuffer = false;
    // The responses a REQUEST_RESP send holds (more than one when
    // gathered), in order: reported one by one when it completes.
    std::vector<std::pair<range, const char*>> parts;
  };
  void FlushUploadBatch();
  void DropUploadBatch();
  void Book(PendingSend send, uint32_t length);

  int32_t Connect();
  // Both forms of OpenDownload: the checks, then `opening`, then the ask
  // (the connection is up) or the connect; a failed connect answers its
  // own code, or 1.
  int32_t BeginDownload(uint64_t pipeId, P2pPipeDownloadEvent* listener, bool connectsOwnCode,
                        const std::function<void()>& opening);
  int32_t Recv();
  // Posts a read into each free buffer whose turn it is.
  int32_t PostReads();
  // Frames the reads that came back, in order.
  void TakeReads();
  // Hands what is left of the framed buffer to the next read and frees it.
  void ReleaseFramed();
  char* FramedBytes() const { return m_recvBuffers[m_framed].bytes.get(); }
  // Frames every whole command and data block received.
  void FrameReceived();
  // Hands the complete block on; false when the listener kept it back.
  bool TakeBlock();
  int32_t HandleRecvCmd(uint8_t type, const char* buffer, uint32_t size);
  // The framework form's receive side (p2p_pipe_one_command.cpp): one
  // buffer, one command in it at a time.
  int32_t RecvOneCommand();
  void OnRecvOneCommandRead(int32_t error, char* bytes, uint32_t length);
  void OnRecvCommand(uint32_t received);
  // Hands the received data block on and asks for what follows it; false
  // when the listener kept it back.
  bool TakeOneCommandBlock();
  void FailBoth(int32_t code);
  bool Active() const;
  bool CanSendSideChannel() const;
  void SendCmd(P2pCmd& cmd, const range& r = range(), const char* data = nullptr);
  int32_t DownloadRangeAhead(const range& r);
  void SendRequest(const range& r);
  // A data block's REQUEST_RESP as three sends: the encoded fields, the
  // data where it lies, and the tail; the tail's completion reports it.
  void SendDataResponse(P2pCmdRequestResponse& cmd, const range& r, const char* data);
  void SendHandshake();
  void SendHandshakeResp(uint8_t result);
  void SendInterested();
  void SendInterestedResp();
  void CloseConnection();

  int32_t RecvHandshake(const char* buffer, uint32_t size);
  int32_t RecvHandshakeResp(const char* buffer, uint32_t size);
  int32_t RecvInterested(const char* buffer, uint32_t size);
  int32_t RecvInterestedResp(const char* buffer, uint32_t size);
  int32_t RecvRequest(const char* buffer, uint32_t size);
  int32_t RecvRequestResp(const char* buffer, uint32_t size);
  int32_t RecvExtraData(const char* buffer, uint32_t size);
  int32_t RecvRelay(const char* buffer, uint32_t size);
  int32_t RecvRelayResp(const char* buffer, uint32_t size);
  void SendRelay();

  // Statistics (the sink installed in P2pPipeStatSink, if any).
  void AdvanceDownloadStep(uint8_t step);
  void AdvanceUploadStep(uint8_t step);
  void ReportDownloadProtocolStat();
  void ReportUploadProtocolStat();
  void HandlePtlConnectionStat(const PtlConnectionStat& stat);
  void StatUploadPipePtl(const PtlConnectionStat& stat);
  void StrategyState(int state);
  void StrategyPerf(int entry, int64_t value);
  void StartTcpInfo();
  void StopTcpInfo();
  // Idle and transferring durations of the download side.
  void NoteDownloadState(State from, State to);

  P2pPipeOwner* m_owner;
  PTLConnection* m_connection = nullptr;
  std::string m_peerId;
  std::string m_gcid;
  uint64_t m_fileSize = 0;
  std::string m_localPeerId;

  // Receive buffers and framing (see Recv).
  struct RecvBuffer {
    enum State : uint8_t { kFree, kPosted, kDone, kFraming };
    std::unique_ptr<char[]> bytes;
    uint32_t length = 0;   // allocated: the headroom and the read room
    uint32_t offered = 0;  // the room its read may fill, behind the headroom
    uint32_t got = 0;      // what its read brought
    uint32_t carried = 0;  // bytes of the previous buffer copied in front of the read
    State state = kFree;
  };
  RecvBuffer m_recvBuffers[2];
  uint8_t m_postNext = 0;     // the buffer the next read goes into
  uint8_t m_readNext = 0;     // the buffer whose read comes back next
  uint8_t m_framed = 0;       // the buffer being framed
  uint32_t m_recvRoom = 0;    // the read room of a buffer posted now
  uint32_t m_frameLimit = 0;  // the configured size: the largest command or block, and the headroom
  uint32_t m_recvStart = 0;   // first byte of the framed buffer not yet framed
  uint32_t m_recvEnd = 0;     // past the last byte read into it
  uint32_t m_recvSkip = 0;    // bytes after a block's data still to drop
  bool m_framing = false;
  bool m_inData = false;     // the data of a REQUEST_RESP comes next
  bool m_blockHeld = false;  // a complete block waits for the listener
  uint32_t m_dataLen = 0;    // data of the REQUEST_RESP being received
  uint32_t m_tailLen = 0;    // bytes the sender put after that data
  uint64_t m_dataPos = 0;
  // The framework form's receive step: 0 nothing posted, 1 a command's
  // first read posted, 2 more of it needed, 3 that posted, 4 a
  // REQUEST_RESP's data needed, 5 that posted or waiting for the listener,
  // 6 the bytes after the data needed, 7 those posted.
  uint8_t m_cmdStep = 0;
  uint32_t m_cmdHeld = 0;  // bytes of the current command in the buffer
  uint32_t m_cmdWant = 0;  // bytes the next read asks for
  uint32_t m_packageMaxSize = 32768;
  uint32_t m_recvBufferSize = 65536;
  uint32_t m_remoteVersion = 0;
  uint32_t m_remoteCapability = 0;

  P2pPipeDownloadEvent* m_downloadListener = nullptr;
  State m_downloadState = Init;
  bool m_choked = true;
  bool m_cancelPending = false;
  uint64_t m_pipeId = 0;
  uint64_t m_reportId = 0;
  P2P_RESOURCE* m_resource = nullptr;
  bool m_byDownload = false;
  uint32_t m_resourceCapability = 0;
  // What the statistics read of the resource, kept when the download side
  // lets the resource go (live from it before).
  struct ResourceFacts {
    uint32_t peerFlag = 0;
    uint32_t resComeFrom = 0;
    uint32_t capabilityFlag = 0;
    uint32_t levelStrategyLevel = 0;
  };
  ResourceFacts m_resourceFacts;
  ResourceFacts Facts() const;
  range m_requestRange;
  RangeQueue m_requestedRanges;
  RangeQueue m_recvedRangeQueue;
  RangeQueue m_remoteRangeList;

  P2pPipeUploadEvent* m_uploadListener = nullptr;
  State m_uploadState = Init;
  bool m_chokeRemote = false;
  bool m_remoteInterested = false;
  uint32_t m_maxBlockCount = 0;
  uint64_t m_minBlockSize = 0;
  uint32_t m_localRequestRespMaxSize = 0;
  RangeQueue m_localRangeList;

  std::map<const char*, PendingSend> m_sending;
  bool m_uploadBatching = false;
  PendingSend m_uploadBatch;
  // Batch buffers whose sends completed, for the batches after: a fast
  // upload gathers a batch every few hundred microseconds, and buffers of
  // this size freed and taken again cost the heap's trimming and page
  // faults as much as the copy into them.
  std::vector<std::unique_ptr<char[]>> m_spareBatchBuffers;
  static constexpr size_t kSpareBatchBuffers = 4;
  uint32_t m_uploadBatchLen = 0;
  uint32_t m_uploadBatchRoom = 0;  // the size of m_uploadBatch.bytes
  uint32_t m_uploadExpect = 0;     // what the batch is still to bring
  bool m_isIPv6 = false;
  int32_t m_firstDownloadError = kNoError;
  int32_t m_firstUploadError = kNoError;
  TAG_SocketNativeMProp m_socketNativeProp{};

  // Relay.
  bool m_hasRelay = false;
  P2pRelayEndpoint m_relay;
  bool m_relayConnected = false;
  uint8_t m_relayByte = 0;
  P2pCmdRelay m_relayRequest;  // what a remote asked us to relay

  // Statistics.
  uint8_t m_downloadStep = kStepNone;
  uint8_t m_uploadStep = kStepNone;
  bool m_downloadReported = false;
  bool m_uploadReported = false;
  bool m_connStatDone = false;
  PtlConnectionInfo m_connInfo{};
  bool m_haveConnInfo = false;
  uint64_t m_openMs = 0;
  uint64_t m_connectedMs = 0;
  uint64_t m_stateSinceMs = 0;
  uint64_t m_idleTotalMs = 0;
  uint64_t m_transferTotalMs = 0;
  bool m_dataSeen = false;
  std::deque<int64_t> m_rttSamples;
  bool m_tcpInfoPolling = false;
  bool m_getTcpInfoSwitch = false;
};
