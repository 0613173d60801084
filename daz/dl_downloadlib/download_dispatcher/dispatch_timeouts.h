// DispatchTimeouts: how long a task may stay without pipes or without data
// before its dispatcher fails it. Each time-out starts from a base (settings
// of the domain "download_dispacher"), grows with the file size (up to 240 s
// more for 512 MiB and above) and with the share already received (up to
// twice), never shrinks, and has a floor of 288 s without pipes and 300 s
// without data.
#pragma once

#include <cstdint>

struct DispatchTimeouts {
  static constexpr uint32_t kNoPipeFloor = 288;
  static constexpr uint32_t kNoDataFloor = 300;

  uint64_t fileSize = 0;
  uint32_t noPipe = 3600;
  uint32_t noData = 3600;
  uint32_t noPipeBase = 3600;
  uint32_t noDataBase = 3600;

  void ReadSettings();
  // `size` 0 when the file size is unknown; `received` the bytes received.
  void Update(uint64_t size, uint64_t received);
  // The formula for `base` with the stored size; the base while it is 0.
  uint64_t Calc(uint32_t base, uint64_t received) const;
};

// The silence rules of a tick (seconds of the steady clock): 111136 when no
// pipe was open for the no-pipe time-out, 111176 when no data came for the
// no-data time-out, else 0; `longNoPipe` tells whether
// the task has been 30 s or more without pipes.
int CheckSilence(const DispatchTimeouts& timeouts, uint32_t openPipes, uint32_t now,
                 uint32_t lastRecv, uint32_t noPipeSince, bool& longNoPipe);

// Whether a tick should ask for more resources (and note it in `lastAsked`):
// after 2 s without data or 30 s without pipes, at most every 30 s.
bool ShouldAskMoreResources(uint32_t now, uint32_t lastRecv, bool longNoPipe, uint32_t& lastAsked);
