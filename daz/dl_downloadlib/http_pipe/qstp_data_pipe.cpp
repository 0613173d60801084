/*
 * Takes one connection through lookup, connect and a loop of range requests and reads, with
 * SetState guarding the order of the steps. SubOpen leads through OnDnsParseFinish and Connect to
 * HandleConnect, which tells the resource that ranges can be assigned. SubChangeRanges then sends
 * a request, and HandleRecv unscrambles what comes, feeds it to m_receiver, hands blocks to the
 * resource and asks for the next read. m_request is the range last asked for, while m_receiver
 * knows the next position and the bytes left, so both have to be updated together. Errors end in
 * Fail, which stops the receiver and tells the resource.
 */
#include "http_pipe/qstp_data_pipe.h"

#include <sys/socket.h>

#include <algorithm>
#include <iterator>

#include "http_pipe/qstp_resource.h"
#include "net_reactor/uv_tcp_socket.h"
#include "utility/err_names.h"
#include "utility/pal_time.h"
#include "utility/slog.h"
#include "utility/qj_errno.h"

namespace {

SLogId s_logId("QstpDataPipe");

constexpr int kConnectFailed = QJ_ERR_CONNECT_FAILED;
constexpr int kConnectTimeout = QJ_ERR_CONNECT_TIMEOUT;
constexpr int kRecvTimeout = QJ_ERR_RECV_TIMEOUT;
constexpr int kSendTimeout = QJ_ERR_SEND_TIMEOUT;

// Both tables are indexed by the State value, so their order and length must follow the enum.
const char* const kStateNames[] = {"Init",       "ParsingDNS", "ParsedDNS",
                                   "Connecting", "Connected",  "Transferring",
                                   "Idle",       "Error",      "Closed"};
// The lookup states and the connect state all show as DPS_CONNECTING to users of IDataPipe.
constexpr DATA_PIPE_STATE kPipeStates[] = {DPS_INITIAL,    DPS_CONNECTING, DPS_CONNECTING,
                                           DPS_CONNECTING, DPS_CONNECTED,  DPS_READING,
                                           DPS_IDLE,       DPS_ERROR,      DPS_CLOSED};

uint64_t NowMs() { return static_cast<uint64_t>(pal_current_tick_ms()); }

}  // namespace

// The resource must not be null: its URL text is read here, and stands in for the server's URL id
// until a response brings one.
QstpDataPipe::QstpDataPipe(QstpResource* resource, IDataMemoryManager* memory,
                           IDataMemoryFree* memoryFree, IDataManagerWriteData* writer,
                           ResourceDnsAdapter* dnsAdapter)
    : IDataPipe(memory, memoryFree, writer),
      m_resource(resource),
      m_urlId(resource->url_text()),
      m_dnsAdapter(dnsAdapter) {}

// Detach comes in every state, since a lookup may have been asked for with this pipe as its
// listener.
QstpDataPipe::~QstpDataPipe() {
  if (m_dnsAdapter != nullptr) m_dnsAdapter->Detach(this);
  if (m_state != kClosed) Close();
}

const char* QstpDataPipe::GetStateName(uint32_t state) {
  return state < std::size(kStateNames) ? kStateNames[state] : "Unknown";
}

DATA_PIPE_STATE QstpDataPipe::GetPipeState() const {
  return m_state < std::size(kPipeStates) ? kPipeStates[m_state] : DPS_ERROR;
}

// Moves to `next` only along the allowed steps; otherwise it returns false and leaves the state
// alone. kInit may go straight to kParsedDns because the address can arrive before SubOpen has
// marked the lookup as running. kError is not reachable from itself, which lets Fail report only
// once.
bool QstpDataPipe::SetState(State next) {
  bool ok = false;
  switch (next) {
    case kParsingDns:
      ok = m_state == kInit;
      break;
    case kParsedDns:
      ok = m_state == kInit || m_state == kParsingDns;
      break;
    case kConnecting:
      ok = m_state == kInit || m_state == kParsedDns;
      break;
    case kConnected:
      ok = m_state == kConnecting;
      break;
    case kTransferring:
      ok = m_state == kConnected || m_state == kIdle;
      break;
    case kIdle:
      ok = m_state == kTransferring;
      break;
    case kError:
      ok = m_state != kError && m_state != kClosed;
      break;
    case kClosed:
      ok = m_state != kClosed;
      break;
    default:
      break;
  }
  if (ok) m_state = next;
  return ok;
}

// Only the first failure gets through; a later one, or one after Close, is dropped without a word
// to the resource. The connection stays open here until Close is called. The resource is told
// last, when state and receiver are already settled.
void QstpDataPipe::Fail(int code) {
  if (!SetState(kError)) return;
  m_receiver.SetRemaining(0);
  SLOG_INFO(s_logId, "pipe failed, PipeId=[%llu] result=[%s]",
            static_cast<unsigned long long>(m_ullPipeId), eng_errCodeString(code).c_str());
  m_resource->OnError(this, code);
}

// Sets kClosed directly, as closing is allowed from every other state. A second call returns
// kWrongState and touches nothing.
int QstpDataPipe::Close() {
  if (m_state == kClosed) return kWrongState;
  if (m_connection != nullptr) {
    m_connection->Close();
    m_connection = nullptr;
  }
  m_state = kClosed;
  return 0;
}

int QstpDataPipe::SubOpen() {
  if (m_state != kInit) return kWrongState;
  m_dnsStartMs = NowMs();
  const int rc = m_dnsAdapter->QueryIpAddress(this);
  if (rc == 0) {
    // The listener may have been called inside QueryIpAddress and have moved the state on, which
    // must not be turned back.
    if (m_state == kInit) SetState(kParsingDns);
    return 0;
  }
  // A result of 1 is no failure either; the state is left as the call made it.
  if (rc == 1) return 0;
  SLOG_ERROR(s_logId, "QueryIpAddress failed:%d, PipeId=[%llu] host=[%s]", rc,
             static_cast<unsigned long long>(m_ullPipeId), m_resource->server_uri().host().c_str());
  Fail(rc);
  return rc;
}

void QstpDataPipe::OnDnsParseFinish(int result, const PAL_IPADDR& address, const std::string&) {
  // A result that comes after an error, a close or an earlier result is ignored.
  if (m_state != kInit && m_state != kParsingDns) return;
  if (result != 0) {
    SLOG_ERROR(s_logId, "response failed:%d, PipeId=[%llu] host=[%s] ", result,
               static_cast<unsigned long long>(m_ullPipeId),
               m_resource->server_uri().host().c_str());
    Fail(result);
    m_resource->OnDnsParseError();
    return;
  }
  m_serverAddr = address;
  m_remoteAddr = address;
  // The clock may not have moved: at least 1 ms.
  m_resource->ReportServerAddress(address, std::max<uint64_t>(NowMs() - m_dnsStartMs, 1));
  SetState(kParsedDns);
  Connect();
}

// Creates the connection and starts connecting to the resolved address on the URL's port. A failed
// Init drops the connection at once, while a failed Connect leaves it for Close to end.
void QstpDataPipe::Connect() {
  if (m_state != kParsedDns) {
    Fail(kWrongState);
    return;
  }
  m_connection =
      new DOWNLOADLIB::TcpConnection(this, m_pDataMemoryManager, m_pDataMemoryFree, true);
  int rc = m_connection->Init(m_serverAddr.isIpV6() ? AF_INET6 : AF_INET, false, false, "",
                              &m_socketNativeProp, nullptr);
  if (rc != 0) {
    SLOG_ERROR(s_logId, "TcpConnection::Init failed:%d, PipeId=[%llu]", rc,
               static_cast<unsigned long long>(m_ullPipeId));
    m_connection->Close();
    m_connection = nullptr;
    Fail(rc);
    return;
  }
  rc = m_connection->Connect(MakeNetAddr(m_serverAddr, m_resource->server_uri().port()),
                             m_connectTimeoutMs);
  if (rc != 0) {
    SLOG_ERROR(s_logId, "TcpConnection::Connect failed:%d, PipeId=[%llu]", rc,
               static_cast<unsigned long long>(m_ullPipeId));
    Fail(rc);
    return;
  }
  m_resource->CountOriginConnect(m_serverAddr, QstpResource::kConnectTotal);
  m_connectStartMs = NowMs();
  // HandleConnect ignores results in any state but kConnecting, so the outcome has to arrive after
  // this step.
  SetState(kConnecting);
}

// Also reached from OnConnectTimeOut, so both kinds of failure are counted and reported alike. The
// resource's OnConnectFailure sees just two codes, timeout or failed, while Fail passes on the
// exact result.
void QstpDataPipe::HandleConnect(int result) {
  if (m_state != kConnecting) return;
  if (result != 0) {
    SLOG_ERROR(s_logId, "connect failed:%d, PipeId=[%llu]", result,
               static_cast<unsigned long long>(m_ullPipeId));
    m_resource->CountOriginConnect(m_serverAddr, QstpResource::kConnectFail);
    m_resource->OnConnectFailure(this,
                                 result == kConnectTimeout ? kConnectTimeout : kConnectFailed);
    Fail(result);
    return;
  }
  SetState(kConnected);
  m_connectCostMs = NowMs() - m_connectStartMs;
  // Both directions start from the same fresh connection key.
  m_sendCipher.Init(m_resource->server_uri(), m_resource->url_text(), false);
  m_recvCipher = m_sendCipher;
  m_resource->CountOriginConnect(m_serverAddr, QstpResource::kConnectSuccess);
  // Called last: the state and both ciphers must be ready before a range can be requested.
  m_resource->OnConnectSuccess(this, m_connectCostMs);
}

// Takes exactly one range. While transferring, a new start replaces the request, and the same
// start only moves its end. With request 0+1000 and next position 600, a change to 0+500 finishes
// at once, and a change to 0+2000 leaves 1400 bytes to come.
int QstpDataPipe::SubChangeRanges(const RangeQueue* ranges) {
  if (m_state != kConnected && m_state != kTransferring && m_state != kIdle) return kWrongState;
  if (ranges == nullptr || ranges->RangeQueueSize() != 1) return kBadRanges;
  range r = ranges->Ranges(0);
  // An open end from position 0 becomes the known size, so the request has a definite end. An open
  // end from any other position stays open.
  if (r.pos == 0 && r.len == range::nlength && m_resource->file_size() != 0)
    r.len = m_resource->file_size();
  if (m_state == kTransferring) {
    // Another start makes the old bytes useless: the receiver begins again at the new position,
    // and the server is told to cancel its ranges.
    if (r.pos != m_request.pos) {
      m_request = r;
      m_uncompleteRange = r;
      m_receiver.StartRequest(r.pos, r.len);
      return SendRangeReq(false, true);
    }
    const uint64_t end = r.end();
    // All bytes up to the new end are here, so nothing is sent. The state goes to kIdle and
    // m_request is updated before the report, because the report passes m_request on.
    if (m_receiver.NextPos() >= end) {
      SetState(kIdle);
      m_receiver.SetRemaining(0);
      m_request = r;
      ReportAllReceived();
      return 0;
    }
    m_request = r;
    // range::nlength marks an open end, not a count, so the next position must not be subtracted
    // from it.
    m_receiver.SetRemaining(end == range::nlength ? range::nlength : end - m_receiver.NextPos());
    m_uncompleteRange = range(m_receiver.NextPos(), m_receiver.Remaining());
    return SendRangeReq(true, false);
  }
  m_request = r;
  m_uncompleteRange = r;
  m_receiver.StartRequest(r.pos, r.len);
  // An empty range needs no request and is reported as complete without a change of state.
  if (r.len == 0) {
    ReportAllReceived();
    return 0;
  }
  return SendRangeReq(false, false);
}

// Packs m_request into one frame and sends it. The state kConnected marks the first request, which
// carries the key header and the full URL; later ones carry the URL id with its flag. Apart from
// the state check at the top, every error also fails the pipe, so callers need only pass the code
// on.
int QstpDataPipe::SendRangeReq(bool reset, bool cancel) {
  if (m_state != kConnected && m_state != kTransferring && m_state != kIdle) return kWrongState;
  const bool first = m_state == kConnected;
  qstp::RangeReq req;
  req.flag = (first ? 0 : qstp::kFlagUrlId) | (reset ? qstp::kFlagReset : 0) |
             (cancel ? qstp::kFlagCancelRanges : 0);
  req.url = first ? m_resource->url_text() : m_urlId;
  req.clientVer = kClientVersion;
  req.rangePos = m_request.pos;
  req.rangeLen = m_request.len;
  req.traceId = m_resource->m_traceId;
  std::string out;
  if (first) {
    out = m_sendCipher.EncryptHeader();
    if (out.empty()) {
      Fail(kNoKeyHeader);
      return kNoKeyHeader;
    }
  }
  const std::string message = qstp::PackRangeReq(req);
  // The frame header holds the length in 16 bits, so a longer message would be cut to a wrong
  // length.
  if (message.empty() || message.size() > 65535) {
    SLOG_ERROR(s_logId, "range_req__get_packed_size failed:%d, PipeId=[%llu]",
               static_cast<int>(message.size()), static_cast<unsigned long long>(m_ullPipeId));
    Fail(qstp::kBadFrame);
    return qstp::kBadFrame;
  }
  // The bytes before this offset are the key header, which must go out unscrambled; only the frame
  // after it is scrambled, in place.
  const size_t clear = out.size();
  qstp::FrameHeader header;
  header.type = qstp::kTypeRangeReq;
  header.commandLength = static_cast<uint16_t>(message.size());
  qstp::WriteFrameHeader(header, out);
  out += message;
  m_sendCipher.EncryptData(out.data() + clear, out.data() + clear, out.size() - clear);
  const int rc = m_connection != nullptr
                     ? m_connection->Send(out.data(), out.size(), m_recvTimeoutMs)
                     : kWrongState;
  if (rc != 0) {
    SLOG_ERROR(s_logId, "TcpConnection::Send failed:%d, PipeId=[%llu]", rc,
               static_cast<unsigned long long>(m_ullPipeId));
    Fail(rc);
    return rc;
  }
  // During a transfer HandleRecv keeps the reads going, so only a request that starts a transfer
  // asks for one here.
  if (m_state == kTransferring) return 0;
  SetState(kTransferring);
  return Recv();
}

// Returns false when there is nothing to shorten. With request 0+1000 and next position 400, an
// end of 700 leaves 300 bytes to come; an end of 300 is raised to 400, as received bytes can't be
// taken back, and ends the request; an end of 1000 changes nothing.
bool QstpDataPipe::CutRequestEnd(uint64_t end) {
  const uint64_t remaining = m_receiver.Remaining();
  if (m_state != kTransferring || remaining == 0) return false;
  const uint64_t next = m_receiver.NextPos();
  const uint64_t cut = std::max(end, next);
  const uint64_t oldEnd = remaining == range::nlength ? range::nlength : next + remaining;
  if (cut >= oldEnd) return false;
  // The start stays, so the length counts from the start of the request, not from the next
  // position.
  m_request.len = cut - m_request.pos;
  m_receiver.SetRemaining(cut - next);
  m_uncompleteRange = range(next, cut - next);
  // The server is told even when nothing is left to come, so that it stops
  // sending what is no longer wanted.
  if (SendRangeReq(true, false) != 0) return true;
  if (cut == next && SetState(kIdle)) ReportAllReceived();
  return true;
}

// Sends a request of length 0 with both the reset and cancel flags. Unlike a cut, it does not
// report the range as received. With no transfer running there is nothing to drop, and it returns
// true.
bool QstpDataPipe::Cancel() {
  if (m_state != kTransferring) return true;
  m_request.len = 0;
  m_receiver.SetRemaining(0);
  if (SendRangeReq(true, true) != 0) return false;
  SetState(kIdle);
  return true;
}

void QstpDataPipe::HandleSend(int result, unsigned long, const void*) {
  if (result != 0 && m_state == kTransferring) Fail(result);
}

// Asks for as many bytes as the receiver wants, given a window that follows the measured speed.
int QstpDataPipe::Recv() {
  if (m_state != kTransferring || m_connection == nullptr) return kWrongState;
  const size_t want = m_receiver.Want(qstp::ReadWindow(m_speedCalculator.GetSpeed()));
  const int rc =
      m_connection->Recv(static_cast<unsigned long>(want), kRecvFillWholeBuffer, m_recvTimeoutMs);
  if (rc != 0) Fail(rc);
  return rc;
}

// Bytes are also taken in kConnected and kIdle, since the rest of a cancelled request can still
// arrive. They go through the cipher and the receiver like all others, so that both stay in step
// with the stream.
void QstpDataPipe::HandleRecv(int result, unsigned long length, void* data) {
  if (m_state != kConnected && m_state != kTransferring && m_state != kIdle) return;
  if (result != 0 || data == nullptr) {
    SLOG_ERROR(s_logId, "recv failed:%d, PipeId=[%llu] state=[%s]", result,
               static_cast<unsigned long long>(m_ullPipeId), GetStateName(m_state));
    Fail(result != 0 ? result : qstp::kBadFrame);
    return;
  }
  char* bytes = static_cast<char*>(data);
  m_recvCipher.DecryptData(bytes, bytes, length);
  // Read before Feed, which can move the receiver to another step.
  const bool dataStep = m_receiver.step() == qstp::QstpReceiver::kWantData;
  const qstp::QstpReceiver::Outcome out =
      m_receiver.Feed(reinterpret_cast<const uint8_t*>(bytes), length, m_state == kTransferring);
  // The newest id replaces the old one, so the next request names the file by the latest response.
  if (out.response) m_urlId = m_receiver.response().urlId;
  if (out.error != 0) {
    if (out.error == qstp::kBadFrame) {
      SLOG_ERROR(s_logId, "Invalid size, PipeId=[%llu] state=[%s]",
                 static_cast<unsigned long long>(m_ullPipeId), GetStateName(m_state));
    } else if (out.error == qstp::kBadResponse) {
      SLOG_ERROR(s_logId, "range_resp__unpack failed, PipeId=[%llu] state=[%s]",
                 static_cast<unsigned long long>(m_ullPipeId), GetStateName(m_state));
    } else {
      SLOG_ERROR(s_logId, "response failed:%d, PipeId=[%llu]",
                 static_cast<int>(m_receiver.response().code),
                 static_cast<unsigned long long>(m_ullPipeId));
    }
    Fail(out.error);
    return;
  }
  // Zero means not measured yet, so only the first block of data sets the time since opening.
  if (dataStep && m_firstDataCostMs == 0) m_firstDataCostMs = NowMs() - m_openTimeMs;
  if (out.deliver) {
    range r = out.delivered;
    if (r.len < length) {
      // Only the part of the block inside the request is handed on.
      length = static_cast<unsigned long>(r.len);
    }
    m_connection->MemDelegated();
    m_resource->OnRecvData(this, bytes, r);
    m_received += r;
    m_speedCalculator.AddBytes(r.len);
    m_totalRecvBytes += r.len;
    m_uncompleteRange = range(m_receiver.NextPos(), m_receiver.Remaining());
    // OnRecvData can change the pipe's state, so it is checked again before the request is closed.
    if (out.requestDone && m_state == kTransferring) {
      SetState(kIdle);
      ReportAllReceived();
    }
  }
  // An idle or failed pipe asks for no more; the next request starts the reading again.
  if (m_state == kTransferring) Recv();
}

void QstpDataPipe::ReportAllReceived() { m_resource->OnAllDataRecved(this, m_request); }

void QstpDataPipe::OnConnectTimeOut() { HandleConnect(kConnectTimeout); }

void QstpDataPipe::OnSendTimeOut() {
  if (m_state == kTransferring) Fail(kSendTimeout);
}

// A timeout that fires while the pipe is idle is no error, so the connection stays usable.
void QstpDataPipe::OnRecvTimeOut() {
  if (m_state == kTransferring) Fail(kRecvTimeout);
}

int64_t QstpDataPipe::GetDownloadLimit() { return m_speedControllerGroup.GetAvailableBytes(0); }

void QstpDataPipe::UpdateDownloadLimit(long long used) {
  m_speedControllerGroup.UpdateAvailableBytes(used, 0);
}

// Asks the receiver directly, so the answer holds the current position even when m_uncompleteRange
// was set earlier. A null `out` is accepted.
int QstpDataPipe::UncompleteRanges(range* out) {
  if (out != nullptr) *out = range(m_receiver.NextPos(), m_receiver.Remaining());
  return 0;
}

int QstpDataPipe::RecvedRanges(RangeQueue* out) {
  if (out != nullptr) *out = m_received;
  return 0;
}
