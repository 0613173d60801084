#include "Corvekit/framework/pcdn_regulation.h"

#include <algorithm>
#include <cstddef>

namespace corvekit {

const char* PCDNCongestionStatusName(int32_t status) {
  switch (status) {
    case Congestion:
      return "Congestion";
    case CriticalCongestion:
      return "CriticalCongestion";
    case NoCongestion:
      return "NoCongestion";
    default:
      return "Unknown";
  }
}

void SortPCDNSlots(PCDNPipeInfo& info) {
  std::stable_sort(info.slots.begin(), info.slots.end(),
                   [](const PCDNSlot& a, const PCDNSlot& b) { return a.speed < b.speed; });
}

PCDNCompensation ComputePCDNCompensation(const PCDNConfig& cfg, uint32_t t, uint64_t uncomplete,
                                         uint64_t speed, uint64_t received) {
  PCDNCompensation out;
  const int64_t upper = cfg.PCDNUpperBoundPledgeTaskSpeed;
  const int64_t lower = cfg.PCDNLowerBoundPledgeTaskSpeed;
  const __int128 denominator = (__int128)received + (__int128)uncomplete - (__int128)t * upper;
  if (denominator < 1) {
    out.denominatorNotPositive = true;
    out.prospectiveSpeed = lower;
  } else {
    // Wide arithmetic: the product of a pledge and a large remainder passes 63 bits.
    __int128 prospective = (__int128)upper * (__int128)uncomplete / denominator;
    out.prospectiveSpeed = prospective > INT64_MAX ? INT64_MAX : (int64_t)prospective;
  }
  out.compensationSpeed = std::max(out.prospectiveSpeed, lower) - (int64_t)speed;
  // At second 0 (both decision times set to 0) the average shows 0.
  out.averageSpeed = t == 0 ? 0 : (int64_t)(received / t);
  return out;
}

uint32_t CutoffPCDNPipe(PCDNPipeInfo& info, uint64_t amount, const PCDNCloser& close) {
  if (info.slots.empty()) return 0;
  if (amount < info.slots.front().speed) return (uint32_t)info.slots.size();
  uint64_t closedSum = 0;
  size_t closed = 0;
  while (closed < info.slots.size()) {
    const PCDNSlot& slot = info.slots[closed];
    close(slot);
    closedSum += slot.speed;
    ++closed;
    if (closed < info.slots.size() && closedSum + info.slots[closed].speed > amount) break;
  }
  info.slots.erase(info.slots.begin(), info.slots.begin() + (std::ptrdiff_t)closed);
  info.totalSpeed -= (int64_t)closedSum;
  return (uint32_t)info.slots.size();
}

PCDNCongestionStatus InspectPCDNCongestionStatus(const PCDNConfig& cfg, PCDNPipeInfo& info,
                                                 const PCDNCloser& close, uint32_t* keepOut) {
  if (info.slots.empty()) return NoCongestion;
  const uint64_t judgement = (uint64_t)std::max<int64_t>(cfg.PCDNCongestionJudgementSpeed, 0);
  const uint64_t critical =
      (uint64_t)std::max<int64_t>(cfg.PCDNCongestionCriticalJudgementSpeed, 0);
  if (info.slots.front().speed > critical) return NoCongestion;
  if (info.slots.back().speed > judgement) return CriticalCongestion;
  for (const PCDNSlot& slot : info.slots)
    if (slot.transferringTime < cfg.PCDNChannelCongestionExaminationTime) return CriticalCongestion;
  // A critical speed of 0 (calibre below 2) sizes nothing: every slot is kept.
  uint64_t keep = info.slots.size();
  if (critical > 0) {
    const uint64_t total = (uint64_t)std::max<int64_t>(info.totalSpeed, 0);
    keep = std::max<uint64_t>(1, (total + critical - 1) / critical);
  }
  if (keepOut) *keepOut = (uint32_t)std::min<uint64_t>(keep, UINT32_MAX);
  if (keep < info.slots.size()) {
    const size_t drop = info.slots.size() - (size_t)keep;
    uint64_t closedSum = 0;
    for (size_t i = 0; i < drop; ++i) {
      close(info.slots[i]);
      closedSum += info.slots[i].speed;
    }
    info.slots.erase(info.slots.begin(), info.slots.begin() + (std::ptrdiff_t)drop);
    info.totalSpeed -= (int64_t)closedSum;
  }
  return Congestion;
}

uint32_t PCDNWantedPipeCount(const PCDNConfig& cfg, int64_t compensation, int64_t currentSpeed) {
  const uint32_t limit = cfg.TaskMaxPCDNChannelCountHardLimit;
  const int64_t caliber = cfg.PCDNChannelMinCaliberSpeed;
  if (caliber <= 0) return limit;  // a pipe sized for nothing: as many as allowed
  const int64_t need = compensation + currentSpeed;
  if (need <= 0) return 0;
  const int64_t want = (need + caliber - 1) / caliber;
  return (uint32_t)std::min<int64_t>(want, limit);
}

}  // namespace corvekit
