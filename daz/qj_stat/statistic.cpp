#include "qj_stat/statistic.h"

#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <future>
#include <random>

#include "qj_stat/product_service_id.h"
#include "qj_stat/psid.h"
#include "qj_stat/stat_file.h"
#include "qj_stat/stat_utility.h"
#include "utility/uv_handle_close.h"

namespace {

const char kDefaultConfigName[] = "stat_config.xml";
const char kLatestConfigName[] = "latest_stat_config.xml";
const char kStoreName[] = "statstorage_v5.xml";
const char kOldStoreName[] = "statstorage_v4.xml";
constexpr uint64_t kMinReportMs = 2000;

std::string Str(const char* s) { return s != nullptr ? std::string(s) : std::string(); }

bool Exists(const std::string& path) { return qjstat_access(path.c_str(), F_OK) == 0; }

int64_t SystemNowMs() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

}  // namespace

namespace {
StatChannelLoopFactory g_channel_loop_factory = nullptr;
}  // namespace

void SetStatChannelLoopFactory(StatChannelLoopFactory factory) { g_channel_loop_factory = factory; }
StatChannelLoopFactory GetStatChannelLoopFactory() { return g_channel_loop_factory; }

Statistic::Statistic(StatClock clock) : m_clock(std::move(clock)) {}

Statistic::~Statistic() { uninit(); }

int64_t Statistic::now_ms() const { return m_clock ? m_clock() : SystemNowMs(); }

bool Statistic::load_config(const tagQJStatEngineParam* p) {
  if (p->config_path != nullptr) {
    const std::string folder = p->config_path;
    m_config_file = qjstat_append_path(
        folder, p->config_file_name != nullptr ? p->config_file_name : kDefaultConfigName);
    m_latest_config_file = qjstat_append_path(folder, kLatestConfigName);
    const bool has_file = Exists(m_config_file);
    if (Exists(m_latest_config_file)) {
      if (m_config.load_config_from_file(m_latest_config_file.c_str())) return true;
      qjstat_remove(m_latest_config_file.c_str());  // it would fail at every start
    }
    if (has_file && m_config.load_config_from_file(m_config_file.c_str())) return true;
  }
  return p->config_buffer != nullptr && m_config.load_config_from_buffer(p->config_buffer);
}

bool Statistic::init(const tagQJStatEngineParam* p) {
  Utility::bytebuffer_init();
  if (p == nullptr || p->product_key == nullptr || p->product_name == nullptr) return false;
  m_product_id = PSID_RegisterKey(p->product_key, p->product_name);
  if (m_product_id == 0) return false;
  m_product_version = Str(p->product_version);
  if (p->service_key != nullptr && p->service_name != nullptr) {
    m_service_id = PSID_RegisterKey(p->service_key, p->service_name);
    if (m_service_id == 0) return false;
    m_service_version = Str(p->service_version);
  }
  m_ext_data = Str(p->ext_data);
  m_peer_id = Str(p->peer_id);
  m_guid = Str(p->guid);
  m_report_delay = p->report_delay > kMinReportMs ? p->report_delay : kMinReportMs;
  m_report_interval = p->report_interval > kMinReportMs ? p->report_interval : kMinReportMs;
  m_reserved1 = Str(p->reserved1);
  m_reserved2 = Str(p->reserved2);
  if (p->log_path != nullptr) {
    m_log_path = p->log_path;
    qjstat_ensure_path_separator(m_log_path);
  }
  if (!load_config(p)) return false;

  const std::string storage = Str(p->storage_path);
  if (!m_config.get_seq_id_file_name().empty()) {
    m_seq_file = qjstat_append_path(storage, m_config.get_seq_id_file_name());
  }
  uint32_t seq = 0;
  if (m_seq_file.empty() || !read_seq_id_file(m_seq_file, seq)) {
    const int64_t ms = now_ms();
    std::minstd_rand random(static_cast<uint32_t>(static_cast<uint64_t>(ms)));
    seq = static_cast<uint32_t>(random() & 0x7fffffff);
  }
  m_seq_id.store(seq);

  if (g_channel_loop_factory != nullptr) {
    m_host_loop = g_channel_loop_factory();
    // The loop's transport goes to the sender before its own choice.
    if (m_host_loop != nullptr) m_sender.set_transport(m_host_loop->make_transport());
  }
  m_sender.init(this);
  m_sender.set_net_timeout(p->net_timeout);
  m_manager.init(&m_config, &m_sender);
  m_manager.set_current_net_type(p->current_net_type);
  m_factory.set_config_manager(&m_config);
  m_time_diff = 0;

  const std::string old_store = qjstat_append_path(storage, kOldStoreName);
  if (Exists(old_store)) qjstat_remove(old_store.c_str());
  m_storage_file = qjstat_append_path(
      storage, m_config.get_storage_name().empty() ? kStoreName : m_config.get_storage_name());
  m_manager.set_storage_path(m_storage_file.c_str());

  if (m_host_loop != nullptr) return start_host_loop();
  m_thread = std::thread([this] { worker(); });
  std::unique_lock<std::mutex> lock(m_mutex);
  m_cv.wait(lock, [this] { return m_running; });
  return true;
}

void Statistic::worker() {
  auto* loop = new uv_loop_t;
  uv_loop_init(loop);
  m_loop = loop;
  m_sender.set_loop(loop);
  for (auto& h : m_async) {
    uv_async_init(loop, &h, &Statistic::OnAsync);
    h.data = this;
  }
  m_report_timer = new StatTimer(loop, kReportTimerId);
  m_report_timer->SetListener(this);
  m_report_timer->InitTimer();
  m_save_timer = new StatTimer(loop, kSaveTimerId);
  m_save_timer->SetListener(this);
  m_save_timer->InitTimer();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = true;
  }
  m_cv.notify_all();
  uv_run(loop, UV_RUN_DEFAULT);
}

bool Statistic::start_host_loop() {
  if (!m_host_loop->start()) {
    m_host_loop.reset();
    m_sender.uninit();
    return false;
  }
  IStatChannelLoop* loop = m_host_loop.get();
  m_sender.set_poster([loop](std::function<void()> fn) { return loop->post(std::move(fn)); });
  std::lock_guard<std::mutex> lock(m_mutex);
  m_running = true;
  return true;
}

void Statistic::OnAsync(uv_async_t* h) {
  auto* self = static_cast<Statistic*>(h->data);
  self->handle(static_cast<Request>(h - self->m_async));
}

void Statistic::post(Request r) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Handles close on the worker only after the exit request, which is
  // posted under this lock once: no post can reach a closed handle.
  if (!m_running || m_exiting) return;
  if (r == kExit) m_exiting = true;
  if (r == kNetType) ++m_net_type_posts;
  if (m_host_loop != nullptr) {
    m_host_loop->post([this, r] { handle(r); });
    return;
  }
  uv_async_send(&m_async[r]);
}

void Statistic::run() { post(kRun); }
void Statistic::stop() { post(kStop); }
void Statistic::realtime_report() { post(kRealtime); }

bool Statistic::uninit() {
  bool joined = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    joined = m_running && !m_exiting;
  }
  if (m_host_loop != nullptr) {
    // The exit step runs on the loop; the loop ends once it has.
    if (joined) {
      std::promise<void> exited;
      std::future<void> done = exited.get_future();
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_exiting = true;
      }
      if (m_host_loop->post([this, &exited] {
            on_exit();
            exited.set_value();
          })) {
        done.wait();
      }
    }
    m_host_loop->stop();
    m_host_loop.reset();
  } else if (joined) {
    post(kExit);
  }
  if (m_thread.joinable()) m_thread.join();
  if (m_loop != nullptr) {
    CloseUvLoop(m_loop);
    delete m_loop;
    m_loop = nullptr;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_running = false;
  return true;
}

bool Statistic::is_running() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_running && !m_exiting;
}

qjstat::GateState Statistic::gate_state() const {
  qjstat::GateState s;
  s.report_switch = m_report_switch.load();
  s.force = m_force_switch.load();
  s.allowed = m_allowed_net_type.load();
  s.current = m_current_net_type.load();
  s.accumulated = m_accumulated;
  return s;
}

void Statistic::handle(Request r) {
  const uint64_t now = static_cast<uint64_t>(now_ms() / 1000);
  switch (r) {
    case kRun:
      m_manager.load();
      if (m_host_loop != nullptr) {
        m_host_loop->start_timer(kReportTimerId, m_report_delay, m_report_interval,
                                 [this] { OnStatTimerCallBack(nullptr, kReportTimerId); });
        m_host_loop->start_timer(kSaveTimerId, kSaveIntervalMs, kSaveIntervalMs,
                                 [this] { OnStatTimerCallBack(nullptr, kSaveTimerId); });
      } else if (m_report_timer != nullptr && m_save_timer != nullptr) {
        m_report_timer->StartTimer(m_report_delay, m_report_interval);
        m_save_timer->StartTimer(kSaveIntervalMs, kSaveIntervalMs);
      }
      break;
    case kStop:
      if (m_host_loop != nullptr) {
        m_host_loop->stop_timer(kReportTimerId);
        m_host_loop->stop_timer(kSaveTimerId);
      } else if (m_report_timer != nullptr && m_save_timer != nullptr) {
        m_report_timer->StopTimer();
        m_save_timer->StopTimer();
      }
      break;
    case kExit:
      on_exit();
      break;
    case kNetType:
      if (qjstat::gate_open(gate_state())) m_manager.process_report(now, m_force_switch.load(), -1);
      break;
    case kRealtime: {
      const qjstat::GateDecision d = qjstat::realtime_step(gate_state());
      if (!d.report) break;
      m_manager.save();
      save_sequence();
      m_accumulated = d.accumulated;
      m_manager.process_report(now, m_force_switch.load(), d.cap);
      break;
    }
    case kRequests:
      break;
  }
}

void Statistic::on_exit() {
  if (m_report_timer != nullptr) m_report_timer->UninitTimer();
  if (m_save_timer != nullptr) m_save_timer->UninitTimer();
  m_report_timer = nullptr;
  m_save_timer = nullptr;
  if (m_host_loop != nullptr) {
    m_host_loop->stop_timer(kReportTimerId);
    m_host_loop->stop_timer(kSaveTimerId);
  } else {
    for (Request r : {kRun, kStop, kNetType, kRealtime, kExit}) {
      uv_close(reinterpret_cast<uv_handle_t*>(&m_async[r]), nullptr);
    }
  }
  m_manager.save();
  m_seq_dirty.store(false);
  if (!m_seq_file.empty()) write_seq_id_file(m_seq_file, m_seq_id.load());
  m_sender.uninit();
}

void Statistic::OnStatTimerCallBack(StatTimer*, int id) {
  if (id == kReportTimerId) {
    ++m_report_expiries;
    const qjstat::GateDecision d = qjstat::report_timer_step(gate_state(), m_report_interval);
    m_accumulated = d.accumulated;
    if (d.report) {
      m_manager.process_report(static_cast<uint64_t>(now_ms() / 1000), m_force_switch.load(),
                               d.cap);
    }
  } else if (id == kSaveTimerId) {
    m_manager.save();
    save_sequence();
  }
}

void Statistic::save_sequence() {
  if (m_seq_file.empty() || !m_seq_dirty.exchange(false)) return;
  if (!write_seq_id_file(m_seq_file, m_seq_id.load())) m_seq_dirty.store(true);  // try again later
}

bool Statistic::track_event(const char* key, const char* attribute1, const char* attribute2,
                            uint32_t cost1, uint32_t cost2, uint32_t cost3, uint32_t cost4,
                            const char* ext_data) {
  ReportNode* node =
      m_factory.create_event_node(key, attribute1, attribute2, cost1, cost2, cost3, cost4, ext_data,
                                  static_cast<uint64_t>(now_ms() / 1000));
  if (node == nullptr) return false;
  const bool ok = m_manager.add_report(node);
  node->release();
  return ok;
}

bool Statistic::track_heartbeat(const char* key, uint32_t heartbeat_id, HeartbeatStatus status,
                                const char* ext_data) {
  ReportNode* node = m_factory.create_heartbeat_node(key, heartbeat_id, status, ext_data,
                                                     static_cast<uint64_t>(now_ms() / 1000));
  if (node == nullptr) return false;
  const bool ok = m_manager.add_report(node);
  node->release();
  return ok;
}

uint32_t Statistic::generate_seq_id() {
  uint32_t cur = m_seq_id.load();
  uint32_t next;
  do {
    next = cur + 1;  // wraps modulo 2^32
    if (next < 1001) next = 1000;
  } while (!m_seq_id.compare_exchange_weak(cur, next));
  m_seq_dirty.store(true);
  return next;
}

void Statistic::set_guid(const char* guid) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_guid = Str(guid);
}

std::string Statistic::get_guid() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_guid;
}

PacketIdentity Statistic::packet_identity() const {
  PacketIdentity id;
  id.product_id = m_product_id;
  id.product_version = m_product_version;
  id.service_id = m_service_id;
  id.service_version = m_service_version;
  id.peer_id = m_peer_id;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    id.guid = m_guid;
  }
  id.user_id = static_cast<uint32_t>(m_user_id);
  id.ext_data = m_ext_data;
  return id;
}

void Statistic::set_current_net_type(uint32_t type) {
  const uint32_t old = m_manager.get_current_net_type();
  m_manager.set_current_net_type(type);
  m_current_net_type.store(type);
  if (type == 2 && old != 2) post(kNetType);
}

bool Statistic::write_seq_id_file(const std::string& path, uint32_t id) {
  unsigned char bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(id >> (8 * i));
  return qjstat_write_file_atomic(path, bytes, sizeof(bytes));
}

bool Statistic::read_seq_id_file(const std::string& path, uint32_t& id) {
  QJStatAutoFile file(path.c_str(), "rb");
  if (file == nullptr) return false;
  unsigned char bytes[4];
  if (std::fread(bytes, 1, 4, file) != 4) return false;
  id = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
       static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  return true;
}
