#include "http_connection/http_connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

#include "dns_parser/dns_wrap.h"
#include "net_reactor/net_reactor.h"
#include "net_reactor/uv_ssl_socket.h"
#include "utility/mempool.h"
#include "utility/pal_socket.h"
#include "utility/qj_errno.h"
#include "utility/slog.h"
#include "utility/url_for_log.h"

namespace {

SLogId s_logId("http_connection");

constexpr char kUserAgent[] =
    "Mozilla/5.0 (Linux; Android) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/34.0.1847.131 "
    "Safari/537.36";

// Takes over the socket of a connection deleted before its socket closed:
// hears nothing and frees the socket once its close completes.
class OrphanSocketListener : public UvTcpSocketEvent {
 public:
  void OnUvTcpSocketAccept(UvTcpSocket*, int32_t, UvTcpSocket*, void*) override {}
  void OnUvTcpSocketConnect(UvTcpSocket*, int32_t, void*) override {}
  void OnUvTcpSocketSend(UvTcpSocket*, int32_t, const char*, void*) override {}
  void OnUvTcpSocketRecv(UvTcpSocket*, int32_t, char*, void*) override {}
  void OnUvTcpSocketShutDown(UvTcpSocket*, int32_t, void*) override {}
  void OnUvTcpSocketClose(UvTcpSocket* socket, void*) override { delete socket; }
};

OrphanSocketListener s_orphanListener;

}  // namespace

HttpConnection::HttpConnection(uv_loop_s* loop, const std::string& url, HttpConnectionEvent* owner,
                               unsigned connectionId)
    : m_connectionId(connectionId), m_url(url), m_loop(loop), m_owner(owner) {
  Init();
}

HttpConnection::~HttpConnection() {
  CancelLookup();
  if (m_socket != nullptr) {
    // A socket still open (or still closing) would report to freed memory.
    // Its queued receives end with the close, before the buffer goes.
    m_socket->SetListener(&s_orphanListener);
    m_socket->Close(nullptr);
    m_socket = nullptr;
  }
  pal_free(m_recvBuffer);
}

void HttpConnection::Init() {
  int error = 0;
  do {
    if (!Uri::ParseUrl(m_url, m_uri)) {
      SLOG_ERROR(s_logId, "url formate error %s", UrlForLog(m_url).c_str());
      error = QJ_ERR_HTTP_CONN_URL_INVALID;
      break;
    }
    const SCHEMA_TYPE type = m_uri.schema_type();
    if (type != SCHEMA_HTTP && type != SCHEMA_HTTPS) {
      SLOG_ERROR(s_logId, "uri.schema_type invalid, conId=[%u] eType=[%d] schema=[%s]",
                 m_connectionId, static_cast<int>(type), m_uri.schema().c_str());
      error = QJ_ERR_HTTP_CONN_URL_INVALID;
      break;
    }
    m_tls = type == SCHEMA_HTTPS;
    if (m_socket == nullptr) {
      // A system socket only for a new loop socket: the loop socket owns it.
      int32_t fd = -1;
      const int32_t ret = pal_create_socket(PAL_AF_INET, SOCK_STREAM, IPPROTO_TCP, &fd);
      if (ret != 0) {
        SLOG_ERROR(s_logId, "pal_create_socket failed, createResult:%d", ret);
        error = QJ_ERR_HTTP_CONN_SOCKET_FAILED;
        break;
      }
      if (m_tls) {
        if (m_sslCtx == nullptr && m_owner != nullptr) m_sslCtx = m_owner->GetCtx();
        // Without a context of the owner's choice the server is verified.
        if (m_sslCtx == nullptr) m_sslCtx = get_net_ssl_ctx_verify_peer();
        if (m_sslCtx == nullptr) {
          SLOG_ERROR(s_logId, "no tls context, conId=[%u]", m_connectionId);
        } else {
          m_socket = UvSslSocket::CreateInstance(this, m_sslCtx, m_uri.host(), nullptr, m_loop, fd);
        }
      } else {
        m_socket = UvTcpSocket::CreateInstance(this, m_loop, fd);
      }
      if (m_socket == nullptr) {
        pal_close_socket(fd);
        error = QJ_ERR_HTTP_CONN_SOCKET_FAILED;
        break;
      }
      m_fd = fd;
    }
    if (m_recvBuffer == nullptr) {
      void* block = nullptr;
      if (pal_malloc(kRecvBufferSize, &block) != 0 || block == nullptr) {
        error = QJ_ERR_HTTP_CONN_NO_BUFFER;
        break;
      }
      m_recvBuffer = static_cast<char*>(block);
    }
  } while (false);
  if (error != 0) SetStateException(error);
}

int HttpConnection::Request(range r) {
  if (m_state == kStateFailed) return m_error;
  if (m_socket == nullptr) {
    SLOG_ERROR(s_logId, "socket invalid");
    return QJ_ERR_HTTP_CONN_SOCKET_FAILED;
  }
  CancelLookup();
  uint64_t id = 0;
  // Kind 0: always the engine's own resolver, never the host application's.
  const int ret = qj_parse_dns(m_uri.host().c_str(), &HttpConnection::OnDnsResult, this, &id,
                               DNS_PARSE_PRIORITY_NORMAL, 0);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "session parse host failed: host=%s, err=%d", m_uri.host().c_str(), ret);
    SetStateException(QJ_ERR_HTTP_CONN_RESOLVE_FAILED);
    return QJ_ERR_HTTP_CONN_RESOLVE_FAILED;
  }
  m_dnsPending = true;
  m_dnsMsgId = id;
  m_range = r;
  m_expectedLength = (r.pos == 0 && r.len == range::nlength) ? 0 : r.len;
  m_received = r.pos;
  m_recvPending = false;
  m_state = kStateConnecting;
  return 0;
}

void HttpConnection::OnDnsResult(int error, void* user, const DNS_RESPONSE_DATA* data) {
  static_cast<HttpConnection*>(user)->HandleDnsResult(error, data);
}

void HttpConnection::HandleDnsResult(int error, const DNS_RESPONSE_DATA* data) {
  m_dnsPending = false;
  m_dnsMsgId = 0;
  if (m_state != kStateConnecting || m_socket == nullptr) return;
  // The system socket is IPv4: take the first IPv4 address in trying order.
  const PAL_IPADDR* address = nullptr;
  if (error == 0 && data != nullptr) {
    for (uint64_t i = 0; i < data->ipCount && i < kDnsMaxResultAddrs; ++i) {
      if (!data->ipAddrs[i].isIpV6()) {
        address = &data->ipAddrs[i];
        break;
      }
    }
  }
  if (address == nullptr) {
    SLOG_ERROR(s_logId, "session parse host failed: host=%s, err=%d", m_uri.host().c_str(),
               error != 0 ? error : QJ_ERR_HTTP_CONN_RESOLVE_FAILED);
    SetStateException(QJ_ERR_HTTP_CONN_RESOLVE_FAILED);
    CloseSocket();
    return;
  }
  const int32_t ret = m_socket->Connect(MakeNetAddr(*address, m_uri.port()), nullptr);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "connect failed, ret=%d", ret);
    SetStateException(QJ_ERR_HTTP_CONN_CONNECT_FAILED);
    CloseSocket();
  }
}

void HttpConnection::ExpectResponseForTest(range r) {
  m_range = r;
  m_expectedLength = (r.pos == 0 && r.len == range::nlength) ? 0 : r.len;
  m_received = r.pos;
  m_responseRejected = false;
  m_decode.Reset();
  m_state = kStateRequestSent;
}

void HttpConnection::CancelLookup() {
  if (!m_dnsPending) return;
  m_dnsPending = false;
  // Also fine when the layer stopped meanwhile: it then calls nobody.
  (void)qj_dns_cancel(m_dnsMsgId);
  m_dnsMsgId = 0;
}

void HttpConnection::RepeatRequest() {
  m_expectedLength = 0;
  m_received = 0;
  m_responseRejected = false;
  m_decode.Reset();
  m_state = kStateRequestSent;
  if (!m_recvPending) m_recvPending = Recv();
  m_requestText = GetRequestStr();
  const int ret = Send(m_requestText.data(), static_cast<unsigned>(m_requestText.size()));
  if (ret != 0) {
    SLOG_ERROR(s_logId, "session send out failed! error=%s", uv_strerror(ret));
    failReset();
  }
}

void HttpConnection::CloseSocket() {
  if (m_socket == nullptr) return;
  const int32_t ret = m_socket->Close(nullptr);
  if (ret != 0 && ret != UV_EALREADY) SLOG_ERROR(s_logId, "close err, ret=%d", ret);
}

void HttpConnection::Close() {
  CancelLookup();
  CloseSocket();
  m_state = kStateClosed;
}

void HttpConnection::failReset() {
  m_decode.Reset();
  m_state = kStateIdle;
  Close();
}

void HttpConnection::SetStateException(int code) {
  m_state = kStateFailed;
  m_error = code;
}

int HttpConnection::Send(const void* data, unsigned length) {
  if (data == nullptr || length == 0) return 0;
  if (m_socket == nullptr) {
    SLOG_ERROR(s_logId, "socket invalid");
    return -1;
  }
  const int32_t ret = m_socket->Send(static_cast<const char*>(data), length, nullptr);
  if (ret != 0) {
    CloseSocket();
    return ret;
  }
  return 0;
}

bool HttpConnection::Recv() {
  if (m_socket == nullptr || m_recvBuffer == nullptr) {
    SLOG_ERROR(s_logId, "socket invalid");
    return false;
  }
  std::memset(m_recvBuffer, 0, kRecvBufferSize);
  const int32_t ret = m_socket->Recv(m_recvBuffer, kRecvBufferSize, 0, nullptr);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "recv failed, ret=%d", ret);
    return false;
  }
  return true;
}

void HttpConnection::OnRecv(long length, const void* data) { OnTcpRecv(length, data); }

std::string HttpConnection::GetRequestStr() const {
  // The request target never carries user information ("user:password@").
  std::string text = "GET " + m_uri.to_noauth_string() + " HTTP/1.1\r\n";
  text += "Accept: */*\r\n";
  text += "Accept-Encoding: identity\r\n";
  text += "Connection: keep-alive\r\n";
  text += "Host: " + m_uri.host();
  if (!m_uri.is_default_port()) text += ":" + std::to_string(m_uri.port());
  text += "\r\n";
  text += "User-Agent: ";
  text += kUserAgent;
  text += "\r\n";
  text += "\r\n";
  return text;
}

std::string HttpConnection::UrlRequest(const char* url) {
  if (url == nullptr) return std::string();
  const char* scheme_end = std::strstr(url, "://");
  if (scheme_end == nullptr) return std::string();
  const char* slash = std::strchr(scheme_end + 3, '/');
  return slash != nullptr ? std::string(slash) : std::string();
}

void HttpConnection::OnUvTcpSocketAccept(UvTcpSocket*, int32_t, UvTcpSocket*, void*) {}

void HttpConnection::OnUvTcpSocketConnect(UvTcpSocket*, int32_t status, void*) {
  if (status != 0) {
    SLOG_ERROR(s_logId, "connect failed, ret:%d", status);
    Close();
    return;
  }
  if (m_state != kStateConnecting) {
    SLOG_ERROR(s_logId, "conn state invalid, m_state=%d", m_state);
    return;
  }
  m_owner->OnConnect(m_connectionId);
  // The owner may have closed the connection from inside the event.
  if (m_state != kStateConnecting) return;
  if (!Recv()) {
    m_recvPending = false;
    failReset();
    return;
  }
  m_recvPending = true;
  m_requestText = GetRequestStr();
  const int ret = Send(m_requestText.data(), static_cast<unsigned>(m_requestText.size()));
  if (ret == 0) {
    m_decode.Reset();
    m_responseRejected = false;
    m_state = kStateRequestSent;
    return;
  }
  SLOG_ERROR(s_logId, "session send out failed! error=%s", uv_strerror(ret));
  failReset();
}

void HttpConnection::OnUvTcpSocketSend(UvTcpSocket*, int32_t, const char*, void*) {}

void HttpConnection::OnUvTcpSocketRecv(UvTcpSocket*, int32_t result, char* buffer, void*) {
  if (result > 0) {
    m_recvPending = false;
    OnTcpRecv(result, buffer);
    if (m_state == kStateRequestSent || m_state == kStateReceiving) m_recvPending = Recv();
    return;
  }
  if (result == UV_ECANCELED) {
    m_recvPending = false;
    return;
  }
  m_recvPending = false;
  SLOG_ERROR(s_logId, "OnDisconnect m_recvedpos:%llu", static_cast<unsigned long long>(m_received));
  m_decode.Reset();
  m_state = kStateIdle;
  m_owner->OnDisconnect(result, m_received, m_connectionId, m_url);
}

void HttpConnection::OnUvTcpSocketShutDown(UvTcpSocket*, int32_t, void*) {}

void HttpConnection::OnUvTcpSocketClose(UvTcpSocket* socket, void*) {
  m_decode.Reset();
  delete socket;
  m_socket = nullptr;
  m_fd = -1;
  // Before the owner hears it: the owner may delete this connection there.
  m_state = kStateIdle;
  m_owner->OnClosed(m_received, m_connectionId, m_url);
}

void HttpConnection::OnTcpRecv(long length, const void* data) {
  uint64_t count = 0;
  if (m_state == kStateReceiving) {
    m_received += static_cast<uint64_t>(length);
    count = static_cast<uint64_t>(length);
  } else if (m_state == kStateRequestSent) {
    // The rest of a response whose status was refused: nothing to count.
    if (m_responseRejected) return;
    const int ret = m_decode.Write(static_cast<const char*>(data), static_cast<int>(length));
    if (ret == 0) return;
    if (ret < 0) {
      SLOG_ERROR(s_logId, "session bad reply! error=%s", uv_strerror(ret));
      failReset();
      return;
    }
    if (!CheckStatus()) {
      m_responseRejected = true;
      return;
    }
    const int64_t content_length = m_decode.GetContentLength();
    // Without a Content-Length (-1) the expected length becomes all ones: the
    // transfer then ends only with the connection.
    if (m_expectedLength == 0 && content_length != 0)
      m_expectedLength = static_cast<uint64_t>(content_length);
    const std::string* client_ip = m_decode.GetKeyValue("Client-IP");
    if (client_ip != nullptr && !client_ip->empty() && *client_ip != m_clientIp)
      m_clientIp = *client_ip;
    count = m_decode.getBody().size();
    m_received += count;
    m_state = kStateReceiving;
  } else {
    SLOG_ERROR(s_logId, "Invalid state:%d", m_state);
    failReset();
    return;
  }
  m_owner->OnRecv(static_cast<unsigned>(count));
  if (m_state != kStateReceiving) return;  // closed by the owner meanwhile
  if (m_received >= m_range.pos && m_received - m_range.pos >= m_expectedLength) {
    m_decode.Reset();
    m_state = kStateFinished;
    m_owner->OnTransFinished(m_received, m_connectionId);
  }
}

bool HttpConnection::CheckStatus() {
  const std::string code = m_decode.GetStatusCode();
  m_lastStatus = static_cast<uint32_t>(std::strtoul(code.c_str(), nullptr, 10));
  if (m_lastStatus >= 400 && m_lastStatus <= 499) m_owner->OnForbidden(m_lastStatus);
  return m_lastStatus == 200 || m_lastStatus == 206;
}

bool HttpConnection::GetTcpInfo(TcpInfo& out) const {
  out = TcpInfo();
  if (m_socket == nullptr || m_fd < 0) return false;
  if (m_state == kStateIdle || m_state == kStateConnecting || m_state == kStateClosed ||
      m_state == kStateFailed)
    return false;
  struct tcp_info info {};
  socklen_t length = sizeof(info);
  if (getsockopt(m_fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return false;
  out.rtt = info.tcpi_rtt;
  out.rto = info.tcpi_rto;
  out.lost = info.tcpi_lost;
  return true;
}
