// The arithmetic of first aid: once a task has stood at zero speed for the
// confirmation time it is granted a few pipes to first-aid resources, and
// they are let go, slowest first, as long as the task keeps the detachment
// speed without them.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class IDataPipe;

namespace corvekit {

struct FirstaidPipeSlot {
  IDataPipe* pipe = nullptr;
  uint64_t speed = 0;
};

// The quota after the grant check: `maxCount` once the speed has been 0
// (since `zeroSince`, -1 while it is not) for `confirmSeconds`; else as is.
uint32_t GrantFirstaidQuota(uint32_t quota, int32_t zeroSince, uint32_t nowSeconds,
                            uint32_t confirmSeconds, uint32_t maxCount);

// Closes first-aid slots (sorted here, slowest first) while the task keeps
// `detachSpeed` without them; answers the new quota: 0 when the other pipes
// alone carry the detachment speed, else the slots left when any closed,
// else `quota`.
uint32_t DetachFirstaidPipes(std::vector<FirstaidPipeSlot>& slots, uint64_t otherSpeed,
                             uint64_t detachSpeed, uint32_t quota,
                             const std::function<void(const FirstaidPipeSlot&)>& close);

}  // namespace corvekit
