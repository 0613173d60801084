#include "Corvekit/framework/firstaid_regulation.h"

#include <algorithm>

namespace corvekit {

uint32_t GrantFirstaidQuota(uint32_t quota, int32_t zeroSince, uint32_t nowSeconds,
                            uint32_t confirmSeconds, uint32_t maxCount) {
  if (zeroSince == -1) return quota;
  const int64_t stood = (int64_t)nowSeconds - zeroSince;
  return stood >= (int64_t)confirmSeconds ? maxCount : quota;
}

uint32_t DetachFirstaidPipes(std::vector<FirstaidPipeSlot>& slots, uint64_t other, uint64_t detach,
                             uint32_t quota,
                             const std::function<void(const FirstaidPipeSlot&)>& close) {
  std::stable_sort(
      slots.begin(), slots.end(),
      [](const FirstaidPipeSlot& a, const FirstaidPipeSlot& b) { return a.speed < b.speed; });
  uint64_t firstaid = 0;
  for (const FirstaidPipeSlot& s : slots) firstaid += s.speed;
  size_t closed = 0;
  for (const FirstaidPipeSlot& s : slots) {
    if (other < detach && other + firstaid - s.speed < detach) break;
    close(s);
    firstaid -= s.speed;
    ++closed;
  }
  slots.erase(slots.begin(), slots.begin() + (long)closed);
  if (other >= detach) return 0;
  return closed > 0 ? (uint32_t)slots.size() : quota;
}

}  // namespace corvekit
