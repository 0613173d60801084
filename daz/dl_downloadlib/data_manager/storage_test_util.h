// Test helpers of the storage layer: a thread standing in for eng_main with
// the real file-system worker, a timer set on a manual clock, a task memory
// pool and the watch list of cancelled opens; a recording owner; a
// deterministic content source and sha1sum as the outside oracle.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "file_system/file_system_test_util.h"
#include "data_manager/asyn_file.h"
#include "data_manager/data_file.h"
#include "data_manager/data_file_owner.h"
#include "file_system/file_system.h"
#include "file_system/file_system_io.h"
#include "file_system/write_back_starter.h"
#include "utility/fs_test_util.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/task_data_memory.h"
#include "utility/thread_test_util.h"

namespace storage_test {

constexpr uint64_t KiB = 1024;
constexpr uint64_t MiB = 1024 * 1024;

// The real file calls; writes can be made to find the device full, and an
// open can be held until the test lets it go.
class DiskIo : public FsFileIo {
 public:
  std::atomic<bool> device_full{false};

  std::atomic<bool> fail_reads{false};
  // Syncs of data files; the temporaries of config saves are counted apart.
  std::atomic<bool> fail_sync{false};
  std::atomic<int> syncs{0};
  std::atomic<bool> fail_config_sync{false};
  std::atomic<int> config_syncs{0};
  std::atomic<int> config_syncs_done{0};

  int32_t Sync(uint32_t fd) override {
    const bool config = IsConfigTemporary(fd);
    ++(config ? config_syncs : syncs);
    if (TestLatch* started = hold_sync_.exchange(nullptr)) {
      started->Open();
      release_.load()->Wait();
    }
    const int32_t err = config ? (fail_config_sync ? EIO : FsFileIo::Sync(fd))
                               : (fail_sync ? EIO : FsFileIo::Sync(fd));
    if (config) ++config_syncs_done;
    return err;
  }
  std::atomic<int> reads{0};

  void HoldNextOpen(TestLatch* started, TestLatch* release) {
    release_ = release;
    hold_open_ = started;
  }
  void HoldNextRead(TestLatch* started, TestLatch* release) {
    release_ = release;
    hold_read_ = started;
  }
  // Holds the next sync (of a data file or a config's temporary).
  void HoldNextSync(TestLatch* started, TestLatch* release) {
    release_ = release;
    hold_sync_ = started;
  }
  // Holds the next write, plain or vectored.
  void HoldNextWrite(TestLatch* started, TestLatch* release) {
    release_ = release;
    hold_write_ = started;
  }
  // Lengths of the reads so far.
  std::vector<int32_t> ReadSizes() {
    std::lock_guard<std::mutex> lock(m_);
    return read_sizes_;
  }

  int32_t Open(const char* path, int32_t flags, uint32_t& fd) override {
    if (TestLatch* started = hold_open_.exchange(nullptr)) {
      started->Open();
      release_.load()->Wait();
    }
    return FsFileIo::Open(path, flags, fd);
  }
  int32_t Read(uint32_t fd, char* buffer, int32_t size, uint32_t* read_size) override {
    ++reads;
    {
      std::lock_guard<std::mutex> lock(m_);
      read_sizes_.push_back(size);
    }
    if (TestLatch* started = hold_read_.exchange(nullptr)) {
      started->Open();
      release_.load()->Wait();
    }
    if (fail_reads) return EIO;
    return FsFileIo::Read(fd, buffer, size, read_size);
  }
  int32_t Write(uint32_t fd, const char* buffer, uint32_t size, uint64_t pos,
                uint32_t* written) override {
    HoldWrite();
    if (device_full) return ENOSPC;
    return FsFileIo::Write(fd, buffer, size, pos, written);
  }
  int32_t WriteV(uint32_t fd, const PAL_FS_WRITEV_INFO* items, uint32_t count, uint64_t pos,
                 uint64_t* written) override {
    HoldWrite();
    if (device_full) return ENOSPC;
    return FsFileIo::WriteV(fd, items, count, pos, written);
  }

 private:
  std::atomic<TestLatch*> hold_open_{nullptr};
  std::atomic<TestLatch*> hold_read_{nullptr};
  std::atomic<TestLatch*> hold_write_{nullptr};
  std::atomic<TestLatch*> hold_sync_{nullptr};

  void HoldWrite() {
    if (TestLatch* started = hold_write_.exchange(nullptr)) {
      started->Open();
      release_.load()->Wait();
    }
  }
  // A config save's temporary: "<config>.js." and six letters.
  static bool IsConfigTemporary(uint32_t fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%u", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) return false;
    return std::string(target, static_cast<size_t>(n)).find(".js.") != std::string::npos;
  }
  std::mutex m_;
  std::vector<int32_t> read_sizes_;
  std::atomic<TestLatch*> release_{nullptr};
};

// eng_main: starts eng_fs, a manual timer set, a task memory pool and the
// OCFP watch list; stops eng_fs when its loop ends and drains the answers.
class StorageTest : public EngineThreadTest {
 protected:
  void SetUp() override {
    EngineThreadTest::SetUp();
    ASSERT_TRUE(dir_.ok());
    fs_ = qj_alloc_file_system();
    ASSERT_NE(fs_, nullptr);
    fs_->io = &io_;
    ASSERT_NE(SingletonEx<OCFP>::CreateInstance(), nullptr);
    ASSERT_EQ(qj_create_thread(MainInit, this, MainLoop, this, true, 0, &main_), 0);
    workers_.push_back(main_);
  }

  void TearDown() override {
    // Writes cancelled with a file that is gone give their buffers back
    // when the file-system worker answers, which may come after the test.
    WaitUntil([] {
      TaskDataMemroy* pool = qj_get_thread_task_memory_manager();
      return pool == nullptr || pool->TaskCount() == 0;
    });
    On([] { qj_uninit_thread_timer(); });
    EngineThreadTest::TearDown();
    // The write-back starter's jobs go through io_, which ends with the test.
    WriteBackStarter::Shared().WaitIdle();
    qj_free_file_system(fs_);
    SingletonEx<OCFP>::DestroyInstance();
  }

  static void MainInit(void* arg) {
    auto* t = static_cast<StorageTest*>(arg);
    qj_set_thread_file_system(t->fs_);
    EXPECT_EQ(qj_start_file_system_thread(t->fs_), 0);
    qj_init_thread_timer(&t->driver_);
    qj_init_thread_task_memory_manager();
  }

  static void MainLoop(void* arg) {
    auto* t = static_cast<StorageTest*>(arg);
    qj_standard_thread_poll(nullptr);
    StopFileSystemAndDrain(t->fs_);
    qj_uninit_thread_task_memory_manager();
  }

  void On(std::function<void()> fn) { RunOn(main_, std::move(fn)); }

  // Runs `pred` on eng_main until it holds (bounded; a failure is reported).
  // Each round lets the message loop run and, when `tick_ms` is set, moves
  // the manual timers on. It gives up after 20000 rounds and a minute at
  // the least: the file-system and hash threads it waits for run at the
  // machine's pace, several times slower beside a whole sanitizer suite.
  bool WaitUntil(const std::function<bool()>& pred, int64_t tick_ms = 0) {
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (int i = 0; i < 20000 || std::chrono::steady_clock::now() < giveUpAt; ++i) {
      bool ok = false;
      On([&] {
        ok = pred();
        if (!ok && tick_ms > 0) driver_.Advance(tick_ms);
      });
      if (ok) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ADD_FAILURE() << "condition never held";
    return false;
  }

  fs_test::TempDir dir_;
  PalManualClock clock_;
  ScopedPalClock scoped_clock_{&clock_};
  QJManualTimerDriver driver_{&clock_};
  DiskIo io_;
  TAG_FILE_SYSTEM* fs_ = nullptr;
  pthread_t main_ = 0;
};

// Deterministic bytes: a 64-bit mix of the position.
inline std::string Content(uint64_t pos, uint64_t len) {
  std::string out(len, '\0');
  for (uint64_t i = 0; i < len; ++i) {
    uint64_t x = (pos + i) * 0x9E3779B97F4A7C15ULL;
    x ^= x >> 29;
    out[i] = static_cast<char>(x >> 24);
  }
  return out;
}

// sha1sum of a file, the outside oracle.
inline std::string Sha1Sum(const std::string& path) {
  std::string cmd = "sha1sum '" + path + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return std::string();
  char line[256] = {};
  std::string out;
  if (fgets(line, sizeof line, p) != nullptr) out = std::string(line).substr(0, 40);
  pclose(p);
  return out;
}

// A download file as the stored file sees it, recording what it is told.
class FakeOwner : public DataFileOwner {
 public:
  struct Write {
    int result;
    unsigned count;
    uint64_t pos;
    uint64_t len;
    std::vector<uint32_t> item_lengths;
  };

  explicit FakeOwner(std::string path) : path_(std::move(path)) {
    m_taskId = 7;
    m_reportId = 0;
  }

  void respOpenDataFile(int result, std::string sysErr) override {
    opens.push_back(result);
    open_err = std::move(sysErr);
  }
  void respDataFileWrite(int result, PAL_FS_WRITEV_INFO* items, unsigned count, uint64_t pos,
                         uint64_t len, std::string) override {
    Write w{result, count, pos, len, {}};
    // Count the items the completion hands over: plain writes come as one.
    for (unsigned i = 0; i < kFsMaxWriteVCount && items[i].buffer != nullptr; ++i) {
      w.item_lengths.push_back(items[i].length);
    }
    writes.push_back(w);
    if (result == 0) m_rqWritten += range(pos, len);
    if (rewrite && file != nullptr) file->reqWrite();
  }
  void dropRangeOnlyFromDataFile(const range& r) override {
    dropped += r;
    ++drop_calls;
  }
  void dropRangeOnlyFromDataFile(const RangeQueue& q) override {
    dropped += q;
    ++drop_calls;
  }
  std::string getDataFileName() const override { return path_; }
  void saveCfg(bool now) override { ++(now ? saves_now : saves_later); }
  std::unique_ptr<IDataFileTail> CreateTailFile(DataFile* dataFile) override {
    return tail_factory ? tail_factory(dataFile) : nullptr;
  }
  int32_t AllocMemory(char** out, unsigned len, int flag, const char* f, int line) override {
    if (fail_alloc) {
      *out = nullptr;
      return 111026;
    }
    return DataFileOwner::AllocMemory(out, len, flag, f, line);
  }

  // Hands a piece to the stored file as the download file does.
  void Receive(IDataFile* f, uint64_t pos, const std::string& data) {
    m_rqReqWrite += range(pos, data.size());
    f->cacheWrite(PoolBuffer(data), pos, data.size());
  }
  char* PoolBuffer(const std::string& data) {
    char* buf = nullptr;
    DataFileOwner::AllocMemory(&buf, static_cast<unsigned>(data.size()), 1, __FILE__, __LINE__);
    if (buf != nullptr) memcpy(buf, data.data(), data.size());
    return buf;
  }

  std::vector<int> opens;
  std::string open_err;
  std::vector<Write> writes;
  RangeQueue dropped;
  int drop_calls = 0;
  int saves_now = 0;
  int saves_later = 0;
  bool rewrite = true;
  bool fail_alloc = false;
  IDataFile* file = nullptr;
  std::function<std::unique_ptr<IDataFileTail>(DataFile*)> tail_factory;

 private:
  std::string path_;
};

}  // namespace storage_test
