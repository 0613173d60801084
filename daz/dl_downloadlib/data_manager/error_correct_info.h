// ErrorCorrectInfo: what the data manager keeps about a block range whose
// data failed verification, in its map from range to this record. The
// data manager fills it when the block fails (p2sp_data_manager_error.cpp);
// the dispatch strategies read it to fetch the block again, name the
// resource doing so and erase entries that are settled.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "utility/range_queue.h"

class IResource;

struct ErrorCorrectInfo {
  // The suspect: a resource recorded against the block. The data manager
  // only ever clears it; the dispatch strategies put the resource that
  // re-fetches the block here.
  IResource* correctResource = nullptr;
  // How many times this block range failed; one less when a failure proves
  // to lie in data loaded from disk.
  uint32_t m_correctTimes = 0;
  // 1 when fetching the block again from the origin is worth trying.
  uint32_t originCanCorrect = 0;
  // Bit set of the origin kinds (ResComeFrom) of the resources whose data
  // overlapped the block.
  uint32_t source = 0;
  // The non-origin resources whose data overlapped the block.
  std::set<IResource*> resources;
  // Set by the dispatch strategies: only an origin resource may re-fetch.
  bool onlyOrigin = false;
};

using ErrorRangeMap = std::map<range, ErrorCorrectInfo>;
