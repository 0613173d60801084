// Logger back end: the configuration, starting and stopping the writer thread
// "eng_slog", writing queued lines to the log file and rotating it.
//
// The writer thread alone touches the file, the written-bytes counter and the
// compressor while it runs, under the file lock, which CheckUpdateConfig takes
// too; slog_finalize touches them only after joining the writer.
#include <sys/stat.h>
#include <unistd.h>
#include <uv.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "utility/log_compress.h"
#include "utility/pal_fs.h"
#include "utility/pal_time.h"
#include "utility/sd_dir.h"
#include "utility/slog.h"
#include "utility/slog_state.h"
#include "utility/thread_manager.h"
#include "utility/ufs.h"
#include "utility/uv_handle_close.h"

using namespace slog_detail;

namespace {

constexpr int64_t kMiB = 1048576;
// Bytes gathered before one write to the file.
constexpr size_t kWriteChunk = 64 * 1024;
// How long a wake-up's flush waits for the lines behind the first one.
constexpr uint64_t kGatherMs = 10;

struct _slog_config {
  char log_file[4096];
  int32_t log_level;
  int32_t flush_size;
  int32_t flush_interval;
  int32_t config_update_interval;
  int32_t max_log_size;
  int32_t max_log_count;
  bool tcp_switch;
  char tcp_ip[43];
  int32_t tcp_port;
  int32_t max_tcp_node_num;
  int32_t tcp_log_level;
  bool alloc_switch;
};

void get_default_config(_slog_config* config) {
  std::memset(config, 0, sizeof(*config));
  std::string file = get_log_save_path() + "/" + "server.log";
  std::snprintf(config->log_file, sizeof(config->log_file), "%s", file.c_str());
  config->log_level = SLOG_LEVEL_DEBUG;
  config->flush_size = 2097152;
  config->flush_interval = 5000;
  config->config_update_interval = 60;
  config->max_log_size = 80;
  config->max_log_count = 20;
  config->tcp_switch = false;
  std::snprintf(config->tcp_ip, sizeof(config->tcp_ip), "%s", "0.0.0.0");
  config->tcp_port = 55555;
  config->max_tcp_node_num = 4500;
  config->tcp_log_level = SLOG_LEVEL_INFO;
  config->alloc_switch = false;
}

// The writer thread's loop and handles.
struct SLogWriter {
  uv_loop_t loop;
  uv_async_t flush;
  uv_async_t exit;
  uv_timer_t timer;
  uv_timer_t gather;  // a wake-up's flush, a moment later
  bool ok = false;
  std::vector<char> out;  // bytes gathered for the next write
};

struct _slog_setting_ {
  _slog_config config;
  std::mutex config_mutex;
  std::string config_path;  // configuration-file mode only

  // Writer side, under file_mutex.
  std::mutex file_mutex;
  int64_t written = 0;  // bytes written to the current file
  int file_state = 0;   // 0 none, 1 open, negative: the last open failed (-error)
  uint32_t fd = 0;
  std::unique_ptr<QuicklzCompress> compressor;  // release mode only
  uint32_t last_reload_s = 0;
};
_slog_setting_ g_slog_setting;

// Start and stop are serialised by this lock.
std::mutex g_control_mutex;

std::mutex g_is_running_mutex;
std::condition_variable g_is_running_con_var;
bool g_is_running = false;

SLogWriter* g_writer = nullptr;
pthread_t g_writer_thread;
std::atomic<slog_create_task_func> g_create_task_hook{nullptr};

_slog_config CurrentConfig() {
  std::lock_guard<std::mutex> lock(g_slog_setting.config_mutex);
  return g_slog_setting.config;
}

void InstallConfig(const _slog_config& config) {
  std::lock_guard<std::mutex> lock(g_slog_setting.config_mutex);
  g_slog_setting.config = config;
}

void SetThreshold(int32_t level) {
  {
    std::lock_guard<std::mutex> lock(g_slog_setting.config_mutex);
    g_slog_setting.config.log_level = level;
  }
  g_log_level.store(level);
}

std::string Trimmed(const char* text) {
  const char* b = text;
  while (*b == ' ' || *b == '\t' || *b == '\r' || *b == '\n') ++b;
  const char* e = b + std::strlen(b);
  while (e > b && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r' || e[-1] == '\n')) --e;
  return std::string(b, e);
}

std::string FirstWord(const char* text, size_t max) {
  char word[64] = {0};
  if (std::sscanf(text, "%63s", word) != 1) return std::string();
  return std::string(word, std::min(max, std::strlen(word)));
}

int32_t ClampedProduct(const char* text, int64_t factor) {
  int64_t v = static_cast<int64_t>(std::atoll(text)) * factor;
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Reads the key=value configuration file over `config`.
void get_config_from_file(const char* path, _slog_config* config) {
  SDAutoFile file(path, "r");
  if (file.get() == nullptr) return;
  logger_printf("*slog conf path:%s \n", path);
  std::string folder = SdDir(path, true).GetPath();
  char line[1024];
  while (std::fgets(line, sizeof(line), file.get()) != nullptr) {
    const char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\n' || *p == '\r' || *p == '#' || *p == '/' || *p == '\0') continue;
    char* save = nullptr;
    char* key = strtok_r(line, "=", &save);
    char* value = key != nullptr ? strtok_r(nullptr, "=", &save) : nullptr;
    if (key == nullptr || value == nullptr) continue;

    if (std::strcmp(key, "slog_level") == 0) {
      config->log_level = get_log_level(FirstWord(value, 63).c_str());
    } else if (std::strcmp(key, "slog_log_name") == 0) {
      std::string name_text = Trimmed(value);
      auto dir = std::make_unique<SdDir>(folder.c_str(), static_cast<const char**>(nullptr));
      const char* name = nullptr;
      if (!name_text.empty() && dir->cd(name_text.c_str(), &name) == 0 && name != nullptr &&
          name[0] != '\0') {
        const char* full = dir->GetFullPath(name);
        if (full != nullptr) {
          std::snprintf(config->log_file, sizeof(config->log_file), "%s", full);
          logger_printf("*log file path:%s \n", config->log_file);
        }
      }
    } else if (std::strcmp(key, "slog_log_maxsize") == 0) {
      // A file that rotates after every line would keep almost nothing.
      int32_t mib = ClampedProduct(value, 1);
      if (mib > 0) config->max_log_size = mib;
    } else if (std::strcmp(key, "slog_log_maxcount") == 0) {
      config->max_log_count = ClampedProduct(value, 1);
    } else if (std::strcmp(key, "slog_flush_size") == 0) {
      config->flush_size = ClampedProduct(value, 1024);
    } else if (std::strcmp(key, "slog_flush_interval") == 0) {
      config->flush_interval = std::max<int32_t>(0, ClampedProduct(value, 1000));
    } else if (std::strcmp(key, "config_update_interval") == 0) {
      config->config_update_interval = ClampedProduct(value, 1);
    } else if (std::strcmp(key, "alloc_switch") == 0) {
      config->alloc_switch = std::atoi(value) != 0;
    } else if (std::strcmp(key, "slog_tcp_switch") == 0) {
      config->tcp_switch = std::atoi(value) != 0;
    } else if (std::strcmp(key, "slog_tcp_ip") == 0) {
      std::snprintf(config->tcp_ip, sizeof(config->tcp_ip), "%s", FirstWord(value, 40).c_str());
    } else if (std::strcmp(key, "slog_tcp_port") == 0) {
      config->tcp_port = std::atoi(value);
    } else if (std::strcmp(key, "max_tcp_node_num") == 0) {
      config->max_tcp_node_num = std::atoi(value);
    } else if (std::strcmp(key, "tcp_log_level") == 0) {
      config->tcp_log_level = std::atoi(value);
    }
  }
}

// "%s.%d": the numbered file `number` of `log_file`.
std::string NumberedName(const char* log_file, int number) {
  return std::string(log_file) + "." + std::to_string(number);
}

// Moves the log file to number 1, after shifting the older numbers up and
// removing the oldest, so at most max_log_count files remain.
void increase_log_file_number(const _slog_config& config) {
  int count = config.max_log_count;
  if (count > 0) {
    if (count - 1 >= 1) ::unlink(NumberedName(config.log_file, count - 1).c_str());
    for (int k = count - 2; k >= 1; --k) {
      ::rename(NumberedName(config.log_file, k).c_str(),
               NumberedName(config.log_file, k + 1).c_str());
    }
  }
  ::rename(config.log_file, NumberedName(config.log_file, 1).c_str());
}

// Opens the log file; on failure stores and returns the negative error.
// Called with the file lock held (or before the writer runs).
int open_slog_file(const char* tag, const _slog_config& config) {
  uint32_t fd = 0;
  // Logs name tasks and paths: the user's alone, whatever the umask, and
  // a file an older build left open to others is closed too.
  int32_t r = pal_open_ex(config.log_file, O_FS_RDWR | O_FS_CREATE, fd, PAL_FS_MODE_PRIVATE);
  if (r == 0) ::fchmod(static_cast<int>(fd), PAL_FS_MODE_PRIVATE);
  if (r != 0) {
    g_slog_setting.file_state = -r;
    std::fprintf(stderr, "ERROR!!! [%s] open log file=%s failed.%d:%s.", tag, config.log_file, r,
                 std::strerror(r));
    return -r;
  }
  g_slog_setting.fd = fd;
  g_slog_setting.file_state = 1;
  if (config.alloc_switch && config.max_log_size > 0) {
    pal_alloc_file_size(fd, static_cast<uint64_t>(config.max_log_size) * kMiB);
  }
  return 0;
}

// Cuts the open file to the bytes written and closes it.
void CloseLogFile() {
  if (g_slog_setting.file_state > 0) {
    if (::ftruncate(static_cast<int>(g_slog_setting.fd), g_slog_setting.written) != 0) {
      std::fprintf(stderr, "ERROR!!! truncate log file failed.%d:%s.", errno, std::strerror(errno));
    }
    pal_close_ex(g_slog_setting.fd);
  }
  g_slog_setting.file_state = 0;
  g_slog_setting.fd = 0;
}

// Writes the gathered bytes; the counter grows by what reached the file.
void WriteOut(SLogWriter* w) {
  const char* p = w->out.data();
  size_t left = w->out.size();
  while (left > 0 && g_slog_setting.file_state > 0) {
    ssize_t n = ::write(static_cast<int>(g_slog_setting.fd), p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    g_slog_setting.written += n;
    p += n;
    left -= static_cast<size_t>(n);
  }
  w->out.clear();
}

void Gather(SLogWriter* w, const char* data, size_t n) {
  if (w->out.size() + n > kWriteChunk) WriteOut(w);
  w->out.insert(w->out.end(), data, data + n);
  if (w->out.size() >= kWriteChunk) WriteOut(w);
}

// Writes every queued line to the file, oldest first, rotating by size.
void flush_buffer_to_file(SLogWriter* w) {
  uint32_t count = 0;
  LogDataNode* node = getDataNodeList(&count);
  std::lock_guard<std::mutex> lock(g_slog_setting.file_mutex);
  _slog_config config = CurrentConfig();
  const int64_t max_bytes = static_cast<int64_t>(config.max_log_size) * kMiB;

  if (g_slog_setting.file_state == 0 && node != nullptr) {
    std::fprintf(stderr, "ERROR!!! open log file=%s failed.", config.log_file);
  }
  while (node != nullptr) {
    LogDataNode* next = node->next;
    if (g_slog_setting.file_state > 0) {
      if (g_slog_setting.compressor) {
        QuicklzCompress* c = g_slog_setting.compressor.get();
        if (c->compress_qlz(node->data(), node->len, QuicklzCompress::easy_trans) &&
            c->out != nullptr && c->out->length() > 0) {
          Gather(w, c->out->cstr(), c->out->length());
        }
      } else {
        Gather(w, node->data(), node->len);
      }
    } else if (g_slog_setting.file_state < 0) {
      std::fwrite(node->data(), 1, node->len, stdout);
    }
    AccountTakenLine(node->len);
    destroyDataNode(node);
    node = next;

    if (g_slog_setting.written + static_cast<int64_t>(w->out.size()) >= max_bytes) {
      WriteOut(w);
      g_slog_setting.written = 0;
      if (config.log_file[0] != '\0' && g_slog_setting.file_state > 0) {
        ::fdatasync(static_cast<int>(g_slog_setting.fd));
        pal_close_ex(g_slog_setting.fd);
        g_slog_setting.file_state = 0;
        if (g_slog_setting.compressor) g_slog_setting.compressor->reset();
        increase_log_file_number(config);
        open_slog_file("rename_log_file", config);
      }
    }
    if (g_slog_setting.file_state == 0) {
      // No file any more: the rest of the batch has nowhere to go.
      while (node != nullptr) {
        LogDataNode* rest = node->next;
        AccountTakenLine(node->len);
        destroyDataNode(node);
        node = rest;
      }
    }
  }
  // The lines are in the page cache once written, so a killed process
  // leaves them readable; a log is no progress record, so it is not synced
  // per flush (only a finished file is, at rotation).
  if (g_slog_setting.file_state > 0) WriteOut(w);
}

void OnGatherTimer(uv_timer_t* handle) {
  flush_buffer_to_file(static_cast<SLogWriter*>(handle->data));
}

// A wake-up comes with the first line queued after a flush. The flush waits
// a moment, so that the lines a busy thread logs right behind it go in the
// same pass: taken at once, each pass would carry a line or two and every
// one of them would cost the logging thread a wake-up of this thread.
void OnFlushAsync(uv_async_t* handle) {
  auto* w = static_cast<SLogWriter*>(handle->data);
  if (uv_is_active(reinterpret_cast<uv_handle_t*>(&w->gather)) == 0) {
    uv_timer_start(&w->gather, OnGatherTimer, kGatherMs, 0);
  }
}

void OnFlushTimer(uv_timer_t* handle) {
  flush_buffer_to_file(static_cast<SLogWriter*>(handle->data));
}

void OnExitAsyncCb(uv_async_t* handle) {
  auto* w = static_cast<SLogWriter*>(handle->data);
  if (is_tcp_server_init.load() && tcp_server_uninit != nullptr) tcp_server_uninit();
  is_tcp_server_init.store(false);
  SetWriterWakeup(nullptr);
  uv_close(reinterpret_cast<uv_handle_t*>(&w->exit), nullptr);
  uv_close(reinterpret_cast<uv_handle_t*>(&w->flush), nullptr);
  uv_timer_stop(&w->timer);
  uv_close(reinterpret_cast<uv_handle_t*>(&w->timer), nullptr);
  uv_timer_stop(&w->gather);
  uv_close(reinterpret_cast<uv_handle_t*>(&w->gather), nullptr);
}

void SetRunning(bool running) {
  std::lock_guard<std::mutex> lock(g_is_running_mutex);
  g_is_running = running;
  g_is_running_con_var.notify_all();
}

void* flush_thread(void* arg) {
  auto* w = static_cast<SLogWriter*>(arg);
  qj_set_thread_name("eng_slog");
  _slog_config config = CurrentConfig();
  w->out.reserve(kWriteChunk);
  w->ok = uv_loop_init(&w->loop) == 0;
  if (w->ok) {
    w->flush.data = w;
    w->exit.data = w;
    w->timer.data = w;
    w->gather.data = w;
    bool flush_ok = uv_async_init(&w->loop, &w->flush, OnFlushAsync) == 0;
    bool exit_ok = uv_async_init(&w->loop, &w->exit, OnExitAsyncCb) == 0;
    bool timer_ok = uv_timer_init(&w->loop, &w->timer) == 0;
    bool gather_ok = uv_timer_init(&w->loop, &w->gather) == 0;
    if (flush_ok && exit_ok && timer_ok && gather_ok) {
      uv_timer_start(&w->timer, OnFlushTimer, 0, static_cast<uint64_t>(config.flush_interval));
    } else {
      // Give back what was made; the thread then only writes once at the end.
      if (flush_ok) uv_close(reinterpret_cast<uv_handle_t*>(&w->flush), nullptr);
      if (exit_ok) uv_close(reinterpret_cast<uv_handle_t*>(&w->exit), nullptr);
      if (timer_ok) uv_close(reinterpret_cast<uv_handle_t*>(&w->timer), nullptr);
      if (gather_ok) uv_close(reinterpret_cast<uv_handle_t*>(&w->gather), nullptr);
      uv_run(&w->loop, UV_RUN_DEFAULT);
      CloseUvLoop(&w->loop);
      w->ok = false;
    }
  }
  if (w->ok && tcp_server_init != nullptr && tcp_server_set_config != nullptr &&
      tcp_server_output_str_to_buffer != nullptr && tcp_server_uninit != nullptr) {
    tcp_server_init(&w->loop);
    is_tcp_server_init.store(true);
  }
  {
    std::lock_guard<std::mutex> lock(g_slog_setting.file_mutex);
    g_slog_setting.last_reload_s = pal_current_tick();
  }
  if (w->ok) SetWriterWakeup(&w->flush);
  SetRunning(true);
  if (w->ok) {
    uv_run(&w->loop, UV_RUN_DEFAULT);
    CloseUvLoop(&w->loop);
  }
  flush_buffer_to_file(w);
  return nullptr;
}

// Starts the writer thread. 0 or the system error.
int StartWriter() {
  auto* w = new (std::nothrow) SLogWriter();
  if (w == nullptr) return ENOMEM;
  slog_create_task_func hook = g_create_task_hook.load();
  pthread_t tid{};
  int32_t r =
      hook != nullptr ? hook(flush_thread, 0, w, &tid) : pal_create_task(flush_thread, 0, w, &tid);
  if (r != 0) {
    delete w;
    std::fprintf(stderr, "ERROR!!! create flush thread failed. %d:%s. log file is off !!!\n", r,
                 std::strerror(r));
    return r;
  }
  g_writer = w;
  g_writer_thread = tid;
  g_writer_started.store(true);
  // Return once the writer listens, so lines logged from here on wake it.
  std::unique_lock<std::mutex> lock(g_is_running_mutex);
  g_is_running_con_var.wait(lock, [] { return g_is_running; });
  return 0;
}

// After a failed writer start: back to the prepared state without a file.
void AbandonStart() {
  SetThreshold(SLOG_LEVEL_NOLOG);
  std::lock_guard<std::mutex> lock(g_slog_setting.file_mutex);
  CloseLogFile();
  g_slog_setting.compressor.reset();
}

void print_config() {
  _slog_config c = CurrentConfig();
  char stamp[32];
  int n = FormatTimeStamp(stamp, sizeof(stamp));
  char body[8192];
  int m = std::snprintf(
      body, sizeof(body),
      "[SLOG INIT]current config of SLOG:log_level=%d,tcp_switch=%d,tcp_ip=%s,tcp_port=%d,"
      "tcp_log_level=%d,log_file=%s,max_log_size=%d(M),max_log_count=%d,flush_size=%d,"
      "flush_interval=%d,config_update_interval=%d,max_tcp_node_num=%d,alloc_switch=%d",
      g_log_level.load(), c.tcp_switch ? 1 : 0, c.tcp_ip, c.tcp_port, c.tcp_log_level,
      c.log_file[0] != '\0' ? c.log_file : "stdout", c.max_log_size, c.max_log_count, c.flush_size,
      c.flush_interval, c.config_update_interval, c.max_tcp_node_num, c.alloc_switch ? 1 : 0);
  std::string line(stamp, n);
  line.append(body, std::clamp(m, 0, static_cast<int>(sizeof(body)) - 1));
  QueueOwnLine(line.data(), static_cast<uint32_t>(line.size()));
}

// Back to a fresh configuration before a start (step shared by both modes).
void ResetForStart(int32_t threshold) {
  _slog_config defaults;
  get_default_config(&defaults);
  {
    std::lock_guard<std::mutex> file_lock(g_slog_setting.file_mutex);
    g_slog_setting.config_path.clear();
    g_slog_setting.file_state = 0;
    g_slog_setting.fd = 0;
    g_slog_setting.written = 0;
    g_slog_setting.compressor.reset();
  }
  std::lock_guard<std::mutex> lock(gs_flush_thread_usage_mutex);
  InstallConfig(defaults);
  g_tcp_log_level.store(defaults.tcp_log_level);
  g_finalized.store(false);
  SetThreshold(threshold);
}

void FinalizeLocked() {
  if (!g_writer_started.load()) return;
  char stamp[32];
  int n = FormatTimeStamp(stamp, sizeof(stamp));
  char body[128];
  int m = std::snprintf(body, sizeof(body), "[SLOG UNINIT]...%d Bytes pend when finalize called.",
                        static_cast<int>(std::min<uint64_t>(slog_queued_bytes(), INT32_MAX)));
  std::string line(stamp, n);
  line.append(body, std::clamp(m, 0, static_cast<int>(sizeof(body)) - 1));
  {
    std::lock_guard<std::mutex> lock(gs_flush_thread_usage_mutex);
    if (slog_watcher_func watcher = s_func_watcher.load()) {
      watcher(line.data(), static_cast<int>(line.size()));
    }
    if (!g_finalized.load()) {
      if (LogDataNode* node =
              MakeLineNode(line.data(), static_cast<uint32_t>(line.size()), SLOG_LEVEL_INFO)) {
        addDataNode(node);
      }
    }
    g_finalized.store(true);
    SetThreshold(SLOG_LEVEL_NOLOG);
    g_tcp_log_level.store(SLOG_LEVEL_NOLOG);
    s_func_watcher.store(nullptr);
  }
  {
    std::unique_lock<std::mutex> lock(g_is_running_mutex);
    g_is_running_con_var.wait(lock, [] { return g_is_running; });
  }
  SLogWriter* w = g_writer;
  if (w->ok) uv_async_send(&w->exit);
  pal_finish_task(g_writer_thread);
  delete w;
  g_writer = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_slog_setting.file_mutex);
    CloseLogFile();
    if (g_slog_setting.compressor) g_slog_setting.compressor->reset();
    g_slog_setting.compressor.reset();
  }
  SetRunning(false);
  g_writer_started.store(false);
  std::lock_guard<std::mutex> lock(gs_flush_thread_usage_mutex);
  is_tcp_server_init.store(false);
  tcp_server_init = nullptr;
  tcp_server_set_config = nullptr;
  tcp_server_output_str_to_buffer = nullptr;
  tcp_server_uninit = nullptr;
}

int ReleaseInitLocked(const char* path, int max_count, int max_size_mb) {
  if (g_writer_started.load()) return -1;
  ResetForStart(SLOG_LEVEL_NOLOG);
  if (path == nullptr) return -2;

  const char* name = nullptr;
  auto dir = std::make_unique<SdDir>(path, &name);
  if (name == nullptr || name[0] == '\0' || dir->Length() <= 0) return -3;
  std::string folder = dir->GetPath();
  const char* full = dir->GetFullPath(name);
  if (full == nullptr) return -3;
  std::string log_file = full;
  ufs::mkpath(folder.c_str(), 0700);

  _slog_config config = CurrentConfig();
  std::snprintf(config.log_file, sizeof(config.log_file), "%s", log_file.c_str());
  if (max_count > 0) config.max_log_count = max_count;
  if (max_size_mb > 0) config.max_log_size = max_size_mb;
  InstallConfig(config);

  {
    std::lock_guard<std::mutex> lock(g_slog_setting.file_mutex);
    g_slog_setting.compressor = std::make_unique<QuicklzCompress>();
    if (pal_file_exist(config.log_file)) increase_log_file_number(config);
    int r = open_slog_file("", config);
    if (r != 0) {
      g_slog_setting.compressor.reset();
      return r;
    }
  }
  SetThreshold(SLOG_LEVEL_INFO);
  int r = StartWriter();
  if (r != 0) {
    AbandonStart();
    return -r;
  }
  print_config();
  return 0;
}

}  // namespace

// --- Start and stop ---

int slog_release_log(bool on, const char* path, int max_count, int max_size_mb) {
  std::lock_guard<std::mutex> lock(g_control_mutex);
  FinalizeLocked();
  if (!on) return 0;
  return ReleaseInitLocked(path, max_count, max_size_mb);
}

int slog_release_init(const char* path, int max_count, int max_size_mb) {
  std::lock_guard<std::mutex> lock(g_control_mutex);
  return ReleaseInitLocked(path, max_count, max_size_mb);
}

int slog_init(const char* config_path) {
  std::lock_guard<std::mutex> lock(g_control_mutex);
  if (g_writer_started.load()) return -1;
  ResetForStart(SLOG_LEVEL_DEBUG);

  if (config_path == nullptr || config_path[0] == '\0') {
    std::fprintf(stderr, "WARN!!! slog config file is invalid !!!\n");
  } else {
    const char* name = nullptr;
    auto dir = std::make_unique<SdDir>(config_path, &name);
    const char* full = (name != nullptr && name[0] != '\0' && dir->Length() > 0)
                           ? dir->GetFullPath(name)
                           : nullptr;
    // An unresolvable path starts no writer; lines keep waiting in the queue.
    if (full == nullptr) return 0;
    _slog_config config;
    get_default_config(&config);
    get_config_from_file(full, &config);
    InstallConfig(config);
    g_log_level.store(config.log_level);
    g_tcp_log_level.store(config.tcp_log_level);
    std::lock_guard<std::mutex> file_lock(g_slog_setting.file_mutex);
    g_slog_setting.config_path = full;
    if (config.log_file[0] != '\0') {
      if (pal_file_exist(config.log_file)) increase_log_file_number(config);
      open_slog_file("slog_init", config);
    }
  }
  int r = StartWriter();
  if (r != 0) {
    AbandonStart();
    return -r;
  }
  print_config();
  return 0;
}

void slog_finalize() {
  std::lock_guard<std::mutex> lock(g_control_mutex);
  FinalizeLocked();
}

bool slog_is_init() { return g_writer_started.load(); }

void CheckUpdateConfig() {
  if (!g_writer_started.load() || g_finalized.load()) return;
  std::lock_guard<std::mutex> lock(g_slog_setting.file_mutex);
  // A stop that got here first has closed the file; do not open it again.
  if (g_slog_setting.config_path.empty() || g_finalized.load()) return;
  uint32_t now = pal_current_tick();
  _slog_config config = CurrentConfig();
  if (static_cast<int64_t>(now) - g_slog_setting.last_reload_s <= config.config_update_interval) {
    return;
  }
  g_slog_setting.last_reload_s = now;
  if (g_slog_setting.file_state >= 0 &&
      (config.log_file[0] == '\0' || !pal_file_exist(config.log_file))) {
    CloseLogFile();
    if (config.log_file[0] != '\0') {
      // A new file: its bytes start at 0, so the count does too.
      g_slog_setting.written = 0;
      open_slog_file("flush_thread", config);
    }
  }
  get_config_from_file(g_slog_setting.config_path.c_str(), &config);
  InstallConfig(config);
  if (!g_finalized.load()) {
    g_log_level.store(config.log_level);
    g_tcp_log_level.store(config.tcp_log_level);
  }
}

// --- State queries ---

std::string get_slog_log_file_name() { return CurrentConfig().log_file; }

bool is_log_file_exist() {
  _slog_config config = CurrentConfig();
  {
    std::lock_guard<std::mutex> lock(g_slog_setting.file_mutex);
    if (g_slog_setting.file_state < 0) return true;
  }
  if (config.log_file[0] == '\0') return false;
  return pal_file_exist(config.log_file);
}

void slog_set_create_task_hook(slog_create_task_func hook) { g_create_task_hook.store(hook); }
