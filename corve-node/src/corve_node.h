// The exported functions of the engine's Node add-on and its module state.
// Every function runs on the host's JavaScript thread and waits for its
// engine calls; task events arrive on the engine's daz thread and reach the
// listeners through thread-safe functions (corve_node_events.cpp).
#pragma once

#include <napi.h>

#include <atomic>
#include <cstdint>

#include "task/daz.h"

namespace jv::consts {
extern const char* const kCommitHash;
extern const char* const kBuildTime;
extern const char* const kBuildRuntime;
}  // namespace jv::consts

namespace jv::util {
Napi::Object GetBuildInfo(Napi::Env env);
}  // namespace jv::util

namespace jv::corve_node {

extern bool daz_initialized_;
extern std::atomic<uint64_t> counter_;

Napi::Value InitDAZ(const Napi::CallbackInfo& info);
Napi::Value UnInitDAZ(const Napi::CallbackInfo& info);
Napi::Value CreateTask(const Napi::CallbackInfo& info);
Napi::Value CreateTasks(const Napi::CallbackInfo& info);
Napi::Value ReDownloadTask(const Napi::CallbackInfo& info);
Napi::Value GetTask(const Napi::CallbackInfo& info);
Napi::Value GetTasks(const Napi::CallbackInfo& info);
Napi::Value GetAllTasks(const Napi::CallbackInfo& info);
Napi::Value StartTasks(const Napi::CallbackInfo& info);
Napi::Value StopTasks(const Napi::CallbackInfo& info);
Napi::Value DeleteTasks(const Napi::CallbackInfo& info);
Napi::Value AddEventListener(const Napi::CallbackInfo& info);
Napi::Value RemoveEventListener(const Napi::CallbackInfo& info);
Napi::Value SetSpeedLimit(const Napi::CallbackInfo& info);
Napi::Value ChangeOriginResource(const Napi::CallbackInfo& info);
Napi::Value ChangeOriginResourceBatch(const Napi::CallbackInfo& info);
Napi::Value SetDownloadBufferSize(const Napi::CallbackInfo& info);
Napi::Value SetAccelerateToken(const Napi::CallbackInfo& info);
Napi::Value SetAccelerateTokenBatch(const Napi::CallbackInfo& info);
Napi::Value RemoveAccelerateToken(const Napi::CallbackInfo& info);
Napi::Value GetLocalPlayURL(const Napi::CallbackInfo& info);
Napi::Value GetDummyTaskURL(const Napi::CallbackInfo& info);
Napi::Value SetMaxRunningNum(const Napi::CallbackInfo& info);

// The 15-key JavaScript task object of a task.
Napi::Object JVTaskToNapiTask(Napi::Env env, const struct JVTask& task);

// Engine callbacks (daz thread).
int32_t WrapTaskTypeCallback(uint64_t taskId, uint64_t groupTaskId, daz_event event, void* data);
int32_t WrapDBTypeCallback(uint64_t taskId, uint64_t groupTaskId, daz_event event, void* data);
// From process exit on, engine events are dropped before they touch the
// listener list or the logger, which exit() may already have torn down.
void DropEventsAtExit();

// Hands the engine its callback again for every type that has listeners:
// each engine start forgets the one it had.
void RegisterEngineCallbacks();

}  // namespace jv::corve_node
