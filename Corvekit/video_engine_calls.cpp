/*
 * Keeps one process-wide pointer to the engine's call table. While none is installed it hands out
 * a fallback table whose entries return QJ_API_NOT_INIT, so a caller can call through the result
 * without checking for null.
 */
#include "Corvekit/video_engine_calls.h"

#include <atomic>

namespace corvekit {
namespace {

constexpr int32_t kNotInit = QJ_API_NOT_INIT;

const VideoEngineCalls kNoEngine = {
    [](TAG_TASK_PARAM*, const char*, uint64_t*, char*, uint32_t) { return kNotInit; },
    [](uint64_t, TAG_QJ_TASK_INFO_EX*) { return kNotInit; },
    [](uint64_t) { return kNotInit; },
    [](uint64_t) { return kNotInit; },
    [](uint64_t, int32_t, TAG_ACCELERATE_TOKEN_PARAM*) { return kNotInit; },
    [](uint64_t, int64_t) { return kNotInit; },
    [](uint64_t, const char*, int32_t) { return kNotInit; },
    [](uint64_t, uint64_t) { return kNotInit; },
    [](uint64_t, int32_t) { return kNotInit; },
    [](uint64_t, int32_t) { return kNotInit; },
    [](uint64_t, uint32_t) { return kNotInit; },
    [](uint64_t, float) { return kNotInit; },
    [](QJ_LOG_WATCHER) { return kNotInit; },
    [](const char*) { return kNotInit; },
    [](TAG_QJ_DOWNLOAD_LIB_INIT_PARAM*) { return kNotInit; },
    []() { return kNotInit; },
};

// Constant-initialised to null, so a table installed by another file's load-time initialiser is
// not overwritten afterwards.
std::atomic<const VideoEngineCalls*> gInstalled{nullptr};

}  // namespace

// Keeps the pointer, not a copy: the table must outlive its use. Null brings the fallback back.
void InstallVideoEngineCalls(const VideoEngineCalls* calls) { gInstalled = calls; }

const VideoEngineCalls& InstalledVideoEngineCalls() {
  const VideoEngineCalls* calls = gInstalled.load();
  return calls != nullptr ? *calls : kNoEngine;
}

}  // namespace corvekit
