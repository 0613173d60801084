// Engine calls that the task layer makes only where the download library
// provides them: peer resources, upload totals, numeric statistics, player
// modes and the first-media state. They are declared weak,
// so the layer links against a library that lacks some of them; such a call
// then answers with the engine's "invalid parameter" code (9112) and a log
// line, as the engine itself answers a request it cannot serve.
#pragma once

#include <cstdint>

#include "task_manager/qj_download_lib.h"

extern "C" {

// One DCDN peer as the engine takes it in a batch (48 bytes).
typedef struct _TaskParamDcdnPeerRes {
  uint8_t peer[16];
  int32_t value16;
  int32_t value20;
  uint8_t flag24;
  uint8_t flag25;
  uint16_t pad26;
  int32_t value28;
  uint8_t tail[16];
} _TaskParamDcdnPeerRes;

// One peer given from outside (112 bytes; `size` holds the record size).
typedef struct _P2PExternalResource {
  uint32_t size;
  uint32_t pad4;
  const char* peer_id;
  uint8_t reserved16[24];
  int32_t value40;
  uint8_t bytes44[16];
  uint8_t bytes60[8];
  uint8_t flag68;
  uint8_t flag69;
  uint16_t pad70;
  int32_t value72;
  uint8_t pad76[4];
  uint8_t bytes80[16];
  uint8_t pad96[12];
  uint32_t resource_type;
} _P2PExternalResource;

// The engine's upload totals: bytes, time, interval start, three counters,
// speed.
typedef struct TAG_QJ_UPLOAD_INFO {
  uint64_t values[7];
} TAG_QJ_UPLOAD_INFO;

__attribute__((weak)) int32_t QJAddBatchDcdnPeerRes(uint64_t task_id, int32_t file_index, uint64_t p2p_id,
                                                    _TaskParamDcdnPeerRes* peers, int32_t count);
__attribute__((weak)) int32_t QJAddPeerResource(uint64_t task_id, const char* peer_id, uint32_t peer_id_len,
                                                uint64_t value48, const char* text16, int32_t value24,
                                                const char* text32, int32_t value40, int32_t value56,
                                                uint16_t value76, uint16_t value78, uint8_t flag84,
                                                uint8_t flag85, int32_t value88, uint32_t app_type);
__attribute__((weak)) int32_t QJAddExternalPeerResource(uint64_t task_id, uint32_t file_index,
                                                        _P2PExternalResource* peer);
__attribute__((weak)) int32_t QJGetUploadInfo(TAG_QJ_UPLOAD_INFO* info);
__attribute__((weak)) int32_t QJStatExternalInfoU64(uint64_t task_id, int32_t file_index, const char* key,
                                                    uint64_t value, uint32_t stat_type);
__attribute__((weak)) int32_t QJSetPlayerMode(uint64_t task_id, int32_t mode);
__attribute__((weak)) int32_t QJGetFirstMediaState(uint64_t task_id, int32_t file_index,
                                                   _FirstMediaState* state);

}  // extern "C"

static_assert(sizeof(_TaskParamDcdnPeerRes) == 48, "a DCDN peer record is 48 bytes");
static_assert(sizeof(_P2PExternalResource) == 112, "an external peer record is 112 bytes");

// True when the library provides `fn`; logs the missing call otherwise.
bool daz_engineHas(const void* fn, const char* name);
#define DAZ_ENGINE_HAS(fn) daz_engineHas(reinterpret_cast<const void*>(&fn), #fn)
