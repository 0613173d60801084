// Pieces shared by the programs that run the daz layer over the real
// download library (its end-to-end tests and its download benchmark): the
// host's event log, task snapshots, and nginx on 127.0.0.1 as the one
// origin, restartable with another rate and log.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "common/daz_common_settings.h"
#include "common/query_res_info_client.h"
#include "net_reactor/loopback_port.h"
#include "net_reactor/free_port_server.h"
#include "task/daz.h"
#include "task/daz_test_util.h"

extern char** environ;

// The servers the layer itself would ask (the hub of dummy sub-tasks, the
// CID server) on a loopback port nobody listens on.
inline void DazCloseOutsideHosts() {
  const int closed = ClosedLoopbackPort();
  daz_hub_settings().indexHubHost = "127.0.0.1";
  daz_hub_settings().indexHubPort = closed;
  daz_common_settings().cidServerHost = "127.0.0.1:" + std::to_string(closed);
}

// The events the host hears, kept for the test thread.
class DazEventLog {
 public:
  struct Entry {
    uint64_t task, sub;
    int32_t event;
  };
  static constexpr int kWaitSeconds = 30;

  static DazEventLog& Get() {
    static DazEventLog log;
    return log;
  }
  static int32_t Callback(uint64_t task, uint64_t sub, daz_event event, void*) {
    Get().Add({task, sub, event});
    return 0;
  }
  void Add(Entry e) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.push_back(e);
    m_cv.notify_all();
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
  }
  std::vector<Entry> Entries() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries;
  }
  bool Has(uint64_t task, int32_t event) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return hasLocked(task, event);
  }
  // Waits (bounded, generously) until `task` has heard `event`.
  bool Wait(uint64_t task, int32_t event, int seconds = kWaitSeconds) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::seconds(seconds),
                         [&] { return hasLocked(task, event); });
  }
  // Waits (bounded, generously) until `task` has heard one of `events`;
  // the first of them it heard, or -1 when none came.
  int32_t WaitFirst(uint64_t task, std::initializer_list<int32_t> events,
                    int seconds = kWaitSeconds) {
    std::unique_lock<std::mutex> lock(m_mutex);
    int32_t heard = -1;
    m_cv.wait_for(lock, std::chrono::seconds(seconds), [&] {
      for (const Entry& e : m_entries)
        if (e.task == task && e.sub == 0 &&
            std::find(events.begin(), events.end(), e.event) != events.end()) {
          heard = e.event;
          return true;
        }
      return false;
    });
    return heard;
  }

 private:
  bool hasLocked(uint64_t task, int32_t event) const {
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& e) {
      return e.task == task && e.sub == 0 && e.event == event;
    });
  }
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<Entry> m_entries;
};

// A task's record as daz_get_task_info returns it (state -1 when unknown).
struct DazSnapshot {
  int32_t state = -1;
  uint64_t downloaded = 0;
  uint64_t size = 0;
  int32_t errorCode = 0;
  std::string name, path;
  std::vector<int32_t> subStates;
};
inline DazSnapshot DazTaskSnapshot(uint64_t id) {
  DazSnapshot s;
  daz_task_info* info = nullptr;
  if (daz_get_task_info(&info, id) != 0 || info == nullptr) return s;
  s.state = info->state;
  s.downloaded = info->download_size;
  s.size = info->file_size;
  if (info->create_param) s.path = daz_str_text(info->create_param->download_path);
  if (info->sub_task_count > 0) {
    s.name = daz_str_text(info->sub_task_info[0].daz_file_name);
    s.errorCode = info->sub_task_info[0].errno_code;
  }
  daz_task_info_free(info);
  daz_group_subtask_info_list* subs = nullptr;
  if (daz_get_group_task_info(id, 0, &subs) == 0 && subs) {
    for (uint32_t i = 0; i < subs->count; ++i) s.subStates.push_back(subs->items[i].state);
    daz_free_group_task_info(subs);
  }
  return s;
}

// Polls the task's record until `done` holds (bounded, generously).
template <class Pred>
bool DazPollTask(uint64_t id, Pred done, int seconds = DazEventLog::kWaitSeconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (done(DazTaskSnapshot(id))) return true;
    usleep(50000);
  }
  return false;
}

// nginx serving `www` on 127.0.0.1 as one process (so it can be paused as a
// whole), each request logged as "<uri> <status> <body bytes> <range>".
// Restarting keeps the port, so the tasks' URLs stay valid. The port is free
// when chosen, but another program may take it before nginx binds it; nginx
// then exits: until a link has named the port, another is chosen and nginx
// started again.
class DazNginx {
 public:
  explicit DazNginx(std::string dir) : m_dir(std::move(dir)), m_port(FreeLoopbackPort()) {}
  ~DazNginx() { Stop(); }

  // `rate` is nginx's limit_rate ("0" for none); `server` is more of the
  // server's config (a location of its own for some file).
  bool Start(const std::string& rate, const std::string& log, const std::string& server = "") {
    Stop();
    for (int attempt = 0; attempt < 5; ++attempt) {
      std::ofstream(m_dir + "/nginx.conf")
          << "master_process off;\ndaemon off;\npid " << m_dir << "/nginx.pid;\nerror_log " << m_dir
          << "/error.log;\nevents { worker_connections 64; }\nhttp {\n"
          << "  log_format sent '$uri $status $body_bytes_sent $http_range';\n"
          << "  client_body_temp_path " << m_dir << "/t1; proxy_temp_path " << m_dir
          << "/t2; fastcgi_temp_path " << m_dir << "/t3; uwsgi_temp_path " << m_dir
          << "/t4; scgi_temp_path " << m_dir << "/t5;\n"
          << "  server { listen 127.0.0.1:" << m_port << "; root " << m_dir << "/www; limit_rate "
          << rate << "; access_log " << log << " sent; " << server << " }\n}\n";
      const std::string errlog = m_dir + "/error.log", conf = m_dir + "/nginx.conf",
                        pidFile = m_dir + "/nginx.pid";
      const char* argv[] = {"nginx",       "-e", errlog.c_str(), "-p",
                            m_dir.c_str(), "-c", conf.c_str(),   nullptr};
      unlink(pidFile.c_str());
      if (posix_spawnp(&m_pid, "nginx", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        m_pid = -1;
        return false;
      }
      // nginx writes its pid file once it has bound the port, and exits
      // when it cannot.
      if (nettest::WaitPidFileOrExit(m_pid, pidFile)) {
        if (WaitLoopbackListening(m_port)) return true;
        Stop();
        return false;
      }
      Stop();
      if (m_portNamed) return false;
      m_port = FreeLoopbackPort();
    }
    return false;
  }
  void Stop() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGCONT);
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }
  void Pause() { kill(m_pid, SIGSTOP); }
  void Resume() { kill(m_pid, SIGCONT); }

  // The link of a served file. "qjtc=0" marks the link as origin-only, so
  // the engine asks no hub for other sources of it (peer-to-peer off).
  std::string Url(const std::string& name) const {
    m_portNamed = true;
    return "http://127.0.0.1:" + std::to_string(m_port) + "/" + name + "?qjtc=0";
  }
  std::string www() const { return m_dir + "/www"; }
  std::string errors() const { return DazReadFile(m_dir + "/error.log"); }

 private:
  std::string m_dir;
  int m_port;
  // A link names the port: it stays that of every start.
  mutable bool m_portNamed = false;
  pid_t m_pid = -1;
};

// One request of the access log: the Range header's first byte and the
// body bytes nginx sent for it.
struct DazSent {
  std::string uri;
  int status = 0;
  uint64_t from = 0;
  uint64_t bytes = 0;
};
inline std::vector<DazSent> DazReadAccessLog(const std::string& path) {
  std::vector<DazSent> out;
  std::istringstream in(DazReadFile(path));
  for (std::string line; std::getline(in, line);) {
    DazSent s;
    char uri[1024] = {}, range[256] = {};
    unsigned long long bytes = 0;
    if (std::sscanf(line.c_str(), "%1023s %d %llu %255s", uri, &s.status, &bytes, range) != 4)
      continue;
    s.uri = uri;
    s.bytes = bytes;
    unsigned long long from = 0;
    if (std::sscanf(range, "bytes=%llu-", &from) == 1) s.from = from;
    out.push_back(s);
  }
  return out;
}
