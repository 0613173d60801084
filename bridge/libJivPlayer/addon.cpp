// libJivPlayer: the host's JavaScript interface to the player.
//
//   caller(action, paramsJSON) -> Promise<string>
//   setCallee(callee)          -> undefined; callee(action, paramsJSON) -> Promise<string>
//
// Rejections made by the add-on are Errors with code = the NodeErrorType raw
// value as text and message = its case name (see NodeErrorType.h, which
// also fixes how a callee's error reaches the player).
//
// While loaded, the add-on holds the host's running lock
// ($XDG_RUNTIME_DIR/com.jivcloud.zubrek.mac.lock), which the player reads to
// tell whether the host runs. Node's environment clean-up is the host's
// will-terminate: the service is invalidated and the log written out.
#include <fcntl.h>
#include <napi.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <thread>

#include "bridge/libJivPlayer/NodeLog.h"
#include "bridge/libJivPlayer/XPCCaller.h"
#include "bridge/transport/endpoint.h"

namespace jv::bridge {
namespace {

constexpr const char* kHostBundleId = "com.jivcloud.zubrek.mac";

// The registered callee and its queue onto the JavaScript thread, replaced
// together.
struct JSPair {
  Napi::ThreadSafeFunction queue;  // calls the callee; empty when not made
  bool hasQueue = false;
  bool hasCallee = false;
};
std::mutex pairMutex;
std::shared_ptr<JSPair> currentPair;

int runningLock = -1;

napi_value makeError(Napi::Env env, const std::string& code, const std::string& message) {
  napi_value codeValue = Napi::String::New(env, code);
  napi_value messageValue = Napi::String::New(env, message);
  napi_value error = nullptr;
  if (napi_create_error(env, codeValue, messageValue, &error) != napi_ok) return nullptr;
  return error;
}

napi_value jsErrorFor(Napi::Env env, const ErrorInfo& info) {
  napi_value error =
      makeError(env, std::to_string(info.code), info.message.empty() ? info.domain : info.message);
  if (error && !nodeErrorName(info).empty()) return error;
  if (error) Napi::Object(env, error).Set("domain", info.domain);
  return error;
}

// The callee's exception or rejection as the player will see it.
ErrorInfo fromJSError(Napi::Env env, Napi::Value value) {
  ErrorInfo info{kJSErrorDomain, 0, ""};
  if (value.IsObject()) {
    Napi::Object o = value.As<Napi::Object>();
    Napi::Value code = o.Get("code");
    if (code.IsNumber()) {
      const double d = code.As<Napi::Number>().DoubleValue();
      if (d == static_cast<double>(static_cast<std::int64_t>(d)))
        info.code = static_cast<std::int64_t>(d);
    } else if (code.IsString()) {
      const std::string text = code.As<Napi::String>().Utf8Value();
      char* end = nullptr;
      const long long n = std::strtoll(text.c_str(), &end, 10);
      if (!text.empty() && end && *end == '\0') info.code = n;
    }
    Napi::Value message = o.Get("message");
    if (message.IsString()) info.message = message.As<Napi::String>().Utf8Value();
  } else {
    Napi::Value text = value.ToString();
    if (!env.IsExceptionPending() && text.IsString())
      info.message = text.As<Napi::String>().Utf8Value();
  }
  if (env.IsExceptionPending()) env.GetAndClearPendingException();
  return info;
}

struct CalleeJob {
  std::string action, paramsJson;
  XPCCaller::Done done;
};

// On the JavaScript thread: runs the callee and follows its promise.
void runCallee(Napi::Env env, Napi::Function callee, CalleeJob* raw) {
  std::unique_ptr<CalleeJob> job(raw);
  if (!env || !callee) return job->done(toErrorInfo(NodeErrorType::jsQueueNotObtained));
  Napi::Value result = callee.Call(env.Undefined(), {Napi::String::New(env, job->action),
                                                     Napi::String::New(env, job->paramsJson)});
  if (env.IsExceptionPending()) {
    Napi::Error e = env.GetAndClearPendingException();
    return job->done(fromJSError(env, e.Value()));
  }
  if (!result.IsPromise()) return job->done(std::string());
  auto done = std::make_shared<XPCCaller::Done>(job->done);
  Napi::Function onValue = Napi::Function::New(env, [done](const Napi::CallbackInfo& info) {
    Napi::Value v = info[0];
    (*done)(v.IsString() ? v.As<Napi::String>().Utf8Value() : std::string());
  });
  Napi::Function onError = Napi::Function::New(
      env, [done](const Napi::CallbackInfo& info) { (*done)(fromJSError(info.Env(), info[0])); });
  Napi::Object promise = result.As<Napi::Object>();
  Napi::Value then = promise.Get("then");
  if (!then.IsFunction()) return job->done(std::string());
  then.As<Napi::Function>().Call(promise, {onValue, onError});
  if (env.IsExceptionPending()) {
    Napi::Error e = env.GetAndClearPendingException();
    (*done)(fromJSError(env, e.Value()));
  }
}

void callJS(const std::string& action, const std::string& paramsJson, XPCCaller::Done done) {
  std::shared_ptr<JSPair> pair;
  {
    std::lock_guard<std::mutex> guard(pairMutex);
    pair = currentPair;
  }
  if (!pair || !pair->hasQueue) return done(toErrorInfo(NodeErrorType::jsQueueNotObtained));
  if (!pair->hasCallee) return done(toErrorInfo(NodeErrorType::jsFuncNotImplement));
  auto* job = new CalleeJob{action, paramsJson, done};
  if (pair->queue.NonBlockingCall(job, runCallee) != napi_ok) {
    delete job;
    done(toErrorInfo(NodeErrorType::jsQueueNotObtained));
  }
}

Napi::Value SetCallee(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (info.Length() < 1 || !info[0].IsFunction()) {
    Napi::TypeError::New(env, "A function was expected").ThrowAsJavaScriptException();
    return env.Undefined();
  }
  auto pair = std::make_shared<JSPair>();
  pair->hasCallee = true;
  napi_status status = napi_ok;
  pair->queue = Napi::ThreadSafeFunction::New(env, info[0].As<Napi::Function>(),
                                              "com.jivcloud.zubrek.mac.jsqueue", 0, 1);
  if (env.IsExceptionPending()) {
    env.GetAndClearPendingException();
    status = napi_generic_failure;
  }
  pair->hasQueue = status == napi_ok;
  // The queue must not keep node alive by itself.
  if (pair->hasQueue) pair->queue.Unref(env);
  std::shared_ptr<JSPair> old;
  {
    std::lock_guard<std::mutex> guard(pairMutex);
    old = std::move(currentPair);
    currentPair = pair;
  }
  if (old && old->hasQueue) old->queue.Release();
  return env.Undefined();
}

struct Settled {
  Napi::Promise::Deferred deferred;
  Outcome outcome;
};

Napi::Value Caller(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (info.Length() < 2 || !info[0].IsString() || !info[1].IsString()) {
    Napi::TypeError::New(env, "A string was expected").ThrowAsJavaScriptException();
    return env.Undefined();
  }
  const std::string action = info[0].As<Napi::String>().Utf8Value();
  const std::string params = info[1].As<Napi::String>().Utf8Value();
  XPCCaller& caller = XPCCaller::shared();
  caller.setJSHook(callJS);
  auto deferred = Napi::Promise::Deferred::New(env);
  auto* settled = new Settled{deferred, std::string()};
  auto back = Napi::ThreadSafeFunction::New(
      env, Napi::Function::New(env, [](const Napi::CallbackInfo&) {}), "caller", 0, 1);
  std::thread([&caller, action, params, settled, back]() mutable {
    caller.call(action, params, [settled, back](Outcome outcome) mutable {
      settled->outcome = std::move(outcome);
      back.BlockingCall(settled, [](Napi::Env env, Napi::Function, Settled* s) {
        std::unique_ptr<Settled> owned(s);
        if (auto* error = std::get_if<ErrorInfo>(&s->outcome)) {
          napi_value e = jsErrorFor(env, *error);
          if (!e) {
            Napi::Value failure =
                env.IsExceptionPending()
                    ? Napi::Value(env.GetAndClearPendingException().Value())
                    : Napi::Value(Napi::String::New(env, "error object not made"));
            s->deferred.Reject(failure);
            return;
          }
          s->deferred.Reject(Napi::Value(env, e));
          return;
        }
        s->deferred.Resolve(Napi::String::New(env, std::get<std::string>(s->outcome)));
      });
      back.Release();
    });
  }).detach();
  return deferred.Promise();
}

void cleanUp(void*) {
  if (XPCCaller::exists()) XPCCaller::shared().invalidate();
  {
    std::lock_guard<std::mutex> guard(pairMutex);
    if (currentPair && currentPair->hasQueue) currentPair->queue.Abort();
    currentPair.reset();
  }
  NodeLog::shared().flush();
  if (runningLock >= 0) {
    ::close(runningLock);
    runningLock = -1;
  }
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  if (runningLock < 0) {
    runningLock = ::open(lockPathFor(kHostBundleId).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (runningLock >= 0 && ::flock(runningLock, LOCK_EX | LOCK_NB) != 0) {
      ::close(runningLock);  // another host holds it
      runningLock = -1;
    }
  }
  napi_add_env_cleanup_hook(env, cleanUp, nullptr);
  exports.Set("caller", Napi::Function::New(env, Caller, ""));
  exports.Set("setCallee", Napi::Function::New(env, SetCallee, ""));
  return exports;
}

}  // namespace
}  // namespace jv::bridge

namespace {
Napi::Object RegisterModule(Napi::Env env, Napi::Object exports) {
  return jv::bridge::Init(env, exports);
}
}  // namespace

NODE_API_MODULE(libJivPlayer, RegisterModule)
