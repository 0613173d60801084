#include "Corvekit/framework/framework_try_fix_mode.h"

#include <gtest/gtest.h>

#include "data_manager/data_manager_test_util.h"
#include "utility/err_names.h"

namespace corvekit {
namespace {

using dm_test::DeliveringResource;

constexpr uint64_t B = 256 * 1024;

class FrameworkTryFixTest : public dm_test::DataManagerTest {
 protected:
  void SetUp() override {
    DataManagerTest::SetUp();
    P2spDataManager::SetTryFixModeFactory(&MakeFrameworkTryFixMode);
    DownloadFile::SetFailedConfigLoadForm(&FrameworkFailedConfigLoad);
  }
  void TearDown() override {
    Drop();
    P2spDataManager::SetTryFixModeFactory(nullptr);
    DownloadFile::SetFailedConfigLoadForm(nullptr);
    DataManagerTest::TearDown();
  }

  FrameworkTryFixMode* Mode() { return static_cast<FrameworkTryFixMode*>(manager_->TryFixMode()); }

  // A manager over `size` bytes that took over `taken` from a failed load.
  void MakeTakenOver(uint64_t size, const range& taken) {
    Make(size);
    On([&] {
      manager_->OnLoadCfg(111131, true);
      File()->m_rqWritten = RangeQueue(taken);
      File()->m_rqReqWrite = RangeQueue(taken);
      File()->m_rqSynced = RangeQueue(taken);
    });
  }

  void WithBcid(uint64_t size) {
    ASSERT_TRUE(index_.SetIndexInfo(kIndexFromHub, std::string(20, 'c'), true, size,
                                    std::string(20, 'g'), 0, std::string(20, 'b')));
  }
};

TEST_F(FrameworkTryFixTest, AFailedLoadTakesTheDataFileOverAndEntersTheMode) {
  struct Case {
    const char* name;
    std::string config;  // nullptr-like empty: none
    int code;
    bool tryFix;
    uint64_t written;
  };
  const Case cases[] = {
      {"no config", "", 111131, true, 5000},
      {"corrupt config", "{not json", 111135, true, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(~0ULL);
    fs_test::WriteFile(path_, std::string(5000, 'd'));
    std::string cfg = DownloadFile::GetConfigName(path_);
    std::remove(cfg.c_str());
    if (!c.config.empty()) fs_test::WriteFile(cfg, c.config);
    task_.loadCodes.clear();
    On([&] { manager_->LoadCfg(false); });
    ASSERT_EQ(task_.loadCodes.size(), 1u);
    EXPECT_NE(task_.loadCodes[0], 0);
    EXPECT_TRUE(Mode()->InTryFix());
    EXPECT_EQ(File()->m_rqWritten.Ranges(), RangeQueue(range(0, c.written)).Ranges());
    EXPECT_TRUE(index_.GCID().empty());
  }
  // A changed URL is no try-fix: the result goes on as it is.
  bool applied = true;
  tagConfigEntity e;
  e.rqWrited = RangeQueue(range(0, 10));
  On([&] { applied = FrameworkFailedConfigLoad(*File(), 111125, e); });
  EXPECT_FALSE(applied);
  On([&] { applied = FrameworkFailedConfigLoad(*File(), 111143, e); });
  EXPECT_FALSE(applied);
}

// Stop drops everything not written by the origin in this run.
TEST_F(FrameworkTryFixTest, StopDropsWhatTheOriginDidNotWrite) {
  MakeTakenOver(4 * B, range(0, 2 * B));
  DeliveringResource origin("origin", RCF_ORIGIN, &task_);
  On([&] { origin.Deliver(File(), 2 * B, B); });
  WaitUntil([&] { return File()->m_rqWritten.AllRangeLength() == 3 * B; }, 300);
  On([&] {
    EXPECT_TRUE(manager_->OriginRanges().IsInnerRange(range(2 * B, B)));
    manager_->Stop();
    EXPECT_EQ(File()->m_rqWritten.Ranges(), RangeQueue(range(2 * B, B)).Ranges());
    EXPECT_EQ(File()->m_rqReqWrite.Ranges(), RangeQueue(range(2 * B, B)).Ranges());
  });
}

TEST_F(FrameworkTryFixTest, DropTable) {
  struct Case {
    const char* name;
    bool bcid;
    int point;  // 1 full write, 2 stop, 4 size equal to the written end
    bool dropped;
  };
  const Case cases[] = {
      {"case 1: full write, no BCID", false, 1, true},
      {"case 2: stop, no BCID", false, 2, true},
      {"case 4: size equals the written end, no BCID", false, 4, true},
      {"case 1 with a BCID", true, 1, false},
      {"case 2 with a BCID", true, 2, false},
      {"case 4 with a BCID", true, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    index_.Reset();
    if (c.bcid) WithBcid(4 * B);
    MakeTakenOver(4 * B, range(0, 4 * B));
    On([&] {
      if (c.point == 1) Mode()->OnFileWrite();
      if (c.point == 2) Mode()->OnStop();
      if (c.point == 4) manager_->SetTaskSize(4 * B);
      EXPECT_EQ(File()->m_rqWritten.RangeQueueSize() == 0, c.dropped);
    });
  }
}

// Untrusted bytes that end inside a block: the bytes alone leave the
// written ranges, the whole block leaves verification, so that it is
// hashed again once the origin has sent the bytes anew (else the task could
// never finish).
TEST_F(FrameworkTryFixTest, ADropEndingInsideABlockUnverifiesTheWholeBlock) {
  struct Case {
    const char* name;
    uint64_t takenEnd;  // untrusted [0, takenEnd)
    uint64_t unverifiedEnd;
  };
  const Case cases[] = {
      {"mid-block end", 2 * B + 4096, 3 * B},
      {"block end", 2 * B, 2 * B},
      {"mid last block", 3 * B + 100, 4 * B - 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    index_.Reset();
    const uint64_t size = 4 * B - 1000;
    MakeTakenOver(size, range(0, c.takenEnd));
    // Nearly all the rest comes from the origin (a full file would drop at
    // once), and every block was hashed.
    const uint64_t originEnd = size - 2000;
    DeliveringResource origin("origin", RCF_ORIGIN, &task_);
    On([&] { origin.Deliver(File(), c.takenEnd, originEnd - c.takenEnd); });
    WaitUntil([&] { return File()->m_rqWritten.AllRangeLength() == originEnd; }, 300);
    On([&] {
      File()->m_rqCalcedBcid = RangeQueue(range(0, size));
      File()->m_rqCheckedBcid = RangeQueue(range(0, size));
      Mode()->DropUntrustDataAtTryFixMode();
      EXPECT_EQ(File()->m_rqWritten.Ranges(),
                RangeQueue(range::from_to(c.takenEnd, originEnd)).Ranges());
      const RangeQueue left =
          c.unverifiedEnd < size ? RangeQueue(range::from_to(c.unverifiedEnd, size)) : RangeQueue();
      EXPECT_EQ(File()->m_rqCalcedBcid.Ranges(), left.Ranges());
      EXPECT_EQ(File()->m_rqCheckedBcid.Ranges(), left.Ranges());
    });
  }
}

TEST_F(FrameworkTryFixTest, FailedBlocksOutsideTheOriginDataComeFromTheFile) {
  WithBcid(4 * B);
  MakeTakenOver(4 * B, range(B, 3 * B));
  DeliveringResource origin("origin", RCF_ORIGIN, &task_);
  On([&] { origin.Deliver(File(), 0, B); });
  WaitUntil([&] { return File()->m_rqWritten.AllRangeLength() == 4 * B; }, 300);
  On([&] {
    EXPECT_EQ(Mode()->ErrorBlockExtraSource(range(0, B)), 0u) << "wholly the origin's";
    EXPECT_EQ(Mode()->ErrorBlockExtraSource(range(B / 2, B)), static_cast<uint32_t>(RCF_FILE));
    EXPECT_EQ(Mode()->ErrorBlockExtraSource(range(2 * B, B)), static_cast<uint32_t>(RCF_FILE));
    ErrorCorrectInfo entry;
    manager_->CheckErrorBlockComeFrom(range(B / 2, B), entry);
    EXPECT_EQ(entry.source, static_cast<uint32_t>(RCF_ORIGIN | RCF_FILE));
    // A BCID is known: nothing is dropped at a stop.
    manager_->Stop();
    EXPECT_EQ(File()->m_rqWritten.AllRangeLength(), 4 * B);
  });
}

// Outside the mode none of the drops happens.
TEST_F(FrameworkTryFixTest, ALoadedTaskKeepsItsData) {
  Make(4 * B);
  On([&] {
    manager_->OnLoadCfg(0, false);
    File()->m_rqWritten = RangeQueue(range(0, B));
    EXPECT_FALSE(Mode()->InTryFix());
    Mode()->OnStop();
    Mode()->OnFileWrite();
    EXPECT_EQ(Mode()->ErrorBlockExtraSource(range(0, B)), 0u);
    EXPECT_EQ(File()->m_rqWritten.Ranges(), RangeQueue(range(0, B)).Ranges());
  });
}

}  // namespace
}  // namespace corvekit
