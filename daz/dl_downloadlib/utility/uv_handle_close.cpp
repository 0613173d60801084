#include "utility/uv_handle_close.h"

#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
extern "C" {
void __sanitizer_syscall_pre_impl_close(long fd);
void AnnotateIgnoreReadsBegin(const char* file, int line);
void AnnotateIgnoreReadsEnd(const char* file, int line);
}

namespace {

// The handles whose descriptor libuv closes in uv_close (a poll handle's
// belongs to whoever made it, who closes it).
bool ClosesItsDescriptor(const uv_handle_t* handle) {
  switch (uv_handle_get_type(handle)) {
    case UV_TCP:
    case UV_UDP:
    case UV_NAMED_PIPE:
    case UV_TTY:
      return true;
    default:
      return false;
  }
}

}  // namespace
#endif

void CloseUvHandle(uv_handle_t* handle, uv_close_cb cb) {
#if defined(__SANITIZE_THREAD__)
  uv_os_fd_t fd = -1;
  if (ClosesItsDescriptor(handle) && !uv_is_closing(handle) && uv_fileno(handle, &fd) == 0 &&
      fd > STDERR_FILENO) {
    // Announced while the descriptor is still open, so that no other thread
    // can hold its number yet. What libuv then does to it before closing
    // (taking it off the poll set) reads its record, and is not recorded.
    __sanitizer_syscall_pre_impl_close(fd);
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
    uv_close(handle, cb);
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
    return;
  }
#endif
  uv_close(handle, cb);
}
