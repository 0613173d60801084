// The arithmetic of PCDN regulation: how much faster or slower paid
// peer-CDN (PCDN) pipes should deliver so the task averages its pledge, which
// of them to close when they deliver too much or are congested, and how many
// it may want. The dispatcher (regulated_connect_dispatcher.h) gathers the
// pipes and acts on the answers; nothing here touches a pipe except through
// the closer it is handed.
//
// Settings may be 0 (they come from the settings store): no division here
// faults. What the guarded formulas answer is told beside each.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Corvekit/framework/connect_dispatcher_config.h"

class IDataPipe;

namespace corvekit {

enum PCDNCongestionStatus : int32_t {
  Congestion = 0,
  CriticalCongestion = 1,
  NoCongestion = 2,
};
// "Congestion", "CriticalCongestion", "NoCongestion", "Unknown".
const char* PCDNCongestionStatusName(int32_t status);

struct PCDNSlot {
  IDataPipe* pipe = nullptr;
  uint64_t speed = 0;             // bytes per second, low 32 bits of the pipe's speed
  uint32_t transferringTime = 0;  // seconds since its range was assigned (state 5 only)
};

// Slots slowest first; total is the sum of their speeds.
struct PCDNPipeInfo {
  int64_t totalSpeed = 0;
  std::vector<PCDNSlot> slots;
};
void SortPCDNSlots(PCDNPipeInfo& info);

using PCDNCloser = std::function<void(const PCDNSlot& slot)>;

struct PCDNCompensation {
  int64_t prospectiveSpeed = 0;
  int64_t compensationSpeed = 0;
  int64_t averageSpeed = 0;             // R / t; 0 at second 0
  bool denominatorNotPositive = false;  // aimed at the lower pledge
};

// One pass at task second t with U bytes left, task speed S and R bytes
// received in this run.
PCDNCompensation ComputePCDNCompensation(const PCDNConfig& cfg, uint32_t t, uint64_t uncomplete,
                                         uint64_t speed, uint64_t received);

// Closes the slowest slots while the speed they carry stays within amount;
// answers the slots left.
uint32_t CutoffPCDNPipe(PCDNPipeInfo& info, uint64_t amount, const PCDNCloser& close);

// Classifies the slots; in Congestion closes all but the fastest `keep`
// (ceil(total / critical speed), at least 1; every slot is kept when the
// critical speed is 0). `keep` receives that figure when asked.
PCDNCongestionStatus InspectPCDNCongestionStatus(const PCDNConfig& cfg, PCDNPipeInfo& info,
                                                 const PCDNCloser& close, uint32_t* keep = nullptr);

// ceil((compensation + current speed) / minimum calibre), at most the hard
// limit; with a calibre of 0 the hard limit.
uint32_t PCDNWantedPipeCount(const PCDNConfig& cfg, int64_t compensation, int64_t currentSpeed);

}  // namespace corvekit
