// One statistics channel: its identity, configuration, record store,
// sender and sequence ids, and a worker thread running its own libuv loop.
// Callers record on their own threads straight into the store; they reach
// the worker only through async wake-ups, which the worker turns into
// saves and report passes.
#pragma once

#include <uv.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "qj_stat/channel_loop.h"
#include "qj_stat/config_manager.h"
#include "qj_stat/qj_stat.h"
#include "qj_stat/report_factory.h"
#include "qj_stat/report_gate.h"
#include "qj_stat/report_manager.h"
#include "qj_stat/report_sender.h"
#include "qj_stat/stat_timer.h"

// Wall-clock milliseconds since 1970.
using StatClock = std::function<int64_t()>;

class Statistic : public StatTimerEvent, public ReportSenderHost {
 public:
  static constexpr int kReportTimerId = 1000;
  static constexpr int kSaveTimerId = 1003;
  static constexpr uint64_t kSaveIntervalMs = 10000;

  explicit Statistic(StatClock clock = {});
  ~Statistic() override;
  Statistic(const Statistic&) = delete;
  Statistic& operator=(const Statistic&) = delete;

  bool init(const tagQJStatEngineParam* param);
  void run();
  void stop();
  // Ends the worker: it saves the store when changed and writes the
  // sequence id. Safe to call twice.
  bool uninit();
  bool is_running();

  bool track_event(const char* key, const char* attribute1, const char* attribute2, uint32_t cost1,
                   uint32_t cost2, uint32_t cost3, uint32_t cost4, const char* ext_data);
  bool track_heartbeat(const char* key, uint32_t heartbeat_id, HeartbeatStatus status,
                       const char* ext_data);
  uint32_t generate_seq_id();
  void set_net_timeout(uint32_t ms) { m_sender.set_net_timeout(ms); }
  uint32_t net_timeout() const { return m_sender.net_timeout(); }
  void set_guid(const char* guid);
  std::string get_guid();
  void set_current_net_type(uint32_t type);
  void set_allow_report_net_type(uint32_t type) { m_allowed_net_type.store(type); }
  uint32_t current_net_type() const { return m_current_net_type.load(); }
  uint32_t allowed_net_type() const { return m_allowed_net_type.load(); }
  void set_report_switch(bool on) { m_report_switch.store(on); }
  void set_force_report_switch(bool on) { m_force_switch.store(on); }
  void realtime_report();

  // ReportSenderHost
  PacketIdentity packet_identity() const override;
  const ConfigManager* get_config_manager() const override { return &m_config; }
  uv_loop_t* get_uv_looper() const override { return m_loop; }
  std::string outbox_path() const override { return m_storage_file + ".outbox"; }

  void OnStatTimerCallBack(StatTimer* timer, int id) override;

  ReportManager& get_report_manager() { return m_manager; }
  const std::string& storage_file() const { return m_storage_file; }
  const std::string& seq_id_file() const { return m_seq_file; }
  uint64_t report_delay() const { return m_report_delay; }
  uint64_t report_interval() const { return m_report_interval; }
  // Posts of the net-type request so far (each may wake the worker once).
  uint64_t net_type_posts() const { return m_net_type_posts.load(); }
  // Expiries of the report timer so far.
  uint64_t report_timer_expiries() const { return m_report_expiries.load(); }

  // The sequence-id file: 4 bytes, little-endian, replaced atomically.
  static bool write_seq_id_file(const std::string& path, uint32_t id);
  // The id in the file, or false when it is missing or short.
  static bool read_seq_id_file(const std::string& path, uint32_t& id);

 private:
  enum Request { kRun, kStop, kExit, kNetType, kRealtime, kRequests };

  void worker();
  // Starts the host build's loop in place of the worker; false when it
  // cannot run.
  bool start_host_loop();
  void post(Request r);
  static void OnAsync(uv_async_t* handle);
  void handle(Request r);
  void on_exit();
  void save_sequence();
  bool load_config(const tagQJStatEngineParam* p);
  qjstat::GateState gate_state() const;
  int64_t now_ms() const;

  StatClock m_clock;
  uv_loop_t* m_loop = nullptr;
  uint16_t m_product_id = 0;
  std::string m_product_version;
  uint16_t m_service_id = 0;
  std::string m_service_version;
  std::string m_ext_data;
  std::string m_reserved1;
  std::string m_reserved2;
  std::string m_peer_id;
  std::string m_guid;  // guarded by m_mutex
  uint64_t m_report_delay = 0;
  uint64_t m_report_interval = 0;
  uint64_t m_user_id = 0;
  std::string m_log_path;
  std::string m_config_file;
  std::string m_latest_config_file;
  std::atomic<uint32_t> m_seq_id{0};
  std::atomic<bool> m_seq_dirty{false};
  std::string m_seq_file;
  std::string m_storage_file;
  int64_t m_time_diff = 0;

  ConfigManager m_config;
  ReportSender m_sender;
  ReportManager m_manager;
  ReportFactory m_factory;

  std::atomic<bool> m_report_switch{true};
  std::atomic<bool> m_force_switch{false};
  std::atomic<uint32_t> m_current_net_type{1};
  std::atomic<uint32_t> m_allowed_net_type{3};
  std::atomic<uint64_t> m_net_type_posts{0};
  std::atomic<uint64_t> m_report_expiries{0};

  std::thread m_thread;
  // The host build's loop, when one is installed (then there is no worker,
  // no libuv loop and no StatTimer).
  std::unique_ptr<IStatChannelLoop> m_host_loop;
  uv_async_t m_async[kRequests]{};
  StatTimer* m_report_timer = nullptr;
  StatTimer* m_save_timer = nullptr;
  mutable std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_running = false;
  bool m_exiting = false;
  uint64_t m_accumulated = 0;  // worker thread only
};
