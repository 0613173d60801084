// The control request and response at the start of a brokered TCP stream,
// read in reads of sizes taken from the input: the reader never writes past
// its area, never reports a complete message before its last byte, and
// gives the same answer however the bytes are cut.
//
// Input: one byte choosing request or response and seeding the cut, then
// the stream's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ptl/transport/tcp/broker_control_reader.h"

using namespace PTL;

namespace {

BrokerControlReader::Step Read(BrokerControlReader::Kind kind, const uint8_t* data, size_t size, uint32_t seed,
                               size_t& used) {
  BrokerControlReader r(kind);
  size_t at = 0;
  BrokerControlReader::Step step = BrokerControlReader::kWait;
  while (at < size && step == BrokerControlReader::kWait) {
    size_t n = seed == 0 ? size - at : 1 + (seed = seed * 1103515245u + 12345u) % 17;
    if (n > size - at) n = size - at;
    if (n > r.Room()) n = r.Room();
    if (n == 0) break;
    std::memcpy(r.Free(), data + at, n);
    at += n;
    step = r.Add(n);
    if (r.Received() > BrokerControlReader::kAreaSize) std::abort();
  }
  used = at;
  if (step == BrokerControlReader::kDone && r.Length() != at) std::abort();
  return step;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1024) return 0;
  BrokerControlReader::Kind kind = (data[0] & 1) ? BrokerControlReader::kResponse : BrokerControlReader::kRequest;
  uint32_t seed = data[0] >> 1;
  size_t usedWhole = 0, usedCut = 0;
  BrokerControlReader::Step whole = Read(kind, data + 1, size - 1, 0, usedWhole);
  BrokerControlReader::Step cut = Read(kind, data + 1, size - 1, seed | 1, usedCut);
  // A complete, good message read in pieces is complete and good read whole
  // when nothing follows it.
  if (cut == BrokerControlReader::kDone && usedCut == size - 1 && whole != BrokerControlReader::kDone) std::abort();
  return 0;
}
