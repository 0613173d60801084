// Engine logger.
//
// Every engine source module owns one SLogId (module name and cached level)
// and writes lines through slog_printf, usually via the SLOG_* macros, which
// test the cached level before anything is formatted, or through the stream
// SLogFileStreamImp, which builds a line piece by piece.
//
// A line is handed at once to the watcher (when one is installed) and put on
// an in-memory queue; the writer thread "eng_slog" takes the queue and writes
// it to a log file that rotates by size:
//   - release mode (slog_release_init): each line is one compressed block
//     (log_compress.h), threshold INFO;
//   - configuration-file mode (slog_init): plain text, settings from a
//     key=value file, threshold from the file (default DEBUG).
// Lines queued while no writer runs wait for the first writer (at most
// kSLogMaxWaitingLines lines / kSLogMaxWaitingBytes bytes; the oldest are
// dropped first). slog_finalize stops the writer, writes what is queued and
// cuts the file to exactly the bytes written.
//
// Line layout: "YYYY-MM-DD hh:mm:ss:mmm [thread][LEVEL][module][function:line] message"
// (the caller's source file is not printed).
//
// Any thread may log. The watcher runs on the logging thread, sometimes under
// the logger's lock, and must not log itself.
#pragma once

#include <pthread.h>

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

enum SLogLevel : int32_t {
  SLOG_LEVEL_TRACE = 0,
  SLOG_LEVEL_DEBUG = 1,
  SLOG_LEVEL_INFO = 2,
  SLOG_LEVEL_WARN = 3,
  SLOG_LEVEL_ERROR = 4,
  SLOG_LEVEL_NOLOG = INT_MAX,
};

// Per-module log id. `level` is -1 until the log filter has been asked, then
// the module's threshold.
struct SLogId {
  std::atomic<int32_t> level;
  const char* name;
  constexpr SLogId(const char* module_name) : level(-1), name(module_name) {}
};

// Watcher: receives every produced line by text and length (no newline; the
// text need not be NUL-terminated).
typedef void (*slog_watcher_func)(const char* text, int length);

// Lines kept while no writer runs to take them.
constexpr uint32_t kSLogMaxWaitingLines = 8192;
constexpr uint64_t kSLogMaxWaitingBytes = 4u * 1024 * 1024;

// Size of the buffer one slog_printf line is formatted into: a line holds at
// most 5119 characters before its newline.
constexpr int kSLogLineBufferSize = 5120;

// --- Levels ---

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR", "NOLOG" or "UNKNOWN".
const char* get_log_level_tag(int level);
// 0-4 for "TRACE".."ERROR" (exact case), 1 (DEBUG) for anything else.
int get_log_level(const char* text);

// --- Writing lines ---

// Formats one line and delivers it. flag 0: `object` is the caller's source
// path (not printed); flag 1: `object` is printed as a pointer after the line
// number; any other value: nothing between the time stamp and the message.
void slog_printf(int level, int flag, const void* object, int line, const char* function,
                 SLogId& id, const char* format, ...) __attribute__((format(printf, 7, 8)));

// Installs the watcher (null removes it).
void slog_set_watcher(slog_watcher_func watcher);

// --- Writer start and stop ---

// Stops a running writer; with `on` starts release mode anew
// (slog_release_init). Returns 0 when `on` is false.
int slog_release_log(bool on, const char* path, int max_count, int max_size_mb);

// Starts release mode writing to `path`; a count or size above 0 replaces the
// default (20 files, 80 MiB). An existing file at the path is first rotated
// to number 1. Returns 0; -1 when a writer already runs; -2 for a null path
// (the logger is then prepared: lines only reach the watcher); -3 when the
// path has no usable file name; the negative system error when the file
// cannot be opened or the writer thread cannot be started (the logger then
// stays prepared, the process goes on without a file log).
int slog_release_init(const char* path, int max_count, int max_size_mb);

// Starts configuration-file mode with the key=value file at `config_path`.
// Returns -1 when a writer already runs; 0 otherwise, also when the path
// cannot be resolved (then no writer starts and lines wait in the queue);
// the negative system error when the writer thread cannot be started.
int slog_init(const char* config_path);

// Stops the writer: queues a closing line, writes everything queued, cuts the
// file to the bytes written and closes it. Afterwards no line is produced
// and the watcher is removed. Does nothing when no writer runs.
void slog_finalize();

// True from a successful start until slog_finalize.
bool slog_is_init();

// Configuration reload step of configuration-file mode: when more than
// config_update_interval seconds (monotonic clock) passed since the last
// reload, reopens a log file that was removed and rereads the configuration
// file.
void CheckUpdateConfig();

// --- State queries ---

// Full path of the current log file (empty: none).
std::string get_slog_log_file_name();
// True when the last open failed; false without a path; else whether the
// file exists.
bool is_log_file_exist();
// The calling thread's log number: threads are numbered in the order they
// first log, from 0.
uint64_t get_thread_id();
// Folder the default log file and the solo file go to ("./" until the
// engine's information provides one).
std::string get_log_save_path();
// Lets the engine's process information supply the log folder (null: "./").
void slog_set_log_save_path_getter(std::string (*getter)());

// --- Function names ---

// The function name inside a compiler signature (__PRETTY_FUNCTION__):
// a pointer into `signature` and its length in *length; null and 0 when no
// name is found. "virtual void Foo::Bar(int)" gives "Foo::Bar".
const char* StripPrettyFunName(const char* signature, size_t* length);

// --- Solo log and standard output ---

// Copies the path (at most 259 bytes) as the solo log's file.
void slog_set_solo_path(const char* path);
// Appends "[time][thread]:message" to the solo file (default: the log folder
// + "/solo.txt", removed once when larger than 2 MiB). Not queued.
void slog_solo_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Prints "\n[time]: " and the message to standard output.
void logger_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// --- Queue ---

// One queued line; its text follows the header in the same allocation.
struct LogDataNode {
  LogDataNode* prev;  // older
  LogDataNode* next;  // newer
  uint32_t len;       // bytes of text, final newline included
  int32_t level;
  char* data() { return reinterpret_cast<char*>(this + 1); }
  const char* data() const { return reinterpret_cast<const char*>(this + 1); }
};

// A node with room for `capacity` bytes of text, len 0; null without memory.
LogDataNode* createDataNode(uint32_t capacity, int32_t level);
void destroyDataNode(LogDataNode* node);
// Appends the node as the newest line and wakes the writer when it runs.
void addDataNode(LogDataNode* node);
// Takes the whole queue (oldest first, linked by `next`); *count receives
// the number of lines. The queue's counters still include them until the
// writer accounts for each line.
LogDataNode* getDataNodeList(uint32_t* count);
// Frees every queued line and zeroes the counters.
void clearDataNodeList();
// Lines and bytes queued and not yet written.
uint32_t slog_queued_lines();
uint64_t slog_queued_bytes();

// --- Stream lines ---

// Builds one line piece by piece; the destructor hands it on. Used at levels
// INFO, WARN and ERROR with their tags. A disabled stream does nothing.
class SLogFileStreamImp {
 public:
  static constexpr uint32_t kInitialCapacity = 512;

  SLogFileStreamImp(int level, const char* tag, SLogId& id);
  ~SLogFileStreamImp();
  SLogFileStreamImp(const SLogFileStreamImp&) = delete;
  SLogFileStreamImp& operator=(const SLogFileStreamImp&) = delete;

  bool enabled() const { return m_enabled; }

  void FeedString(const char* text, uint32_t length);
  void FeedFormatData(const char* format, int value);
  void FeedFormatData(const char* format, unsigned int value);
  void FeedFormatData(const char* format, long long value);
  void FeedFormatData(const char* format, unsigned long long value);
  void FeedFormatData(const char* format, void const* value);
  void FeedFormatData(const char* format, char value);

  // Helpers for call sites that format in place; one byte of room always
  // stays free for the final newline.
  bool InitLogDataNode(uint32_t capacity, int32_t level);
  char* NextBufferPos();
  uint32_t RemaindBufferSize() const;
  void IncBufferDataSize(uint32_t n);
  bool EnlargeLogDataNode(uint32_t n);

  // The text built so far (for tests and watchers).
  const LogDataNode* node() const { return m_node; }

 private:
  template <class V>
  void FeedValue(const char* format, V value);
  void Flush();

  LogDataNode* m_node = nullptr;
  uint32_t m_capacity = 0;
  bool m_enabled = false;
};

// Feeds the call-site prefix "[function:line] " of a stream line.
void slog_stream_feed_site(SLogFileStreamImp& stream, const char* pretty_function, int line);

// Whether a measured line would be produced at all: a watcher is installed
// or the level passes the global threshold.
class SLogCalculatorStreamImp {
 public:
  explicit SLogCalculatorStreamImp(int level);
  int64_t count = 0;
  bool enabled = false;
};

// --- Output hook ---

// A TCP log output can be attached through these four slots; they are used
// only when all four are filled before a writer starts. Nothing in the
// engine fills them.
extern int (*tcp_server_init)(void* loop);
extern int (*tcp_server_set_config)(const char* ip, int port, int max_node_num);
extern void (*tcp_server_output_str_to_buffer)(const char* text, int level);
extern void (*tcp_server_uninit)();

// --- Test seams ---

typedef int32_t (*slog_create_task_func)(void* (*func)(void*), uint32_t stack_size, void* arg,
                                         pthread_t* id);
// Replaces how the writer thread is started (null: the engine's own call).
void slog_set_create_task_hook(slog_create_task_func hook);

// Numbers threads in the order they first ask, from 0.
class SLogThreadNumbers {
 public:
  uint64_t Get();

 private:
  std::mutex m_mutex;
  std::unordered_map<pthread_t, uint64_t> m_numbers;
};

// --- Call-site macros ---

// True when a line of `level` from module `id` may be produced.
inline bool slog_enabled(const SLogId& id, int level) {
  int32_t cached = id.level.load(std::memory_order_relaxed);
  return cached < 0 || cached <= level;
}

#define SLOG_AT(lvl, id, fmt, ...)                                                       \
  do {                                                                                   \
    if (slog_enabled((id), (lvl)))                                                       \
      slog_printf((lvl), 0, __FILE__, __LINE__, __FUNCTION__, (id), fmt, ##__VA_ARGS__); \
  } while (0)

#define SLOG_TRACE(id, fmt, ...) SLOG_AT(SLOG_LEVEL_TRACE, id, fmt, ##__VA_ARGS__)
#define SLOG_DEBUG(id, fmt, ...) SLOG_AT(SLOG_LEVEL_DEBUG, id, fmt, ##__VA_ARGS__)
#define SLOG_INFO(id, fmt, ...) SLOG_AT(SLOG_LEVEL_INFO, id, fmt, ##__VA_ARGS__)
#define SLOG_WARN(id, fmt, ...) SLOG_AT(SLOG_LEVEL_WARN, id, fmt, ##__VA_ARGS__)
#define SLOG_ERROR(id, fmt, ...) SLOG_AT(SLOG_LEVEL_ERROR, id, fmt, ##__VA_ARGS__)
