// One level strategy of an all-peer answer, or one a task builds itself:
// the thresholds that the level resource strategies carry down to the
// speed controllers of the pipes under the strategy's flag.
#pragma once

#include <cstdint>

#include "utility/shallow_string.h"

struct QueryAllPeerLevelStrategy {
  uint32_t strategyFlag = 0;
  uint64_t globalThreshold = 0;
  uint64_t globalVIPThreshold = 0;
  uint64_t taskThreshold = 0;
  uint64_t taskVIPThreshold = 0;
  uint32_t peerPriority = 0;
  uint32_t strategyMode = 0;
  ShallowString extraData;  // shared with the peers of the strategy
};
