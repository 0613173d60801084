// Engine calls that the task layer makes only where the download library
// provides them: upload totals, numeric statistics, player
// modes, the first-media state, statistics, releases and task origins queued
// without an answer, a task's two information records read at once (also
// with its start, and with its creation and start in one pass) and the
// status notice that hands them over. They are declared weak,
// so the layer links against a library that lacks some of them; such a call
// then answers with the engine's "invalid parameter" code (9112) and a log
// line, as the engine itself answers a request it cannot serve.
#pragma once

#include <cstdint>

#include "task_manager/qj_download_lib.h"

extern "C" {

__attribute__((weak)) int32_t QJGetUploadInfo(TAG_QJ_UPLOAD_INFO* info);
__attribute__((weak)) int32_t QJStatExternalInfoU64(uint64_t task_id, int32_t file_index,
                                                    const char* key, uint64_t value,
                                                    uint32_t stat_type);
__attribute__((weak)) int32_t QJSetPlayerMode(uint64_t task_id, int32_t mode);
__attribute__((weak)) int32_t QJGetFirstMediaState(uint64_t task_id, int32_t file_index,
                                                   _FirstMediaState* state);
__attribute__((weak)) int32_t QJPostStatExternalInfo(uint64_t task_id, int32_t file_index,
                                                     const char* key, const char* value);
__attribute__((weak)) int32_t QJPostReleaseTask(uint64_t task_id);
__attribute__((weak)) int32_t QJPostSetDownloadTaskOrigin(uint64_t task_id, const char* origin,
                                                          uint32_t length);
__attribute__((weak)) int32_t QJGetTaskInfoAndEx(uint64_t task_id, TAG_QJ_TASK_INFO_EX* info,
                                                 TAG_QJ_TASK_INFO_EEX* ex, int32_t* ex_code);
__attribute__((weak)) int32_t QJSetTaskStatusInfoCallback(QJ_TASK_STATUS_INFO_CALLBACK callback);
__attribute__((weak)) int32_t QJStartTaskAndGetInfo(uint64_t task_id, TAG_QJ_TASK_INFO_EX* info,
                                                    TAG_QJ_TASK_INFO_EEX* ex, int32_t* info_code,
                                                    int32_t* ex_code);
__attribute__((weak)) int32_t QJCreateAndStartP2spTask(
    TAG_TASK_PARAM* param, const char* origin, uint32_t origin_length, const char* user_agent,
    uint32_t user_agent_length, uint64_t* task_id, int32_t* start_code, TAG_QJ_TASK_INFO_EX* info,
    TAG_QJ_TASK_INFO_EEX* ex, int32_t* info_code, int32_t* ex_code);

}  // extern "C"

static_assert(sizeof(_TaskParamDcdnPeerRes) == 48, "a DCDN peer record is 48 bytes");
static_assert(sizeof(_P2PExternalResource) == 112, "an external peer record is 112 bytes");

// True when the library provides `fn`; logs the missing call otherwise.
bool daz_engineHas(const void* fn, const char* name);
#define DAZ_ENGINE_HAS(fn) daz_engineHas(reinterpret_cast<const void*>(&fn), #fn)
