// Block error correction, driven through the data manager's own calls with
// sources booked by real commits.
#include <gtest/gtest.h>
#include <json/reader.h>

#include "data_manager/data_manager_test_util.h"
#include "setting/external_setting.h"
#include "utility/setting.h"

namespace {

using dm_test::DataManagerTest;
using dm_test::DeliveringResource;
using dm_test::KiB;
using dm_test::MiB;

constexpr uint64_t B = 256 * KiB;

TEST(ErrorByteLimitTest, Table) {
  struct Case {
    uint64_t counted;
    uint64_t limit;
  } cases[] = {
      {0, 31457280},
      {104857600, 31457280},
      {104857601, 31457280},
      {200 * MiB, 62914560},
      {3579139413ULL, 1073741823},
      {3579139414ULL, 1073741824},
      {1ULL << 42, 1073741824},
      {~0ULL, 1073741824},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(P2spDataManager::ErrorByteLimit(c.counted), c.limit) << c.counted;
  }
}

class BlockErrorTest : public DataManagerTest {
 protected:
  void SetIndex(uint32_t level) {
    ASSERT_TRUE(index_.SetIndexInfo(kIndexFromCaller, std::string(20, 'c'), true, size_,
                                    std::string(20, 'g'), level, std::string(20, 'b')));
  }
  void Start() { Make(size_); }
  bool Fail(const range& r) {
    bool result = false;
    On([&] { result = manager_->HandleCheckBlockError(r); });
    return result;
  }
  ErrorRangeMap& Map() {
    ErrorRangeMap* map = nullptr;
    manager_->GetErrorRangeMap(&map);
    return *map;
  }
  void TearDown() override {
    WaitUntil([&] { return manager_ == nullptr || !File()->IsIOBusy(); }, 300);
    DataManagerTest::TearDown();
  }

  uint64_t size_ = 16 * B;
  DeliveringResource origin_{"o", RCF_ORIGIN, &task_};
  DeliveringResource mirror_{"m", RCF_MIRROR, &task_};
  DeliveringResource peer_{"p", RCF_PHUB, &task_};
};

// The error bytes reach the limit: a continued task counts only the size
// beyond its start.
TEST_F(BlockErrorTest, ErrorBytesLimitCountsAContinuedTaskFromItsStart) {
  size_ = 200 * MiB;
  for (bool continued : {false, true}) {
    SCOPED_TRACE(continued);
    task_.finishes.clear();
    index_.SetTaskCreateMode(continued ? 1 : 0);
    Start();
    On([&] { manager_->SetStartFileSize(150 * MiB); });
    Fail(range(0, 31457280));
    if (continued) {
      ASSERT_EQ(task_.finishes.size(), 1u);
      EXPECT_EQ(task_.finishes[0].first, 111181);
    } else {
      EXPECT_TRUE(task_.finishes.empty());
    }
  }
}

// Under an authoritative index the fifth failure of one block fails the
// task, never in no-data-file mode.
TEST_F(BlockErrorTest, FifthFailureUnderAnAuthoritativeIndex) {
  SetIndex(100);
  for (bool noData : {false, true}) {
    SCOPED_TRACE(noData);
    task_.finishes.clear();
    Start();
    On([&] {
      if (noData) manager_->SetDataFileMode(kDataFileModeNoData);
    });
    for (int i = 1; i <= 6; ++i) {
      On([&] { mirror_.Deliver(File(), B, B); });
      // The checker sees only written data; no-data-file mode writes none.
      if (!noData) WaitUntil([&] { return File()->m_rqWritten.IsInnerRange(range(B, B)); }, 300);
      On([&] {
        File()->m_rqReqWrite -= range(B, B);
        File()->m_rqWritten -= range(B, B);
      });
      Fail(range(B, B));
      if (!noData && i >= 5) {
        ASSERT_EQ(task_.finishes.size(), static_cast<size_t>(i - 4));
        EXPECT_EQ(task_.finishes.back().first, 111179);
      } else {
        EXPECT_TRUE(task_.finishes.empty()) << i;
      }
    }
    EXPECT_EQ(task_.hasError, noData ? 12 : 6);
  }
}

// A block wholly from the origin under a lower level: the hub's BCID is
// wrong; the block stays, the others' data goes and the map empties.
TEST_F(BlockErrorTest, WholeOriginBlockKeepsItsData) {
  SetIndex(0);
  Start();
  On([&] {
    origin_.Deliver(File(), 0, B);
    mirror_.Deliver(File(), B, B);
    File()->m_rqReqWrite -= range(0, B);
  });
  Fail(range(2 * B, B));  // an unrelated earlier entry
  EXPECT_FALSE(Fail(range(0, B)));
  On([&] {
    EXPECT_EQ(task_.wholeOrigin, 1);
    EXPECT_TRUE(File()->m_rqReqWrite.IsContain(RangeQueue(range(0, B))));
    EXPECT_TRUE(File()->m_rqCalcedBcid.IsContain(RangeQueue(range(0, B))));
    EXPECT_FALSE(File()->m_rqReqWrite.IsRangeRelevant(range(B, B)));
    EXPECT_TRUE(Map().empty());
  });
  EXPECT_EQ(Stat("InvalidSource"), 2);
}

// No current source delivered the block: it came from disk.
TEST_F(BlockErrorTest, FailureInLoadedDataGivesTheBytesBack) {
  for (uint32_t level : {0u, 100u}) {
    SCOPED_TRACE(level);
    SetIndex(level);
    Start();
    const int64_t before = Stat("LoadErrorBytes");
    EXPECT_TRUE(Fail(range(3 * B, B)));
    On([&] {
      EXPECT_EQ(manager_->GetErrorBytes(), 0u);
      EXPECT_EQ(Map().at(range(3 * B, B)).m_correctTimes, 0u);
    });
    EXPECT_EQ(Stat("LoadErrorBytes") - before, static_cast<int64_t>(B));
  }
}

// Two resources overlap a block the origin did not touch: nobody is blamed.
TEST_F(BlockErrorTest, TwoOverlappingResourcesBlameNobody) {
  SetIndex(0);
  Start();
  On([&] {
    mirror_.Deliver(File(), B, B / 2);
    peer_.Deliver(File(), B + B / 2, B / 2);
    EXPECT_EQ(manager_->HandleNotOriginBlockError(range(B, B)), 2u);
  });
  ASSERT_EQ(task_.errorBlocks.size(), 1u);
  EXPECT_EQ(task_.errorBlocks[0].res, nullptr);
  EXPECT_EQ(mirror_.m_errorBlockCount, 0);
  EXPECT_EQ(peer_.m_errorBlockCount, 0);
}

// One other resource with the origin in part: it is blamed; whether the
// origin can fetch the block again depends on its range support.
TEST_F(BlockErrorTest, PartOriginBlockAndANonRangeOrigin) {
  SetIndex(0);
  for (bool ranges : {true, false}) {
    SCOPED_TRACE(ranges);
    task_.errorBlocks.clear();
    origin_.m_supportRange = ranges;
    Start();
    On([&] {
      origin_.Deliver(File(), 0, B + 10);
      mirror_.Deliver(File(), B + 10, B - 10);
    });
    EXPECT_FALSE(Fail(range(B, B)));
    On([&] {
      EXPECT_EQ(Map().at(range(B, B)).originCanCorrect, ranges ? 1u : 0u);
      EXPECT_FALSE(manager_->OriginRanges().IsRangeRelevant(range(B, B)));
      EXPECT_FALSE(manager_->ResourceRanges().at(&mirror_).IsRangeRelevant(range(B, B)));
    });
    ASSERT_EQ(task_.errorBlocks.size(), 1u);
    EXPECT_EQ(task_.errorBlocks[0].res, &mirror_);
    EXPECT_TRUE(mirror_.m_rqErrorRanges.IsContain(RangeQueue(range(B, B))));
  }
  EXPECT_EQ(mirror_.m_errorBlockCount, 2);
}

// Under an authoritative index the origin is blamed for blocks wholly its
// own, and from the sixth on the task hears it has too many.
TEST_F(BlockErrorTest, OriginErrorTooMuchFromTheSixthBlamedBlock) {
  SetIndex(100);
  Start();
  On([&] { origin_.Deliver(File(), 0, 8 * B); });
  for (int i = 0; i < 8; ++i) {
    EXPECT_FALSE(Fail(range(i * B, B)));
    EXPECT_EQ(task_.originTooMuch, std::max(0, i - 4)) << i;
  }
  On([&] {
    EXPECT_EQ(origin_.m_errorBlockCount, 8);
    EXPECT_EQ(Map().at(range(0, B)).source, static_cast<uint32_t>(RCF_ORIGIN));
  });
  EXPECT_EQ(Stat("OriginErrorTimes"), 8);
}

// The source bits and resource set of an authoritative check.
TEST_F(BlockErrorTest, ComeFromRecordsEverySource) {
  SetIndex(100);
  Start();
  On([&] {
    origin_.Deliver(File(), 0, 10);
    mirror_.Deliver(File(), 10, B - 10);
    peer_.Deliver(File(), B, B);
  });
  EXPECT_FALSE(Fail(range(0, 2 * B)));
  On([&] {
    const ErrorCorrectInfo& e = Map().at(range(0, 2 * B));
    EXPECT_EQ(e.source, static_cast<uint32_t>(RCF_ORIGIN | RCF_MIRROR | RCF_PHUB));
    EXPECT_EQ(e.resources, (std::set<IResource*>{&mirror_, &peer_}));
    EXPECT_EQ(origin_.m_errorBlockCount, 0);
    EXPECT_TRUE(manager_->ResourceRanges().at(&peer_).RangeQueueSize() == 0);
  });
}

// Under an authoritative index a source that filled a failed block alone is
// blamed and the task hears of it at once (it drops the source); a block
// that several sources filled names nobody, and the task hears of it with
// no source named (its dispatcher looks for the source in every such block).
TEST_F(BlockErrorTest, AuthoritativeBlameNamesTheSourceThatFilledTheBlockAlone) {
  SetIndex(100);
  Start();
  On([&] {
    mirror_.Deliver(File(), 0, B + 10);
    peer_.Deliver(File(), B + 10, B - 10);
  });
  EXPECT_FALSE(Fail(range(B, B)));
  ASSERT_EQ(task_.errorBlocks.size(), 1u);
  EXPECT_EQ(task_.errorBlocks[0].res, nullptr);
  EXPECT_EQ(task_.errorBlocks[0].r, range(B, B));
  EXPECT_FALSE(Fail(range(0, B)));
  ASSERT_EQ(task_.errorBlocks.size(), 2u);
  EXPECT_EQ(task_.errorBlocks[1].res, &mirror_);
  EXPECT_EQ(task_.errorBlocks[1].r, range(0, B));
  On([&] { EXPECT_EQ(mirror_.m_errorBlockCount, 1); });
}

// A failed block inside the externally verified ranges changes counters and
// sets only.
TEST_F(BlockErrorTest, FailureInsideExternallyCheckedChangesCountersOnly) {
  SetIndex(0);
  Start();
  On([&] {
    mirror_.Deliver(File(), 0, 2 * B);
    File()->m_rqCheckedBT = RangeQueue(range(0, 2 * B));
    File()->m_rqCalcedBcid += range(0, 2 * B);
    manager_->OnCheckBcidResult(range(0, B), 0);
    EXPECT_TRUE(Map().empty());
    EXPECT_EQ(manager_->GetErrorBytes(), 0u);
    EXPECT_FALSE(File()->m_rqCalcedBcid.IsRangeRelevant(range(0, B)));
    EXPECT_TRUE(File()->m_rqReqWrite.IsContain(RangeQueue(range(0, B))));
  });
  EXPECT_TRUE(task_.errorBlocks.empty());
  EXPECT_EQ(Stat("CheckErrorNum"), 1);
}

// An external verifier's rejection widens to whole blocks for the hashes.
TEST_F(BlockErrorTest, ExternalCheckError) {
  SetIndex(0);
  Start();
  On([&] {
    mirror_.Deliver(File(), 0, 4 * B);
    File()->m_rqCalcedBcid += range(0, 4 * B);
    EXPECT_EQ(manager_->OnExternalCheckedError(range(B + 5, B)), 0);
    EXPECT_FALSE(File()->m_rqCalcedBcid.IsRangeRelevant(range(B, 2 * B)));
    EXPECT_TRUE(File()->m_rqCalcedBcid.IsContain(RangeQueue(range(3 * B, B))));
    EXPECT_FALSE(File()->m_rqReqWrite.IsRangeRelevant(range(B + 5, B)));
    File()->m_finished = 1;
    EXPECT_EQ(manager_->OnExternalCheckedError(range(0, 5)), 0);
    File()->m_finished = 0;
  });
  EXPECT_EQ(Stat("CheckErrorNum"), 1);
  ASSERT_EQ(task_.errorBlocks.size(), 1u);
  EXPECT_EQ(task_.errorBlocks[0].res, &mirror_);
}

// The 3-CID check: silent with the default maximum 0; at 3, three matching
// blocks give one notice and a mismatch among them none.
class ThreeCidTest : public BlockErrorTest {
 protected:
  void UseMaximum(uint32_t max) {
    setting_ = SingletonEx<Setting>::CreateInstance();
    Json::Value doc;
    doc["content"]["download_play"]["uint32_origin_check_max_block_count"] = max;
    setting_->SetDocument(doc);
    external_ = SingletonEx<ExternalSetting>::CreateInstance();
    external_->Set("task", "query_by_3_cid_switch", "1");
  }
  void TearDown() override {
    BlockErrorTest::TearDown();
    if (setting_ != nullptr) SingletonEx<Setting>::DestroyInstance();
    if (external_ != nullptr) SingletonEx<ExternalSetting>::DestroyInstance();
  }
  Setting* setting_ = nullptr;
  ExternalSetting* external_ = nullptr;
};

TEST_F(ThreeCidTest, SilentByDefault) {
  Start();
  On([&] {
    manager_->SetNeedCheckByCid(true);
    EXPECT_FALSE(manager_->IsCidCheckState());
    for (int i = 0; i < 4; ++i) manager_->OnCheckBcidResult(range(i * B, B), 1);
  });
  EXPECT_EQ(task_.threeCidFinish, 0);
}

TEST_F(ThreeCidTest, OneNoticeAtTheMaximum) {
  UseMaximum(3);
  TaskIndexInfo index;  // reads the switch when made
  for (bool mismatch : {false, true}) {
    SCOPED_TRACE(mismatch);
    task_.threeCidFinish = 0;
    On([&] {
      auto manager = std::make_unique<P2spDataManager>(&task_, 7, report_, speed_, &index);
      manager->Init();
      manager->SetNeedCheckByCid(true);
      EXPECT_TRUE(manager->IsCidCheckState());
      for (int i = 0; i < 5; ++i)
        manager->OnCheckBcidResult(range(i * B, B), mismatch && i == 1 ? 0 : 1);
      manager->Uninit();
    });
    EXPECT_EQ(task_.threeCidFinish, mismatch ? 0 : 1);
    EXPECT_EQ(Stat("3CidMatchError"), mismatch ? 1 : 0);
  }
}

}  // namespace
