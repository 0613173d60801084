// Kernel send and receive buffer sizes of a loop socket's handle, shared by
// the TCP and UDP loop sockets. Results are 0 or the loop's negative code.
#pragma once

#include <uv.h>

#include <cstdint>

namespace uv_buffer_size {

inline int32_t Get(uv_handle_t* h, uint64_t& size, bool send) {
  int value = 0;
  int ret = send ? uv_send_buffer_size(h, &value) : uv_recv_buffer_size(h, &value);
  if (ret != 0) return ret;
  size = static_cast<uint64_t>(value);
  return 0;
}

inline int32_t Set(uv_handle_t* h, uint64_t size, bool send) {
  int value = static_cast<int32_t>(size);
  return send ? uv_send_buffer_size(h, &value) : uv_recv_buffer_size(h, &value);
}

}  // namespace uv_buffer_size
