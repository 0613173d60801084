#include "utility/mempool.h"

#include <cstdlib>

#include "utility/qj_errno.h"

int32_t pal_malloc(uint32_t size, void** out) {
  *out = std::malloc(size == 0 ? 1 : size);
  return *out != nullptr ? 0 : QJ_ERR_NO_MEMORY;
}

int32_t pal_free(void* p) {
  std::free(p);
  return 0;
}
