#include "file_system/write_back_starter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "file_system/file_system_io.h"

namespace {

// Records the starts, and holds each until let go.
class HoldingIo : public FsFileIo {
 public:
  void StartWriteBack(uint32_t, uint64_t pos, uint64_t count) override {
    {
      std::unique_lock<std::mutex> lock(m_);
      starts_.push_back({pos, count});
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
    }
  }
  void WaitForStarts(size_t n) {
    std::unique_lock<std::mutex> lock(m_);
    changed_.wait(lock, [&] { return starts_.size() >= n; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_);
    released_ = true;
    changed_.notify_all();
  }
  std::vector<std::pair<uint64_t, uint64_t>> starts() {
    std::lock_guard<std::mutex> lock(m_);
    return starts_;
  }

 private:
  std::mutex m_;
  std::condition_variable changed_;
  std::vector<std::pair<uint64_t, uint64_t>> starts_;
  bool released_ = false;
};

int OpenNull() { return ::open("/dev/null", O_WRONLY | O_CLOEXEC); }

}  // namespace

// Dropping one owner's jobs takes back its queued and running ones, returns
// while a start is still held, and leaves another owner's jobs to run.
TEST(WriteBackStarter, DropTakesBackOneOwnersJobsOnly) {
  constexpr uint64_t kPiece = WriteBackStarter::kPiece;
  WriteBackStarter& starter = WriteBackStarter::Shared();
  starter.WaitIdle();
  HoldingIo io;
  int a = 0, b = 0;
  // Every thread of the starter holds a start of a's; a's further jobs and
  // b's wait in the queue.
  ASSERT_TRUE(starter.Start(&a, &io, OpenNull(), 0, 3 * kPiece));
  for (unsigned i = 1; i < WriteBackStarter::kThreads; ++i)
    ASSERT_TRUE(starter.Start(&a, &io, OpenNull(), (10 + i) * kPiece, kPiece));
  io.WaitForStarts(WriteBackStarter::kThreads);
  for (unsigned i = 0; i < 3; ++i)
    ASSERT_TRUE(starter.Start(&a, &io, OpenNull(), 100 * kPiece, kPiece));
  ASSERT_TRUE(starter.Start(&b, &io, OpenNull(), 200 * kPiece, 2 * kPiece));
  starter.Drop(&a);
  io.Release();
  starter.WaitIdle();
  size_t fromA = 0, fromB = 0;
  for (const auto& [pos, count] : io.starts()) {
    EXPECT_LE(count, kPiece);
    if (pos >= 200 * kPiece)
      ++fromB;
    else
      ++fromA;
  }
  EXPECT_EQ(2u, fromB) << "the other owner's job runs whole";
  EXPECT_EQ(static_cast<size_t>(WriteBackStarter::kThreads), fromA)
      << "only the pieces held when the drop came";
}

// Threads left without jobs end; the next job starts them again.
TEST(WriteBackStarter, IdleThreadsEndAndTheNextJobStartsThem) {
  WriteBackStarter& starter = WriteBackStarter::Shared();
  FsFileIo io;
  ASSERT_TRUE(starter.Start(&io, &io, OpenNull(), 0, 1));
  starter.WaitIdle();
  EXPECT_GT(starter.threads(), 0u);
  for (int i = 0; i < 60000 && starter.threads() > 0; ++i) usleep(1000);
  EXPECT_EQ(0u, starter.threads());
  ASSERT_TRUE(starter.Start(&io, &io, OpenNull(), 0, 1));
  EXPECT_GT(starter.threads(), 0u);
  starter.WaitIdle();
}
