#include "utility/direct_write.h"

#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "utility/fs_test_util.h"
#include "utility/pal_fs.h"

namespace {

using fs_test::ReadFile;
using fs_test::TempDir;

constexpr uint32_t kPiece = 65536;

// A page-aligned buffer filled with a pattern of its own.
struct AlignedBuffer {
  explicit AlignedBuffer(size_t length, char seed) : length(length) {
    void* p = nullptr;
    if (posix_memalign(&p, kDirectWriteAlign, length) == 0) bytes = static_cast<char*>(p);
    for (size_t i = 0; bytes != nullptr && i < length; ++i) bytes[i] = static_cast<char>(seed + i * 7 + i / 4096);
  }
  ~AlignedBuffer() { std::free(bytes); }
  std::string text(size_t from, size_t n) const { return std::string(bytes + from, n); }
  char* bytes = nullptr;
  size_t length;
};

size_t OpenDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Pages of [pos, pos + len) of the file held in the page cache.
size_t ResidentPages(int fd, uint64_t pos, uint64_t len) {
  void* map = mmap(nullptr, pos + len, PROT_READ, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) return SIZE_MAX;
  const size_t pages = (pos + len + 4095) / 4096;
  std::vector<unsigned char> resident(pages);
  size_t n = SIZE_MAX;
  if (mincore(map, pos + len, resident.data()) == 0) {
    n = 0;
    for (size_t p = pos / 4096; p < pages; ++p) n += resident[p] & 1;
  }
  munmap(map, pos + len);
  return n;
}

class DirectWriteTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }

  uint32_t Open(const std::string& name) {
    uint32_t fd = 0;
    EXPECT_EQ(pal_open_ex(dir_.Sub(name).c_str(), O_FS_RDWR | O_FS_CREATE, fd), 0);
    return fd;
  }
  // tmpfs keeps everything in the page cache, also what it is given directly.
  bool OnTmpfs() const {
    struct statfs s {};
    return statfs(dir_.path().c_str(), &s) == 0 && s.f_type == TMPFS_MAGIC;
  }

  TempDir dir_;
};

TEST_F(DirectWriteTest, AlignedRunsBypassThePageCacheAndLandWhereAsked) {
  AlignedBuffer a(kPiece, 1), b(2 * kPiece, 2), c(kPiece, 3);
  ASSERT_NE(a.bytes, nullptr);
  uint32_t fd = Open("data");
  PAL_FS_WRITEV_INFO items[] = {{a.bytes, kPiece}, {b.bytes, 2 * kPiece}, {c.bytes, kPiece}};
  const uint64_t before = DirectWriteCount();
  uint64_t written = 0;
  ASSERT_EQ(pal_pwrite_v(fd, items, 3, 8192, &written), 0);
  EXPECT_EQ(written, 4u * kPiece);
  if (DirectWriteCount() == before) GTEST_SKIP() << "this file system takes no direct writes";
  EXPECT_EQ(DirectWriteCount(), before + 1);
  if (!OnTmpfs()) {
    EXPECT_EQ(ResidentPages(static_cast<int>(fd), 8192, 4 * kPiece), 0u);
  }
  // A plain write at the front, through the page cache, next to the direct run.
  uint32_t one = 0;
  ASSERT_EQ(pal_pwrite(fd, "head", 4, 100, &one), 0);
  EXPECT_EQ(one, 4u);
  ASSERT_EQ(pal_close_ex(fd), 0);

  const std::string file = ReadFile(dir_.Sub("data"));
  ASSERT_EQ(file.size(), 8192u + 4 * kPiece);
  EXPECT_EQ(file.substr(0, 100), std::string(100, '\0'));
  EXPECT_EQ(file.substr(100, 4), "head");
  EXPECT_EQ(file.substr(8192, kPiece), a.text(0, kPiece));
  EXPECT_EQ(file.substr(8192 + kPiece, 2 * kPiece), b.text(0, 2 * kPiece));
  EXPECT_EQ(file.substr(8192 + 3 * kPiece, kPiece), c.text(0, kPiece));
}

TEST_F(DirectWriteTest, UnalignedElementsGoThroughThePageCacheWithTheSameBytes) {
  AlignedBuffer big(3 * kPiece, 5);
  ASSERT_NE(big.bytes, nullptr);
  // A first element of `length` bytes at `offset` of the buffer, written at
  // `pos`, then an aligned 64 KiB element: it goes directly only where it
  // starts on a page boundary of the file.
  struct Case {
    const char* name;
    uint64_t pos;
    size_t offset;  // into the buffer: a buffer address off the page boundary
    uint32_t length;
    bool secondDirect;
  } cases[] = {
      {"position", 100, 0, kPiece, false},
      {"length", 0, 0, kPiece + 1, false},
      {"address", 0, 16, kPiece, true},
      {"small", 4096, 0, 512, false},
      {"head to the boundary", 4096 - 300, 16, 300, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t fd = Open(c.name);
    const uint64_t before = DirectWriteCount();
    PAL_FS_WRITEV_INFO items[] = {{big.bytes + c.offset, c.length}, {big.bytes + 2 * kPiece, kPiece}};
    uint64_t written = 0;
    ASSERT_EQ(pal_pwrite_v(fd, items, 2, c.pos, &written), 0);
    EXPECT_EQ(written, c.length + uint64_t{kPiece});
    const uint64_t direct = DirectWriteCount() - before;
    if (c.secondDirect) {
      EXPECT_LE(direct, 1u);  // none where the file system takes no direct writes
    } else {
      EXPECT_EQ(direct, 0u);
    }
    ASSERT_EQ(pal_close_ex(fd), 0);
    const std::string file = ReadFile(dir_.Sub(c.name));
    ASSERT_EQ(file.size(), c.pos + c.length + kPiece);
    EXPECT_EQ(file.substr(c.pos, c.length), big.text(c.offset, c.length));
    EXPECT_EQ(file.substr(c.pos + c.length), big.text(2 * kPiece, kPiece));
  }
}

TEST_F(DirectWriteTest, AnAlignedFrontGoesDirectlyAndTheRestThroughThePageCache) {
  AlignedBuffer a(2 * kPiece, 11), b(kPiece, 13);
  ASSERT_NE(a.bytes, nullptr);
  uint32_t fd = Open("front");
  const uint64_t before = DirectWriteCount();
  // Two aligned elements, then a short one and one off the page boundary.
  PAL_FS_WRITEV_INFO items[] = {
      {a.bytes, kPiece}, {a.bytes + kPiece, kPiece}, {b.bytes, 1000}, {b.bytes + 4096, 8192}};
  uint64_t written = 0;
  ASSERT_EQ(pal_pwrite_v(fd, items, 4, 4 * kPiece, &written), 0);
  EXPECT_EQ(written, 2u * kPiece + 1000 + 8192);
  const bool direct = DirectWriteCount() == before + 1;
  ASSERT_EQ(pal_close_ex(fd), 0);
  const std::string file = ReadFile(dir_.Sub("front"));
  ASSERT_EQ(file.size(), 6u * kPiece + 1000 + 8192);
  EXPECT_EQ(file.substr(4 * kPiece, 2 * kPiece), a.text(0, 2 * kPiece));
  EXPECT_EQ(file.substr(6 * kPiece, 1000), b.text(0, 1000));
  EXPECT_EQ(file.substr(6 * kPiece + 1000), b.text(4096, 8192));
  if (!direct) GTEST_SKIP() << "this file system takes no direct writes";
}

TEST_F(DirectWriteTest, EveryAlignedStretchOfARunGoesDirectly) {
  // Two received ranges one after the other, as one run: each starts with
  // an unaligned head (the body read with the header, then the piece to the
  // next page boundary) followed by aligned pieces. Both aligned stretches go
  // directly, the heads through the page cache, and the bytes land in order.
  AlignedBuffer h1(8192, 21), a(2 * kPiece, 23), h2(8192, 25), b(kPiece, 27);
  ASSERT_NE(a.bytes, nullptr);
  uint32_t fd = Open("stretches");
  const uint64_t before = DirectWriteCount();
  PAL_FS_WRITEV_INFO items[] = {{h1.bytes + 16, 1000},   {h1.bytes + 4096, 3096}, {a.bytes, kPiece},
                                {a.bytes + kPiece, kPiece}, {h2.bytes + 32, 1758},  {h2.bytes + 4096, 2338},
                                {b.bytes, kPiece}};
  const uint64_t pos = 8 * kPiece;
  uint64_t written = 0;
  ASSERT_EQ(pal_pwrite_v(fd, items, 7, pos, &written), 0);
  EXPECT_EQ(written, 3u * kPiece + 2 * 4096);
  const uint64_t direct = DirectWriteCount() - before;
  if (!OnTmpfs() && direct == 2) {
    EXPECT_EQ(ResidentPages(static_cast<int>(fd), pos + 4096, 2 * kPiece), 0u);
    EXPECT_EQ(ResidentPages(static_cast<int>(fd), pos + 2 * 4096 + 2 * kPiece, kPiece), 0u);
  }
  ASSERT_EQ(pal_close_ex(fd), 0);
  const std::string file = ReadFile(dir_.Sub("stretches"));
  ASSERT_EQ(file.size(), pos + 3 * kPiece + 2 * 4096);
  std::string want = h1.text(16, 1000) + h1.text(4096, 3096) + a.text(0, 2 * kPiece) + h2.text(32, 1758) +
                     h2.text(4096, 2338) + b.text(0, kPiece);
  EXPECT_TRUE(file.substr(pos) == want);
  if (direct == 0) GTEST_SKIP() << "this file system takes no direct writes";
  EXPECT_EQ(direct, 2u);
}

TEST_F(DirectWriteTest, TheSecondDescriptorGoesWithTheFirstAndNeverReachesAnotherFile) {
  AlignedBuffer a(kPiece, 7), b(kPiece, 9);
  ASSERT_NE(a.bytes, nullptr);
  const size_t open0 = OpenDescriptors();
  uint32_t fd = Open("first");
  PAL_FS_WRITEV_INFO first[] = {{a.bytes, kPiece}};
  const uint64_t before = DirectWriteCount();
  uint64_t written = 0;
  ASSERT_EQ(pal_pwrite_v(fd, first, 1, 0, &written), 0);
  if (DirectWriteCount() == before) GTEST_SKIP() << "this file system takes no direct writes";
  // Closed behind the writer's back: the number is free again, the twin of
  // the first file still open.
  ASSERT_EQ(::close(static_cast<int>(fd)), 0);
  uint32_t again = Open("second");
  if (again != fd) GTEST_SKIP() << "the system gave another descriptor number";
  PAL_FS_WRITEV_INFO second[] = {{b.bytes, kPiece}};
  ASSERT_EQ(pal_pwrite_v(again, second, 1, kPiece, &written), 0);
  EXPECT_EQ(DirectWriteCount(), before + 2);
  ASSERT_EQ(pal_close_ex(again), 0);
  // Every descriptor the writes opened is closed with the files.
  EXPECT_EQ(OpenDescriptors(), open0);

  EXPECT_EQ(ReadFile(dir_.Sub("first")), a.text(0, kPiece));
  const std::string second_file = ReadFile(dir_.Sub("second"));
  ASSERT_EQ(second_file.size(), 2u * kPiece);
  EXPECT_EQ(second_file.substr(0, kPiece), std::string(kPiece, '\0'));
  EXPECT_EQ(second_file.substr(kPiece), b.text(0, kPiece));
}

}  // namespace
