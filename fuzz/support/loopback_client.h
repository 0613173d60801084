// The client end of a fuzz target's loopback connection to the server under
// test.
//
// Thousands of runs a minute each open a connection, and every one the
// client ends first leaves its port in TIME_WAIT for a minute: on a host
// where other programs connect over loopback too, a connect() now and then
// found no local port free (EADDRNOTAVAIL) or was cut short by a signal
// (EINTR), which says nothing about the server. Those are waited out; any
// other failure stops the run and names its errno. CloseWithoutTimeWait()
// ends a connection with a reset, so that its port is free again at once.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "support/fuzz_checks.h"

// A blocking socket connected to 127.0.0.1:port.
inline int ConnectLoopback(uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int attempt = 0; attempt < 2000; ++attempt) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    FUZZ_CHECK(fd >= 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    int error = errno;
    if (error == EINTR) {
      // The connection goes on: its outcome is known once it is writable.
      pollfd p{fd, POLLOUT, 0};
      while (::poll(&p, 1, 10000) < 0 && errno == EINTR) {
      }
      socklen_t len = sizeof error;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0) return fd;
    }
    ::close(fd);
    if (error != EINTR && error != EADDRNOTAVAIL && error != EAGAIN) {
      std::fprintf(stderr, "connect to 127.0.0.1:%u failed: %s\n", port, std::strerror(error));
      std::abort();
    }
    ::usleep(1000);
  }
  std::fprintf(stderr, "connect to 127.0.0.1:%u: no local port free for two seconds\n", port);
  std::abort();
}

inline void CloseWithoutTimeWait(int fd) {
  const linger reset{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(fd);
}
