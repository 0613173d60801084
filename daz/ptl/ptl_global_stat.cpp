#include "ptl/ptl_global_stat.h"

#include <cstring>
#include <new>

namespace {

uint32_t** Blocks(PtlGlobalStat* r, uint32_t** out) {
  out[0] = r->local;
  out[1] = r->natCheck;
  out[2] = r->upnp;
  out[3] = r->pingServer;
  out[4] = r->snV4;
  out[5] = r->snV6;
  return out;
}

// The counter fields (counted from 1) of each block; the others are
// addresses, ports and types.
bool IsCounter(int block, uint32_t field) {
  switch (block) {
    case 1:
      return field <= 9;
    case 2:
      return field <= 5;
    case 3:
      return field <= 3;
    case 4:
    case 5:
      return field <= 7;
    default:
      return false;
  }
}

}  // namespace

PtlGlobalStat* PtlGlobalStatCreate() {
  auto* r = new (std::nothrow) PtlGlobalStat{};
  if (r == nullptr) return nullptr;
  uint32_t** slots[6] = {&r->local, &r->natCheck, &r->upnp, &r->pingServer, &r->snV4, &r->snV6};
  for (int b = 0; b < 6; ++b) {
    *slots[b] = new (std::nothrow) uint32_t[kPtlBlockSizes[b]]();
    if (*slots[b] == nullptr) {
      PtlGlobalStatDestroy(r);
      return nullptr;
    }
  }
  return r;
}

void PtlGlobalStatCopy(const PtlGlobalStat* from, PtlGlobalStat* to) {
  if (from == nullptr || to == nullptr) return;
  uint32_t* f[6];
  uint32_t* t[6];
  Blocks(const_cast<PtlGlobalStat*>(from), f);
  Blocks(to, t);
  for (int b = 0; b < 6; ++b) std::memcpy(t[b], f[b], kPtlBlockSizes[b] * sizeof(uint32_t));
}

void PtlGlobalStatSub(const PtlGlobalStat* a, const PtlGlobalStat* b, PtlGlobalStat* out) {
  if (a == nullptr || b == nullptr || out == nullptr) return;
  uint32_t* fa[6];
  uint32_t* fb[6];
  uint32_t* fo[6];
  Blocks(const_cast<PtlGlobalStat*>(a), fa);
  Blocks(const_cast<PtlGlobalStat*>(b), fb);
  Blocks(out, fo);
  for (int blk = 0; blk < 6; ++blk) {
    for (uint32_t i = 0; i < kPtlBlockSizes[blk]; ++i) {
      fo[blk][i] = IsCounter(blk, i + 1) ? fa[blk][i] - fb[blk][i] : fa[blk][i];
    }
  }
}

void PtlGlobalStatDestroy(PtlGlobalStat* record) {
  if (record == nullptr) return;
  delete[] record->local;
  delete[] record->natCheck;
  delete[] record->upnp;
  delete[] record->pingServer;
  delete[] record->snV4;
  delete[] record->snV6;
  delete record;
}
