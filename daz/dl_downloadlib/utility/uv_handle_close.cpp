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
    // A listening stream also closes the connection it accepted but was not
    // yet asked for.
    const uv_handle_type type = uv_handle_get_type(handle);
    if (type == UV_TCP || type == UV_NAMED_PIPE) {
      const int accepted = reinterpret_cast<uv_stream_t*>(handle)->accepted_fd;
      if (accepted > STDERR_FILENO) __sanitizer_syscall_pre_impl_close(accepted);
    }
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
    uv_close(handle, cb);
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
    return;
  }
#endif
  uv_close(handle, cb);
}

int CloseUvFile(uv_fs_t* req, uv_file file) {
#if defined(__SANITIZE_THREAD__)
  if (file > STDERR_FILENO) __sanitizer_syscall_pre_impl_close(file);
#endif
  return uv_fs_close(nullptr, req, file, nullptr);
}

int CloseUvLoop(uv_loop_t* loop) {
#if defined(__SANITIZE_THREAD__)
  // uv_loop_close refuses while a handle of the loop's users is left.
  int handles = 0;
  uv_walk(
      loop, [](uv_handle_t*, void* arg) { ++*static_cast<int*>(arg); }, &handles);
  if (handles == 0) {
    // Other threads write to the loop's wake-up descriptor (uv_async_send),
    // ordered with its close by libuv's own atomics, which ThreadSanitizer
    // does not see: the closes are announced without being checked against
    // those writes (only the records are cleared).
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
    for (int fd :
         {loop->backend_fd, loop->async_io_watcher.fd, loop->async_wfd, loop->signal_pipefd[0],
          loop->signal_pipefd[1], loop->emfile_fd, loop->inotify_fd}) {
      if (fd > STDERR_FILENO) __sanitizer_syscall_pre_impl_close(fd);
    }
    const int result = uv_loop_close(loop);
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
    return result;
  }
#endif
  return uv_loop_close(loop);
}
