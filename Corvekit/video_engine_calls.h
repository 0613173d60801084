// The engine calls a video controller makes, as a table of function
// pointers: the framework library fills it with the engine's QJ functions,
// tests with a recording stand-in. The clock the controller polls by is
// replaceable for the same reason.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "task_manager/qj_download_lib.h"

namespace corvekit {

struct VideoEngineCalls {
  int32_t (*launchPlayTask)(TAG_TASK_PARAM*, const char* trace_id, uint64_t* task_id,
                            char* url_buffer, uint32_t buffer_length);
  int32_t (*getTaskInfo)(uint64_t, TAG_QJ_TASK_INFO_EX*);
  int32_t (*stopTask)(uint64_t);
  int32_t (*releaseTask)(uint64_t);
  int32_t (*setAccelerateToken)(uint64_t, int32_t, TAG_ACCELERATE_TOKEN_PARAM*);
  int32_t (*setTaskSpeedLimit)(uint64_t, int64_t);
  int32_t (*changeOriginRes)(uint64_t, const char*, int32_t);
  int32_t (*synPlayPos)(uint64_t, uint64_t);
  int32_t (*synPlayCached)(uint64_t, int32_t);
  int32_t (*synPlayState)(uint64_t, int32_t);
  int32_t (*synPlayBitrate)(uint64_t, uint32_t);
  int32_t (*synPlaySpeed)(uint64_t, float);
  int32_t (*watchLog)(QJ_LOG_WATCHER);
  int32_t (*clearTaskFile)(const char*);
  int32_t (*init)(TAG_QJ_DOWNLOAD_LIB_INIT_PARAM*);
  int32_t (*uninit)();
};

// The table the C interface's controllers use: the framework library
// installs the engine's functions at load; before that every call answers
// 9102 (engine not started). Tests install a recording table.
void InstallVideoEngineCalls(const VideoEngineCalls* calls);
const VideoEngineCalls& InstalledVideoEngineCalls();

class VideoClock {
 public:
  virtual ~VideoClock() = default;
  // Steady time in nanoseconds.
  virtual int64_t nowNs() = 0;
  // Milliseconds since 1970.
  virtual uint64_t wallMs() = 0;
  // Waits on cv (lock held) until `ready` holds or the steady deadline has
  // come; true when it came to the deadline without `ready`.
  virtual bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                         int64_t deadlineNs, const std::function<bool()>& ready) = 0;
};

VideoClock& SystemVideoClock();

}  // namespace corvekit
