// A task's two engine information records (the task record with the extra
// transfer kinds the layer follows, and the resource record) as one refresh
// reads them: by a waited call from the daz thread, or on the engine's
// thread by the status notice of a task's end, which hands them over with
// it.
#pragma once

#include <cstdint>

#include "task_manager/qj_download_lib.h"

struct dazEngineReading {
  // The extra transfer kinds asked for, in this order (3, 4, 5).
  static constexpr uint32_t kExtraKinds[3] = {3, 4, 5};

  dazEngineReading() {
    info.nLength = sizeof(info);
    info.nExtraCount = 3;
    info.pExtraKinds = kExtraKinds;
    info.pExtraStat = extra;
    // Hub codes the engine does not fill stay "none".
    info.nIndexHubErrCode = info.nServerHubErrCode = info.nPeerHubErrCode = info.nDcdnHubErrCode =
        UINT32_MAX;
  }
  // The task record points into the object.
  dazEngineReading(const dazEngineReading&) = delete;
  dazEngineReading& operator=(const dazEngineReading&) = delete;

  // The engine task read; 0 until read.
  uint64_t etid = 0;
  TAG_QJ_SPEED_BYTES extra[3] = {};
  TAG_QJ_TASK_INFO_EX info{};
  TAG_QJ_TASK_INFO_EEX ex{};
  // The task record's code, and the resource record's.
  int32_t code = QJ_API_PARAM_ERROR;
  int32_t exCode = QJ_API_PARAM_ERROR;
};
