/*
 * Exercises AsynFile on real files, with a Starter standing for the object that starts an
 * operation. Calls on the file run through On(), and the tests then wait outside it until the
 * completion template has found the Starter by operation id and called its member. The checks
 * cover result codes, state changes, who owns a buffer after a refusal, and what a cancelled or
 * forgotten operation leaves behind.
 */
#include "data_manager/asyn_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data_manager/storage_test_util.h"
#include "utility/slog_capture.h"

namespace {

using storage_test::StorageTest;

// An object that started operations: records what its completions saw.
struct Starter {
  std::vector<int> opens;
  std::vector<std::pair<int, std::vector<uint32_t>>> writes;
  void respOpen(int result) { opens.push_back(result); }
  // Copies the lengths out because the flush completion frees the item buffers as soon as this
  // returns; keeping `data` would leave dangling pointers.
  void respWrite(int result, TAG_FS_OPERATE_DATA* data) {
    std::vector<uint32_t> lengths;
    for (uint32_t i = 0; i < data->m_buffer_count; ++i) lengths.push_back(data->m_vector[i].length);
    writes.emplace_back(result, lengths);
  }
};

// The member is fixed at compile time, so the callback stays a plain function pointer; its user
// pointer is the AsynFile, and the Starter comes from the queued record.
constexpr MSG_CALLBACK kOpenCb = AsynFile::OpenFileCallback<Starter, &Starter::respOpen>;
constexpr MSG_CALLBACK kFlushCb = AsynFile::FlushWriteVDataCallback<Starter, &Starter::respWrite>;

class AsynFileTest : public StorageTest {
 protected:
  // Takes the buffer from the task memory pool, since that is where a write's completion and the
  // file's destructor return it. The pool is asked for on the calling thread, so call this inside
  // On().
  char* Buffer(uint32_t len) {
    char* buf = nullptr;
    EXPECT_EQ(qj_get_thread_task_memory_manager()->AllocMemory(1, &buf, len, 1, __FILE__, __LINE__),
              0);
    return buf;
  }
  // Opens `file` asynchronously for `s` and waits for the completion.
  void OpenAndWait(AsynFile* file, Starter* s) {
    On([&] { ASSERT_EQ(file->OpenFileImpl(nullptr, s, 0, kOpenCb), 0); });
    // Waits outside On(), because the completion is delivered on the owning thread, which must be
    // free to run it.
    WaitUntil([&] { return !s->opens.empty(); });
  }
};

TEST_F(AsynFileTest, EdgeCases) {
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  const std::string path = dir_.Sub("data.bin");
  std::vector<Case> cases = {
      {"open refused while opening, closing, and with a descriptor or without a path",
       [&]() {
         AsynFile file(path, 1);
         AsynFile unnamed("", 1);
         Starter s;
         On([&] {
           EXPECT_EQ(unnamed.OpenFileImpl(nullptr, &s, 0, kOpenCb), 111304);
           // Starts non-zero so that the refused open below visibly resets it to 0.
           uint64_t id = 1;
           ASSERT_EQ(file.OpenFileImpl(&id, &s, 0, kOpenCb), 0);
           EXPECT_NE(id, 0u);
           EXPECT_TRUE(file.IsOpening());
           EXPECT_EQ(file.OpenFileImpl(&id, &s, 0, kOpenCb), 111301);
           EXPECT_EQ(id, 0u);
         });
         WaitUntil([&] { return s.opens.size() == 1; });
         On([&] {
           EXPECT_EQ(s.opens[0], 0);
           EXPECT_TRUE(file.IsOpened());
           EXPECT_EQ(file.OpenFileImpl(nullptr, &s, 0, kOpenCb), 111304) << "descriptor set";
           // The callback touches neither the file nor the Starter, so it does no harm if the
           // answer comes after both have left scope.
           ASSERT_EQ(file.CloseImpl(nullptr, &s, [](int32_t, void*, const void*) {}), 0);
           EXPECT_TRUE(file.IsClosing());
           // The descriptor is still set while closing, yet the code is not 111304: the closing
           // state is tested before the descriptor.
           EXPECT_EQ(file.OpenFileImpl(nullptr, &s, 0, kOpenCb), 111308);
         });
       }},
      {"a gap returns -1, the 129th buffer 111307; unflushed buffers go back to the pool",
       [&]() {
         On([&] {
           auto* file = new AsynFile(path, 1);
           ASSERT_EQ(file->SyncOpen(true), 0);
           for (int i = 0; i < 128; ++i) {
             // The last of these buffers ends at 100 + 16 * 128 = 2148, exactly where the extra
             // one begins, so that one is refused for the count and not for a gap.
             ASSERT_EQ(file->CommitWriteVData(100 + 16 * i, Buffer(16), 16), 0);
           }
           char* extra = Buffer(16);
           EXPECT_EQ(file->CommitWriteVData(100 + 16 * 128, extra, 16), 111307);
           // A refused buffer stays with the caller, which has to free it.
           data_memory_free_buffer(extra);
           EXPECT_EQ(file->WriteVCount(), 128u);
           char* b = Buffer(10);
           auto* other = new AsynFile(path, 1);
           ASSERT_EQ(other->SyncOpen(false), 0);
           ASSERT_EQ(other->CommitWriteVData(0, Buffer(10), 10), 0);
           // The collection covers bytes 0 to 9, so only position 10 would continue it. Both
           // refusals leave b with the test, which frees it once.
           EXPECT_EQ(other->CommitWriteVData(11, b, 10), -1) << "a gap";
           EXPECT_EQ(other->CommitWriteVData(9, b, 10), -1) << "an overlap";
           EXPECT_EQ(other->CommitWriteVData(0, nullptr, 10), 111301);
           EXPECT_EQ(other->WriteVCount(), 1u);
           data_memory_free_buffer(b);
           // Deleted here, on the owning thread, so that the 128 and the 1 collected buffers are
           // back before the pool is counted.
           delete file;
           delete other;
           EXPECT_EQ(qj_get_thread_task_memory_manager()->TaskCount(), 0u);
         });
       }},
      {"one buffer goes as a plain write and completes as a list of one",
       [&]() {
         AsynFile file(path, 1);
         Starter s;
         On([&] {
           ASSERT_EQ(file.SyncOpen(true), 0);
           char* b = Buffer(5);
           memcpy(b, "hello", 5);
           ASSERT_EQ(file.CommitWriteVData(3, b, 5), 0);
           ASSERT_EQ(file.FlushWriteVDataImpl(nullptr, &s, kFlushCb), 0);
           // The first flush has already handed the collection to the posted write, so this holds
           // even before that write is answered.
           EXPECT_EQ(file.FlushWriteVDataImpl(nullptr, &s, kFlushCb), 111301) << "nothing left";
         });
         WaitUntil([&] { return s.writes.size() == 1; });
         EXPECT_EQ(s.writes[0].first, 0);
         EXPECT_EQ(s.writes[0].second, std::vector<uint32_t>{5});
         // Writing 5 bytes at position 3 leaves a hole that reads as zeros, 8 bytes in all.
         EXPECT_EQ(fs_test::ReadFile(path), std::string(3, '\0') + "hello");
       }},
      {"a cancelled open goes back to state 0; its 9981 drops the watch entry",
       [&]() {
         AsynFile file(path, 1);
         Starter s;
         TestLatch started, release;
         // Must be armed before the open is posted; waiting for `started` then ensures that the
         // cancel meets an open the worker has already begun.
         io_.HoldNextOpen(&started, &release);
         uint64_t id = 0;
         On([&] { ASSERT_EQ(file.OpenFileImpl(&id, &s, 0, kOpenCb), 0); });
         started.Wait();
         On([&] {
           // Added while the worker is still held, so the cancelled completion is sure to find the
           // entry. Its removal is the only sign of that completion, as the Starter is not called.
           SingletonEx<OCFP>::GetInstance()->add(id, path);
           file.Cancel(id, &s);
           EXPECT_EQ(file.GetState(), 0u);
           EXPECT_FALSE(file.IsIOExecuting());
         });
         release.Open();
         WaitUntil([&] { return !SingletonEx<OCFP>::GetInstance()->isExist(path); });
         On([&] {
           EXPECT_TRUE(s.opens.empty()) << "the starter is not called";
           EXPECT_EQ(file.GetOpenFd(), 0u);
         });
       }},
      {"FindObjectByOpId of the third record drops it and the older ones",
       [&]() {
         AsynFile file(path, 1);
         Starter a, b, c, d;
         std::vector<uint64_t> ids(4);
         // Stack memory is fine here only because the callback does nothing: the usual write
         // completion would give these buffers to the pool.
         char buf[4][8];
         On([&] {
           ASSERT_EQ(file.SyncOpen(true), 0);
           Starter* who[] = {&a, &b, &c, &d};
           for (int i = 0; i < 4; ++i) {
             ASSERT_EQ(
                 file.WriteImpl(0, buf[i], 0, &ids[i], who[i], [](int32_t, void*, const void*) {}),
                 0);
           }
           EXPECT_EQ(file.PendingCount(), 4u);
           // Answers come in posting order, so a match on the third record means a and b are stale
           // too; only d's record remains.
           EXPECT_EQ(file.FindObjectByOpId(ids[2]), &c);
           EXPECT_EQ(file.PendingCount(), 1u);
           EXPECT_EQ(file.FindObjectByOpId(ids[0]), nullptr);
           EXPECT_EQ(file.FindObjectByOpId(ids[3]), &d);
         });
         // The four answers come back with nobody waiting for them.
         WaitUntil([&] { return qj_get_thread_record()->pending->empty(); });
       }},
      {"Close of a never opened file is 111301 and silent; of an opening one 111303",
       [&]() {
         AsynFile file(path, 1);
         Starter s;
         On([&] {
           SLogCapture logs;
           EXPECT_EQ(file.Close(), 111301);
           EXPECT_EQ(logs.Count("close file err"), 0);
         });
         AsynFile opening(path, 1);
         Starter o;
         TestLatch started, release;
         io_.HoldNextOpen(&started, &release);
         On([&] { ASSERT_EQ(opening.OpenFileImpl(nullptr, &o, 0, kOpenCb), 0); });
         started.Wait();
         On([&] {
           SLogCapture logs;
           // The descriptor is not set yet, so there is nothing to close. The refusal leaves the
           // pending open alone, and o still gets its answer after the release.
           EXPECT_EQ(opening.Close(), 111303);
           EXPECT_EQ(logs.Count("close file err: file not open."), 1);
         });
         release.Open();
         WaitUntil([&] { return o.opens.size() == 1; });
         OpenAndWait(&file, &s);
         On([&] {
           EXPECT_EQ(file.Close(), 0);
           // The state is kClosed as soon as Close() returns, with no completion to wait for.
           EXPECT_EQ(file.GetState(), 4u);
         });
       }},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.run();
  }
}

TEST_F(AsynFileTest, SynchronousCallsAndSizes) {
  const std::string path = dir_.Sub("sync.bin");
  AsynFile file(path, 1);
  On([&] {
    EXPECT_NE(file.SyncOpen(false), 0) << "missing and not created";
    EXPECT_FALSE(file.GetLastSystemErrorInfo().empty());
    ASSERT_EQ(file.SyncOpen(true), 0);
    // A successful open clears the error text left by the failed one.
    EXPECT_TRUE(file.GetLastSystemErrorInfo().empty());
    uint32_t written = 0;
    EXPECT_EQ(file.SyncWrite("abcdef", 10, 6, &written), 0);
    EXPECT_EQ(written, 6u);
    uint64_t size = 0;
    EXPECT_EQ(file.FileSize(&size), 0);
    // 6 bytes written at position 10 end at 16; the truncation to 12 then keeps only "ab" of them.
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(file.SyncTruncate(12), 0);
    EXPECT_EQ(file.FileSize(&size), 0);
    EXPECT_EQ(size, 12u);
    uint64_t alloc = 1;
    EXPECT_EQ(file.GetAllocationSize(&alloc), 0);
    EXPECT_EQ(file.GetAllocationSize(nullptr), 1);
    EXPECT_FALSE(file.CheckMissing());
    ::unlink(path.c_str());
    // The name is gone but the descriptor is still open, so the close below succeeds and only the
    // second one is refused.
    EXPECT_TRUE(file.CheckMissing());
    EXPECT_EQ(file.SyncClose(), 0);
    EXPECT_EQ(file.SyncClose(), 111301);
  });
}

}  // namespace
