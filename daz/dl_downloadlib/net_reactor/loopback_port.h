// Loopback helpers for tests and benchmarks that start outside servers: a
// port nobody listens on right now, one held closed, and a wait until a
// server accepts.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <vector>

// `count` different TCP ports of 127.0.0.1 nobody listens on right now (the
// system's choices for sockets bound and closed again), as servers started
// together need them (one configuration naming several): each socket stays
// bound until all are chosen, so the system cannot hand one port out twice,
// as it can to sockets bound and closed one after the other. Empty when not
// all were found.
inline std::vector<int> FreeLoopbackPorts(size_t count) {
  std::vector<int> ports, fds;
  for (size_t i = 0; i < count; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) break;
    fds.push_back(fd);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      break;
    ports.push_back(ntohs(a.sin_port));
  }
  for (int fd : fds) close(fd);
  if (ports.size() != count) ports.clear();
  return ports;
}

// A TCP port of 127.0.0.1 nobody listens on right now (the system's choice
// for a socket bound and closed again); 0 when none was found.
inline int FreeLoopbackPort() {
  const std::vector<int> ports = FreeLoopbackPorts(1);
  return ports.empty() ? 0 : ports[0];
}

// A TCP port of 127.0.0.1 that stays closed while the process runs, for
// tests of refused connections: a socket bound to it without listening
// holds it, so connecting is refused and no server started meanwhile (by
// this process or a test beside it) can take it, as it can take a port
// that was merely free when it was chosen. 0 when none was found.
inline int ClosedLoopbackPort() {
  static const int port = [] {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      close(fd);
      return 0;
    }
    return static_cast<int>(ntohs(a.sin_port));  // the socket is kept open
  }();
  return port;
}

// Waits (at most about 6 s) until something accepts connections on
// 127.0.0.1:port.
inline bool WaitLoopbackListening(int port) {
  for (int i = 0; i < 300; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    close(fd);
    if (ok) return true;
    usleep(20000);
  }
  return false;
}
