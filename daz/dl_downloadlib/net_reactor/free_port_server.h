// A server a test starts on loopback ports chosen for it at run time. The
// ports are free when chosen, but another program may take one before the
// server binds it: a server that writes its pid file once it has bound
// every port, and exits when it cannot (as nginx does), is waited for until
// either, and started again on new ports when it exited.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "net_reactor/loopback_port.h"

namespace nettest {

// Waits until the process `pid` has written `pidFile` (true) or has exited
// (false). It is not reaped. Bounded only so that a broken server cannot
// hang the test.
inline bool WaitPidFileOrExit(pid_t pid, const std::string& pidFile) {
  if (pid <= 0) return false;
  for (int i = 0; i < 6000; ++i) {
    if (access(pidFile.c_str(), F_OK) == 0) return true;
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Starts a server that binds `count` loopback ports and writes `pidFile`
// once all are bound: `start(ports)` writes its configuration for those
// ports and starts it (its pid, or a value <= 0 when it could not be
// started). When the server exited before writing `pidFile`, `stop(pid)`
// reaps it and new ports are chosen. The ports it runs on, or empty when
// five tries failed.
inline std::vector<int> StartOnFreeLoopbackPorts(
    size_t count, const std::string& pidFile,
    const std::function<pid_t(const std::vector<int>& ports)>& start,
    const std::function<void(pid_t pid)>& stop) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::vector<int> ports = FreeLoopbackPorts(count);
    if (ports.empty()) continue;
    unlink(pidFile.c_str());
    const pid_t pid = start(ports);
    if (WaitPidFileOrExit(pid, pidFile)) return ports;
    stop(pid);
  }
  return {};
}

}  // namespace nettest
