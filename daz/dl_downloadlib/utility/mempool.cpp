/*
 * Puts the C heap behind result codes, with slabs as a thin layer that adds a fixed block size and
 * an error log. A slab record has to exist before a slip is taken, since its slip_size is read
 * then; releasing a slip does not look at the record.
 */
#include "utility/mempool.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "utility/qj_errno.h"
#include "utility/slog.h"

namespace {
SLogId s_logId("common");

// Log lines name the caller's file without its directories.
const char* BaseName(const char* path) {
  if (path == nullptr) return "";
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}
}  // namespace

// A request for 0 bytes becomes 1, because malloc(0) may return null and that would be reported as
// exhaustion.
int32_t pal_malloc(uint32_t size, void** out) {
  *out = std::malloc(size == 0 ? 1 : size);
  return *out != nullptr ? 0 : QJ_ERR_NO_MEMORY;
}

int32_t pal_free(void* p) {
  std::free(p);
  return 0;
}

int32_t mpool_create_slab_impl_new(uint32_t slip_size, uint32_t slip_count, int32_t flags,
                                   SLAB** out, const char* file, int line) {
  *out = static_cast<SLAB*>(std::calloc(1, sizeof(SLAB)));
  if (*out == nullptr) {
    // Saved before anything else runs, as later library calls may change errno.
    int err = errno;
    SLOG_ERROR(s_logId,
               "mpool_create_slab_impl_new calloc failed, file=[%s:%d] slip_size=[%u] errno=[%d] "
               "strerrno=[%s]",
               BaseName(file), line, slip_size, err, std::strerror(err));
    return QJ_ERR_NO_MEMORY;
  }
  (*out)->slip_size = slip_size;
  return 0;
}

int32_t mpool_get_slip_impl_new(SLAB* slab, const char* file, int line, void** out) {
  // On failure pal_malloc has already stored null in *out.
  if (pal_malloc(slab->slip_size, out) != 0) {
    int err = errno;
    SLOG_ERROR(s_logId,
               "mpool_get_slip_impl_new malloc failed, file=[%s:%d] slab=[%p] slip_size=[%u] "
               "errno=[%d] strerrno=[%s]",
               BaseName(file), line, static_cast<void*>(slab), slab->slip_size, err,
               std::strerror(err));
    return QJ_ERR_NO_MEMORY;
  }
  return 0;
}

int32_t mpool_free_slip_impl_new(SLAB* slab, void* block, const char* file, int line) {
  return pal_free(block);
}

int32_t mpool_destory_slab(SLAB* slab) {
  std::free(slab);
  return 0;
}
