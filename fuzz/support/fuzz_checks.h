// Checks the fuzz targets make on what a parser accepted, so that replaying a
// corpus proves the refusals as well as the absence of crashes: a target
// aborts when an accepted result breaks the parser's promise.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                    \
  do {                                                                           \
    if (!(condition)) {                                                          \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                              \
    }                                                                            \
  } while (0)
