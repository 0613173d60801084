/*
 * Wraps the socket calls so that the outcome comes back as a return value: 0 for done, -2 for a
 * non-blocking call that cannot finish yet, otherwise the errno value. Creation switches each
 * descriptor to non-blocking mode, which is what lets the other calls answer -2. daz_close_socket
 * differs: it returns the plain result of close.
 */
#include "common/daz_socket.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "utility/slog.h"

namespace {
SLogId g_log("DAZ");

// Reads the current flags first, so that adding O_NONBLOCK keeps the others.
int setNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return errno;
  return 0;
}
}  // namespace

int daz_create_socket(int family, int type, int protocol, int* fd) {
  int s = socket(family, type | SOCK_CLOEXEC, protocol);
  if (s < 0) return errno;
  if (s == 0) {
    // Descriptor 0 would read as "no socket" to callers that test it.
    int again = socket(family, type | SOCK_CLOEXEC, protocol);
    // Released only after the second socket exists: while 0 is still taken, the kernel has to pick
    // another number.
    close(0);
    if (again < 0) return errno;
    if (again == 0) return -1;
    s = again;
  }
  // Linux has no per-socket no-SIGPIPE option: every send passes
  // MSG_NOSIGNAL instead (daz_socket_send, and libuv's own writes).
  int err = setNonBlocking(s);
  if (err != 0) {
    SLOG_ERROR(g_log, "set non-block failed:%d, so close the new socket(id:%d)", err, s);
    close(s);
    // Returns the saved value, since the logging and the close may have changed errno.
    return err;
  }
  SLOG_DEBUG(g_log, "success to create socket(id:%d)", s);
  *fd = s;
  return 0;
}

int daz_close_socket(int fd) {
  int rc;
  while ((rc = close(fd)) != 0 && errno == EINTR)
    SLOG_WARN(g_log, "ERR to close socket(id:%d), err:%d", fd, errno);
  if (rc == 0) SLOG_DEBUG(g_log, "success to close socket(id:%d)", fd);
  return rc;
}

int daz_socket_connect(int fd, const sockaddr* addr, socklen_t len) {
  int rc;
  while ((rc = connect(fd, addr, len)) != 0 && errno == EINTR) {
  }
  if (rc == 0) return 0;
  return errno == EINPROGRESS ? -2 : errno;
}

int daz_socket_send(int fd, const void* buf, size_t len, size_t* sent) {
  ssize_t n;
  while ((n = send(fd, buf, len, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  if (n >= 0) {
    *sent = (size_t)n;
    // Success may be partial: 100 bytes offered can give *sent = 60, and the caller has to send
    // the rest.
    return 0;
  }
  *sent = 0;
  return errno == EAGAIN || errno == EWOULDBLOCK ? -2 : errno;
}

int daz_socket_recv(int fd, void* buf, size_t size, size_t* received) {
  ssize_t n;
  while ((n = recv(fd, buf, size, 0)) < 0 && errno == EINTR) {
  }
  if (n >= 0) {
    *received = (size_t)n;
    return 0;
  }
  *received = 0;
  return errno == EAGAIN || errno == EWOULDBLOCK ? -2 : errno;
}
