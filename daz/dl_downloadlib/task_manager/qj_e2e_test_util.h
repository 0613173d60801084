// Pieces of the end-to-end tests that drive whole downloads through the
// engine's C API alone: a folder that nginx's workers may read, nginx over
// it with per-server access logs of what each request was sent, a start-up
// of the real engine, and a task's status until it ends.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net_reactor/nginx_on_free_ports.h"
#include "task_manager/download_main_thread.h"
#include "task_manager/p2sp_task_test_util.h"
#include "task_manager/qj_download_lib.h"
#include "task_manager/qj_param_texts.h"

namespace qje2e {

// A temporary folder with `www/` for nginx and `out/` for the engine. nginx's
// workers run as another user: the folder is opened to others for reading.
class Folder {
 public:
  Folder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qj_e2e_XXXXXX").string();
    if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
    namespace fs = std::filesystem;
    fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(www());
    fs::create_directories(out());
  }
  ~Folder() {
    std::error_code ec;
    if (getenv("QJ_E2E_KEEP") == nullptr) std::filesystem::remove_all(path_, ec);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  const std::string& path() const { return path_; }
  std::string www() const { return path_ + "/www"; }
  std::string out() const { return path_ + "/out"; }

 private:
  std::string path_;
};

// One access log line of a request: its status, Range header and the body
// bytes nginx sent (`$body_bytes_sent`), whatever became of the connection.
struct LogLine {
  int status = 0;
  std::string range;
  uint64_t bodyBytes = 0;
};

inline const char* LogFormat() {
  return "log_format sent '$status \"$http_range\" $body_bytes_sent';";
}

inline std::vector<LogLine> ReadLog(const std::string& path) {
  std::vector<LogLine> lines;
  std::istringstream in(p2sptest::ReadFile(path));
  for (std::string line; std::getline(in, line);) {
    LogLine l;
    char range[256] = {};
    unsigned long long bytes = 0;
    if (std::sscanf(line.c_str(), "%d \"%255[^\"]\" %llu", &l.status, range, &bytes) == 3) {
      l.range = range;
    } else if (std::sscanf(line.c_str(), "%d \"\" %llu", &l.status, &bytes) != 2) {
      continue;
    }
    l.bodyBytes = bytes;
    lines.push_back(l);
  }
  return lines;
}

inline uint64_t BodyBytes(const std::vector<LogLine>& lines) {
  uint64_t sum = 0;
  for (const LogLine& l : lines) sum += l.bodyBytes;
  return sum;
}

// The first line of a command's output.
inline std::string CommandLine(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512] = {};
    if (fgets(buf, sizeof buf, p) != nullptr) out = buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The head of an nginx.conf whose pid, error log and temp folders are in
// `d`, up to and with the opening of its http block.
inline std::string NginxConfHead(const std::string& d) { return nettest::NginxConfHead(d); }

// The status server on `port` (/status answered with stub_status) and the
// close of the http block.
inline std::string NginxConfStatusTail(int port) {
  return "  server { listen 127.0.0.1:" + std::to_string(port) +
         "; access_log off; location = /status { stub_status; } }\n}\n";
}

// nginx in the foreground on <d>/nginx.conf with `d` as its prefix.
inline std::unique_ptr<nettest::ChildServer> RunNginx(const std::string& d) {
  return std::make_unique<nettest::ChildServer>(
      std::vector<std::string>{"nginx", "-e", d + "/error.log", "-p", d, "-c", d + "/nginx.conf",
                               "-g", "daemon off;"},
      false);
}

// Waits until the nginx whose status server is on `statusPort` holds no
// connection but the status request itself, so that every request before
// has been logged; false after `seconds`.
inline bool WaitNginxIdle(int statusPort, int seconds) {
  const std::string cmd = "curl -s http://127.0.0.1:" + std::to_string(statusPort) + "/status";
  for (int i = 0; i < seconds * 20; ++i) {
    int active = -1;
    if (std::sscanf(CommandLine(cmd).c_str(), "Active connections: %d", &active) == 1 &&
        active <= 1)
      return true;
    usleep(50000);
  }
  return false;
}

// nginx serving `www` on one port per entry of `serverExtras` (directives of
// that server, e.g. a rate cap), each logging to <dir>/<index>.log in the
// format above; the MIME table is nginx's own. A status server on one more
// port answers /status with stub_status.
class Nginx {
 public:
  Nginx(const Folder& folder, const std::vector<std::string>& serverExtras) : dir_(folder.path()) {
    const std::string& d = dir_;
    // The servers' ports and the status port, all different, chosen at run
    // time (again when another program took one before nginx bound it).
    std::vector<int> ports;
    nginx_ = nettest::StartNginxOnFreePorts(
        d, serverExtras.size() + 1,
        [&](const std::vector<int>& chosen) {
          ports_ = chosen;
          statusPort_ = ports_.back();
          ports_.pop_back();
          std::ostringstream conf;
          conf << NginxConfHead(d) << "  include /etc/nginx/mime.types; sendfile on;\n  "
               << LogFormat() << "\n";
          for (size_t i = 0; i < ports_.size(); ++i) {
            conf << "  server { listen 127.0.0.1:" << ports_[i] << "; root " << folder.www()
                 << "; access_log " << Log(i) << " sent; " << serverExtras[i] << " }\n";
          }
          conf << NginxConfStatusTail(statusPort_);
          p2sptest::WriteFile(d + "/nginx.conf", conf.str());
        },
        ports);
    ok_ = nginx_ != nullptr && WaitLoopbackListening(statusPort_);
    for (int port : ports_) ok_ = ok_ && WaitLoopbackListening(port);
  }

  bool ok() const { return ok_; }
  std::string Url(size_t server, const std::string& file) const {
    return "http://127.0.0.1:" + std::to_string(ports_[server]) + "/" + file;
  }
  std::string Log(size_t server) const { return dir_ + "/" + std::to_string(server) + ".log"; }
  std::vector<LogLine> Lines(size_t server) const { return ReadLog(Log(server)); }
  std::string ErrorLog() const { return p2sptest::ReadFile(dir_ + "/error.log"); }

  // Waits until nginx holds no connection but the status request itself,
  // so that every request before has been logged; false after `seconds`.
  bool WaitIdle(int seconds = 30) const { return WaitNginxIdle(statusPort_, seconds); }

 private:
  std::string dir_;
  std::vector<int> ports_;
  int statusPort_ = 0;
  std::unique_ptr<nettest::ChildServer> nginx_;
  bool ok_ = false;
};

// The real engine (no seams) started in `dir`, with the status recorder as
// its callback; stopped at the end of the scope.
class Engine {
 public:
  explicit Engine(const std::string& dir) : texts_(dir) {
    DownloadMainThread::SetSeams(DownloadMainThread::Seams{});
    TAG_QJ_DOWNLOAD_LIB_INIT_PARAM p = texts_.Param();
    started_ = QJInit(&p) == 9000;
    if (started_) QJSetTaskStatusCallback(&p2sptest::StatusRecorder::Callback);
  }
  ~Engine() {
    while (QJUnInit() == 9000) {
    }
    p2sptest::StatusRecorder::Get().Clear();
  }
  bool started() const { return started_; }

 private:
  InitTexts texts_;
  bool started_ = false;
};

inline TAG_QJ_TASK_INFO_EX TaskInfo(uint64_t id) {
  TAG_QJ_TASK_INFO_EX info{};
  info.nLength = sizeof(info);
  EXPECT_EQ(QJGetTaskInfo(id, &info), 9000);
  return info;
}

}  // namespace qje2e
