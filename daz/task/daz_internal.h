// Pieces of the daz_ API that the layer shares with itself and its tests.
#pragma once

#include <cstdint>

// daz_net_type 1..7 -> engine network types 1, 2, 3, 4, 9, 10, 11; else 0.
int32_t daz_mapNetType(int32_t netType);
// The engine's task-status callback; events 1 and 3 are posted to the daz
// thread, 2 and 11 ignored, others logged.
int32_t eng_task_callback(uint64_t engineTaskId, int32_t subIndex, int32_t event, void* userData);

bool daz_isReleaseLogTurnOnForTest();
void daz_resetReleaseLogForTest();
