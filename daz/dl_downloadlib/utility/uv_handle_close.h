// CloseUvHandle: uv_close for every handle of the engine's loops.
//
// libuv closes the descriptor of a TCP, UDP, pipe or terminal handle itself,
// inside uv_close, with the raw close system call, which ThreadSanitizer does
// not see. Its record of that descriptor number then keeps the loop thread's
// last touches (the accept that made the socket, its reads, taking it off the
// poll set), and the next owner of the number on another thread looks as if
// it raced with them when it closes its own descriptor: the kernel orders the
// two, ThreadSanitizer does not know it. So under ThreadSanitizer the close is
// announced to it before libuv closes the descriptor, and what libuv touches
// of it while it closes is not recorded. Elsewhere this is uv_close.
#pragma once

#include <uv.h>

void CloseUvHandle(uv_handle_t* handle, uv_close_cb cb);

template <typename Handle>
void CloseUvHandle(Handle* handle, uv_close_cb cb) {
  CloseUvHandle(reinterpret_cast<uv_handle_t*>(handle), cb);
}
