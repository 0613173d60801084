// Test-only exports of the add-on built over the recording QJ fake, which
// runs no downloads: `__test.emit` hands the callback the engine has
// registered an event on the engine's own daz thread, as a task update
// would; `__test.flood` keeps calling it from another thread.
#include <napi.h>

#include <cstring>
#include <chrono>
#include <memory>
#include <thread>

#include "common/daz_thread_helper.h"
#include "task/daz.h"
#include "task/daz_task_manager.h"

namespace jv::corve_node::test {

namespace {

// One event's payload, as the engine hands it: a task snapshot for an
// ordinary task, the creation record for a group task, or nothing.
struct Payload {
  daz_create_task_param create{};
  daz_sub_task_info sub{};
  daz_task_info task{};
  std::string path = "/tmp/hook", name = "clip.mp4", url = "http://127.0.0.1/clip.mp4", gcid = "ABCDEF";

  explicit Payload(uint64_t taskId) {
    create.download_path = {const_cast<char*>(path.c_str()), path.size()};
    create.file_name = {const_cast<char*>(name.c_str()), name.size()};
    create.url = {const_cast<char*>(url.c_str()), url.size()};
    create.from_type = 1;
    sub.gcid = {const_cast<char*>(gcid.c_str()), gcid.size()};
    sub.from_type = 1;
    task.task_id = taskId;
    task.create_param = &create;
    task.state = 1;
    task.sub_task_count = 1;
    task.sub_task_info = &sub;
    task.file_size = 1000;
    task.download_size = 500;
  }
};

// Runs on the daz thread: -1000 when no callback of the type is registered.
int32_t Fire(int32_t type, uint64_t taskId, uint64_t groupId, int32_t event, int32_t payloadKind) {
  daz_event_callback cb = g_dazTaskMgr.m_callbacks[type];
  if (!cb) return -1000;
  // A group task's payload is the bare creation record, allocated on its
  // own so that reading it as a task snapshot would run past its end.
  std::unique_ptr<Payload> p(new Payload(taskId));
  void* data = nullptr;
  std::unique_ptr<daz_create_task_param> bare;
  if (payloadKind == 1) data = &p->task;
  if (payloadKind == 2) {
    bare.reset(new daz_create_task_param(p->create));
    data = bare.get();
  }
  return cb(taskId, groupId, event, data);
}

Napi::Value Emit(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  int32_t type = info[0].As<Napi::Number>().Int32Value();
  uint64_t taskId = info[1].As<Napi::Number>().Int64Value();
  uint64_t groupId = info[2].As<Napi::Number>().Int64Value();
  int32_t event = info[3].As<Napi::Number>().Int32Value();
  int32_t kind = info[4].As<Napi::Number>().Int32Value();
  int32_t result = -2000;  // the daz thread is not running
  dazThreadHelper::MsgPtr msg(new dazFuncMsg([&] { result = Fire(type, taskId, groupId, event, kind); }));
  g_dazThreadHelper.SEND(msg, __FILE__, __LINE__);
  return Napi::Number::New(env, result);
}

// Calls the registered task callback from a thread of its own, as the
// engine's thread does, `count` times about 20 microseconds apart, and goes
// on while the process exits (the engine is not stopped at exit).
Napi::Value Flood(const Napi::CallbackInfo& info) {
  uint32_t count = info[0].As<Napi::Number>().Uint32Value();
  // Read on the daz thread, after the registration a listener just queued.
  daz_event_callback cb = nullptr;
  dazThreadHelper::MsgPtr msg(new dazFuncMsg([&] { cb = g_dazTaskMgr.m_callbacks[0]; }));
  g_dazThreadHelper.SEND(msg, __FILE__, __LINE__);
  if (!cb) return Napi::Boolean::New(info.Env(), false);
  std::thread([cb, count] {
    Payload p(1);
    for (uint32_t i = 0; i < count; ++i) {
      cb(1, 0, 2, &p.task);
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  }).detach();
  return Napi::Boolean::New(info.Env(), true);
}

}  // namespace

void AddTestHooks(Napi::Env env, Napi::Object exports) {
  Napi::Object hooks = Napi::Object::New(env);
  hooks.Set("emit", Napi::Function::New(env, Emit));
  hooks.Set("flood", Napi::Function::New(env, Flood));
  exports.Set("__test", hooks);
}

}  // namespace jv::corve_node::test
