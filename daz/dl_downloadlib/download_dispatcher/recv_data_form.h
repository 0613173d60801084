// How the P2SP and HLS download dispatchers take in received data. The
// default is the engine's own; a host build sets its form once, before any
// task exists. Engine main thread only.
#pragma once

#include <cstdint>

#include "utility/range_queue.h"

struct RecvDataForm {
  // The received bytes go to the global flow regulation and the dispatch
  // evaluator.
  bool reportToRegulation = true;
  // From the third origin receipt on, the P2SP dispatcher asks its connect
  // dispatcher to close an origin pipe.
  bool closeOriginOnRepeatedData = true;
  // The last-data time moves only for data that starts at the request
  // position or lies within the file (see RefreshesLastDataTime); otherwise
  // every receipt moves it.
  bool lastDataTimeByRequest = false;
};

void SetRecvDataForm(const RecvDataForm& form);
const RecvDataForm& GetRecvDataForm();

// Data `r` of a request at `requestPos` counts as fresh data when it starts
// there, when the file size is unknown, or when the request lies within
// the file.
bool RefreshesLastDataTime(const range& r, int64_t requestPos, bool hasFileSize, uint64_t fileSize);
