// Starts testdata/stub_hub.py (a stand-in index hub on 127.0.0.1) in a mode
// for one test and stops it; reads the request fields it logged.
#pragma once

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestPaths.h"

class StubHub {
 public:
  explicit StubHub(const std::string& mode) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "daz_stub_hub_XXXXXX").string();
    int fd = mkstemp(tmpl.data());
    if (fd >= 0) ::close(fd);
    m_log = tmpl;
    const std::string script = jv::testing::SourcePath("daz/common/testdata/stub_hub.py");
    int out[2];
    if (pipe(out) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      execlp("python3", "python3", script.c_str(), mode.c_str(), m_log.c_str(), (char*)nullptr);
      _exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c;
    for (;;) {
      ssize_t n = read(out[0], &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || c == '\n') break;
      line += c;
    }
    m_port = atoi(line.c_str());
    // The pipe stays open until the hub is stopped: a late write of the
    // hub never meets a closed reader.
    m_out = out[0];
  }
  ~StubHub() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0) ::close(m_out);
    unlink(m_log.c_str());
  }
  uint16_t port() const { return (uint16_t)m_port; }
  // One JSON text per request the hub decoded.
  std::vector<std::string> requests() const {
    std::vector<std::string> lines;
    std::ifstream in(m_log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  const std::string& log() const { return m_log; }

 private:
  pid_t m_pid = -1;
  int m_port = 0;
  int m_out = -1;
  std::string m_log;
};
