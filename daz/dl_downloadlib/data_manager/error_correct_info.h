// ErrorCorrectInfo: what the data manager keeps about a byte range whose
// data failed verification, in its map from range to this record. The
// dispatch strategies name the resource that re-fetches a range through it
// and erase entries that are settled.
#pragma once

#include <cstdint>
#include <map>

#include "utility/range_queue.h"

class IResource;

struct ErrorCorrectInfo {
  // The resource re-fetching the range; null when none.
  IResource* correctResource = nullptr;
  uint32_t errorCount = 0;
  // Only origin resources may re-fetch the range.
  bool onlyOrigin = false;
  // Origin kinds of the resources that delivered bad data for it.
  uint32_t errorComeFromMask = 0;
};

using ErrorRangeMap = std::map<range, ErrorCorrectInfo>;
