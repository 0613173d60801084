/*
 * Implements the calls JavaScript makes into the download engine. The entry points run inside
 * jv::util::Guard, check their arguments, call the engine and build a JavaScript answer. Bad
 * arguments are thrown through Invalid(), while engine codes normally travel in an `error` field
 * where 0 means success. InitDAZ() and UnInitDAZ() maintain the shared initialised flag, and
 * callbacks and the exit guard are set up only after a successful start. Texts are lent to the
 * engine as pointers, so their owners must outlive the engine call.
 */
#include "corve_node.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "exit_guard.h"
#include "daz_calls.h"
#include "jv_task.h"
#include "util_napi.h"

#ifndef CORVE_NODE_APP_KEY
#define CORVE_NODE_APP_KEY ""
#endif

namespace jv::util {

Napi::Object GetBuildInfo(Napi::Env env) {
  Napi::Object info = Napi::Object::New(env);
  info.Set("commitHash", Napi::String::New(env, jv::consts::kCommitHash));
  info.Set("buildTime", Napi::String::New(env, jv::consts::kBuildTime));
  info.Set("buildRuntime", Napi::String::New(env, jv::consts::kBuildRuntime));
  return info;
}

}  // namespace jv::util

namespace jv::corve_node {

using jv::util::PadWithBrackets;

// True from a successful daz_init() until a successful daz_uninit(). A failed start leaves it
// false, so InitDAZ() can be called again.
bool daz_initialized_ = false;
// Source of the ids in GetDummyTaskURL(). Starting from the steady clock instead of 0 makes it
// unlikely that a restarted process hands out the numbers of the previous one.
std::atomic<uint64_t> counter_{
    static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count())};

namespace {

// Put in `error` where there is no engine code to report: a batch element that threw, or a play
// URL asked for a task without data.
constexpr int32_t kBatchElementFailed = 99999;
constexpr uint32_t kUrlBufferSize = 4096;

// Borrows the characters without copying. The string must stay alive and unchanged while the
// engine uses the result, so never pass a temporary whose view is kept past the statement.
daz_str StrOf(const std::string& s) { return daz_str{const_cast<char*>(s.c_str()), s.size()}; }

// Being [[noreturn]], it lets callers convert a value right after the check, without an else
// branch.
[[noreturn]] void Invalid(const std::string& text) { throw std::invalid_argument(text); }

// A missing argument becomes undefined, so the type checks treat f() and f(undefined) alike.
Napi::Value Arg(const Napi::CallbackInfo& info, size_t index) {
  return index < info.Length() ? info[index] : info.Env().Undefined();
}

// Null is not accepted as a missing flag; it fails the check like any other wrong type.
bool IsUndefinedOrBoolean(const Napi::Value& v) { return v.IsUndefined() || v.IsBoolean(); }

// Used for success as well: code 0 gives {error: 0}.
Napi::Object ErrorObject(Napi::Env env, int32_t code) {
  Napi::Object out = Napi::Object::New(env);
  out.Set("error", Napi::Number::New(env, code));
  return out;
}

// One answer of daz_get_task_info, freed when the holder ends.
class Task {
 public:
  explicit Task(uint64_t taskId) : task_id_(taskId) {
    // The member initialisers have already run, so data_ is null unless the engine stores a record
    // in it.
    ret_ = engine::GetTaskInfo(&data_, task_id_);
  }
  // Runs for failed lookups too, where data_ is still null.
  ~Task() { engine::TaskInfoFree(data_); }
  // A copy would free the same engine record a second time.
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  // Converts the record anew on each call. The JVTask is returned by value, and a missing record
  // is logged with the engine's code.
  std::optional<JVTask> data() const {
    if (!data_) {
      SPDLOG_ERROR("{}Task::data_ nullptr, ret_ {}, task_id_ {}", PadWithBrackets("data"), ret_,
                   task_id_);
      return std::nullopt;
    }
    return DAZTaskToJVTask(*data_);
  }
  // Null when the lookup gave nothing, and valid only while this holder lives.
  const daz_task_info* raw() const { return data_; }

 private:
  uint64_t task_id_;
  daz_task_info* data_ = nullptr;
  int32_t ret_ = 0;
};

// One answer of daz_get_all_task_info, freed when the holder ends.
class AllTasks {
 public:
  explicit AllTasks(daz_task_from_type mask) { ret_ = engine::GetAllTaskInfo(&data_, mask); }
  ~AllTasks() { engine::TaskListFree(data_); }
  // Not copyable for the same reason as Task: the list has exactly one owner to free it.
  AllTasks(const AllTasks&) = delete;
  AllTasks& operator=(const AllTasks&) = delete;

  // An empty result can mean that there are no tasks or that the engine gave no list; only the log
  // tells the two apart.
  std::vector<JVTask> data() const {
    return jv::util::TryCatchLogDefault<std::vector<JVTask>>("data", {}, [&] {
      std::vector<JVTask> tasks;
      if (!data_) {
        SPDLOG_ERROR("{}AllTasks::data_ nullptr, ret_ {}", PadWithBrackets("data"), ret_);
        return tasks;
      }
      tasks.reserve(data_->count);
      for (uint32_t i = 0; i < data_->count; ++i) tasks.push_back(DAZTaskToJVTask(data_->items[i]));
      return tasks;
    });
  }

 private:
  daz_task_list* data_ = nullptr;
  int32_t ret_ = 0;
};

// A task id from JavaScript: a whole number from 0 up to `max`. A fraction,
// a number past `max` or one that a double no longer holds exactly is no
// task id; cut down to an integer (or to 32 bits) it would name another
// task. Numbers past 2^53 are not told apart by JavaScript at all.
constexpr double kMaxExactId = 9007199254740991.0;  // 2^53 - 1
// For calls whose ids are limited to 32 bits: 4294967297 is refused instead of being cut down to
// 1.
constexpr double kMaxId32 = 4294967295.0;           // 2^32 - 1
std::optional<uint64_t> TaskIdOf(const Napi::Value& v, double max = kMaxExactId) {
  if (!v.IsNumber()) return std::nullopt;
  const double d = v.As<Napi::Number>().DoubleValue();
  // Written as a negated range so that NaN, for which every comparison is false, is refused as
  // well. The range check also has to come before the cast, which is undefined for a double that
  // does not fit.
  if (!(d >= 0 && d <= max) || std::floor(d) != d) return std::nullopt;
  return static_cast<uint64_t>(d);
}

// The id of a call that names one task; throws `message` for anything else.
uint64_t RequireTaskId(const Napi::Value& v, const char* message, double max = kMaxExactId) {
  std::optional<uint64_t> id = TaskIdOf(v, max);
  if (!id) Invalid(message);
  return *id;
}

// Elements that are no task id are logged and dropped, so [5, "x", 7] gives {5, 7}. Order and
// duplicates are kept, but positions no longer match the input array.
std::vector<uint64_t> GenerateTaskIds(const Napi::Array& array) {
  std::vector<uint64_t> ids;
  uint32_t length = array.Length();
  ids.reserve(length);
  for (uint32_t i = 0; i < length; ++i) {
    Napi::Value v = array.Get(i);
    if (std::optional<uint64_t> id = TaskIdOf(v)) {
      ids.push_back(*id);
    } else {
      SPDLOG_ERROR("{}task_id must be uint64_t", PadWithBrackets("GenerateTaskIds"));
    }
  }
  return ids;
}

// The result of one task's call: `extraKey` (set only when the engine
// refused) first, then taskId and error.
Napi::Object TaskResult(Napi::Env env, int32_t code, const char* extraKey, const Napi::Value& extra,
                        uint64_t taskId) {
  Napi::Object result = Napi::Object::New(env);
  if (code != 0) result.Set(extraKey, extra);
  // JavaScript numbers are doubles, which hold ids exactly up to 2^53 - 1, the same bound
  // TaskIdOf() sets for incoming ones.
  result.Set("taskId", Napi::Number::New(env, static_cast<double>(taskId)));
  result.Set("error", Napi::Number::New(env, code));
  return result;
}

// Runs `base` on every element of the array argument; an element that
// throws is logged (as "{} unknown error when invoke <baseName>()") and
// answered by `failed(element)`.
template <typename Base, typename Failed>
Napi::Value BatchOf(const Napi::CallbackInfo& info, std::string_view name,
                    std::string_view baseName, Base&& base, Failed&& failed) {
  Napi::Env env = info.Env();
  Napi::Value arg = info.Length() > 0 ? info[0] : env.Undefined();
  if (!arg.IsArray()) Invalid("argument must be array");
  Napi::Array list = arg.As<Napi::Array>();
  uint32_t length = list.Length();
  Napi::Array results = Napi::Array::New(env, length);
  for (uint32_t i = 0; i < length; ++i) {
    // Set before the read, so `failed` receives a valid value even when list.Get() itself throws.
    Napi::Value element = env.Undefined();
    Napi::Object result;
    try {
      element = list.Get(i);
      result = base(env, element);
    } catch (...) {
      SPDLOG_ERROR("{} unknown error when invoke {}()", PadWithBrackets(name), baseName);
      result = failed(env, element);
    }
    results.Set(i, result);
  }
  return results;
}

// An empty list reaches the engine as no list at all.
const uint64_t* IdsOrNull(const std::vector<uint64_t>& ids) {
  return ids.empty() ? nullptr : ids.data();
}

}  // namespace

// GetTask() and GetTasks() build their objects here, while GetAllTasks() gets the same shape from
// JSON text. A field added or renamed here has to change in that text too, or the calls return
// different objects.
Napi::Object JVTaskToNapiTask(Napi::Env env, const JVTask& t) {
  Napi::Object o = Napi::Object::New(env);
  auto num = [&](double v) { return Napi::Number::New(env, v); };
  o.Set("taskId", num(static_cast<double>(t.task_id)));
  o.Set("fileName", Napi::String::New(env, t.file_name));
  o.Set("createTime", num(t.create_time));
  o.Set("updateTime", num(t.update_time));
  o.Set("finishTime", num(t.finish_time));
  o.Set("state", num(t.state));
  o.Set("fileSize", num(static_cast<double>(t.file_size)));
  o.Set("downloadSize", num(static_cast<double>(t.download_size)));
  o.Set("downloadSpeed", num(static_cast<double>(t.download_speed)));
  o.Set("downloadPath", Napi::String::New(env, t.download_path));
  o.Set("vipChannelState", num(t.vip_channel_state));
  o.Set("errorCode", num(t.error_code));
  o.Set("fromType", num(t.from_type));
  o.Set("gcid", Napi::String::New(env, t.gcid));
  o.Set("url", Napi::String::New(env, t.url));
  return o;
}

// ---- start-up and shut-down ----

Napi::Value InitDAZ(const Napi::CallbackInfo& info) {
  // All argument checks come before the first engine call, so a bad option leaves the engine
  // untouched and the flag false.
  return jv::util::Guard(info, "InitDAZ", [&](Napi::Env env) -> Napi::Value {
    Napi::Object result = Napi::Object::New(env);
    // A repeated call reports success without looking at its arguments; new options take effect
    // only after UnInitDAZ().
    if (daz_initialized_) {
      result.Set("error", Napi::Number::New(env, 0));
      return result;
    }
    Napi::Value arg = Arg(info, 0);
    if (!arg.IsObject()) Invalid("argument must be object");
    Napi::Object options = arg.As<Napi::Object>();
    Napi::Value version = options.Get("version");
    if (!version.IsString() || version.As<Napi::String>().Utf8Value().empty()) {
      Invalid("version must be valid string");
    }
    Napi::Value autoStart = options.Get("autoStart");
    if (!IsUndefinedOrBoolean(autoStart)) Invalid("autoStart must be undefined or boolean");
    Napi::Value maxRunning = options.Get("maxRunningTaskNum");
    if (!maxRunning.IsUndefined() && !maxRunning.IsNumber())
      Invalid("maxRunningTaskNum must be undefined or number");

    std::string appVersion = version.As<Napi::String>().Utf8Value();
    // A missing autoStart means true here, whereas StopTasks() and DeleteTasks() take a missing
    // one as false.
    bool start = autoStart.IsUndefined() ? true : autoStart.As<Napi::Boolean>().Value();
    int32_t maxRunningNum =
        maxRunning.IsUndefined() ? 5 : maxRunning.As<Napi::Number>().Int32Value();

    auto dazPath = GetDazConfigPath();
    if (!dazPath) throw std::runtime_error("daz config path dir not exist");
    // A named copy, because `param` points into it three times below.
    const std::string sysPath = dazPath->string();

    daz_init_param param;
    // Fields not set below reach the engine as zero instead of as stack contents.
    std::memset(&param, 0, sizeof(param));
    param.auto_start = start ? 1 : 0;
    param.max_running_num = maxRunningNum;
    // The values are kept in locals because `param` only borrows their characters; they must live
    // until daz_init() has returned.
    const uint32_t netType = DetectNetworkType();
    const std::string uid = jv::util::GetUIDWithCache();
    const std::string peerId = GetPeerIdWithCache();
    // Static, so these texts keep their address for the rest of the process.
    static const std::string kPreDownloadPath = "/";
    static const std::string kAppKey = CORVE_NODE_APP_KEY;
    static const std::string kAppName = "linux_zubrek";
    static const std::string kOsName = "Linux";
    param.pre_download_path = StrOf(kPreDownloadPath);
    param.sys_path = StrOf(sysPath);
    param.app_key = StrOf(kAppKey);
    param.app_name = StrOf(kAppName);
    param.app_version = StrOf(appVersion);
    param.os_name = StrOf(kOsName);
    param.peer_id = StrOf(peerId);
    param.guid = StrOf(uid);
    param.data_dir = StrOf(sysPath);
    param.stat_cfg_dir = StrOf(sysPath);
    param.net_type = static_cast<daz_net_type>(netType);
    param.platform = 1;

    // On failure no callbacks are registered and no guard is armed; the code goes back to the
    // caller, who may try again.
    int32_t code = daz_init(&param);
    SPDLOG_INFO("daz version {}", daz_version());
    if (code != 0) {
      SPDLOG_INFO("daz_init error: {}", code);
    } else {
      SPDLOG_INFO("emt_init succeed");
      daz_initialized_ = true;
      // The engine's own log goes to the add-on's logs folder, so that why a
      // task ended can be read there (release form: rotated by size).
      if (auto logs = jv::util::GetLogsPath()) {
        const std::string engineLog = (*logs / "daz_engine.log").string();
        const int32_t logged = daz_set_release_log(1, engineLog.c_str(),
                                                   static_cast<uint32_t>(engineLog.size()), 0, 0);
        // Only logged: `code` stays 0, so the engine counts as started even without its own log.
        if (logged != 0) SPDLOG_INFO("engine log not started: {}", logged);
      }
      // Callbacks and the exit guard belong to a running engine, so they are set up only on this
      // branch. UnInitDAZ() disarms the guard again.
      RegisterEngineCallbacks();
      corve::ArmExitGuard(env);
    }
    result.Set("error", Napi::Number::New(env, code));
    return result;
  });
}

Napi::Value UnInitDAZ(const Napi::CallbackInfo& info) {
  return jv::util::Guard(info, "UnInitDAZ", [&](Napi::Env env) -> Napi::Value {
    int32_t code = daz_uninit();
    // If the engine refuses to stop, the flag and the guard stay as they were, since it is still
    // considered running, and the call can be repeated.
    if (code == 0) {
      daz_initialized_ = false;
      corve::DisarmExitGuard();
    }
    return ErrorObject(env, code);
  });
}

// ---- task creation and control ----

namespace {

// One create-options object read and checked (the texts owned here, the
// record pointing into them).
struct CreateRequest {
  // These strings own the characters that `param` points to. Requests are held through unique_ptr
  // so they never move: a short std::string keeps its text inside itself, and moving it would
  // leave the pointers dangling.
  std::string path, name, link;
  daz_create_task_param param;
};

// Throws the check messages of one create-options object.
std::unique_ptr<CreateRequest> ReadCreateOptions(const Napi::Value& value) {
  // All types are checked before any value is converted, and the first failing check decides the
  // message the caller sees.
  if (!value.IsObject()) Invalid("argument must be object");
  Napi::Object options = value.As<Napi::Object>();
  Napi::Value downloadPath = options.Get("downloadPath");
  if (!downloadPath.IsString()) Invalid("downloadPath must be string");
  Napi::Value fileName = options.Get("fileName");
  if (!fileName.IsString()) Invalid("fileName must be string");
  Napi::Value fileSize = options.Get("fileSize");
  if (!fileSize.IsNumber()) Invalid("fileSize must be number");
  Napi::Value fromType = options.Get("fromType");
  if (!fromType.IsNumber()) Invalid("fromType must be number");
  Napi::Value url = options.Get("url");
  if (!url.IsString()) Invalid("url must be string");

  auto r = std::make_unique<CreateRequest>();
  r->path = downloadPath.As<Napi::String>().Utf8Value();
  r->name = fileName.As<Napi::String>().Utf8Value();
  r->link = url.As<Napi::String>().Utf8Value();
  // The path and the name must not be empty; an empty url passes this function and is left to the
  // engine.
  if (r->path.empty()) Invalid("downloadPath is required");
  if (r->name.empty()) Invalid("fileName is required");

  // Clears the fields that the url type of task does not set here.
  std::memset(&r->param, 0, sizeof(r->param));
  r->param.type = DAZ_TASK_TYPE_URL;
  // The views are taken only after the strings have their final values; assigning to them later
  // could invalidate the pointers.
  r->param.download_path = StrOf(r->path);
  r->param.file_name = StrOf(r->name);
  r->param.url = StrOf(r->link);
  r->param.file_size = static_cast<uint64_t>(fileSize.As<Napi::Number>().Int64Value());
  r->param.from_type = static_cast<daz_task_from_type>(fromType.As<Napi::Number>().Uint32Value());
  return r;
}

Napi::Object CreateResult(Napi::Env env, const Napi::Value& value, int32_t code, uint64_t taskId) {
  if (code != 0)
    SPDLOG_ERROR("{}daz_create_task error: {}", PadWithBrackets("BaseCreateTask"), code);
  // On failure the caller's own options object comes back under `task`, so it can be matched or
  // submitted again.
  return TaskResult(env, code, "task", value, taskId);
}

Napi::Object BaseCreateTask(Napi::Env env, const Napi::Value& value) {
  // Must stay in scope until the engine call has returned, as the parameters point into it.
  std::unique_ptr<CreateRequest> request = ReadCreateOptions(value);
  uint64_t taskId = 0;
  int32_t code = 0;
  // A batch of one. The id stays 0 if the engine does not write one.
  engine::CreateTasks(&request->param, 1, &taskId, &code);
  return CreateResult(env, value, code, taskId);
}

}  // namespace

Napi::Value CreateTask(const Napi::CallbackInfo& info) {
  // A malformed options object throws out of this call, whereas CreateTasks() reports it as an
  // entry in its result.
  return jv::util::Guard(info, "CreateTask", [&](Napi::Env env) -> Napi::Value {
    return BaseCreateTask(env, Arg(info, 0));
  });
}

// Every element is read first; the valid ones reach the engine in one call,
// so node's thread waits for the daz thread once and for one commit of all
// their rows: an id answered here survives a crash.
Napi::Value CreateTasks(const Napi::CallbackInfo& info) {
  return jv::util::Guard(info, "CreateTasks", [&](Napi::Env env) -> Napi::Value {
    Napi::Value arg = Arg(info, 0);
    if (!arg.IsArray()) Invalid("argument must be array");
    Napi::Array list = arg.As<Napi::Array>();
    const uint32_t length = list.Length();
    std::vector<Napi::Value> elements(length);
    // A null entry marks an element that could not be read; the result loop relies on this.
    std::vector<std::unique_ptr<CreateRequest>> requests(length);
    std::vector<daz_create_task_param> params;
    std::vector<uint32_t> indexOf;
    for (uint32_t i = 0; i < length; ++i) {
      try {
        // Gives the failed entry something valid to return under `task` if reading the element
        // throws.
        elements[i] = env.Undefined();
        elements[i] = list.Get(i);
        requests[i] = ReadCreateOptions(elements[i]);
        // Copies the pointers, not the texts, so requests[i] has to be kept until the engine call
        // is over.
        params.push_back(requests[i]->param);
        indexOf.push_back(i);
      } catch (...) {
        SPDLOG_ERROR("{} unknown error when invoke {}()", PadWithBrackets("CreateTasks"),
                     "BaseCreateTask");
        requests[i].reset();
      }
    }
    // Sized by the valid elements only, so these arrays are shorter than the input whenever an
    // element was refused.
    std::vector<uint64_t> ids(params.size(), 0);
    std::vector<int32_t> codes(params.size(), 0);
    engine::CreateTasks(params.data(), static_cast<uint32_t>(params.size()), ids.data(),
                        codes.data());
    Napi::Array results = Napi::Array::New(env, length);
    // Walks the dense engine answers while i walks the input. For [good, bad, good] the engine
    // sees two tasks: i = 0 takes answer 0, i = 1 gets the failed entry without advancing, and i =
    // 2 takes answer 1.
    size_t next = 0;
    for (uint32_t i = 0; i < length; ++i) {
      if (!requests[i]) {
        Napi::Object failed = Napi::Object::New(env);
        failed.Set("taskId", Napi::Number::New(env, 0));
        failed.Set("task", elements[i]);
        failed.Set("error", Napi::Number::New(env, kBatchElementFailed));
        results.Set(i, failed);
        continue;
      }
      results.Set(i, CreateResult(env, elements[i], codes[next], ids[next]));
      ++next;
    }
    return results;
  });
}

Napi::Value ReDownloadTask(const Napi::CallbackInfo& info) {
  return jv::util::Guard(info, "ReDownloadTask", [&](Napi::Env env) -> Napi::Value {
    // Read as an unsigned 32-bit id, so nothing outside that range (nor a
    // fraction) is cut down to the id of another task: it is refused.
    uint64_t oldId = RequireTaskId(Arg(info, 0), "taskId must be unsigned int", kMaxId32);
    // Read before the task is destroyed, because the new task is made from the creation parameters
    // in this record. The holder keeps them alive across the destroy call.
    Task task(oldId);
    // Also guarantees that raw() is not null further down.
    if (!task.data()) throw std::runtime_error("task not found");
    // The old task has to go before its replacement is created. If the engine refuses, the call
    // throws and nothing new is made.
    int32_t destroyed = engine::DestroyTask(&oldId, 1, 0);
    if (destroyed != 0)
      throw std::runtime_error("daz_destroy_task error: " + std::to_string(destroyed));
    uint64_t taskId = oldId;
    // A record without creation parameters is answered with DAZ_ERR_PARAM, without asking the
    // engine to create anything.
    int32_t code = task.raw()->create_param ? engine::CreateTask(task.raw()->create_param, &taskId)
                                            : DAZ_ERR_PARAM;
    if (code != 0) {
      SPDLOG_ERROR("{} daz_create_task error: {}", PadWithBrackets("ReDownloadTask"), code);
      // Undoes whatever the failed call may have stored, so the answer names the id the caller
      // passed in.
      taskId = oldId;
    }
    Napi::Object result = Napi::Object::New(env);
    result.Set("taskId", Napi::Number::New(env, static_cast<double>(taskId)));
    result.Set("error", Napi::Number::New(env, code));
    return result;
  });
}

Napi::Value StartTasks(const Napi::CallbackInfo& info) {
  return jv::util::Guard(info, "StartTasks", [&](Napi::Env env) -> Napi::Value {
    Napi::Value arg = Arg(info, 0);
    if (!arg.IsArray()) Invalid("argument must be array");
    // Invalid ids are dropped here, so the engine may get fewer tasks than the array has elements.
    std::vector<uint64_t> ids = GenerateTaskIds(arg.As<Napi::Array>());
    int32_t code = engine::StartTask(IdsOrNull(ids), static_cast<uint32_t>(ids.size()), 0);
    jv::util::TryCatchLog("StartTasks", [&] {
      // Earlier entries get the higher priority: ids [8, 3, 5] are given 0, -1 and -2. The results
      // of these calls are not looked at; the answer carries only the code of StartTask().
      int32_t priority = 0;
      for (uint64_t id : ids) engine::SetPriority(id, priority--);
    });
    return ErrorObject(env, code);
  });
}

Napi::Value StopTasks(const Napi::CallbackInfo& info) {
  return jv::util::Guard(info, "StopTasks", [&](Napi::Env env) -> Napi::Value {
    Napi::Value arg = Arg(info, 0);
    if (!arg.IsArray()) Invalid("first argument must be array");
    Napi::Value autoStart = Arg(info, 1);
    if (!IsUndefinedOrBoolean(autoStart)) Invalid("second argument must be undefined or bool");
    // Only an explicit true asks for rescheduling; a missing argument counts as false.
    bool reschedule = autoStart.IsBoolean() && autoStart.As<Napi::Boolean>().Value();
    std::vector<uint64_t> ids = GenerateTaskIds(arg.As<Napi::Array>());
    return ErrorObject(env, engine::StopTask(IdsOrNull(ids), static_cast<uint32_t>(ids.size()),
                                             reschedule ? 1 : 0));
  });
}

Napi::Value DeleteTasks(const Napi::CallbackInfo& info) {
  return jv::util::Guard(info, "DeleteTasks", [&](Napi::Env env) -> Napi::Value {
    Napi::Value arg = Arg(info, 0);
    if (!arg.IsObject()) Invalid("argument must be object");
    Napi::Object options = arg.As<Napi::Object>();
    Napi::Value taskIds = options.Get("taskIds");
    if (!taskIds.IsArray()) Invalid("taskIds must be array");
    Napi::Value deleteFile = options.Get("deleteFile");
    if (!IsUndefinedOrBoolean(deleteFile)) Invalid("deleteFile must be undefined or bool");
    Napi::Value autoStart = options.Get("autoStart");
    if (!IsUndefinedOrBoolean(autoStart)) Invalid("autoStart must be undefined or bool");
    std::vector<uint64_t> ids = GenerateTaskIds(taskIds.As<Napi::Array>());
    // As in StopTasks(), a missing autoStart means 0.
    int32_t reschedule = autoStart.IsBoolean() && autoStart.As<Napi::Boolean>().Value() ? 1 : 0;
    bool removeFiles = deleteFile.IsBoolean() && deleteFile.As<Napi::Boolean>().Value();
    uint32_t count = static_cast<uint32_t>(ids.size());
    // deleteFile selects the engine call: DestroyTask() when it is true, DeleteTask() when it is
    // false or missing. ReDownloadTask() uses the former too.
    int32_t code = removeFiles ? engine::DestroyTask(IdsOrNull(ids), count, reschedule)
                               : engine::DeleteTask(IdsOrNull(ids), count, reschedule);
    return ErrorObject(env, code);
  });
}

Napi::Value ChangeOriginResource(const Napi::CallbackInfo& info) {
  return jv::util::Guard(info, "ChangeOriginResource", [&](Napi::Env env) -> Napi::Value {
    Napi::Value id = Arg(info, 0);
    if (!id.IsNumber()) Invalid("first argument must be number");
    Napi::Value url = Arg(info, 1);
    if (!url.IsString()) Invalid("second argument must be string");
    // UTF-8 bytes, so the size passed below counts bytes and not characters: "é" counts as 2.
    std::string link = url.As<Napi::String>().Utf8Value();
    uint64_t taskId = RequireTaskId(id, "first argument must be number");
    return ErrorObject(env,
                       engine::ChangeOriginResource(static_cast<uint64_t>(taskId), 0, link.c_str(),
                                                    static_cast<int32_t>(link.size())));
  });
}

Napi::Value ChangeOriginResourceBatch(const Napi::CallbackInfo& info) {
  return jv::util::Guard(info, "ChangeOriginResourceBatch", [&](Napi::Env env) -> Napi::Value {
    Napi::Value arg = Arg(info, 0);
    if (!arg.IsArray()) Invalid("argument must be array");
    Napi::Array list = arg.As<Napi::Array>();
    uint32_t length = list.Length();
    Napi::Array results = Napi::Array::New(env, length);
    for (uint32_t i = 0; i < length; ++i) {
      Napi::Value element = list.Get(i);
      // A malformed element throws and ends the whole call, unlike in SetAccelerateTokenBatch(),
      // which answers it with an entry. A refusal by the engine is just recorded, and the loop
      // goes on.
      if (!element.IsObject()) Invalid("each argument must be object");
      Napi::Object options = element.As<Napi::Object>();
      Napi::Value id = options.Get("taskId");
      if (!id.IsNumber()) Invalid("taskId must be number");
      Napi::Value url = options.Get("url");
      if (!url.IsString()) Invalid("url must be string");
      uint64_t taskId = RequireTaskId(id, "taskId must be number");
      std::string link = url.As<Napi::String>().Utf8Value();
      int32_t code = engine::ChangeOriginResource(static_cast<uint64_t>(taskId), 0, link.c_str(),
                                                  static_cast<int32_t>(link.size()));
      if (code != 0) {
        SPDLOG_ERROR("{} change origin resource failed, task_id: {}, url: {}, error: {}",
                     PadWithBrackets("ChangeOriginResourceBatch"), taskId, link, code);
      }
      results.Set(i, TaskResult(env, code, "url", url, static_cast<uint64_t>(taskId)));
    }
    return results;
  });
}

// ---- task objects ----

Napi::Value GetTask(const Napi::CallbackInfo& info) {
  return jv::util::Guard(info, "GetTask", [&](Napi::Env env) -> Napi::Value {
    // A value that is no task id throws, while a valid id without a record gives null.
    Task task(RequireTaskId(Arg(info, 0), "taskId must be unsigned int"));
    auto data = task.data();
    if (!data) return env.Null();
    return JVTaskToNapiTask(env, *data);
  });
}

Napi::Value GetTasks(const Napi::CallbackInfo& info) {
  return jv::util::Guard(info, "GetTasks", [&](Napi::Env env) -> Napi::Value {
    Napi::Value arg = Arg(info, 0);
    if (!arg.IsArray()) Invalid("argument must be array");
    std::vector<JVTask> tasks;
    // Ids without a record are skipped, so the result can be shorter than the input; callers
    // should match by taskId, not by index.
    for (uint64_t id : GenerateTaskIds(arg.As<Napi::Array>())) {
      Task task(id);
      if (auto data = task.data()) tasks.push_back(std::move(*data));
    }
    Napi::Array out = Napi::Array::New(env, tasks.size());
    for (size_t i = 0; i < tasks.size(); ++i)
      out.Set(static_cast<uint32_t>(i), JVTaskToNapiTask(env, tasks[i]));
    return out;
  });
}

Napi::Value GetAllTasks(const Napi::CallbackInfo& info) {
  return jv::util::Guard(info, "GetAllTasks", [&](Napi::Env env) -> Napi::Value {
    // Used when the argument is missing; null does not count as missing and is refused below.
    uint32_t mask = DAZ_FROM_TYPE_PLAY_2;
    Napi::Value arg = Arg(info, 0);
    if (!arg.IsUndefined()) {
      // The sign is checked before the conversion to 32 bits, where -1 would turn into 4294967295.
      if (!arg.IsNumber() || arg.As<Napi::Number>().Int64Value() < 0)
        Invalid("argument must be unsigned int");
      mask = arg.As<Napi::Number>().Uint32Value();
    }
    // The briefs cost the daz thread (for which this thread waits) two
    // allocations for the whole list; the full records are the fallback.
    // The list crosses as one text that JSON.parse turns into the objects
    // JVTaskToNapiTask makes: one call into the engine instead of some 30
    // per task, which for a long list held this thread longer than the list
    // itself took to make. The text is written straight from the briefs,
    // into room kept from the call before (fresh pages of a few MB cost more
    // than the writing), and is ASCII, so it becomes a string without a
    // UTF-8 decoding pass.
    //
    // A long list crosses as several texts of some 250 tasks, parsed one by
    // one and joined by one concat: a string of several MB is a large
    // object for V8, on pages mapped afresh for every call, which cost more
    // than parsing it; texts under 128 KB take the young generation's.
    constexpr uint32_t kTasksPerText = 250;
    thread_local std::string text;
    // Offset and length of each JSON text within `text`. Offsets stay correct when the string
    // grows and reallocates, which pointers would not.
    std::vector<std::pair<size_t, size_t>> texts;
    daz_task_brief_list* briefs = nullptr;
    if (engine::GetAllTaskBrief(&briefs, static_cast<daz_task_from_type>(mask))) {
      // Frees the briefs on every way out of this block, including an exception while the text is
      // being written.
      std::unique_ptr<daz_task_brief_list, void (*)(daz_task_brief_list*)> owned(
          briefs, engine::TaskBriefListFree);
      BriefsToJson(briefs, kTasksPerText, text, texts);
    } else {
      // The temporary AllTasks frees the engine's list at the end of this statement; data() has
      // already copied the tasks out by then.
      text = JVTasksToJson(AllTasks(static_cast<daz_task_from_type>(mask)).data());
      texts.emplace_back(0, text.size());
    }
    Napi::Object json = env.Global().Get("JSON").As<Napi::Object>();
    Napi::Function parse = json.Get("parse").As<Napi::Function>();
    std::vector<napi_value> parts;
    parts.reserve(texts.size());
    for (const auto& [offset, length] : texts) {
      // Latin-1 maps each byte to one character, which is right only because the text is pure
      // ASCII. Any writer feeding this must escape other characters.
      napi_value string = nullptr;
      NAPI_THROW_IF_FAILED(env,
                           napi_create_string_latin1(env, text.data() + offset, length, &string),
                           Napi::Value());
      // The string is a copy, so `text` may be released or reused once the loop is done.
      parts.push_back(parse.Call(json, {string}));
    }
    // A list far longer than usual does not keep its room.
    if (text.capacity() > (64u << 20)) std::string().swap(text);
    // The usual short list is returned as parsed, without the extra array that concat would
    // create.
    if (parts.size() == 1) return Napi::Value(env, parts[0]);
    // Relies on there being at least one text, even for an empty list. With three parts this runs
    // first.concat(second, third), which joins their elements in order into one flat array.
    Napi::Array first(env, parts[0]);
    return first.Get("concat").As<Napi::Function>().Call(
        first, std::vector<napi_value>(parts.begin() + 1, parts.end()));
  });
}

// ---- limits, tokens and URLs ----

Napi::Value SetSpeedLimit(const Napi::CallbackInfo& info) {
  return jv::util::Guard(info, "SetSpeedLimit", [&](Napi::Env env) -> Napi::Value {
    Napi::Value down = Arg(info, 0), up = Arg(info, 1);
    if (!down.IsNumber()) Invalid("first argument must be number");
    if (!up.IsNumber()) Invalid("second argument must be number");
    // Download limit first, then upload, passed on as whole numbers; a fraction is dropped by the
    // conversion.
    return ErrorObject(env, daz_set_speed_limit(down.As<Napi::Number>().Int64Value(),
                                                up.As<Napi::Number>().Int64Value()));
  });
}

Napi::Value SetDownloadBufferSize(const Napi::CallbackInfo& info) {
  return jv::util::Guard(info, "SetDownloadBufferSize", [&](Napi::Env env) -> Napi::Value {
    Napi::Value arg = Arg(info, 0);
    if (!arg.IsObject()) Invalid("argument must be object");
    Napi::Object options = arg.As<Napi::Object>();
    int32_t values[3];
    // The order matters: values[i] belongs to keys[i], and both the comparison and the engine call
    // below use fixed positions.
    const char* keys[3] = {"singleTaskMax", "singleTaskReserve", "overallShareMax"};
    for (int i = 0; i < 3; ++i) {
      Napi::Value v = options.Get(keys[i]);
      if (!v.IsNumber()) Invalid(std::string(keys[i]) + " must be number");
      values[i] = v.As<Napi::Number>().Int32Value();
    }
    // Equal values are allowed. The third value, overallShareMax, is not compared with the others.
    if (values[0] < values[1]) Invalid("singleTaskMax must be >= singleTaskReserve");
    return ErrorObject(env, daz_set_download_buffersize(values[0], values[1], values[2]));
  });
}

Napi::Value SetMaxRunningNum(const Napi::CallbackInfo& info) {
  return jv::util::Guard(info, "SetMaxRunningNum", [&](Napi::Env env) -> Napi::Value {
    Napi::Value count = Arg(info, 0), fromType = Arg(info, 1);
    if (!count.IsNumber()) Invalid("first argument must be number");
    if (!fromType.IsNumber()) Invalid("second argument must be number");
    // The argument order is swapped: JavaScript gives the count first, the engine takes the type
    // first.
    return ErrorObject(env, daz_set_max_running_num(static_cast<daz_task_from_type>(
                                                        fromType.As<Napi::Number>().Uint32Value()),
                                                    count.As<Napi::Number>().Int32Value()));
  });
}

namespace {

Napi::Object BaseSetAccelerateToken(Napi::Env env, const Napi::Value& value) {
  // Shared by the single and the batch call. A throw from here reaches Guard in the first case and
  // becomes a failed entry through BatchOf() in the second.
  if (!value.IsObject()) Invalid("argument must be object");
  Napi::Object options = value.As<Napi::Object>();
  Napi::Value id = options.Get("taskId");
  if (!id.IsNumber()) Invalid("taskId must be number");
  Napi::Value type = options.Get("accelerateType");
  if (!type.IsNumber()) Invalid("accelerateType must be number");
  Napi::Value token = options.Get("accelerateToken");
  if (!token.IsString()) Invalid("accelerateToken must be string");
  uint64_t taskId = RequireTaskId(id, "taskId must be number");
  // A type of 2^32 + 1 is not type 1: whole numbers 0 to 3 only.
  const double typeValue = type.As<Napi::Number>().DoubleValue();
  // The negated range refuses NaN too, and the floor test refuses fractions such as 1.5.
  if (!(typeValue >= 0 && typeValue <= 3) || std::floor(typeValue) != typeValue)
    Invalid("accelerateType must be valid daz_accelerate_type");
  uint32_t accelerateType = static_cast<uint32_t>(typeValue);
  std::string text = token.As<Napi::String>().Utf8Value();

  daz_accelerate_token_param param;
  std::memset(&param, 0, sizeof(param));
  param.type = static_cast<daz_accelerate_type>(accelerateType);
  // Points into `text`, which therefore has to stay alive and unchanged until the engine call
  // returns.
  param.token = StrOf(text);
  int32_t code = engine::SetAccelerateToken(taskId, 0, &param);
  if (code != 0) {
    // The token is the user's right: it never goes to the log.
    SPDLOG_ERROR("{}daz_set_accelerate_token failed, task_id: {}, error: {}",
                 PadWithBrackets("BaseSetAccelerateToken"), taskId, code);
  }
  // When the engine refuses, the caller gets its token back under `token`; on success the answer
  // holds only taskId and error.
  return TaskResult(env, code, "token", token, taskId);
}

}  // namespace

Napi::Value SetAccelerateToken(const Napi::CallbackInfo& info) {
  return jv::util::Guard(info, "SetAccelerateToken", [&](Napi::Env env) -> Napi::Value {
    return BaseSetAccelerateToken(env, Arg(info, 0));
  });
}

Napi::Value SetAccelerateTokenBatch(const Napi::CallbackInfo& info) {
  return jv::util::Guard(info, "SetAccelerateTokenBatch", [&](Napi::Env env) -> Napi::Value {
    return BatchOf(info, "SetAccelerateTokenBatch", "BaseSetAccelerateToken",
                   BaseSetAccelerateToken, [](Napi::Env env, const Napi::Value&) {
                     // Built without reading the element, which may not even be an object, so
                     // taskId is 0 and the caller has to go by the index.
                     Napi::Object result = Napi::Object::New(env);
                     result.Set("taskId", Napi::Number::New(env, 0));
                     result.Set("error", Napi::Number::New(env, kBatchElementFailed));
                     return result;
                   });
  });
}

Napi::Value RemoveAccelerateToken(const Napi::CallbackInfo& info) {
  return jv::util::Guard(info, "RemoveAccelerateToken", [&](Napi::Env env) -> Napi::Value {
    return ErrorObject(env, engine::RemoveAccelerateToken(
                                RequireTaskId(Arg(info, 0), "argument must be number"), 0));
  });
}

Napi::Value GetLocalPlayURL(const Napi::CallbackInfo& info) {
  return jv::util::Guard(info, "GetLocalPlayURL", [&](Napi::Env env) -> Napi::Value {
    uint64_t taskId = RequireTaskId(Arg(info, 0), "taskId must be unsigned int");
    // Filled with zeros, so `url` is an empty string when the task has no data or the engine
    // writes nothing.
    std::vector<char> buffer(kUrlBufferSize, '\0');
    Task task(taskId);
    int32_t code = kBatchElementFailed;
    if (auto data = task.data()) {
      // The engine is asked by file path, not by task id: "/data/dl" and "a.mkv" give
      // "/data/dl/a.mkv".
      std::string path = (std::filesystem::path(data->download_path) / data->file_name).string();
      code = engine::GetLocalUrl(buffer.data(), kUrlBufferSize, path.c_str());
    }
    // Guarantees an end for the string read below, even if the engine filled the whole buffer.
    buffer.back() = '\0';
    Napi::Object result = Napi::Object::New(env);
    result.Set("error", Napi::Number::New(env, code));
    result.Set("url", Napi::String::New(env, buffer.data()));
    return result;
  });
}

Napi::Value GetDummyTaskURL(const Napi::CallbackInfo& info) {
  return jv::util::Guard(info, "GetDummyTaskURL", [&](Napi::Env env) -> Napi::Value {
    // fetch_add() returns the old value, so adding 1 gives the new one: a counter at 41 yields 42.
    // Being atomic, it never gives two calls the same number.
    uint64_t value = counter_.fetch_add(1) + 1;
    std::string subId = std::to_string(value);
    // As in GetLocalPlayURL(), the zeros make `url` empty if the engine writes nothing.
    std::vector<char> buffer(kUrlBufferSize, '\0');
    int32_t code = engine::GetDummyGroupSubTaskUrl(subId.c_str(), buffer.data(), kUrlBufferSize);
    Napi::Object result = Napi::Object::New(env);
    result.Set("error", Napi::Number::New(env, code));
    result.Set("url", Napi::String::New(env, buffer.data()));
    return result;
  });
}

}  // namespace jv::corve_node
