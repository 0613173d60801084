// What tests may ask of the direct TCP transport behind ptl.h.
#pragma once

#include <cstdint>

// Connections accepted by any acceptor of the process so far.
uint32_t PtlDirectAcceptedCount();
// Blocks until that count reaches `count`.
void PtlDirectWaitAccepted(uint32_t count);
