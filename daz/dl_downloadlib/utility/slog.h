// Engine logger front end.
//
// Every engine source module owns one SLogId (module name and cached level)
// and writes lines through slog_printf, usually via the SLOG_* macros, which
// test the cached level before anything is formatted.
//
// Lines are handed to the watcher (if installed); the file writer thread that
// stores them is started and stopped through slog_release_init/slog_finalize.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>

enum SLogLevel : int32_t {
  SLOG_LEVEL_TRACE = 0,
  SLOG_LEVEL_DEBUG = 1,
  SLOG_LEVEL_INFO = 2,
  SLOG_LEVEL_WARN = 3,
  SLOG_LEVEL_ERROR = 4,
  SLOG_LEVEL_NOLOG = INT_MAX,
};

// Per-module log id. `level` is -1 until the log filter has been asked.
struct SLogId {
  std::atomic<int32_t> level;
  const char* name;
  constexpr SLogId(const char* module_name) : level(-1), name(module_name) {}
};

// Watcher: receives every produced line (without its newline). It runs on the
// logging thread and must not log.
typedef void (*slog_watcher_func)(const char* text, int length);

// Formats one line and delivers it. flag 0: `object` is the caller's source
// path (not printed); flag 1: `object` is printed as a pointer; any other
// value: no header after the time stamp.
void slog_printf(int level, int flag, const void* object, int line, const char* function,
                 SLogId& id, const char* format, ...) __attribute__((format(printf, 7, 8)));

void slog_set_watcher(slog_watcher_func watcher);

const char* get_log_level_tag(int level);

// True when a line of `level` from module `id` may be produced.
inline bool slog_enabled(const SLogId& id, int level) {
  int32_t cached = id.level.load(std::memory_order_relaxed);
  return cached < 0 || cached <= level;
}

#define SLOG_AT(lvl, id, fmt, ...)                                                     \
  do {                                                                                 \
    if (slog_enabled((id), (lvl)))                                                     \
      slog_printf((lvl), 0, __FILE__, __LINE__, __FUNCTION__, (id), fmt, ##__VA_ARGS__); \
  } while (0)

#define SLOG_TRACE(id, fmt, ...) SLOG_AT(SLOG_LEVEL_TRACE, id, fmt, ##__VA_ARGS__)
#define SLOG_DEBUG(id, fmt, ...) SLOG_AT(SLOG_LEVEL_DEBUG, id, fmt, ##__VA_ARGS__)
#define SLOG_INFO(id, fmt, ...) SLOG_AT(SLOG_LEVEL_INFO, id, fmt, ##__VA_ARGS__)
#define SLOG_WARN(id, fmt, ...) SLOG_AT(SLOG_LEVEL_WARN, id, fmt, ##__VA_ARGS__)
#define SLOG_ERROR(id, fmt, ...) SLOG_AT(SLOG_LEVEL_ERROR, id, fmt, ##__VA_ARGS__)
