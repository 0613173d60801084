// Module registration of the engine's Node add-on: the logger, the build
// information and the table of exported functions.
#include <napi.h>

#include "corve_node.h"
#include "util.h"

#ifdef CORVE_NODE_TEST_HOOKS
namespace jv::corve_node::test {
void AddTestHooks(Napi::Env env, Napi::Object exports);
}
#endif

namespace jv::corve_node {

// One row of the export table: the property name JavaScript sees and the function behind it.
struct Export {
  const char* name;
  Napi::Value (*function)(const Napi::CallbackInfo&);
};

// The names on the left are what scripts depend on and need not match the C++ names:
// changeOriginSource calls ChangeOriginResource. A new function becomes visible to JavaScript by
// getting a row here.
constexpr Export kExports[] = {
    {"initDAZ", InitDAZ},
    {"unInitDAZ", UnInitDAZ},
    {"createTask", CreateTask},
    {"createTasks", CreateTasks},
    {"reDownloadTask", ReDownloadTask},
    {"getTask", GetTask},
    {"getTasks", GetTasks},
    {"getAllTasks", GetAllTasks},
    {"startTasks", StartTasks},
    {"stopTasks", StopTasks},
    {"deleteTasks", DeleteTasks},
    {"addEventListener", AddEventListener},
    {"removeEventListener", RemoveEventListener},
    {"setSpeedLimit", SetSpeedLimit},
    {"changeOriginSource", ChangeOriginResource},
    {"changeOriginSourceBatch", ChangeOriginResourceBatch},
    {"setDownloadBufferSize", SetDownloadBufferSize},
    {"setAccelerateToken", SetAccelerateToken},
    {"setAccelerateTokenBatch", SetAccelerateTokenBatch},
    {"removeAccelerateToken", RemoveAccelerateToken},
    {"getLocalPlayURL", GetLocalPlayURL},
    {"getDummyTaskURL", GetDummyTaskURL},
    {"setMaxRunningNum", SetMaxRunningNum},
};

// Runs when Node loads the add-on. The logger is set up first so that the load line below has
// somewhere to go.
Napi::Object Init(Napi::Env env, Napi::Object exports) {
  jv::util::InitLogConfig("corve_node_addon.log");
  DropEventsAtExit();
  SPDLOG_INFO("corve-node loaded, commit {}, built {}, runtime {}", jv::consts::kCommitHash,
              jv::consts::kBuildTime, jv::consts::kBuildRuntime);
  exports.Set("buildInfo", jv::util::GetBuildInfo(env));
  for (const Export& e : kExports) exports.Set(e.name, Napi::Function::New(env, e.function));
#ifdef CORVE_NODE_TEST_HOOKS
  // Runs after the table, so a hook with the same name as an exported function would replace it.
  test::AddTestHooks(env, exports);
#endif
  return exports;
}

}  // namespace jv::corve_node

// A plain function outside the namespaces, which gives the registration macro below a simple name
// to use.
static Napi::Object InitCorveNode(Napi::Env env, Napi::Object exports) {
  return jv::corve_node::Init(env, exports);
}

NODE_API_MODULE(corve_node, InitCorveNode)
