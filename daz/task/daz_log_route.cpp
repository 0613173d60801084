#include "task/daz_log_route.h"

#include <atomic>

namespace {
std::atomic<daz_log_route_func> g_route{nullptr};
std::atomic<daz_after_uninit_func> g_afterUninit{nullptr};

const char* levelText(int level) {
  switch (level) {
    case SLOG_LEVEL_ERROR:
      return "error";
    case SLOG_LEVEL_WARN:
      return "warn";
    case SLOG_LEVEL_INFO:
      return "info";
    default:
      return "debug";
  }
}
}  // namespace

void daz_set_log_route(daz_log_route_func route) { g_route.store(route); }
daz_log_route_func daz_log_route() { return g_route.load(std::memory_order_relaxed); }

void daz_routed_printf(int level, const char* signature, int line, const char* format, ...) {
  daz_log_route_func route = g_route.load();
  if (!route) return;
  va_list args;
  va_start(args, format);
  route(levelText(level), signature, line, format, args);
  va_end(args);
}

void daz_set_after_uninit_hook(daz_after_uninit_func hook) { g_afterUninit.store(hook); }
daz_after_uninit_func daz_after_uninit_hook() { return g_afterUninit.load(); }
