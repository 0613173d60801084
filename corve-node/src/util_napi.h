// The JavaScript side of the add-on's error reporting: ThrowJSError and
// the call guard every exported function runs in.
#pragma once

#include <napi.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "util.h"

namespace jv::util {

// 0 Error, 1 TypeError, 2 RangeError; any other value throws nothing.
enum NapiErrorType : int32_t { kError = 0, kTypeError = 1, kRangeError = 2 };

// Logs "[function] message" at error level and makes it the pending
// JavaScript exception of the call.
inline Napi::Value ThrowJSError(Napi::Env env, std::string_view function, std::string_view message,
                                NapiErrorType kind) {
  std::string text = PadWithBrackets(function) + std::string(message);
  SPDLOG_ERROR("{}", text);
  switch (kind) {
    case kError:
      Napi::Error::New(env, text).ThrowAsJavaScriptException();
      break;
    case kTypeError:
      Napi::TypeError::New(env, text).ThrowAsJavaScriptException();
      break;
    case kRangeError:
      Napi::RangeError::New(env, text).ThrowAsJavaScriptException();
      break;
    default:
      break;
  }
  return env.Undefined();
}

// Runs the body of the exported function `name`; whatever it throws
// becomes a JavaScript Error "[name] text" and the call answers undefined.
template <typename Body>
Napi::Value Guard(const Napi::CallbackInfo& info, std::string_view name, Body&& body) {
  Napi::Env env = info.Env();
  try {
    return body(env);
  } catch (const Napi::Error& e) {
    // A failing runtime call: its own pending exception is replaced by the
    // bracketed one.
    return ThrowJSError(env, name, e.Message(), kError);
  } catch (const std::exception& e) {
    return ThrowJSError(env, name, e.what(), kError);
  } catch (...) {
    return ThrowJSError(env, name, "unknown error", kError);
  }
}

}  // namespace jv::util
