// CloseUvHandle: uv_close for every handle of the engine's loops;
// CloseUvFile: a synchronous uv_fs_close; CloseUvLoop: uv_loop_close.
//
// libuv closes the descriptor of a TCP, UDP, pipe or terminal handle itself,
// inside uv_close, a file in uv_fs_close and a loop's own (its epoll set, its
// wake-up and signal descriptors) in uv_loop_close, with the raw close system
// call, which ThreadSanitizer does not see. Its record of that descriptor number then keeps the
// loop thread's last touches (the accept that made the socket, its reads, taking it off the poll
// set), and the next owner of the number on another thread looks as if it raced with them when it
// closes its own descriptor: the kernel orders the two, ThreadSanitizer does not know it. So under
// ThreadSanitizer the close is announced to it before libuv closes the descriptor, and what libuv
// touches of it while it closes is not recorded. Elsewhere this is uv_close.
#pragma once

#include <uv.h>

void CloseUvHandle(uv_handle_t* handle, uv_close_cb cb);

// uv_fs_close(nullptr, req, file, nullptr).
int CloseUvFile(uv_fs_t* req, uv_file file);

// uv_loop_close(loop): 0, or UV_EBUSY while handles are left (nothing is
// closed then).
int CloseUvLoop(uv_loop_t* loop);

template <typename Handle>
void CloseUvHandle(Handle* handle, uv_close_cb cb) {
  CloseUvHandle(reinterpret_cast<uv_handle_t*>(handle), cb);
}
