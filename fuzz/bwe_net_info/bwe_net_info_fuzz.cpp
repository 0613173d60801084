// Network-information answers come from DCDN peers: read their round-trip
// time as the bandwidth evaluator does.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bandwidth_evaluator/bandwidth_evaluator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)BandWidthEvaluator::ParseRtt(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
