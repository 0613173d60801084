#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data_manager/block_cache_file.h"
#include "data_manager/data_file.h"
#include "data_manager/storage_test_util.h"
#include "utility/setting.h"

namespace {

using storage_test::Content;
using storage_test::FakeOwner;
using storage_test::StorageTest;

using storage_test::KiB;
using storage_test::MiB;

// What a completion saw.
struct Done {
  int64_t id;
  int32_t result;
  RangeQueue got;
};

struct Reader {
  std::vector<Done> done;
  static void OnDone(CompleteParam* p) {
    static_cast<Reader*>(p->user)->done.push_back({p->id, p->result, p->gotRanges});
  }
};

// A tail file holding [tailPos, ...) in a side file written by the test.
class FakeTail : public IDataFileTail {
 public:
  bool check(int64_t, int64_t) override { return false; }
  void cacheWrite(char* buf, uint64_t, uint64_t) override { data_memory_free_buffer(buf); }
  void reqWrite() override {}
  void CancelData(const range& r) override { cancelled += r; }
  RangeQueue getCacheRange() override { return RangeQueue(); }
  RangeQueue getCacheData(char*, uint64_t, uint64_t) override { return RangeQueue(); }
  void clear(bool) override { ++clears; }
  const RangeQueue& GetWritedRanges() const override { return written; }
  void SetWritedRanges(const RangeQueue& r) override { written = r; }
  int64_t GetTailPos() const override { return tail_pos; }
  void SetTailPos(int64_t p) override { tail_pos = p; }
  int64_t GetFinishPos() const override { return finish_pos; }
  void SetFinishPos(int64_t p) override { finish_pos = p; }

  RangeQueue written;
  RangeQueue cancelled;
  int64_t tail_pos = -1;
  int64_t finish_pos = -1;
  int clears = 0;
};

class DataFileReadTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    path_ = dir_.Sub("movie.mkv.jvtd");
    owner_ = std::make_unique<FakeOwner>(path_);
    owner_->rewrite = false;
  }
  void TearDown() override {
    On([&] { delete file_; });
    if (setting_ != nullptr) SingletonEx<Setting>::DestroyInstance();
    StorageTest::TearDown();
  }

  void EnableTail() {
    setting_ = SingletonEx<Setting>::CreateInstance();
    Json::Value doc;
    doc["content"]["download_play"]["tail_file_enable"] = true;
    setting_->SetDocument(doc);
    owner_->tail_factory = [this](DataFile*) {
      auto t = std::make_unique<FakeTail>();
      tail_ = t.get();
      return t;
    };
  }

  void Make() {
    On([&] {
      file_ = static_cast<DataFile*>(IDataFile::CreateDataFile(kDataFileTypeData, owner_.get(), 0));
      file_->SetFileName(path_);
    });
  }

  // [0, size) on disk in the data file, known to the owner as written.
  void WriteDataFile(uint64_t size) {
    fs_test::WriteFile(path_, Content(0, size));
    owner_->m_rqWritten += range(0, size);
  }

  int64_t Read(char* buf, uint64_t pos, uint64_t len) {
    int64_t id = 0;
    On([&] { id = file_->reqRead(buf, pos, len, Reader::OnDone, &reader_); });
    return id;
  }

  std::string path_;
  std::unique_ptr<FakeOwner> owner_;
  DataFile* file_ = nullptr;
  FakeTail* tail_ = nullptr;
  Setting* setting_ = nullptr;
  Reader reader_;
};

TEST_F(DataFileReadTest, ANullBufferIsRefusedAndNothingQueued) {
  Make();
  On([&] {
    EXPECT_EQ(file_->reqRead(nullptr, 0, 10, Reader::OnDone, &reader_), -111144);
    EXPECT_EQ(file_->readCount(), 0u);
  });
}

TEST_F(DataFileReadTest, CachedDataIsServedWithoutOpeningAReader) {
  Make();
  std::string out(48 * KiB, 'z');
  On([&] {
    owner_->Receive(file_, 0, Content(0, 48 * KiB));
    file_->reqRead(out.data(), 0, 48 * KiB, Reader::OnDone, &reader_);
  });
  WaitUntil([&] { return reader_.done.size() == 1; });
  EXPECT_EQ(reader_.done[0].result, 0);
  EXPECT_EQ(reader_.done[0].got.Ranges(), RangeQueue(range(0, 48 * KiB)).Ranges());
  EXPECT_EQ(out, Content(0, 48 * KiB));
  EXPECT_FALSE(fs_test::Exists(path_)) << "no reader was opened";
  EXPECT_EQ(io_.reads.load(), 0);
}

TEST_F(DataFileReadTest, FiveMiBOfWrittenDataComeInReadsOf2And2And1MiB) {
  WriteDataFile(6 * MiB);
  Make();
  std::string out(5 * MiB, 'z');
  Read(out.data(), 512 * KiB, 5 * MiB);
  WaitUntil([&] { return reader_.done.size() == 1; });
  EXPECT_EQ(reader_.done[0].result, 0);
  EXPECT_EQ(io_.ReadSizes(), (std::vector<int32_t>{2 * MiB, 2 * MiB, 1 * MiB}));
  EXPECT_TRUE(out == Content(512 * KiB, 5 * MiB));
}

TEST_F(DataFileReadTest, SixMemoryReadsCompleteFourInARowAndTwoOnTheNextPass) {
  Make();
  std::vector<std::string> outs(6, std::string(16 * KiB, 'z'));
  On([&] {
    owner_->Receive(file_, 0, Content(0, 16 * KiB));
    for (auto& out : outs) file_->reqRead(out.data(), 0, 16 * KiB, Reader::OnDone, &reader_);
    file_->handleRead();
    EXPECT_EQ(reader_.done.size(), 4u);
  });
  WaitUntil([&] { return reader_.done.size() == 6; });
  for (size_t i = 1; i < reader_.done.size(); ++i) {
    EXPECT_LT(reader_.done[i - 1].id, reader_.done[i].id) << "served in the order asked";
  }
}

TEST_F(DataFileReadTest, AHoleIsLeftOutOfGotRanges) {
  WriteDataFile(64 * KiB);
  Make();
  std::string out(128 * KiB, 'z');
  On([&] { owner_->Receive(file_, 96 * KiB, Content(96 * KiB, 16 * KiB)); });
  Read(out.data(), 32 * KiB, 96 * KiB);
  WaitUntil([&] { return reader_.done.size() == 1; });
  EXPECT_EQ(reader_.done[0].result, 0);
  RangeQueue expect(range(32 * KiB, 32 * KiB));
  expect += range(96 * KiB, 16 * KiB);
  EXPECT_EQ(reader_.done[0].got.Ranges(), expect.Ranges());
  EXPECT_EQ(out.substr(0, 32 * KiB), Content(32 * KiB, 32 * KiB));
  EXPECT_EQ(out.substr(64 * KiB, 16 * KiB), Content(96 * KiB, 16 * KiB));
  EXPECT_EQ(out.substr(32 * KiB, 32 * KiB), std::string(32 * KiB, 'z'));
}

TEST_F(DataFileReadTest, CancellingTheServedReadCancelsItsDiskRead) {
  WriteDataFile(MiB);
  Make();
  std::string first(64 * KiB, 'z'), second(64 * KiB, 'z');
  TestLatch started, release;
  io_.HoldNextRead(&started, &release);
  int64_t id = Read(first.data(), 0, 64 * KiB);
  Read(second.data(), 64 * KiB, 64 * KiB);
  started.Wait();
  On([&] {
    file_->cancelRead(id);
    file_->cancelRead(id);  // no longer pending: only logged
    EXPECT_EQ(file_->readCount(), 1u);
  });
  release.Open();
  WaitUntil([&] { return reader_.done.size() == 1; });
  EXPECT_NE(reader_.done[0].id, id);
  EXPECT_EQ(reader_.done[0].result, 0);
  EXPECT_EQ(second, Content(64 * KiB, 64 * KiB));
  EXPECT_EQ(first, std::string(64 * KiB, 'z')) << "the cancelled read fills nothing";
}

TEST_F(DataFileReadTest, ClearAllReadCompletesEveryRequestWith9981) {
  WriteDataFile(MiB);
  Make();
  std::string a(64 * KiB, 'z'), b(64 * KiB, 'z');
  TestLatch started, release;
  io_.HoldNextRead(&started, &release);
  Read(a.data(), 0, 64 * KiB);
  Read(b.data(), 0, 64 * KiB);
  started.Wait();
  On([&] {
    file_->clearAllRead();
    ASSERT_EQ(reader_.done.size(), 2u);
    EXPECT_EQ(reader_.done[0].result, 9981);
    EXPECT_EQ(reader_.done[1].result, 9981);
  });
  release.Open();
  WaitUntil([&] { return qj_get_thread_record()->pending->empty(); });
  EXPECT_EQ(reader_.done.size(), 2u);
}

TEST_F(DataFileReadTest, AFailingDiskReadFailsEveryRequest) {
  WriteDataFile(MiB);
  Make();
  io_.fail_reads = true;
  std::string a(64 * KiB, 'z'), b(64 * KiB, 'z');
  Read(a.data(), 0, 64 * KiB);
  Read(b.data(), 64 * KiB, 64 * KiB);
  WaitUntil([&] { return reader_.done.size() == 2; });
  EXPECT_EQ(reader_.done[0].result, 1);
  EXPECT_EQ(reader_.done[1].result, 1);
  EXPECT_EQ(reader_.done[1].got.RangeQueueSize(), 0u);
}

TEST_F(DataFileReadTest, AnUnopenableReaderFailsWith111303) {
  path_ = dir_.Sub("gone/file");
  owner_ = std::make_unique<FakeOwner>(path_);
  owner_->m_rqWritten += range(0, MiB);
  Make();
  std::string a(16, 'z');
  Read(a.data(), 0, 16);
  WaitUntil([&] { return reader_.done.size() == 1; });
  EXPECT_EQ(reader_.done[0].result, 111303);
}

TEST_F(DataFileReadTest, TheTailFileServesItsRangesAndTheDataFileTheRest) {
  EnableTail();
  const uint64_t tailPos = 4 * MiB;
  WriteDataFile(tailPos);
  Make();
  ASSERT_NE(tail_, nullptr);
  fs_test::WriteFile(DataFileOwner::GetTailFileName(path_), Content(tailPos, MiB));
  tail_->SetTailPos(static_cast<int64_t>(tailPos));
  tail_->SetWritedRanges(RangeQueue(range(tailPos, MiB)));
  std::string out(2 * MiB, 'z');
  Read(out.data(), tailPos - MiB, 2 * MiB);
  WaitUntil([&] { return reader_.done.size() == 1; });
  EXPECT_EQ(reader_.done[0].result, 0);
  EXPECT_EQ(reader_.done[0].got.Ranges(), RangeQueue(range(tailPos - MiB, 2 * MiB)).Ranges());
  EXPECT_TRUE(out == Content(tailPos - MiB, 2 * MiB));
}

TEST_F(DataFileReadTest, TailStateGoesIntoTheConfigOnlyWhenItHoldsData) {
  EnableTail();
  Make();
  ASSERT_NE(tail_, nullptr);
  const std::string tailName = DataFileOwner::GetTailFileName(path_);
  On([&] {
    Json::Value root(Json::objectValue);
    file_->extraSaveCfg(root);
    EXPECT_FALSE(root.isMember("TailFile"));
    tail_->SetWritedRanges(RangeQueue(range(100, 50)));
    tail_->SetTailPos(100);
    tail_->SetFinishPos(90);
    file_->extraSaveCfg(root);
    ASSERT_TRUE(root["TailFile"].isObject());
    EXPECT_EQ(root["TailFile"]["TailPos"].asInt64(), 100);
    EXPECT_EQ(root["TailFile"]["FinishPos"].asInt64(), 90);

    // Loading with the older name moves it to the current one.
    tail_->SetWritedRanges(RangeQueue());
    fs_test::WriteFile(DataFileOwner::GetTailFileNameWithoutDot(path_), "x");
    file_->extraParseCfg(root);
    EXPECT_TRUE(fs_test::Exists(tailName));
    EXPECT_EQ(tail_->GetWritedRanges().Ranges(), RangeQueue(range(100, 50)).Ranges());

    // An empty list deletes a leftover tail file.
    Json::Value empty(Json::objectValue);
    empty["TailFile"] = Json::Value(Json::objectValue);
    file_->extraParseCfg(empty);
    EXPECT_FALSE(fs_test::Exists(tailName));
  });
}

TEST_F(DataFileReadTest, CancelDataAndClearResetReachTheTailFile) {
  EnableTail();
  Make();
  ASSERT_NE(tail_, nullptr);
  On([&] {
    file_->CancelData(range(10, 20));
    EXPECT_EQ(tail_->cancelled.Ranges(), RangeQueue(range(10, 20)).Ranges());
    file_->ClearReset();
    EXPECT_EQ(tail_->clears, 1);
  });
}

TEST(BlockCacheFileTest, AnswersItsTable) {
  std::unique_ptr<IDataFile> f(IDataFile::CreateDataFile(kDataFileTypeBlockCache, nullptr, 0));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(IDataFile::CreateDataFile(static_cast<DataFileType>(7), nullptr, 0), nullptr);
  char buf[4] = {'a', 'b', 'c', 'd'};
  uint64_t size = 42;
  bool called = false;
  EXPECT_EQ(f->reqOpen(1, 1), 0);
  EXPECT_EQ(f->SyncCloseFile(), 0);
  EXPECT_EQ(f->SyncTruncFile(5), 0);
  EXPECT_TRUE(f->setSparse());
  EXPECT_EQ(f->getFileDiskSize(), 0u);
  f->cacheWrite(buf, 0, 4);
  EXPECT_EQ(f->reqWrite(), 0);
  EXPECT_FALSE(f->IsOpened());
  EXPECT_TRUE(f->IsIOBusy());
  EXPECT_FALSE(f->IsOnReqReading(range(0, 4)));
  EXPECT_EQ(f->FileSize(&size), -1);
  EXPECT_EQ(size, 42u);
  EXPECT_FALSE(f->CheckMissing());
  RangeQueue out(range(1, 1));
  f->GetCacheRange(out);
  EXPECT_EQ(out.RangeQueueSize(), 1u);
  EXPECT_EQ(f->getCacheData(buf, 0, 4).RangeQueueSize(), 0u);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  EXPECT_TRUE(f->GetLastSystemErrInfo().empty());
  EXPECT_EQ(f->tryDropCacheOverweight(RangeQueue(range(0, 4)), 10, 1, 1).RangeQueueSize(), 0u);
  EXPECT_EQ(f->GetTailFileWritedRangeList().RangeQueueSize(), 0u);
  EXPECT_EQ(f->reqRead(
                buf, 0, 4, [](CompleteParam* p) { *static_cast<bool*>(p->user) = true; }, &called),
            0);
  EXPECT_FALSE(called);
}

}  // namespace
