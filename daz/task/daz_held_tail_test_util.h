// An origin that cannot finish a download before the test lets it: nginx
// passes one file's requests to held_tail_origin.py, which answers them as
// nginx would but sends the file's last `hold` bytes only once Release()
// was called (one byte every 2 s before, so the connection stays alive).
// However a loaded machine delays a test's kill or stop, the task is still
// unfinished when it comes.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "TestPaths.h"

class DazHeldTail {
 public:
  // Serves `file`, holding its end until the file `release` exists.
  DazHeldTail(const std::string& file, uint64_t hold, std::string release)
      : m_release(std::move(release)) {
    const std::string script =
        jv::testing::SourcePath("daz/dl_downloadlib/task_manager/held_tail_origin.py");
    const std::string held = std::to_string(hold);
    const char* argv[] = {"python3",    script.c_str(),    file.c_str(),
                          held.c_str(), m_release.c_str(), nullptr};
    int fds[2];
    if (pipe(fds) != 0) return;
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
      // Dies with the test, also when the test crashes.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      execvp(argv[0], const_cast<char**>(argv));
      _exit(127);
    }
    close(fds[1]);
    // The origin's first line is its port.
    if (FILE* out = fdopen(fds[0], "r")) {
      char line[32] = {};
      if (m_pid > 0 && fgets(line, sizeof line, out) != nullptr) m_port = atoi(line);
      fclose(out);
    } else {
      close(fds[0]);
    }
  }
  ~DazHeldTail() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
  }
  DazHeldTail(const DazHeldTail&) = delete;
  DazHeldTail& operator=(const DazHeldTail&) = delete;

  bool ok() const { return m_port > 0; }
  // nginx's server config that passes the requests for `uri` ("/f.bin") to
  // this origin. Buffered, as nginx proxies by default: its rate cap holds
  // only then (an unbuffered answer goes out as fast as it comes), and its
  // log counts the bytes it sent on, as for the files it serves itself.
  std::string Location(const std::string& uri) const {
    return "location = " + uri + " { proxy_pass http://127.0.0.1:" + std::to_string(m_port) + "; }";
  }
  // From now on the end is sent as soon as it is asked for.
  void Release() const { std::ofstream(m_release) << ""; }

 private:
  std::string m_release;
  pid_t m_pid = -1;
  int m_port = 0;
};
