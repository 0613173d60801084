/*
 * Fetches byte ranges of a resource over HTTP or HTTPS as a state machine driven by the callbacks
 * of its DNS adapter and TCP connection. Open leads from the address query to HDPS_CONNECTED; each
 * range then passes through sending, header reads and body reads to HDPS_IDLE, where the next may
 * start. Retries and redirects go back to an earlier step and ask for m_lastRequestRange again.
 * The resource receives the data and the outcomes, and its answers decide whether the pipe goes
 * on. A received buffer belongs to the pipe until OnRecvData takes it, and failures end in
 * setState, which reports them.
 */
#include "http_pipe/http_data_pipe.h"

#include <algorithm>
#include <cstring>

#include "data_pipe/http_log_text.h"
#include "net_reactor/net_reactor.h"
#include "net_reactor/reusable_tcp_connection.h"
#include "net_reactor/uv_ssl_socket.h"
#include "utility/setting.h"
#include "utility/data_memory_manager.h"
#include "task_stat/strategy_pipe_stat.h"
#include "utility/err_names.h"
#include "utility/global_info.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/qj_errno.h"

namespace {

SLogId s_logId("HttpDataPipe");

constexpr int kStateInvalid = QJ_ERR_PIPE_STATE_INVALID;
constexpr int kNoMemory = QJ_ERR_NO_MEMORY;
// Shared by all pipes of the process. While it is null, ChooseBodyEncoding stores encoded bodies
// as they come; once it is set, gzip and deflate bodies are decoded.
GzipBodyFormFactory g_gzipFormFactory = nullptr;
constexpr int kPeerClosed = QJ_ERR_NET_NORMAL_CLOSE;
constexpr uint32_t kHeaderPiece = 2048;
constexpr uint32_t kRttIntervalMs = 1000;
// With one sample per kRttIntervalMs, 300 samples cover about the last five minutes of a
// connection.
constexpr size_t kMaxRttSamples = 300;
constexpr uint64_t kSmallCompressedBody = 4194303;
constexpr uint64_t kDiskPage = 4096;  // the alignment of directly written runs

std::string ErrName(int code) { return eng_errCodeString(code); }

// Falls back to the caller's default when there is no Setting object. Only int32_t is read as a
// signed value; any other T goes through GetUInt32.
template <class T>
T SettingOf(const char* domain, const char* key, T def) {
  Setting* setting = SingletonEx<Setting>::GetInstance();
  if (setting == nullptr) return def;
  if constexpr (std::is_same_v<T, int32_t>) return setting->GetInt32(domain, key, def);
  return setting->GetUInt32(domain, key, def);
}

}  // namespace

HttpDataPipe::HttpDataPipe(HttpResource* resource, IDataMemoryManager* memory,
                           IDataMemoryFree* memoryFree, IDataManagerWriteData* writer,
                           ResourceDnsAdapter* dnsAdapter)
    : IDataPipe(memory, memoryFree, writer),
      m_pResource(resource),
      m_stream(resource),
      m_pDnsAdapter(dnsAdapter),
      m_createTick(static_cast<uint64_t>(pal_current_tick_ms())) {
  // Taken over once at creation; a later change of the resource's flags does not reach this copy.
  // The connection is made here too, so it exists before the pipe is opened.
  m_resComeFrom = resource->m_resComeFrom;
  newTcpConnect();
}

// Detaching comes first, so that a pending address query cannot answer to a destroyed pipe. Close
// reads the resource's strategy id, so the resource must outlive its pipes.
HttpDataPipe::~HttpDataPipe() {
  if (m_pDnsAdapter != nullptr) m_pDnsAdapter->Detach(this);
  if (m_state != HDPS_CLOSED) Close();
  // A closed pipe can hold a connection again, since newTcpConnect does not change the state; this
  // covers that case. Close is the last call on a connection: the pointer is dropped afterwards,
  // not deleted.
  if (m_pTcpConnection != nullptr) {
    m_pTcpConnection->Close();
    m_pTcpConnection = nullptr;
  }
}

uint64_t HttpDataPipe::Now() const { return static_cast<uint64_t>(pal_current_tick_ms()); }

const char* HttpDataPipe::GetStateName(int state) {
  static const char* const kNames[] = {
      "initial",        "parsing dns",   "parsed dns",  "connecting", "connected", "requesting",
      "recving header", "recved header", "downloading", "idle",       "closed",    "failed"};
  // The states count from 1, so state 1 is the first name and 12 the last. The names must stay in
  // the order of the HDPS values.
  if (state < 1 || state > 12) return "unknown state";
  return kNames[state - 1];
}

DATA_PIPE_STATE HttpDataPipe::GetPipeState() const {
  // The flag outranks m_state: a retry or redirect runs through closed, connecting and requesting
  // again, and callers see all of it as one reconnect until handleHead has a complete header.
  if (m_reconnect.reconnecting) return DPS_RECONNECTING;
  switch (m_state) {
    case HDPS_INITIAL:
      return DPS_INITIAL;
    case HDPS_PARSING_DNS:
    case HDPS_PARSED_DNS:
    case HDPS_CONNECTING:
      return DPS_CONNECTING;
    case HDPS_CONNECTED:
      return DPS_CONNECTED;
    case HDPS_REQUESTING:
    case HDPS_RECVING_HEADER:
    case HDPS_RECVED_HEADER:
    case HDPS_DOWNLOADING:
      return DPS_READING;
    case HDPS_IDLE:
      return DPS_IDLE;
    case HDPS_CLOSED:
      return DPS_CLOSED;
    default:
      return DPS_ERROR;
  }
}

// Entering HDPS_FAILED is more than a change of state: it empties the uncompleted range, drops the
// prefetched bytes and tells the resource. The state is set before OnError, so whatever the
// resource calls from there already finds the pipe failed.
void HttpDataPipe::setState(int state, int code) {
  if (state != HDPS_FAILED) {
    m_state = state;
    return;
  }
  m_state = HDPS_FAILED;
  m_uncompleteRange = range(0, 0);
  // Only fills an empty text. Callers with a better explanation set m_stat.exception before they
  // fail the pipe, and once a response has been taken the text is its redacted header.
  if (m_stat.exception.empty()) m_stat.exception = "Internal error:" + std::to_string(code);
  FreeBuffer(m_pPrefetchStash);
  m_pPrefetchStash = nullptr;
  m_prefetchStashLen = 0;
  m_bPrefetch = false;
  m_pResource->OnError(this, code);
}

void HttpDataPipe::SetGzipBodyFormFactory(GzipBodyFormFactory factory) {
  g_gzipFormFactory = factory;
}

void HttpDataPipe::Fail(int code) {
  // The guard keeps nested failures to one report. JudgeRangeSupport, for example, fails the pipe
  // and also returns the code, with which HandleRecv then calls Fail again.
  if (m_state != HDPS_FAILED) setState(HDPS_FAILED, code);
}

void HttpDataPipe::FreeBuffer(char* data) {
  if (data != nullptr && m_pDataMemoryFree != nullptr) m_pDataMemoryFree->FreeDataBuffer(data);
}

// Replaces the current connection, closing it first. The new one is not yet initialised;
// reqConnect does that.
void HttpDataPipe::newTcpConnect() {
  if (m_pTcpConnection != nullptr) m_pTcpConnection->Close();
  if (m_bReusable) {
    m_pTcpConnection =
        new ReusableTcpConnection(this, m_pDataMemoryManager, m_pDataMemoryFree, true, m_ullPipeId);
  } else {
    m_pTcpConnection =
        new DOWNLOADLIB::TcpConnection(this, m_pDataMemoryManager, m_pDataMemoryFree, true);
  }
}

// A change of kind replaces the connection at once, so calling this on an open pipe would cut off
// its transfer. Asking for the present kind does nothing.
void HttpDataPipe::SelectTcpConnection(bool reusable) {
  if (reusable == m_bReusable) return;
  m_bReusable = reusable;
  newTcpConnect();
}

void HttpDataPipe::SetReuseStatus() {
  // The cast gives null for a plain connection and for no connection, and then there is nothing to
  // mark.
  if (auto* reusable = dynamic_cast<ReusableTcpConnection*>(m_pTcpConnection))
    reusable->allDataRecved();
}

void HttpDataPipe::MemDelegated() {
  // Called after a received buffer was freed or handed on. The connection may be gone by then,
  // because a callback into the resource can close the pipe.
  if (m_pTcpConnection != nullptr) m_pTcpConnection->MemDelegated();
}

int HttpDataPipe::Open() {
  int rc = IDataPipe::Open();
  if (rc != 0) return rc;
  // The query needs the host in m_requestUri, so it comes after the base class's Open has
  // succeeded.
  return reqDnsParse();
}

int HttpDataPipe::SubOpen() {
  SLOG_INFO(s_logId, "HttpDataPipe::SubOpen beg, PipeId=[%llu] state=[%s] m_nReportId=[%u]",
            static_cast<unsigned long long>(m_ullPipeId), GetStateName(), m_reportId);
  StrategyPipeStat::AddStrategyPipeStat(0, m_reportId, m_pResource->m_strategyId, m_ullPipeId);
  // Port 0 marks a Uri that was not set yet. After a redirect m_requestUri already holds the
  // target, and opening again must not put the permanent address back.
  if (m_requestUri.port() == 0) m_requestUri = m_pResource->permanent_uri();
  SLOG_INFO(s_logId, "HttpDataPipe::SubOpen , PipeId=[%llu] m_url=[%s]",
            static_cast<unsigned long long>(m_ullPipeId), UrlForLog(m_requestUri).c_str());
  m_stream.set_pipe(this);
  m_stat.schema = m_requestUri.schema();
  m_stat.host = m_requestUri.host();
  m_stat.port = m_requestUri.port();
  std::string path;
  short index = 0;
  m_pResource->GetCurrentEncodePath(path, index);
  m_stat.path = PathForLog(path);
  // Turns the tick of opening into wall time: the present wall time less the ticks since then.
  // Opened 40 ms ago, the request time is now minus 40 ms.
  m_stat.reqTime = pal_current_time_ms() - (Now() - m_openTimeMs);
  if (GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance())
    m_stat.networkType = info->GetNetWorkType();
  return 0;
}

int HttpDataPipe::reqDnsParse() {
  if (m_state != HDPS_INITIAL) {
    SLOG_ERROR(s_logId, "reqDnsParse state invalid, PipeId=[%llu] state=[%d %s]",
               static_cast<unsigned long long>(m_ullPipeId), m_state, GetStateName());
  }
  m_dnsStartTick = Now();
  std::string host = m_requestUri.host();
  // Behind a proxy it is the proxy's name that is resolved, but only when both its port and its
  // host are set.
  if (m_proxyPort != 0 && !m_proxyHost.empty()) host = m_proxyHost;
  int rc = m_pDnsAdapter->QueryIpAddress(this, host);
  if (rc == 0) {
    setState(HDPS_PARSING_DNS);
    return 0;
  }
  // An answer of 1 is a success as well, but the state is left as the call left it.
  if (rc == 1) return 0;
  SLOG_ERROR(s_logId, "m_pDnsAdapter->QueryIpAddress failed, PipeId=[%llu] host=[%s]",
             static_cast<unsigned long long>(m_ullPipeId), host.c_str());
  Fail(rc);
  return rc;
}

void HttpDataPipe::OnDnsParseFinish(int result, const PAL_IPADDR& address,
                                    const std::string& exceptionInfo) {
  const uint64_t now = Now();
  // Durations are at least 1 ms, so an answer within the same tick does not read as no query at
  // all. This one counts from the opening of the pipe, the one reported to the resource below from
  // the start of the query.
  m_stat.dnsDuration = now > m_openTimeMs ? now - m_openTimeMs : 1;
  m_stat.ip = address.toString();
  if (result == 0) {
    m_pResource->ReportOriginResourceServerIpAddress(
        address, now > m_dnsStartTick ? now - m_dnsStartTick : 1);
    m_port = m_proxyPort != 0 ? m_proxyPort : m_requestUri.port();
    // Kept so that reconnect can connect again without another query.
    m_reconnect.address = address;
    reqConnect();
    return;
  }
  if (result == QJ_ERR_DNS_LOCAL_TABLE_INVALID) {
    m_stat.exception = ("ERR_DNS_PARSE_FAIL " + exceptionInfo).substr(0, 255);
  } else if (result == QJ_ERR_DNS_PARSE_TIMEOUT) {
    m_stat.exception = "ERR_DNS_PARSE_TIMEOUT";
  } else if (result == QJ_ERR_DNS_CANCEL_BY_RESOURCE) {
    m_stat.exception = "ERR_DNS_PARSE_CANCEL_BY_RESOURCE";
  }
  SLOG_ERROR(s_logId, "dns parse failed, PipeId=[%llu] errCode=[%s] host=[%s] exception=[%s]",
             static_cast<unsigned long long>(m_ullPipeId), ErrName(result).c_str(),
             m_requestUri.host().c_str(), m_stat.exception.c_str());
  // The resource hears of the address failure first and of the failed pipe after it, through
  // OnError. The exception text is set before both.
  m_pResource->OnDnsParseError();
  Fail(result);
}

// Initialises the connection for m_reconnect.address and starts connecting. The address, m_port
// and m_requestUri must be set; success here means only that the attempt has begun, and
// HandleConnect receives its result.
int HttpDataPipe::reqConnect() {
  bool tls = false;
  switch (m_requestUri.schema_type()) {
    case SCHEMA_HTTPS:
      tls = true;
      // The timeout is only ever raised: 5000 becomes 19000 here, 30000 stays. A pipe redirected
      // from https to http therefore keeps the longer time.
      m_connectTimeoutMs = std::max<uint32_t>(m_connectTimeoutMs, 19000);
      break;
    case SCHEMA_HTTP:
      m_connectTimeoutMs = std::max<uint32_t>(m_connectTimeoutMs, 13000);
      break;
    default:
      SLOG_ERROR(s_logId, "uri.schema_type invalid, PipeId=[%llu] eType=[%d] schema=[%s]",
                 static_cast<unsigned long long>(m_ullPipeId), m_requestUri.schema_type(),
                 m_requestUri.schema().c_str());
      Fail(QJ_ERR_BAD_REQUEST_TARGET);
      return QJ_ERR_BAD_REQUEST_TARGET;
  }
  // A TLS connection always checks the server's chain and name; the
  // resource's option flag and context still go along for what else they
  // select.
  const int family = m_reconnect.address.isIpV6() ? AF_INET6 : AF_INET;
  // The name passed is the URL's host even when the address is a proxy's, so the certificate is
  // checked against the file's server.
  int rc = m_pTcpConnection->Init(family, tls, true, m_requestUri.host(), &m_socketNativeProp,
                                  m_pResource->m_pSocketOptionContext);
  if (rc != 0) {
    SLOG_ERROR(
        s_logId,
        "m_pTcpConnection->Init failed, PipeId=[%llu] IP=[%s:%hu] isHttps=[%d] m_uid=[%u] rc=[%s]",
        static_cast<unsigned long long>(m_ullPipeId), m_reconnect.address.toString().c_str(),
        m_port, tls, static_cast<unsigned>(m_socketNativeProp.value1), ErrName(rc).c_str());
    Fail(rc);
    return rc;
  }
  if (m_proxyPort != 0) {
    std::string text;
    m_stream.CreateConnectHeader(text);
    // The proxy request must be with the connection before Connect starts.
    m_pTcpConnection->SetReqProxyData(text);
  }
  if (m_pResource->IsOrigin()) {
    const uint32_t size = SettingOf<uint32_t>("origin", "origin_recv_buffer_size", 0);
    // A setting of 0 leaves the connection's own buffer size alone.
    if (size != 0) m_pTcpConnection->SetRecvBufferSize(size);
  }
  rc = m_pTcpConnection->Connect(MakeNetAddr(m_reconnect.address, m_port), m_connectTimeoutMs);
  if (rc != 0) {
    SLOG_ERROR(
        s_logId, "m_pTcpConnection->Connect failed, PipeId=[%llu] rc=[%s] m_connectTimeoutMs=[%u]",
        static_cast<unsigned long long>(m_ullPipeId), ErrName(rc).c_str(), m_connectTimeoutMs);
    Fail(rc);
    return rc;
  }
  m_pResource->ReportOriginResourceConnectTotalCount(m_reconnect.address);
  m_remoteAddr = m_reconnect.address;
  m_connectStartTick = Now();
  // HandleConnect accepts a result only in HDPS_CONNECTING, which is set after Connect has
  // returned. The result must therefore come from a later event and not from within the call.
  setState(HDPS_CONNECTING);
  return 0;
}

// Starts over on a new connection to the address already known. Close keeps m_lastRequestRange, so
// HandleConnect can ask for the same range again; the flag is set after Close and tells it to do
// so. Also used to change the path candidate and to leave a response unread.
int HttpDataPipe::reconnect() {
  Close();
  m_reconnect.reconnecting = true;
  newTcpConnect();
  return reqConnect();
}

int HttpDataPipe::ResetConnect() { return reconnect(); }

// Timeouts of connecting, sending and receiving enter the ordinary handlers as result codes, so
// each step has one place for its failures.
void HttpDataPipe::OnConnectTimeOut() { HandleConnect(QJ_ERR_CONNECT_TIMEOUT); }

void HttpDataPipe::HandleConnect(int result) {
  if (m_state != HDPS_CONNECTING) {
    SLOG_ERROR(s_logId, "pipe state invalid, PipeId=[%llu] state=[%s]",
               static_cast<unsigned long long>(m_ullPipeId), GetStateName());
    Fail(kStateInvalid);
    return;
  }
  const bool tls = m_requestUri.schema_type() == SCHEMA_HTTPS;
  if (result == 0) {
    if (tls && m_pResource->m_bSocketOptionFlag && m_pResource->IsOrigin()) {
      StrategyPipeStat::AddTaskStat(m_reportId, "OriginResourceVerifyCertResult", 1);
    }
    setState(HDPS_CONNECTED);
    m_stat.connectDuration = m_pTcpConnection->GetConnectDuration();
    StrategyPipeStat::AddStrategyPipeStat(1, m_reportId, m_pResource->m_strategyId, m_ullPipeId);
    StrategyPipeStat::AddStrategyPipeStat(2, m_reportId, m_pResource->m_strategyId, m_ullPipeId);
    StrategyPipeStat::AddStrategyPipeStat(3, m_reportId, m_pResource->m_strategyId, m_ullPipeId);
    StrategyPipeStat::AddStrategyPipePerfStat(1, static_cast<int64_t>(m_stat.connectDuration),
                                              m_reportId, m_pResource->m_strategyId, m_ullPipeId);
    // Zero means no connected period is running; Close ends the period and adds it to the total.
    if (m_connectedStart == 0) m_connectedStart = Now();
    // The first sample is taken at once. The timer starts only if the connection could give one,
    // and the id check prevents a second timer.
    if (TakeRttSample() && m_rttTimerId == 0) {
      if (QJTimer* timers = qj_get_thread_timer())
        m_rttTimerId =
            timers->StartTimer(kRttIntervalMs, false, &HttpDataPipe::HandleTimeout, this, nullptr);
    }
    m_connectCostMs = Now() - m_connectStartTick;
    m_pResource->OnConnectTimeMs(m_connectCostMs);
    m_connectStartTick = 0;
    m_pResource->ReportOriginResourceConnectSuccessCount(m_remoteAddr);
    // On a retry or redirect the range is already assigned, so it is sent again straight away and
    // the resource is not told of a new connection. A last range of (0, 0) repeats the prefetch
    // probe.
    if (m_reconnect.reconnecting) {
      rangeStep(m_lastRequestRange);
      return;
    }
    m_pResource->OnConnectSuccess(this);
    return;
  }
  SLOG_ERROR(s_logId, "connect failed, PipeId=[%llu] errCode=[%s] m_connectTimeoutMs=[%u]",
             static_cast<unsigned long long>(m_ullPipeId), ErrName(result).c_str(),
             m_connectTimeoutMs);
  m_pResource->ReportOriginResourceConnectFailCount(m_remoteAddr);
  // OnConnectFailure receives one of three general codes, while Fail below carries the exact
  // result. The texts are set before Fail, which would otherwise fill in its own.
  if (result == QJ_ERR_CONNECT_TIMEOUT) {
    m_pResource->OnConnectFailure(this, QJ_ERR_CONNECT_TIMEOUT);
    m_stat.exception = "TCP/SSL connect timeout";
  } else if (tls && UvSslSocket::IsUserSslX509VerifyCertErrors(result)) {
    if (m_pResource->IsOrigin())
      StrategyPipeStat::AddTaskStat(m_reportId, "OriginResourceVerifyCertResult", result);
    m_pResource->OnConnectFailure(this, QJ_ERR_CERTIFICATE_FAILURE);
    m_stat.exception = UvSslSocket::UserSslX509VerifyCertErrorToString(result);
  } else {
    m_pResource->OnConnectFailure(this, QJ_ERR_CONNECT_FAILED);
  }
  Fail(result);
}

// Only the first range of the queue is used. A null or empty queue becomes (0, 0), which asks for
// a prefetch.
int HttpDataPipe::SubChangeRanges(const RangeQueue* ranges) {
  range r(0, 0);
  if (ranges != nullptr && ranges->RangeQueueSize() > 0) r = ranges->Ranges(0);
  return rangeStep(r);
}

int HttpDataPipe::rangeStep(const range& r) {
  // A range may start only on a fresh connection or after the previous one has ended; a range
  // given during a transfer fails the pipe.
  if (m_state != HDPS_CONNECTED && m_state != HDPS_IDLE) {
    SLOG_ERROR(s_logId, "HttpDataPipe state invalid, PipeId=[%llu] state=[%s]",
               static_cast<unsigned long long>(m_ullPipeId), GetStateName());
    Fail(kStateInvalid);
    return kStateInvalid;
  }
  m_cutEnd = kNoCut;
  // Must come before the stream is reset: the prefetched response may serve this very range, and
  // its header and position would be lost.
  if (respRangeForPrefetch(r)) return 0;
  m_stream.Reset();
  m_lastRequestRange = r;
  m_uncompleteRange = r;
  // The server closes the connection after such a response, or CutComplete has closed it already.
  // A failed reconnect reaches the resource through OnError, so the caller still gets 0.
  if (m_state == HDPS_IDLE && !m_bKeepAlive) {
    reconnect();
    return 0;
  }
  return reqSend();
}

// Returns true when the range has been dealt with and rangeStep must not send anything. A probe of
// (0, 0) sets the prefetch mode and returns false, so its request goes out. The range after it
// either continues the probed response, when it is the whole file, or needs a new connection.
bool HttpDataPipe::respRangeForPrefetch(const range& r) {
  if (r.pos == 0 && r.len == 0) {
    m_bPrefetch = true;
    return false;
  }
  if (!m_bPrefetch) return false;
  m_bPrefetch = false;
  if (r.pos == 0 && r.len == range::nlength) {
    // The probed response goes on: its body is this range.
    m_lastRequestRange = r;
    m_uncompleteRange = r;
    const std::string header = m_stream.header_buffer();
    RCPtr<HttpResponseHeader> kept = m_stream.GetResponseHeader();
    m_stream.set_request_range(r);
    setState(HDPS_DOWNLOADING);
    if (m_pPrefetchStash != nullptr) {
      char* stash = m_pPrefetchStash;
      const int32_t len = m_prefetchStashLen;
      // Cleared before the call, because HandleRecvBody takes the buffer over. If the pipe failed
      // in there, setState would otherwise free it a second time.
      m_pPrefetchStash = nullptr;
      m_prefetchStashLen = 0;
      HandleRecvBody(stash, static_cast<uint32_t>(len));
    } else {
      reqRecvBody(100);
    }
    return true;
  }
  SLOG_WARN(s_logId, "not full range but prefetch mode need reconnect, PipeId=[%llu]",
            static_cast<unsigned long long>(m_ullPipeId));
  // Set before reconnecting, as HandleConnect asks for m_lastRequestRange once the connection
  // stands.
  m_lastRequestRange = r;
  m_uncompleteRange = r;
  reconnect();
  return true;
}

int HttpDataPipe::reqSend() {
  // After a 403 the request is repeated without a referer. The resource's referer is emptied only
  // while the header text is built and is put back right after, since HandleFailureStatus still
  // looks at it.
  const bool dropReferer = m_bNoRefererRetry && m_pResource->m_refererUri.port() != 0;
  if (dropReferer) m_pResource->m_refererUri = Uri();
  std::string text;
  const int built = m_stream.CreateRequestHeader(m_lastRequestRange, text);
  if (dropReferer) m_pResource->m_refererUri = m_pResource->m_savedRefererUri;
  if (built != 0) {
    SLOG_ERROR(s_logId, "request target invalid, PipeId=[%llu]",
               static_cast<unsigned long long>(m_ullPipeId));
    m_stat.exception = "invalid request target";
    Fail(built);
    return built;
  }
  std::string path;
  short index = 0;
  m_pResource->GetCurrentEncodePath(path, index);
  m_stat.path = PathForLog(path);
  int rc = m_pTcpConnection->Send(text.data(), text.size(), m_recvTimeoutMs);
  if (rc != 0) {
    SLOG_ERROR(s_logId, "m_pTcpConnection->Send failed, PipeId=[%llu] strHeader=[%s] rc=[%s]",
               static_cast<unsigned long long>(m_ullPipeId), RedactHeaderText(text).c_str(),
               ErrName(rc).c_str());
    Fail(rc);
    return rc;
  }
  // The length of a whole-file request is the marker range::nlength and not a byte count, so it is
  // left out of the statistics.
  if (m_lastRequestRange.pos != 0 || m_lastRequestRange.len != range::nlength) {
    StrategyPipeStat::AddStrategyPipeReqBytes(m_reportId, m_pResource->m_strategyId, 0,
                                              m_lastRequestRange.len);
  }
  if (m_transferStart == 0) m_transferStart = Now();
  // As with connecting, the state follows the call: HandleSend accepts a result only in
  // HDPS_REQUESTING.
  setState(HDPS_REQUESTING);
  StrategyPipeStat::AddStrategyPipeStat(4, m_reportId, m_pResource->m_strategyId, m_ullPipeId);
  return 0;
}

void HttpDataPipe::OnSendTimeOut() { HandleSend(QJ_ERR_SEND_TIMEOUT, 0, nullptr); }

void HttpDataPipe::HandleSend(int result, unsigned long, const void*) {
  if (m_state != HDPS_REQUESTING) {
    SLOG_ERROR(s_logId, "pipe state invalid, PipeId=[%llu] state=[%s]",
               static_cast<unsigned long long>(m_ullPipeId), GetStateName());
    Fail(kStateInvalid);
    return;
  }
  if (result == 0) {
    reqRecvHead();
    return;
  }
  // A server that does not answer may have stumbled over the form of the path, so a timeout uses
  // up the current path candidate and the next one is tried on a new connection. Other send errors
  // fail the pipe at once.
  if (result == QJ_ERR_SEND_TIMEOUT) {
    m_stat.exception = "HTTP request timeout";
    m_pResource->NotifyEncodeFail(m_stream.encode_index(), QJ_ERR_SEND_TIMEOUT);
    if (m_pResource->HasEncodePathToTry()) {
      reconnect();
      return;
    }
  }
  SLOG_ERROR(s_logId, "send failed, PipeId=[%llu] errCode=[%s] m_recvTimeoutMs=[%u]",
             static_cast<unsigned long long>(m_ullPipeId), ErrName(result).c_str(),
             m_recvTimeoutMs);
  Fail(result);
}

int HttpDataPipe::reqRecvHead() {
  // The flag 0 takes whatever has arrived, up to kHeaderPiece bytes. A longer header needs several
  // rounds, each started by handleHead.
  int rc = m_pTcpConnection->Recv(kHeaderPiece, 0, m_recvTimeoutMs);
  if (rc == 0) {
    setState(HDPS_RECVING_HEADER);
    return 0;
  }
  SLOG_ERROR(s_logId,
             "m_pTcpConnection->Recv failed, m_ullPipeId=[%llu] len=[%u] state=[%s] rc=[%s]",
             static_cast<unsigned long long>(m_ullPipeId), kHeaderPiece, GetStateName(),
             ErrName(rc).c_str());
  Fail(rc);
  return rc;
}

void HttpDataPipe::OnRecvTimeOut() { HandleRecv(QJ_ERR_RECV_TIMEOUT, 0, nullptr); }

bool HttpDataPipe::CloseEndsBody() const {
  // A body with neither a length nor chunked coding ends with the
  // connection (RFC 9112 6.3, rule 8).
  RCPtr<HttpResponseHeader> header = m_stream.GetResponseHeader();
  // With a known length or chunked coding an early close means a body cut short, and HandleRecv
  // fails the pipe. The same holds for a close while the header is still being read.
  return header && !m_pChunkedDecoder && !header->HasContentLength() &&
         (m_state == HDPS_RECVED_HEADER || m_state == HDPS_DOWNLOADING);
}

void HttpDataPipe::HandleRecv(int result, unsigned long length, void* data) {
  char* bytes = static_cast<char*>(data);
  if (m_state != HDPS_RECVING_HEADER && m_state != HDPS_RECVED_HEADER &&
      m_state != HDPS_DOWNLOADING) {
    // The buffer was handed to this pipe with the call, so it has to be freed even though the data
    // is not wanted.
    FreeBuffer(bytes);
    MemDelegated();
    SLOG_ERROR(s_logId, "pipe state invalid, PipeId=[%llu] state=[%s]",
               static_cast<unsigned long long>(m_ullPipeId), GetStateName());
    Fail(kStateInvalid);
    return;
  }
  if (result != 0) {
    if (result == kPeerClosed && CloseEndsBody()) {
      BodyComplete();
      return;
    }
    // Only silence before the header blames the path candidate. Once a header has come, the path
    // was understood and a timeout simply fails the pipe.
    if (result == QJ_ERR_RECV_TIMEOUT && m_state == HDPS_RECVING_HEADER) {
      m_stat.exception = "HTTP receive data timeout";
      m_pResource->NotifyEncodeFail(m_stream.encode_index(), QJ_ERR_RECV_TIMEOUT);
      if (m_pResource->HasEncodePathToTry()) {
        reconnect();
        return;
      }
    }
    SLOG_ERROR(s_logId, "recv failed, PipeId=[%llu] state=[%s] errCode=[%s] m_recvTimeoutMs=[%u]",
               static_cast<unsigned long long>(m_ullPipeId), GetStateName(),
               ErrName(result).c_str(), m_recvTimeoutMs);
    Fail(result);
    return;
  }
  if (m_state == HDPS_RECVING_HEADER) {
    int rc = handleHead(bytes, static_cast<uint32_t>(length));
    if (rc != 0) Fail(rc);
    return;
  }
  HandleRecvBody(bytes, static_cast<uint32_t>(length));
}

// Collects the response header piece by piece, then acts on the status. A return of 0 means that
// the next step is under way or the outcome has been reported; any other code makes HandleRecv
// fail the pipe with it.
int HttpDataPipe::handleHead(char* data, uint32_t length) {
  m_compression = 0;
  m_gzipRaw = false;
  char* bodyStart = nullptr;
  const int rc = m_stream.RecvHeaderData(data, length, &bodyStart);
  // Body bytes that came along with the end of the header: if a piece of 2048 bytes has its header
  // end at 500, the surplus is 1548. It must be computed before data is freed, as bodyStart points
  // into it.
  const size_t surplus = bodyStart != nullptr ? static_cast<size_t>(data + length - bodyStart) : 0;
  const std::string& buffer = m_stream.header_buffer();
  FreeBuffer(data);
  MemDelegated();
  if (rc == QJ_ERR_RESPONSE_HEADER_INCOMPLETE) {
    reqRecvHead();
    return 0;
  }
  if (rc != 0) {
    const std::string shown = RedactHeaderText(buffer.substr(0, 1024));
    SLOG_ERROR(s_logId, "m_stream.RecvHeaderData %s, PipeId=[%llu] rc=[%s] http=[%zu]-[%.*s]",
               rc == QJ_ERR_RESPONSE_HEADER_TO_BIG ? "http head too long" : "fail",
               static_cast<unsigned long long>(m_ullPipeId), ErrName(rc).c_str(), buffer.size(),
               static_cast<int>(shown.size()), shown.c_str());
    return rc;
  }
  setState(HDPS_RECVED_HEADER);
  RCPtr<HttpResponseHeader> header = m_stream.GetResponseHeader();
  if (header->IsChunked()) {
    m_pChunkedDecoder = std::make_unique<HttpChunkedDecoder>();
  } else {
    // Without this, the decoder of an earlier chunked response would be applied to a plain body.
    m_pChunkedDecoder.reset();
  }
  m_reconnect.reconnecting = false;
  const int verdict = HandleHttpStatus(header);
  const std::string shown = RedactHeaderText(header->to_string());
  const int shownLen = static_cast<int>(shown.size());
  switch (verdict) {
    case QJ_ERR_REDIRECTED:
    case QJ_ERR_REDIRECTED_TEMPORARY:
      SLOG_WARN(s_logId, "need redirect, PipeId=[%llu] http=[%d]-[%.*s]",
                static_cast<unsigned long long>(m_ullPipeId), shownLen, shownLen, shown.c_str());
      m_redirectKind = verdict;
      DoRedirect(header->Location(), false);
      return 0;
    case QJ_ERR_EMPTY_BODY:
      SLOG_WARN(s_logId, "resource is empty so all data recved, PipeId=[%llu] http=[%d]-[%.*s]",
                static_cast<unsigned long long>(m_ullPipeId), shownLen, shownLen, shown.c_str());
      // An announced size of 0 leaves no body to wait for, so the range ends here with an empty
      // result.
      m_pResource->OnAllDataRecved(this, range(0, 0), false);
      return 0;
    case QJ_ERR_REQUEST_AGAIN:
      SLOG_WARN(s_logId, "need reconnect, PipeId=[%llu] http=[%d]-[%.*s]",
                static_cast<unsigned long long>(m_ullPipeId), shownLen, shownLen, shown.c_str());
      ResetConnect();
      return 0;
    case QJ_ERR_NOT_FOUND:
      SLOG_ERROR(s_logId, "resource not found, PipeId=[%llu] http=[%d]-[%.*s]",
                 static_cast<unsigned long long>(m_ullPipeId), shownLen, shownLen, shown.c_str());
      // A 200 or 206 is refused this way only by the resource itself (a
      // text page in place of the file), which has already taken the file
      // for missing: told twice, it would also fail the pipe with 119218.
      if (m_statusCode != 200 && m_statusCode != 206) m_pResource->OnResourceNotExist(this);
      return 0;
    case 0:
      break;
    default:
      SLOG_ERROR(s_logId, "resource not found, PipeId=[%llu] rc=[%s] http=[%d]-[%.*s]",
                 static_cast<unsigned long long>(m_ullPipeId), ErrName(verdict).c_str(), shownLen,
                 shownLen, shown.c_str());
      return verdict;
  }
  // The resource's callbacks during the status handling may have failed the pipe even though the
  // verdict is 0; no body may be asked for then.
  if (m_state == HDPS_FAILED) return 0;
  if (surplus == 0) {
    // The probe stops after the header. Its body stays unread on the connection until
    // respRangeForPrefetch either continues it or gives it up.
    if (m_bPrefetch) {
      setState(HDPS_IDLE);
      m_pResource->OnAllDataRecved(this, range(0, 0), false);
    } else {
      reqRecvBody(100);
    }
    return 0;
  }
  char* body = nullptr;
  if (m_pDataMemoryManager == nullptr ||
      m_pDataMemoryManager->AllocDataBuffer(&body, static_cast<unsigned>(surplus), 1, __FILE__,
                                            __LINE__) != 0 ||
      body == nullptr) {
    Fail(kNoMemory);
    return 0;
  }
  // The surplus goes to the file like any body bytes, so it is charged to the download limit.
  m_speedControllerGroup.UpdateAvailableBytes(-static_cast<int64_t>(surplus), 0);
  // The stream's header buffer ends with the surplus, so its last bytes are copied. A buffer from
  // the data manager is needed because it is handed on to the resource or freed through
  // m_pDataMemoryFree.
  std::memcpy(body, buffer.data() + buffer.size() - surplus, surplus);
  if (m_bPrefetch) {
    m_pPrefetchStash = body;
    m_prefetchStashLen = static_cast<int32_t>(surplus);
    setState(HDPS_IDLE);
    m_pResource->OnAllDataRecved(this, range(0, 0), false);
  } else {
    HandleRecvBody(body, static_cast<uint32_t>(surplus));
  }
  return 0;
}

int HttpDataPipe::HandleHttpStatus(const RCPtr<HttpResponseHeader>& header) {
  // Comes first because it sets m_statusCode and the body encoding, on which the branches rely.
  TakeResponseHeader(*header);
  const uint32_t status = m_statusCode;
  if (status == 200 || status == 206) return HandleSuccessStatus(header, status);
  if (status == 300 || status == 301 || status == 302 || status == 303 || status == 304 ||
      status == 307) {
    return HandleRedirectStatus(header, status);
  }
  return HandleFailureStatus(header, status);
}

void HttpDataPipe::TakeResponseHeader(const HttpResponseHeader& header) {
  setState(HDPS_RECVED_HEADER);
  m_statusCode = header.StatusCode();
  m_pResource->OnGetCookies(header.CookieSet(), m_requestUri);
  // Decides in rangeStep whether the next range may use this connection.
  m_bKeepAlive = header.SupportKeepAlive();
  const std::string encoding = header.GetValuebyName("content-encoding");
  ChooseBodyEncoding(encoding);
  if (!encoding.empty() && m_pResource->IsOrigin())
    StrategyPipeStat::AddTaskStat(m_reportId, "OriginCompressFormat", encoding);
  m_pResource->m_bChunkedResponse = header.IsChunked();
  m_stat.result = static_cast<int32_t>(m_statusCode);
  m_stat.exception = RedactHeaderText(header.to_string());
  m_stat.wyCDNProvider = header.GetValuebyName("wy-cdn-prov");
  m_stat.wyCacheStatus = header.GetValuebyName("wy-cache-status");
  m_stat.wyRemoteAddress = header.GetValuebyName("wy-remote-address");
}

void HttpDataPipe::ChooseBodyEncoding(const std::string& encoding) {
  if (g_gzipFormFactory != nullptr) {
    // A build that installed its own form of gzip bodies decides for them.
    TryGetCompressFormat(encoding);
    return;
  }
  // Every request asks for the identity encoding: a body in another
  // encoding was not asked for and is the file as the server sent it.
  // It is stored as it comes, within the announced length; inflating it
  // could turn a small answer into any amount of data on disk.
  EndInflater();
  if (!encoding.empty()) {
    SLOG_WARN(s_logId,
              "content encoding not asked for, body stored as sent, PipeId=[%llu] encoding=[%.32s]",
              static_cast<unsigned long long>(m_ullPipeId), encoding.c_str());
  }
}

int HttpDataPipe::HandleSuccessStatus(const RCPtr<HttpResponseHeader>& header, uint32_t status) {
  // Checked before anything of the answer is adopted, so that bytes of two versions of the file
  // are not mixed.
  if (m_pResource->validator().Changed(*header, status, m_stream.if_range_sent()))
    return HandleOtherVersion(header, status);
  // May rewrite the request range, so it has to run before JudgeRangeSupport compares request and
  // answer.
  FitRequestToAnswer(*header, status);
  int verdict = JudgeRangeSupport(status);
  // A 200 announces the file's size in its length, a 206 in its range.
  const bool hasSize = status == 200 ? header->HasContentLength() : header->HasEntityLength();
  const int64_t size =
      !hasSize ? 0 : (status == 200 ? header->ContentLength() : header->EntityLength());
  // A negative length is no length at all (RFC 9112 6.3): never a size
  // near 2^64.
  const bool negativeSize =
      (header->HasContentLength() && header->ContentLength() < 0) || (hasSize && size < 0);
  if (negativeSize && verdict == 0) verdict = QJ_ERR_ANSWER_CONTRADICTS;
  m_pResource->NotifyEncodeOk(m_stream.encode_index());
  if (verdict != 0) {
    // A refused answer is still reported to the resource, with -1 for the size so that it learns
    // none from it.
    m_pResource->OnRecvHttpHeader(this, static_cast<int>(status), verdict, -1, header);
  } else if (!hasSize) {
    verdict = m_pResource->OnRecvHttpHeader(this, static_cast<int>(status), 0, -1, header);
  } else {
    // The announced length of a chunked or compressed body is not the size of the file, so it is
    // passed as unknown.
    const bool transformed = m_pChunkedDecoder != nullptr || m_compression != 0;
    const int answer = m_pResource->OnRecvHttpHeader(this, static_cast<int>(status), 0,
                                                     transformed ? -1 : size, header);
    verdict = answer != 0 ? answer : (size == 0 ? QJ_ERR_EMPTY_BODY : 0);
  }
  // A whole file whose compressed length is unknown or at most 4194303 bytes is decoded only if
  // the resource agrees to give up its other sources. Otherwise EndInflater sets m_compression to
  // 0 and the body is stored as sent.
  if (m_compression != 0 && m_stream.request_range().pos == 0 &&
      m_stream.request_range().len == range::nlength && status == 200 &&
      (!hasSize || size <= static_cast<int64_t>(kSmallCompressedBody))) {
    if (!m_pResource->AbandonResourceExceptOrigin()) EndInflater();
  }
  return verdict;
}

int HttpDataPipe::HandleOtherVersion(const RCPtr<HttpResponseHeader>& header, uint32_t status) {
  // Nothing of this answer is kept: its bytes belong to another version
  // than those already fetched.
  const bool hasSize = status == 200 ? header->HasContentLength() : header->HasEntityLength();
  const int64_t size =
      !hasSize ? -1 : (status == 200 ? header->ContentLength() : header->EntityLength());
  SLOG_WARN(s_logId, "file changed on the server, PipeId=[%llu] status=[%u] size=[%lld]",
            static_cast<unsigned long long>(m_ullPipeId), status, static_cast<long long>(size));
  m_pResource->NoteOtherVersion(size >= 0, size >= 0 ? static_cast<uint64_t>(size) : 0);
  // The body of this answer stays unread on the connection, which therefore cannot carry another
  // request.
  m_bKeepAlive = false;
  m_pResource->OnRecvHttpHeader(this, static_cast<int>(status), QJ_ERR_ORIGIN_FILE_CHANGED, -1,
                                header);
  return QJ_ERR_ORIGIN_FILE_CHANGED;
}

int HttpDataPipe::JudgeRangeSupport(uint32_t status) {
  // FitRequestToAnswer took a whole file in place of the range. The resource is told of the
  // mismatch, and its answer decides whether the pipe goes on.
  if (status == 200 && m_rangeIgnored) {
    m_rangeIgnored = false;
    return m_pResource->OnGetResourceSupportRangeStatus(RSS_RANGE_MISMATCHED);
  }
  const RangeSupportStatus s = m_stream.GetRangeSupportStatus();
  // Here the mismatch ends the pipe whatever the resource answers, because the bytes would not fit
  // the range asked for.
  if (s == RSS_RANGE_MISMATCHED) {
    m_pResource->OnGetResourceSupportRangeStatus(s);
    return QJ_ERR_RANGE_NOT_HONOURED;
  }
  if (status == 200 && s == RSS_RANGE_MATCHED) {
    Fail(QJ_ERR_RANGE_NOT_HONOURED);
    return QJ_ERR_RANGE_NOT_HONOURED;
  }
  // A 206 that leaves the question open is accepted without troubling the resource.
  if (status == 206 && s == RSS_UNKNOWN) return 0;
  return m_pResource->OnGetResourceSupportRangeStatus(s);
}

int HttpDataPipe::HandleRedirectStatus(const RCPtr<HttpResponseHeader>& header, uint32_t status) {
  int verdict = QJ_ERR_REDIRECTED;
  // 302 and 307 count as temporary; 300, 301 and 303 keep the first verdict. A 304 gets a code
  // that handleHead treats as a failure, since it brings neither a body nor a new place.
  if (status == 302 || status == 307) verdict = QJ_ERR_REDIRECTED_TEMPORARY;
  if (status == 304) verdict = QJ_ERR_NOT_MODIFIED;
  // The server understood the path, so the candidate is confirmed even though the file lies
  // elsewhere.
  m_pResource->NotifyEncodeOk(m_stream.encode_index());
  m_pResource->OnRecvHttpHeader(this, static_cast<int>(status), verdict, -1, header);
  return verdict;
}

int HttpDataPipe::HandleFailureStatus(const RCPtr<HttpResponseHeader>& header, uint32_t status) {
  int code;
  if (status == 401 || status == 403 || status == 404) {
    code = QJ_ERR_NOT_FOUND;
    m_bRefused = true;
    // Each 403 flips the flag. The first turns it on, and if there is a referer the request is
    // repeated without it; a second 403 turns it off again, and the path candidate is given up
    // instead.
    if (status == 403) m_bNoRefererRetry = !m_bNoRefererRetry;
  } else if (status == 407) {
    code = QJ_ERR_PROXY_AUTH_REQUIRED;
  } else {
    code = QJ_ERR_HTTP_STATUS_BASE + static_cast<int>(status);
  }
  int verdict;
  if (m_bNoRefererRetry && m_pResource->m_refererUri.port() != 0) {
    verdict = QJ_ERR_REQUEST_AGAIN;
  } else {
    m_pResource->NotifyEncodeFail(m_stream.encode_index(), code);
    if (m_pResource->HasEncodePathToTry()) {
      m_bNoRefererRetry = false;
      verdict = QJ_ERR_REQUEST_AGAIN;
    } else {
      // m_bRefused stays set over all candidates: a 404 on the first path and a 400 on the last
      // still give the verdict for a missing file.
      verdict = m_bRefused ? QJ_ERR_NOT_FOUND : code;
    }
  }
  // The resource hears the code of this very answer, even when the verdict is to ask again.
  m_pResource->OnRecvHttpHeader(this, static_cast<int>(status), code, -1, header);
  return verdict;
}

void HttpDataPipe::FitRequestToAnswer(const HttpResponseHeader& header, uint32_t status) {
  m_rangeIgnored = false;
  const range asked = m_stream.request_range();
  // An empty, whole or open-ended request has no fixed end that would need fitting.
  if (asked.len == 0 || asked.len == range::nlength || asked.open_ended()) return;
  if (status == 206) {
    // A range that runs past the end of the file comes back cut at its end
    // (RFC 9110 14.1.2): the request is what the answer holds.
    range got;
    // Asked for 200 bytes from 900 of a file of 1000, a server answers with 900 to 999: got is
    // (900, 100), which ends at the complete size, and the request becomes (900, 100). A short
    // answer that stops before the file's end is not adopted.
    const int64_t complete = header.ContentRange(got);
    if (complete > 0 && got.pos == asked.pos && got.len < asked.len &&
        got.pos + got.len == static_cast<uint64_t>(complete)) {
      SetRequestRange(range(asked.pos, got.len));
    }
    return;
  }
  // A first answer of 200 to a range from byte 0: the origin ignores ranges
  // and sends the whole file, whose first bytes are those asked for. The
  // pipe takes the whole body instead of failing and asking again (which
  // would have the file sent twice); the resource still hears that its
  // range was not honoured.
  if (asked.pos == 0 && m_pResource->range_support() == RSS_UNKNOWN) {
    SLOG_INFO(s_logId, "range ignored, the whole file is taken, PipeId=[%llu]",
              static_cast<unsigned long long>(m_ullPipeId));
    SetRequestRange(range(0, range::nlength));
    m_rangeIgnored = true;
  }
}

// The range is kept in three places that must agree: the stream places incoming bytes with it,
// reconnect asks for it again, and the uncompleted part is reported to callers.
void HttpDataPipe::SetRequestRange(const range& r) {
  m_stream.set_request_range(r);
  m_lastRequestRange = r;
  m_uncompleteRange = r;
}

void HttpDataPipe::TryGetCompressFormat(const std::string& value) {
  EndInflater();
  if (value.empty()) return;
  int windowBits;
  if (value.find("gzip") != std::string::npos) {
    m_compression = 2;
    // For zlib, 15 is the largest window and 16 more selects the gzip wrapper; the plain 15 below
    // expects the zlib wrapper.
    windowBits = 31;
  } else if (value.find("deflate") != std::string::npos) {
    m_compression = 1;
    windowBits = 15;
  } else {
    SLOG_WARN(s_logId, "compress format didn't support!");
    return;
  }
  m_inflater = std::make_unique<z_stream>();
  // inflateInit2 reads the allocator fields and the input fields, so they must be zero to select
  // zlib's own allocator and no input.
  std::memset(m_inflater.get(), 0, sizeof(z_stream));
  int ret = inflateInit2(m_inflater.get(), windowBits);
  if (ret != Z_OK) {
    SLOG_ERROR(s_logId, "inflateInit2 error, ret:%d", ret);
    m_inflater.reset();
    m_compression = 0;
    return;
  }
  if (m_compression == 2 && g_gzipFormFactory != nullptr) m_gzipForm = g_gzipFormFactory();
}

// May be called at any time and repeatedly. Setting m_compression to 0 also switches
// HandleRecvBody to passing the bytes on unchanged.
void HttpDataPipe::EndInflater() {
  m_gzipForm.reset();
  if (m_inflater) inflateEnd(m_inflater.get());
  m_inflater.reset();
  m_compression = 0;
}

int HttpDataPipe::reqRecvBody(int factor) {
  int32_t size = SettingOf<int32_t>("P2P", "http_pipe_buffer", 65536);
  // The factor is a percentage of the configured size. With the default of 65536 the largest
  // factor gives 65536 * 3200 / 100 = 2097152 bytes, and the product still fits into 32 bits.
  const int f = std::clamp(factor, 100, 3200);
  if (f != 100)
    size = static_cast<int32_t>(static_cast<uint32_t>(size) * static_cast<uint32_t>(f) / 100u);
  uint64_t wanted = m_stream.GetUncompleteRange().len;
  if (m_pChunkedDecoder && m_pChunkedDecoder->m_chunkRemain > 0) {
    wanted = static_cast<uint64_t>(m_pChunkedDecoder->m_chunkRemain) + 7;
  }
  uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(wanted, static_cast<uint32_t>(size)));
  // Whole pieces only where the body's end is known; a body that ends with
  // the connection takes what arrives.
  const bool whole = !m_pChunkedDecoder && m_stream.GetUncompleteRange().len != range::nlength &&
                     !m_stream.GetUncompleteRange().open_ended();
  // The body read with the header ends anywhere: the piece after it reaches
  // only to the next page boundary of the file, so the pieces from there on
  // start and end on page boundaries and can be written to disk directly.
  // What goes through the page cache is then at most one page per range, not
  // a whole read.
  const uint64_t at = m_stream.GetUncompleteRange().pos;
  // At file position 5000 the remainder is 904, so at most 3192 bytes are read and the next piece
  // starts at 8192. Compressed bodies are left out, as their positions are not those of the file.
  if (whole && m_compression == 0 && at % kDiskPage != 0) {
    n = std::min<uint32_t>(n, static_cast<uint32_t>(kDiskPage - at % kDiskPage));
  }
  // Remembered as the upper size of the pieces into which this read may be inflated.
  m_lastBodyRead = n;
  int rc = m_pTcpConnection->Recv(n, whole ? kRecvFillWholeBuffer : 0, m_recvTimeoutMs);
  if (rc != 0) {
    SLOG_ERROR(s_logId, "m_pTcpConnection->Recv failed, PipeId=[%llu] result=[%s] range=[%llu %d]",
               static_cast<unsigned long long>(m_ullPipeId), ErrName(rc).c_str(),
               static_cast<unsigned long long>(m_stream.GetUncompleteRange().pos),
               static_cast<int>(n));
    Fail(QJ_ERR_RECV_REFUSED);
  }
  return rc;
}

// Takes over the buffer and leads it through chunk decoding, cutting and decryption or inflation.
// Then it updates the accounts and decides whether the response is complete, the cut is reached or
// another read follows.
void HttpDataPipe::HandleRecvBody(char* data, uint32_t length) {
  const uint64_t now = Now();
  if (m_firstDataCostMs == 0) m_firstDataCostMs = now - m_openTimeMs;
  if (m_pResource->IsOrigin() && m_firstPackRecvCost == 0) {
    m_firstPackRecvCost = now - m_assignTimeMs;
    SLOG_INFO(s_logId, "PipeId=[%llu] firstPackRecvCost:%llu",
              static_cast<unsigned long long>(m_ullPipeId),
              static_cast<unsigned long long>(m_firstPackRecvCost));
  }
  int len = static_cast<int>(length);
  if (m_pChunkedDecoder) {
    // Removes the chunk framing within the buffer and returns the length of what remains. 0 means
    // the piece held framing alone, and a negative value is the code to fail with.
    len = m_pChunkedDecoder->FilterBuf(data, len);
    if (len < 0) {
      // A broken chunked body: nothing of this piece goes on.
      FreeBuffer(data);
      MemDelegated();
      Fail(len);
      return;
    }
  }
  bool cutReached = false;
  if (len > 0) {
    range r;
    m_stream.RecvData(static_cast<uint32_t>(len), r);
    if (m_cutEnd != kNoCut && m_compression == 0 && r.end() >= m_cutEnd) {
      // Bytes from the cut on belong to another pipe.
      cutReached = true;
      // A piece of 1000 bytes from 1000 with the cut at 1500 shrinks to (1000, 500). If the piece
      // begins at or after the cut, its length becomes 0 and the buffer is freed below.
      r = range(r.pos, r.pos < m_cutEnd ? m_cutEnd - r.pos : 0);
    }
    StrategyPipeStat::AddStrategyPipeStat(5, m_reportId, m_pResource->m_strategyId, m_ullPipeId);
    if (m_compression == 0) {
      m_decryptor.DecryptData(data, data, static_cast<uint64_t>(len));
      if (r.len != 0) {
        // The buffer belongs to the resource from here on and must not be used or freed by the
        // pipe.
        m_pResource->OnRecvData(this, data, r);
      } else {
        FreeBuffer(data);
      }
    } else if (m_gzipForm) {
      const uint32_t limit = std::max<uint32_t>(m_lastBodyRead, static_cast<uint32_t>(len));
      const bool complete =
          m_stream.IsDataAllRecved() || (m_pChunkedDecoder && m_pChunkedDecoder->m_bFinished);
      const IGzipBodyForm::Verdict verdict =
          m_gzipForm->Add(data, static_cast<uint32_t>(len), complete);
      // Add has taken what it needs, since the bytes to go on come later from TakeHeld. The buffer
      // can be freed before the verdict is followed.
      FreeBuffer(data);
      MemDelegated();
      if (HandleGzipVerdict(verdict, limit) != 0) return;
    } else {
      const uint32_t limit = std::max<uint32_t>(m_lastBodyRead, static_cast<uint32_t>(len));
      const int failed = OnRecvUncompressData(data, static_cast<uint32_t>(len), limit);
      FreeBuffer(data);
      MemDelegated();
      if (failed != 0) return;
    }
    MemDelegated();
    // Counts what came over the network up to the cut; for a compressed body these are the
    // compressed bytes, not those written to the file.
    m_speedCalculator.AddBytes(r.len);
    m_totalRecvBytes += r.len;
    if (r.len != 0) m_rqRecved += r;
    // A piece at the front moves the start: of 0 to 1000, receiving 0 to 400 leaves 400 to 1000. A
    // piece that begins later ends the open part at its own start.
    if (r.pos <= m_uncompleteRange.pos) {
      const uint64_t end = r.end();
      const uint64_t uend = m_uncompleteRange.end();
      m_uncompleteRange = end >= uend ? range(end, 0) : range::from_to(end, uend);
    } else {
      m_uncompleteRange =
          range::from_to(m_uncompleteRange.pos, std::min(r.pos, m_uncompleteRange.end()));
    }
  } else {
    FreeBuffer(data);
    MemDelegated();
  }
  if (m_state == HDPS_FAILED) return;
  // Checked before the cut: when a piece completes the body as well, nothing more will arrive and
  // the connection can be kept.
  if (m_stream.IsDataAllRecved() || (m_pChunkedDecoder && m_pChunkedDecoder->m_bFinished)) {
    BodyComplete();
    return;
  }
  if (cutReached) {
    CutComplete();
    return;
  }
  // Faster transfers read larger pieces, so fewer calls are needed for the same data. From
  // 10485760 on, each doubling of the speed doubles the read: the default of 65536 becomes 131072
  // there and 2097152 at the top step.
  const uint64_t speed = m_speedCalculator.GetSpeed(0);
  int factor = 100;
  if (speed >= 167772160) {
    factor = 3200;
  } else if (speed >= 83886080) {
    factor = 1600;
  } else if (speed >= 41943040) {
    factor = 800;
  } else if (speed >= 20971520) {
    factor = 400;
  } else if (speed >= 10485760) {
    factor = 200;
  }
  reqRecvBody(factor);
}

// Carries out what the gzip form decided about the bytes it holds. Returns nonzero only after the
// pipe has been failed, so the caller just has to stop.
int HttpDataPipe::HandleGzipVerdict(int verdict, uint32_t pieceLimit) {
  switch (verdict) {
    case IGzipBodyForm::kWait:
      return 0;
    case IGzipBodyForm::kInflate: {
      std::string held = m_gzipForm->TakeHeld();
      // With the form gone, the following pieces go directly to the inflater. The held bytes must
      // be taken out first.
      m_gzipForm.reset();
      return OnRecvUncompressData(held.data(), static_cast<uint32_t>(held.size()), pieceLimit);
    }
    case IGzipBodyForm::kDecoded: {
      std::string held = m_gzipForm->TakeHeld();
      m_gzipForm.reset();
      return OnRecvDecodedData(held.data(), static_cast<uint32_t>(held.size()), pieceLimit);
    }
    case IGzipBodyForm::kStoreRaw: {
      std::string held = m_gzipForm->TakeHeld();
      EndInflater();
      // The inflater is ended, so later pieces pass as plain bytes behind the held ones. This flag
      // makes BodyComplete correct the file size to what was really stored.
      m_gzipRaw = true;
      char* out = nullptr;
      if (m_pDataMemoryManager == nullptr ||
          m_pDataMemoryManager->AllocDataBuffer(&out, static_cast<uint32_t>(held.size()), 1,
                                                __FILE__, __LINE__) != 0 ||
          out == nullptr) {
        Fail(kNoMemory);
        return 1;
      }
      std::memcpy(out, held.data(), held.size());
      m_decryptor.DecryptData(out, out, held.size());
      m_pResource->OnRecvData(this, out, range(0, held.size()));
      return 0;
    }
    default:
      SLOG_WARN(s_logId, "gzip body does not inflate, close the pipe! PipeId=[%llu]",
                static_cast<unsigned long long>(m_ullPipeId));
      EndInflater();
      Fail(1);
      return 1;
  }
}

void HttpDataPipe::BodyComplete() {
  // The size of a decoded file was reported as unknown and is certain only now. It must reach the
  // resource before the end of the data does.
  if (m_compression != 0) m_pResource->ResetFilesizeByCompress(this, m_decompressedPos);
  if (m_gzipRaw && m_rqRecved.RangeQueueSize() != 0) {
    m_pResource->ResetFilesizeByCompress(this, m_rqRecved.Bound().end());
  }
  const range r = m_stream.GetReponseRange();
  // Idle before the report, because the resource may give the pipe its next range from within the
  // callback and rangeStep would refuse it in another state.
  setState(HDPS_IDLE);
  CloseSegment(m_transferStart, m_transferTime);
  m_pResource->OnAllDataRecved(this, r, m_pChunkedDecoder != nullptr);
  if (m_bReusable && m_bKeepAlive) SetReuseStatus();
}

// Shortens the running request so that another pipe can take the rest. The server is not told;
// HandleRecvBody stops at the new end. Returns false when the request cannot be cut or already
// ends there.
bool HttpDataPipe::CutRequestEnd(uint64_t end) {
  // Only a plain body maps its bytes to file positions one to one.
  if (m_state < HDPS_REQUESTING || m_state > HDPS_DOWNLOADING || m_compression != 0 ||
      m_pChunkedDecoder) {
    return false;
  }
  const range u = m_uncompleteRange;
  if (u.len == 0 || end >= u.end()) return false;
  // With 1000 to 5000 still open, an end of 3000 cuts there. An end of 800 is raised to 1000, as
  // bytes already received cannot be taken back.
  m_cutEnd = std::max(end, u.pos);
  m_uncompleteRange = range::from_to(u.pos, m_cutEnd);
  SLOG_INFO(s_logId, "request cut PipeId=[%llu] end=%llu",
            static_cast<unsigned long long>(m_ullPipeId),
            static_cast<unsigned long long>(m_cutEnd));
  return true;
}

void HttpDataPipe::CutComplete() {
  // Covers the request from its start up to the cut, the part that this pipe delivered. It is
  // computed before m_cutEnd is cleared.
  const range r = range::from_to(std::min(m_lastRequestRange.pos, m_cutEnd), m_cutEnd);
  m_cutEnd = kNoCut;
  // The server goes on sending the rest of the body: this connection
  // cannot carry another request, and the next range opens a new one.
  if (m_pTcpConnection != nullptr) {
    m_pTcpConnection->Close();
    m_pTcpConnection = nullptr;
  }
  m_bKeepAlive = false;
  m_stream.Reset();
  setState(HDPS_IDLE);
  CloseSegment(m_transferStart, m_transferTime);
  m_pResource->OnAllDataRecved(this, r, false);
}

// The z_stream lives on from one call to the next, so a body may be split anywhere. With a limit
// of 65536, input that inflates to 200000 bytes gives three full pieces and one of 3392. Returns 1
// after failing the pipe; data stays with the caller.
int HttpDataPipe::OnRecvUncompressData(const char* data, uint32_t length, uint32_t pieceLimit) {
  // Inflates into pieces of at most one body read each, handed on in order,
  // so a small compressed piece never becomes one huge buffer.
  z_stream* z = m_inflater.get();
  z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  z->avail_in = length;
  // A piece size of 0 would leave inflate no room and the loop no progress.
  const uint32_t pieceSize = std::max<uint32_t>(pieceLimit, 1);
  int failure = 0;
  bool ended = false;
  while (!ended) {
    char* out = nullptr;
    if (m_pDataMemoryManager == nullptr ||
        m_pDataMemoryManager->AllocDataBuffer(&out, pieceSize, 1, __FILE__, __LINE__) != 0 ||
        out == nullptr) {
      failure = kNoMemory;
      break;
    }
    z->next_out = reinterpret_cast<Bytef*>(out);
    z->avail_out = pieceSize;
    const int ret = inflate(z, Z_NO_FLUSH);
    const uint32_t produced = pieceSize - z->avail_out;
    if (ret == Z_MEM_ERROR) {
      FreeBuffer(out);
      failure = kNoMemory;
      break;
    }
    // Z_BUF_ERROR is not among the failures: it only says that no progress was possible, as when
    // the input is used up.
    if (ret == Z_DATA_ERROR || ret == Z_STREAM_ERROR || ret == Z_NEED_DICT || ret == Z_ERRNO) {
      FreeBuffer(out);
      failure = 1;
      break;
    }
    if (produced > 0) {
      const range r(m_decompressedPos, range::clamp_len(m_decompressedPos, produced));
      m_speedControllerGroup.UpdateAvailableBytes(-static_cast<int64_t>(produced), 0);
      // Positions in the decoded file come from this counter, as the stream's ranges count
      // compressed bytes.
      m_decompressedPos += produced;
      m_pResource->OnRecvData(this, out, r);
    } else {
      FreeBuffer(out);
    }
    if (ret == Z_STREAM_END) ended = true;
    // Done when the input is used up and the last piece had room to spare.
    if (z->avail_in == 0 && z->avail_out != 0) break;
    if (ret == Z_BUF_ERROR && z->avail_in == 0) break;
  }
  if (failure != 0) {
    EndInflater();
    m_decompressedPos = 0;
    SLOG_WARN(s_logId, "uncompress data failed,close the pipe!");
    Fail(failure);
    return 1;
  }
  return 0;
}

// Hands on bytes the gzip form has already decoded, copied into data buffers of at most pieceLimit
// bytes. Positions and limits are kept as in OnRecvUncompressData, and the source stays with the
// caller.
int HttpDataPipe::OnRecvDecodedData(const char* data, uint32_t length, uint32_t pieceLimit) {
  const uint32_t pieceSize = std::max<uint32_t>(pieceLimit, 1);
  for (uint32_t done = 0; done < length;) {
    const uint32_t n = std::min(pieceSize, length - done);
    char* out = nullptr;
    if (m_pDataMemoryManager == nullptr ||
        m_pDataMemoryManager->AllocDataBuffer(&out, n, 1, __FILE__, __LINE__) != 0 ||
        out == nullptr) {
      EndInflater();
      m_decompressedPos = 0;
      Fail(kNoMemory);
      return 1;
    }
    std::memcpy(out, data + done, n);
    const range r(m_decompressedPos, range::clamp_len(m_decompressedPos, n));
    m_speedControllerGroup.UpdateAvailableBytes(-static_cast<int64_t>(n), 0);
    m_decompressedPos += n;
    done += n;
    m_pResource->OnRecvData(this, out, r);
  }
  return 0;
}

// Goes on at the new address with the same range. The connection is kept only if the caller allows
// it and host and scheme stay the same; handleHead does not allow it, so its redirects connect
// anew.
int HttpDataPipe::DoRedirect(const std::string& location, bool sameHost) {
  Uri target;
  Uri::RedirectTo(Uri(m_requestUri), location, target);
  const bool keep = sameHost && target.host() == m_requestUri.host() &&
                    target.schema_type() == m_requestUri.schema_type();
  m_requestUri = target;
  count_redirect();
  if (keep) {
    m_stream.Reset();
  } else {
    // The old address belongs to the former host; Open below asks for the new one.
    m_reconnect.address = PAL_IPADDR();
    Close();
  }
  // The resource can refuse the target, and its answer becomes the failure code.
  const int answer = m_pResource->OnRedirect(this, target);
  if (answer != 0) {
    Fail(answer);
    return -1;
  }
  if (keep) return reqSend();
  // Makes HandleConnect send the last range again as soon as the new connection stands. The state
  // must return from closed to initial before Open, because reqDnsParse expects it.
  m_reconnect.reconnecting = true;
  newTcpConnect();
  setState(HDPS_INITIAL);
  return Open();
}

bool HttpDataPipe::IsAllDataRecved(range* out) {
  if (out != nullptr) *out = m_stream.GetReponseRange();
  // A chunked body has no length known beforehand, so there its decoder tells the end.
  return m_stream.IsDataAllRecved() || (m_pChunkedDecoder && m_pChunkedDecoder->m_bFinished);
}

int HttpDataPipe::UncompleteRanges(range* out) {
  if (out != nullptr) *out = m_uncompleteRange;
  return 0;
}

int HttpDataPipe::RecvedRanges(RangeQueue* out) {
  if (out != nullptr) *out = m_rqRecved;
  return 0;
}

void HttpDataPipe::OnReadStop() {
  IDataPipe::OnReadStop();
  uint64_t total = 0;
  // The ranges in this queue are spans of time, so the sum of their lengths is the time spent
  // reading.
  for (const range& r : m_rqReadTime.Ranges()) total += r.len;
  m_stat.downloadDuration = total;
  m_stat.downloadBytes = m_totalRecvBytes;
}

int64_t HttpDataPipe::GetDownloadLimit() { return m_speedControllerGroup.GetAvailableBytes(0); }

void HttpDataPipe::UpdateDownloadLimit(long long delta) {
  m_speedControllerGroup.UpdateAvailableBytes(delta, 0);
}

// Returns false when no value can be had, which also ends the series, since the timer is not
// started again. A missing value is stored as -1, and at 300 samples the oldest is dropped.
bool HttpDataPipe::TakeRttSample() {
  if (m_pTcpConnection == nullptr || m_state < HDPS_CONNECTED || m_state > HDPS_IDLE) return false;
  auto* tcp = dynamic_cast<DOWNLOADLIB::TcpConnection*>(m_pTcpConnection);
  PAL_TCP_INFO* info = tcp != nullptr ? tcp->GetTcpInfo() : nullptr;
  if (m_rttSamples.size() >= kMaxRttSamples) m_rttSamples.pop_front();
  m_rttSamples.push_back(info != nullptr ? static_cast<int64_t>(info->value) : -1);
  return info != nullptr;
}

void HttpDataPipe::HandleTimeout(uint64_t timerId, void* user, void*) {
  auto* self = static_cast<HttpDataPipe*>(user);
  // A timer that is no longer the current one must not start another series.
  if (timerId != self->m_rttTimerId) {
    SLOG_ERROR(s_logId, "invalid timerid:%llu", static_cast<unsigned long long>(timerId));
    return;
  }
  self->m_rttTimerId = 0;
  if (self->TakeRttSample()) {
    if (QJTimer* timers = qj_get_thread_timer())
      self->m_rttTimerId =
          timers->StartTimer(kRttIntervalMs, false, &HttpDataPipe::HandleTimeout, self, nullptr);
  }
}

int64_t HttpDataPipe::GetAvgRTT() const {
  int64_t sum = 0;
  int64_t n = 0;
  for (int64_t s : m_rttSamples) {
    if (s < 0) continue;
    sum += s;
    ++n;
  }
  if (n == 0) return -1;
  // Adding half the count rounds to the nearest: 10 and 13 give (23 + 1) / 2 = 12. Missing samples
  // are skipped, and -1 means there was none to average.
  return (sum + n / 2) / n;
}

// Ends a running period and adds it to the total. A negative total means nothing was measured yet:
// from -1, a period from 1000 to 1600 gives 600. Without a running period the total stays as it
// is, so a second call adds nothing.
void HttpDataPipe::CloseSegment(uint64_t& start, int64_t& total) {
  if (start == 0) return;
  if (total < 0) total = 0;
  total += static_cast<int64_t>(Now() - start);
  start = 0;
}

// Reports the statistics and releases all that belongs to the present connection. The last range,
// the address and the uncompleted range are kept, because reconnect and DoRedirect call this
// midway and go on with them.
int HttpDataPipe::Close() {
  if (m_rttTimerId != 0) {
    // The timer holds a bare pointer to this pipe, so it must be cancelled before the pipe can go
    // away.
    if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(m_rttTimerId);
    m_rttTimerId = 0;
  }
  const uint32_t strategy = m_pResource->m_strategyId;
  if (m_createTick != 0)
    StrategyPipeStat::AddStrategyPipePerfStat(0, static_cast<int64_t>(Now() - m_createTick),
                                              m_reportId, strategy, m_ullPipeId);
  CloseSegment(m_transferStart, m_transferTime);
  CloseSegment(m_connectedStart, m_connectedTime);
  StrategyPipeStat::AddStrategyPipePerfStat(3, m_connectedTime, m_reportId, strategy, m_ullPipeId);
  StrategyPipeStat::AddStrategyPipePerfStat(4, m_transferTime, m_reportId, strategy, m_ullPipeId);
  StrategyPipeStat::AddStrategyPipePerfStat(5, GetAvgRTT(), m_reportId, strategy, m_ullPipeId);
  m_pChunkedDecoder.reset();
  if (m_pTcpConnection != nullptr) {
    m_pTcpConnection->Close();
    m_pTcpConnection = nullptr;
  }
  FreeBuffer(m_pPrefetchStash);
  m_pPrefetchStash = nullptr;
  m_prefetchStashLen = 0;
  m_bPrefetch = false;
  // The next connection starts without the verdict of the old one; its first response header sets
  // it anew.
  m_bKeepAlive = true;
  m_stream.Reset();
  EndInflater();
  setState(HDPS_CLOSED);
  return 0;
}
