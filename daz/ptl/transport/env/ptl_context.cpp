/*
 * Brings up the loop-thread frame, loop first, and releases the clock and messenger so that the
 * loop can end.
 */
#include "ptl/transport/env/ptl_context.h"

#include "ptl/transport/env/ptl_timing.h"

namespace PTL {

int PtlAsynFrame::Init() {
  int rc = loop.Init();
  if (rc != 0) return rc;
  clocks.Init(&loop, PtlTiming::Current().clockIntervalMs);
  int err = 0;
  msger = loop.CreatThreadMsger(err);
  return rc;
}

void PtlAsynFrame::Uninit() {
  clocks.Uninit();
  if (msger != nullptr) msger->Release();
  msger = nullptr;
}

}  // namespace PTL
