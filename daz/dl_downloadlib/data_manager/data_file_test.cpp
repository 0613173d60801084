/*
 * Drives a data file through receiving, caching, writing, cancelling and dropping, and compares
 * what reaches the disk with content generated from file positions. Make creates the file for a
 * fake owner, Receive passes pieces through that owner into the file's cache, and reqWrite picks a
 * run of cached entries and hands it to a worker. The answers collect in the owner's writes and
 * opens lists, which the tests await with WaitUntil. Work on the file goes through On blocks, and
 * several calls in one block see the state before an answer can come back. Tests that count
 * individual writes first set the owner's rewrite to false.
 */
#include "data_manager/data_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "data_manager/storage_test_util.h"

namespace {

using storage_test::Content;
using storage_test::FakeOwner;
using storage_test::StorageTest;

using storage_test::KiB;
using storage_test::MiB;

class DataFileTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    path_ = dir_.Sub("movie.mkv.jvtd");
    owner_ = std::make_unique<FakeOwner>(path_);
  }
  void TearDown() override {
    // The file is deleted through On, where it was created, and before the base class tears down
    // what it runs on. Deleting null does nothing, so a test that fails before Make still ends
    // cleanly. owner_ is still alive here, which matters because the file was given a raw pointer
    // to it.
    On([&] { delete file_; });
    file_ = nullptr;
    StorageTest::TearDown();
  }

  // A stored file for owner_, opened at once when `open` is set.
  void Make(uint32_t integrate, bool open = true) {
    On([&] {
      // The factory returns the interface; the unchecked downcast gives the tests access to the
      // cache, the writing ranges and the timer id. It is valid as long as kDataFileTypeData
      // yields a DataFile.
      file_ = static_cast<DataFile*>(IDataFile::CreateDataFile(kDataFileTypeData, owner_.get(), 0));
      file_->SetFileName(path_);
      file_->setIntegrateMode(integrate);
      owner_->file = file_;
      if (open) {
        // With 0 as first argument the open's result is the return value; with 1 it arrives later
        // in owner_->opens. A failing ASSERT inside the lambda leaves just the lambda, so the test
        // body still continues after it.
        ASSERT_EQ(file_->reqOpen(0, 1), 0);
      }
    });
  }

  // The bytes depend on the position alone, so a range can be received twice, in any order or
  // piece size, and still be compared with Content of the same range.
  void Receive(uint64_t pos, uint64_t len) { owner_->Receive(file_, pos, Content(pos, len)); }

  // Pieces of `piece` bytes over [from, to).
  void ReceiveRun(uint64_t from, uint64_t to, uint64_t piece) {
    // The last piece is cut to what is left: [0, 40 KiB) in 16 KiB pieces gives 16, 16 and 8 KiB.
    // piece must not be zero, or the loop makes no progress.
    for (uint64_t p = from; p < to; p += piece) Receive(p, std::min(piece, to - p));
  }

  // Every byte of [0, size) on disk.
  bool AllWritten(uint64_t size) {
    // The written ranges alone do not show that the file is idle: a repeated range may still be
    // cached or in flight. The other two conditions rule that out, so the file can be closed and
    // hashed afterwards.
    return owner_->m_rqWritten.IsInnerRange(range(0, size)) && !file_->IsIOBusy() &&
           file_->cache().empty();
  }

  std::string SourceSha1(uint64_t size) {
    // The expected content goes through a second file so that both hashes come from the same
    // helper.
    std::string src = dir_.Sub("source.bin");
    fs_test::WriteFile(src, Content(0, size));
    return storage_test::Sha1Sum(src);
  }

  std::string path_;
  // Must outlive file_, which is created with this raw pointer. A test that replaces the owner
  // does so before Make, or deletes the file first.
  std::unique_ptr<FakeOwner> owner_;
  DataFile* file_ = nullptr;
};

// --- Byte-exact writing ---

class DataFileByteExactTest : public DataFileTest,
                              public ::testing::WithParamInterface<uint32_t> {};

TEST_P(DataFileByteExactTest, ShuffledPiecesLandByteForByte) {
  const uint64_t size = 8 * MiB, piece = 16 * KiB;
  // Size and block size are set on the owner before Make, so the file has them from its first
  // request on.
  owner_->m_fileSize = size;
  owner_->m_blockSize = 256 * KiB;
  Make(GetParam(), false);
  On([&] { ASSERT_EQ(file_->reqOpen(1, 1), 0); });
  // The open is asynchronous here, so its answer has to be in before opens[0] may be read.
  WaitUntil([&] { return !owner_->opens.empty(); });
  ASSERT_EQ(owner_->opens[0], 0);

  std::vector<uint64_t> order;
  for (uint64_t p = 0; p < size; p += piece) order.push_back(p);
  // The fixed seed repeats the same order on each run with a given standard library, so a failure
  // can be reproduced.
  std::mt19937 rng(20261217);
  std::shuffle(order.begin(), order.end(), rng);
  // The 512 pieces go in as 32 batches of 16, each in its own On block. Between blocks the thread
  // can handle write answers, so receiving and writing interleave instead of the whole file being
  // cached first.
  for (size_t i = 0; i < order.size(); i += 16) {
    On([&] {
      for (size_t j = i; j < std::min(order.size(), i + 16); ++j) {
        Receive(order[j], piece);
        // The result is ignored on purpose: a request may be refused because the cached runs are
        // too short or two writes are already in flight. The data then stays cached for a later
        // request.
        file_->reqWrite();
      }
    });
  }
  WaitUntil([&] { return AllWritten(size); }, 500);
  On([&] { EXPECT_EQ(file_->SyncCloseFile(), 0); });
  EXPECT_EQ(storage_test::Sha1Sum(path_), SourceSha1(size));
  for (const auto& w : owner_->writes) EXPECT_EQ(w.result, 0);
}

INSTANTIATE_TEST_SUITE_P(MergeModes, DataFileByteExactTest, ::testing::Values(0u, 1u, 2u));

TEST_F(DataFileTest, CancelDuringAWriteAndTheRangeSentAgainStillLandsByteForByte) {
  const uint64_t size = 8 * MiB, piece = 16 * KiB;
  owner_->m_fileSize = size;
  owner_->m_blockSize = 256 * KiB;
  Make(1);
  range cancelled;
  // Everything up to the resent pieces happens in one block, so the answer of the write cannot be
  // handled between reqWrite and CancelData, and the run is certain to be in flight when it is
  // cancelled.
  On([&] {
    ReceiveRun(0, size, piece);
    ASSERT_EQ(file_->reqWrite(), 0);
    ASSERT_TRUE(file_->IsIOBusy());
    range w = file_->writingRanges().Bound();
    // Starts two pieces into the run and covers three: for a run at 0 this is [32, 80) KiB. Data
    // remains on both sides, so the cancel has to split the run.
    cancelled = range(w.pos + 2 * piece, 3 * piece);
    // The range leaves the accepted ranges before the cancel, so that the owner regards it as
    // missing and takes the same pieces again below.
    owner_->m_rqReqWrite -= cancelled;
    file_->CancelData(cancelled);
    EXPECT_FALSE(file_->IsIOBusy());
    RangeQueue cached;
    file_->GetCacheRange(cached);
    EXPECT_FALSE(cached.IsRangeRelevant(cancelled));
    EXPECT_TRUE(cached.IsInnerRange(range(w.pos, 2 * piece))) << "the rest is back in the cache";
    ReceiveRun(cancelled.pos, cancelled.end(), piece);
  });
  WaitUntil([&] { return AllWritten(size); }, 500);
  On([&] { EXPECT_EQ(file_->SyncCloseFile(), 0); });
  EXPECT_EQ(storage_test::Sha1Sum(path_), SourceSha1(size));
}

// --- Choosing the run ---

TEST_F(DataFileTest, MergingOffWrites127EntriesThenTheRemaining73) {
  owner_->rewrite = false;
  Make(0);
  On([&] {
    // 200 entries of 16 KiB lie in one contiguous run. One write takes at most 127 of them (2032
    // KiB), so the second starts at entry 127 and carries the remaining 73.
    ReceiveRun(0, 200 * 16 * KiB, 16 * KiB);
    EXPECT_EQ(file_->reqWrite(), 0);
  });
  WaitUntil([&] { return owner_->writes.size() == 1; });
  On([&] { EXPECT_EQ(file_->reqWrite(), 0); });
  WaitUntil([&] { return owner_->writes.size() == 2; });
  EXPECT_EQ(owner_->writes[0].count, 127u);
  EXPECT_EQ(owner_->writes[0].len, 127 * 16 * KiB);
  EXPECT_EQ(owner_->writes[1].count, 73u);
  EXPECT_EQ(owner_->writes[1].pos, 127 * 16 * KiB);
}

TEST_F(DataFileTest, EmptyCacheAndBusyFileAreRefusedFirst) {
  owner_->rewrite = false;
  Make(0);
  TestLatch started, release;
  // Holding the first write on the worker keeps it in flight while the second and third requests
  // are made. The latch must be opened later, or that write would not finish.
  io_.HoldNextWrite(&started, &release);
  On([&] {
    EXPECT_EQ(file_->reqWrite(), 111301);
    EXPECT_EQ(file_->tacticalTimerId(), 0u) << "no timer for an empty cache";
    Receive(0, 16 * KiB);
    EXPECT_EQ(file_->reqWrite(), 0);
    Receive(64 * KiB, 16 * KiB);
    // The code tells the two refusals apart: 111301 when no run is chosen, 111302 when two runs
    // are already in flight.
    EXPECT_EQ(file_->reqWrite(), 0) << "a second run goes while the first is written";
    EXPECT_EQ(file_->writesInFlight(), 2u);
    Receive(128 * KiB, 16 * KiB);
    EXPECT_EQ(file_->reqWrite(), 111302);
  });
  started.Wait();
  release.Open();
  WaitUntil([&] { return owner_->writes.size() == 2; });
}

TEST_F(DataFileTest, TwoRunsInFlightAndACancelTakesOnlyTheRunItTouches) {
  const uint64_t size = 5 * MiB, piece = 64 * KiB;
  owner_->rewrite = false;
  owner_->m_fileSize = size;
  owner_->m_blockSize = 256 * KiB;
  Make(0);
  TestLatch started, release;
  io_.HoldNextWrite(&started, &release);
  range cancelled;
  On([&] {
    // Two runs with a gap between, each chosen at once: each is longer
    // than two blocks and 2 MiB.
    ReceiveRun(0, 2 * MiB + piece, piece);
    ASSERT_EQ(file_->reqWrite(), 0);
  });
  started.Wait();  // the first run is on the worker, held
  On([&] {
    ReceiveRun(2 * MiB + 2 * piece, size, piece);
    ASSERT_EQ(file_->reqWrite(), 0);
    ASSERT_EQ(file_->writesInFlight(), 2u);
    // A range inside the second run fails its check.
    cancelled = range(3 * MiB, piece);
    owner_->m_rqReqWrite -= cancelled;
    file_->CancelData(cancelled);
    EXPECT_EQ(file_->writesInFlight(), 1u) << "the first run is still being written";
    EXPECT_TRUE(file_->writingRanges().IsInnerRange(range(0, 2 * MiB + piece)));
    RangeQueue cached;
    file_->GetCacheRange(cached);
    EXPECT_FALSE(cached.IsRangeRelevant(cancelled));
    // The part of the second run before the cancelled piece, [2176, 3072) KiB, must be cached
    // again, since its write no longer counts.
    EXPECT_TRUE(cached.IsInnerRange(range(2 * MiB + 2 * piece, 3 * MiB - (2 * MiB + 2 * piece))))
        << "the rest of the second run is back in the cache";
    owner_->rewrite = true;
  });
  release.Open();
  WaitUntil([&] { return owner_->m_rqWritten.IsInnerRange(range(0, 2 * MiB + piece)); }, 500);
  On([&] {
    // Fills the gap between the runs and sends the cancelled piece again; without both, the file
    // could not become complete.
    ReceiveRun(2 * MiB + piece, 2 * MiB + 2 * piece, piece);
    ReceiveRun(cancelled.pos, cancelled.end(), piece);
    file_->reqWrite();
  });
  WaitUntil([&] { return AllWritten(size); }, 500);
  On([&] { EXPECT_EQ(file_->SyncCloseFile(), 0); });
  EXPECT_EQ(storage_test::Sha1Sum(path_), SourceSha1(size));
}

// A large file's runs go through the mapping only while the task's buffers
// fill up waiting for the disk; while the plain writer keeps up they are
// written plainly. Either way every byte lands.
TEST_F(DataFileTest, ALargeFileIsWrittenPlainlyAlsoWhileItsBuffersAreHeavy) {
  const uint64_t size = 64 * MiB, piece = 64 * KiB;
  owner_->m_fileSize = size;
  owner_->m_blockSize = 256 * KiB;
  Make(0);
  On([&] {
    ReceiveRun(0, 3 * MiB, piece);
    ASSERT_EQ(file_->reqWrite(), 0);
    EXPECT_FALSE(file_->asynFile()->MappedWrites()) << "light load: the plain write";
  });
  // Once the first 3 MiB are written, the first cache entry examined below belongs to the second 3
  // MiB.
  WaitUntil([&] { return owner_->m_rqWritten.IsInnerRange(range(0, 3 * MiB)); }, 500);
  On([&] {
    // All tasks together may now hold 1 MiB: the 3 MiB received next are
    // past half of it, so every task's load is heavy.
    TaskDataMemroy* pool = qj_get_thread_task_memory_manager();
    pool->SetPoolSize(0);
    pool->SetReserveBufferSize(1 * MiB);
    ReceiveRun(3 * MiB, 6 * MiB, piece);
    EXPECT_EQ(pool->GetTaskMemLoadLevel(file_->cache().begin()->second.buffer), 3);
    ASSERT_EQ(file_->reqWrite(), 0);
    EXPECT_FALSE(file_->asynFile()->MappedWrites()) << "heavy load: the plain write too";
  });
  WaitUntil([&] { return AllWritten(6 * MiB); }, 500);
  On([&] {
    TaskDataMemroy* pool = qj_get_thread_task_memory_manager();
    // The pool belongs to the thread and not to this file, so the tiny limits are put back before
    // anything else allocates from it.
    pool->SetPoolSize(TaskDataMemroy::kDefaultPoolSize);
    pool->SetReserveBufferSize(TaskDataMemroy::kDefaultReserveSize);
    EXPECT_EQ(file_->SyncCloseFile(), 0);
  });
  for (const auto& w : owner_->writes) EXPECT_EQ(w.result, 0);
  // Just 6 of the 64 MiB were received, so this head is compared instead of a hash of the whole
  // file. Comparing inside EXPECT_TRUE keeps a mismatch from printing both 6 MiB strings.
  std::ifstream in(path_, std::ios::binary);
  std::string head(6 * MiB, '\0');
  ASSERT_TRUE(in.read(head.data(), static_cast<std::streamsize>(head.size())));
  EXPECT_TRUE(head == Content(0, 6 * MiB));
}

TEST_F(DataFileTest, UrgentEntriesAreWrittenFirst) {
  owner_->rewrite = false;
  Make(0);
  On([&] {
    ReceiveRun(0, 10 * 16 * KiB, 16 * KiB);
    ReceiveRun(4 * MiB, 4 * MiB + 32 * KiB, 16 * KiB);
    // One urgent byte is enough: the entry holding it is written whole, and the adjoining entry
    // goes along, giving two entries from 4 MiB. The run of ten entries at 0 is longer but has to
    // wait.
    file_->AddUrgentRanges(RangeQueue(range(4 * MiB + 2 * KiB, 1)));
    EXPECT_EQ(file_->reqWrite(), 0);
  });
  WaitUntil([&] { return owner_->writes.size() == 1; });
  EXPECT_EQ(owner_->writes[0].pos, 4 * MiB);
  EXPECT_EQ(owner_->writes[0].count, 2u);
  On([&] {
    EXPECT_EQ(file_->urgentRanges().RangeQueueSize(), 0u) << "written urgent data leaves";
  });
}

TEST_F(DataFileTest, ShortRunsAtLightLoadWaitUntil2000MsAfterTheLastWrite) {
  owner_->rewrite = false;
  owner_->m_fileSize = 100 * MiB;
  owner_->m_blockSize = 256 * KiB;
  Make(0);
  On([&] {
    // Short runs with a missing range before and after each.
    Receive(64 * KiB, 16 * KiB);
    Receive(128 * KiB, 32 * KiB);
    EXPECT_EQ(file_->reqWrite(), 111301);
    EXPECT_NE(file_->tacticalTimerId(), 0u);
    // 1990 ms stays short of the pause; the 30 ms added later bring it to 2020 ms, and the timer
    // then writes without a new reqWrite.
    driver_.Advance(1990);
  });
  On([&] { EXPECT_TRUE(owner_->writes.empty()); });
  On([&] { driver_.Advance(30); });
  WaitUntil([&] { return owner_->writes.size() == 1; });
  EXPECT_EQ(owner_->writes[0].pos, 128 * KiB) << "the longest run";
  On([&] { EXPECT_EQ(file_->tacticalTimerId(), 0u); });
}

TEST_F(DataFileTest, ARunThatCannotGrowIsWrittenWithoutWaiting) {
  owner_->rewrite = false;
  owner_->m_fileSize = 100 * MiB;
  Make(0);
  On([&] {
    owner_->m_rqReqWrite += range(0, 64 * KiB);  // held elsewhere already
    Receive(64 * KiB, 16 * KiB);                 // follows held data ...
    Receive(1 * MiB, 16 * KiB);                  // ... this one does not
    // Now [0, 1 MiB + 16 KiB) is accepted without a gap. The run at 64 KiB has accepted but
    // uncached data on both sides, so it cannot get longer; the one at 1 MiB can still grow at its
    // end.
    owner_->m_rqReqWrite += range(80 * KiB, 1 * MiB - 80 * KiB);
    EXPECT_EQ(file_->reqWrite(), 0);
  });
  WaitUntil([&] { return owner_->writes.size() == 1; });
  EXPECT_EQ(owner_->writes[0].pos, 64 * KiB);
}

// Merging copies every byte again; it is done for small pieces only, where
// a full vectored write of them would still be short. Large pieces go to
// disk as they were received.
TEST_F(DataFileTest, Mode1MergesSmallPiecesOnlyAndWritesLargeOnesAsReceived) {
  struct Case {
    uint64_t piece;
    std::vector<uint32_t> items;
  };
  const std::vector<Case> cases = {
      // 64 small entries become one buffer, which the next six join later.
      {4 * KiB,
       [] {
         // 64 pieces of 4 KiB fill one 256 KiB buffer, and the last six stay separate, so the
         // write has 7 items. The 64 KiB pieces give 70 items, one for each piece received.
         std::vector<uint32_t> v = {256 * KiB};
         v.insert(v.end(), 6, 4 * KiB);
         return v;
       }()},
      {64 * KiB, std::vector<uint32_t>(70, 64 * KiB)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.piece);
    if (file_ != nullptr) {
      // The file goes before its owner is replaced, because it holds a pointer to it. Removing the
      // path keeps the first case's bytes out of the second case's comparison.
      On([&] { delete file_; });
      file_ = nullptr;
      std::filesystem::remove(path_);
      owner_ = std::make_unique<FakeOwner>(path_);
    }
    owner_->rewrite = false;
    Make(1);
    On([&] {
      ReceiveRun(0, 70 * c.piece, c.piece);
      EXPECT_EQ(file_->reqWrite(), 0);
    });
    WaitUntil([&] { return owner_->writes.size() == 1; });
    const auto& w = owner_->writes[0];
    EXPECT_EQ(w.count, c.items.size());
    EXPECT_EQ(w.item_lengths, c.items);
    EXPECT_EQ(fs_test::ReadFile(path_), Content(0, 70 * c.piece));
  }
}

// The buffers' parts that hold a range, for hashing in place: across the
// cache and the write in progress, and nothing when a byte is missing.
TEST_F(DataFileTest, CacheAndWritingBuffersGiveTheirPartsOfARange) {
  owner_->rewrite = false;
  Make(0);
  On([&] {
    ReceiveRun(0, 4 * 16 * KiB, 16 * KiB);
    ASSERT_EQ(file_->reqWrite(), 0);  // [0, 64 KiB) is being written
    ReceiveRun(4 * 16 * KiB, 6 * 16 * KiB, 16 * KiB);
    Receive(8 * 16 * KiB, 16 * KiB);  // a hole at [96, 128) KiB
    std::vector<DataBufferPart> parts;
    // [10, 90) KiB touches six entries: 6 KiB of the first, three whole ones from the write in
    // progress, then 16 and 10 KiB from the cache. The parts come in file order, so appending them
    // gives the range.
    ASSERT_TRUE(file_->getCacheParts(10 * KiB, 80 * KiB, parts));
    std::string got;
    for (const DataBufferPart& p : parts) got.append(p.buffer + p.offset, p.length);
    EXPECT_EQ(got, Content(10 * KiB, 80 * KiB));
    EXPECT_EQ(parts.size(), 6u);
    // [80, 120) KiB begins in cached data but runs into the hole at 96 KiB; a partly held range
    // counts as a failure. An empty range is refused as well.
    EXPECT_FALSE(file_->getCacheParts(80 * KiB, 40 * KiB, parts)) << "the hole";
    EXPECT_FALSE(file_->getCacheParts(0, 0, parts));
  });
  WaitUntil([&] { return owner_->writes.size() == 1; });
}

TEST_F(DataFileTest, ASecondRequestWithin10MsIsRefusedUnscanned) {
  owner_->rewrite = false;
  owner_->m_fileSize = 100 * MiB;
  Make(0);
  On([&] {
    Receive(64 * KiB, 16 * KiB);
    EXPECT_EQ(file_->reqWrite(), 111301);
    ReceiveRun(1 * MiB, 1 * MiB + 127 * 16 * KiB, 16 * KiB);  // a run chosen at once
    // The new run would be chosen at once, yet the earlier refusal still stands because clock_ has
    // not moved. At exactly 10 ms the request is examined again.
    EXPECT_EQ(file_->reqWrite(), 111301);
    EXPECT_FALSE(file_->IsIOBusy());
    clock_.AdvanceMs(10);
    EXPECT_EQ(file_->reqWrite(), 0);
    EXPECT_TRUE(file_->IsIOBusy());
  });
  WaitUntil([&] { return owner_->writes.size() == 1; });
  EXPECT_EQ(owner_->writes[0].count, 127u);
}

// A small file's first piece is refused (the run may still grow); once its
// last piece is in, nothing more can come and the file is written at once,
// not at a timer tick.
TEST_F(DataFileTest, TheLastPieceOfTheFileEndsTheWaitAfterARefusal) {
  owner_->rewrite = false;
  owner_->m_fileSize = 64 * KiB;
  Make(0);
  On([&] {
    Receive(0, 16 * KiB);
    EXPECT_EQ(file_->reqWrite(), 111301);
    Receive(16 * KiB, 32 * KiB);
    EXPECT_EQ(file_->reqWrite(), 111301) << "a gap is left: still within the pause";
    Receive(48 * KiB, 16 * KiB);
    // No time has passed on clock_ since the refusals, so it is the completed file that lifts the
    // pause. The three pieces of 16, 32 and 16 KiB are then written together.
    EXPECT_EQ(file_->reqWrite(), 0);
  });
  WaitUntil([&] { return AllWritten(64 * KiB); });
  ASSERT_EQ(owner_->writes.size(), 1u);
  EXPECT_EQ(owner_->writes[0].count, 3u) << "the whole file in one write";
  On([&] { EXPECT_EQ(file_->tacticalTimerId(), 0u); });
}

// --- Cancelling data ---

TEST_F(DataFileTest, CancelDataInsideAnEntryLeavesTheTwoParts) {
  owner_->rewrite = false;
  Make(0);
  On([&] {
    Receive(0, 64 * KiB);
    // Cutting [16, 32) KiB out of the single entry leaves one at 0 and one at 32 KiB, each keyed
    // by its own start.
    file_->CancelData(range(16 * KiB, 16 * KiB));
    ASSERT_EQ(file_->cache().size(), 2u);
    EXPECT_EQ(file_->cache().at(0).m_length, 16 * KiB);
    EXPECT_EQ(file_->cache().at(32 * KiB).m_length, 32 * KiB);
    std::string out(64 * KiB, 'z');
    RangeQueue got = file_->getCacheData(out.data(), 0, 64 * KiB);
    EXPECT_EQ(got.RangeQueueSize(), 2u);
    EXPECT_EQ(out.substr(32 * KiB), Content(32 * KiB, 32 * KiB));
    EXPECT_EQ(out.substr(0, 16 * KiB), Content(0, 16 * KiB));
    // To the end of the file.
    file_->CancelData(range(40 * KiB, range::nlength));
    EXPECT_EQ(file_->cache().at(32 * KiB).m_length, 8 * KiB);
  });
}

TEST_F(DataFileTest, CancelDataWithoutABufferForTheKeptPartLetsItBeFetchedAgain) {
  owner_->rewrite = false;
  Make(0);
  On([&] {
    Receive(0, 64 * KiB);
    // Splitting an entry needs a new buffer for the part behind the cut. When that allocation
    // fails, [32, 64) KiB is dropped and CancelData itself takes it out of the accepted ranges;
    // otherwise it would count as held though no buffer has it.
    owner_->fail_alloc = true;
    owner_->m_rqReqWrite -= range(16 * KiB, 16 * KiB);
    file_->CancelData(range(16 * KiB, 16 * KiB));
    owner_->fail_alloc = false;
    ASSERT_EQ(file_->cache().size(), 1u);
    EXPECT_EQ(owner_->m_rqReqWrite.Ranges(), RangeQueue(range(0, 16 * KiB)).Ranges())
        << "the part behind leaves the accepted ranges";
  });
}

TEST_F(DataFileTest, CancelDataOverAWriteInProgressPutsTheRestBackAndWritesAtTheNextTick) {
  owner_->rewrite = false;
  Make(0);
  On([&] {
    ReceiveRun(0, 4 * 16 * KiB, 16 * KiB);
    ASSERT_EQ(file_->reqWrite(), 0);
    owner_->m_rqReqWrite -= range(20 * KiB, 8 * KiB);
    // The cut lies inside the second 16 KiB entry, so the run [0, 64) KiB falls into [0, 20) and
    // [28, 64) KiB, and both return to the cache.
    file_->CancelData(range(20 * KiB, 8 * KiB));
    EXPECT_FALSE(file_->IsIOBusy());
    EXPECT_TRUE(file_->writing().empty());
    RangeQueue cached;
    file_->GetCacheRange(cached);
    RangeQueue expect(range(0, 20 * KiB));
    expect += range(28 * KiB, 36 * KiB);
    EXPECT_EQ(cached.Ranges(), expect.Ranges());
    EXPECT_NE(file_->tacticalTimerId(), 0u);
    // 11 ms are enough for a tick, so the returned data goes out without the 2000 ms pause that
    // short runs otherwise wait for.
    driver_.Advance(11);
    EXPECT_TRUE(file_->IsIOBusy()) << "written again at the next tick";
  });
  WaitUntil([&] { return owner_->writes.size() == 1; });
  EXPECT_EQ(owner_->writes[0].pos, 28 * KiB) << "the longer run first";
  EXPECT_EQ(owner_->writes[0].len, 36 * KiB);
  On([] {});  // let the cancelled write's answer come back: it reaches nobody
  EXPECT_EQ(owner_->writes.size(), 1u);
}

TEST_F(DataFileTest, ANewOpenOfACancelledOpensPathWaitsForItsAnswer) {
  Make(0, false);
  TestLatch started, release;
  io_.HoldNextOpen(&started, &release);
  On([&] { ASSERT_EQ(file_->reqOpen(1, 0), 0); });
  started.Wait();
  On([&] {
    // The held open cannot be recalled, so the path stays registered until its answer arrives. The
    // second reqOpen is accepted with 0 but has to wait for that.
    file_->CancelIOAndData();
    EXPECT_TRUE(SingletonEx<OCFP>::GetInstance()->isExist(path_));
    EXPECT_EQ(file_->reqOpen(1, 0), 0);
  });
  // Each round lets the thread handle what is queued, so an open that did not wait would show up
  // here.
  for (int i = 0; i < 5; ++i) On([&] { EXPECT_FALSE(file_->IsOpened()); });
  EXPECT_TRUE(owner_->opens.empty());
  release.Open();
  // Two opens were requested, but the cancelled one reports nothing to the owner; the single
  // answer belongs to the second.
  WaitUntil([&] { return owner_->opens.size() == 1; });
  EXPECT_EQ(owner_->opens[0], 0);
  On([&] {
    EXPECT_TRUE(file_->IsOpened());
    EXPECT_FALSE(SingletonEx<OCFP>::GetInstance()->isExist(path_));
  });
}

// --- Failures ---

TEST_F(DataFileTest, AWriteToAFullDeviceComesBackWithResult2) {
  owner_->rewrite = false;
  Make(0);
  // Set after Make, so the open succeeds and it is the write that fails. The failed run must also
  // leave the writing ranges, or the file would go on counting it as in flight.
  io_.device_full = true;
  On([&] {
    Receive(0, 16 * KiB);
    ASSERT_EQ(file_->reqWrite(), 0);
  });
  WaitUntil([&] { return owner_->writes.size() == 1; });
  EXPECT_EQ(owner_->writes[0].result, 2);
  On([&] {
    EXPECT_FALSE(file_->GetLastSystemErrInfo().empty());
    EXPECT_EQ(file_->writingRanges().RangeQueueSize(), 0u);
  });
}

TEST_F(DataFileTest, AFailedAsynchronousOpenIsReported) {
  // The parent directories do not exist. The owner is built again because it was constructed with
  // the earlier path.
  path_ = dir_.Sub("missing/dir/file");
  owner_ = std::make_unique<FakeOwner>(path_);
  Make(0, false);
  // 0 means that the request was accepted; the failure itself comes with the answer, as result 1
  // and a text.
  On([&] { ASSERT_EQ(file_->reqOpen(1, 0), 0); });
  WaitUntil([&] { return owner_->opens.size() == 1; });
  EXPECT_EQ(owner_->opens[0], 1);
  EXPECT_FALSE(owner_->open_err.empty());
  On([&] { EXPECT_EQ(file_->reqOpen(0, 0), 111128); });
}

TEST_F(DataFileTest, MemoryOnlyModeOpensAndWritesNothing) {
  // Mode 2 is memory only: the open succeeds without creating a file, received data is accepted,
  // and a write request is refused with 111303.
  owner_->m_dataFileMode = 2;
  Make(0, false);
  On([&] {
    EXPECT_EQ(file_->reqOpen(1, 1), 0);
    Receive(0, 16 * KiB);
    EXPECT_EQ(file_->reqWrite(), 111303);
  });
  EXPECT_FALSE(fs_test::Exists(path_));
}

// --- Dropping cached data ---

TEST_F(DataFileTest, CacheDropKeepsEverythingAtOrBelow60PercentAndRemembersSixSets) {
  Make(0, false);
  On([&] {
    Receive(500 * MiB, 16 * KiB);
    for (int i = 0; i < 8; ++i) {
      // 6 of 10 MiB is exactly 60 %, so the far-away piece at 500 MiB stays. Of the eight sets
      // passed in, those for i = 2 to 7 are remembered, and the front one is cut from 64 MiB to 1
      // MiB, a tenth of the limit.
      RangeQueue dropped = file_->tryDropCacheOverweight(RangeQueue(range(i * MiB, 64 * MiB)),
                                                         6 * MiB, 10 * MiB, 1024);
      EXPECT_EQ(dropped.RangeQueueSize(), 0u);
    }
    ASSERT_EQ(file_->recentUsing().size(), 6u);
    EXPECT_EQ(file_->recentUsing().front().Ranges(0), range(2 * MiB, MiB)) << "cut to 10 %";
    EXPECT_EQ(file_->cache().size(), 1u);
  });
  EXPECT_EQ(owner_->drop_calls, 0);
}

TEST_F(DataFileTest, CacheDropTakesFarAheadThenBehindInThatOrder) {
  Make(0, false);
  const uint64_t P = 100 * MiB;
  On([&] {
    Receive(0, 64 * KiB);               // the head of the file: kept
    Receive(50 * MiB, MiB);             // well behind: dropped second
    Receive(P - 256 * KiB, 256 * KiB);  // just behind, within what is kept
    Receive(P, MiB);                    // in use
    Receive(500 * MiB, MiB);            // far ahead: dropped first
    RangeQueue dropped =
        file_->tryDropCacheOverweight(RangeQueue(range(P, MiB)), 7 * MiB, 10 * MiB, 1024);
    RangeQueue expect(range(50 * MiB, MiB));
    expect += range(500 * MiB, MiB);
    EXPECT_EQ(dropped.Ranges(), expect.Ranges());
    EXPECT_EQ(file_->cache().size(), 3u);
  });
  EXPECT_EQ(owner_->drop_calls, 1) << "one report for the set";
  EXPECT_EQ(owner_->dropped.Ranges(),
            RangeQueue(std::vector<range>{range(50 * MiB, MiB), range(500 * MiB, MiB)}).Ranges());
}

TEST_F(DataFileTest, CacheDropAbove90PercentMakesRoomAheadFromTheEnd) {
  Make(0, false);
  const uint64_t P = 100 * MiB;
  On([&] {
    Receive(P, 256 * KiB);
    Receive(P + 3 * MiB, MiB);
    Receive(P + 5 * MiB, MiB);
    // About 99 % is in use. The entries at P and P + 3 MiB lie inside the range in use, [P, P + 4
    // MiB), and stay; the one at P + 5 MiB is beyond it and goes.
    RangeQueue dropped = file_->tryDropCacheOverweight(RangeQueue(range(P, 4 * MiB)),
                                                       10 * MiB - 100 * KiB, 10 * MiB, 1024);
    EXPECT_EQ(dropped.Ranges(), RangeQueue(range(P + 5 * MiB, MiB)).Ranges());
    EXPECT_EQ(file_->cache().size(), 2u);
  });
  EXPECT_EQ(owner_->dropped.Ranges(), RangeQueue(range(P + 5 * MiB, MiB)).Ranges());
}

}  // namespace
