// Logger front end: levels, line formatting, the queue, stream lines,
// function names, the solo log and standard output. The writer thread, its
// configuration and the log files are in slog_writer.cpp.
#include "utility/slog.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "utility/log_filter.h"
#include "utility/mempool.h"
#include "utility/pal_fs.h"
#include "utility/pal_time.h"
#include "utility/slog_state.h"

namespace slog_detail {

std::atomic<int32_t> g_log_level{SLOG_LEVEL_TRACE};
std::atomic<int32_t> g_tcp_log_level{SLOG_LEVEL_INFO};
std::atomic<bool> g_finalized{false};
std::atomic<slog_watcher_func> s_func_watcher{nullptr};
std::atomic<bool> g_writer_started{false};
std::atomic<bool> is_tcp_server_init{false};
std::mutex gs_flush_thread_usage_mutex;

}  // namespace slog_detail

using namespace slog_detail;

int (*tcp_server_init)(void* loop) = nullptr;
int (*tcp_server_set_config)(const char* ip, int port, int max_node_num) = nullptr;
void (*tcp_server_output_str_to_buffer)(const char* text, int level) = nullptr;
void (*tcp_server_uninit)() = nullptr;

namespace {

// The queue of lines waiting for the writer, oldest first.
struct SLogQueue {
  std::mutex mutex;
  LogDataNode* oldest = nullptr;
  LogDataNode* newest = nullptr;
  uint32_t listed = 0;          // lines in the list
  uint32_t lines = 0;           // lines not yet written (listed + taken by the writer)
  uint64_t bytes = 0;           // bytes of those lines
  uv_async_t* flush = nullptr;  // the writer's wake-up, while it may be signalled
};
SLogQueue g_queue;

SLogThreadNumbers g_thread_numbers;

std::mutex g_solo_mutex;
char s_solo_out_path[260] = {0};

std::atomic<std::string (*)()> g_log_save_path_getter{nullptr};

// Drops the oldest lines while more wait than a writer that never comes
// should cost. Called with the queue lock held; returns the dropped chain.
LogDataNode* TrimWaitingLocked() {
  LogDataNode* dropped = nullptr;
  LogDataNode* dropped_tail = nullptr;
  while ((g_queue.listed > kSLogMaxWaitingLines || g_queue.bytes > kSLogMaxWaitingBytes) &&
         g_queue.oldest != nullptr && g_queue.oldest != g_queue.newest) {
    LogDataNode* node = g_queue.oldest;
    g_queue.oldest = node->next;
    g_queue.oldest->prev = nullptr;
    --g_queue.listed;
    --g_queue.lines;
    g_queue.bytes -= node->len;
    node->next = nullptr;
    node->prev = dropped_tail;
    if (dropped_tail != nullptr) {
      dropped_tail->next = node;
    } else {
      dropped = node;
    }
    dropped_tail = node;
  }
  return dropped;
}

void DestroyChain(LogDataNode* node) {
  while (node != nullptr) {
    LogDataNode* next = node->next;
    destroyDataNode(node);
    node = next;
  }
}

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

// Clamps a snprintf-style result to what the buffer holds.
int Clamp(int used, int added, int size) {
  if (added < 0) return used;
  int64_t total = static_cast<int64_t>(used) + added;
  return total > size - 1 ? size - 1 : static_cast<int>(total);
}

// Appends pieces to a line of `size` bytes, cutting where snprintf would
// cut them (the last byte stays for the terminator). The header of every
// line is made with it: snprintf's format parsing cost a busy thread more
// than the rest of the line.
struct LinePieces {
  char* buf;
  int size;
  int n;
  void Text(const char* text, size_t length) {
    const size_t room = static_cast<size_t>(size - 1 - n);
    const size_t k = length < room ? length : room;
    std::memcpy(buf + n, text, k);
    n += static_cast<int>(k);
  }
  void Text(const char* text) { Text(text, std::strlen(text)); }
  void Digits(unsigned long long value, bool negative) {
    char digits[24];
    int at = sizeof(digits);
    do {
      digits[--at] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    if (negative) digits[--at] = '-';
    Text(digits + at, sizeof(digits) - at);
  }
};

// " [thread][LEVEL][module][function:line] ", the module cut to 63
// characters, as " [%llu][%s][%.63s][%s:%d] " gives it.
int AppendHeader(char* buf, int size, int n, unsigned long long thread, const char* tag,
                 const char* module, const char* function, int line) {
  if (n >= size - 1) return n;
  LinePieces p{buf, size, n};
  p.Text(" [", 2);
  p.Digits(thread, false);
  p.Text("][", 2);
  p.Text(tag);
  p.Text("][", 2);
  p.Text(module, strnlen(module, 63));
  p.Text("][", 2);
  p.Text(function);
  p.Text(":", 1);
  p.Digits(line < 0 ? 0ull - static_cast<unsigned long long>(line)
                    : static_cast<unsigned long long>(line),
           line < 0);
  p.Text("] ", 2);
  buf[p.n] = '\0';
  return p.n;
}

// The text formatted by `format` as a string (no size limit).
std::string VFormat(const char* format, va_list ap) {
  char small[512];
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(small, sizeof(small), format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  if (n < static_cast<int>(sizeof(small))) return std::string(small, n);
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, ap);
  out.resize(n);
  return out;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string out = VFormat(format, ap);
  va_end(ap);
  return out;
}

bool HookStarted(int level) {
  return is_tcp_server_init.load() && tcp_server_output_str_to_buffer != nullptr &&
         level >= g_tcp_log_level.load();
}

}  // namespace

// --- Shared helpers ---

namespace slog_detail {

int FormatTimeStamp(char* buf, int size) {
  uint64_t ms = pal_current_time_ms();
  time_t seconds = static_cast<time_t>(ms / 1000);
  // The date and time up to the second, made once a second per thread: the
  // local time conversion (time zone rules, under the C library's lock)
  // cost more than the rest of a line.
  thread_local time_t made_for = static_cast<time_t>(-1);
  thread_local char made[32];
  thread_local int made_length = 0;
  if (seconds != made_for || made_length <= 0) {
    struct tm local;
    std::memset(&local, 0, sizeof(local));
    localtime_r(&seconds, &local);
    made_length =
        std::snprintf(made, sizeof(made), "%04d-%02d-%02d %02d:%02d:%02d:", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    if (made_length < 0 || made_length >= static_cast<int>(sizeof(made))) made_length = 0;
    made_for = seconds;
  }
  if (size <= 0) return 0;
  int n = std::min(made_length, size - 1);
  std::memcpy(buf, made, static_cast<size_t>(n));
  const int milli = static_cast<int>(ms % 1000);
  const char digits[3] = {static_cast<char>('0' + milli / 100),
                          static_cast<char>('0' + milli / 10 % 10),
                          static_cast<char>('0' + milli % 10)};
  for (char digit : digits) {
    if (n < size - 1) buf[n++] = digit;
  }
  buf[n] = '\0';
  return n;
}

LogDataNode* MakeLineNode(const char* text, uint32_t n, int32_t level) {
  LogDataNode* node = createDataNode(n + 2, level);
  if (node == nullptr) return nullptr;
  std::memcpy(node->data(), text, n);
  node->data()[n] = '\n';
  node->data()[n + 1] = '\0';
  node->len = n + 1;
  return node;
}

void QueueOwnLine(const char* text, uint32_t n) {
  std::lock_guard<std::mutex> lock(gs_flush_thread_usage_mutex);
  if (slog_watcher_func watcher = s_func_watcher.load()) watcher(text, static_cast<int>(n));
  if (g_finalized.load()) return;
  if (LogDataNode* node = MakeLineNode(text, n, SLOG_LEVEL_INFO)) addDataNode(node);
}

void SetWriterWakeup(uv_async_t* flush) {
  std::lock_guard<std::mutex> lock(g_queue.mutex);
  g_queue.flush = flush;
  if (flush != nullptr && g_queue.listed > 0) uv_async_send(flush);
}

void AccountTakenLine(uint32_t len) {
  std::lock_guard<std::mutex> lock(g_queue.mutex);
  if (g_queue.lines > 0) --g_queue.lines;
  g_queue.bytes -= std::min<uint64_t>(g_queue.bytes, len);
}

}  // namespace slog_detail

// --- Levels ---

const char* get_log_level_tag(int level) {
  switch (level) {
    case SLOG_LEVEL_TRACE:
      return "TRACE";
    case SLOG_LEVEL_DEBUG:
      return "DEBUG";
    case SLOG_LEVEL_INFO:
      return "INFO";
    case SLOG_LEVEL_WARN:
      return "WARN";
    case SLOG_LEVEL_ERROR:
      return "ERROR";
    case SLOG_LEVEL_NOLOG:
      return "NOLOG";
    default:
      return "UNKNOWN";
  }
}

int get_log_level(const char* text) {
  if (text == nullptr) return SLOG_LEVEL_DEBUG;
  static const char* const kNames[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR"};
  for (int i = 0; i < 5; ++i) {
    if (std::strcmp(text, kNames[i]) == 0) return i;
  }
  return SLOG_LEVEL_DEBUG;
}

// --- Writing lines ---

void slog_set_watcher(slog_watcher_func watcher) { s_func_watcher.store(watcher); }

void slog_printf(int level, int flag, const void* object, int line, const char* function,
                 SLogId& id, const char* format, ...) {
  if (id.level.load(std::memory_order_relaxed) < 0) log_filter_update_level(id);
  int32_t cached = id.level.load(std::memory_order_relaxed);
  if (cached >= 0 && level < cached) return;

  slog_watcher_func watcher = s_func_watcher.load();
  bool queue = level >= g_log_level.load() && !g_finalized.load();
  if (!queue && watcher == nullptr) return;

  char buf[kSLogLineBufferSize];
  const int size = kSLogLineBufferSize;
  int n = FormatTimeStamp(buf, size);
  if (flag == 0 || flag == 1) {
    unsigned long long thread = get_thread_id();
    const char* tag = get_log_level_tag(level);
    if (flag == 0) {
      n = AppendHeader(buf, size, n, thread, tag, OrEmpty(id.name), OrEmpty(function), line);
    } else {
      int added = std::snprintf(buf + n, size - n, " [%llu][%s][%.63s][%s:%d][%p] ", thread, tag,
                                OrEmpty(id.name), OrEmpty(function), line, object);
      n = Clamp(n, added, size);
    }
  }
  if (n < size - 1 && format != nullptr) {
    va_list ap;
    va_start(ap, format);
    int added = std::vsnprintf(buf + n, size - n, format, ap);
    va_end(ap);
    n = Clamp(n, added, size);
  }
  buf[n] = '\0';

  if (watcher != nullptr) watcher(buf, n);
  if (!queue) return;

  LogDataNode* node = MakeLineNode(buf, static_cast<uint32_t>(n), level);
  std::lock_guard<std::mutex> lock(gs_flush_thread_usage_mutex);
  if (g_finalized.load()) {
    destroyDataNode(node);
    return;
  }
  if (node != nullptr) addDataNode(node);
  if (HookStarted(level)) tcp_server_output_str_to_buffer(buf, level);
}

// --- Queue ---

LogDataNode* createDataNode(uint32_t capacity, int32_t level) {
  if (capacity > UINT32_MAX - sizeof(LogDataNode)) return nullptr;
  void* block = nullptr;
  if (pal_malloc(static_cast<uint32_t>(sizeof(LogDataNode)) + capacity, &block) != 0) {
    return nullptr;
  }
  auto* node = static_cast<LogDataNode*>(block);
  node->prev = nullptr;
  node->next = nullptr;
  node->len = 0;
  node->level = level;
  return node;
}

void destroyDataNode(LogDataNode* node) { pal_free(node); }

void addDataNode(LogDataNode* node) {
  LogDataNode* dropped = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_queue.mutex);
    // The writer takes the whole queue at each wake-up, so only the line
    // that finds it empty needs to wake it: the lines behind it go with the
    // same pass. A signal per line cost the logging thread a system call
    // and the writer a wake-up for every line.
    const bool was_empty = g_queue.oldest == nullptr;
    node->next = nullptr;
    node->prev = g_queue.newest;
    if (g_queue.newest != nullptr) {
      g_queue.newest->next = node;
    } else {
      g_queue.oldest = node;
    }
    g_queue.newest = node;
    ++g_queue.listed;
    ++g_queue.lines;
    g_queue.bytes += node->len;
    if (!g_writer_started.load()) dropped = TrimWaitingLocked();
    if (was_empty && g_queue.flush != nullptr) uv_async_send(g_queue.flush);
  }
  DestroyChain(dropped);
}

LogDataNode* getDataNodeList(uint32_t* count) {
  std::lock_guard<std::mutex> lock(g_queue.mutex);
  LogDataNode* list = g_queue.oldest;
  if (count != nullptr) *count = g_queue.listed;
  g_queue.oldest = nullptr;
  g_queue.newest = nullptr;
  g_queue.listed = 0;
  return list;
}

void clearDataNodeList() {
  LogDataNode* list;
  {
    std::lock_guard<std::mutex> lock(g_queue.mutex);
    list = g_queue.oldest;
    g_queue.oldest = nullptr;
    g_queue.newest = nullptr;
    g_queue.listed = 0;
    g_queue.lines = 0;
    g_queue.bytes = 0;
  }
  DestroyChain(list);
}

uint32_t slog_queued_lines() {
  std::lock_guard<std::mutex> lock(g_queue.mutex);
  return g_queue.lines;
}

uint64_t slog_queued_bytes() {
  std::lock_guard<std::mutex> lock(g_queue.mutex);
  return g_queue.bytes;
}

// --- Thread numbers ---

uint64_t SLogThreadNumbers::Get() {
  pthread_t self = pthread_self();
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_numbers.find(self);
  if (it != m_numbers.end()) return it->second;
  uint64_t number = m_numbers.size();
  m_numbers.emplace(self, number);
  return number;
}

uint64_t get_thread_id() { return g_thread_numbers.Get(); }

// --- Log folder ---

std::string get_log_save_path() {
  std::string (*getter)() = g_log_save_path_getter.load();
  if (getter != nullptr) {
    std::string path = getter();
    if (!path.empty()) return path;
  }
  return "./";
}

void slog_set_log_save_path_getter(std::string (*getter)()) {
  g_log_save_path_getter.store(getter);
}

// --- Function names ---

const char* StripPrettyFunName(const char* signature, size_t* length) {
  if (length != nullptr) *length = 0;
  if (signature == nullptr) return nullptr;
  const char* start = signature;
  if (std::strncmp(start, "virtual ", 8) == 0) {
    start += 8;
  } else if (std::strncmp(start, "static ", 7) == 0) {
    start += 7;
  }
  const char* name = nullptr;
  for (const char* p = start; *p != '\0'; ++p) {
    if (*p == '(') {
      name = start;
      const char* end = p;
      if (length != nullptr) *length = static_cast<size_t>(end - name);
      return name;
    }
    if (*p == ' ') {
      name = p + 1;
      break;
    }
    if (*p == '<') {
      int depth = 1;
      ++p;
      while (depth > 0) {
        if (*p == '\0') return nullptr;
        if (*p == '<') ++depth;
        if (*p == '>') --depth;
        ++p;
      }
      if (*p == ' ') ++p;
      name = (*p == ':') ? start : p;
      break;
    }
  }
  if (name == nullptr) return nullptr;
  const char* paren = std::strchr(name, '(');
  if (paren == nullptr) return nullptr;
  if (length != nullptr) *length = static_cast<size_t>(paren - name);
  return name;
}

// --- Stream lines ---

SLogFileStreamImp::SLogFileStreamImp(int level, const char* tag, SLogId& id) {
  if ((level >= g_log_level.load() || s_func_watcher.load() != nullptr) &&
      id.level.load(std::memory_order_relaxed) < 0) {
    log_filter_update_level(id);
  }
  m_enabled = level >= id.level.load(std::memory_order_relaxed);
  if (!m_enabled) return;
  if (!InitLogDataNode(kInitialCapacity, level)) return;
  char stamp[32];
  int n = FormatTimeStamp(stamp, sizeof(stamp));
  FeedString(stamp, static_cast<uint32_t>(n));
  std::string header = Format(" [%llu][%s][%s] ", static_cast<unsigned long long>(get_thread_id()),
                              OrEmpty(tag), OrEmpty(id.name));
  FeedString(header.data(), static_cast<uint32_t>(header.size()));
}

SLogFileStreamImp::~SLogFileStreamImp() {
  if (m_enabled) Flush();
  if (m_node != nullptr) destroyDataNode(m_node);
}

bool SLogFileStreamImp::InitLogDataNode(uint32_t capacity, int32_t level) {
  if (m_node != nullptr) destroyDataNode(m_node);
  m_node = createDataNode(capacity, level);
  m_capacity = m_node != nullptr ? capacity : 0;
  return m_node != nullptr;
}

char* SLogFileStreamImp::NextBufferPos() {
  return m_node != nullptr ? m_node->data() + m_node->len : nullptr;
}

uint32_t SLogFileStreamImp::RemaindBufferSize() const {
  if (m_node == nullptr || m_capacity == 0) return 0;
  return m_capacity - m_node->len - 1;
}

void SLogFileStreamImp::IncBufferDataSize(uint32_t n) {
  if (m_node == nullptr) return;
  m_node->len += std::min(n, RemaindBufferSize());
}

bool SLogFileStreamImp::EnlargeLogDataNode(uint32_t n) {
  if (m_node == nullptr) return false;
  if (n > UINT32_MAX - sizeof(LogDataNode) - m_capacity) return false;
  uint32_t capacity = m_capacity + n;
  LogDataNode* bigger = createDataNode(capacity, m_node->level);
  if (bigger == nullptr) return false;
  std::memcpy(bigger->data(), m_node->data(), m_node->len);
  bigger->len = m_node->len;
  destroyDataNode(m_node);
  m_node = bigger;
  m_capacity = capacity;
  return true;
}

void SLogFileStreamImp::FeedString(const char* text, uint32_t length) {
  if (m_node == nullptr || text == nullptr) return;
  uint32_t take = std::min(length, RemaindBufferSize());
  std::memcpy(NextBufferPos(), text, take);
  m_node->len += take;
  uint32_t rest = length - take;
  if (rest == 0) return;
  if (!EnlargeLogDataNode(std::max(rest, kInitialCapacity))) return;
  std::memcpy(NextBufferPos(), text + take, rest);
  m_node->len += rest;
}

template <class V>
void SLogFileStreamImp::FeedValue(const char* format, V value) {
  if (m_node == nullptr || format == nullptr) return;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  uint32_t room = RemaindBufferSize();
  int n = std::snprintf(NextBufferPos(), room, format, value);
  if (n < 0) return;
  if (static_cast<uint32_t>(n) >= room) {
    if (!EnlargeLogDataNode(std::max(static_cast<uint32_t>(n), kInitialCapacity))) return;
    n = std::snprintf(NextBufferPos(), RemaindBufferSize(), format, value);
    if (n < 0) return;
  }
#pragma GCC diagnostic pop
  m_node->len += static_cast<uint32_t>(n);
}

void SLogFileStreamImp::FeedFormatData(const char* format, int value) { FeedValue(format, value); }
void SLogFileStreamImp::FeedFormatData(const char* format, unsigned int value) {
  FeedValue(format, value);
}
void SLogFileStreamImp::FeedFormatData(const char* format, long long value) {
  FeedValue(format, value);
}
void SLogFileStreamImp::FeedFormatData(const char* format, unsigned long long value) {
  FeedValue(format, value);
}
void SLogFileStreamImp::FeedFormatData(const char* format, void const* value) {
  FeedValue(format, value);
}
void SLogFileStreamImp::FeedFormatData(const char* format, char value) { FeedValue(format, value); }

void SLogFileStreamImp::Flush() {
  if (m_node == nullptr) return;
  if (slog_watcher_func watcher = s_func_watcher.load()) {
    watcher(m_node->data(), static_cast<int>(m_node->len));
  }
  m_node->data()[m_node->len++] = '\n';
  if (!g_writer_started.load() || g_finalized.load()) return;  // freed by the destructor
  std::lock_guard<std::mutex> lock(gs_flush_thread_usage_mutex);
  if (g_finalized.load()) return;
  if (HookStarted(m_node->level)) {
    std::string copy(m_node->data(), m_node->len);
    tcp_server_output_str_to_buffer(copy.c_str(), m_node->level);
  }
  addDataNode(m_node);
  m_node = nullptr;
}

void slog_stream_feed_site(SLogFileStreamImp& stream, const char* pretty_function, int line) {
  stream.FeedString("[", 1);
  size_t length = 0;
  if (const char* name = StripPrettyFunName(pretty_function, &length)) {
    stream.FeedString(name, static_cast<uint32_t>(length));
  }
  stream.FeedString(":", 1);
  stream.FeedFormatData("%d", line);
  stream.FeedString("] ", 2);
}

SLogCalculatorStreamImp::SLogCalculatorStreamImp(int level)
    : enabled(s_func_watcher.load() != nullptr || level >= g_log_level.load()) {}

// --- Solo log and standard output ---

void slog_set_solo_path(const char* path) {
  std::lock_guard<std::mutex> lock(g_solo_mutex);
  if (path == nullptr) {
    s_solo_out_path[0] = '\0';
    return;
  }
  std::snprintf(s_solo_out_path, sizeof(s_solo_out_path), "%s", path);
}

void slog_solo_printf(const char* format, ...) {
  char message[4096];
  message[0] = '\0';
  if (format != nullptr) {
    va_list ap;
    va_start(ap, format);
    if (std::vsnprintf(message, sizeof(message), format, ap) < 0) message[0] = '\0';
    va_end(ap);
  }

  tagTIME_t now{};
  uint64_t ms = pal_current_time_ms();
  pal_localtime(static_cast<uint32_t>(ms / 1000), &now);
  unsigned long long thread = get_thread_id();

  std::lock_guard<std::mutex> lock(g_solo_mutex);
  if (s_solo_out_path[0] == '\0') {
    std::string path = get_log_save_path() + "/solo.txt";
    std::snprintf(s_solo_out_path, sizeof(s_solo_out_path), "%s", path.c_str());
    struct stat st;
    if (::stat(s_solo_out_path, &st) == 0 && st.st_size > 2097152) ::unlink(s_solo_out_path);
  }
  SDAutoFile file(s_solo_out_path, "a");
  if (file.get() == nullptr) return;
  ::fchmod(::fileno(file.get()), 0600);  // a log: the user's alone, before anything is written
  std::fprintf(file.get(), "[%04d-%02d-%02d %02d:%02d:%02d:%03d][%llu]:%s\n", now.year, now.mon + 1,
               now.mday, now.hour, now.min, now.sec, static_cast<int>(ms % 1000), thread, message);
}

void logger_printf(const char* format, ...) {
  char stamp[32];
  FormatTimeStamp(stamp, sizeof(stamp));
  va_list ap;
  va_start(ap, format);
  std::string message = VFormat(format != nullptr ? format : "", ap);
  va_end(ap);
  std::printf("\n[%s]: %s", stamp, message.c_str());
}
