// DownloadLib: the download library's facade behind the QJ functions.
//
// QJInit and QJUnInit are counted: the first successful Init starts the
// engine (records the host's identity, starts the engine main thread), later
// ones only add a reference; the last UnInit shuts it down. While the
// initialised flag is clear every call answers 9102.
//
// Calls that reach the engine run as commands on the engine main thread and
// wait for their result. A command the list refuses (the engine is shutting
// down) answers 9102; its preset 9000 is never read as success.
//
// Every QJ function holds the API lock (QJApiMutex) around its facade call,
// so Init, UnInit and the commands never overlap.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "task_manager/qj_download_lib.h"

namespace qjdownloadlib {
class Command;
}

class DownloadMainThread;
class TaskManager;

// The C API's one lock.
std::recursive_mutex& QJApiMutex();

class DownloadLib {
 public:
  static DownloadLib& Instance();

  // 9112 for an unusable record (see QJInit); else 9000 or the start-up's
  // engine code.
  int32_t Init(const TAG_QJ_DOWNLOAD_LIB_INIT_PARAM* param);
  // 9102 when not started.
  int32_t UnInit();
  bool IsInit() const { return m_refs > 0; }
  int32_t RefCount() const { return m_refs; }

  // Runs `fn` on the engine main thread and returns its code: 9102 when the
  // engine is not started or the command was refused.
  int32_t Run(const std::function<int32_t()>& fn);
  // Queues `command` for the engine main thread and returns at once: 9000
  // when queued, 9102 when the engine is not started or refused it. The
  // caller's reference is released either way.
  int32_t Post(qjdownloadlib::Command* command);
  // Runs `command` on the engine main thread and waits: 9102 when the
  // engine is not started or refused it, else the command's result. The
  // caller's reference is released.
  int32_t Send(qjdownloadlib::Command* command);
  // As Run, with the task manager.
  int32_t RunOnTaskManager(const std::function<int32_t(TaskManager&)>& fn);
  // As Post, with the task manager (nothing runs when it is gone by then).
  int32_t PostOnTaskManager(std::function<void(TaskManager&)> fn);
  // The host's play-open state, handed to the engine's global information
  // (and from there to the upload module) on the engine main thread.
  int32_t NotifyPlayOpenState(bool open, int32_t playType);
  // The CA bundle (file, folder; either may be null) the HTTPS origins that
  // check their peer verify against; 9000 once set.
  int32_t SetCAFilePath(const char* file, const char* path);
  // Mode 1 raises the task memory pool to the ultimate-speed sizes, any
  // other mode restores the usual ones; posted.
  int32_t EnterUltimateSpeed(uint32_t mode);
  int32_t SetSubTaskConcurrency(uint64_t taskId, int32_t concurrency);
  int32_t SetTaskOriginResNeedVerifyPeer(uint64_t taskId, void* context);
  // All tasks' download speed over the last seconds (bytes/s); 9112 for a
  // null output.
  int32_t GetGlobalDownloadSpeed(int64_t* speed);

  // The texts QJInit recorded, in SDK_APP_INFO's order.
  struct AppInfo {
    std::string peerId, appKey, appName, appVersion, guid, statSavePath, statCfgSavePath,
        logSavePath, reserved;
  };
  // The last successful Init's texts (kept after UnInit).
  const AppInfo& GetAppInfo() const { return m_appInfo; }

 private:
  DownloadLib() = default;

  int32_t m_refs = 0;
  DownloadMainThread* m_thread = nullptr;
  AppInfo m_appInfo;
};
