#include "utility/pal_fs.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uv.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "utility/fs_test_util.h"
#include "utility/qj_errno.h"
#include "utility/slog_capture.h"

namespace {

using fs_test::ModeOf;
using fs_test::ReadFile;
using fs_test::ScopedUmask;
using fs_test::TempDir;
using fs_test::WriteFile;

class PalFsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }

  // Opens `path` with `flags` and returns the descriptor (fails the test otherwise).
  uint32_t Open(const std::string& path, int32_t flags) {
    uint32_t fd = 0;
    EXPECT_EQ(pal_open_ex(path.c_str(), flags, fd), 0) << path;
    return fd;
  }

  TempDir dir_;
};

TEST_F(PalFsTest, CreatedFilesGetModeFilteredByUmaskAndExistingModesStay) {
  struct Case {
    const char* name;
    mode_t umask;
    int32_t mode;  // -1: the default
    int expected;
  } cases[] = {
      {"default_022", 022, -1, 0644}, {"private_022", 022, PAL_FS_MODE_PRIVATE, 0600},
      {"default_077", 077, -1, 0600}, {"default_027", 027, -1, 0640},
      {"default_000", 0, -1, 0644},  // never world-writable
  };
  for (const auto& c : cases) {
    ScopedUmask mask(c.umask);
    std::string path = dir_.Sub(c.name);
    uint32_t fd = 0;
    int32_t r = c.mode < 0 ? pal_open_ex(path.c_str(), O_FS_CREATE | O_FS_RDWR, fd)
                           : pal_open_ex(path.c_str(), O_FS_CREATE | O_FS_RDWR, fd, c.mode);
    ASSERT_EQ(r, 0) << c.name;
    EXPECT_EQ(pal_close_ex(fd), 0);
    EXPECT_EQ(ModeOf(path), c.expected) << c.name;
  }

  // Opening an existing file leaves its permission bits alone.
  std::string existing = dir_.Sub("existing");
  WriteFile(existing, "x");
  ASSERT_EQ(::chmod(existing.c_str(), 0600), 0);
  uint32_t fd = Open(existing, O_FS_CREATE | O_FS_RDWR);
  EXPECT_EQ(pal_close_ex(fd), 0);
  EXPECT_EQ(ModeOf(existing), 0600);
}

TEST_F(PalFsTest, OpenRefusesInvalidPathsBeforeAskingTheSystem) {
  SLogCapture capture;
  uint32_t fd = 12345;
  EXPECT_EQ(pal_open_ex(nullptr, O_FS_RDONLY, fd), QJ_ERR_INVALID_ARG);
  EXPECT_EQ(pal_open_ex("", O_FS_RDONLY, fd), QJ_ERR_INVALID_ARG);
  std::string too_long(4096, 'a');
  EXPECT_EQ(pal_open_ex(too_long.c_str(), O_FS_CREATE | O_FS_RDWR, fd), QJ_ERR_INVALID_ARG);
  EXPECT_EQ(fd, 12345u);
  EXPECT_EQ(capture.Count("pal_open_ex filepath invalid, filepath=["), 3);
  // Had the system been asked, the answer would have been ENAMETOOLONG, as it
  // is one byte shorter.
  EXPECT_EQ(capture.Count("pal_open_ex open failed"), 0);
  std::string longest(4095, 'a');
  EXPECT_EQ(pal_open_ex(longest.c_str(), O_FS_RDONLY, fd), ENAMETOOLONG);
  EXPECT_EQ(capture.Count("pal_open_ex open failed"), 1);
}

TEST_F(PalFsTest, OpenFailureReturnsSystemErrorAndLogsIt) {
  SLogCapture capture;
  uint32_t fd = 0;
  std::string missing = dir_.Sub("missing");
  EXPECT_EQ(pal_open_ex(missing.c_str(), O_FS_RDONLY, fd), ENOENT);
  EXPECT_EQ(capture.Count("pal_open_ex open failed, filepath=[" + missing +
                          "] flag=[0x0] errno=[2] errinfo=[No such file or directory]"),
            1);
}

TEST_F(PalFsTest, WriteSeekReadAndCloseRoundTrip) {
  std::string path = dir_.Sub("data");
  uint32_t fd = Open(path, O_FS_CREATE | O_FS_RDWR);
  uint32_t written = 0;
  ASSERT_EQ(pal_write(fd, "hello world", 11, &written), 0);
  EXPECT_EQ(written, 11u);
  ASSERT_EQ(pal_setfilepos(fd, 6), 0);
  char buf[16] = {};
  uint32_t got = 0;
  ASSERT_EQ(pal_read(fd, buf, sizeof(buf), &got), 0);
  EXPECT_EQ(std::string(buf, got), "world");
  ASSERT_EQ(pal_read(fd, buf, sizeof(buf), &got), 0);
  EXPECT_EQ(got, 0u);  // end of file
  EXPECT_EQ(pal_flush(fd, 0), 0);

  // A negative size is refused rather than turned into a huge read.
  EXPECT_EQ(pal_read(fd, buf, -1, &got), EINVAL);

  EXPECT_EQ(pal_close_ex(fd), 0);
  EXPECT_EQ(ReadFile(path), "hello world");

  SLogCapture capture;
  EXPECT_EQ(pal_close_ex(fd), EBADF);
  EXPECT_EQ(capture.Count("pal_close_ex close failed, fd=[" + std::to_string(fd) +
                          "] ret_val=[9] errno=[9] errInfo=[Bad file descriptor]"),
            1);
  EXPECT_EQ(pal_read(fd, buf, sizeof(buf), &got), EBADF);
  EXPECT_EQ(pal_write(fd, "x", 1, &written), EBADF);
  EXPECT_EQ(pal_setfilepos(fd, 0), 1);
  EXPECT_LT(pal_flush(fd, 0), 0);
  EXPECT_EQ(capture.Count("pal_read read failed, fd="), 1);
  EXPECT_EQ(capture.Count("pal_write write failed, fd="), 1);
  EXPECT_EQ(capture.Count("pal_setfilepos seek failed, fd="), 1);
}

TEST_F(PalFsTest, OpenFlagCombinationsInUse) {
  std::string path = dir_.Sub("stat");
  WriteFile(path, "old contents");
  uint32_t fd = Open(path, O_FS_TRUNC | O_FS_CREATE | O_FS_WRONLY);
  uint32_t written = 0;
  ASSERT_EQ(pal_write(fd, "new", 3, &written), 0);
  EXPECT_EQ(pal_close_ex(fd), 0);
  EXPECT_EQ(ReadFile(path), "new");

  fd = Open(path, O_FS_RDONLY);
  EXPECT_EQ(pal_write(fd, "x", 1, &written), EBADF);
  EXPECT_EQ(pal_close_ex(fd), 0);

  std::string absent = dir_.Sub("absent");
  uint32_t unused = 0;
  EXPECT_EQ(pal_open_ex(absent.c_str(), O_FS_RDWR, unused), ENOENT);  // no create flag
}

// The flush request after a write is only a hint: a descriptor that cannot
// take it (a pipe) still writes.
TEST(PalWriteTest, WriteToAPipeSucceedsThoughItCannotBeFlushed) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  uint32_t written = 0;
  EXPECT_EQ(pal_write(static_cast<uint32_t>(p[1]), "abc", 3, &written), 0);
  EXPECT_EQ(written, 3u);
  char a[] = "de";
  PAL_FS_WRITEV_INFO items[] = {{a, 2}};
  uint64_t total = 0;
  EXPECT_EQ(pal_write_v(static_cast<uint32_t>(p[1]), items, 1, &total), 0);
  EXPECT_EQ(total, 2u);
  char buf[8] = {};
  EXPECT_EQ(read(p[0], buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "abcde");
  close(p[0]);
  close(p[1]);
}

TEST_F(PalFsTest, WriteVGathersElementsInOrder) {
  std::string path = dir_.Sub("v");
  uint32_t fd = Open(path, O_FS_CREATE | O_FS_RDWR);
  char a[] = "first-", b[] = "", c[] = "second-", d[] = "third";
  PAL_FS_WRITEV_INFO items[] = {{a, 6}, {b, 0}, {c, 7}, {d, 5}};
  uint64_t written = 0;
  ASSERT_EQ(pal_write_v(fd, items, 4, &written), 0);
  EXPECT_EQ(written, 18u);
  EXPECT_EQ(pal_close_ex(fd), 0);
  EXPECT_EQ(ReadFile(path), "first-second-third");
}

TEST_F(PalFsTest, WriteVFailureLeavesCountAndTooManyElementsAreRefused) {
  std::string path = dir_.Sub("ro");
  WriteFile(path, "");
  uint32_t fd = Open(path, O_FS_RDONLY);
  char a[] = "abc";
  PAL_FS_WRITEV_INFO one[] = {{a, 3}};
  uint64_t written = 777;
  SLogCapture capture;
  EXPECT_EQ(pal_write_v(fd, one, 1, &written), EBADF);
  EXPECT_EQ(written, 777u);
  EXPECT_EQ(capture.Count("pal_write_v writev failed, fd=[" + std::to_string(fd) +
                          "] ret=[9] errno=[9] errInfo=[Bad file descriptor]"),
            1);
  EXPECT_EQ(pal_close_ex(fd), 0);

  std::vector<PAL_FS_WRITEV_INFO> many(PAL_FS_WRITEV_MAX + 1, PAL_FS_WRITEV_INFO{a, 1});
  fd = Open(dir_.Sub("many"), O_FS_CREATE | O_FS_RDWR);
  EXPECT_EQ(pal_write_v(fd, many.data(), static_cast<uint32_t>(many.size()), &written), EINVAL);
  EXPECT_EQ(written, 777u);
  ASSERT_EQ(pal_write_v(fd, many.data(), PAL_FS_WRITEV_MAX, &written), 0);
  EXPECT_EQ(written, PAL_FS_WRITEV_MAX);
  EXPECT_EQ(pal_close_ex(fd), 0);
}

std::atomic<int> g_signalled{0};
void OnSignal(int) { g_signalled.store(1); }

// Spins (yielding) until `done` holds, within a generous bound.
template <typename Pred>
bool WaitFor(Pred done) {
  for (long i = 0; i < 100000000L; ++i) {
    if (done()) return true;
    sched_yield();
  }
  return done();
}

// A blocking pipe write that is interrupted by a signal after part of the
// data went in returns the short count: the first writev stops where the pipe
// filled up, inside the second element, and the rest must follow from there.
TEST(PalWriteVTest, ShortWriteContinuesFromInsideTheSecondElement) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_GE(fcntl(p[1], F_SETPIPE_SZ, 4096), 0);
  const int cap = fcntl(p[1], F_GETPIPE_SZ);
  ASSERT_GT(cap, 0);

  std::string a(cap / 4, 'a'), b, c(cap / 4, 'c');
  for (int i = 0; i < cap * 2; ++i) b.push_back(static_cast<char>('0' + i % 43));
  const std::string expected = a + b + c;
  PAL_FS_WRITEV_INFO items[] = {{a.data(), static_cast<uint32_t>(a.size())},
                                {b.data(), static_cast<uint32_t>(b.size())},
                                {c.data(), static_cast<uint32_t>(c.size())}};

  struct sigaction sa = {}, old_usr1 = {}, old_pipe = {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no restart: the interrupted write returns its short count
  ASSERT_EQ(sigaction(SIGUSR1, &sa, &old_usr1), 0);
  struct sigaction ign = {};
  ign.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ign, &old_pipe);
  g_signalled.store(0);

  int32_t rc = -1;
  uint64_t written = 0;
  std::thread writer([&] { rc = pal_write_v(static_cast<uint32_t>(p[1]), items, 3, &written); });

  int queued = 0;
  bool full = WaitFor([&] { return ioctl(p[0], FIONREAD, &queued) == 0 && queued >= cap; });
  EXPECT_TRUE(full);
  EXPECT_EQ(queued, cap);
  pthread_kill(writer.native_handle(), SIGUSR1);
  EXPECT_TRUE(WaitFor([] { return g_signalled.load() == 1; }));

  std::string got;
  char buf[4096];
  while (got.size() < expected.size()) {
    struct pollfd pfd = {p[0], POLLIN, 0};
    if (poll(&pfd, 1, 30000) <= 0) break;  // safety bound only
    ssize_t n = read(p[0], buf, sizeof(buf));
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  close(p[0]);
  writer.join();
  close(p[1]);
  sigaction(SIGUSR1, &old_usr1, nullptr);
  sigaction(SIGPIPE, &old_pipe, nullptr);

  EXPECT_EQ(rc, 0);
  EXPECT_EQ(written, expected.size());
  EXPECT_TRUE(got == expected) << "received " << got.size() << " of " << expected.size();
}

TEST(PalCachedWritePieceTest, CallsEndOnMultiplesOf128KiBOrAtTheEnd) {
  constexpr uint64_t K = 1024, P = 128 * K;
  struct Case {
    uint64_t pos, end, want;
  } cases[] = {
      {0, 10, 10},        // shorter than a piece
      {0, P, P},          // exactly one piece
      {0, P + 1, P},      // one byte past it: cut at the piece
      {1, 3 * P, P},      // unaligned start: up to the next multiple
      {P - 1, P + 5, P},  // one byte to the multiple
      {P, 3 * P, 2 * P},  // aligned start: a whole piece
      {5 * P + 7, 5 * P + 9, 5 * P + 9},
      {(1ull << 40) + 3, 1ull << 41, (1ull << 40) + P},  // beyond 4 GiB
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pal_cached_write_piece_end(c.pos, c.end), c.want) << c.pos << "-" << c.end;
  }
}

// Write-back goes to the disk a window of 1 MiB at a time: a write starts
// it for the windows it completes, earlier pieces of the first one with
// them, and nothing while a window is still being filled.
TEST(PalWriteBackSpanTest, WholeWindowsOnceAWriteCompletesThem) {
  constexpr uint64_t K = 1024, W = 1024 * K;
  struct Case {
    uint64_t pos, count, from, length;
  } cases[] = {
      {0, 16 * K, 0, 0},                            // a first piece: the window is not full
      {W - 16 * K, 16 * K, 0, W},                   // the window's last piece: all of it
      {W, 16 * K, W, 0},                            // the next window's first piece
      {0, W, 0, W},                                 // one aligned window
      {W / 2, W, 0, W},                             // unaligned: the completed window only
      {W - 1, 2 * W + 2, 0, 3 * W},                 // three windows completed at once
      {5 * W + 3, 0, 5 * W + 3, 0},                 // nothing written
      {(1ull << 40) - 8, 16, (1ull << 40) - W, W},  // beyond 4 GiB
  };
  for (const Case& c : cases) {
    const PalWriteBackSpan span = pal_write_back_span(c.pos, c.count);
    EXPECT_EQ(span.length, c.length) << c.pos << "+" << c.count;
    if (c.length != 0) {
      EXPECT_EQ(span.from, c.from) << c.pos << "+" << c.count;
    }
  }
}

// A positional write made of several calls puts every element's bytes at
// their place whatever the elements' lengths and the start, and leaves the
// bytes around the range as they were.
TEST_F(PalFsTest, PositionalWriteInPiecesKeepsEveryByteInPlace) {
  constexpr uint32_t K = 1024;
  struct Case {
    const char* name;
    uint64_t pos;
    std::vector<uint32_t> lengths;
  } cases[] = {
      {"one element of several pieces", 0, {1536 * K}},
      {"unaligned start and end", 3 * K + 1, {1300 * K + 5}},
      {"elements across the cuts", 500 * K, {10 * K, 7, 600 * K, 0, 3 * K, 512 * K, 1}},
      {"many small elements", 511 * K, std::vector<uint32_t>(100, 13 * K + 3)},
      {"an element ending on a cut", 0, {512 * K, 512 * K, 4 * K}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.Sub("pieces");
    uint64_t total = 0;
    for (uint32_t len : c.lengths) total += len;
    // The file holds a pattern beyond both ends of the range beforehand.
    std::string before(static_cast<size_t>(c.pos + total + 4096), '.');
    WriteFile(path, before);
    std::vector<std::string> data;
    std::vector<PAL_FS_WRITEV_INFO> items;
    std::string expected = before;
    uint64_t at = c.pos;
    for (size_t i = 0; i < c.lengths.size(); ++i) {
      std::string d(c.lengths[i], '\0');
      for (size_t j = 0; j < d.size(); ++j) d[j] = static_cast<char>('a' + (i * 7 + j) % 26);
      expected.replace(static_cast<size_t>(at), d.size(), d);
      at += d.size();
      data.push_back(std::move(d));
    }
    for (std::string& d : data) items.push_back({d.data(), static_cast<uint32_t>(d.size())});
    uint32_t fd = Open(path, O_FS_RDWR);
    for (const bool cached : {false, true}) {
      uint64_t written = 0;
      const int32_t rc =
          cached ? pal_pwrite_v_cached(fd, items.data(), static_cast<uint32_t>(items.size()), c.pos,
                                       &written)
                 : pal_pwrite_v(fd, items.data(), static_cast<uint32_t>(items.size()), c.pos,
                                &written);
      ASSERT_EQ(rc, 0);
      EXPECT_EQ(written, total);
      EXPECT_TRUE(ReadFile(path) == expected) << (cached ? "cached" : "with write-back");
    }
    EXPECT_EQ(pal_close_ex(fd), 0);
  }
}

TEST_F(PalFsTest, TruncateByPath) {
  std::string path = dir_.Sub("t");
  WriteFile(path, "0123456789");
  EXPECT_EQ(pal_truncate(path.c_str(), 1ULL << 63), EFBIG);
  EXPECT_EQ(ReadFile(path), "0123456789");
  EXPECT_EQ(pal_truncate(path.c_str(), 4), 0);
  EXPECT_EQ(ReadFile(path), "0123");
  EXPECT_EQ(pal_truncate(path.c_str(), 6), 0);
  EXPECT_EQ(ReadFile(path), std::string("0123\0\0", 6));
  EXPECT_EQ(pal_truncate(dir_.Sub("none").c_str(), 1), ENOENT);  // never created
  EXPECT_FALSE(fs_test::Exists(dir_.Sub("none")));
}

TEST_F(PalFsTest, AllocFileSizeReservesSpaceAndSetsLength) {
  std::string path = dir_.Sub("alloc");
  WriteFile(path, "0123456789");
  uint32_t fd = Open(path, O_FS_RDWR);
  EXPECT_EQ(pal_alloc_file_size_fast(fd, 1 << 20), 1);
  EXPECT_EQ(pal_alloc_file_size_fast(fd, 10), 0);
  EXPECT_EQ(std::filesystem::file_size(path), 10u);  // the fast form reserves nothing

  ASSERT_EQ(pal_alloc_file_size(fd, 1 << 20), 0);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 1 << 20);
  EXPECT_GE(static_cast<long long>(st.st_blocks) * 512, 1 << 20);
  EXPECT_EQ(ReadFile(path).substr(0, 10), "0123456789");

  // Already long enough: nothing changes.
  EXPECT_EQ(pal_alloc_file_size(fd, 100), 0);
  EXPECT_EQ(std::filesystem::file_size(path), 1u << 20);

  // A reservation the system refuses leaves the length as it was.
  EXPECT_EQ(pal_alloc_file_size(fd, UINT64_MAX), -1);
  EXPECT_EQ(std::filesystem::file_size(path), 1u << 20);
  EXPECT_EQ(pal_close_ex(fd), 0);
}

TEST_F(PalFsTest, WriteBehindBufferKeepsEveryByteInOrder) {
  std::string path = dir_.Sub("wb");
  uint32_t fd = Open(path, O_FS_CREATE | O_FS_RDWR);
  char buffer[8];
  uint32_t fill = 0;
  ASSERT_EQ(pal_write_save_to_buffer(fd, buffer, 8, &fill, "abc", 3), 0);
  EXPECT_EQ(fill, 3u);
  ASSERT_EQ(pal_write_save_to_buffer(fd, buffer, 8, &fill, "defgh", 5), 0);
  EXPECT_EQ(fill, 8u);
  EXPECT_EQ(ReadFile(path), "");  // still buffered
  ASSERT_EQ(pal_write_save_to_buffer(fd, buffer, 8, &fill, "ij", 2), 0);
  EXPECT_EQ(fill, 2u);
  EXPECT_EQ(ReadFile(path), "abcdefgh");
  ASSERT_EQ(pal_write_save_to_buffer(fd, buffer, 8, &fill, "0123456789", 10), 0);
  EXPECT_EQ(fill, 0u);
  EXPECT_EQ(ReadFile(path), "abcdefghij0123456789");
  // A fill word that cannot be right is refused instead of overrunning.
  fill = 9;
  EXPECT_EQ(pal_write_save_to_buffer(fd, buffer, 8, &fill, "x", 1), EINVAL);
  EXPECT_EQ(pal_close_ex(fd), 0);

  // A failing flush reports the error and keeps the buffered bytes counted.
  WriteFile(dir_.Sub("ro"), "");
  fd = Open(dir_.Sub("ro"), O_FS_RDONLY);
  memcpy(buffer, "abcdef", 6);
  fill = 6;
  EXPECT_EQ(pal_write_save_to_buffer(fd, buffer, 8, &fill, "xyz", 3), EBADF);
  EXPECT_EQ(fill, 6u);
  EXPECT_EQ(pal_close_ex(fd), 0);
}

TEST_F(PalFsTest, CopyFileReplacesDestinationAndKeepsPrivateModes) {
  std::string src = dir_.Sub("src"), dst = dir_.Sub("dst");
  std::string payload(200000, 'p');
  payload += "end";
  WriteFile(src, payload);
  WriteFile(dst, std::string(500000, 'x'));  // longer than the source
  ASSERT_EQ(pal_copy_file(src.c_str(), dst.c_str()), 0);
  EXPECT_TRUE(ReadFile(dst) == payload);

  // A copy onto itself leaves the file intact.
  ASSERT_EQ(pal_copy_file(src.c_str(), src.c_str()), 0);
  EXPECT_TRUE(ReadFile(src) == payload);

  // New copies take the source's bits through the umask.
  ASSERT_EQ(::chmod(src.c_str(), 0600), 0);
  {
    ScopedUmask mask(022);
    ASSERT_EQ(pal_copy_file(src.c_str(), dir_.Sub("private").c_str()), 0);
  }
  EXPECT_EQ(ModeOf(dir_.Sub("private")), 0600);
  ASSERT_EQ(::chmod(src.c_str(), 0644), 0);
  {
    ScopedUmask mask(077);
    ASSERT_EQ(pal_copy_file(src.c_str(), dir_.Sub("strict").c_str()), 0);
  }
  EXPECT_EQ(ModeOf(dir_.Sub("strict")), 0600);

  EXPECT_EQ(pal_copy_file(dir_.Sub("missing").c_str(), dst.c_str()), UV_ENOENT);
  EXPECT_TRUE(ReadFile(dst) == payload);
  EXPECT_EQ(pal_copy_file(dir_.path().c_str(), dir_.Sub("dircopy").c_str()), UV_EISDIR);
}

TEST_F(PalFsTest, FopenCreatesWith0644ThroughUmask) {
  struct Case {
    const char* name;
    const char* mode;
    mode_t umask;
    int expected;
  } cases[] = {
      {"w_000", "w", 0, 0644},
      {"a_000", "a+", 0, 0644},
      {"w_077", "wb", 077, 0600},
  };
  for (const auto& c : cases) {
    ScopedUmask mask(c.umask);
    std::string path = dir_.Sub(c.name);
    {
      SDAutoFile f(path.c_str(), c.mode);
      ASSERT_NE(f.get(), nullptr) << c.name;
      fputs("line\n", f);
    }
    EXPECT_EQ(ReadFile(path), "line\n") << c.name;
    EXPECT_EQ(ModeOf(path), c.expected) << c.name;
  }
  // Append mode keeps what is there; read mode does not create.
  {
    SDAutoFile f(dir_.Sub("a_000").c_str(), "a");
    fputs("more\n", f);
  }
  EXPECT_EQ(ReadFile(dir_.Sub("a_000")), "line\nmore\n");
  {
    SDAutoFile f(dir_.Sub("w_000").c_str(), "r");
    ASSERT_NE(f.get(), nullptr);
    char line[16] = {};
    EXPECT_NE(fgets(line, sizeof(line), f), nullptr);
    EXPECT_STREQ(line, "line\n");
  }
  errno = 0;
  SDAutoFile none(dir_.Sub("absent").c_str(), "r");
  EXPECT_EQ(none.get(), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(pal_fopen(dir_.Sub("bad").c_str(), "q"), nullptr);
  EXPECT_FALSE(fs_test::Exists(dir_.Sub("bad")));
}

TEST_F(PalFsTest, RemoveFileLogsResultPathAndCaller) {
  std::string path = dir_.Sub("gone");
  WriteFile(path, "x");
  SLogCapture capture;
  EXPECT_EQ(pal_remove_file(path.c_str(), 42, "Caller"), 0);
  EXPECT_FALSE(fs_test::Exists(path));
  EXPECT_EQ(capture.Count("DeleteFile[0]\t[" + path + "]\tby[Caller:42]"), 1);
  EXPECT_EQ(pal_remove_file(path.c_str(), 7, "Again"), UV_ENOENT);
  EXPECT_EQ(capture.Count("DeleteFile[-2]\t[" + path + "]\tby[Again:7]"), 1);
  EXPECT_EQ(pal_remove_file(nullptr, 1, "f"), 0);
  EXPECT_EQ(pal_remove_file("", 1, "f"), 0);
  EXPECT_EQ(capture.Count("DeleteFile["), 2);
}

TEST_F(PalFsTest, ExistenceLooksAtTheNodeItself) {
  std::string file = dir_.Sub("file"), sub = dir_.Sub("sub");
  WriteFile(file, "x");
  ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
  ASSERT_EQ(::symlink(sub.c_str(), dir_.Sub("link_to_dir").c_str()), 0);
  ASSERT_EQ(::symlink(dir_.Sub("nowhere").c_str(), dir_.Sub("dangling").c_str()), 0);
  struct Case {
    std::string path;
    bool exists;
    bool is_dir;
  } cases[] = {
      {file, true, false},
      {sub, true, true},
      {dir_.Sub("link_to_dir"), true, false},
      {dir_.Sub("dangling"), true, false},
      {dir_.Sub("missing"), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pal_file_exist(c.path.c_str()), c.exists) << c.path;
    EXPECT_EQ(pal_dir_exist(c.path.c_str()), c.is_dir) << c.path;
  }
  EXPECT_FALSE(pal_file_exist(nullptr));
  EXPECT_FALSE(pal_dir_exist(nullptr));
}

}  // namespace
