/*
 * Runs one peer connection that can carry a download and an upload at once, each with its own
 * state and listener. Bytes go from OnConnectionRecv through TakeReads and FrameReceived to
 * HandleRecvCmd, whose handlers check the state, move it and tell the listener. Commands go out
 * through SendCmd or SendDataResponse, and Book keeps each buffer until OnConnectionSend. An error
 * a handler returns ends in FailBoth. One side can close while the other goes on; the pipe itself
 * goes when OnConnectionClose has freed the connection, or at once if nothing was opened.
 */
#include "data_pipe/p2p_pipe.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "resource/p2p_resource.h"
#include "utility/pal_time.h"
#include "utility/global_info.h"
#include "utility/pal_number_hex.h"
#include "utility/permission_control.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace {

SLogId s_logId("P2pPipe");

constexpr uint32_t kHeaderLen = P2pCmd::GetHeaderLength();

// One slot for all pipes, built on first use, so that setting it does not depend on the order in
// which static objects are initialised. An empty connector makes Connect use the transport's own
// instance.
P2pPipe::Connector& ConnectorSlot() {
  static P2pPipe::Connector connector;
  return connector;
}

// Shared by all pipes. The form decides how Recv reads: kFramework goes through RecvOneCommand,
// any other form through the two buffers of PostReads.
P2pPipe::Form& FormSlot() {
  static P2pPipe::Form form = P2pPipe::Form::kEngine;
  return form;
}

// The framed part of a REQUEST_RESP: the header and the fixed fields; its
// data is received separately.
bool InRange(P2pPipe::State s, P2pPipe::State lo, P2pPipe::State hi) { return s >= lo && s <= hi; }

// The wire carries exactly 16 peer-id bytes: a longer id is cut, a shorter
// one padded with '0', so that no handshake is dropped for its length.
std::string LocalPeerIdFromEngine() {
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  std::string id = info != nullptr ? info->GetPeerid() : std::string();
  id.resize(16, '0');
  return id;
}

uint64_t NowMs() { return static_cast<uint64_t>(pal_current_tick_ms()); }

}  // namespace

// Only reasons 1 to 3 get a code of their own: result 1 with reason 2 gives kErrRelayRefused + 2,
// with reason 0 or 4 plain kErrRelayRefused. The reason is ignored for any other result.
int32_t P2pPipe::RelayRespCode(uint8_t result, uint32_t reason) {
  if (result == 0) return 0;
  if (result == 1) {
    return reason >= 1 && reason <= 3 ? kErrRelayRefused + static_cast<int32_t>(reason)
                                      : kErrRelayRefused;
  }
  return result == 2 ? kErrRelayResult2 : kErrRelayOther;
}

void P2pPipe::SetForm(Form form) { FormSlot() = form; }
P2pPipe::Form P2pPipe::GetForm() { return FormSlot(); }

// The names stand in the numeric order of State, so a state added to the enum needs its name at
// the same place here. Closed is the last valid index.
const char* P2pPipe::StateName(uint8_t state) {
  static const char* const kNames[] = {
      "Init",         "Connecting",  "Connected",   "RelayConnecting", "RelayConnected",
      "HandsShaking", "HandsShaken", "Subscribing", "Waiting",         "Idle",
      "Transferring", "Failed",      "Rejected",    "Closed"};
  return state <= Closed ? kNames[state] : "unknown";
}

// The table of permitted moves; ChangeDownloadState refuses the rest. Init can go straight to
// Subscribing because a download may start on a connection whose handshake the upload side has
// done. A move to the same state is refused except in the two relay states, and nothing leads out
// of Closed.
bool P2pPipe::DownloadChangeAllowed(State from, State to) {
  switch (from) {
    case Init:
      return to == Connecting || to == Subscribing;
    case Connecting:
      return to == Connected || to == Failed || to == Closed;
    case Connected:
      return to == RelayConnecting || to == HandsShaking || to == Failed || to == Closed;
    case RelayConnecting:
    case RelayConnected:
      return true;
    case HandsShaking:
      return to == HandsShaken || to == Failed || to == Rejected || to == Closed;
    case HandsShaken:
      return to == Subscribing || to == Failed || to == Closed;
    case Subscribing:
      return to == Waiting || to == Idle || to == Failed || to == Closed;
    case Waiting:
      return to == Idle || to == Failed || to == Closed;
    case Idle:
    case Transferring:
      // Idle and Transferring lead to each other; the inner choice picks the opposite one.
      return to == Waiting || to == (from == Idle ? Transferring : Idle) || to == Failed ||
             to == Closed;
    case Failed:
      return to == Closed;
    case Rejected:
      return to == Failed || to == Closed;
    default:
      return false;
  }
}

// Follows the download table except where the upload side differs. An upload does not dial, so
// Connecting leads nowhere, and Init goes only to Subscribing. From Subscribing it can fall back
// to HandsShaken when the remote loses interest, or be Rejected.
bool P2pPipe::UploadChangeAllowed(State from, State to) {
  switch (from) {
    case Init:
      return to == Subscribing;
    case Connecting:
      return false;
    case Subscribing:
      return to == Waiting || to == Idle || to == Failed || to == Rejected || to == Closed ||
             to == HandsShaken;
    default:
      return DownloadChangeAllowed(from, to);
  }
}

void P2pPipe::SetConnector(Connector connector) { ConnectorSlot() = std::move(connector); }

// Builds the dialling kind of pipe. The ids are cut to their wire widths of 16 and 20 bytes. The
// resource pointer is kept and read later, so it must stay valid until CloseDownload drops it.
P2pPipe::P2pPipe(P2P_RESOURCE* resource, P2pPipeOwner* owner)
    : m_owner(owner), m_localPeerId(LocalPeerIdFromEngine()) {
  m_resource = resource;
  m_byDownload = true;
  // Facts() reads through m_resource, which therefore has to be set first.
  m_resourceFacts = Facts();
  m_peerId = resource->peerId.substr(0, 16);
  m_gcid = resource->contentId.substr(0, 20);
  m_fileSize = resource->fileSize;
  m_resourceCapability = resource->capabilityFlag;
}

// Builds the accepting kind of pipe. The connection already stands, so the upload starts in
// Connected, and the remote counts as choked until Unchoke. Nothing is read before OpenUpload
// calls Recv; the peer id, content id and file size are not known until the HANDSHAKE arrives.
P2pPipe::P2pPipe(PTLConnection* connection, P2pPipeOwner* owner)
    : m_owner(owner), m_connection(connection), m_localPeerId(LocalPeerIdFromEngine()) {
  m_uploadState = Connected;
  m_chokeRemote = true;
  m_isIPv6 = connection->GetConnectionInfo().family == kPtlFamilyIPv6;
  connection->SetListener(this);
}

P2pPipe::~P2pPipe() {
  // A connection still open closes and frees itself after the pipe.
  if (m_connection != nullptr) {
    // The member is cleared first, so that a call back into the pipe during Abandon would find no
    // connection.
    PTLConnection* conn = m_connection;
    m_connection = nullptr;
    conn->Abandon();
  }
}

// The receive limit is fixed from these values at the first Recv, so a later call no longer
// changes it. The package size is also read whenever a handshake or request is sent.
void P2pPipe::SetSizes(uint32_t packageMaxSize, uint32_t recvBufferSize) {
  m_packageMaxSize = packageMaxSize;
  m_recvBufferSize = recvBufferSize;
}

// Makes one checked move and tells the listener. A refused move changes nothing and returns false.
// The new state is stored before the listener is called, so the listener can act on it at once,
// for example ask for a range from the idle call. It may also close the download there, so callers
// must read the state again afterwards.
bool P2pPipe::ChangeDownloadState(State state, int32_t code) {
  if (!DownloadChangeAllowed(m_downloadState, state)) {
    SLOG_WARN(s_logId, "Invalid state, PipeId=[%llu] oldState=[%s] state=[%s] errorCode=[%d]",
              static_cast<unsigned long long>(m_pipeId), StateName(m_downloadState),
              StateName(state), code);
    return false;
  }
  const State old = m_downloadState;
  m_downloadState = state;
  // Only the first error is kept; those that follow from it do not replace it.
  if (state == Failed && m_firstDownloadError == kNoError) m_firstDownloadError = code;
  if (old != state) NoteDownloadState(old, state);
  if (m_downloadListener == nullptr || old == state) return true;
  switch (state) {
    case Connected:
      // With a relay set, Connected means that the relay was reached, not the peer. The peer
      // counts as reached at RelayConnected.
      if (m_hasRelay) {
        m_downloadListener->OnP2pPipeConnectedToRelayPeer(this);
      } else {
        m_downloadListener->OnP2pPipeConnectedToRemotePeer(this);
      }
      break;
    case RelayConnected:
      m_downloadListener->OnP2pPipeConnectedToRemotePeer(this);
      break;
    case Waiting:
      m_downloadListener->OnP2pPipeDownloadWaiting(this);
      break;
    case Idle:
      m_downloadListener->OnP2pPipeDownloadIdle(this);
      break;
    case Failed:
      m_downloadListener->OnP2pPipeDownloadFailed(this, code);
      break;
    default:
      break;
  }
  return true;
}

// Unlike the download side, only a failure reaches the listener from here; the command handlers
// report the other upload events themselves. The step marks move with the state: INTERESTED at
// Subscribing, then the choke step on leaving it for Waiting or Idle.
bool P2pPipe::ChangeUploadState(State state, int32_t code) {
  if (!UploadChangeAllowed(m_uploadState, state)) {
    SLOG_WARN(s_logId, "Invalid state, PipeId=[%llu] oldState=[%s] state=[%s] errorCode=[%d]",
              static_cast<unsigned long long>(m_pipeId), StateName(m_uploadState), StateName(state),
              code);
    return false;
  }
  const State old = m_uploadState;
  m_uploadState = state;
  if (state == Subscribing) AdvanceUploadStep(kStepInterested);
  if ((old == Subscribing && (state == Waiting || state == Idle)) ||
      (old == Waiting && state == Idle)) {
    AdvanceUploadStep(kStepXChoke);
  }
  if (state == Failed) {
    if (m_firstUploadError == kNoError) m_firstUploadError = code;
    if (m_uploadListener != nullptr) m_uploadListener->OnP2pPipeUploadFailed(this, code);
  }
  return true;
}

// Sides that were not opened, have failed or are closed are skipped, so repeated calls do no harm
// and each listener hears of one failure. The upload state is read after the download listener has
// run, since that call may have closed the upload.
void P2pPipe::FailBoth(int32_t code) {
  if (m_downloadState != Init && m_downloadState != Failed && m_downloadState != Closed) {
    ChangeDownloadState(Failed, code);
  }
  if (m_uploadState != Init && m_uploadState != Failed && m_uploadState != Closed) {
    ChangeUploadState(Failed, code);
  }
}

// True when neither side has failed and at least one is past connecting and not closed. A Rejected
// side still counts.
bool P2pPipe::Active() const {
  if (m_downloadState == Failed || m_uploadState == Failed) return false;
  auto live = [](State s) { return s != Init && s != Connecting && s != Closed; };
  return live(m_downloadState) || live(m_uploadState);
}

// Narrower than Active: a Rejected side does not count here. The range test relies on the numeric
// order of the states from Connected to Transferring.
bool P2pPipe::CanSendSideChannel() const {
  if (m_downloadState == Failed || m_uploadState == Failed) return false;
  return InRange(m_downloadState, Connected, Transferring) ||
         InRange(m_uploadState, Connected, Transferring);
}

// ---------------------------------------------------------------- sending

void P2pPipe::SendCmd(P2pCmd& cmd, const range& r, const char* data) {
  // Encodes a command into a buffer of its own and hands it to Book. There is no result: a missing
  // connection is ignored, an encoding error is logged, and a refused send fails both sides.
  if (m_connection == nullptr) return;
  FlushUploadBatch();  // nothing overtakes the data gathered before it
  const int32_t size = cmd.GetEncodeLength();
  if (size <= 0) return;
  PendingSend send;
  send.type = cmd.m_type;
  send.bytes.reset(new char[static_cast<size_t>(size)]);
  // The range and data pointer are kept so that the listener can be told which block was sent.
  if (cmd.m_type == P2P_CMD_REQUEST_RESP) send.parts.emplace_back(r, data);
  int32_t written = 0;
  if (cmd.Encode(send.bytes.get(), size, &written) != 0) {
    SLOG_ERROR(s_logId, "Encode failed, PipeId=[%llu] cmd=%s",
               static_cast<unsigned long long>(m_pipeId), cmd.GetName());
    return;
  }
  Book(std::move(send), static_cast<uint32_t>(size));
}

// Takes ownership of the buffer for as long as the transport may read it. The entry is made before
// Send because completions are matched by buffer address; moving the unique_ptr leaves that
// address unchanged. If the transport refuses, no completion is awaited, so the entry and its
// buffer go at once and both sides fail.
void P2pPipe::Book(PendingSend send, uint32_t length) {
  const char* key = send.bytes.get();
  m_sending.emplace(key, std::move(send));
  const int32_t rc = m_connection->Send(key, length);
  if (rc != 0) {
    m_sending.erase(key);
    SLOG_ERROR(s_logId, "Send failed, PipeId=[%llu], result=[%d]",
               static_cast<unsigned long long>(m_pipeId), rc);
    FailBoth(rc);
  }
}

// Sends one block with its fields, either gathered with others in the batch buffer or in a buffer
// of its own. A block of 1000 bytes takes 22 + 1000 + 25 = 1047. Blocks too large for a batch go
// alone.
void P2pPipe::SendDataResponse(P2pCmdRequestResponse& cmd, const range& r, const char* data) {
  if (m_connection == nullptr) return;
  constexpr int32_t head = P2pCmdRequestResponse::kHeadLength,
                    tail = P2pCmdRequestResponse::kTailLength;
  const uint32_t length = cmd.m_dataLength;
  const uint32_t whole = static_cast<uint32_t>(head) + length + static_cast<uint32_t>(tail);
  // Fields, data and tail go in one buffer: the transport packs it into
  // full packets and reports it once, where three sends would cost three
  // packet runs and three completions.
  const bool gather = m_uploadBatching && whole <= kUploadBatchBytes;
  // The block must lie whole in one buffer, so a batch without room for it is sent first.
  if (gather && m_uploadBatchLen + whole > m_uploadBatchRoom) FlushUploadBatch();
  PendingSend single;
  char* bytes = nullptr;
  if (gather) {
    if (!m_uploadBatch.bytes) {
      // As large as what is still to come, within the limit of a send.
      const uint32_t expected = m_uploadExpect != 0 ? m_uploadExpect : kUploadBatchBytes;
      // An expectation of 0 means that it is unknown, and the full limit is used. With 5000 bytes
      // expected and a larger limit, the room is 5000, so the batch goes out once these are
      // gathered instead of waiting to fill the buffer. The room is at least this one response.
      m_uploadBatchRoom = std::max(whole, std::min(expected, kUploadBatchBytes));
      m_uploadBatch.type = cmd.m_type;
      m_uploadBatch.batchBuffer = true;
      if (!m_spareBatchBuffers.empty()) {
        m_uploadBatch.bytes = std::move(m_spareBatchBuffers.back());
        m_spareBatchBuffers.pop_back();
      } else {
        // Every batch buffer has the largest size, so that any of them
        // serves any later batch.
        m_uploadBatch.bytes.reset(new char[kUploadBatchBytes]);
      }
    }
    // The smaller value is subtracted because the unsigned counter would wrap if more came than
    // was announced.
    m_uploadExpect -= std::min(m_uploadExpect, whole);
    bytes = m_uploadBatch.bytes.get() + m_uploadBatchLen;
  } else {
    single.type = cmd.m_type;
    single.bytes.reset(new char[whole]);
    single.parts.emplace_back(r, data);
    bytes = single.bytes.get();
  }
  // The tail is placed behind the gap left for the data. If this fails, the batch length has not
  // moved yet, so the next block overwrites whatever was written.
  if (cmd.EncodeAroundData(bytes, bytes + head + length) != 0) {
    SLOG_ERROR(s_logId, "Encode failed, PipeId=[%llu] cmd=%s",
               static_cast<unsigned long long>(m_pipeId), cmd.GetName());
    return;
  }
  // The data is copied, yet the caller's pointer still goes into the parts, because the listener
  // is handed the same pointer when the send completes.
  if (length != 0) std::memcpy(bytes + head, data, length);
  if (!gather) {
    Book(std::move(single), whole);
    return;
  }
  m_uploadBatchLen += whole;
  m_uploadBatch.parts.emplace_back(r, data);
}

// Sends what has been gathered, even if the batch is not full. Later responses go out singly.
void P2pPipe::EndUploadBatch() {
  m_uploadBatching = false;
  m_uploadExpect = 0;
  FlushUploadBatch();
}

// Gathered blocks are sent only while the upload is Transferring. Otherwise they are dropped, and
// the listener gets no range call for them. Code that leaves Transferring but wants them sent must
// flush first, as SendCmd does.
void P2pPipe::FlushUploadBatch() {
  if (m_uploadBatch.parts.empty()) return;
  if (m_connection == nullptr || m_uploadState != Transferring) {
    DropUploadBatch();
    return;
  }
  m_uploadBatchRoom = 0;
  // The members are emptied before Book runs: a refused send calls the listeners, and one of them
  // may close the upload and drop the batch.
  Book(std::exchange(m_uploadBatch, PendingSend()), std::exchange(m_uploadBatchLen, 0));
}

// Also ends the batching mode. The buffer is freed here and not put back among the spares.
void P2pPipe::DropUploadBatch() {
  m_uploadBatching = false;
  m_uploadBatch = PendingSend();
  m_uploadBatchLen = m_uploadBatchRoom = m_uploadExpect = 0;
}

// Finds the send by its buffer address; an unknown address is ignored. The entry leaves the map
// before any listener runs, so calls made from there cannot meet it again. A batch reports each of
// its blocks separately with the shared result, in the order in which they were gathered.
void P2pPipe::OnConnectionSend(PTLConnection*, int32_t error, const char* bytes, uint32_t) {
  auto it = m_sending.find(bytes);
  if (it == m_sending.end()) return;
  PendingSend send = std::move(it->second);
  m_sending.erase(it);
  if (send.type == P2P_CMD_REQUEST_RESP) {
    // The listener may close the upload from inside a call.
    for (const auto& [r, data] : send.parts) {
      if (m_uploadListener == nullptr) break;
      m_uploadListener->OnP2pPipeUploadRange(this, error, r, data);
    }
  } else if (send.type == P2P_CMD_CANCEL_RESP && m_uploadListener != nullptr) {
    m_uploadListener->OnP2pPipeCancelResp();
  }
  // Only batch buffers are kept for reuse, since they all have the one size that any later batch
  // can use. Those above the limit are freed on return.
  if (send.batchBuffer && m_spareBatchBuffers.size() < kSpareBatchBuffers)
    m_spareBatchBuffers.push_back(std::move(send.bytes));
  if (error != 0) {
    // A send that fails after a side has failed, or when neither side is open, is not an error to
    // report again.
    if (m_downloadState == Failed || m_uploadState == Failed) return;
    if ((m_downloadState == Init || m_downloadState == Closed) &&
        (m_uploadState == Init || m_uploadState == Closed)) {
      return;
    }
    SLOG_ERROR(s_logId, "Send failed, PipeId=[%llu], result=[%d]",
               static_cast<unsigned long long>(m_pipeId), error);
    FailBoth(error);
  }
}

void P2pPipe::SendHandshake() {
  P2pCmdHandShake cmd;
  // Gives a random tag with the top bit set, from 0x80000000 to 0xFFFFFFFF. The value is made
  // unsigned before the remainder, so a negative random number is no trouble; 5 gives 0x80000005.
  cmd.m_tag = static_cast<uint32_t>(static_cast<uint32_t>(pal_rand()) % 0x80000000u) + 0x80000000u;
  cmd.m_gcid = m_gcid;
  cmd.m_fileSize = m_fileSize;
  cmd.m_peerId = m_localPeerId;
  cmd.m_productVersion = 0x80000001u;
  cmd.m_p2pCapability = P2pCapability_get_p2p_capability();
  if (m_resource != nullptr) {
    cmd.m_resourceTag = m_resource->resourceTag;
    cmd.m_resourceValue = m_resource->value;
  }
  cmd.m_requestRespPacketSize = m_packageMaxSize;
  // This is the capability that the resource stated for the peer, not one received over this
  // connection.
  cmd.m_remoteCapabilityEcho = m_resourceCapability;
  SendCmd(cmd);
  AdvanceDownloadStep(kStepHandshake);
}

void P2pPipe::SendHandshakeResp(uint8_t result) {
  P2pCmdHandShakeResponse cmd;
  cmd.m_result = result;
  cmd.m_peerId = m_localPeerId;
  cmd.m_productVersion = 0x80000001u;
  cmd.m_p2pCapability = P2pCapability_get_p2p_capability();
  cmd.m_requestRespPacketSize = m_packageMaxSize;
  SendCmd(cmd);
}

// Asks without limits: blocks of any size and as many as the count field can express.
void P2pPipe::SendInterested() {
  P2pCmdInterested cmd;
  cmd.m_byWhat = 1;
  cmd.m_minBlockSize = 0;
  cmd.m_maxBlockCount = 0xFFFFFFFFu;
  SendCmd(cmd);
  AdvanceDownloadStep(kStepInterested);
}

// Tells the remote which ranges it can get here. A remote below version 58 receives an empty list.
// Ranges shorter than the minimum it asked for in INTERESTED are left out.
void P2pPipe::SendInterestedResp() {
  P2pCmdInterestedResponse cmd;
  if (m_remoteVersion >= 58) {
    for (const range& r : m_localRangeList.Ranges()) {
      if (m_maxBlockCount != 0 && cmd.m_ranges.RangeQueueSize() > m_maxBlockCount) break;
      if (r.len >= m_minBlockSize) cmd.m_ranges += r;
    }
  }
  // The percentage counts the ranges put into this command, not all local ones, and is rounded
  // down: 555 of 1000 bytes give 55. An unknown file size of 0 gives 0 instead of a division by
  // zero.
  cmd.m_downloadRatio =
      m_fileSize == 0 ? 0 : static_cast<uint8_t>(cmd.m_ranges.AllRangeLength() * 100 / m_fileSize);
  SendCmd(cmd);
}

// ---------------------------------------------------------------- download side

int32_t P2pPipe::OpenDownload(uint64_t pipeId, P2pPipeDownloadEvent* listener, uint64_t reportId) {
  // This form answers 1 for any connect that failed.
  return BeginDownload(pipeId, listener, false, [&] {
    // Runs inside BeginDownload once its first checks are passed, so an open refused there leaves
    // the report id and start time as they were.
    m_reportId = reportId;
    m_openMs = NowMs();
    StrategyState(0);
  });
}

int32_t P2pPipe::OpenDownload(uint64_t pipeId, P2pPipeDownloadEvent* listener) {
  return BeginDownload(pipeId, listener, true, [] {});
}

// Starts the download in one of two ways. If the upload side has already got as far as Waiting,
// Idle or Transferring, the connection is shared and INTERESTED goes out without a new handshake.
// If the upload is still Init, a connection is dialled. Any other upload state is refused.
int32_t P2pPipe::BeginDownload(uint64_t pipeId, P2pPipeDownloadEvent* listener,
                               bool connectsOwnCode, const std::function<void()>& opening) {
  if (m_downloadState != Init) return kErrState;
  if (listener == nullptr) return kErrNullListener;
  m_downloadListener = listener;
  m_pipeId = pipeId;
  m_downloadReported = false;
  opening();
  if (m_uploadState == Waiting || m_uploadState == Idle || m_uploadState == Transferring) {
    SendInterested();
    ChangeDownloadState(Subscribing, 0);
    return 0;
  }
  if (m_uploadState != Init) {
    // The download state is still Init, so with the id and listener cleared the pipe can be opened
    // again.
    m_pipeId = 0;
    m_downloadListener = nullptr;
    return kErrState;
  }
  const int32_t rc = Connect();
  if (rc != 0) {
    m_pipeId = 0;
    m_downloadListener = nullptr;
    return connectsOwnCode ? rc : 1;
  }
  // The state moves only after Connect has returned, and OnConnectionOpen ignores every state but
  // Connecting. An open reported from inside Open() would thus be lost; the transport has to
  // report it later.
  ChangeDownloadState(Connecting, 0);
  return 0;
}

// Fills in the address to dial, creates the connection and opens it. With a relay set, the relay's
// address, id and capability are used instead of the peer's.
int32_t P2pPipe::Connect() {
  if (m_resource == nullptr) return 1;
  tagPtlPeerInfo peer;
  peer.peerId = m_peerId.data();
  peer.peerIdLength = static_cast<uint32_t>(m_peerId.size());
  peer.capability = m_resource->capabilityFlag;
  // A relay is judged by its own address. For a resource, family 2 means IPv4 and every other
  // value is taken as IPv6.
  const bool v6 = m_hasRelay ? m_relay.ip.isIpV6() : m_resource->family != 2;
  if (m_hasRelay) {
    // The relay's own address; the target is named in the RELAY.
    peer.peerId = m_relay.peerId.data();
    peer.peerIdLength = static_cast<uint32_t>(m_relay.peerId.size());
    peer.capability = m_relay.capability;
    if (v6) {
      const uint8_t* bytes = m_relay.ip.addr6();
      if (bytes == nullptr) return 1;
      peer.family = kPtlFamilyIPv6;
      std::memcpy(peer.address, bytes, 16);
    } else {
      peer.family = kPtlFamilyIPv4;
      std::memcpy(peer.address, &m_relay.ip.value.v4, 4);
    }
    peer.tcpPort = m_relay.tcpPort;
    peer.udpPort = m_relay.udpPort;
  } else if (v6) {
    const uint8_t* bytes = m_resource->ipv6.addr6();
    if (bytes == nullptr) return 1;
    peer.family = kPtlFamilyIPv6;
    std::memcpy(peer.address, bytes, 16);
    peer.tcpPort = static_cast<uint16_t>(m_resource->tcpPortV6);
    peer.udpPort = static_cast<uint16_t>(m_resource->udpPortV6);
  } else {
    peer.family = kPtlFamilyIPv4;
    std::memcpy(peer.address, &m_resource->ipv4.value.v4, 4);
    peer.tcpPort = static_cast<uint16_t>(m_resource->tcpPortV4);
    peer.udpPort = static_cast<uint16_t>(m_resource->udpPortV4);
  }
  m_isIPv6 = v6;
  PTLConnection* conn = nullptr;
  if (ConnectorSlot()) {
    conn = ConnectorSlot()(peer, &m_socketNativeProp);
  } else {
    P2PPTLModule* module = SingletonEx<P2PPTLModule>::GetInstance();
    PTLInstance* instance = module != nullptr ? module->GetInstance() : nullptr;
    if (instance == nullptr) {
      SLOG_ERROR(s_logId, "PTL Init Failed, PipeId=[%llu]",
                 static_cast<unsigned long long>(m_pipeId));
      return 1;
    }
    conn = instance->CreateConnection(peer, 0, 0, &m_socketNativeProp);
  }
  if (conn == nullptr) {
    SLOG_ERROR(s_logId, "CreateConnection Failed, PipeId=[%llu]",
               static_cast<unsigned long long>(m_pipeId));
    return 1;
  }
  m_connection = conn;
  // The listener is set before Open, so that nothing the connection reports from then on is
  // missed.
  conn->SetListener(this);
  const int32_t rc = conn->Open();
  if (rc != 0) {
    // The transport took nothing: the connection is ours to free.
    conn->SetListener(nullptr);
    delete conn;
    m_connection = nullptr;
    return rc;
  }
  return 0;
}

// Starts the protocol once the transport has connected: with a relay a RELAY goes out and the
// HANDSHAKE waits for its answer, otherwise the HANDSHAKE goes at once. Then the first read is
// posted.
void P2pPipe::OnConnectionOpen(PTLConnection* conn) {
  if (m_downloadState != Connecting) return;
  if (conn != nullptr) {
    m_connInfo = conn->GetConnectionInfo();
    m_haveConnInfo = true;
  }
  if (m_resource != nullptr) m_resource->connectedFamily = m_isIPv6 ? 30 : 2;
  m_connectedMs = NowMs();
  ChangeDownloadState(Connected, 0);
  // The listener has just been told of the connection and may have closed the download; nothing
  // more may be sent then.
  if (m_downloadState != Connected) return;
  StartTcpInfo();
  if (m_hasRelay) {
    SendRelay();
    ChangeDownloadState(RelayConnecting, 0);
    const int32_t rc = Recv();
    if (rc != 0 && rc != kErrState) FailBoth(rc);
    return;
  }
  // If this send is refused, both sides have failed by the time it returns. The move to
  // HandsShaking is then refused by the table, and Recv answers kErrState, which is not treated as
  // a new failure.
  SendHandshake();
  ChangeDownloadState(HandsShaking, 0);
  const int32_t rc = Recv();
  if (rc != 0 && rc != kErrState) FailBoth(rc);
}

// A non-zero result makes the framing loop fail the pipe. A refused handshake thus passes through
// Rejected first and then becomes Failed with the code returned here.
int32_t P2pPipe::RecvHandshakeResp(const char* buffer, uint32_t size) {
  P2pCmdHandShakeResponse cmd;
  const int32_t rc = cmd.Decode(buffer, static_cast<int32_t>(size));
  if (rc != 0) {
    SLOG_ERROR(s_logId, "Decode failed, PipeId=[%llu], ret=%d",
               static_cast<unsigned long long>(m_pipeId), rc);
    return rc;
  }
  if (m_downloadState != HandsShaking) {
    SLOG_WARN(s_logId, "Unexpected, PipeId=[%llu] DownloadState=[%s]",
              static_cast<unsigned long long>(m_pipeId), StateName(m_downloadState));
    if (m_firstDownloadError == kNoError) m_firstDownloadError = kHandshakeRespWrongState;
    return kErrHandshake;
  }
  m_remoteCapability = cmd.m_p2pCapability;
  // The listener gets the response before the result is judged, so it sees refusals as well.
  if (m_downloadListener != nullptr) m_downloadListener->OnP2pPipeRecvHandshakeResp(this, cmd);
  if (cmd.m_result != 0) {
    SLOG_WARN(s_logId, "Handshake failed, pipeId=[%llu] p2p result is %d",
              static_cast<unsigned long long>(m_pipeId), cmd.m_result);
    if (m_firstDownloadError == kNoError) m_firstDownloadError = cmd.m_result;
    ChangeDownloadState(Rejected, cmd.m_result);
    if (cmd.m_result == 106) return kErrBusy;
    if (cmd.m_result == 102) return kErrNoFile;
    return kErrHandshake;
  }
  // An accepted handshake leads straight on to INTERESTED, and the remote's INTERESTED_RESP is
  // awaited in Subscribing.
  ChangeDownloadState(HandsShaken, 0);
  SendInterested();
  ChangeDownloadState(Subscribing, 0);
  return 0;
}

// ---------------------------------------------------------------- relay

void P2pPipe::SetRelayPeer(const P2pRelayEndpoint& relay) {
  // Must be called before OpenDownload, since Connect picks the address to dial from it and
  // OnConnectionOpen the first command to send.
  m_relay = relay;
  m_hasRelay = true;
}

// Names the real target to the relay: its id, padded to 16 bytes, and the address, ports and
// capability of the family that the resource uses. An IPv6 resource without an address sends 16
// zero bytes, so the field keeps a valid length.
void P2pPipe::SendRelay() {
  P2pCmdRelay cmd;
  cmd.m_localPeerID = m_localPeerId;
  cmd.m_targetPeerID = m_peerId;
  cmd.m_targetPeerID.resize(16, '0');
  PeerCapability capability(m_resourceCapability);
  if (m_resource != nullptr && m_resource->family == 2) {
    cmd.m_targetIP.assign(reinterpret_cast<const char*>(&m_resource->ipv4.value.v4), 4);
    cmd.m_targetTcpPort = static_cast<uint16_t>(m_resource->tcpPortV4);
    cmd.m_targetUdpPort = static_cast<uint16_t>(m_resource->udpPortV4);
    cmd.m_targetCapability = static_cast<uint32_t>(capability.GetIPv4Capability());
  } else if (m_resource != nullptr) {
    const uint8_t* v6 = m_resource->ipv6.addr6();
    static const uint8_t kNone[16] = {};
    cmd.m_targetIP.assign(reinterpret_cast<const char*>(v6 != nullptr ? v6 : kNone), 16);
    cmd.m_targetTcpPort = static_cast<uint16_t>(m_resource->tcpPortV6);
    cmd.m_targetUdpPort = static_cast<uint16_t>(m_resource->udpPortV6);
    cmd.m_targetCapability = static_cast<uint32_t>(capability.GetIPv6Capability());
  }
  SendCmd(cmd);
}

// An answer that comes in the wrong state is logged and ignored, while a refusal returns its code
// and so fails the pipe. On success the listener hears at RelayConnected that the peer is reached,
// and the normal handshake begins over the same connection.
int32_t P2pPipe::RecvRelayResp(const char* buffer, uint32_t size) {
  P2pCmdRelayResponse cmd;
  const int32_t rc = cmd.Decode(buffer, static_cast<int32_t>(size));
  if (rc != 0) return rc;
  if (m_downloadState != RelayConnecting || m_uploadState != Init) {
    SLOG_WARN(s_logId, "Unexpected, PipeId=[%llu] DownloadState=[%s] UploadState=[%s]",
              static_cast<unsigned long long>(m_pipeId), StateName(m_downloadState),
              StateName(m_uploadState));
    return 0;
  }
  m_relayByte = cmd.m_relayByte;
  const int32_t code = RelayRespCode(cmd.m_result, cmd.m_reason);
  if (code != 0) {
    SLOG_WARN(s_logId, "Relay refused, PipeId=[%llu] result=[%u] reason=[%u]",
              static_cast<unsigned long long>(m_pipeId), static_cast<unsigned>(cmd.m_result),
              cmd.m_reason);
    return code;
  }
  ChangeDownloadState(RelayConnected, 0);
  m_relayConnected = true;
  SendHandshake();
  ChangeDownloadState(HandsShaking, 0);
  return 0;
}

// Accepted only on an incoming connection that has not shaken hands yet. The requester's id
// becomes the peer id, and the request is kept. The state moves before the listener is called, so
// the listener can already act on it.
int32_t P2pPipe::RecvRelay(const char* buffer, uint32_t size) {
  P2pCmdRelay cmd;
  const int32_t rc = cmd.Decode(buffer, static_cast<int32_t>(size));
  if (rc != 0) return rc;
  if (IsCreateByDownload() || m_downloadState != Init || m_uploadState != Connected) {
    SLOG_WARN(s_logId, "Unexpected, PipeId=[%llu] DownloadState=[%s] UploadState=[%s]",
              static_cast<unsigned long long>(m_pipeId), StateName(m_downloadState),
              StateName(m_uploadState));
    return 0;
  }
  m_peerId = cmd.m_localPeerID;
  m_relayRequest = cmd;
  ChangeUploadState(RelayConnecting, 0);
  if (m_uploadListener != nullptr) m_uploadListener->OnP2pPipeRecvRelay(this, cmd);
  return 0;
}

// A return of 0 means that the command was handed on, not that it arrived; a send refused by the
// transport shows as a failure of the pipe.
int32_t P2pPipe::SendRelayRespCmd(uint8_t result, uint32_t reason) {
  if (m_connection == nullptr) return kErrState;
  P2pCmdRelayResponse cmd;
  cmd.m_relayByte = m_relayByte;
  cmd.m_result = result;
  cmd.m_reason = reason;
  SendCmd(cmd);
  return 0;
}

// The new list replaces the old one, so a later INTERESTED_RESP works as an update. Only the
// first, received in Subscribing, moves the state: to Waiting while choked, else to Idle, since an
// UNCHOKE may have come before it.
int32_t P2pPipe::RecvInterestedResp(const char* buffer, uint32_t size) {
  P2pCmdInterestedResponse cmd;
  const int32_t rc = cmd.Decode(buffer, static_cast<int32_t>(size));
  if (rc != 0) {
    if (m_firstDownloadError == kNoError) m_firstDownloadError = rc;
    return rc;
  }
  if (!InRange(m_downloadState, Subscribing, Transferring)) {
    SLOG_WARN(s_logId, "Unexpected, PipeId=[%llu], DownloadState=[%s]",
              static_cast<unsigned long long>(m_pipeId), StateName(m_downloadState));
    return 0;
  }
  m_remoteRangeList = cmd.m_ranges;
  AdvanceDownloadStep(kStepXChoke);
  if (!m_choked) AdvanceDownloadStep(kStepRequest);
  if (m_downloadState == Subscribing) ChangeDownloadState(m_choked ? Waiting : Idle, 0);
  return 0;
}

// Starts a request from Idle, or adds to the running one from Transferring. Three records are set
// up before the REQUEST goes out: the whole span asked for, the part still missing, and the part
// received. RecvRequestResp checks each response against them.
int32_t P2pPipe::DownloadRange(const range& r) {
  if (m_downloadState == Transferring) return DownloadRangeAhead(r);
  if (m_downloadState != Idle) return kErrState;
  if (r.len == 0) return kErrRange;
  m_requestRange = r;
  m_requestedRanges = r;
  m_recvedRangeQueue.Clear();
  SendRequest(r);
  AdvanceDownloadStep(kStepRequest);
  ChangeDownloadState(Transferring, 0);
  return 0;
}

// A request asked while the one before it is still answered: the remote
// queues REQUESTs and serves them in turn, so the next range flows right
// behind the current one instead of a round trip later. Only the range
// that continues what is requested is taken, so that everything asked
// since the pipe was idle stays one span: a response must lie inside it.
int32_t P2pPipe::DownloadRangeAhead(const range& r) {
  if (r.len == 0) return kErrRange;
  // With 0 to 100 requested, a range at 100 of length 50 is taken and the span becomes 0 to 150;
  // one at 120 is refused. It is refused too when nothing is outstanding any more.
  if (m_requestedRanges.RangeQueueSize() == 0 || r.pos != m_requestRange.end()) return kErrRange;
  m_requestRange = range::from_to(m_requestRange.pos, r.end());
  m_requestedRanges += r;
  SendRequest(r);
  return 0;
}

// The package size sent along is the largest block the remote may put into one response.
void P2pPipe::SendRequest(const range& r) {
  P2pCmdRequest cmd;
  cmd.m_byWhat = 1;
  cmd.m_filePos = r.pos;
  cmd.m_fileLength = r.len;
  cmd.m_maxPackageSize = m_packageMaxSize;
  SendCmd(cmd);
}

// The download waits for CANCEL_RESP. Blocks already on their way still arrive and are dropped by
// TakeBlock, because the state is no longer Transferring. The pending mark keeps an UNCHOKE from
// making the pipe Idle before the answer is there.
int32_t P2pPipe::CancelDownload() {
  if (m_downloadState != Transferring) return 0;
  P2pCmd cmd(P2P_CMD_CANCEL);
  SendCmd(cmd);
  m_cancelPending = true;
  ChangeDownloadState(Waiting, 0);
  return 0;
}

// Ends the download and decides what becomes of the connection. If no upload uses it, it is
// closed; if one does, it stays, and the remote is told that this side wants no more: by FIN where
// supported, else by CANCEL and NOT_INTERESTED.
void P2pPipe::CloseDownload() {
  if (m_downloadState == Closed) return;
  if (m_firstDownloadError == kNoError) m_firstDownloadError = kClosedNoError;
  StopTcpInfo();
  ReportDownloadProtocolStat();
  if (m_downloadState == Init && m_uploadState == Init) {
    m_downloadListener = nullptr;
    // Nothing was opened, so no connection will report its end and the owner is asked directly.
    // The pipe may be gone after this call, hence the immediate return.
    if (m_owner != nullptr) m_owner->DestroyP2pPipe(this);
    return;
  }
  if (m_uploadState == Init || m_uploadState == Closed) {
    CloseConnection();
  } else if (m_downloadState != Failed && m_uploadState != Failed) {
    // The remote's download from us goes on over this connection.
    if (P2pCapability_is_support_fin(m_remoteCapability)) {
      P2pCmd fin(P2P_CMD_FIN);
      SendCmd(fin);
    } else {
      P2pCmd cancel(P2P_CMD_CANCEL);
      SendCmd(cancel);
      P2pCmd notInterested(P2P_CMD_NOT_INTERESTED);
      SendCmd(notInterested);
    }
  }
  ChangeDownloadState(Closed, 0);
  m_downloadListener = nullptr;
  // The resource goes with its download; the connection may close later.
  if (m_resource != nullptr) {
    // The facts are copied while the pointer is still set. The other way round, Facts() would
    // return the older copy.
    m_resourceFacts = Facts();
    m_resource = nullptr;
  }
}

// Reads live values while the resource is attached and the last copy afterwards, so reports made
// after the download has closed still have them.
P2pPipe::ResourceFacts P2pPipe::Facts() const {
  if (m_resource == nullptr) return m_resourceFacts;
  ResourceFacts f;
  f.peerFlag = m_resource->peerFlag;
  f.resComeFrom = m_resource->resComeFrom;
  f.capabilityFlag = m_resource->capabilityFlag;
  f.levelStrategyLevel = m_resource->levelStrategyLevel;
  return f;
}

// Only asks for the close. The pointer stays until OnConnectionClose, which frees the connection.
void P2pPipe::CloseConnection() {
  if (m_connection == nullptr) return;
  m_connection->Close();
}

// ---------------------------------------------------------------- upload side

int32_t P2pPipe::OpenUpload(P2pPipeUploadEvent* listener) {
  // Two kinds of upload start here. On an accepted connection the state is Connected and this
  // posts the first read. On a connection that this side dialled the state is Init, and the
  // download must have reached at least Subscribing, so the upload joins there without a handshake
  // of its own.
  if (m_uploadState != Init && m_uploadState != Connected) return kErrState;
  if (listener == nullptr) return kErrNullListener;
  m_uploadListener = listener;
  if (m_uploadState == Connected) return Recv();
  if (!InRange(m_downloadState, Subscribing, Transferring)) return kErrState;
  ChangeUploadState(Subscribing, 0);
  return 0;
}

// The connection is closed only if no download uses it. The batch is dropped before the state
// changes, and the listener is cleared last, so sends that complete later find nobody to call.
void P2pPipe::CloseUpload() {
  if (m_uploadState == Init || m_uploadState == Closed) return;
  if (m_firstUploadError == kNoError) m_firstUploadError = kClosedNoError;
  ReportUploadProtocolStat();
  DropUploadBatch();
  if (m_downloadState == Init || m_downloadState == Closed) CloseConnection();
  ChangeUploadState(Closed, 0);
  m_uploadListener = nullptr;
}

// Learns from the remote who it is and which file it wants. The state is HandsShaking before the
// listener is called, so the listener can answer with Accept or Reject from inside the call. A
// second HANDSHAKE finds another state and fails the pipe.
int32_t P2pPipe::RecvHandshake(const char* buffer, uint32_t size) {
  P2pCmdHandShake cmd;
  const int32_t rc = cmd.Decode(buffer, static_cast<int32_t>(size));
  if (rc != 0) {
    SLOG_ERROR(s_logId, "Decode failed, PipeId=[%llu], ret=%d",
               static_cast<unsigned long long>(m_pipeId), rc);
    return rc;
  }
  if (m_uploadState != Connected) {
    SLOG_WARN(s_logId, "Unexpected, PipeId=[%llu] UploadState=[%s]",
              static_cast<unsigned long long>(m_pipeId), StateName(m_uploadState));
    return kErrState;
  }
  m_peerId = cmd.m_peerId;
  m_gcid = cmd.m_gcid;
  m_fileSize = cmd.m_fileSize;
  m_remoteCapability = cmd.m_p2pCapability;
  AdvanceUploadStep(kStepHandshake);
  ChangeUploadState(HandsShaking, 0);
  if (m_uploadListener != nullptr) m_uploadListener->OnP2pPipeRecvHandshake(this, cmd);
  return 0;
}

// Answers whichever question is open: the HANDSHAKE in HandsShaking, or the INTERESTED in
// Subscribing, where the local ranges go out. In any other state nothing is sent and the result is
// still 0.
int32_t P2pPipe::Accept() {
  if (m_uploadState == HandsShaking) {
    SendHandshakeResp(0);
    ChangeUploadState(HandsShaken, 0);
  } else if (m_uploadState == Subscribing) {
    SendInterestedResp();
    ChangeUploadState(Waiting, 0);
  }
  return 0;
}

int32_t P2pPipe::Reject(uint8_t reason) {
  if (m_uploadState == HandsShaking) {
    SendHandshakeResp(reason);
    ChangeUploadState(Rejected, reason);
    if (m_firstUploadError == kNoError) m_firstUploadError = reason;
  } else if (m_uploadState == Subscribing) {
    // INTERESTED_RESP has no field for a refusal, so an emptied range list expresses it.
    m_localRangeList.Clear();
    SendInterestedResp();
    ChangeUploadState(Rejected, reason);
    if (m_firstUploadError == kNoError) m_firstUploadError = reason;
  }
  return 0;
}

// Also accepted while the upload is still Init, provided the download on this connection has
// passed its handshake: the remote may then ask for data over a connection that this side dialled.
// A repeated INTERESTED updates the limits but is not reported to the listener again.
int32_t P2pPipe::RecvInterested(const char* buffer, uint32_t size) {
  P2pCmdInterested cmd;
  const int32_t rc = cmd.Decode(buffer, static_cast<int32_t>(size));
  if (rc != 0) return rc;
  const bool accepted =
      (m_uploadState == Init && InRange(m_downloadState, HandsShaken, Transferring)) ||
      InRange(m_uploadState, HandsShaken, Transferring);
  if (!accepted) {
    SLOG_WARN(s_logId, "Unexpected Interested, PipeId=[%llu] UploadState=[%s]",
              static_cast<unsigned long long>(m_pipeId), StateName(m_uploadState));
    return kErrState;
  }
  const bool was = m_remoteInterested;
  m_remoteInterested = true;
  m_maxBlockCount = cmd.m_maxBlockCount;
  m_minBlockSize = cmd.m_minBlockSize;
  if (m_uploadState == HandsShaken) ChangeUploadState(Subscribing, 0);
  if (!was && m_uploadListener != nullptr) m_uploadListener->OnP2pPipeRecvInterested(this);
  return 0;
}

// CHOKE goes out before the state changes, because SendCmd first flushes the gathered blocks and
// the flush drops them unless the upload is still Transferring.
int32_t P2pPipe::Choke() {
  if (!InRange(m_uploadState, HandsShaken, Transferring)) return 0;
  m_chokeRemote = true;
  P2pCmd cmd(P2P_CMD_CHOKE);
  SendCmd(cmd);
  if (m_uploadState == Idle || m_uploadState == Transferring) ChangeUploadState(Waiting, 0);
  return 0;
}

// Before Waiting is reached, only the flag is set and the command sent; SetLocalRangeList later
// uses the flag to choose between Waiting and Idle.
int32_t P2pPipe::Unchoke() {
  if (!InRange(m_uploadState, HandsShaken, Transferring)) return 0;
  m_chokeRemote = false;
  P2pCmd cmd(P2P_CMD_UNCHOKE);
  SendCmd(cmd);
  if (m_uploadState == Waiting) ChangeUploadState(Idle, 0);
  return 0;
}

// Stores the list and returns whether an INTERESTED_RESP was sent. An unchanged list is not sent
// again, except in Subscribing, where the remote still awaits its first answer. A remote that has
// not shown interest is told only when the ranges add up to the whole file.
bool P2pPipe::SetLocalRangeList(const RangeQueue& list) {
  const bool same = list.Ranges() == m_localRangeList.Ranges();
  if (!same) m_localRangeList = list;
  if ((m_uploadState == Subscribing && IsCreateByDownload()) ||
      !InRange(m_uploadState, Subscribing, Transferring)) {
    return false;
  }
  bool send = true;
  if (!m_remoteInterested && m_localRangeList.AllRangeLength() != m_fileSize) send = false;
  if (same && m_uploadState != Subscribing) send = false;
  if (send) SendInterestedResp();
  if (m_uploadState == Subscribing) ChangeUploadState(m_chokeRemote ? Waiting : Idle, 0);
  return send;
}

// Checks a request and hands it to the listener, which answers through UploadRange. A request in
// the wrong state is ignored and not treated as an error, since it may have crossed a CHOKE on the
// way.
int32_t P2pPipe::RecvRequest(const char* buffer, uint32_t size) {
  P2pCmdRequest cmd;
  const int32_t rc = cmd.Decode(buffer, static_cast<int32_t>(size));
  if (rc != 0) return rc;
  if (m_uploadState != Idle && m_uploadState != Transferring) {
    SLOG_WARN(s_logId, "Unexpected, PipeId=[%llu] UploadState=[%s]",
              static_cast<unsigned long long>(m_pipeId), StateName(m_uploadState));
    return 0;
  }
  // The length is compared with what is left after the position, because position plus length
  // could wrap in 64 bits. In a file of 1000 bytes, position 900 with length 200 is refused since
  // only 100 remain. The first test has to come first: it keeps the subtraction from going below
  // zero.
  if (cmd.m_filePos >= m_fileSize || cmd.m_fileLength == 0 ||
      cmd.m_fileLength > m_fileSize - cmd.m_filePos ||
      (cmd.m_maxPackageSize != 0 && cmd.m_maxPackageSize < kMinPackageSize)) {
    return kErrRange;
  }
  m_localRequestRespMaxSize = cmd.m_maxPackageSize;
  if (m_uploadState == Idle) {
    AdvanceUploadStep(kStepRequest);
    ChangeUploadState(Transferring, 0);
  }
  if (m_uploadListener != nullptr) m_uploadListener->OnP2pPipeRecvRequest(this, cmd);
  return 0;
}

// Answers a request with one block or an error result. A block longer than the remote asked for is
// refused before anything is sent. Success without data is turned into result 110. An error
// response carries no data, yet its range is kept so that the completion can be reported for it.
int32_t P2pPipe::UploadRange(uint8_t result, const char* data, const range& r) {
  if (m_uploadState != Transferring) return kErrState;
  if (result == 0 && m_localRequestRespMaxSize != 0 && r.len > m_localRequestRespMaxSize) {
    return kErrBlockSize;
  }
  if (m_firstUploadError == kNoError) m_firstUploadError = result;
  P2pCmdRequestResponse cmd;
  cmd.m_position = r.pos;
  if (result == 0 && data == nullptr) result = 110;
  cmd.m_result = result;
  if (result == 0) {
    cmd.m_dataLength = static_cast<uint32_t>(r.len);
    cmd.m_data = data;
    SendDataResponse(cmd, r, data);
    return 0;
  }
  SendCmd(cmd, r, data);
  return 0;
}

// The payload is copied, so the caller may release it after the call. The random sequence number
// comes back in the response and lets the receiver of that response match the two.
int32_t P2pPipe::SendExtraData(uint32_t id, const char* data, uint32_t len) {
  if (!CanSendSideChannel()) return kErrState;
  P2pCmdExtraData cmd;
  cmd.m_extraDataId = id;
  cmd.m_seq = static_cast<uint32_t>(pal_rand());
  cmd.m_data.assign(data, len);
  SendCmd(cmd);
  return 0;
}

int32_t P2pPipe::SendExtraDataResponse(uint32_t id, uint32_t seq, uint32_t result) {
  if (!CanSendSideChannel()) return kErrState;
  P2pCmdExtraDataResponse cmd;
  cmd.m_extraDataId = id;
  cmd.m_seq = seq;
  cmd.m_result = result;
  SendCmd(cmd);
  return 0;
}

int32_t P2pPipe::RecvExtraData(const char* buffer, uint32_t size) {
  P2pCmdExtraData cmd;
  const int32_t rc = cmd.Decode(buffer, static_cast<int32_t>(size));
  if (rc != 0) return rc;
  if (!Active()) return 0;
  // The value 255 stands for no answer. The download listener is asked first and the upload
  // listener only if the first gave none; if neither answers, no response is sent.
  uint8_t answer = 255;
  if (m_downloadListener != nullptr) answer = m_downloadListener->OnP2pPipeRecvExtraData(this, cmd);
  if (answer == 255 && m_uploadListener != nullptr) {
    answer = m_uploadListener->OnP2pPipeRecvExtraData(this, cmd);
  }
  if (answer != 255) SendExtraDataResponse(cmd.m_extraDataId, cmd.m_seq, answer);
  return 0;
}

// Stricter than BeginDownload, which does not ask for FIN support itself.
bool P2pPipe::CanOpenDownloadFromUpload() const {
  return P2pCapability_is_support_fin(m_remoteCapability) != 0 && m_downloadState == Init &&
         (m_uploadState == Waiting || m_uploadState == Idle || m_uploadState == Transferring);
}

// ---------------------------------------------------------------- receiving
//
// Two receive buffers take turns, so that the transport always has a read
// to fill while the engine thread frames what the other one brought: a read
// that completes reaches this thread only after a hand-off, and with one
// read the transport would hold everything meanwhile against its window.
// Each read is posted at the same offset of its buffer, behind a headroom
// as large as the largest command or block (the configured size). Reads
// complete in the order they were posted, and the buffers with them. The
// buffer being framed holds what was read and not yet framed, from
// m_recvStart to m_recvEnd; every whole command and data block in it is
// handled, and what is left (part of one unit, so at most the headroom) is
// copied in front of the other buffer's read, which goes on filling behind
// it, before this buffer is posted again. A data block is handed to the
// listener straight from the buffer; a block it refuses stays there with
// whatever follows it, and no buffer is posted again until
// NotifyDownloadRange. The limits a command is checked against are those of
// the configured size; a buffer's read room grows while reads keep filling
// it, up to kRecvRoomMax.

int32_t P2pPipe::Recv() {
  // Posts reads if the pipe can take them. During framing, or while a block is held, it returns 0
  // without posting, because the framing code posts again when it is done.
  if (!InRange(m_downloadState, Connected, Transferring) &&
      !InRange(m_uploadState, Connected, Transferring)) {
    return kErrState;
  }
  if (m_connection == nullptr) return kErrState;
  if (m_frameLimit == 0) {
    m_frameLimit = m_recvBufferSize;
    // A command or block must fit the limit, so a buffer no larger than a package is replaced by
    // one and a half packages: 16384 with a package of 32768 gives 49152. The product is formed in
    // 64 bits to keep it from wrapping.
    if (m_frameLimit <= m_packageMaxSize) {
      m_frameLimit = static_cast<uint32_t>(static_cast<uint64_t>(m_packageMaxSize) * 3 / 2);
    }
    m_recvRoom = m_frameLimit;
  }
  if (m_framing || m_blockHeld) return 0;
  if (GetForm() == Form::kFramework) return RecvOneCommand();
  return PostReads();
}

// Posts free buffers in turn and stops at the first that is in use, so at most two reads are out.
// On a refusal the buffer is free again and the turn goes back to it.
int32_t P2pPipe::PostReads() {
  while (!m_blockHeld && m_connection != nullptr) {
    RecvBuffer& b = m_recvBuffers[m_postNext];
    if (b.state != RecvBuffer::kFree) break;
    // The headroom plus the current read room. When the room has grown, the length no longer
    // matches and the buffer is replaced at this point, where it holds nothing.
    const uint64_t want = static_cast<uint64_t>(m_frameLimit) + m_recvRoom;
    if (b.length != want) {
      // A free buffer holds nothing: it is sized afresh.
      std::unique_ptr<char[]> bytes(new (std::nothrow) char[want]);
      if (!bytes) {
        SLOG_ERROR(s_logId, "pal_malloc failed, PipeId=[%llu]",
                   static_cast<unsigned long long>(m_pipeId));
        FailBoth(kErrNoBuffer);
        return kErrNoBuffer;
      }
      b.bytes = std::move(bytes);
      b.length = static_cast<uint32_t>(want);
    }
    b.offered = b.length - m_frameLimit;
    b.got = 0;
    b.carried = 0;
    // Buffer state and turn are updated before the transport is called, so that a completion
    // arriving during the call would already find them right.
    b.state = RecvBuffer::kPosted;
    const uint8_t index = m_postNext;
    m_postNext ^= 1;
    const int32_t rc = m_connection->Recv(b.bytes.get() + m_frameLimit, b.offered, kPtlRecvSome);
    if (rc != 0) {
      m_recvBuffers[index].state = RecvBuffer::kFree;
      m_postNext = index;
      return rc;
    }
  }
  return 0;
}

// Matches the completed read to its buffer by the address at which it was posted. The buffer is
// marked done before the state is checked. A read that completes after a failure, or with neither
// side open, is then ignored.
void P2pPipe::OnConnectionRecv(PTLConnection*, int32_t error, char* bytes, uint32_t length) {
  if (GetForm() == Form::kFramework) {
    OnRecvOneCommandRead(error, bytes, length);
    return;
  }
  RecvBuffer* done = nullptr;
  for (RecvBuffer& b : m_recvBuffers) {
    if (b.state == RecvBuffer::kPosted && b.bytes && bytes == b.bytes.get() + m_frameLimit)
      done = &b;
  }
  if (done != nullptr) done->state = RecvBuffer::kDone;
  if (m_downloadState == Failed || m_uploadState == Failed ||
      ((m_downloadState == Init || m_downloadState == Closed) &&
       (m_uploadState == Init || m_uploadState == Closed))) {
    SLOG_INFO(s_logId, "invalid m_downloadState%d:", static_cast<int>(m_downloadState));
    return;
  }
  if (done == nullptr || error != 0 || length == 0 || length > done->offered) {
    SLOG_ERROR(s_logId, "Recv failed, PipeId=[%llu], result=[%d]",
               static_cast<unsigned long long>(m_pipeId), error);
    // The failure code depends on the length and not on the transport's error: no bytes count as a
    // close by the remote, anything else as a bad command.
    FailBoth(length != 0 ? kErrCommand : kErrRemoteClosed);
    return;
  }
  done->got = length;
  // The peer is ahead of us: read more per wake-up.
  if (length == done->offered) m_recvRoom = std::min(kRecvRoomMax, m_recvRoom * 2);
  TakeReads();
}

// Handles completed reads in the order they were posted, until the next one is still under way, a
// block is held or a side has failed.
void P2pPipe::TakeReads() {
  while (!m_blockHeld && !m_framing && m_downloadState != Failed && m_uploadState != Failed) {
    // A buffer freed is posted again before the next one is framed.
    const int32_t rc = PostReads();
    if (rc != 0) {
      if (rc != kErrState) FailBoth(rc);
      return;
    }
    RecvBuffer& b = m_recvBuffers[m_readNext];
    if (b.state != RecvBuffer::kDone) break;
    b.state = RecvBuffer::kFraming;
    m_framed = m_readNext;
    m_readNext ^= 1;
    // The bytes carried over lie directly in front of the read. With a limit of 49152, 100 bytes
    // carried and 1000 read, framing runs from 49052 to 50152.
    m_recvStart = m_frameLimit - b.carried;
    m_recvEnd = m_frameLimit + b.got;
    FrameReceived();
    // A held block keeps its buffer in the framing state; NotifyDownloadRange goes on from there.
    if (m_downloadState == Failed || m_uploadState == Failed || m_blockHeld) return;
    ReleaseFramed();
  }
}

// Frees the framed buffer after moving its unfinished rest in front of the other buffer's read.
// That read may still be filling, which does no harm: the copy writes below the headroom limit and
// the transport from the limit upwards.
void P2pPipe::ReleaseFramed() {
  RecvBuffer& framed = m_recvBuffers[m_framed];
  if (framed.state != RecvBuffer::kFraming) return;
  const uint32_t left = m_recvEnd - m_recvStart;
  // What is left is part of one unit, which the headroom holds.
  RecvBuffer& next = m_recvBuffers[m_framed ^ 1];
  if (left > 0) {
    // The other buffer is posted before the copy, since posting may replace its memory and sets
    // its carried count to 0.
    if (next.state == RecvBuffer::kFree) {
      const int32_t rc = PostReads();
      if (rc != 0) {
        if (rc != kErrState) FailBoth(rc);
        return;
      }
    }
    if (next.state != RecvBuffer::kPosted && next.state != RecvBuffer::kDone) return;
    std::memcpy(next.bytes.get() + m_frameLimit - left, framed.bytes.get() + m_recvStart, left);
    next.carried = left;
  }
  framed.state = RecvBuffer::kFree;
  m_recvStart = m_recvEnd = 0;
}

// Cuts the buffer into units. At any time it is in one of three modes: skipping bytes behind a
// block, waiting for a whole block, or waiting for a command. The modes live in members, so a unit
// that spans two reads goes on with the next one. While m_framing is set, listeners that call Recv
// or NotifyDownloadRange cannot enter here again.
void P2pPipe::FrameReceived() {
  m_framing = true;
  while (m_downloadState != Failed && m_uploadState != Failed) {
    const uint32_t avail = m_recvEnd - m_recvStart;
    if (m_recvSkip > 0) {
      // Bytes the sender put after a block's data are dropped.
      const uint32_t n = std::min(avail, m_recvSkip);
      m_recvStart += n;
      m_recvSkip -= n;
      if (m_recvSkip > 0) break;
      continue;
    }
    if (m_inData) {
      // Blocks are handed over whole, so a partial one waits for the next read.
      if (avail < m_dataLen) break;
      if (!TakeBlock()) break;
      continue;
    }
    if (avail < kHeaderLen) break;
    const char* at = FramedBytes() + m_recvStart;
    P2pCmd header;
    if (header.DecodeHeader(at, static_cast<int32_t>(avail)) != 0) {
      SLOG_ERROR(s_logId, "Invalid Command, PipeId=[%llu]",
                 static_cast<unsigned long long>(m_pipeId));
      FailBoth(kErrCommand);
      break;
    }
    m_remoteVersion = header.m_version;
    const uint64_t total = header.GetFramedLength();
    // Refusing larger commands here is what guarantees that an unfinished rest fits into the
    // headroom of the other buffer.
    if (total > m_frameLimit) {
      SLOG_ERROR(s_logId, "Invalid Command, PipeId=[%llu], totalLen=%llu, cmd_buffer_offset=%u.",
                 static_cast<unsigned long long>(m_pipeId), static_cast<unsigned long long>(total),
                 avail);
      FailBoth(kErrCommand);
      break;
    }
    if (avail < total) break;
    // The start moves on before the command is handled, because the data of a REQUEST_RESP begins
    // right there. The pointer at stays valid, as the buffer is not released during framing.
    m_recvStart += static_cast<uint32_t>(total);
    const int32_t rc = HandleRecvCmd(header.m_type, at, static_cast<uint32_t>(total));
    if (rc != 0) {
      FailBoth(rc);
      break;
    }
  }
  m_framing = false;
}

// Checks the fixed part of a response and prepares the framing loop for the data behind it. No
// data is touched here; the members set at the end tell the loop how many bytes to deliver and how
// many to skip.
int32_t P2pPipe::RecvRequestResp(const char* buffer, uint32_t size) {
  P2pCmdRequestResponse cmd;
  int32_t rc = cmd.Decode(buffer, static_cast<int32_t>(size));
  if (rc != 0) return rc;
  if (cmd.m_result != 0) {
    SLOG_WARN(s_logId, "Response result failed, PipeId=[%llu] result=[%hhu]",
              static_cast<unsigned long long>(m_pipeId), cmd.m_result);
    if (m_firstDownloadError == kNoError && m_downloadState == Transferring) {
      m_firstDownloadError = cmd.m_result;
    }
    return kErrResponse;
  }
  const uint64_t d = cmd.m_dataLength;
  if (d == 0 || d > m_requestRange.len) {
    SLOG_WARN(s_logId, "Response dataLen invalid, PipeId=[%llu] dataLen=[%u] requestLen=[%llu]",
              static_cast<unsigned long long>(m_pipeId), cmd.m_dataLength,
              static_cast<unsigned long long>(m_requestRange.len));
    return kErrBlockSize;
  }
  const range rr(cmd.m_position, range::clamp_len(cmd.m_position, d));
  // The block must lie within what is still missing or within what has already arrived. The second
  // case lets a repeated block through instead of failing the pipe.
  if (!m_requestedRanges.IsInnerRange(rr) && !m_recvedRangeQueue.IsInnerRange(rr)) {
    SLOG_WARN(
        s_logId, "Response range invalid, PipeId=[%llu] responseRange=[%llu:%u], requestRange=[%s]",
        static_cast<unsigned long long>(m_pipeId), static_cast<unsigned long long>(cmd.m_position),
        cmd.m_dataLength, m_requestRange.to_string().c_str());
    return kErrRange;
  }
  // The header's length must hold the framed part and the data, and the data
  // with what follows it must fit the buffer; all in 64 bits.
  const uint64_t total = static_cast<uint64_t>(cmd.m_length) + 8;
  if (total < size + d) return kErrBlockSize;
  // What the header's length covers beyond the data is the tail. A length field of 1039 makes 1047
  // bytes in all; less 22 framed and 1000 of data, 25 are left to skip. The test above keeps this
  // subtraction from wrapping.
  const uint64_t tail = total - size - d;
  if (d + tail > m_frameLimit) return kErrBlockSize;
  if (m_downloadState == Transferring && m_firstDownloadError == kNoError) m_firstDownloadError = 0;
  m_dataLen = static_cast<uint32_t>(d);
  m_tailLen = static_cast<uint32_t>(tail);
  m_dataPos = rr.pos;
  m_inData = true;
  return 0;
}

// Offers the current block to the listener; false means that the listener refused it and it stays
// in the buffer. On a second offer the block is already marked as held, so it is not booked as
// received twice.
bool P2pPipe::TakeBlock() {
  const range rr(m_dataPos, m_dataLen);
  if (!m_blockHeld) {
    m_requestedRanges -= rr;
    m_recvedRangeQueue += rr;
    m_blockHeld = true;
  }
  // Choked or cancelled while the response was under way: the block is
  // dropped.
  const bool deliver = m_downloadState == Transferring && m_downloadListener != nullptr;
  if (deliver) {
    if (!m_dataSeen) {
      m_dataSeen = true;
      StrategyState(5);
    }
    range offered = rr;
    if (!m_downloadListener->OnP2pPipeDownloadRange(this, offered, FramedBytes() + m_recvStart)) {
      return false;
    }
  }
  m_blockHeld = false;
  m_inData = false;
  m_recvStart += m_dataLen;
  m_recvSkip = m_tailLen;
  // The pipe becomes Idle once nothing requested is missing. A range added ahead keeps the missing
  // set filled, so the transfer goes on without a stop in Idle.
  if (deliver && m_requestedRanges.RangeQueueSize() == 0 && m_downloadState == Transferring) {
    ChangeDownloadState(Idle, 0);
  }
  return true;
}

// Called by the listener when it can take the refused block. The same block is offered again,
// followed by whatever lies behind it in the buffer; only then is the buffer released and reading
// resumed. A call from inside the offer itself is refused, because framing is still under way.
int32_t P2pPipe::NotifyDownloadRange() {
  if ((!InRange(m_downloadState, Connected, Transferring) &&
       !InRange(m_uploadState, Connected, Transferring)) ||
      !m_blockHeld || m_framing) {
    return kErrState;
  }
  if (GetForm() == Form::kFramework) {
    if (!TakeOneCommandBlock() || m_downloadState == Failed || m_uploadState == Failed) return 0;
    const int32_t rc = Recv();
    if (rc != 0 && rc != kErrState) FailBoth(rc);
    return 0;
  }
  FrameReceived();
  if (m_downloadState == Failed || m_uploadState == Failed || m_blockHeld) return 0;
  ReleaseFramed();
  if (m_downloadState == Failed || m_uploadState == Failed) return 0;
  TakeReads();
  return 0;
}

// Passes each framed command to its handler. A non-zero result fails both sides, so commands that
// merely come in an unsuitable state are logged and answered with 0.
int32_t P2pPipe::HandleRecvCmd(uint8_t type, const char* buffer, uint32_t size) {
  auto unexpectedDownload = [&]() {
    SLOG_INFO(s_logId, "Unexpected, PipeId=[%llu] DownloadState=[%s]",
              static_cast<unsigned long long>(m_pipeId), StateName(m_downloadState));
    return 0;
  };
  auto unexpectedUpload = [&]() {
    SLOG_INFO(s_logId, "Unexpected, PipeId=[%llu] UploadState=[%s]",
              static_cast<unsigned long long>(m_pipeId), StateName(m_uploadState));
    return 0;
  };
  switch (type) {
    case P2P_CMD_HANDSHAKE:
      return RecvHandshake(buffer, size);
    case P2P_CMD_HANDSHAKE_RESP:
      return RecvHandshakeResp(buffer, size);
    case P2P_CMD_INTERESTED:
      return RecvInterested(buffer, size);
    case P2P_CMD_INTERESTED_RESP:
      return RecvInterestedResp(buffer, size);
    case P2P_CMD_NOT_INTERESTED: {
      if (!InRange(m_uploadState, Subscribing, Transferring)) return unexpectedUpload();
      const bool was = m_remoteInterested;
      m_remoteInterested = false;
      // The upload returns to HandsShaken, from where a new INTERESTED can start it again.
      if (m_uploadState == Subscribing) ChangeUploadState(HandsShaken, 0);
      if (was && m_uploadListener != nullptr) m_uploadListener->OnP2pPipeRecvNotInterested(this);
      return 0;
    }
    case P2P_CMD_KEEP_ALIVE:
      return 0;
    case P2P_CMD_REQUEST:
      return RecvRequest(buffer, size);
    case P2P_CMD_REQUEST_RESP:
      return RecvRequestResp(buffer, size);
    case P2P_CMD_CANCEL: {
      if (!InRange(m_uploadState, Waiting, Transferring)) return unexpectedUpload();
      P2pCmd resp(P2P_CMD_CANCEL_RESP);
      // The answer goes out while the state is still Transferring, so the gathered blocks are
      // flushed in front of it and not dropped.
      SendCmd(resp);
      if (m_uploadState == Transferring) {
        ChangeUploadState(Idle, 0);
        if (m_uploadListener != nullptr) m_uploadListener->OnP2pPipeRecvCancel(this);
      }
      return 0;
    }
    case P2P_CMD_CANCEL_RESP:
      m_cancelPending = false;
      if (m_downloadState == Waiting) {
        if (!m_choked) ChangeDownloadState(Idle, 0);
        return 0;
      }
      return unexpectedDownload();
    case P2P_CMD_UNKNOWN:
      return Active() ? kErrUnknownCmd : 0;
    case P2P_CMD_CHOKE:
      if (!InRange(m_downloadState, HandsShaking, Transferring)) return unexpectedDownload();
      // The flag is stored even before Waiting or Idle is reached; RecvInterestedResp reads it to
      // choose between them.
      m_choked = true;
      if (m_downloadState == Idle || m_downloadState == Transferring)
        ChangeDownloadState(Waiting, 0);
      return 0;
    case P2P_CMD_UNCHOKE:
      if (!InRange(m_downloadState, HandsShaking, Transferring)) return unexpectedDownload();
      m_choked = false;
      if (m_downloadStep == kStepXChoke) AdvanceDownloadStep(kStepRequest);
      // An UNCHOKE during a pending cancel only clears the flag; CANCEL_RESP then makes the pipe
      // Idle.
      if (m_downloadState == Waiting && !m_cancelPending) ChangeDownloadState(Idle, 0);
      return 0;
    // FIN is answered but does not change the upload state; what follows is left to the listener.
    case P2P_CMD_FIN: {
      if (!InRange(m_uploadState, Connected, Transferring)) return unexpectedUpload();
      P2pCmd resp(P2P_CMD_FIN_RESP);
      SendCmd(resp);
      if (m_uploadListener != nullptr) m_uploadListener->OnP2pPipeRecvFin(this);
      return 0;
    }
    case P2P_CMD_FIN_RESP:
      // The answer to the FIN that CloseDownload sent is expected after the download has closed.
      return m_downloadState == Closed ? 0 : unexpectedDownload();
    case P2P_CMD_EXTRA_DATA:
      return RecvExtraData(buffer, size);
    case P2P_CMD_EXTRA_DATA_RESP: {
      P2pCmdExtraDataResponse cmd;
      const int32_t rc = cmd.Decode(buffer, static_cast<int32_t>(size));
      if (rc != 0) return rc;
      if (!Active()) return 0;
      // Both listeners get the response, unlike EXTRA_DATA itself, where the first answer ends the
      // search.
      if (m_downloadListener != nullptr) m_downloadListener->OnP2pPipeRecvExtraDataResp(this, cmd);
      if (m_uploadListener != nullptr) m_uploadListener->OnP2pPipeRecvExtraDataResp(this, cmd);
      return 0;
    }
    case P2P_CMD_RELAY:
      return RecvRelay(buffer, size);
    case P2P_CMD_RELAY_RESP:
      return RecvRelayResp(buffer, size);
    default: {
      SLOG_WARN(s_logId, "Recv an unknown command. PipeId=[%llu], cmdType=%u, version=%u.",
                static_cast<unsigned long long>(m_pipeId), static_cast<unsigned>(type),
                m_remoteVersion);
      // An unknown type is answered, not treated as an error, so the connection survives it. A
      // received UNKNOWN has its own case above and gets no answer, which keeps two peers from
      // answering each other without end.
      P2pCmd unknown(P2P_CMD_UNKNOWN);
      SendCmd(unknown);
      return 0;
    }
  }
}

// ---------------------------------------------------------------- connection end

void P2pPipe::OnConnectionBreak(PTLConnection*, int32_t error) {
  StopTcpInfo();
  if (m_downloadState == Connecting && m_resource != nullptr) m_resource->connectedFamily = 0;
  if (m_downloadState > Connecting && m_firstDownloadError == kNoError) {
    m_firstDownloadError = kBroken;
  }
  if (m_uploadState > Connecting && m_firstUploadError == kNoError) m_firstUploadError = kBroken;
  FailBoth(error != 0 ? error : kErrRemoteClosed);
}

// The last call for a connection: it frees the connection and gives the pipe back to its owner.
// The member is cleared and the listener removed before the delete, so neither side keeps a
// pointer to the other. Destroying the pipe comes last because no member may be touched
// afterwards.
void P2pPipe::OnConnectionClose(PTLConnection* conn, const PtlConnectionStat& stat) {
  // A side still open hears of the end before the pipe goes, so that no
  // listener keeps a pointer to it.
  FailBoth(kErrRemoteClosed);
  if (IsCreateByDownload()) HandlePtlConnectionStat(stat);
  if (conn == m_connection) m_connection = nullptr;
  conn->SetListener(nullptr);
  delete conn;
  if (m_owner != nullptr) m_owner->DestroyP2pPipe(this);
}
