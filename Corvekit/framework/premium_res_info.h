// How each task kind of the framework library answers the question how
// much the premium sources (PCDN among the DCDN resources, first-aid peers
// of the peer hub) give it. Engine main thread only.
#pragma once

#include <cstdint>

#include "Corvekit/framework/connect_regulation.h"

class Task;

namespace corvekit {

// P2SP tasks and HLS sub-tasks answer from their connect dispatcher; DOP
// and fuzzy tasks from their sub-task (zeros without one); HLS and
// small-file tasks sum their running sub-tasks, with the emergency mark
// set only while every one of them reports it. 9112 for a null record
// (after the log line), 9121 for kinds without premium sources.
int32_t TaskPremiumResInfo(Task* task, TAG_QJ_PREMIUM_RES_INFO* info, int32_t index);

}  // namespace corvekit
