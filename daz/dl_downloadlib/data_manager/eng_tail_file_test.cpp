/*
 * Runs the tail logic against a fake owner, partly on a bare engTailFile and partly through a real
 * DataFile that creates its tail by way of the owner's factory. SetUp installs the settings and
 * the factory, and Make then creates and opens the data file, so settings that differ from the
 * defaults are installed before Make. Receive brings in data as a download would, WaitUntil lets
 * the asynchronous writes and reads finish, and the tests then compare states, ranges and the
 * bytes on disk.
 */
#include "data_manager/eng_tail_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "data_manager/storage_test_util.h"
#include "utility/setting.h"

namespace {

using storage_test::Content;
using storage_test::FakeOwner;
using storage_test::StorageTest;

using storage_test::KiB;
using storage_test::MiB;

class TailFileTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    path_ = dir_.Sub("movie.mkv.jvtd");
    owner_ = std::make_unique<FakeOwner>(path_);
    setting_ = SingletonEx<Setting>::CreateInstance();
    // An empty domain leaves the defaults of check in force.
    SetPlaySettings(Json::Value(Json::objectValue));
    owner_->tail_factory = [this](DataFile* f) {
      auto t = std::make_unique<engTailFile>(owner_.get(), f, owner_->m_taskId, 0);
      // The data file owns the tail; tail_ is a plain view of it and is valid as long as file_
      // lives.
      tail_ = t.get();
      return std::unique_ptr<IDataFileTail>(std::move(t));
    };
  }
  void TearDown() override {
    // The owner and the settings still exist at this point, and the tail's destructor runs within
    // this delete. Tests that never call Make delete a null pointer, which does nothing.
    On([&] { delete file_; });
    SingletonEx<Setting>::DestroyInstance();
    StorageTest::TearDown();
  }

  // The "download_play" domain; the tail file is always switched on.
  void SetPlaySettings(Json::Value domain) {
    domain["tail_file_enable"] = true;
    Json::Value doc;
    doc["content"]["download_play"] = domain;
    setting_->SetDocument(doc);
  }

  // The size is set before the file exists, so the first write can already settle the region.
  void Make(uint64_t size) {
    owner_->m_fileSize = size;
    On([&] {
      file_ = static_cast<DataFile*>(IDataFile::CreateDataFile(kDataFileTypeData, owner_.get(), 0));
      file_->SetFileName(path_);
      owner_->file = file_;
      ASSERT_TRUE(file_->tailEnabled());
      ASSERT_EQ(file_->reqOpen(0, 1), 0);
    });
  }

  std::string TailName() const { return DataFileOwner::GetTailFileName(path_); }

  std::string path_;
  std::unique_ptr<FakeOwner> owner_;
  DataFile* file_ = nullptr;
  engTailFile* tail_ = nullptr;
  Setting* setting_ = nullptr;
};

TEST_F(TailFileTest, RegionByFileSize) {
  struct Case {
    uint64_t size;
    int state;
    int64_t tailPos;
    int64_t finishPos;
  };
  // One byte under the default minimum rules the tail out before any position is computed, and
  // exactly the minimum is enough. For 1 GiB a fiftieth would be 21474836 bytes, so the 5242880
  // limit applies and the tail starts at 1068498944; 90 percent of the size, rounded down, is
  // 966367641.
  const Case cases[] = {
      {104857599, engTailFile::kUnused, -1, -1},
      {104857600, engTailFile::kActive, 102760448, 94371840},
      {1073741824, engTailFile::kActive, 1068498944, 966367641},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    engTailFile tail(owner_.get(), nullptr, 7, 0);
    owner_->m_fileSize = c.size;
    On([&] {
      // False in all three cases, since the write ends before the finish position; the call
      // matters here for the decision it makes.
      EXPECT_FALSE(tail.check(0, 16 * KiB));
      EXPECT_EQ(tail.state(), c.state);
      EXPECT_EQ(tail.GetTailPos(), c.tailPos);
      EXPECT_EQ(tail.GetFinishPos(), c.finishPos);
    });
  }
  // Deciding alone creates no file; that waits for the first cached entry.
  EXPECT_FALSE(fs_test::Exists(TailName()));
}

TEST_F(TailFileTest, UnknownSizeKeepsDecidingAndDataPastTheFinishMeansUnused) {
  engTailFile tail(owner_.get(), nullptr, 7, 0);
  On([&] {
    EXPECT_FALSE(tail.check(0, 10));
    EXPECT_EQ(tail.state(), engTailFile::kDeciding);
    owner_->m_fileSize = 1073741824;
    // Ten bytes that start at the finish position end past it, which is enough for the tail to be
    // given up.
    owner_->m_rqReqWrite += range(966367641, 10);
    EXPECT_FALSE(tail.check(0, 10));
    EXPECT_EQ(tail.state(), engTailFile::kUnused);
  });
}

TEST_F(TailFileTest, TailStartAndFinishPositionWrites) {
  const uint64_t size = 104857600, tailPos = 102760448, finish = 94371840;
  Make(size);
  On([&] {
    // The tail start itself is excluded, so this is the lowest position that the side file takes.
    EXPECT_TRUE(tail_->check(tailPos + 1, 16));
    EXPECT_FALSE(tail_->check(finish - 16, 16)) << "ends exactly at the finish position";
    EXPECT_EQ(tail_->state(), engTailFile::kActive);
    // Nothing is cached or on disk, so the merge has no read to wait for and the state is back at
    // kInit when check returns.
    EXPECT_FALSE(tail_->check(tailPos, 16)) << "starts exactly at the tail start";
    EXPECT_EQ(tail_->state(), engTailFile::kInit) << "reaching past the finish merged";
  });
}

// Fills the side file with 5 MiB, lets the main download pass the finish position and follows the
// merge down to the sizes of its reads.
TEST_F(TailFileTest, AMergeOfAFiveMiBSideFileReadsThreeChunks) {
  // A small region for a small file: 8 MiB, tail of 5 MiB.
  Json::Value play;
  play["min_strategy_size"] = static_cast<Json::Int64>(MiB);
  play["max_tail_size"] = static_cast<Json::Int64>(5 * MiB);
  // Half of the file would be 4 MiB, but the finish is capped at the tail start, so it lies at
  // 2.75 MiB.
  play["finish_percent"] = 50;
  SetPlaySettings(play);
  const uint64_t size = 8 * MiB;
  // A tail start restored from a config is kept: 256 KiB before the five
  // MiB that go to the side file.
  const uint64_t tailPos = 3 * MiB - 256 * KiB;
  Make(size);
  On([&] {
    tail_->SetTailPos(static_cast<int64_t>(tailPos));
    // Twenty writes, the first of them 256 KiB past the tail start, which is why the side file's
    // content begins at that offset.
    for (uint64_t p = 3 * MiB; p < size; p += 256 * KiB) {
      owner_->Receive(file_, p, Content(p, 256 * KiB));
    }
    EXPECT_EQ(tail_->state(), engTailFile::kActive);
    EXPECT_EQ(tail_->GetTailPos(), static_cast<int64_t>(tailPos));
  });
  // The side file must hold everything before the main data arrives; entries still in the cache
  // would be handed over directly and the reads would differ.
  WaitUntil([&] { return tail_->GetWritedRanges().AllRangeLength() == 5 * MiB; });
  EXPECT_TRUE(fs_test::ReadFile(TailName()).substr(256 * KiB) == Content(3 * MiB, 5 * MiB));
  // Counted here so that only the reads of the merge are compared below.
  int reads_before = io_.reads.load();
  On([&] {
    // The eleventh write ends exactly at 2.75 MiB and leaves the tail active. The twelfth starts
    // at the tail start and ends past the finish, which sets off the merge.
    for (uint64_t p = 0; p < 3 * MiB; p += 256 * KiB) {
      owner_->Receive(file_, p, Content(p, 256 * KiB));
      file_->reqWrite();
    }
  });
  WaitUntil([&] { return owner_->m_rqWritten.IsInnerRange(range(0, size)); }, 50);
  std::vector<int32_t> sizes = io_.ReadSizes();
  sizes.erase(sizes.begin(), sizes.begin() + reads_before);
  EXPECT_EQ(sizes, (std::vector<int32_t>{2 * MiB, 2 * MiB, 1 * MiB}));
  EXPECT_FALSE(fs_test::Exists(TailName())) << "merged and deleted";
  On([&] { EXPECT_EQ(tail_->state(), engTailFile::kInit); });
  EXPECT_EQ(storage_test::Sha1Sum(path_), [&] {
    std::string src = dir_.Sub("source.bin");
    fs_test::WriteFile(src, Content(0, size));
    return storage_test::Sha1Sum(src);
  }());
}

// With the device full the write cannot succeed, and the tail has to give up its range as well as
// its file.
TEST_F(TailFileTest, AFailedSideFileWriteDropsItsRangeAndTheSideFile) {
  const uint64_t size = 104857600, tailPos = 102760448;
  Make(size);
  io_.device_full = true;
  On([&] { owner_->Receive(file_, tailPos + 16 * KiB, Content(tailPos + 16 * KiB, 16 * KiB)); });
  WaitUntil([&] { return tail_->state() == engTailFile::kInit; });
  EXPECT_FALSE(fs_test::Exists(TailName()));
  EXPECT_FALSE(owner_->m_rqReqWrite.IsRangeRelevant(range(tailPos + 16 * KiB, 16 * KiB)))
      << "fetched again";
  // The position is reset too, so a later check works out the region anew.
  On([&] { EXPECT_EQ(tail_->GetTailPos(), -1); });
}

TEST_F(TailFileTest, CancelInsideACachedEntryLeavesTwo) {
  const uint64_t size = 104857600, tailPos = 102760448;
  Make(size);
  On([&] {
    // Held in the cache: the side file's write of the first entry is posted,
    // the second waits.
    owner_->Receive(file_, tailPos + 64 * KiB, Content(tailPos + 64 * KiB, 16 * KiB));
    owner_->Receive(file_, tailPos + 128 * KiB, Content(tailPos + 128 * KiB, 64 * KiB));
    // The range lies in the middle of the second entry and leaves the first, whose write is
    // posted, alone. 128 to 192 KiB becomes 128 to 144 and 160 to 192.
    tail_->CancelData(range(tailPos + 144 * KiB, 16 * KiB));
    RangeQueue cached = tail_->getCacheRange();
    RangeQueue expect(range(tailPos + 64 * KiB, 16 * KiB));
    expect += range(tailPos + 128 * KiB, 16 * KiB);
    expect += range(tailPos + 160 * KiB, 32 * KiB);
    EXPECT_EQ(cached.Ranges(), expect.Ranges());
    EXPECT_EQ(tail_->cacheCount(), 3u);
  });
  WaitUntil([&] { return tail_->cacheCount() == 0; });
  std::string side = fs_test::ReadFile(TailName());
  // Both remaining parts are found at their distance from the tail start; the cancelled gap
  // between them is not compared.
  EXPECT_TRUE(side.substr(128 * KiB, 16 * KiB) == Content(tailPos + 128 * KiB, 16 * KiB));
  EXPECT_TRUE(side.substr(160 * KiB, 32 * KiB) == Content(tailPos + 160 * KiB, 32 * KiB));
}

}  // namespace
