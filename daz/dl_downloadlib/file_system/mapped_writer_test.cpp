#include "file_system/mapped_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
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

// In a mount namespace of its own, a 4 MiB tmpfs with 3 MiB taken: a 2 MiB
// mapped write fails its reservation (ENOSPC) with the file unchanged, and
// no bus error ends the process; with the room back the same write lands
// whole. Exits 0 when all held, else the number of the check that failed.
void FullFileSystemChild(const std::string& dir) {
  const std::string mnt = dir + "/small";
  if (::mkdir(mnt.c_str(), 0700) != 0 || unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", mnt.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=0700") != 0) {
    _exit(10);
  }
  fs_test::WriteFile(mnt + "/filler", std::string(3 * kMiB, 'x'));
  const int fd = ::open((mnt + "/f.bin").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) _exit(11);
  ReserveIo io;
  MappedWriter writer(3);
  Pieces p({700 * kKiB, 700 * kKiB, 648 * kKiB});
  if (writer.Write(&io, static_cast<uint32_t>(fd), p.items.data(), 3, 0, p.bytes.size()) != ENOSPC)
    _exit(1);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size != 0) _exit(2);
  ::unlink((mnt + "/filler").c_str());
  if (writer.Write(&io, static_cast<uint32_t>(fd), p.items.data(), 3, 0, p.bytes.size()) != 0)
    _exit(3);
  ::close(fd);
  if (fs_test::ReadFile(mnt + "/f.bin") != p.bytes) _exit(4);
  _exit(0);
}

TEST_F(MappedWriterTest, AFullFileSystemFailsTheReservationNeverTheMapping) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs of its own needs root (CAP_SYS_ADMIN)";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(FullFileSystemChild(dir_.path()), ::testing::ExitedWithCode(0), "");
}

// --- Killed while writing ---

// The crash file: kCrashChunks chunks of kCrashChunk bytes (chunk edges off
// the page boundaries), each byte a function of its position.
constexpr uint64_t kCrashChunk = 3 * kMiB + 4097;
constexpr uint64_t kCrashChunks = 14;
std::string CrashContent() {
  std::string s(kCrashChunks * kCrashChunk, '\0');
  for (uint64_t k = 0; k < s.size(); ++k) s[k] = static_cast<char>((k * 131) ^ (k >> 12));
  return s;
}

// The claims a run's log holds: "pos len" per chunk written and synced.
std::vector<std::pair<uint64_t, uint64_t>> Claims(const std::string& log) {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  std::ifstream in(log);
  unsigned long long pos = 0, len = 0;
  while (in >> pos >> len) out.emplace_back(pos, len);
  return out;
}

// The child: writes the chunks not yet claimed, in a seeded order, each
// through the mapped writer (pieces of seeded lengths), then syncs the file
// and only then claims the chunk in the log, as a task config claims ranges.
TEST(MappedWriterCrashChild, DISABLED_Run) {
  const char* file = std::getenv("JV_MW_CRASH_FILE");
  const char* log = std::getenv("JV_MW_CRASH_LOG");
  const char* seed = std::getenv("JV_MW_CRASH_SEED");
  ASSERT_TRUE(file != nullptr && log != nullptr && seed != nullptr);
  std::mt19937 rng(static_cast<uint32_t>(std::atoi(seed)));
  const int fd = ::open(file, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  const int claims = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  ASSERT_TRUE(fd >= 0 && claims >= 0);
  std::vector<uint64_t> todo;
  const auto done = Claims(log);
  for (uint64_t i = 0; i < kCrashChunks; ++i) {
    const uint64_t pos = i * kCrashChunk;
    if (std::find(done.begin(), done.end(), std::make_pair(pos, kCrashChunk)) == done.end())
      todo.push_back(pos);
  }
  std::shuffle(todo.begin(), todo.end(), rng);
  std::string content = CrashContent();
  ReserveIo io;
  MappedWriter writer(3);
  for (uint64_t pos : todo) {
    std::vector<uint64_t> lengths;
    for (uint64_t left = kCrashChunk; left > 0;) {
      const uint64_t n =
          std::min<uint64_t>(left, std::uniform_int_distribution<uint64_t>(1, 512 * kKiB)(rng));
      lengths.push_back(n);
      left -= n;
    }
    // Written in requests of at most 128 pieces, as the worker takes them.
    uint64_t at = pos;
    for (size_t first = 0; first < lengths.size(); first += 128) {
      std::vector<PAL_FS_WRITEV_INFO> items;
      uint64_t total = 0;
      for (size_t k = first; k < std::min(lengths.size(), first + 128); ++k) {
        items.push_back(
            PAL_FS_WRITEV_INFO{content.data() + at + total, static_cast<uint32_t>(lengths[k])});
        total += lengths[k];
      }
      ASSERT_EQ(0, writer.Write(&io, static_cast<uint32_t>(fd), items.data(),
                                static_cast<uint32_t>(items.size()), at, total));
      at += total;
    }
    ASSERT_EQ(0, ::fdatasync(fd));
    const std::string line = std::to_string(pos) + " " + std::to_string(kCrashChunk) + "\n";
    ASSERT_EQ(static_cast<ssize_t>(line.size()), ::write(claims, line.data(), line.size()));
    ASSERT_EQ(0, ::fsync(claims));
  }
  ::close(claims);
  ::close(fd);
}

pid_t StartCrashChild(const std::string& file, const std::string& log, uint32_t seed) {
  pid_t child = fork();
  if (child != 0) return child;
  setenv("JV_MW_CRASH_FILE", file.c_str(), 1);
  setenv("JV_MW_CRASH_LOG", log.c_str(), 1);
  setenv("JV_MW_CRASH_SEED", std::to_string(seed).c_str(), 1);
  int quiet = open("/dev/null", O_WRONLY);
  if (quiet >= 0) dup2(quiet, STDOUT_FILENO);
  execl("/proc/self/exe", "daz_file_system_test", "--gtest_also_run_disabled_tests",
        "--gtest_filter=MappedWriterCrashChild.DISABLED_Run", static_cast<char*>(nullptr));
  _exit(127);
}

// A writer killed (SIGKILL) at seeded random moments, mid-copy among them:
// every chunk claimed after its sync holds its bytes, whatever the kills hit
// since; the last run finishes the file whole.
TEST_F(MappedWriterTest, KilledAtRandomMomentsKeepsEverySyncedChunk) {
  const uint32_t seed = static_cast<uint32_t>(std::random_device{}());
  std::printf("seed=%u\n", seed);
  std::mt19937 rng(seed);
  const std::string file = dir_.Sub("crash.bin"), log = dir_.Sub("claims");
  const std::string want = CrashContent();
  auto check = [&] {
    const std::string got = fs_test::ReadFile(file);
    for (const auto& [pos, len] : Claims(log)) {
      ASSERT_LE(pos + len, got.size()) << "claimed beyond the file's end: " << pos;
      EXPECT_EQ(0, memcmp(want.data() + pos, got.data() + pos, len))
          << "claimed chunk " << pos << " differs";
    }
  };
  for (int round = 0; round <= 20; ++round) {
    SCOPED_TRACE(testing::Message() << "seed " << seed << " round " << round);
    const pid_t child = StartCrashChild(file, log, seed + round);
    ASSERT_GT(child, 0);
    int status = 0;
    bool reaped = false;
    if (round < 20) {
      // After a seeded number of this run's claims (its start-up takes a
      // machine-dependent time), a seeded moment later: inside a copy, a
      // sync or between them.
      const size_t target = Claims(log).size() + std::uniform_int_distribution<size_t>(0, 2)(rng);
      for (int i = 0; i < 30000 && !reaped && Claims(log).size() < target; ++i) {
        reaped = waitpid(child, &status, WNOHANG) == child;
        usleep(1000);
      }
      if (!reaped) {
        usleep(std::uniform_int_distribution<int>(0, 40000)(rng));
        kill(child, SIGKILL);
      }
    }
    if (!reaped) {
      ASSERT_EQ(child, waitpid(child, &status, 0));
    }
    check();
    std::printf("round %d: %zu chunks claimed, %s\n", round, Claims(log).size(),
                WIFSIGNALED(status) ? "killed" : "exited");
    if (WIFEXITED(status)) {
      ASSERT_EQ(0, WEXITSTATUS(status)) << "the writer failed";
      if (Claims(log).size() == kCrashChunks) break;
    }
  }
  ASSERT_EQ(kCrashChunks, Claims(log).size());
  const std::string got = fs_test::ReadFile(file);
  EXPECT_TRUE(want == got) << "the finished file differs";
}

}  // namespace
