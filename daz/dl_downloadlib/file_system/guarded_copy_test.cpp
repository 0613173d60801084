#include "file_system/guarded_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "utility/fs_test_util.h"

namespace {

constexpr size_t kPages = 4;

// A file of kPages pages mapped shared and writable, unmapped and closed at
// the end.
class MappedFile {
 public:
  explicit MappedFile(const std::string& path) : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd_ < 0 || ::ftruncate(fd_, static_cast<off_t>(size())) != 0) return;
    void* m = ::mmap(nullptr, size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (m != MAP_FAILED) map_ = static_cast<char*>(m);
  }
  ~MappedFile() {
    if (map_ != nullptr) ::munmap(map_, size());
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return map_ != nullptr; }
  size_t size() const { return kPages * page_; }
  size_t page() const { return page_; }
  char* map() const { return map_; }
  // Cuts the file to `length` bytes: pages wholly beyond it can no longer
  // be stored to.
  void Cut(size_t length) const { ASSERT_EQ(0, ::ftruncate(fd_, static_cast<off_t>(length))); }
  std::string Read(size_t pos, size_t n) const {
    std::string out(n, '\0');
    EXPECT_EQ(static_cast<ssize_t>(n), ::pread(fd_, out.data(), n, static_cast<off_t>(pos)));
    return out;
  }

 private:
  size_t page_;
  int fd_ = -1;
  char* map_ = nullptr;
};

std::string Pattern(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7);
  return s;
}

class GuardedCopyTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }
  fs_test::TempDir dir_;
};

TEST_F(GuardedCopyTest, StoresIntoTheMappingAndTheFileHoldsTheBytes) {
  MappedFile f(dir_.Sub("a.bin"));
  ASSERT_TRUE(f.ok());
  const std::string data = Pattern(f.page() + 100, 'a');
  ASSERT_TRUE(GuardedCopy(f.map() + 50, data.data(), data.size()));
  EXPECT_TRUE(GuardedCopy(f.map(), data.data(), 0)) << "an empty copy";
  EXPECT_EQ(data, f.Read(50, data.size()));
  EXPECT_EQ(std::string(50, '\0'), f.Read(0, 50)) << "bytes before the destination untouched";
}

// The file cut short under the mapping, as another program (or a truncate
// on another thread) may do: the copy fails and the process goes on, also
// at the second fault of the same thread, and a copy within the file's new
// length still works.
TEST_F(GuardedCopyTest, AFileCutShortUnderTheMappingFailsTheCopyAndNothingElse) {
  MappedFile f(dir_.Sub("b.bin"));
  ASSERT_TRUE(f.ok());
  f.Cut(f.page());
  const std::string data = Pattern(2 * f.page(), 'b');
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(GuardedCopy(f.map() + f.page() / 2, data.data(), data.size()));
  }
  ASSERT_TRUE(GuardedCopy(f.map(), data.data(), f.page()));
  EXPECT_EQ(data.substr(0, f.page()), f.Read(0, f.page()));
}

// Copies on several threads at once, one of them into pages beyond the
// file's end: only that one fails.
TEST_F(GuardedCopyTest, OnlyTheCopyThatFaultedFailsAmongThreads) {
  MappedFile f(dir_.Sub("c.bin"));
  ASSERT_TRUE(f.ok());
  f.Cut(3 * f.page());
  const std::string data = Pattern(f.page(), 'c');
  std::vector<int> results(kPages, -1);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < kPages; ++i) {
    threads.emplace_back([&, i] {
      int ok = 0;
      for (int round = 0; round < 200; ++round) {
        ok += GuardedCopy(f.map() + i * f.page(), data.data(), data.size()) ? 1 : 0;
      }
      results[i] = ok;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ((std::vector<int>{200, 200, 200, 0}), results);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(data, f.Read(i * f.page(), f.page())) << i;
}

// A bus error that is no guarded copy's goes to the action in place before:
// a handler of the program's own, or the default, which ends the process.
void TouchBeyondTheEnd(const std::string& path) {
  MappedFile f(path);
  if (!f.ok()) _exit(3);
  const std::string data = Pattern(16, 'd');
  if (!GuardedCopy(f.map(), data.data(), data.size())) _exit(4);  // the handler is in place
  f.Cut(0);
  f.map()[f.page()] = 'x';  // not guarded
  _exit(5);
}

void ExitFortyTwo(int) { _exit(42); }

// The default action's end: killed by the signal. A sanitizer build has its
// own action in place before (it reports the fault and exits).
bool EndedByTheDefault(int status) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 5) return true;
#endif
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS;
}

TEST_F(GuardedCopyTest, OtherBusErrorsGoToTheActionBefore) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = dir_.Sub("d.bin");
  EXPECT_EXIT(
      {
        signal(SIGBUS, ExitFortyTwo);
        TouchBeyondTheEnd(path);
      },
      ::testing::ExitedWithCode(42), "");
  EXPECT_EXIT(
      {
        signal(SIGBUS, SIG_DFL);
        TouchBeyondTheEnd(path);
      },
      EndedByTheDefault, "");
  EXPECT_EXIT(
      {
        signal(SIGBUS, SIG_DFL);
        MappedFile f(path);
        const std::string data = Pattern(16, 'e');
        if (!f.ok() || !GuardedCopy(f.map(), data.data(), data.size())) _exit(4);
        raise(SIGBUS);  // sent, not a fault
        _exit(5);
      },
      EndedByTheDefault, "");
}

}  // namespace
