#include "file_system/mapped_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "file_system/file_system_io.h"
#include "utility/fs_test_util.h"

namespace {

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1024 * kKiB;

// The real calls, with a reservation that fails on request or cuts the file
// short right after it (as a truncate elsewhere would, under the mapping).
class ReserveIo : public FsFileIo {
 public:
  int32_t Reserve(uint32_t fd, uint64_t pos, uint64_t length) override {
    ++reserves;
    if (fail != 0) return fail;
    const int32_t r = FsFileIo::Reserve(fd, pos, length);
    if (r == 0 && cut_to >= 0 && ::ftruncate(static_cast<int>(fd), cut_to) != 0) return errno;
    return r;
  }
  int reserves = 0;
  int32_t fail = 0;
  off_t cut_to = -1;
};

// Source pieces of the given lengths holding a pattern that differs per
// byte and per piece, and the vector over them.
struct Pieces {
  explicit Pieces(const std::vector<uint64_t>& lengths) {
    for (size_t p = 0; p < lengths.size(); ++p) {
      std::string s(lengths[p], '\0');
      for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i * 131 + p * 17 + 1);
      bytes += s;
      store.push_back(std::move(s));
    }
    for (std::string& s : store)
      items.push_back(PAL_FS_WRITEV_INFO{s.data(), static_cast<uint32_t>(s.size())});
  }
  std::vector<std::string> store;
  std::vector<PAL_FS_WRITEV_INFO> items;
  std::string bytes;  // all of them, one after the other
};

class MappedWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }
  // A file holding `before` bytes of 'o', opened read-write.
  int Open(const std::string& path, uint64_t before) {
    fs_test::WriteFile(path, std::string(before, 'o'));
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    return fd;
  }
  fs_test::TempDir dir_;
  ReserveIo io_;
};

// Shapes of writes: where they start (on a page, within one), how they are
// cut into pieces (one, many, odd lengths, empty ones), whether they lie
// inside the old file, across its end or beyond it; each with the caller
// copying alone and with copiers.
TEST_F(MappedWriterTest, WritesEveryShapeExactlyAndLeavesTheBytesAroundIt) {
  struct Case {
    const char* name;
    uint64_t before;  // the file's length before
    uint64_t pos;
    std::vector<uint64_t> pieces;
  };
  const Case cases[] = {
      {"one piece on a page, fresh file", 0, 0, {4 * kMiB}},
      {"odd pieces within a page, beyond the end",
       10,
       3 * kMiB + 123,
       {7, 65536, 0, 1 * kMiB + 5, 333333}},
      {"inside the file, between old bytes", 8 * kMiB, 1 * kMiB + 4095, {2 * kMiB + 1}},
      {"across the file's end", 2 * kMiB + 77, 2 * kMiB, {600 * kKiB, 600 * kKiB}},
      {"many small pieces", 5, 4097, std::vector<uint64_t>(128, 16 * kKiB + 3)},
  };
  for (unsigned copiers : {0u, 3u}) {
    MappedWriter writer(copiers);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", copiers " + std::to_string(copiers));
      const std::string path = dir_.Sub("w.bin");
      const int fd = Open(path, c.before);
      Pieces p(c.pieces);
      ASSERT_EQ(0, writer.Write(&io_, static_cast<uint32_t>(fd), p.items.data(),
                                static_cast<uint32_t>(p.items.size()), c.pos, p.bytes.size()));
      ::close(fd);
      std::string want(c.before, 'o');
      if (want.size() < c.pos + p.bytes.size()) want.resize(c.pos + p.bytes.size(), '\0');
      want.replace(c.pos, p.bytes.size(), p.bytes);
      const std::string got = fs_test::ReadFile(path);
      ASSERT_EQ(want.size(), got.size());
      EXPECT_TRUE(want == got) << "the file differs from what was written";
    }
  }
}

TEST_F(MappedWriterTest, AReservationThatFailsReturnsItsErrorWithTheFileUnchanged) {
  MappedWriter writer(2);
  const std::string path = dir_.Sub("r.bin");
  const int fd = Open(path, 100);
  Pieces p({2 * kMiB});
  for (int32_t err : {ENOSPC, EOPNOTSUPP}) {
    io_.fail = err;
    EXPECT_EQ(err, writer.Write(&io_, static_cast<uint32_t>(fd), p.items.data(), 1, 4096,
                                p.bytes.size()));
  }
  ::close(fd);
  EXPECT_EQ(std::string(100, 'o'), fs_test::ReadFile(path));
}

// The file cut short between the reservation and the copies: a bus error
// under the mapping, which fails the write (EFAULT) and ends nothing; the
// writer goes on writing afterwards.
TEST_F(MappedWriterTest, AFileCutShortUnderTheMappingFailsTheWriteAndNothingElse) {
  for (unsigned copiers : {0u, 3u}) {
    SCOPED_TRACE(copiers);
    MappedWriter writer(copiers);
    const std::string path = dir_.Sub("t.bin");
    const int fd = Open(path, 0);
    Pieces p({3 * kMiB, 1 * kMiB});
    io_.cut_to = 0;
    EXPECT_EQ(EFAULT,
              writer.Write(&io_, static_cast<uint32_t>(fd), p.items.data(), 2, 0, p.bytes.size()));
    io_.cut_to = -1;
    ASSERT_EQ(0,
              writer.Write(&io_, static_cast<uint32_t>(fd), p.items.data(), 2, 0, p.bytes.size()));
    ::close(fd);
    EXPECT_TRUE(p.bytes == fs_test::ReadFile(path));
  }
}

TEST_F(MappedWriterTest, ADescriptorNotOpenForWritingFailsTheWrite) {
  MappedWriter writer(1);
  const std::string path = dir_.Sub("ro.bin");
  fs_test::WriteFile(path, std::string(8192, 'o'));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  Pieces p({4096});
  EXPECT_NE(0, writer.Write(&io_, static_cast<uint32_t>(fd), p.items.data(), 1, 0, 4096));
  ::close(fd);
  EXPECT_EQ(std::string(8192, 'o'), fs_test::ReadFile(path));
}

}  // namespace
