#include "common/daz_http_client.h"

#include <stdlib.h>
#include <string.h>

#include "common/daz_tcp_connection.h"
#include "utility/qj_errno.h"
#include "utility/slog.h"

namespace {
SLogId g_log("DAZ");
}

dazHttpClient::dazHttpClient(uint16_t port, const std::string& host,
                             dazHubClientHttpEvent* listener, uv_loop_t* loop)
    : m_port(port), m_host(host), m_listener(listener), m_loop(loop) {
  SLOG_DEBUG(g_log, "dazHttpClient = %p", (void*)this);
}

dazHttpClient::~dazHttpClient() { free(m_recvBuffer); }

void dazHttpClient::dropConnection() {
  if (!m_connection) return;
  if (m_connection->close() == 2) {
    m_closing.insert(m_connection);
  } else {
    delete m_connection;
  }
  m_connection = nullptr;
}

int dazHttpClient::reqSend(const std::string& request) {
  m_request = request;
  return reqSend();
}

int dazHttpClient::reqSend() {
  SLOG_DEBUG(g_log, "dazHttpClient = %p", (void*)this);
  dropConnection();
  m_connection = new dazTcpConnection(this, m_host, m_port, m_loop);
  m_requestLength = (uint32_t)m_request.size();
  if (m_connection->reqConnect(m_request.data(), m_requestLength) != 0) return 1;
  m_state = kSent;
  return 0;
}

int dazHttpClient::close(bool notify) {
  SLOG_DEBUG(g_log, "dazHttpClient = %p", (void*)this);
  if (notify && m_listener && !m_closeNotified) {
    m_closeNotified = true;
    m_listener->OnClose(this);
  }
  m_listener = nullptr;
  dropConnection();
  if (!m_closing.empty()) {
    m_state = kClosing;
  } else {
    delete this;
  }
  return 0;
}

void dazHttpClient::PostErrorStop(int error) {
  SLOG_WARN(g_log, "dazHttpClient = %p: error stop err = %d", (void*)this, error);
  m_state = kError;
  if (m_listener) m_listener->OnFailed(this, error);
}

void dazHttpClient::OnTcpConnectionError(dazTcpConnection* connection, int error) {
  SLOG_WARN(g_log, "dazHttpClient = %p, connection = %p, errcode = %d, state = %d", (void*)this,
            (void*)connection, error, m_state);
  if (m_state == kClosing || connection != m_connection) return;
  if (m_retry <= 2) {
    ++m_retry;
    if (reqSend() != 0) PostErrorStop(error);
    return;
  }
  if (m_state == kError || m_state == kFinished) return;
  PostErrorStop(error);
}

void dazHttpClient::OnTcpConnectionSend(dazTcpConnection* connection, int sent) {
  if (connection != m_connection) return;
  SLOG_DEBUG(g_log, "dazHttpClient = %p, sendByte = %d, state = %d", (void*)this, sent, m_state);
  if (m_state != kSent) {
    SLOG_ERROR(g_log, "dazTcpConnection = %p, state = %d", (void*)connection, m_state);
    return;
  }
  if ((uint32_t)sent != m_requestLength) return;
  if (!m_recvBuffer) {
    m_recvBuffer = static_cast<char*>(calloc(1, kChunk));
    m_recvSize = kChunk;
  }
  m_hubHttpHead.clear();
  m_validRecv = 0;
  m_state = kHeader;
  m_connection->TcpRecvOnce(m_recvBuffer, kChunk);
}

void dazHttpClient::handOver() {
  m_state = kFinished;
  if (m_listener) m_listener->OnRecvPackage(this, m_recvBuffer, m_contendLength);
}

void dazHttpClient::OnTcpConnectionRecv(dazTcpConnection* connection, int received) {
  if (connection != m_connection) return;
  SLOG_DEBUG(g_log, "dazHttpClient = %p, recvByte = %d, state = %d", (void*)this, received,
             m_state);
  if (m_state != kHeader && m_state != kBody) {
    SLOG_ERROR(g_log, "dazTcpConnection = %p, state = %d", (void*)connection, m_state);
    return;
  }
  HandleNetRecv(received);
  if (m_state == kHeader) {
    m_connection->TcpRecvOnce(m_recvBuffer, kChunk);
  } else if (m_state == kBody) {
    if (m_validRecv == m_contendLength) {
      handOver();
    } else {
      m_connection->TcpRecvAll(m_recvBuffer + m_validRecv, m_contendLength - m_validRecv);
    }
  }
}

void dazHttpClient::HandleNetRecv(int received) {
  SLOG_TRACE(g_log, "HandleNetRecv recvByte = %d", received);
  if (m_state == kBody) {
    m_validRecv += (uint32_t)received;
    SLOG_TRACE(g_log, "m_validRecv = %d, m_contendLength = %d", m_validRecv, m_contendLength);
    return;
  }
  if (m_state != kHeader) return;
  m_hubHttpHead.append(m_recvBuffer, received);
  if (m_hubHttpHead.size() < 5) {
    memset(m_recvBuffer, 0, kChunk);
    return;
  }
  size_t end = m_hubHttpHead.find("\r\n\r\n", m_validRecv);
  if (end == std::string::npos) {
    // A header that never ends would grow until the time-out.
    if (m_hubHttpHead.size() > kMaxHeader) {
      PostErrorStop(-103);
      return;
    }
    m_validRecv = (uint32_t)(m_hubHttpHead.size() - 4);
    memset(m_recvBuffer, 0, kChunk);
    return;
  }
  size_t headerEnd = end + 4;
  free(m_recvBuffer);
  m_recvBuffer = nullptr;
  m_recvSize = 0;
  size_t ok = m_hubHttpHead.find("200 OK");
  if (ok == std::string::npos || ok >= headerEnd || headerEnd > kMaxHeader + 4) {
    PostErrorStop(-103);
    return;
  }
  size_t cl = m_hubHttpHead.find("Content-Length: ");
  if (cl == std::string::npos || cl >= headerEnd) {
    PostErrorStop(-104);
    return;
  }
  size_t value = cl + strlen("Content-Length: ");
  size_t lineEnd = m_hubHttpHead.find_first_of("\r\n", value);
  if (lineEnd == std::string::npos || lineEnd - value > 8) {
    PostErrorStop(-105);
    return;
  }
  unsigned long length = strtoul(m_hubHttpHead.substr(value, lineEnd - value).c_str(), nullptr, 10);
  if (length > kMaxBody) {
    PostErrorStop(-105);
    return;
  }
  m_contendLength = (uint32_t)length;
  m_recvBuffer = static_cast<char*>(calloc(1, m_contendLength + 1));
  if (!m_recvBuffer) {
    PostErrorStop(QJ_ERR_NO_MEMORY);
    return;
  }
  m_recvSize = m_contendLength;
  size_t rest = std::min<size_t>(m_hubHttpHead.size() - headerEnd, m_contendLength);
  memcpy(m_recvBuffer, m_hubHttpHead.data() + headerEnd, rest);
  m_validRecv = (uint32_t)rest;
  m_hubHttpHead.clear();
  m_state = kBody;
  if (m_validRecv == m_contendLength) {
    m_validRecv = 0;
    handOver();
  }
}

void dazHttpClient::OnTcpConnectionEnd(dazTcpConnection* connection, int result) {
  if (connection != m_connection) return;
  SLOG_WARN(g_log, "dazHttpClient = %p, connection ended, result = %d, state = %d", (void*)this,
            result, m_state);
  if (m_state == kFinished || m_state == kError) return;
  m_pendingCloseNotice = true;
  dropConnection();  // its close report raises OnClose
}

void dazHttpClient::OnTcpConnectionClose(dazTcpConnection* connection) {
  SLOG_DEBUG(g_log, "dazHttpClient = %p, connection = %p", (void*)this, (void*)connection);
  m_closing.erase(connection);
  if (connection == m_connection) m_connection = nullptr;
  delete connection;
  if (m_state == kClosing) {
    if (m_closing.empty()) delete this;
    return;
  }
  if (m_pendingCloseNotice && m_closing.empty()) {
    m_pendingCloseNotice = false;
    if (m_listener && !m_closeNotified && m_state != kFinished && m_state != kError) {
      m_closeNotified = true;
      m_listener->OnClose(this);
    }
  }
}

int dazHttpClient::feedResponseForTest(const char* data, size_t length) {
  m_state = kHeader;
  m_hubHttpHead.clear();
  m_validRecv = 0;
  if (!m_recvBuffer) {
    m_recvBuffer = static_cast<char*>(calloc(1, kChunk));
    m_recvSize = kChunk;
  }
  size_t off = 0;
  while (off < length && (m_state == kHeader || m_state == kBody)) {
    if (m_state == kHeader) {
      size_t n = std::min<size_t>(kChunk, length - off);
      memcpy(m_recvBuffer, data + off, n);
      off += n;
      HandleNetRecv((int)n);
    } else {
      size_t n = std::min<size_t>(m_contendLength - m_validRecv, length - off);
      memcpy(m_recvBuffer + m_validRecv, data + off, n);
      off += n;
      HandleNetRecv((int)n);
      if (m_validRecv == m_contendLength) handOver();
    }
  }
  return m_state;
}
