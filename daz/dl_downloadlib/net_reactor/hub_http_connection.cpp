/*
 * Runs one HTTP exchange at a time over a TCP or TLS socket: it looks up the host, connects,
 * sends, collects the header and then the body, and keeps the socket open for the next request.
 * RequestSend starts an exchange; from there the DNS and socket callbacks check m_state, move it
 * on and post the next operation. m_position is shared by two stages: the search offset while the
 * header arrives, then the count of body bytes. A failure during a callback goes through
 * PostErrorStop, which resets to Idle before it tells the owner. Close is final, and the object
 * deletes itself once its closing sockets have reported.
 */
#include "net_reactor/hub_http_connection.h"

#include <cstring>

#include "utility/uri.h"
#include "dns_parser/dns_wrap.h"
#include "utility/global_info.h"
#include "utility/qj_errno.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace {

SLogId s_logId("HubHttpConnection");

// The largest uint64_t, so a body without a length never counts as complete in FinishReceive and
// the caps against m_contentLength leave it whole.
constexpr uint64_t kUnknownLength = ~0ull;

// Indexed by m_state, so the order must follow the state enum. The handlers also compare states by
// order (m_state < kRequesting).
const char* const kStateNames[] = {"Idle",          "DnsResolving",    "Connecting",
                                   "Requesting",    "ReceivingHeader", "ReceivingContent",
                                   "IdleConnected", "Closing"};

// False for empty text and for signs or spaces, so the std::stoi and std::stol calls that follow
// it cannot throw for lack of digits. The callers bound the length themselves.
bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

// Keeps the connection alive while one of its entry points runs: a Close
// from inside an owner callback takes effect when the outermost entry point
// returns, so no code below a callback ever runs on a deleted object.
class HubHttpConnectionEntry {
 public:
  // The depth counts nested entry points. A receive event makes it 1; a Close from the owner's
  // callback makes it 2 and then 1 again, so nothing is deleted until the event handler returns
  // and it reaches 0.
  explicit HubHttpConnectionEntry(HubHttpConnection* c) : m_c(c) { ++m_c->m_callbackDepth; }
  ~HubHttpConnectionEntry() {
    // The connection may be deleted by this call, so nothing may use m_c after it.
    if (--m_c->m_callbackDepth == 0) m_c->DestroyIfDone();
  }

 private:
  HubHttpConnection* m_c;
};

HubHttpConnection::HubHttpConnection(HubHttpConnectionEvent* owner, unsigned long long ownerId)
    : m_pOwner(owner), m_ownerId(ownerId) {
  SLOG_INFO(s_logId, "HubHttpConnection, PtlId=[%llu] this=[%p]", m_ownerId,
            static_cast<void*>(this));
}

HubHttpConnection::~HubHttpConnection() {
  SLOG_INFO(s_logId, "~HubHttpConnection, ReportId=[%llu] PtlId=[%llu]", m_reportId, m_ownerId);
  // Only reached through Close, which leaves nothing open; an owner that
  // deletes the connection directly still must not leak or get events.
  if (m_dnsRequestId != 0) (void)qj_dns_cancel(m_dnsRequestId);
  if (m_pSocket != nullptr) {
    // The listener goes first, so that the close cannot report to an object that is being
    // destroyed.
    m_pSocket->SetEventListener(nullptr);
    if (m_pSocket->Close(true, nullptr) != 0) delete m_pSocket;
  }
  for (NrTcpSocket* s : m_closingSockets) s->SetEventListener(nullptr);  // they free themselves
}

int HubHttpConnection::SetHost(const char* host, unsigned short port) {
  // A null host is stored as empty, which StartRequest refuses. Host and port are read when a
  // connection is made; a request sent in IdleConnected uses the socket that is already open.
  m_host = host != nullptr ? host : "";
  m_port = port;
  return 0;
}

void HubHttpConnection::UseHttpsWithVerifyingCA(bool verify) {
  m_useHttps = 1;
  m_verifyCA = verify;
}

// With this flag the owner judges the response from the raw header: HandleHeaderData then neither
// follows redirects nor insists on 200 OK.
void HubHttpConnection::SetSubmitHeaderFlag() { m_submitHeader = true; }

int HubHttpConnection::SetParam(HubClientParamType type, unsigned long long value) {
  switch (type) {
    case HUB_PARAM_IPV6_PREFERENCE:
      // Out-of-range values are kept as "unusable" rather than truncated
      // into a valid one.
      m_ipv6Preference = value <= 3 ? static_cast<int32_t>(value) : -1;
      return 0;
    // No receive is posted after connecting, so the state stays at ReceivingHeader once the
    // request is sent, until a Reset or Close.
    case HUB_PARAM_NO_RESPONSE:
      m_noResponse = value != 0;
      return 0;
    case HUB_PARAM_DNS_PRIORITY:
      m_dnsPriority = static_cast<int32_t>(value);
      return 0;
    default:
      SLOG_ERROR(s_logId, "setParam unknown(%d)=%llu", static_cast<int>(type), value);
      return QJ_ERR_HUB_PARAM_UNKNOWN;
  }
}

const char* HubHttpConnection::getStateName() const {
  if (m_state < 0 || m_state > kClosing) return "unknown";
  return kStateNames[m_state];
}

std::string HubHttpConnection::RequestLine() const {
  // Without a line break find_first_of gives npos and the whole request is returned.
  return m_request.substr(0, m_request.find_first_of("\r\n"));
}

bool HubHttpConnection::UseTls() const {
  // A positive m_useHttps forces TLS, 0 decides by port (443 means TLS), and a negative value
  // rules it out. Connect asks again each time, so a redirect that changes the port can change the
  // answer.
  return m_useHttps > 0 || (m_useHttps == 0 && m_port == 443);
}

// --- Starting an exchange ---

int HubHttpConnection::RequestSend(const char* request, unsigned long length) {
  HubHttpConnectionEntry entry(this);
  // The redirect count belongs to one request of the owner.
  if (m_state == kIdle || m_state == kIdleConnected) m_redirectCount = 0;
  return StartRequest(request, length);
}

// Shared by RequestSend and CheckRedirect; only the former clears the redirect count, so a chain
// of redirects stays bounded. A refused call returns its error and leaves the state as it was.
int HubHttpConnection::StartRequest(const char* request, unsigned long length) {
  SLOG_INFO(
      s_logId,
      "RequestSend beg, ReportId=[%llu] PtlId=[%llu] len=[%lu] host=[%s] port=[%u] useHttps=[%d] "
      "m_state=[%s]",
      m_reportId, m_ownerId, length, m_host.c_str(), static_cast<unsigned>(m_port), m_useHttps,
      getStateName());
  if (m_state != kIdle && m_state != kIdleConnected) {
    SLOG_ERROR(s_logId, "RequestSend m_state invalid, PtlId=[%llu] m_state=[%s]", m_ownerId,
               getStateName());
    return QJ_ERR_HUB_WRONG_STATE;
  }
  if (m_host.empty()) {
    SLOG_ERROR(s_logId, "RequestSend m_host is empty, PtlId=[%llu]", m_ownerId);
    return QJ_ERR_HUB_EMPTY_HOST;
  }
  if (length == 0 || request == nullptr) {
    SLOG_ERROR(s_logId, "RequestSend len is 0, PtlId=[%llu]", m_ownerId);
    return QJ_ERR_HUB_EMPTY_REQUEST;
  }
  // A redirect passes m_request's own bytes, which are already in place.
  if (request != m_request.data()) m_request.assign(request, length);

  int ret = 0;
  uint8_t literal[16];
  if (m_state == kIdleConnected) {
    // The state changes before the send because PostErrorStop reports nothing in IdleConnected. No
    // receive is posted here: FinishReceive left one waiting. A failed send reaches the owner
    // twice, through the callback and as the return value.
    m_state = kRequesting;
    ret = SendOut();
    // An address literal needs no lookup. The state is still Idle if Connect fails, so the error
    // goes back only as the return value, not through a callback.
    if (ret != 0) PostErrorStop(ret);
  } else if (int family = pal_host_type(m_host.c_str(), literal); family != 0) {
    if (family == PAL_AF_INET) {
      uint32_t v4;
      memcpy(&v4, literal, 4);
      m_serverAddr = PAL_IPADDR(v4);
    } else {
      m_serverAddr = PAL_IPADDR(literal);
    }
    ret = Connect(MakeNetAddr(m_serverAddr, m_port));
    if (ret == 0) m_state = kConnecting;
  } else {
    uint64_t id = 0;
    ret =
        qj_parse_dns(m_host.c_str(), &HubHttpConnection::OnDnsAnswer, this, &id, m_dnsPriority, 0);
    // An id of 0 is treated as a failure even when the call returned 0, since m_dnsRequestId uses
    // 0 for "no lookup pending".
    if (ret != 0 || id == 0) {
      SLOG_ERROR(s_logId, "RequestSend qj_parse_dns failed, PtlId=[%llu] host=[%s] ret=[%d]",
                 m_ownerId, m_host.c_str(), ret);
      if (ret == 0) ret = QJ_ERR_HUB_DNS_FAILED;
    } else {
      m_dnsRequestId = id;
      m_state = kDnsResolving;
    }
  }
  SLOG_INFO(s_logId, "RequestSend end, PtlId=[%llu] ret=[%d] m_state=[%s]", m_ownerId, ret,
            getStateName());
  return ret;
}

void HubHttpConnection::OnDnsAnswer(int error, void* user, const DNS_RESPONSE_DATA* data) {
  // Cancelled requests and a stopping layer: the connection may be gone.
  if (error == QJ_ERR_CANCELLED || error == QJ_ERR_THREAD_QUIT) return;
  auto* self = static_cast<HubHttpConnection*>(user);
  // The guard writes to the object, so it may only be created after the cancelled and quitting
  // cases have returned.
  HubHttpConnectionEntry entry(self);
  self->HandleDns(error, data);
}

void HubHttpConnection::HandleDns(int error, const DNS_RESPONSE_DATA* data) {
  if (m_state != kDnsResolving) return;
  // An answer that names another lookup is ignored; a msgID of 0 names none and is accepted.
  if (data != nullptr && data->msgID != 0 && data->msgID != m_dnsRequestId) return;
  // Cleared before anything can call Reset, which would otherwise cancel a lookup that has already
  // been answered.
  m_dnsRequestId = 0;
  if (error != 0 || data == nullptr || data->ipCount == 0) {
    SLOG_ERROR(s_logId,
               "HubHttpConnection::handleDns parse dns failed, PtlId=[%llu] m_state=[%s] err=[%d]",
               m_ownerId, getStateName(), error);
    PostErrorStop(QJ_ERR_HUB_DNS_FAILED);
    return;
  }

  // The reported count may exceed the array, so it is capped before the loop indexes ipAddrs.
  const uint64_t count = data->ipCount < kDnsMaxResultAddrs ? data->ipCount : kDnsMaxResultAddrs;
  const PAL_IPADDR* chosen = nullptr;
  const PAL_IPADDR* firstV6 = nullptr;
  for (uint64_t i = 0; i < count && firstV6 == nullptr; ++i) {
    if (data->ipAddrs[i].isIpV6()) firstV6 = &data->ipAddrs[i];
  }
  // For answers {v4 A, v6 B}: 0 and 3 take A, 1 takes B, and 2 takes B and then turns into 3, so
  // the next lookup takes A. With no IPv6 answer, 1 leaves chosen null while 2 falls back to the
  // first address. The unusable value -1 chooses nothing and ends in
  // QJ_ERR_HUB_NO_FITTING_ADDRESS.
  switch (m_ipv6Preference) {
    case 0:
    case 3:
      chosen = &data->ipAddrs[0];
      break;
    case 1:
      chosen = firstV6;
      break;
    case 2:
      // IPv6 once; later answers are taken in their own order.
      if (firstV6 != nullptr) {
        chosen = firstV6;
        m_ipv6Preference = 3;
      } else {
        chosen = &data->ipAddrs[0];
      }
      break;
    default:
      break;
  }
  if (chosen == nullptr) {
    SLOG_INFO(s_logId, "HubHttpConnection::handleDns v6pref=%d, no-addr, PtlId=[%llu] m_state=[%s]",
              m_ipv6Preference, m_ownerId, getStateName());
    PostErrorStop(QJ_ERR_HUB_NO_FITTING_ADDRESS);
    return;
  }
  m_serverAddr = *chosen;
  int ret = Connect(MakeNetAddr(m_serverAddr, m_port));
  if (ret == QJ_ERR_CANCELLED) return;  // the owner reset or closed us from OnHubHttpConnectionIp
  if (ret != 0) {
    SLOG_ERROR(
        s_logId,
        "HubHttpConnection::handleDns Connect failed, PtlId=[%llu] m_state=[%s] addr=[%s] ret=[%d]",
        m_ownerId, getStateName(), m_serverAddr.toString().c_str(), ret);
    PostErrorStop(ret);
    return;
  }
  m_state = kConnecting;
}

int HubHttpConnection::Connect(const NetAddr& address) {
  const bool tls = UseTls();
  // A socket left by an earlier failed connect goes now.
  if (m_pSocket != nullptr) {
    DropSocket(m_pSocket);
    m_pSocket = nullptr;
  }
  NrTcpSocket* socket =
      NrTcpSocket::CreateInstance(this, address.family(), 0, tls, m_verifyCA, nullptr);
  if (socket == nullptr) {
    SLOG_ERROR(s_logId, "Create NrTcpSocket failed, PtlId=[%llu]", m_ownerId);
    return QJ_ERR_CREATE_SOCKET_FAILED;
  }
  m_pSocket = socket;
  m_pOwner->OnHubHttpConnectionIp(this, address);
  // The owner may have called Reset or Close in the callback, which drops the socket and clears
  // m_pSocket. The local pointer must not be used then.
  if (m_pSocket != socket) return QJ_ERR_CANCELLED;
  int ret = socket->Connect(address, m_host, nullptr, nullptr);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "Connect failed, PtlId=[%llu] ret=[%d]", m_ownerId, ret);
    return ret;
  }
  return 0;
}

void HubHttpConnection::OnNrTcpSocketConnect(NrTcpSocket* socket, int32_t code,
                                             const NetAddr& local, void*) {
  HubHttpConnectionEntry entry(this);
  // Dropped sockets can still report, so an event counts only for the current socket in the state
  // that expects it. The send and receive handlers filter the same way.
  if (code == QJ_ERR_CANCELLED || socket != m_pSocket || m_state != kConnecting) return;
  if (code == 0 && local.family() == AF_INET6) {
    GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
    if (info != nullptr) info->local_ipv6_addr = PAL_IPADDR(local.v6.sin6_addr.s6_addr);
  }
  // Tells the DNS layer whether the address worked. Only names are voted on, as a literal was
  // never looked up.
  if (pal_is_domain(m_host.c_str())) (void)qj_dns_vote(m_host.c_str(), m_serverAddr, code == 0);
  if (code != 0) {
    SLOG_ERROR(
        s_logId,
        "HubHttpConnection::handleNetConnect connect failed, PtlId=[%llu] m_state=[%s] err=[%d]",
        m_ownerId, getStateName(), code);
    // The owner gets this one code for every failed connect; the socket's own code is only logged.
    PostErrorStop(QJ_ERR_HUB_CONNECT_FAILED);
    return;
  }
  m_state = kRequesting;
  int ret = SendOut();
  if (ret != 0) {
    SLOG_ERROR(
        s_logId,
        "HubHttpConnection::handleNetConnect SendOut failed, PtlId=[%llu] m_state=[%s] ret=[%d]",
        m_ownerId, getStateName(), ret);
    PostErrorStop(ret);
    return;
  }
  if (!m_noResponse) DoRecv();
}

// --- Sending and receiving ---

int HubHttpConnection::SendOut() {
  int ret = m_pSocket->Send(m_request.data(), m_request.size(), nullptr);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "SendOut failed, PtlId=[%llu] ret=[%d] request=[%s]", m_ownerId, ret,
               RequestLine().c_str());
  } else {
    SLOG_INFO(s_logId, "SendOut SUCCESS, ReportId=[%llu] PtlId=[%llu] request=[%s]", m_reportId,
              m_ownerId, RequestLine().c_str());
  }
  return ret;
}

void HubHttpConnection::OnNrTcpSocketSend(NrTcpSocket* socket, int32_t code, uint64_t sent,
                                          const char* data, void*) {
  HubHttpConnectionEntry entry(this);
  if (code == QJ_ERR_CANCELLED || socket != m_pSocket || m_state < kRequesting ||
      m_state == kClosing)
    return;
  if (code != 0) {
    SLOG_ERROR(
        s_logId,
        "HubHttpConnection::handleNetSend send failed, PtlId=[%llu] m_state=[%s] result=[%d]",
        m_ownerId, getStateName(), code);
    PostErrorStop(code);
    return;
  }
  // The header search starts afresh here, also on a reused connection, where m_header may still
  // hold a header the owner declined to follow up.
  m_state = kReceivingHeader;
  m_position = 0;
  m_header.clear();
  m_pOwner->OnHubHttpConnectionSend(this, data, static_cast<unsigned long>(sent));
}

int HubHttpConnection::DoRecv() {
  // Only a connection fed by hand (ExpectResponseForTest) has none.
  if (m_pSocket == nullptr) return 0;
  // m_recvBuffer is the only receive buffer, so each handler posts the next receive after it has
  // copied or dropped the data. A failure is already handled by PostErrorStop, and callers need
  // not report it.
  int ret = m_pSocket->Recv(m_recvBuffer, kRecvBufferSize, 0, nullptr);
  if (ret != 0) {
    SLOG_ERROR(
        s_logId,
        "HubHttpConnection::DoRecv recv failed, PtlId=[%llu] m_state=[%s] m_isHttps=[%d] ret=[%d]",
        m_ownerId, getStateName(), m_useHttps, ret);
    PostErrorStop(ret);
  }
  return ret;
}

void HubHttpConnection::OnNrTcpSocketRecv(NrTcpSocket* socket, int32_t code, uint64_t received,
                                          char* buffer, void*) {
  HubHttpConnectionEntry entry(this);
  if (code == QJ_ERR_CANCELLED || socket != m_pSocket || m_state < kRequesting ||
      m_state == kClosing)
    return;

  if (code == QJ_ERR_NET_NORMAL_CLOSE && m_state == kReceivingContent &&
      m_contentLength == kUnknownLength) {
    // A body without a length ends with the connection.
    std::string body;
    // Taken out first because Reset clears m_body. Resetting before the callback leaves the
    // connection Idle, so the owner can send again from inside it.
    body.swap(m_body);
    Reset(HUB_HTTP_CLOSE_NORMAL);
    m_pOwner->OnHubHttpConnectionRecv(this, body.data(), static_cast<unsigned long>(body.size()));
    return;
  }
  // This includes a normal close before a known length is complete. In IdleConnected the same path
  // only returns the connection to Idle, as PostErrorStop keeps quiet there.
  if (code != 0) {
    SLOG_ERROR(s_logId,
               "HubHttpConnection::handleNetRecv failed, PtlId=[%llu] m_state=[%s] result=[%d]",
               m_ownerId, getStateName(), code);
    PostErrorStop(code);
    return;
  }
  HandleReceived(buffer, received);
}

void HubHttpConnection::HandleReceived(const char* data, uint64_t length) {
  switch (m_state) {
    case kReceivingHeader:
      HandleHeaderData(data, length);
      break;
    case kReceivingContent:
      HandleContentData(data, length);
      break;
    case kIdleConnected:
      // Nothing is expected between responses: drop it, keep listening for
      // the server's close.
      DoRecv();
      break;
    default:
      break;
  }
}

void HubHttpConnection::ExpectResponseForTest(const std::string& request) {
  m_request = request;
  m_state = kReceivingHeader;
  m_position = 0;
  m_header.clear();
}

void HubHttpConnection::HandleHeaderData(const char* data, uint64_t length) {
  // The limit covers the whole piece, including body bytes that arrive together with the end of
  // the header.
  if (m_header.size() + length > kMaxHeaderLen) {
    SLOG_ERROR(s_logId, "Response size exceed limit, PtlId=[%llu] m_state=[%s] kMaxHeaderLen=[%zu]",
               m_ownerId, getStateName(), kMaxHeaderLen);
    PostErrorStop(QJ_ERR_HUB_TOO_LARGE);
    return;
  }
  m_header.append(data, length);
  // Also keeps the subtraction of 4 below from wrapping around on a very short header.
  if (m_header.size() < 5) {
    DoRecv();
    return;
  }
  const size_t end = m_header.find("\r\n\r\n", m_position);
  if (end == std::string::npos) {
    // The blank line may straddle this piece and the next.
    m_position = m_header.size() - 4;
    DoRecv();
    return;
  }
  const size_t headerLen = end + 4;
  m_position = headerLen;

  if (m_submitHeader) {
    NrTcpSocket* socket = m_pSocket;
    bool goOn = m_pOwner->OnHubHttpConnectionHeaderRecv(this, &m_header[0],
                                                        static_cast<unsigned long>(headerLen));
    if (m_state != kReceivingHeader || m_pSocket != socket) return;  // the owner reset or closed us
    if (!goOn) {
      m_state = kIdleConnected;
      DoRecv();
      return;
    }
  } else {
    switch (CheckRedirect(headerLen)) {
      case RedirectResult::kStarted:
        return;
      case RedirectResult::kFailed:
        PostErrorStop(QJ_ERR_HUB_BAD_RESPONSE);
        return;
      case RedirectResult::kNone:
        break;
    }
    const size_t ok = m_header.find("200 OK");
    // The text must begin within the first 21 characters, so that a later header or the body
    // cannot pass for the status. In "HTTP/1.1 200 OK" it is at 9.
    if (ok == std::string::npos || ok >= 21) {
      SLOG_ERROR(s_logId, "m_hubHttpHead not find 200 OK, PtlId=[%llu] m_state=[%s]", m_ownerId,
                 getStateName());
      PostErrorStop(StatusErrorCode());
      return;
    }
  }

  // Content-Length, looked for in the header only.
  m_contentLength = kUnknownLength;
  const size_t cl = m_header.find("Content-Length: ");
  if (cl != std::string::npos && cl < headerLen) {
    const size_t valueBegin = cl + strlen("Content-Length: ");
    const size_t valueEnd = m_header.find_first_of("\r\n", valueBegin);
    // At most 8 digits get through, so std::stol cannot overflow; kMaxBodyLen is checked on the
    // parsed value.
    if (valueEnd == std::string::npos || valueEnd - valueBegin >= 9) {
      SLOG_ERROR(s_logId, "m_hubHttpHead not find clEndPos, PtlId=[%llu] m_state=[%s]", m_ownerId,
                 getStateName());
      PostErrorStop(QJ_ERR_HUB_TOO_LARGE);
      return;
    }
    const std::string value = m_header.substr(valueBegin, valueEnd - valueBegin);
    const long parsed = AllDigits(value) ? std::stol(value) : -1;
    if (parsed < 0 || static_cast<uint64_t>(parsed) > kMaxBodyLen) {
      SLOG_ERROR(s_logId, "Content-Length invalid, PtlId=[%llu] m_state=[%s] contentLength=[%ld]",
                 m_ownerId, getStateName(), parsed);
      PostErrorStop(QJ_ERR_HUB_TOO_LARGE);
      return;
    }
    m_contentLength = static_cast<uint64_t>(parsed);
  }

  // What came after the blank line starts the body.
  uint64_t rest = m_header.size() - headerLen;
  // With Content-Length 5 and 8 bytes after the blank line, 5 are kept and 3 dropped. An unknown
  // length caps nothing.
  if (rest > m_contentLength) rest = m_contentLength;
  m_body.assign(m_header, headerLen, rest);
  // From here m_position counts body bytes instead of marking a place in the header.
  m_position = rest;
  m_header.clear();
  m_state = kReceivingContent;
  FinishReceive();
}

void HubHttpConnection::HandleContentData(const char* data, uint64_t length) {
  // Bytes past a known length belong to no response; they are not kept.
  uint64_t take = length;
  // m_position never exceeds a known length, so the subtraction cannot wrap. With length 10,
  // position 7 and 6 new bytes, 3 are taken.
  if (m_contentLength != kUnknownLength && m_contentLength - m_position < take)
    take = m_contentLength - m_position;
  // Matters for bodies without a length; a known length was checked against the limit when the
  // header was read.
  if (m_body.size() + take > kMaxBodyLen) {
    SLOG_ERROR(s_logId, "Response size exceed limit, PtlId=[%llu] m_state=[%s] kMaxHeaderLen=[%zu]",
               m_ownerId, getStateName(), kMaxHeaderLen);
    PostErrorStop(QJ_ERR_HUB_TOO_LARGE);
    return;
  }
  m_position += take;
  m_body.append(data, take);
  FinishReceive();
}

void HubHttpConnection::FinishReceive() {
  // A Content-Length of 0 is complete at once. An unknown length keeps receiving until
  // OnNrTcpSocketRecv sees the server close.
  if (m_position < m_contentLength) {
    DoRecv();
    return;
  }
  // Complete. The socket stays open for the next request: its receive is
  // posted before the owner hears of the body, so a request sent from inside
  // the callback finds a receive waiting for its response.
  m_state = kIdleConnected;
  std::string body;
  body.swap(m_body);
  // Body and length are saved before DoRecv, because a failing receive resets the connection. That
  // failure is silent in IdleConnected, so the owner still gets the finished body.
  const uint64_t length = m_contentLength;
  DoRecv();
  m_pOwner->OnHubHttpConnectionRecv(this, body.data(), static_cast<unsigned long>(length));
}

// "HTTP/1.1 404 Not Found" has its first space at 8, so the code is 404 and the result
// QJ_ERR_HUB_HTTP_STATUS_BASE + 404. Anything that does not look like a status line gives
// QJ_ERR_HUB_BAD_RESPONSE.
int HubHttpConnection::StatusErrorCode() const {
  if (m_header.compare(0, 5, "HTTP/") == 0) {
    const size_t sp = m_header.find(' ');
    if (sp != std::string::npos && sp < 20 && sp + 3 < m_header.size()) {
      const std::string code = m_header.substr(sp + 1, 3);
      if (AllDigits(code)) return QJ_ERR_HUB_HTTP_STATUS_BASE + std::stoi(code);
    }
  }
  return QJ_ERR_HUB_BAD_RESPONSE;
}

// --- Redirects ---

HubHttpConnection::RedirectResult HubHttpConnection::CheckRedirect(size_t headerLen) {
  const std::string head = m_header.substr(0, headerLen);
  const size_t sp1 = head.find(' ');
  if (sp1 == std::string::npos) return RedirectResult::kNone;
  const size_t sp2 = head.find(' ', sp1 + 1);
  if (sp2 == std::string::npos) return RedirectResult::kNone;
  const std::string codeText = head.substr(sp1 + 1, sp2 - sp1 - 1);
  if (codeText.size() > 3 || !AllDigits(codeText)) return RedirectResult::kNone;
  const int code = std::stoi(codeText);
  // The whole 3xx range is treated as a redirect, so such a response without a Location header
  // ends in kFailed.
  if (code < 300 || code > 399) return RedirectResult::kNone;

  if (++m_redirectCount > kMaxRedirects) {
    SLOG_ERROR(s_logId, "Too many redirects, PtlId=[%llu]", m_ownerId);
    return RedirectResult::kFailed;
  }

  size_t loc = head.find("Location: ");
  const size_t lower = head.find("location: ");
  // npos is the largest size_t, so this picks whichever spelling is present, or the earlier of
  // two. Both have the same length, which valueBegin relies on.
  if (lower < loc) loc = lower;
  if (loc == std::string::npos) return RedirectResult::kFailed;
  const size_t valueBegin = loc + strlen("Location: ");
  const size_t valueEnd = head.find("\r\n", valueBegin);
  if (valueEnd == std::string::npos) return RedirectResult::kFailed;
  const std::string location = head.substr(valueBegin, valueEnd - valueBegin);

  Uri target;
  Uri probe;
  const bool absolute = Uri::ParseUrl(location, probe);
  if (absolute) {
    Uri::RedirectTo(Uri(), location, target);
  } else {
    // A relative location stays on the server that sent it: same scheme,
    // host and port.
    Uri base;
    base.set_schema(UseTls() ? "https://" : "http://");
    base.set_host(m_host);
    base.set_port(m_port);
    base.set_full_path("/");
    Uri::RedirectTo(base, location, target);
  }
  if (target.host().empty() || target.port() == 0) return RedirectResult::kFailed;

  // Rewrite the request for the new target before anything is torn down,
  // so that a target the request cannot follow is reported to the owner.
  std::string request = m_request;
  const size_t hostPos = request.find("Host: ");
  if (hostPos == std::string::npos) return RedirectResult::kFailed;
  const size_t hostBegin = hostPos + strlen("Host: ");
  const size_t hostEnd = request.find("\r\n", hostBegin);
  if (hostEnd == std::string::npos) return RedirectResult::kFailed;
  // The Host header names the port too when it is not the scheme's own.
  std::string hostValue = target.host();
  if (!target.is_default_port()) hostValue += ":" + std::to_string(target.port());
  request.replace(hostBegin, hostEnd - hostBegin, hostValue);
  const std::string& newPath = target.full_path();
  // A target of "/" keeps the path of the original request.
  if (newPath != "/") {
    // Only a GET can be sent to another path; its target is the word after
    // the method on the request line.
    if (request.compare(0, 4, "GET ") != 0) return RedirectResult::kFailed;
    const size_t pathEnd = request.find(' ', 4);
    if (pathEnd == std::string::npos) return RedirectResult::kFailed;
    const std::string oldPath = request.substr(4, pathEnd - 4);
    // An absolute target that the old path already starts with leaves the path alone: "/a/b?x=1"
    // redirected to "/a/b" keeps its query. A relative target always replaces it.
    if (!(absolute && oldPath.compare(0, newPath.size(), newPath) == 0))
      request.replace(4, pathEnd - 4, newPath);
  }

  SLOG_INFO(s_logId, "redirect, PtlId=[%llu] count=[%d] code=[%d] to=[%s]", m_ownerId,
            m_redirectCount, code, target.to_noauth_string().c_str());
  // StartRequest accepts only an idle connection, so the old socket goes first. This reason is the
  // one that keeps m_redirectCount.
  Reset(HUB_HTTP_CLOSE_REDIRECT);
  // An IPv6 literal is written in brackets in a URL; without them it is
  // connected to directly instead of being looked up as a name.
  m_host = target.host();
  if (m_host.size() > 2 && m_host.front() == '[' && m_host.back() == ']')
    m_host = m_host.substr(1, m_host.size() - 2);
  m_port = target.port();
  m_request.swap(request);
  // Whatever this returns the redirect has started; a request that cannot
  // start leaves the connection Idle and the owner's timer ends it.
  (void)StartRequest(m_request.data(), m_request.size());
  return RedirectResult::kStarted;
}

// --- Ending ---

void HubHttpConnection::DropSocket(NrTcpSocket* socket) {
  if (socket->Close(true, nullptr) != 0) {
    delete socket;  // the reactor is gone; nothing will report it closed
  } else {
    // Kept until OnNrTcpSocketClose deletes it; the connection may not be destroyed by Close
    // before the set is empty.
    m_closingSockets.insert(socket);
  }
}

// Ends the exchange without telling the owner and leaves the connection ready for a new request.
void HubHttpConnection::Reset(HubHttpCloseReason reason) {
  if (m_dnsRequestId != 0) {
    (void)qj_dns_cancel(m_dnsRequestId);
    m_dnsRequestId = 0;
  }
  // A time-out while connecting counts as a failed connect. It has to be voted on here, since
  // events from the dropped socket are ignored.
  if (reason == HUB_HTTP_CLOSE_TIMEOUT && m_state == kConnecting && pal_is_domain(m_host.c_str()))
    (void)qj_dns_vote(m_host.c_str(), m_serverAddr, false);
  if (m_pSocket != nullptr) {
    DropSocket(m_pSocket);
    m_pSocket = nullptr;
  }
  m_position = 0;
  m_contentLength = 0;
  m_header.clear();
  m_body.clear();
  m_state = kIdle;
  if (reason != HUB_HTTP_CLOSE_REDIRECT) m_redirectCount = 0;
}

// Does nothing when no exchange is running. The owner may start a new request from the callback,
// so callers must not go on with the old exchange afterwards.
void HubHttpConnection::PostErrorStop(int code) {
  if (m_state == kIdle || m_state == kClosing) return;
  // Reset overwrites m_state, and the old value decides whether the owner is told.
  const int32_t was = m_state;
  Reset(HUB_HTTP_CLOSE_NORMAL);
  if (was == kIdleConnected) return;
  SLOG_ERROR(s_logId, "HubHttpConnection::PostErrorStop PtlId=[%llu] m_state=[%s] errorCode=[%d]",
             m_ownerId, kStateNames[was], code);
  HubHttpConnectionEntry entry(this);
  m_pOwner->OnHubHttpConnectionErrorStopped(this, code);
}

void HubHttpConnection::Close(HubHttpCloseReason reason) {
  if (m_state == kClosing) return;
  HubHttpConnectionEntry entry(this);
  Reset(reason);
  // Set after Reset, which leaves Idle. When no outer entry point is running and no socket is
  // closing, the guard deletes the object as this returns, so the caller must not touch it again.
  m_state = kClosing;
}

void HubHttpConnection::OnNrTcpSocketClose(NrTcpSocket* socket, void*) {
  HubHttpConnectionEntry entry(this);
  m_closingSockets.erase(socket);
  if (socket == m_pSocket) m_pSocket = nullptr;
  delete socket;
}

void HubHttpConnection::DestroyIfDone() {
  // Called from the guard's destructor at depth 0, when no member function has work left to do on
  // the object.
  if (m_state == kClosing && m_closingSockets.empty()) delete this;
}
