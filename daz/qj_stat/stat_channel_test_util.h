// Helpers of the channel tests: the python3 report collector as a child
// process, a channel configuration, and channel parameters.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <json/value.h>

#include "qj_stat/psid.h"
#include "qj_stat/qj_stat.h"
#include "qj_stat/stat_test_util.h"
#include "qj_stat/statistic_manager.h"
#include "utility/json_text.h"
#include "TestPaths.h"

namespace qjstat_test {

inline std::string Here(const char* name) {
  return jv::testing::SourcePath(std::string("daz/qj_stat/") + name);
}

inline std::string CollectorScript() { return Here("stat_collector.py"); }

// The collector decoding an outbox file: one packet per element.
inline std::vector<Json::Value> DecodeOutbox(const std::string& path) {
  std::vector<Json::Value> packets;
  const std::string out = Run("python3 '" + CollectorScript() + "' decode '" + path + "'");
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    Json::Value v;
    if (end > at && ParseJsonText(out.data() + at, end - at, v)) packets.push_back(v);
    at = end + 1;
  }
  return packets;
}

// The collector serving on 127.0.0.1; every packet it decodes is one JSON
// line read with Next().
class Collector {
 public:
  Collector() {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      const std::string script = CollectorScript();
      execlp("python3", "python3", script.c_str(), "serve", static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    m_stdin = in[1];
    m_stdout = out[0];
    std::string line;
    if (ReadLine(line, 20000)) m_port = std::atoi(line.c_str());
  }
  ~Collector() {
    if (m_stdin >= 0) ::close(m_stdin);
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_stdout >= 0) ::close(m_stdout);
  }
  int port() const { return m_port; }

  // "ok" answers ab cd 00 00, "refuse" 00 00 00 01, "close" closes without
  // an answer, "silent" keeps the connection without answering.
  void SetMode(const std::string& mode) {
    const std::string cmd = "mode " + mode + "\n";
    (void)!write(m_stdin, cmd.data(), cmd.size());
    Json::Value v;
    while (Next(v, 20000) && !v.isMember("mode_set")) m_early.push_back(v);
  }

  // The next decoded line, or false when none came within wait_ms.
  bool Next(Json::Value& v, int wait_ms) {
    if (!m_early.empty()) {
      v = m_early.front();
      m_early.erase(m_early.begin());
      return true;
    }
    std::string line;
    if (!ReadLine(line, wait_ms)) return false;
    return ParseJsonText(line, v);
  }

 private:
  bool ReadLine(std::string& line, int wait_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
      const size_t nl = m_buffer.find('\n');
      if (nl != std::string::npos) {
        line = m_buffer.substr(0, nl);
        m_buffer.erase(0, nl + 1);
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || m_stdout < 0) return false;
      pollfd p{m_stdout, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buf[65536];
      const ssize_t n = read(m_stdout, buf, sizeof(buf));
      if (n <= 0) return false;
      m_buffer.append(buf, static_cast<size_t>(n));
    }
  }

  pid_t m_pid = -1;
  int m_stdin = -1;
  int m_stdout = -1;
  int m_port = 0;
  std::string m_buffer;
  std::vector<Json::Value> m_early;
};

// A channel configuration: report server (empty host: the outbox), levels
// 0 (sent everywhere), 1 (Wi-Fi only), 5 (kept, never sent) and 6 (never
// kept), and the events "Ev" (7), "Hb" (8), "Local" (9), "Never" (10), plus
// `extra` events.
inline std::string ConfigXml(const std::string& host, int port, int max_storage = 2000,
                             const std::string& extra = "") {
  return "<config><server><tcp host=\"" + host + "\" port=\"" + std::to_string(port) +
         "\"/></server>"
         "<priority><level id=\"0\" report_time=\"0\"/><level id=\"1\" report_time=\"1\"/>"
         "<level id=\"5\" report_time=\"-1\"/><level id=\"6\" report_time=\"-2\"/></priority>"
         "<stat><event index=\"7\" key=\"Ev\" priority=\"0\"/><event index=\"8\" key=\"Hb\" "
         "priority=\"0\"/>"
         "<event index=\"9\" key=\"Local\" priority=\"5\"/><event index=\"10\" key=\"Never\" "
         "priority=\"6\"/>" +
         extra + "</stat><max_storage_records>" + std::to_string(max_storage) +
         "</max_storage_records><seq_id_file_name>seq_id</seq_id_file_name></config>";
}

inline std::string ProductKey(const char* name, uint16_t number) {
  char key[128];
  uint32_t len = sizeof(key);
  PSID_GenerateKey(name, number, 1, key, &len);
  return std::string(key, len);
}

// Parameters of a test channel whose timers stay out of the way: passes
// come from realtime reports.
struct ChannelParams {
  std::string key = ProductKey("statkit_test", 77);
  std::string storage;
  std::string config;
  tagQJStatParam param{};
  ChannelParams(const std::string& storage_path, const std::string& config_text)
      : storage(storage_path), config(config_text) {
    qj_stat_prepare_param(&param);
    param.product_key = key.c_str();
    param.product_name = "statkit_test";
    param.product_version = "1.2.3";
    param.peer_id = "PEER0001";
    param.guid = "GUID";
    param.storage_path = storage.c_str();
    param.config_buffer = config.c_str();
#ifdef QJ_STAT_FRAMEWORK_RECORD
    param.report_delay = 3600;  // the framework library's record counts seconds
    param.report_interval = 3600;
#else
    param.report_delay = 3600000;
    param.report_interval = 3600000;
#endif
    param.current_net_type = 2;  // records of every level are due on Wi-Fi
  }
};

// How many records the channel's store holds (0 without the channel).
inline size_t StoreSize(uint64_t handle) {
  auto channel = StatisticManager::instance().get_statistic(handle);
  return channel == nullptr ? 0 : channel->get_report_manager().storage().size();
}

// Waits until the channel's store holds `n` records; false without the
// channel or after 30 s.
inline bool WaitStoreSize(uint64_t handle, size_t n) {
  auto channel = StatisticManager::instance().get_statistic(handle);
  if (channel == nullptr) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (channel->get_report_manager().storage().size() != n) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Asks for report passes until the collector decodes a packet; a pass
// that finds the sender busy sends nothing, so it asks again (30 s at most).
inline bool NextPacket(uint64_t handle, Collector& collector, Json::Value& packet) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    qj_stat_realtime_report(handle);
    if (collector.Next(packet, 200)) return true;
  }
  return false;
}

}  // namespace qjstat_test
