#include "Corvekit/framework/ev_tcp_client.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "qj_stat/stat_buffer.h"

namespace corvekit {

TcpClient::TcpClient(struct ev_loop* loop) : m_loop(loop) {
  ev_init(&m_write, &TcpClient::onWritable);
  ev_init(&m_read, &TcpClient::onReadable);
  ev_init(&m_timer, &TcpClient::onTimeout);
  m_write.data = m_read.data = m_timer.data = this;
}

TcpClient::~TcpClient() {
  close();
  m_sendBuf = m_recvBuf = nullptr;
}

void TcpClient::close() {
  ev_io_stop(m_loop, &m_write);
  ev_io_stop(m_loop, &m_read);
  ev_timer_stop(m_loop, &m_timer);
  if (m_fd > 0) ::close(m_fd);
  m_fd = 0;
  m_state = 0;
  m_onConnect = nullptr;
  m_onSend = m_onRecv = nullptr;
}

void TcpClient::resetTimer(unsigned seconds) {
  ev_timer_stop(m_loop, &m_timer);
  if (seconds != 0) {
    ev_timer_set(&m_timer, (double)seconds, 0.);
    m_timerSet = true;
  }
  // A time-out of 0 keeps the one set before; never set, there is none.
  if (m_timerSet) ev_timer_start(m_loop, &m_timer);
}

unsigned TcpClient::connect(const char* host, uint16_t port, ConnectCallback cb, void* user,
                            unsigned timeout) {
  if (host == nullptr || m_state != 0) return EINVAL;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* answer = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host, service.c_str(), &hints, &answer) != 0 || answer == nullptr)
    return EHOSTUNREACH;
  // Any IPv6 address in the answer: its first entry; else its first IPv4.
  const addrinfo* chosen = nullptr;
  for (const addrinfo* a = answer; a; a = a->ai_next)
    if (a->ai_family == AF_INET6) chosen = answer;
  if (chosen == nullptr)
    for (const addrinfo* a = answer; a && !chosen; a = a->ai_next)
      if (a->ai_family == AF_INET) chosen = a;
  if (chosen == nullptr) {
    freeaddrinfo(answer);
    return EAFNOSUPPORT;
  }
  const int fd = socket(chosen->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd <= 0) {
    const unsigned err = fd < 0 ? (unsigned)errno : EBADF;
    if (fd == 0) ::close(fd);
    freeaddrinfo(answer);
    return err;
  }
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    const unsigned err = (unsigned)errno;
    ::close(fd);
    freeaddrinfo(answer);
    return err;
  }
  const int rc = ::connect(fd, chosen->ai_addr, chosen->ai_addrlen);
  const int err = rc == 0 ? 0 : errno;
  freeaddrinfo(answer);
  // A connection that completed at once goes the same way as one in
  // progress: the socket is writable at once, and the writable step tells
  // the caller, so the callback runs exactly once either way.
  if (rc != 0 && err != EINPROGRESS) {
    ::close(fd);
    return (unsigned)err;
  }
  m_fd = fd;
  m_state = 1;
  ev_io_set(&m_write, fd, EV_WRITE);
  ev_io_start(m_loop, &m_write);
  ev_io_set(&m_read, fd, EV_READ);
  resetTimer(timeout);
  m_onConnect = cb;
  m_user = user;
  return 0;
}

int TcpClient::send(QJStatBuffer* buf, unsigned length, TransferCallback cb, void* user,
                    unsigned timeout) {
  if (m_sendBuf != nullptr) return -1;
  m_sendBuf = buf;
  m_sendLen = length;
  m_sent = 0;
  m_onSend = cb;
  m_user = user;
  ev_io_start(m_loop, &m_write);
  resetTimer(timeout);
  return 0;
}

int TcpClient::recv(QJStatBuffer* buf, unsigned length, TransferCallback cb, void* user,
                    unsigned timeout) {
  if (m_recvBuf != nullptr) return -1;
  m_recvBuf = buf;
  m_recvLen = length;
  m_received = 0;
  m_onRecv = cb;
  m_user = user;
  ev_io_start(m_loop, &m_read);
  resetTimer(timeout);
  return 0;
}

void TcpClient::onWritable(struct ev_loop* loop, ev_io* w, int) {
  auto* self = static_cast<TcpClient*>(w->data);
  ev_io_stop(loop, &self->m_write);
  if (self->m_state == 1) {
    // The outcome of the attempt: a refused or failed connection is a
    // failure, not a connection.
    int soError = 0;
    socklen_t len = sizeof(soError);
    if (getsockopt(self->m_fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) soError = errno;
    ev_timer_stop(loop, &self->m_timer);
    ConnectCallback cb = self->m_onConnect;
    void* user = self->m_user;
    self->m_onConnect = nullptr;
    if (soError == 0) self->m_state = 2;
    if (cb) cb(self, user, (unsigned)soError);
    return;
  }
  if (self->m_state == 2) self->continueSend();
}

void TcpClient::onReadable(struct ev_loop*, ev_io* w, int) {
  auto* self = static_cast<TcpClient*>(w->data);
  if (self->m_state == 2) self->continueRecv();
}

void TcpClient::continueSend() {
  if (m_sendBuf == nullptr) return;
  while (m_sent < m_sendLen) {
    const ssize_t n =
        ::send(m_fd, m_sendBuf->get_buffer() + m_sent, m_sendLen - m_sent, MSG_NOSIGNAL);
    if (n > 0) {
      m_sent += (unsigned)n;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      ev_io_start(m_loop, &m_write);
      return;
    }
    finishSend(n < 0 ? (unsigned)errno : EPIPE);
    return;
  }
  finishSend(0);
}

void TcpClient::continueRecv() {
  if (m_recvBuf == nullptr) return;
  while (m_received < m_recvLen) {
    const ssize_t n = ::recv(m_fd, m_recvBuf->get_buffer() + m_received, m_recvLen - m_received, 0);
    if (n > 0) {
      m_received += (unsigned)n;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // the watcher stays armed
    finishRecv(n < 0 ? (unsigned)errno : ECONNRESET);  // end of stream before the whole reply
    return;
  }
  finishRecv(0);
}

void TcpClient::finishSend(unsigned error) {
  QJStatBuffer* buf = m_sendBuf;
  TransferCallback cb = m_onSend;
  void* user = m_user;
  const unsigned count = m_sent;
  m_sendBuf = nullptr;
  m_onSend = nullptr;
  m_user = nullptr;
  ev_timer_stop(m_loop, &m_timer);
  ev_io_stop(m_loop, &m_write);
  if (cb) cb(this, buf, count, user, error);
}

void TcpClient::finishRecv(unsigned error) {
  QJStatBuffer* buf = m_recvBuf;
  TransferCallback cb = m_onRecv;
  void* user = m_user;
  const unsigned count = m_received;
  m_recvBuf = nullptr;
  m_onRecv = nullptr;
  m_user = nullptr;
  ev_timer_stop(m_loop, &m_timer);
  ev_io_stop(m_loop, &m_read);
  if (cb) cb(this, buf, count, user, error);
}

void TcpClient::onTimeout(struct ev_loop* loop, ev_timer* w, int) {
  auto* self = static_cast<TcpClient*>(w->data);
  if (self->m_state == 1) {
    ev_io_stop(loop, &self->m_write);
    ConnectCallback cb = self->m_onConnect;
    void* user = self->m_user;
    self->m_onConnect = nullptr;
    if (cb) cb(self, user, kTimedOut);
  } else if (self->m_recvBuf != nullptr) {
    self->finishRecv(kTimedOut);
  } else if (self->m_sendBuf != nullptr) {
    self->finishSend(kTimedOut);
  }
}

}  // namespace corvekit
