#include "Corvekit/video_control_interface.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Corvekit/stat_report.h"
#include "Corvekit/video_control.h"

using corvekit::ReportMap;
using corvekit::StatReport;
using corvekit::VideoCtrlInner;

extern "C" const char* const SynPlayerStateDesc[15] = {
    "Unknown", "Opening", "Seeking", "Buffering", "_4",  "Playing", "_6", "_7",
    "_8",      "_9",      "Paused",  "_11",       "_12", "_13",     "_14"};

namespace {

// The live controllers. Calls hold a shared reference for their duration;
// destroy takes the controller out and waits until it holds the last one,
// so a controller never ends under a call on another thread.
std::mutex gRegistryMutex;
std::condition_variable gRegistryCv;
std::map<void*, std::shared_ptr<VideoCtrlInner>> gRegistry;

class Ref {
 public:
  explicit Ref(QJ_VCHandle handle) {
    if (handle == nullptr) return;
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    auto it = gRegistry.find(handle);
    if (it != gRegistry.end()) ctrl_ = it->second;
  }
  ~Ref() {
    if (!ctrl_) return;
    {
      std::lock_guard<std::mutex> lock(gRegistryMutex);
      ctrl_.reset();
    }
    gRegistryCv.notify_all();
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  explicit operator bool() const { return ctrl_ != nullptr; }
  VideoCtrlInner* operator->() const { return ctrl_.get(); }

 private:
  std::shared_ptr<VideoCtrlInner> ctrl_;
};

char* NewText(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out != nullptr) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

int StatReportSink(const ReportMap& items) { return StatReport::report(items); }

}  // namespace

extern "C" {

int32_t QJ_InitDownloadLib(TAG_QJ_DOWNLOAD_LIB_INIT_PARAM* param) {
  if (param == nullptr) return QJ_API_PARAM_ERROR;
  TAG_QJ_DOWNLOAD_LIB_INIT_PARAM copy = *param;
  return corvekit::InstalledVideoEngineCalls().init(&copy);
}

int32_t QJ_UnInitDownloadLib(void) { return corvekit::InstalledVideoEngineCalls().uninit(); }

void QJ_SetOrbPlayerVersion(const char* version) { StatReport::setOrbPlayerVersion(version); }

int32_t QJ_VideoCtrlInit(void) {
  StatReport::addRef();
  return 1;
}

int32_t QJ_VideoCtrlUninit(void) {
  StatReport::release();
  return 1;
}

QJ_VCHandle QJ_CreateVideoControler(void) {
  auto ctrl = std::make_shared<VideoCtrlInner>(corvekit::InstalledVideoEngineCalls(),
                                               corvekit::SystemVideoClock(), &StatReportSink);
  if (!ctrl->started()) return nullptr;
  StatReport::addRef();
  void* handle = ctrl.get();
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  gRegistry.emplace(handle, std::move(ctrl));
  return handle;
}

void QJ_DestroyVideoControler(QJ_VCHandle handle) {
  if (handle == nullptr) return;
  std::shared_ptr<VideoCtrlInner> ctrl;
  {
    std::unique_lock<std::mutex> lock(gRegistryMutex);
    auto it = gRegistry.find(handle);
    if (it == gRegistry.end()) return;
    ctrl = std::move(it->second);
    gRegistry.erase(it);
    gRegistryCv.wait(lock, [&] { return ctrl.use_count() == 1; });
  }
  ctrl.reset();  // stops the call thread, releases the task, reports
  StatReport::release();
}

int32_t QJ_GetInterfaceVersion(void) { return VideoCtrlInner::kInterfaceVersion; }

void QJ_SetMsgCallback(QJ_VCHandle handle, QJ_VideoCtrlMsgCallback callback, void* context) {
  if (context == nullptr) return;
  Ref ctrl(handle);
  if (!ctrl) return;
  ctrl->setMsgCallback([callback, context](std::shared_ptr<corvekit::VideoCtrlMsg> msg) {
    if (callback == nullptr) return;  // nothing to deliver to
    _QJ_VideoCtrlMsg view{uint32_t(msg->type), msg->value, msg->text.c_str()};
    callback(context, &view);
  });
}

void QJ_SetSpeedLimit(QJ_VCHandle handle, uint64_t limit) {
  Ref ctrl(handle);
  if (ctrl) ctrl->setSpeedLimit(limit);
}

void* QJ_EnableFreezingLog(QJ_VCHandle handle, int32_t on, uint32_t size) {
  Ref ctrl(handle);
  return ctrl ? ctrl->enableFreezingLog(on != 0, size) : nullptr;
}

char* QJ_LaunchPlayTask(QJ_VCHandle handle, const char* url, const char* cache_folder) {
  return QJ_LaunchPlayTask2(handle, url, cache_folder, "");
}

char* QJ_LaunchPlayTask2(QJ_VCHandle handle, const char* url, const char* cache_folder,
                         const char* trace_id) {
  Ref ctrl(handle);
  if (!ctrl || url == nullptr || cache_folder == nullptr) return NewText("");
  return NewText(ctrl->playTask2(url, cache_folder, trace_id != nullptr ? trace_id : ""));
}

void QJ_FreePlayURL(char* url) { std::free(url); }

uint64_t QJ_GetTaskId(QJ_VCHandle handle) {
  Ref ctrl(handle);
  return ctrl ? ctrl->getTaskId() : 0;
}

int32_t QJ_ChangeUrl(QJ_VCHandle handle, const char* url) {
  Ref ctrl(handle);
  if (!ctrl || url == nullptr) return 0;
  return ctrl->changeUrl(url) ? 1 : 0;
}

void QJ_SynPlayFilePos(QJ_VCHandle handle, uint64_t position) {
  Ref ctrl(handle);
  if (ctrl) ctrl->synPlayFilePos(position);
}

void QJ_SyncSurplusPlayableCacheTime(QJ_VCHandle handle, int64_t time) {
  Ref ctrl(handle);
  if (ctrl) ctrl->syncSurplusPlayableCacheTime(time);
}

void QJ_SynPlayState(QJ_VCHandle handle, uint32_t state) {
  Ref ctrl(handle);
  if (ctrl) ctrl->synPlayState(state);
}

void QJ_SetAvgBitrate(QJ_VCHandle handle, uint32_t bitrate) {
  Ref ctrl(handle);
  if (ctrl) ctrl->setAvgBitrate(bitrate);
}

void QJ_SynPlaySpeed(QJ_VCHandle handle, float speed) {
  Ref ctrl(handle);
  if (ctrl) ctrl->setPlaySpeed(speed);
}

int64_t QJ_GetError(QJ_VCHandle handle) {
  Ref ctrl(handle);
  return ctrl ? ctrl->getError() : -1;
}

void QJ_SetReportStat(QJ_VCHandle handle, const char** pairs, uint32_t count) {
  Ref ctrl(handle);
  if (!ctrl) return;
  ReportMap items;
  for (uint32_t i = 0; pairs != nullptr && i < count; ++i) {
    const char* key = pairs[2 * i];
    const char* value = pairs[2 * i + 1];
    if (key == nullptr) continue;
    items.emplace(key, value != nullptr ? value : "");  // the first pair of a key wins
  }
  ctrl->setReportMap(std::move(items));
}

_QJ_VCReportInfo* QJ_GetReportInfo(QJ_VCHandle handle) {
  Ref ctrl(handle);
  if (!ctrl) return nullptr;
  const ReportMap info = ctrl->getReportInfo();
  size_t size = sizeof(_QJ_VCReportInfo) + sizeof(_QJ_VCReportItem) * info.size();
  for (const auto& [key, value] : info) size += key.size() + 1 + value.size() + 1;
  auto* block = static_cast<_QJ_VCReportInfo*>(std::malloc(size));
  if (block == nullptr) return nullptr;
  auto* items = reinterpret_cast<_QJ_VCReportItem*>(block + 1);
  char* text = reinterpret_cast<char*>(items + info.size());
  block->items = items;
  block->count = uint32_t(info.size());
  size_t i = 0;
  for (const auto& [key, value] : info) {
    std::memcpy(text, key.c_str(), key.size() + 1);
    items[i].key = text;
    text += key.size() + 1;
    std::memcpy(text, value.c_str(), value.size() + 1);
    items[i].value = text;
    text += value.size() + 1;
    ++i;
  }
  return block;
}

void QJ_FreeStataPackets(_QJ_VCReportInfo* info) { std::free(info); }

int32_t QJ_SetAccelerateToken(QJ_VCHandle handle, const char* token, uint64_t app_task_id,
                              uint32_t kind) {
  Ref ctrl(handle);
  if (!ctrl) return 0;
  return ctrl->setAccelerateToken(token != nullptr ? token : "", app_task_id, kind) ? 1 : 0;
}

char* QJ_GetTaskInfo(QJ_VCHandle handle, const char* key) {
  Ref ctrl(handle);
  if (!ctrl || key == nullptr) return NewText("");
  return NewText(ctrl->getTaskInfo(key));
}

void QJ_FreeTaskInfo(char* info) { std::free(info); }

void VideoCtrlInit(void) { StatReport::addRef(); }
void* VideoCtrlCreate(void) { return QJ_CreateVideoControler(); }
void VideoCtrlDestroy(void* handle) {
  if (handle != nullptr) QJ_DestroyVideoControler(handle);
}
void VideoCtrlUninit(void) { StatReport::release(); }
void SetOrbPlayerVersion(const char* version) { QJ_SetOrbPlayerVersion(version); }

}  // extern "C"
