// Fixture pieces for the P2SP task tests and benchmark that run whole
// downloads through the engine's C API: the file served, nginx as origin and
// mirror, the python3 mirrors of p2sp_task_test_server.py, pyftpdlib, and
// a status-callback recorder.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "net_reactor/loopback_port.h"
#include "net_reactor/net_test_util.h"
#include "net_reactor/nginx_on_free_ports.h"
#include "task_manager/download_main_thread.h"
#include "task_manager/qj_download_lib.h"
#include "task_manager/qj_param_texts.h"
#include "TestPaths.h"

namespace p2sptest {

using TaskParam = TaskParamTexts;

inline std::string SourceDir() {
  return jv::testing::SourcePath("daz/dl_downloadlib/task_manager");
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// `size` bytes that differ at every position of a block (a wrongly placed
// range shows in the digest).
inline void WritePattern(const std::string& path, uint64_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string block(1 << 20, '\0');
  for (uint64_t at = 0; at < size; at += block.size()) {
    for (size_t i = 0; i < block.size(); i += 8) {
      uint64_t v = (at + i) * 0x9E3779B97F4A7C15ull;
      std::memcpy(&block[i], &v, 8);
    }
    out.write(block.data(),
              static_cast<std::streamsize>(std::min<uint64_t>(block.size(), size - at)));
  }
}

// The file's SHA-1 as sha1sum prints it; empty when it cannot be read.
inline std::string Sha1sum(const std::string& path) {
  std::string out;
  FILE* p = popen(("sha1sum '" + path + "' 2>/dev/null").c_str(), "r");
  if (p == nullptr) return out;
  char buf[128] = {};
  if (fgets(buf, sizeof(buf), p) != nullptr && std::strlen(buf) >= 40) out = std::string(buf, 40);
  pclose(p);
  return out;
}

// Servers over one folder: `www/` is served by nginx as origin (HTTP and
// HTTPS with a CA made here) and as a second host; the python3 mirrors and
// pyftpdlib are started on demand. Each server logs its requests with their
// Range header.
class Servers {
 public:
  explicit Servers(const std::string& dir) : dir_(dir) {
    // nginx's workers run as another user.
    std::filesystem::permissions(
        dir_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                  std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                  std::filesystem::perms::others_exec);
    std::filesystem::create_directories(dir_ + "/www");
    std::filesystem::create_directories(dir_ + "/ca");
    const std::string cmd =
        "cd " + dir_ +
        "/ca && "
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 "
        "-subj /CN=P2spTestCA -keyout ca.key -out ca.pem && "
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=localhost "
        "-keyout server.key -out server.csr && "
        "printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\n' > ext.cnf && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
        "-extfile ext.cnf -out server.pem && "
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "
        "/CN=localhost "
        "-addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout stranger.key -out stranger.pem";
    caOk_ = system((cmd + " >/dev/null 2>&1").c_str()) == 0;
  }
  ~Servers() { StopNginx(); }

  // nginx on four ports chosen at run time (chosen again when another
  // program took one before nginx bound it).
  bool StartNginx() {
    const std::string& d = dir_;
    std::vector<int> ports;
    nginx_ = nettest::StartNginxOnFreePorts(
        d, 4,
        [&](const std::vector<int>& chosen) {
          originPort_ = chosen[0];
          mirrorPort_ = chosen[1];
          httpsPort_ = chosen[2];
          strangerPort_ = chosen[3];
          std::ostringstream conf;
          conf << nettest::NginxConfHead(d) << "  log_format r '$request $http_range';\n"
               << "  keepalive_requests 10000; sendfile on;\n"
               << "  server { listen 127.0.0.1:" << originPort_ << "; root " << d
               << "/www; access_log " << d << "/origin.log r; }\n"
               << "  server { listen 127.0.0.1:" << mirrorPort_ << "; root " << d
               << "/www; access_log " << d << "/mirror.log r; }\n"
               << "  server { listen 127.0.0.1:" << httpsPort_ << " ssl; ssl_certificate " << d
               << "/ca/server.pem; ssl_certificate_key " << d << "/ca/server.key; root " << d
               << "/www; access_log " << d << "/https.log r; }\n"
               << "  server { listen 127.0.0.1:" << strangerPort_ << " ssl; ssl_certificate " << d
               << "/ca/stranger.pem; ssl_certificate_key " << d << "/ca/stranger.key; root " << d
               << "/www; access_log " << d << "/stranger.log r; }\n"
               << "}\n";
          WriteFile(d + "/nginx.conf", conf.str());
        },
        ports);
    return nginx_ != nullptr && WaitLoopbackListening(originPort_) &&
           WaitLoopbackListening(mirrorPort_) && WaitLoopbackListening(httpsPort_) &&
           WaitLoopbackListening(strangerPort_);
  }
  void StopNginx() { nginx_.reset(); }

  // A python3 mirror serving `file` in `mode`; its port (0 on failure).
  // With a `gate` (a file's path) it answers no request until that file exists;
  // with `rateUntil` (a file's path) its `rate` holds until that file exists.
  uint16_t StartMirror(const std::string& name, const std::string& file, const std::string& mode,
                       uint64_t rate = 0, const std::string& gate = "",
                       const std::string& rateUntil = "") {
    std::vector<std::string> args = {"/usr/bin/python3",
                                     SourceDir() + "/p2sp_task_test_server.py",
                                     "serve",
                                     Log(name),
                                     file,
                                     mode};
    if (rate != 0) {
      args.push_back("--rate");
      args.push_back(std::to_string(rate));
    }
    if (!gate.empty()) {
      args.push_back("--gate");
      args.push_back(gate);
    }
    if (!rateUntil.empty()) {
      args.push_back("--rate-until");
      args.push_back(rateUntil);
    }
    mirrors_.push_back(std::make_unique<nettest::ChildServer>(args));
    return mirrors_.back()->port();
  }
  uint16_t StartFtp(const std::string& name) {
    mirrors_.push_back(std::make_unique<nettest::ChildServer>(
        std::vector<std::string>{"/usr/bin/python3", SourceDir() + "/p2sp_task_test_server.py",
                                 "ftp", Log(name), dir_ + "/www"}));
    return mirrors_.back()->port();
  }

  std::string Log(const std::string& name) const { return dir_ + "/" + name + ".log"; }
  // Requests of a log that carried a Range header.
  int RangeRequests(const std::string& name) const {
    std::istringstream in(ReadFile(Log(name)));
    int n = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.find("bytes=") != std::string::npos) ++n;
    }
    return n;
  }
  std::string Url(uint16_t port, const std::string& file, const char* scheme = "http") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + "/" + file;
  }

  const std::string& dir() const { return dir_; }
  std::string www() const { return dir_ + "/www"; }
  std::string ca() const { return dir_ + "/ca/ca.pem"; }
  bool caOk() const { return caOk_; }
  uint16_t originPort() const { return static_cast<uint16_t>(originPort_); }
  uint16_t mirrorPort() const { return static_cast<uint16_t>(mirrorPort_); }
  uint16_t httpsPort() const { return static_cast<uint16_t>(httpsPort_); }
  // HTTPS with a certificate no known CA signed.
  uint16_t strangerPort() const { return static_cast<uint16_t>(strangerPort_); }

 private:
  std::string dir_;
  bool caOk_ = false;
  int originPort_ = 0, mirrorPort_ = 0, httpsPort_ = 0, strangerPort_ = 0;
  std::unique_ptr<nettest::ChildServer> nginx_;
  std::vector<std::unique_ptr<nettest::ChildServer>> mirrors_;
};

// What the engine's status callback told, by task id.
class StatusRecorder {
 public:
  static StatusRecorder& Get() {
    static StatusRecorder r;
    return r;
  }
  static int32_t Callback(uint64_t taskId, int32_t subIndex, int32_t event, void*) {
    StatusRecorder& r = Get();
    std::lock_guard<std::mutex> lock(r.m_);
    r.events_[taskId] = event;
    r.cv_.notify_all();
    return 0;
  }
  // The task's event, or 0 when none came within `seconds`.
  int32_t Wait(uint64_t taskId, int seconds) {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait_for(lock, std::chrono::seconds(seconds), [&] { return events_.count(taskId) != 0; });
    auto it = events_.find(taskId);
    return it != events_.end() ? it->second : 0;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_);
    events_.clear();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::map<uint64_t, int32_t> events_;
};

// The real engine a suite shares (its start and stop are the slow part):
// started over `dir` with no seams and task statuses going to the
// StatusRecorder; stopped at every level at destruction, which forgets the
// recorded statuses.
class SuiteEngine {
 public:
  explicit SuiteEngine(const std::string& dir) : texts_(dir) {
    DownloadMainThread::SetSeams(DownloadMainThread::Seams{});
    TAG_QJ_DOWNLOAD_LIB_INIT_PARAM p = texts_.Param();
    ok_ = QJInit(&p) == 9000;
    if (ok_) QJSetTaskStatusCallback(&StatusRecorder::Callback);
  }
  ~SuiteEngine() {
    while (QJUnInit() == 9000) {
    }
    StatusRecorder::Get().Clear();
  }
  SuiteEngine(const SuiteEngine&) = delete;
  SuiteEngine& operator=(const SuiteEngine&) = delete;
  bool ok() const { return ok_; }

 private:
  InitTexts texts_;
  bool ok_ = false;
};

inline int32_t AddMirror(uint64_t taskId, const std::string& url) {
  return QJAddServerResource(taskId, 0, static_cast<uint32_t>(url.size()), url.c_str(), 0, "", 0,
                             "", 0, 0, 2);
}

}  // namespace p2sptest
