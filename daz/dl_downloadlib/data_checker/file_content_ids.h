// The content ids of a whole file on disk, as the checkers compute them for a
// download: the CID (SHA-1 of three 20480-byte samples at 0, size / 3 and
// size - 20480; of the whole file when it is no larger than the three) and
// the GCID (SHA-1 of the concatenated SHA-1s of its blocks, the block size
// chosen from the file size). The calling thread and a few of its own
// (one per usable core, at most eight) read and hash the blocks; it returns
// once they are done and touches no task: callers run it on a worker of
// their own.
#pragma once

#include <cstdint>
#include <string>

struct FileContentIds {
  uint8_t cid[20] = {};
  uint8_t gcid[20] = {};
  uint64_t size = 0;

  // Asked between blocks: true ends the calculation (ECANCELED).
  using CancelCheck = bool (*)(void* user);

  // 0, or an errno value when the file cannot be opened or read (ECANCELED
  // when `cancelled` said so).
  int Calc(const std::string& path, CancelCheck cancelled = nullptr, void* user = nullptr);
};
