// The host's calls into the bridge: the JavaScript side hands "caller" an
// action and its params as JSON text, which the add-on parses again, checks,
// logs with secrets masked and launches the player with or relays. Every
// call is answered exactly once, at once when no player is connected, and
// a text that is no JSON object is refused with playerParamsInvalid.
//
// The caller runs with a home and runtime folder of the run's own, no player
// ever connects, and the player program it would launch does not exist.
//
// Input: one byte choosing the action, then the params text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "bridge/libJivPlayer/NodeErrorType.h"
#include "bridge/libJivPlayer/PlayerLaunch.h"
#include "bridge/libJivPlayer/XPCCaller.h"
#include "bridge/transport/json_text.h"
#include "support/fuzz_checks.h"
#include "support/scratch_folder.h"

using namespace jv::bridge;

namespace {

XPCCaller& Caller() {
  static XPCCaller* caller = [] {
    const std::string& root = FuzzScratchFolder("fuzz_bridge_call_XXXXXX");
    for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "XDG_STATE_HOME", "XDG_DATA_HOME"})
      setenv(name, root.c_str(), 1);
    setenv(kExecutableVariable, "/nonexistent/JivPlayer", 1);
    return &XPCCaller::shared();
  }();
  return *caller;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  static const char* const kActions[] = {"playCloudFile", "playLocalFile", "getPlayerState",
                                         "setVolume", ""};
  const std::string action = kActions[data[0] % 5];
  const std::string params(reinterpret_cast<const char*>(data) + 1, size - 1);
  int answers = 0;
  Outcome got;
  Caller().call(action, params, [&](Outcome outcome) {
    ++answers;
    got = std::move(outcome);
  });
  FUZZ_CHECK(answers == 1);
  const auto parsed = parseJson(params);
  if (!parsed || !parsed->isObject()) {
    FUZZ_CHECK(std::holds_alternative<ErrorInfo>(got));
    FUZZ_CHECK(std::get<ErrorInfo>(got).code ==
               toErrorInfo(NodeErrorType::playerParamsInvalid).code);
  } else if (launchRegistry().count(action) == 0) {
    FUZZ_CHECK(std::holds_alternative<ErrorInfo>(got));
  }
  return 0;
}
