/*
 * Restarts a clock when the received bytes grow by a block, and reports when the bound passes
 * first.
 */
#include "download_dispatcher/block_progress.h"

#include "download_dispatcher/dispatch_setting.h"

void BlockProgress::ReadSettings() {
  const int32_t value = DispatchSetting().GetInt32("download_dispacher", "no_block_timeout_sec",
                                                   static_cast<int32_t>(kDefaultBoundS));
  m_boundS = value < 0 ? kDefaultBoundS : static_cast<uint32_t>(value);
}

void BlockProgress::Restart(uint32_t now, uint64_t received) {
  m_since = now;
  m_mark = received;
}

bool BlockProgress::Stuck(uint32_t now, uint64_t received, uint64_t blockSize) {
  // Runs before the bound is tested, so a block that arrives late still clears the clock.
  if (received < m_mark || received - m_mark >= blockSize) Restart(now, received);
  return m_boundS != 0 && now - m_since >= m_boundS;
}
