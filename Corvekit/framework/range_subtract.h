// Subtraction of one range from another in the framework's pipes: what is
// left of `a` is one range, so a cut inside `a` keeps only the part before
// it.
#pragma once

#include "utility/range_queue.h"

// When `a` starts at or after `r`: the part of `a` after `r` (the empty
// range at the end of `a` when `r` reaches that end). When `a` starts
// before `r`: the part of `a` before `r`. A range that shares no byte with
// `a` leaves it as it is.
range& operator-=(range& a, const range& r);
