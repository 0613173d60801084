// A wait for a server a test started to say it is ready by writing its pid
// file, as nginx does once it has bound every port it listens on.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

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

}  // namespace nettest
