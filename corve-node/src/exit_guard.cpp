#include "exit_guard.h"

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace corve {
namespace {

std::atomic<bool> g_armed{false};
std::atomic<bool> g_codeKnown{false};
std::atomic<int> g_exitCode{0};

// Handlers run in the reverse order of registration: this one, registered
// after node's start-up, runs before the crypto library's clean-up.
void EndBeforeCleanUp() {
  if (!g_armed.load() || !g_codeKnown.load()) return;
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
  std::fflush(nullptr);
  _exit(g_exitCode.load());
}

}  // namespace

void ArmExitGuard(Napi::Env env) {
  static bool hooked = false;
  if (!hooked) {
    hooked = true;
    // The code node exits with reaches the handler through the "exit" event,
    // which node raises for process.exit() and for a loop that ran dry.
    Napi::Object process = env.Global().Get("process").As<Napi::Object>();
    Napi::Function on = process.Get("on").As<Napi::Function>();
    on.Call(process, {Napi::String::New(env, "exit"),
                      Napi::Function::New(env, [](const Napi::CallbackInfo& info) {
                        if (info.Length() > 0 && info[0].IsNumber()) {
                          g_exitCode.store(info[0].As<Napi::Number>().Int32Value());
                          g_codeKnown.store(true);
                        }
                      })});
    std::atexit(EndBeforeCleanUp);
  }
  g_armed.store(true);
}

void DisarmExitGuard() { g_armed.store(false); }

}  // namespace corve
