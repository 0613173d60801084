// A socket a loop thread read and closed through CloseUvHandle (a file
// through CloseUvFile), then another descriptor given the same number on
// another thread and closed there, with nothing ordering the two threads but
// the kernel: the number is free after the close, and under ThreadSanitizer
// the second close is no race (with a bare uv_close or uv_fs_close it is
// reported, failing the test program).
#include "utility/uv_handle_close.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace uv_handle_close_test {

struct LoopSide {
  uv_pipe_t pipe;
  int fd = -1;
  bool closed = false;
  // Read without ordering on purpose: any lock or acquire between the two
  // threads would order the closes for ThreadSanitizer by itself.
  std::atomic<int> state{0};  // 1: a byte read, 2: closed, -1: failed
};

TEST(CloseUvHandleTest, TheNumberIsFreeAndItsNextOwnerClosesItWithoutARace) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  ASSERT_EQ(::write(sv[1], "x", 1), 1);
  LoopSide side;
  side.fd = sv[0];
  std::thread loopThread([&side] {
    uv_loop_t loop;
    uv_loop_init(&loop);
    side.pipe.data = &side;
    if (uv_pipe_init(&loop, &side.pipe, 0) != 0 || uv_pipe_open(&side.pipe, side.fd) != 0 ||
        uv_read_start(
            reinterpret_cast<uv_stream_t*>(&side.pipe),
            [](uv_handle_t*, size_t, uv_buf_t* buf) {
              static char byte[16];
              *buf = uv_buf_init(byte, sizeof byte);
            },
            [](uv_stream_t* stream, ssize_t n, const uv_buf_t*) {
              auto* s = static_cast<LoopSide*>(stream->data);
              s->state.store(n == 1 ? 1 : -1, std::memory_order_relaxed);
              CloseUvHandle(stream,
                            [](uv_handle_t* h) { static_cast<LoopSide*>(h->data)->closed = true; });
            }) != 0) {
      side.state.store(-1, std::memory_order_relaxed);
      return;
    }
    uv_run(&loop, UV_RUN_DEFAULT);
    uv_loop_close(&loop);
    side.state.store(side.closed ? 2 : -1, std::memory_order_relaxed);
  });

  int state = 0;
  for (int i = 0;
       i < 60000 && (state = side.state.load(std::memory_order_relaxed)) != 2 && state != -1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(state, 2);
  // The lowest free number at or above the socket's is the socket's own.
  const int next = ::fcntl(sv[1], F_DUPFD_CLOEXEC, side.fd);
  EXPECT_EQ(next, side.fd);
  EXPECT_EQ(::close(next), 0);
  ::close(sv[1]);
  loopThread.join();
}

TEST(CloseUvFileTest, TheNumberIsFreeAndItsNextOwnerClosesItWithoutARace) {
  int base = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(base, 0);
  std::atomic<int> closedFd{-1};  // relaxed, as above
  std::atomic<int> result{1};
  std::thread opener([&] {
    uv_fs_t req;
    const int fd = uv_fs_open(nullptr, &req, "/dev/zero", O_RDONLY | O_CLOEXEC, 0, nullptr);
    uv_fs_req_cleanup(&req);
    char byte[4];
    uv_buf_t buf = uv_buf_init(byte, sizeof byte);
    const int n = uv_fs_read(nullptr, &req, fd, &buf, 1, 0, nullptr);
    uv_fs_req_cleanup(&req);
    result.store(CloseUvFile(&req, fd) == 0 && n == 4 ? 0 : -1, std::memory_order_relaxed);
    uv_fs_req_cleanup(&req);
    closedFd.store(fd, std::memory_order_relaxed);
  });
  int fd = -1;
  for (int i = 0; i < 60000 && (fd = closedFd.load(std::memory_order_relaxed)) < 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_GE(fd, 0);
  EXPECT_EQ(result.load(std::memory_order_relaxed), 0);
  const int next = ::fcntl(base, F_DUPFD_CLOEXEC, fd);
  EXPECT_EQ(next, fd);
  EXPECT_EQ(::close(next), 0);
  ::close(base);
  opener.join();
}

}  // namespace uv_handle_close_test
