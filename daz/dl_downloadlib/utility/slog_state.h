// State shared by the logger's front end (slog.cpp) and its writer
// (slog_writer.cpp). Not for other modules.
//
// Lock order: the control lock (start and stop), then the writer's file lock
// (opening a file may log), then gs_flush_thread_usage_mutex (queueing a line
// with its hook output), then the queue lock. The configuration lock and the
// running-flag lock are innermost and taken alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include <uv.h>

#include "utility/slog.h"

namespace slog_detail {

// Global threshold for queueing; the process starts at TRACE.
extern std::atomic<int32_t> g_log_level;
// Threshold of the output hook.
extern std::atomic<int32_t> g_tcp_log_level;
extern std::atomic<bool> g_finalized;
extern std::atomic<slog_watcher_func> s_func_watcher;
// A writer thread has been started and not yet stopped.
extern std::atomic<bool> g_writer_started;
// The output hook was started by the writer.
extern std::atomic<bool> is_tcp_server_init;

extern std::mutex gs_flush_thread_usage_mutex;

// "YYYY-MM-DD hh:mm:ss:mmm" (23 characters) into buf; returns the length
// written (never more than size - 1).
int FormatTimeStamp(char* buf, int size);

// Builds a node holding `text` (n bytes), a newline and a NUL.
LogDataNode* MakeLineNode(const char* text, uint32_t n, int32_t level);

// Hands a line of the logger's own (configuration and closing lines) to the
// watcher and, unless finalized, to the queue at INFO.
void QueueOwnLine(const char* text, uint32_t n);

// Sets (or, with null, clears) the wake-up handle that queueing signals.
// Under the queue lock, so no signal reaches a handle after it is cleared.
void SetWriterWakeup(uv_async_t* flush);

// The writer has dealt with one taken line of `len` bytes.
void AccountTakenLine(uint32_t len);

}  // namespace slog_detail
