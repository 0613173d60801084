// Task events and their JavaScript listeners. The engine calls
// WrapTaskTypeCallback on its daz thread; each listener has its own
// thread-safe function, on which one call per event is queued while the
// listener list is locked, so a listener removed on the JavaScript thread
// either gets an event or not at all.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "corve_node.h"
#include "jv_task.h"
#include "util_napi.h"

namespace jv::corve_node {

namespace {

struct QueuedCall {
  uint64_t task_id;
  int32_t event;
  JVTask task;
  std::string prefix;
};

struct DAZCallback {
  int32_t type = 0;
  std::optional<std::string> name;
  Napi::ThreadSafeFunction tsfn;
  // The listener itself, for removal by identity (JavaScript thread only).
  Napi::FunctionReference function;
  napi_env env = nullptr;
};

struct ListenerList {
  std::mutex mutex_callback_;
  std::vector<std::unique_ptr<DAZCallback>> vec_daz_callback_;
};

// Never destroyed: the engine is not stopped at process exit and may still
// call back while static objects are torn down.
ListenerList& Listeners() {
  static auto* list = new ListenerList;
  return *list;
}

void CallListener(Napi::Env env, Napi::Function listener, QueuedCall* raw) {
  std::unique_ptr<QueuedCall> call(raw);
  if (env == nullptr || listener == nullptr) return;
  try {
    listener.Call(env.Undefined(),
                  {Napi::Number::New(env, static_cast<double>(call->task_id)),
                   Napi::Number::New(env, call->event), JVTaskToNapiTask(env, call->task)});
  } catch (const Napi::Error& e) {
    SPDLOG_ERROR("{}{}", call->prefix, e.Message());
  } catch (...) {
    SPDLOG_ERROR("{} unknown error", call->prefix);
  }
}

// At environment teardown each listener's thread-safe function is released
// and the record dropped, so a late engine event finds no listener. Added
// after the thread-safe function's own clean-up, so it runs before it.
void ReleaseAtTeardown(void* arg) {
  auto& list = Listeners();
  std::lock_guard<std::mutex> lock(list.mutex_callback_);
  auto& v = list.vec_daz_callback_;
  auto it = std::find_if(v.begin(), v.end(), [arg](const auto& r) { return r.get() == arg; });
  if (it == v.end()) return;
  (*it)->tsfn.Release();
  (*it)->function.SuppressDestruct();
  v.erase(it);
}

std::atomic<bool> g_exiting{false};

daz_event_callback EngineCallbackOf(int32_t type) {
  return type == DAZ_CALLBACK_DB ? &WrapDBTypeCallback : &WrapTaskTypeCallback;
}

}  // namespace

void DropEventsAtExit() {
  // Registered after the logger was made, so it runs before the logger's
  // own clean-up at exit.
  std::atexit([] { g_exiting.store(true); });
}

void RegisterEngineCallbacks() {
  auto& list = Listeners();
  std::lock_guard<std::mutex> lock(list.mutex_callback_);
  for (int32_t type : {DAZ_CALLBACK_TASK_EVENT, DAZ_CALLBACK_DB}) {
    bool has = std::any_of(list.vec_daz_callback_.begin(), list.vec_daz_callback_.end(),
                           [type](const auto& r) { return r->type == type; });
    if (has) daz_set_event_callback(EngineCallbackOf(type), type);
  }
}

Napi::Value AddEventListener(const Napi::CallbackInfo& info) {
  return jv::util::Guard(info, "AddEventListener", [&](Napi::Env env) -> Napi::Value {
    Napi::Value typeArg = info.Length() > 0 ? info[0] : env.Undefined();
    Napi::Value fnArg = info.Length() > 1 ? info[1] : env.Undefined();
    if (!typeArg.IsNumber()) throw std::invalid_argument("first argument must be number");
    if (!fnArg.IsFunction()) throw std::invalid_argument("second argument must be function");
    uint32_t type = typeArg.As<Napi::Number>().Uint32Value();
    if (type > 1) throw std::invalid_argument("first argument must be valid daz_callback_type");
    Napi::Function listener = fnArg.As<Napi::Function>();
    auto record = std::make_unique<DAZCallback>();
    record->type = static_cast<int32_t>(type);
    Napi::Value name = listener.Get("name");
    if (name.IsString() && !name.As<Napi::String>().Utf8Value().empty()) {
      record->name = name.As<Napi::String>().Utf8Value();
    }

    auto& list = Listeners();
    std::lock_guard<std::mutex> lock(list.mutex_callback_);
    int32_t result = 0;
    bool hasType =
        std::any_of(list.vec_daz_callback_.begin(), list.vec_daz_callback_.end(),
                    [type](const auto& r) { return r->type == static_cast<int32_t>(type); });
    if (!hasType) result = daz_set_event_callback(EngineCallbackOf(record->type), record->type);
    record->tsfn = Napi::ThreadSafeFunction::New(env, listener, "DAZ_SET_EVENT_CALLBACK", 0, 1);
    record->function = Napi::Persistent(listener);
    record->env = env;
    napi_add_env_cleanup_hook(env, ReleaseAtTeardown, record.get());
    list.vec_daz_callback_.push_back(std::move(record));

    Napi::Object out = Napi::Object::New(env);
    out.Set("error", Napi::Number::New(env, result));
    return out;
  });
}

Napi::Value RemoveEventListener(const Napi::CallbackInfo& info) {
  return jv::util::Guard(info, "RemoveEventListener", [&](Napi::Env env) -> Napi::Value {
    Napi::Value typeArg = info.Length() > 0 ? info[0] : env.Undefined();
    Napi::Value fnArg = info.Length() > 1 ? info[1] : env.Undefined();
    if (!typeArg.IsNumber()) throw std::invalid_argument("first argument must be number");
    if (!fnArg.IsFunction()) throw std::invalid_argument("second argument must be function");
    int32_t type = static_cast<int32_t>(typeArg.As<Napi::Number>().Uint32Value());
    Napi::Function listener = fnArg.As<Napi::Function>();

    auto& list = Listeners();
    std::lock_guard<std::mutex> lock(list.mutex_callback_);
    auto& v = list.vec_daz_callback_;
    for (auto it = v.begin(); it != v.end();) {
      DAZCallback& r = **it;
      if (r.type == type && r.function.Value().StrictEquals(listener)) {
        napi_remove_env_cleanup_hook(env, ReleaseAtTeardown, it->get());
        r.tsfn.Release();
        it = v.erase(it);
      } else {
        ++it;
      }
    }
    Napi::Object out = Napi::Object::New(env);
    out.Set("error", Napi::Number::New(env, 0));
    return out;
  });
}

int32_t WrapTaskTypeCallback(uint64_t taskId, uint64_t groupTaskId, daz_event event, void* data) {
  if (g_exiting.load()) return -1;
  return jv::util::TryCatchLogDefault<int32_t>("WrapTaskTypeCallback", -1, [&]() -> int32_t {
    std::string prefix = jv::util::PadWithBrackets("WrapTaskTypeCallback");
    if (!data) {
      SPDLOG_WARN("{}event_data is nullptr", prefix);
      return -1;
    }
    std::optional<JVTask> task = TaskOfEvent(groupTaskId, event, data);
    if (!task) return -1;
    auto& list = Listeners();
    std::lock_guard<std::mutex> lock(list.mutex_callback_);
    for (const auto& record : list.vec_daz_callback_) {
      if (record->type != DAZ_CALLBACK_TASK_EVENT) continue;
      auto* call = new QueuedCall{taskId, event, *task, prefix};
      if (record->tsfn.NonBlockingCall(call, CallListener) != napi_ok) delete call;
    }
    return 0;
  });
}

int32_t WrapDBTypeCallback(uint64_t, uint64_t, daz_event, void*) { return -1; }

}  // namespace jv::corve_node
