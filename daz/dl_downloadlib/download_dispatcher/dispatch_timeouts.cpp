/*
 * Works out how long a task may stay silent and judges a tick against those limits. Update raises
 * the limits as size and received bytes become known, and CheckSilence compares them with the time
 * passed.
 */
#include "download_dispatcher/dispatch_timeouts.h"

#include <algorithm>

#include "download_dispatcher/dispatch_setting.h"
#include "utility/qj_errno.h"

namespace {
constexpr uint64_t kBigFile = 0x20000000;
constexpr uint32_t kLongNoPipeS = 30;
constexpr uint32_t kRecentDataS = 2;
constexpr uint32_t kAskIntervalS = 30;

// Linear up to 512 MiB, which is 1 << 29: 256 MiB gives 120 s.
uint64_t Extra(uint64_t size) { return size <= kBigFile ? size * 240 >> 29 : 240; }

uint32_t Grow(uint32_t current, uint64_t computed) {
  // Capped before the cast, which would otherwise cut off the high bits.
  return static_cast<uint32_t>(
      std::max<uint64_t>(current, std::min<uint64_t>(computed, 0xFFFFFFFFu)));
}
}  // namespace

void DispatchTimeouts::ReadSettings() {
  const Setting& s = DispatchSetting();
  const char* domain = "download_dispacher";
  noPipeBase = static_cast<uint32_t>(s.GetInt32(domain, "no_pipe_timeout_sec_base", 3600));
  noDataBase = static_cast<uint32_t>(s.GetInt32(domain, "no_recv_data_timeout_sec_base", 3600));
  // Assigned directly, so reading the settings again discards any growth made by Update.
  noPipe = static_cast<uint32_t>(s.GetInt32(domain, "no_pipe_timeout_sec", 3600));
  noData = static_cast<uint32_t>(s.GetInt32(domain, "no_recv_data_timeout_sec", 3600));
}

uint64_t DispatchTimeouts::Calc(uint32_t base, uint64_t received) const {
  if (fileSize == 0) return base;
  // Multiplies before dividing to keep the fraction: base 3600 with half of 512 MiB received gives
  // 3840 * 1.5 = 5760 s.
  return (base + Extra(fileSize)) * (received + fileSize) / fileSize;
}

void DispatchTimeouts::Update(uint64_t size, uint64_t received) {
  fileSize = size;
  if (size != 0) {
    noPipe = Grow(noPipe, Calc(noPipeBase, received));
    noData = Grow(noData, Calc(noDataBase, received));
  } else {
    noPipe = Grow(noPipe, noPipeBase);
    noData = Grow(noData, noDataBase);
  }
  noPipe = std::max(noPipe, kNoPipeFloor);
  noData = std::max(noData, kNoDataFloor);
}

int CheckSilence(const DispatchTimeouts& timeouts, uint32_t openPipes, uint32_t now,
                 uint32_t lastRecv, uint32_t noPipeSince, bool& longNoPipe) {
  longNoPipe = false;
  const uint32_t silent = now - lastRecv;
  if (openPipes == 0) {
    const uint32_t without = now - noPipeSince;
    // Tested before the data limit, so this code wins when both have run out.
    if (without >= timeouts.noPipe) return QJ_ERR_TASK_FAILURE_NO_DATA_PIPE;
    longNoPipe = without >= kLongNoPipeS;
  }
  if (silent >= timeouts.noData) return QJ_ERR_TASK_FAIL_LONG_TIME_NO_RECV_DATA;
  return 0;
}

bool ShouldAskMoreResources(uint32_t now, uint32_t lastRecv, bool longNoPipe, uint32_t& lastAsked) {
  if (now - lastRecv < kRecentDataS && !longNoPipe) return false;
  if (now - lastAsked < kAskIntervalS) return false;
  // Noted on success alone; a refused tick does not postpone the next request.
  lastAsked = now;
  return true;
}
