#include "Corvekit/framework/range_subtract.h"

range& operator-=(range& a, const range& r) {
  const uint64_t endA = a.end();
  const uint64_t endR = r.end();
  if (a.pos >= r.pos) {
    // `r` ends before `a` begins: nothing of `a` is taken.
    if (endR <= a.pos) return a;
    a = endR < endA ? range::from_to(endR, endA) : range(endA, 0);
  } else if (r.pos < endA) {
    a = range::from_to(a.pos, r.pos);
  }
  return a;
}
