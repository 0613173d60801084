#include "utility/slog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/time.h>

namespace {
std::atomic<slog_watcher_func> g_watcher{nullptr};
}

const char* get_log_level_tag(int level) {
  switch (level) {
    case SLOG_LEVEL_TRACE: return "TRACE";
    case SLOG_LEVEL_DEBUG: return "DEBUG";
    case SLOG_LEVEL_INFO: return "INFO";
    case SLOG_LEVEL_WARN: return "WARN";
    case SLOG_LEVEL_ERROR: return "ERROR";
    case SLOG_LEVEL_NOLOG: return "NOLOG";
    default: return "UNKNOWN";
  }
}

void slog_set_watcher(slog_watcher_func watcher) { g_watcher.store(watcher); }

void slog_printf(int level, int flag, const void* object, int line, const char* function,
                 SLogId& id, const char* format, ...) {
  int32_t cached = id.level.load(std::memory_order_relaxed);
  if (cached >= 0 && level < cached) return;
  slog_watcher_func watcher = g_watcher.load();
  if (watcher == nullptr) return;

  char buf[5120];
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm tmv;
  localtime_r(&tv.tv_sec, &tmv);
  int n = snprintf(buf, sizeof(buf), "%04d-%02d-%02d %02d:%02d:%02d:%03d", tmv.tm_year + 1900,
                   tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec,
                   static_cast<int>(tv.tv_usec / 1000));
  if (flag == 0) {
    n += snprintf(buf + n, sizeof(buf) - n, " [0][%s][%.63s][%s:%d] ", get_log_level_tag(level),
                  id.name, function, line);
  } else if (flag == 1) {
    n += snprintf(buf + n, sizeof(buf) - n, " [0][%s][%.63s][%s:%d][%p] ",
                  get_log_level_tag(level), id.name, function, line, object);
  }
  if (n < static_cast<int>(sizeof(buf)) - 1) {
    va_list ap;
    va_start(ap, format);
    int m = vsnprintf(buf + n, sizeof(buf) - n, format, ap);
    va_end(ap);
    if (m > 0) n += m;
  }
  if (n > static_cast<int>(sizeof(buf)) - 1) n = sizeof(buf) - 1;
  watcher(buf, n);
}
