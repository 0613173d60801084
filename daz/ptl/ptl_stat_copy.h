// The transport's live statistics as the function interface hands them
// out: the engine's record of six blocks of 32-bit words, filled from the
// environment's record on the transport thread.
#pragma once

#include "ptl/ptl_global_stat.h"
#include "ptl/transport/env/ptl_records.h"

// Writes every field of `live` into `out` (a complete record); an address
// becomes its family word, four address words and its scope word.
void PtlCopyTransportStat(const PTL::PtlGlobalStat& live, PtlGlobalStat* out);
