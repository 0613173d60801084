// What tests may ask of the transport behind ptl.h: its acceptors and its settings.
#pragma once

#include <cstdint>

struct tagPtlHandle;

// Connections accepted by any acceptor of the process so far.
uint32_t PtlDirectAcceptedCount();
// Blocks until that count reaches `count`.
void PtlDirectWaitAccepted(uint32_t count);
// A numeric setting of the environment (0 when stored, 1 when `out` got
// the default 0). Transport thread only.
int32_t PtlDirectGetConfigU64(tagPtlHandle* handle, const char* section, const char* key,
                              uint64_t* out);
