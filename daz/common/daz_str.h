/* daz_str: the counted string of the daz_ records. A zero-filled record is
 * the empty string; `str` (when set) holds `len` bytes and a terminator and
 * is owned by the record (calloc), released with daz_str_free. */
#ifndef DAZ_COMMON_DAZ_STR_H_
#define DAZ_COMMON_DAZ_STR_H_

#include <stdint.h>

typedef struct daz_str {
  char* str;
  uint64_t len;
} daz_str;

#endif
