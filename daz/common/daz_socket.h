// Plain socket functions of the daz layer (no libuv): creation with the
// options every socket of the layer carries, and interrupt-safe close,
// connect, send and receive. Sends never raise SIGPIPE (MSG_NOSIGNAL).
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

// 0 and *fd set; -1 when the replacement of descriptor 0 is 0 again; the
// error number when creation or non-blocking mode fails. Never hands out
// descriptor 0.
int daz_create_socket(int family, int type, int protocol, int* fd);
int daz_close_socket(int fd);
// 0; -2 while the connect is in progress; else the error number.
int daz_socket_connect(int fd, const sockaddr* addr, socklen_t len);
// 0; -2 when it would block; else the error number.
int daz_socket_send(int fd, const void* buf, size_t len, size_t* sent);
// 0 (*received 0 at end of stream); -2 when it would block; else errno.
int daz_socket_recv(int fd, void* buf, size_t size, size_t* received);
