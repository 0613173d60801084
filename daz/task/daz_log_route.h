// Where the daz layer's log statements go. Every source file of the layer
// is compiled with this header forced in front (see CMakeLists.txt), so each
// SLOG_* statement of the layer checks the route first:
//   - no route installed (the default): the engine logger, module "DAZ",
//     exactly as an ordinary SLOG_* statement;
//   - a route installed: the route alone gets the level text ("debug",
//     "info", "warn", "error"), the caller's full signature text, the source
//     line and the format with its arguments.
// The route is installed once by a host at start, before any daz_ call.
#pragma once

#include <cstdarg>

#include "utility/slog.h"

typedef void (*daz_log_route_func)(const char* level, const char* signature, int line,
                                   const char* format, va_list args);

// Installs `route` (null: back to the engine logger).
void daz_set_log_route(daz_log_route_func route);
daz_log_route_func daz_log_route();
// Hands one statement to the installed route.
void daz_routed_printf(int level, const char* signature, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Runs after daz_uninit has ended the daz thread (null: nothing).
typedef void (*daz_after_uninit_func)();
void daz_set_after_uninit_hook(daz_after_uninit_func hook);
daz_after_uninit_func daz_after_uninit_hook();

#undef SLOG_AT
#define SLOG_AT(lvl, id, fmt, ...)                                                       \
  do {                                                                                   \
    if (daz_log_route())                                                                 \
      daz_routed_printf((lvl), __PRETTY_FUNCTION__, __LINE__, fmt, ##__VA_ARGS__);       \
    else if (slog_enabled((id), (lvl)))                                                  \
      slog_printf((lvl), 0, __FILE__, __LINE__, __FUNCTION__, (id), fmt, ##__VA_ARGS__); \
  } while (0)
