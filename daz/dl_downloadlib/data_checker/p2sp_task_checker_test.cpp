#include "data_checker/p2sp_task_checker.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "data_checker/gcid_checker.h"
#include "data_manager/download_file.h"
#include "data_checker/hash_thread_test_util.h"
#include "data_manager/storage_test_util.h"
#include "utility/dl_crypto.h"
#include "task_stat/task_stat_module.h"
#include "utility/python_oracle_test_util.h"
#include "utility/string_helper.h"
#include "utility/task_data_memory.h"
#include "TestPaths.h"

namespace {

using storage_test::Content;
using storage_test::KiB;

constexpr uint64_t B = 256 * KiB;

std::string Sha1(const std::string& data) {
  uint8_t out[20];
  DlCrypto::SHA1 sha;
  sha.update(data.data(), data.size());
  sha.finish(out);
  return std::string(reinterpret_cast<const char*>(out), 20);
}

// The hub's BCID of the content: the digest of each block.
std::string HubBcid(uint64_t size) {
  std::string bcid;
  for (uint64_t g = 0; g < size; g += B) bcid += Sha1(Content(g, std::min(B, size - g)));
  return bcid;
}

// The data manager as the task checker sees it: it records the notices and
// ids and, when `apply` is set, acts on them as the data manager does.
struct Manager : IFileEventListener, ITaskCheckerEvent {
  struct Notice {
    range r;
    int result;
  };
  DownloadFile* file = nullptr;
  P2spTaskChecker* checker = nullptr;
  bool apply = true;
  std::vector<Notice> notices;
  std::vector<std::string> gcids, cids;
  std::vector<int> finishes;

  void OnFileWrite(PAL_FS_WRITEV_INFO* items, unsigned count, uint64_t pos, uint64_t len) override {
    if (checker != nullptr) checker->OnFileWrite(items, count, pos, len);
  }
  void OnFileOpFinish(int code, std::string) override { finishes.push_back(code); }
  void OnLoadCfg(int, bool) override {}

  void OnCheckBcidResult(const range& r, int result) override {
    notices.push_back({r, result});
    if (!apply) return;
    if (result == 1) {
      file->m_rqCheckedBcid += r;
    } else {
      file->m_rqReqWrite -= r;
      file->m_rqWritten -= r;
      file->m_rqCalcedBcid -= r;
      file->m_rqCheckedBcid -= r;
    }
    file->onCheckResult();
  }
  void OnCalcedGcid(const std::string& gcid) override {
    gcids.push_back(gcid);
    if (apply) file->m_realGcid = gcid;
    if (apply) file->onCheckResult();
  }
  void OnCalcedCid(const std::string& cid) override {
    cids.push_back(cid);
    if (apply) file->m_realCid = cid;
    if (apply) file->onCheckResult();
  }
};

class TaskCheckerTest : public storage_test::HashThreadTest {
 protected:
  void ReleaseCheckers() override { Drop(); }

  // A download file of `size` bytes, opened, and its task checker (not
  // started).
  // `then` runs in the same turn, while the data file's open is still under
  // way.
  void Make(uint64_t size, const std::string& hubBcid = std::string(),
            const std::function<void()>& then = nullptr) {
    Drop();
    report_ = stats_->GenerateReportId("task");
    stats_->StartEvent(report_);
    path_ = dir_.Sub("dl/f" + std::to_string(size) + "_" + std::to_string(report_));
    index_ = std::make_unique<TaskIndexInfo>();
    if (!hubBcid.empty()) {
      ASSERT_TRUE(index_->SetIndexInfo(kIndexFromHub, "", true, size, "", 0, hubBcid));
    }
    manager_ = std::make_unique<Manager>();
    On([&] {
      file_ = std::make_unique<DownloadFile>(7, static_cast<int>(report_), manager_.get(),
                                             index_.get());
      manager_->file = file_.get();
      file_->SetFileName(path_);
      EXPECT_EQ(file_->SetFileSize(size), 0);
      checker_ = std::make_unique<P2spTaskChecker>(file_.get(), manager_.get(), report_, true);
      if (then) then();
    });
  }

  void Drop() {
    On([&] {
      checker_.reset();
      file_.reset();
    });
  }

  // Hands [pos, pos+len) of the content to the download file.
  void Receive(uint64_t pos, uint64_t len) {
    char* buf = nullptr;
    ASSERT_EQ(file_->AllocMemory(&buf, static_cast<unsigned>(len), 1, __FILE__, __LINE__), 0);
    std::string c = Content(pos, len);
    memcpy(buf, c.data(), len);
    RangeQueue accepted;
    EXPECT_EQ(file_->reqWrite(&buf, pos, len, accepted), 0);
  }

  // Receives the ranges and waits until they are on disk.
  void ReceiveOnDisk(const std::vector<range>& ranges) {
    On([&] {
      for (const range& r : ranges) Receive(r.pos, r.len);
    });
    RangeQueue want{ranges};
    // The stored file may hold back a short run until its timer says go.
    WaitUntil([&] { return file_->m_rqWritten.IsContain(want); }, 300);
  }

  int64_t Stat(const char* key) { return stats_->GetStatValue(report_, key, 0); }

  // Runs the loop (and the checker's timer) until nothing is in flight.
  void Settle() {
    WaitUntil([&] { return !checker_->IsChecking() && checker_->PendingNoticeCount() == 0; }, 300);
  }

  uint32_t report_ = 0;
  std::string path_;
  std::unique_ptr<TaskIndexInfo> index_;
  std::unique_ptr<Manager> manager_;
  std::unique_ptr<DownloadFile> file_;
  std::unique_ptr<P2spTaskChecker> checker_;
};

// sha1sum's lower-case digits of the content.
std::string ContentSha1(uint64_t size) {
  std::string hex = StringHelper::ToHex(Sha1(Content(0, size)));
  for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return hex;
}

std::vector<std::string> Oracle(const std::string& path) {
  std::string script =
      "import runpy,sys\nsys.argv=['x','" + path + "']\nrunpy.run_path('" +
      jv::testing::SourcePath("daz/dl_downloadlib/data_checker/content_id_oracle.py") +
      "',run_name='__main__')\n";
  auto out = RunPythonOracle(script);
  return out ? SplitOracleLines(*out) : std::vector<std::string>();
}

// The content ids the checkers compute on the real hash thread, blocks
// taken from memory or read back from disk, with and without the hub's BCID
// to compare against, equal hashlib's; the finished download keeps them.
TEST_F(TaskCheckerTest, ContentIdsEqualTheHashlibOracle) {
  fs_test::TempDir refs;
  const uint64_t sizes[] = {100, 61440, 61441, 262145, 3 * B + 7};
  for (uint64_t size : sizes) {
    std::string ref = refs.Sub("ref" + std::to_string(size));
    fs_test::WriteFile(ref, Content(0, size));
    std::vector<std::string> want = Oracle(ref);
    ASSERT_EQ(want.size(), 3u);
    for (bool fromMemory : {true, false}) {
      for (bool hub : {true, false}) {
        SCOPED_TRACE(testing::Message() << size << (fromMemory ? " memory" : " disk")
                                        << (hub ? " hub BCID" : " no hub BCID"));
        std::string hubBcid = hub ? StringHelper::FromHex(want[2]) : std::string();
        if (fromMemory) {
          // The open is still under way: everything waits in the cache.
          Make(size, hubBcid, [&] {
            Receive(0, size);
            checker_->Start();
          });
        } else {
          Make(size, hubBcid);
          ReceiveOnDisk({range(0, size)});
          On([&] { checker_->Start(); });
        }
        WaitUntil([&] { return file_->m_finished != 0; }, 300);
        On([&] {
          EXPECT_EQ(StringHelper::ToHex(file_->m_realCid), want[0]) << "CID";
          EXPECT_EQ(StringHelper::ToHex(file_->m_realGcid), want[1]) << "GCID";
          EXPECT_EQ(StringHelper::ToHex(file_->m_calcedBcid), want[2]) << "BCID";
          EXPECT_EQ(manager_->gcids.size(), 1u);
          EXPECT_EQ(manager_->finishes, std::vector<int>{0});
          if (hub) {
            ASSERT_EQ(manager_->notices.empty(), false);
            for (const auto& n : manager_->notices) EXPECT_EQ(n.result, 1);
          } else {
            EXPECT_TRUE(manager_->notices.empty()) << "the GCID comes without comparison";
          }
          uint64_t blocks = (size + B - 1) / B;
          EXPECT_EQ(Stat(fromMemory ? "MemoryCalcCounts" : "DiskCalcCounts") -
                        (fromMemory ? 0 : 1 + (size > 61440 ? 1 : 0)),
                    static_cast<int64_t>(blocks))
              << "blocks hashed once each";
          if (size <= 61440) {
            // The single block's digest is the CID: no sample reads.
            EXPECT_EQ(Stat("RequestReadFileCounts"), fromMemory ? 0 : 1);
          }
        });
        EXPECT_EQ(storage_test::Sha1Sum(path_), ContentSha1(size));
      }
    }
  }
}

// Compared with the hub's BCID, the file's GCID and CID follow the last
// block's check at once: the finish does not wait for the checker's timer.
// The manual clock moves in steps the stored file's own timers take, and
// only while nothing is in flight, for less than one period of the
// checker's timer.
TEST_F(TaskCheckerTest, TheDigestsFollowTheLastCheckWithoutTheTimer) {
  const uint64_t size = 3 * B + 7;
  Make(size, HubBcid(size));
  ReceiveOnDisk({range(0, size)});
  On([&] { checker_->Start(); });
  bool finished = false;
  for (int step = 0; step < 25 && !finished; ++step) {
    WaitUntil([&] { return !checker_->IsChecking() && checker_->PendingNoticeCount() == 0; });
    On([&] {
      finished = file_->m_finished != 0;
      if (!finished) driver_.Advance(10);
    });
  }
  EXPECT_TRUE(finished);
  On([&] {
    EXPECT_EQ(manager_->gcids.size(), 1u);
    EXPECT_EQ(manager_->cids.size(), 1u);
  });
}

// Blocks 0 to 4 against a hub BCID whose entries 2 and 3 differ: three runs.
TEST_F(TaskCheckerTest, MismatchingBlocksGiveThreeNotices) {
  const uint64_t size = 5 * B - 100;
  std::string hub = HubBcid(size);
  std::string right = hub;
  hub[2 * 20] ^= 1;
  hub[3 * 20 + 19] ^= 1;
  Make(size, hub);
  manager_->apply = false;
  On([&] {
    for (uint64_t i = 0; i < 5; ++i) {
      file_->AddCalcedBcid(range(i * B, std::min(B, size - i * B)), right.data() + i * 20, 20);
    }
    checker_->CheckBcidCorrect();
    EXPECT_EQ(checker_->PendingNoticeCount(), 3u);
    checker_->CheckBcidCorrect();
    EXPECT_EQ(checker_->PendingNoticeCount(), 3u) << "a pass while notices wait does nothing";
    EXPECT_EQ(Stat("CheckBcidCorrectCount"), 1);
  });
  WaitUntil([&] { return manager_->notices.size() == 3; });
  On([&] {
    ASSERT_EQ(manager_->notices.size(), 3u);
    EXPECT_EQ(manager_->notices[0].r, range(0, 2 * B));
    EXPECT_EQ(manager_->notices[0].result, 1);
    EXPECT_EQ(manager_->notices[1].r, range(2 * B, 2 * B));
    EXPECT_EQ(manager_->notices[1].result, 0);
    EXPECT_EQ(manager_->notices[2].r, range::from_to(4 * B, size));
    EXPECT_EQ(manager_->notices[2].result, 1);
  });
}

// A block that arrives wrong is reported as a mismatching run, leaves the
// received ranges, and the file still finishes once it comes again right:
// found where its write's buffers are hashed, as soon as it is written (the
// block may be found wrong and taken out again before the rest of the file
// is on disk, so that case waits for the notice, not for the whole file), or,
// when the checker did not see the writes, by reading it back from disk
// after the start.
TEST_F(TaskCheckerTest, AWrongBlockOnDiskIsFoundAndFetchedAgain) {
  const uint64_t size = 3 * B;
  const range wrong(B, B);
  for (bool seesWrites : {true, false}) {
    SCOPED_TRACE(seesWrites ? "hashed from the write" : "read back from disk");
    Make(size, HubBcid(size));
    auto found = [&] {
      bool mismatch = false;
      for (const auto& n : manager_->notices) mismatch |= n.result == 0 && n.r == wrong;
      return mismatch && !file_->m_rqReqWrite.IsContain(RangeQueue(wrong));
    };
    On([&] {
      if (seesWrites) manager_->checker = checker_.get();
      Receive(0, B);
      // Block 1 arrives corrupted.
      char* buf = nullptr;
      ASSERT_EQ(file_->AllocMemory(&buf, static_cast<unsigned>(B), 1, __FILE__, __LINE__), 0);
      std::string bad = Content(B, B);
      bad[5] ^= 0x40;
      memcpy(buf, bad.data(), B);
      RangeQueue accepted;
      EXPECT_EQ(file_->reqWrite(&buf, B, B, accepted), 0);
      Receive(2 * B, B);
    });
    if (seesWrites) {
      // No start: the write's own hash finds it.
      WaitUntil(found, 300);
      On([&] {
        EXPECT_GE(Stat("MemoryCalcCounts"), 1);
        checker_->Start();
      });
    } else {
      WaitUntil([&] { return file_->m_rqWritten.IsContain(RangeQueue(range(0, size))); }, 300);
      On([&] {
        EXPECT_TRUE(manager_->notices.empty());
        manager_->checker = checker_.get();
        checker_->Start();
      });
      WaitUntil(found, 300);
      On([&] { EXPECT_EQ(Stat("MemoryCalcCounts"), 0) << "every block was read back"; });
    }
    Settle();
    On([&] {
      for (const auto& n : manager_->notices) {
        if (n.result == 0) {
          EXPECT_EQ(n.r, wrong);
        }
      }
      EXPECT_FALSE(file_->m_rqWritten.IsRangeRelevant(wrong));
      EXPECT_EQ(file_->m_finished, 0u);
      Receive(B, B);
    });
    WaitUntil([&] { return file_->m_finished != 0; }, 300);
    EXPECT_EQ(storage_test::Sha1Sum(path_), ContentSha1(size));
  }
}

// Limited mode with the BT switch off: no memory pass; the file pass and
// the comparison cover only the limited blocks.
TEST_F(TaskCheckerTest, LimitedModeHashesOnlyTheLimitedBlocks) {
  const uint64_t size = 4 * B;
  std::string hub = HubBcid(size);
  Make(size, hub);
  On([&] {
    checker_->SetLimitedBcidCheckRange(true, RangeQueue(range(B + 10, 10)));
    Receive(0, size);
    checker_->bcidChecker()->TryToCalcBcidFromMemory(true);
    EXPECT_EQ(checker_->bcidChecker()->calculatingCount(), 0u) << "no memory pass";
    RangeQueue limited;
    EXPECT_TRUE(checker_->bcidChecker()->GetLimitedBcidCheckRange(limited));
    EXPECT_EQ(limited.Ranges(), RangeQueue(range(B, B)).Ranges()) << "widened to the block";
  });
  WaitUntil([&] { return file_->m_rqWritten.IsContain(RangeQueue(range(0, size))); }, 300);
  On([&] { checker_->Start(); });
  WaitUntil([&] { return manager_->notices.size() == 1; }, 300);
  Settle();
  On([&] {
    EXPECT_EQ(file_->m_rqCalcedBcid.Ranges(), RangeQueue(range(B, B)).Ranges());
    EXPECT_EQ(file_->m_rqCheckedBcid.Ranges(), RangeQueue(range(B, B)).Ranges());
    ASSERT_EQ(manager_->notices.size(), 1u);
    EXPECT_EQ(manager_->notices[0].r, range(B, B));
    EXPECT_EQ(Stat("TryMemoryCalcCounts"), 0);
    EXPECT_EQ(Stat("BtCalcBcidSwitch"), 0);
  });
}

// A CID sample that was not received cancels the samples already asked for.
TEST_F(TaskCheckerTest, AnUnreceivedCidSampleCancels) {
  const uint64_t size = 3 * B + 7;
  Make(size);
  ReceiveOnDisk({range(0, 2 * B)});
  On([&] {
    file_->m_realGcid = std::string(20, 'g');
    CidChecker* cid = checker_->cidChecker();
    cid->TryToCalc(false);
    EXPECT_FALSE(cid->IsChecking());
    EXPECT_EQ(cid->calculatingSize(), 0u);
    EXPECT_EQ(Checker::m_globalCalculatingInUse, 0u);
    EXPECT_EQ(Stat("RequestReadFileCounts"), 2) << "two samples were asked for";
  });
  Settle();
  On([&] {
    EXPECT_TRUE(manager_->cids.empty());
    EXPECT_TRUE(file_->m_realCid.empty());
  });
}

// After Stop neither a write nor the timer starts anything.
TEST_F(TaskCheckerTest, NothingAfterStop) {
  const uint64_t size = 2 * B;
  Make(size);
  int64_t memoryPasses = 0, diskPasses = 0;
  On([&] {
    manager_->checker = checker_.get();
    checker_->Start();
    checker_->Stop();
    memoryPasses = Stat("TryMemoryCalcCounts");
    diskPasses = Stat("TryDiskCalcCounts");
    Receive(0, size);
    checker_->TryToCalc(true);
    checker_->TryToCheck();
  });
  WaitUntil([&] { return file_->m_rqWritten.IsContain(RangeQueue(range(0, size))); }, 300);
  On([&] { driver_.Advance(3000); });
  On([&] {
    EXPECT_TRUE(checker_->IsStopped());
    EXPECT_FALSE(checker_->IsChecking());
    EXPECT_EQ(file_->m_rqCalcedBcid.RangeQueueSize(), 0u);
    EXPECT_EQ(Stat("TryMemoryCalcCounts"), memoryPasses);
    EXPECT_EQ(Stat("TryDiskCalcCounts"), diskPasses);
  });
}

// Contained blocks of a received range: whole blocks, and the short last
// block only when the range reaches the file's end.
TEST_F(TaskCheckerTest, ContainedBlocks) {
  const uint64_t size = B + B / 2;
  Make(size);
  struct Case {
    range r;
    std::vector<range> blocks;
  };
  const Case cases[] = {
      {range::from_to(10, size), {range(B, B / 2)}},
      {range::from_to(10, B / 2), {}},
      {range(0, B), {range(0, B)}},
      {range(0, size), {range(0, B), range(B, B / 2)}},
  };
  On([&] {
    for (const Case& c : cases) {
      std::vector<range> got;
      checker_->bcidChecker()->GetContainedBcidRanges(c.r, got);
      EXPECT_EQ(got, c.blocks) << c.r.to_string();
    }
  });
}

// The GCID's readiness under each rule. Every row: a file of four blocks
// whose blocks are all hashed, with or without the hub's BCID to verify
// them against, verified in part or whole; the host build's rule ignores
// externally checked ranges.
TEST_F(TaskCheckerTest, GcidReadinessUnderEachRule) {
  const uint64_t size = 4 * B;
  enum Form { kEngine, kNoWait, kAfterBcid };
  struct Row {
    const char* what;
    Form form;
    bool hubBcid;
    uint64_t verified;
    bool hashedWhole;
    bool external;
    bool ready;
  };
  const Row rows[] = {
      {"after-BCID waits for the checks", kAfterBcid, true, 2 * B, true, false, false},
      {"after-BCID, every block verified", kAfterBcid, true, size, true, false, true},
      {"after-BCID, nothing to verify against", kAfterBcid, false, 0, true, false, true},
      {"no wait: hashed is enough", kNoWait, true, 2 * B, true, false, true},
      {"not hashed throughout", kAfterBcid, false, 0, false, false, false},
      {"the engine's rule waits too", kEngine, true, 2 * B, true, false, false},
      {"external checks hold the engine's rule", kEngine, false, 0, true, true, false},
      {"external checks do not hold the host's", kAfterBcid, false, 0, true, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Make(size, row.hubBcid ? HubBcid(size) : std::string());
    On([&] {
      file_->m_rqCalcedBcid = RangeQueue(range(0, row.hashedWhole ? size : size - B));
      if (row.verified != 0) file_->m_rqCheckedBcid = RangeQueue(range(0, row.verified));
      file_->m_externalCheck = row.external;
      std::unique_ptr<GcidChecker> gcid =
          row.form == kEngine ? std::make_unique<GcidChecker>(file_.get(), report_, checker_.get())
                              : std::make_unique<GcidChecker>(file_.get(), report_, checker_.get(),
                                                              row.form == kAfterBcid);
      EXPECT_EQ(gcid->CanCalcGcid(), row.ready);
    });
  }
}

// With the hub's BCID and the GCID-after-BCID flag the GCID comes only
// after every block passed its check: the finished file has both.
TEST_F(TaskCheckerTest, GcidAfterBcidComesOnceEveryBlockIsVerified) {
  const uint64_t size = 3 * B + 100;
  Make(size, HubBcid(size), [&] {
    checker_ = std::make_unique<P2spTaskChecker>(file_.get(), manager_.get(), report_, true, true);
  });
  On([&] {
    manager_->checker = checker_.get();
    checker_->Start();
  });
  ReceiveOnDisk({range(0, size)});
  Settle();
  On([&] { driver_.Advance(3000); });
  Settle();
  On([&] {
    EXPECT_TRUE(file_->m_rqCheckedBcid.IsContain(RangeQueue(range(0, size))));
    ASSERT_EQ(manager_->gcids.size(), 1u);
    EXPECT_EQ(manager_->gcids[0], file_->m_realGcid);
  });
}

// Without checkers (an HLS segment's data manager) nothing is hashed or
// verified, whatever arrives.
TEST_F(TaskCheckerTest, WithoutCheckersNothingIsHashed) {
  const uint64_t size = 2 * B;
  Make(size, HubBcid(size), [&] {
    checker_ = std::make_unique<P2spTaskChecker>(file_.get(), manager_.get(), report_, true, false);
  });
  On([&] {
    manager_->checker = checker_.get();
    checker_->Start();
    EXPECT_EQ(checker_->bcidChecker(), nullptr);
    EXPECT_EQ(checker_->gcidChecker(), nullptr);
    EXPECT_EQ(checker_->cidChecker(), nullptr);
  });
  ReceiveOnDisk({range(0, size)});
  On([&] {
    checker_->TryToCalc(true);
    checker_->TryToCheck();
    driver_.Advance(3000);
  });
  On([&] {
    EXPECT_FALSE(checker_->IsChecking());
    EXPECT_EQ(file_->m_rqCalcedBcid.RangeQueueSize(), 0u);
    EXPECT_EQ(file_->m_rqCheckedBcid.RangeQueueSize(), 0u);
    EXPECT_TRUE(manager_->gcids.empty());
    EXPECT_TRUE(manager_->notices.empty());
  });
}

}  // namespace

// Blocks still cached (or on their way to disk) are not read back for
// hashing: the write that takes them to disk hands its buffers to the
// checker. Once on disk, what was not hashed is read back.
TEST_F(TaskCheckerTest, BlocksStillInMemoryAreNotReadBack) {
  struct Finished : ICheckerEvent {
    void OnCheckerCalcFinish(int error, uint32_t, const range& r, uint64_t,
                             const std::string&) override {
      if (error == 0) hashed += r;
    }
    RangeQueue hashed;
  } finished;
  const uint64_t size = 3 * B;
  std::unique_ptr<BcidChecker> bcid;
  // The open is still under way: everything waits in the cache.
  Make(size, std::string(), [&] {
    Receive(0, size);
    bcid = std::make_unique<BcidChecker>(file_.get(), report_, &finished);
    bcid->TryToCalcBcidFromDisk(true);
    EXPECT_FALSE(bcid->IsChecking()) << "nothing is read while the blocks are in memory";
  });
  // manager_->checker stays unset: no block is hashed from the writes.
  WaitUntil([&] { return file_->m_rqWritten.IsContain(RangeQueue(range(0, size))); }, 300);
  On([&] {
    EXPECT_EQ(Stat("RequestReadFileCounts"), 0);
    bcid->TryToCalcBcidFromDisk(true);
    EXPECT_TRUE(bcid->IsChecking()) << "on disk, the blocks are read back";
  });
  WaitUntil([&] { return !bcid->IsChecking(); }, 300);
  On([&] {
    EXPECT_EQ(Stat("RequestReadFileCounts"), 3);
    EXPECT_TRUE(finished.hashed.IsContain(RangeQueue(range(0, size))));
    bcid.reset();
  });
}

// Blocks written in pieces, each piece on disk before the next arrives.
// Pieces that come in file order continue their block's digest as they are
// written: nothing is held for the rest of the block and nothing is read
// back, whatever the pool has free. Pieces that come back to front are held
// for the rest of their block while the pool has room. Once all tasks
// together hold the pool's total budget, a task that holds anything gets no
// buffer until some are given back; held parts go only when the rest of
// their block is written, which the task then could not receive: were they
// to fill the budget, every task would wait for the others for good. So with
// a budget below a piece nothing is held: the task receives again, and the
// block is read back once on disk. The digests match the hub's each time.
TEST_F(TaskCheckerTest, BlocksWrittenInPiecesAreHashedWithoutHoldingTheTaskBack) {
  const uint64_t size = 3 * B;
  const uint64_t q = B / 4;
  // Block 0 whole, then block 1 and half of block 2 a quarter block at a
  // time, then the rest.
  std::vector<range> inOrder{range(0, B)};
  for (uint64_t at = B; at < 2 * B + B / 2; at += q) inOrder.emplace_back(at, q);
  inOrder.emplace_back(2 * B + B / 2, B / 2);
  // The same pieces of blocks 1 and 2, each block's back half first.
  const std::vector<range> backToFront{range(0, B), range(B + B / 2, B / 2), range(B, B / 2),
                                       range(2 * B + B / 2, B / 2), range(2 * B, B / 2)};
  // Block 1's back half first (held), then its front half a quarter block
  // at a time: the digest runs through the held half.
  const std::vector<range> frontAfterBack{range(0, B), range(B + B / 2, B / 2), range(B, q),
                                          range(B + q, q), range(2 * B, B)};
  struct Case {
    const char* name;
    const std::vector<range>& pieces;
    bool tightBudget;
    bool readBack;
  } cases[] = {
      {"in order", inOrder, false, false},
      {"in order, tight budget", inOrder, true, false},
      {"back to front", backToFront, false, false},
      {"back to front, tight budget", backToFront, true, true},
      {"front in pieces after the back", frontAfterBack, false, false},
      {"front in pieces after the back, tight budget", frontAfterBack, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string hub = HubBcid(size);
    Make(size, hub);
    int64_t poolSize = 0, reserve = 0;
    On([&] {
      TaskDataMemroy* pool = qj_get_thread_task_memory_manager();
      ASSERT_NE(pool, nullptr);
      poolSize = pool->GetPoolSize();
      reserve = pool->GetReserveSize();
      if (c.tightBudget) {
        pool->SetPoolSize(q / 4);
        pool->SetReserveBufferSize(q / 8);
      }
      manager_->checker = checker_.get();
      checker_->Start();
    });
    RangeQueue received;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      ReceiveOnDisk({c.pieces[i]});
      received += c.pieces[i];
      Settle();
      if (i + 1 == c.pieces.size()) break;
      On([&] {
        for (uint64_t at = 0; at < size; at += B) {
          if (received.IsContain(RangeQueue(range(at, B)))) continue;
          EXPECT_FALSE(file_->m_rqCalcedBcid.IsRangeRelevant(range(at, B)))
              << "block " << at / B << " waits for its rest after piece " << i;
        }
        if (!c.tightBudget) return;
        TaskDataMemroy* pool = qj_get_thread_task_memory_manager();
        EXPECT_EQ(pool->GetTotalUse(), 0) << "nothing stays counted once on disk";
        char* buf = nullptr;
        EXPECT_EQ(file_->AllocMemory(&buf, 16384, 0, __FILE__, __LINE__), 0)
            << "the task may receive the rest of the block";
        if (buf != nullptr) file_->FreeMemory(buf);
      });
    }
    WaitUntil([&] { return file_->m_finished != 0; }, 300);
    Settle();
    On([&] {
      if (c.readBack) {
        EXPECT_GT(Stat("RequestReadDiskCalcCounts"), 0);
      } else {
        EXPECT_EQ(Stat("RequestReadDiskCalcCounts"), 0) << "no block was read back";
      }
      EXPECT_EQ(file_->m_calcedBcid, hub);
      ASSERT_FALSE(manager_->notices.empty());
      for (const auto& n : manager_->notices) EXPECT_EQ(n.result, 1);
      TaskDataMemroy* pool = qj_get_thread_task_memory_manager();
      pool->SetPoolSize(poolSize);
      pool->SetReserveBufferSize(reserve);
    });
    EXPECT_EQ(storage_test::Sha1Sum(path_), ContentSha1(size));
  }
}

// A block hashed as it is written in pieces, one of them wrong: the block
// is found wrong once its last piece is on disk (not before), leaves the
// received ranges, and the file finishes once it comes again right.
TEST_F(TaskCheckerTest, AWrongPieceOfABlockHashedAsWrittenIsFound) {
  const uint64_t size = 2 * B;
  const range wrong(B, B);
  Make(size, HubBcid(size));
  On([&] {
    manager_->checker = checker_.get();
    checker_->Start();
  });
  ReceiveOnDisk({range(0, B)});
  const uint64_t q = B / 4;
  for (uint64_t at = B; at < 2 * B; at += q) {
    On([&] {
      char* buf = nullptr;
      ASSERT_EQ(file_->AllocMemory(&buf, static_cast<unsigned>(q), 1, __FILE__, __LINE__), 0);
      std::string piece = Content(at, q);
      if (at == B + q) piece[7] ^= 0x20;
      memcpy(buf, piece.data(), q);
      RangeQueue accepted;
      EXPECT_EQ(file_->reqWrite(&buf, at, q, accepted), 0);
    });
    // The last piece's write may be found wrong, and taken out, at once.
    WaitUntil(
        [&] {
          return file_->m_rqWritten.IsContain(RangeQueue(range(at, q))) ||
                 (at + q == 2 * B && manager_->notices.size() == 2);
        },
        300);
    Settle();
    if (at + q < 2 * B) {
      On([&] { EXPECT_TRUE(manager_->notices.size() <= 1u) << "only block 0 is judged"; });
    }
  }
  WaitUntil(
      [&] {
        for (const auto& n : manager_->notices)
          if (n.result == 0 && n.r == wrong) return true;
        return false;
      },
      300);
  Settle();
  On([&] {
    EXPECT_EQ(Stat("RequestReadDiskCalcCounts"), 0);
    EXPECT_FALSE(file_->m_rqWritten.IsRangeRelevant(wrong));
    EXPECT_EQ(file_->m_finished, 0u);
    Receive(B, B);
  });
  WaitUntil([&] { return file_->m_finished != 0; }, 300);
  EXPECT_EQ(storage_test::Sha1Sum(path_), ContentSha1(size));
}
