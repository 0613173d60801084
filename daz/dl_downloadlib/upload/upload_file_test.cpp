// Upload files on the real file-system thread over temporary files: pure
// upload from the store's record, the read checks, a task's file switched
// to its own reader when the task finishes, readers failed when it fails;
// and the history list.
#include "upload/upload_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "data_manager/data_manager_test_util.h"
#include "upload/upload_file_manager.h"
#include "upload/upload_test_util.h"

namespace upload_file_test {

using namespace upload_test;
using storage_test::Content;
using storage_test::MiB;
constexpr uint64_t kB = 256 * storage_test::KiB;

class UploadFileTest : public dm_test::DataManagerTest {
 protected:
  const std::string gcid_ = std::string(20, 'g');
  FakeStore store_;
  FakeTaskSource tasks_;
  ScopedTaskSource scopedTasks_{&tasks_};
};

TEST_F(UploadFileTest, PureUploadReadsTheStoredFileWithinItsLimits) {
  const uint64_t size = 2 * MiB + 7;
  const std::string path = dir_.Sub("seed.bin");
  fs_test::WriteFile(path, Content(0, size));
  store_.Add(gcid_, path, size);
  std::unique_ptr<UploadFile> file;
  RecordingReader rec;
  On([&] {
    file = std::make_unique<UploadFile>(gcid_, &store_);
    ASSERT_TRUE(file->Open());
    rec.file = file.get();
    EXPECT_TRUE(file->GetHaveRangeList().IsEqual(RangeQueue(range(0, size))));
    struct Case {
      range r;
      int32_t result;
    } cases[] = {
        {range(0, 1048577), 111026},
        {range(size - 10, 11), 1},  // past the end: not held
        {range(0, 0), 1},
        {range(1000, 1048576), 0},
    };
    for (const Case& c : cases)
      EXPECT_EQ(file->ReadRange(&rec, c.r), c.result) << c.r.pos << "+" << c.r.len;
    // 511 more reads pending: the 513th is refused.
    for (int i = 1; i < 512; ++i) ASSERT_EQ(file->ReadRange(&rec, range(i * 100, 100)), 0) << i;
    EXPECT_EQ(file->ReadRange(&rec, range(0, 100)), 1);
  });
  ASSERT_TRUE(WaitUntil([&] { return rec.reads.size() == 512; }));
  EXPECT_EQ(rec.reads[0].result, 0);
  EXPECT_EQ(rec.reads[0].read, range(1000, 1048576));
  EXPECT_EQ(rec.reads[0].data, Content(1000, 1048576));
  EXPECT_EQ(rec.reads[511].data, Content(51100, 100));
  On([&] {
    _UploadFileInfo info;
    file->AttachReadListener(&rec);
    file->GetUploadFileInfo(info);
    EXPECT_EQ(info.state, 4u);
    EXPECT_EQ(info.readers, 1u);
    EXPECT_EQ(info.fileSize, size);
    EXPECT_EQ(std::string(info.path), path);
    file.reset();
  });
}

// Reads of a stored file that the page cache holds are answered on a
// later turn, never inside ReadRange; a cancelled one is never answered,
// and a reader that deletes the file from its callback ends the answers.
TEST_F(UploadFileTest, CachedReadsAnswerLaterAndHonourCancelAndDelete) {
  const uint64_t size = MiB;
  const std::string path = dir_.Sub("seed.bin");
  fs_test::WriteFile(path, Content(0, size));
  store_.Add(gcid_, path, size);
  std::unique_ptr<UploadFile> file;
  RecordingReader kept, dropped;
  On([&] {
    file = std::make_unique<UploadFile>(gcid_, &store_);
    ASSERT_TRUE(file->Open());
    kept.file = dropped.file = file.get();
    for (int i = 0; i < 4; ++i) ASSERT_EQ(file->ReadRange(&kept, range(i * 32768, 32768)), 0);
    ASSERT_EQ(file->ReadRange(&dropped, range(0, 100)), 0);
    EXPECT_TRUE(kept.reads.empty());
    EXPECT_EQ(file->PendingReads(), 5u);
    file->CancelRequest(&dropped);
    EXPECT_EQ(file->PendingReads(), 4u);
  });
  ASSERT_TRUE(WaitUntil([&] { return kept.reads.size() == 4; }));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(kept.reads[i].result, 0);
    EXPECT_EQ(kept.reads[i].read, range(i * 32768, 32768));
    EXPECT_EQ(kept.reads[i].data, Content(i * 32768, 32768)) << i;
    // Answered together: each but the last knows another follows.
    EXPECT_EQ(kept.reads[i].moreReady, i < 3) << i;
  }
  EXPECT_TRUE(dropped.reads.empty());

  // Answers to two readers in one turn: each sees only its own next one;
  // one that reads again from its callback is answered by the next turn,
  // and its read does not count as following.
  struct Rereading : RecordingReader {
    bool again = true;
    void OnDataReaderRead(int32_t result, const range& requested, const range& read,
                          char* data) override {
      RecordingReader::OnDataReaderRead(result, requested, read, data);
      if (again) {
        again = false;
        EXPECT_EQ(file->ReadRange(this, range(500000, 10)), 0);
      }
    }
  } first;
  RecordingReader second;
  first.file = second.file = file.get();
  kept.reads.clear();
  On([&] {
    ASSERT_EQ(file->ReadRange(&first, range(0, 10)), 0);
    ASSERT_EQ(file->ReadRange(&second, range(10, 10)), 0);
    ASSERT_EQ(file->ReadRange(&second, range(20, 10)), 0);
  });
  ASSERT_TRUE(WaitUntil([&] { return first.reads.size() == 2 && second.reads.size() == 2; }));
  EXPECT_FALSE(first.reads[0].moreReady);
  EXPECT_FALSE(first.reads[1].moreReady);
  EXPECT_EQ(first.reads[1].read, range(500000, 10));
  EXPECT_TRUE(second.reads[0].moreReady);
  EXPECT_FALSE(second.reads[1].moreReady);

  struct Deleting : DataReaderEvent {
    std::unique_ptr<UploadFile>* owner = nullptr;
    int reads = 0;
    void OnDataReaderRead(int32_t, const range&, const range&, char* data) override {
      ++reads;
      (*owner)->FreeBuffer(data);
      owner->reset();
    }
    void OnDataReaderError(int32_t) override {}
    void OnDataReaderSwitchToPureUpload() override {}
  } deleting;
  deleting.owner = &file;
  On([&] {
    for (int i = 0; i < 3; ++i) ASSERT_EQ(file->ReadRange(&deleting, range(i * 100, 100)), 0);
  });
  ASSERT_TRUE(WaitUntil([&] { return deleting.reads == 1; }));
  On([&] {});
  EXPECT_EQ(deleting.reads, 1);
  EXPECT_EQ(file, nullptr);
}

TEST_F(UploadFileTest, NoRecordOrNoFileDoesNotOpen) {
  store_.Add(gcid_, dir_.Sub("gone.bin"), 10);
  On([&] {
    UploadFile missing(std::string(20, 'x'), &store_);
    EXPECT_FALSE(missing.Open());
    UploadFile gone(gcid_, &store_);
    EXPECT_FALSE(gone.Open());
    _UploadFileInfo info;
    gone.GetUploadFileInfo(info);
    EXPECT_EQ(info.state, 1u);
    EXPECT_EQ(info.error, 102u);
  });
}

TEST_F(UploadFileTest, TaskStopSwitchesOrFailsTheReaders) {
  const uint64_t size = 4 * kB;
  struct Case {
    TaskStopType kind;
    bool switched;
  } cases[] = {{kTaskStopSuccess, true}, {'U', false}};
  for (const Case& c : cases) {
    Make(size);
    dm_test::DeliveringResource origin("o", RCF_ORIGIN, &task_);
    // Three of four pieces: the task runs on.
    On([&] { origin.Deliver(File(), 0, 3 * kB); });
    WaitUntil([&] { return File()->m_rqWritten.IsInnerRange(range(0, 3 * kB)); }, 300);
    FakeTask task(gcid_);
    task.file = File();
    task.SetFileName("film.bin");
    tasks_.tasks = {&task};
    std::unique_ptr<UploadFile> file;
    RecordingReader rec;
    On([&] {
      File()->m_rqCheckedBcid = RangeQueue(range(0, 3 * kB));
      file = std::make_unique<UploadFile>(gcid_, &store_);
      rec.file = file.get();
      ASSERT_TRUE(file->Open());
      EXPECT_EQ(task.consumer, file.get());
      file->AttachReadListener(&rec);
      ASSERT_EQ(file->ReadRange(&rec, range(0, kB)), 0);
      if (c.kind == kTaskStopSuccess) manager_->Stop();
      file->NoticeTaskStop(c.kind);
      EXPECT_EQ(task.consumer, nullptr);
    });
    ASSERT_TRUE(WaitUntil([&] { return !rec.reads.empty(); }));
    if (c.switched) {
      EXPECT_EQ(rec.switched, 1);
      EXPECT_EQ(rec.reads[0].result, 0);
      EXPECT_EQ(rec.reads[0].data, Content(0, kB));
      EXPECT_TRUE(rec.errors.empty());
    } else {
      EXPECT_EQ(rec.switched, 0);
      EXPECT_EQ(rec.reads[0].result, 1);
      EXPECT_FALSE(rec.reads[0].hadData);
      EXPECT_EQ(rec.errors, std::vector<int32_t>{1});
      On([&] { EXPECT_FALSE(file->IsOpen()); });
    }
    On([&] { file.reset(); });
    tasks_.tasks.clear();
    Drop();
  }
}

TEST_F(UploadFileTest, HistoryListsFilesAndMarksTheGoneOnes) {
  const std::string a = dir_.Sub("a.bin"), b = dir_.Sub("b.bin");
  fs_test::WriteFile(a, Content(0, 1000));
  fs_test::WriteFile(b, Content(0, 2000));
  store_.Add(std::string(20, 'a'), a, 1000);
  store_.Add(std::string(20, 'b'), b, 2000);
  On([&] {
    UploadFileManager files(&store_);
    for (char g : {'a', 'b'}) {
      UploadFile* f = nullptr;
      files.GetUploadFile(std::string(20, g), f);
      ASSERT_TRUE(f->Open());
      UploadFile* again = nullptr;
      files.GetUploadFile(std::string(20, g), again);
      EXPECT_EQ(again, f);
      files.UpdateUploadHistoryFile(f);
      files.DestroyUploadFile(f);
    }
    EXPECT_EQ(files.OpenFileCount(), 0u);
    ASSERT_EQ(::unlink(b.c_str()), 0);
    _UploadFileInfo list[4];
    uint32_t count = 0;
    EXPECT_EQ(files.GetUploadFileInfoList(list, &count), 9112);
    count = 4;
    EXPECT_EQ(files.GetUploadFileInfoList(list, &count), 9000);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(list[0].state, 4u);
    EXPECT_EQ(list[0].fileSize, 1000u);
    EXPECT_EQ(list[1].state, 1u);
    EXPECT_EQ(list[1].error, 1u);

    std::string gcid;
    EXPECT_EQ(files.DeleteUploadFileRecord(a, 999, gcid), 9504);
    EXPECT_EQ(files.DeleteUploadFileRecord(a, 1000, gcid), 9000);
    EXPECT_EQ(gcid, std::string(20, 'a'));
    store_.opened = false;
    EXPECT_EQ(files.DeleteUploadFileRecord(b, 2000, gcid), 119000);
  });
}

}  // namespace upload_file_test
