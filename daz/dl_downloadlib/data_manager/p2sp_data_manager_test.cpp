#include "data_manager/p2sp_data_manager.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <random>

#include "data_manager/data_manager_test_util.h"
#include "utility/json_helper.h"
#include "utility/speed_manager.h"
#include "utility/python_oracle_test_util.h"
#include "utility/string_helper.h"

namespace {

using dm_test::Content;
using dm_test::DataManagerTest;
using dm_test::DeliveringResource;
using dm_test::KiB;
using dm_test::MiB;
using dm_test::RecordingConsumer;

constexpr uint64_t B = 256 * KiB;

// Pieces of 16 to 256 KiB covering [0, size), in a seeded random order.
std::vector<range> ShuffledPieces(uint64_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<uint64_t> len(16 * KiB, 256 * KiB);
  std::vector<range> pieces;
  for (uint64_t at = 0; at < size;) {
    uint64_t n = std::min(len(rng), size - at);
    pieces.emplace_back(at, n);
    at += n;
  }
  std::shuffle(pieces.begin(), pieces.end(), rng);
  return pieces;
}

std::string ContentSha1(const fs_test::TempDir& dir, uint64_t size) {
  std::string ref = dir.Sub("ref.bin");
  fs_test::WriteFile(ref, Content(0, size));
  return storage_test::Sha1Sum(ref);
}

// CID, GCID and BCID (hex) of the content, from the hashlib oracle.
std::vector<std::string> OracleIds(const fs_test::TempDir& dir, uint64_t size) {
  std::string ref = dir.Sub("oracle.bin");
  fs_test::WriteFile(ref, Content(0, size));
  std::string script =
      "import runpy,sys\nsys.argv=['x','" + ref +
      "']\nrunpy.run_path('../data_checker/content_id_oracle.py',run_name='__main__')\n";
  auto out = RunPythonOracle(script);
  return out ? SplitOracleLines(*out) : std::vector<std::string>();
}

class P2spDataManagerTest : public DataManagerTest {
 protected:
  // Delivers the pieces through the task, letting the disk catch up every
  // few MiB so the task's memory stays bounded.
  void DeliverAll(const std::vector<range>& pieces, const std::vector<DeliveringResource*>& by,
                  std::mt19937& rng) {
    std::uniform_int_distribution<size_t> pick(0, by.size() - 1);
    uint64_t batch = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
      DeliveringResource* res = by[pick(rng)];
      On([&] { res->Deliver(File(), pieces[i].pos, pieces[i].len); });
      delivered_[res] += pieces[i];
      batch += pieces[i].len;
      if (batch >= 4 * MiB || i + 1 == pieces.size()) {
        batch = 0;
        WaitUntil([&] { return !File()->IsIOBusy(); }, 300);
      }
    }
  }

  std::map<DeliveringResource*, RangeQueue> delivered_;
};

// The main road: an origin and two other resources deliver a 64 MiB source
// in shuffled pieces; the finished file is the source, each piece reached
// the consumer, each source's ranges are booked to it, and the consumer
// hears 'S' at the end.
TEST_F(P2spDataManagerTest, ShuffledPiecesFromThreeSourcesMakeTheSource) {
  const uint64_t size = 64 * MiB;
  const uint32_t seed = 20;
  std::printf("seed=%u\n", seed);
  SingletonEx<SpeedManager>::CreateInstance();
  DeliveringResource origin("o", RCF_ORIGIN, &task_), mirror("m", RCF_MIRROR, &task_),
      peer("p", RCF_PHUB, &task_);
  RecordingConsumer play, other;
  Make(size);
  On([&] {
    manager_->UpdateVodConsumerSet(&play);
    manager_->SetDataConsumer(&other, false);
  });
  std::vector<range> pieces = ShuffledPieces(size, seed);
  std::mt19937 rng(seed);
  DeliverAll(pieces, {&origin, &mirror, &peer}, rng);
  WaitUntil([&] { return !task_.finishes.empty(); }, 300);
  fs_test::TempDir refs;
  EXPECT_EQ(storage_test::Sha1Sum(path_), ContentSha1(refs, size));
  On([&] {
    EXPECT_EQ(task_.finishes, (std::vector<std::pair<int, std::string>>{{0, ""}}));
    EXPECT_EQ(play.stops, "S");
    EXPECT_EQ(other.stops, "S");
    EXPECT_EQ(play.newData.size(), pieces.size());
    EXPECT_EQ(other.newData.size(), pieces.size());
    EXPECT_TRUE(manager_->OriginRanges().IsEqual(delivered_[&origin]));
    EXPECT_TRUE(manager_->ResourceRanges().at(&mirror).IsEqual(delivered_[&mirror]));
    EXPECT_TRUE(manager_->ResourceRanges().at(&peer).IsEqual(delivered_[&peer]));
    EXPECT_EQ(manager_->LastOriginResource(), &origin);
    EXPECT_TRUE(manager_->IsDataAllRecved());
  });
  EXPECT_EQ(SingletonEx<SpeedManager>::GetInstance()->GetDownloadBytes(), size);
  SingletonEx<SpeedManager>::DestroyInstance();
}

// A piece the file accepts only in part books only the new part; the
// consumers hear the piece as received. Two origins share one set.
TEST_F(P2spDataManagerTest, BooksWhatTheFileAccepted) {
  DeliveringResource first("o1", RCF_ORIGIN, &task_), second("o2", RCF_ORIGIN, &task_),
      mirror("m", RCF_MIRROR, &task_);
  RecordingConsumer play;
  Make(4 * B);
  On([&] {
    manager_->UpdateVodConsumerSet(&play);
    first.Deliver(File(), 0, 100 * KiB);
    EXPECT_EQ(manager_->LastOriginResource(), &first);
    mirror.Deliver(File(), 50 * KiB, 100 * KiB);
    EXPECT_TRUE(
        manager_->ResourceRanges().at(&mirror).IsEqual(RangeQueue(range(100 * KiB, 50 * KiB))));
    second.Deliver(File(), 200 * KiB, 10 * KiB);
    EXPECT_TRUE(manager_->OriginRanges().IsEqual(
        RangeQueue(std::vector<range>{range(0, 100 * KiB), range(200 * KiB, 10 * KiB)})));
    EXPECT_EQ(manager_->LastOriginResource(), &second);
    // Nothing new: nothing booked, nobody told.
    mirror.Deliver(File(), 0, 10 * KiB);
    EXPECT_EQ(play.newData.size(), 3u);
    EXPECT_EQ(play.newData[1], range(50 * KiB, 100 * KiB));
    RangeQueue missing;
    manager_->GetUncompleteRangeQueue(missing);
    RangeQueue want(range(0, 4 * B));
    want -= range(0, 150 * KiB);
    want -= range(200 * KiB, 10 * KiB);
    EXPECT_TRUE(missing.IsEqual(want));
  });
  WaitUntil([&] { return !File()->IsIOBusy(); }, 300);
}

// With data calculation turned off after the start (an HLS segment's
// manager) the whole file arrives and finishes, and nothing of it is hashed
// or verified. The manager answers no special or priority ranges.
TEST_F(P2spDataManagerTest, NoDataCalcFinishesWithoutHashing) {
  DeliveringResource origin("o", RCF_ORIGIN, &task_);
  Make(3 * B);
  On([&] {
    manager_->SetNoDataCalc();
    EXPECT_FALSE(manager_->NeedDataCalc());
    RangeQueue keep(range(1, 2));
    EXPECT_FALSE(manager_->GetSpecialUncompleteRangeQueue(keep));
    EXPECT_FALSE(manager_->GetPriorityUncompleteRangeQueue(keep));
    EXPECT_TRUE(keep.IsEqual(RangeQueue(range(1, 2))));
    origin.Deliver(File(), 0, 3 * B);
  });
  WaitUntil([&] { return !task_.finishes.empty(); }, 300);
  On([&] {
    EXPECT_EQ(task_.finishes, (std::vector<std::pair<int, std::string>>{{0, ""}}));
    EXPECT_EQ(File()->m_rqCalcedBcid.RangeQueueSize(), 0u);
    EXPECT_EQ(File()->m_rqCheckedBcid.RangeQueueSize(), 0u);
    EXPECT_TRUE(File()->m_realGcid.empty());
    bool external = true;
    EXPECT_EQ(File()->GetMixtureCheckedRange(external).RangeQueueSize(), 0u);
    EXPECT_FALSE(external);
  });
}

TEST_F(P2spDataManagerTest, WithoutASizeNothingIsMissing) {
  Make(~0ULL);
  On([&] {
    RangeQueue missing(range(0, 5));
    EXPECT_EQ(manager_->GetUncompleteRangeQueue(missing), 0);
    EXPECT_EQ(missing.RangeQueueSize(), 0u);
  });
}

// Stop tells 'U' to a copy of the list, so a consumer may leave while told;
// a failure tells 'F' and ends the task; 111091 only switches the mode.
TEST_F(P2spDataManagerTest, StopAndFailureNotices) {
  RecordingConsumer play, other;
  Make(4 * B);
  other.onStop = [&] { manager_->SetDataConsumer(&other, true); };
  On([&] {
    manager_->UpdateVodConsumerSet(&play);
    manager_->SetDataConsumer(&other, false);
    manager_->SetDataConsumer(&play, true);  // the play entry is not touched
    manager_->Stop();
    EXPECT_EQ(play.stops, "U");
    EXPECT_EQ(other.stops, "U");
    manager_->SetDataConsumer(&other, false);
    manager_->OnFileOpFinish(kDownloadFileErrToMemory, "");
    EXPECT_TRUE(manager_->IsNoDataFileMode());
    EXPECT_TRUE(task_.finishes.empty());
    manager_->OnFileOpFinish(kDownloadFileErrWrite, "No space");
    EXPECT_EQ(play.stops, "UF");
    EXPECT_EQ(other.stops, "UF");
    ASSERT_EQ(task_.finishes.size(), 1u);
    EXPECT_EQ(task_.finishes[0].first, kDownloadFileErrWrite);
    int session = 0;
    RangeQueue prior;
    play.prior = range(10, 20);
    play.session = 4;
    manager_->GetPriorRangeQueue(prior, session);
    EXPECT_TRUE(prior.IsEqual(RangeQueue(range(10, 20))));
    EXPECT_EQ(session, 4);
    manager_->UpdateVodConsumerSet(nullptr);
    manager_->GetPriorRangeQueue(prior, session);
    EXPECT_EQ(session, -1);
    EXPECT_EQ(prior.RangeQueueSize(), 0u);
  });
}

// The written ranges a config on disk claims.
RangeQueue ConfigWritten(const std::string& cfg) {
  RangeQueue out;
  Json::Value root;
  if (JsonHelper::Load(cfg, root, true) == 0 && root.isObject())
    JsonHelper::GetRangeQueue(root, "rqWrited", out);
  return out;
}

// While it lives, no file of this process may grow (as a full disk refuses
// a new file its first block): the temporary of a config save cannot be
// written. Files already written are read as before.
class FilesMayNotGrow {
 public:
  FilesMayNotGrow() {
    getrlimit(RLIMIT_FSIZE, &old_);
    oldSignal_ = signal(SIGXFSZ, SIG_IGN);
    rlimit none = old_;
    none.rlim_cur = 0;
    setrlimit(RLIMIT_FSIZE, &none);
  }
  ~FilesMayNotGrow() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, oldSignal_);
  }

 private:
  rlimit old_{};
  sighandler_t oldSignal_ = SIG_DFL;
};

// A stop records everything written. When that record cannot reach the
// disk, the task counts only what the config in place claims, which is
// where a restart goes on from: what it reports after the stop is never
// more than what is recorded.
TEST_F(P2spDataManagerTest, AStopCountsOnlyWhatItsRecordHolds) {
  struct Case {
    const char* what;
    bool refused;
    uint64_t counted;
  };
  for (const Case& c : {Case{"the record reaches the disk", false, 4 * B},
                        Case{"the disk refuses the record", true, 2 * B}}) {
    SCOPED_TRACE(c.what);
    DeliveringResource origin("o", RCF_ORIGIN, &task_);
    Make(8 * B, std::string("dl/") + (c.refused ? "refused" : "kept") + ".bin");
    const std::string cfg = DownloadFile::GetConfigName(path_);
    // The config claims the first two blocks, then two more are written.
    On([&] { origin.Deliver(File(), 0, 2 * B); });
    WaitUntil([&] { return File()->m_rqWritten.IsInnerRange(range(0, 2 * B)); }, 300);
    On([&] {
      File()->SyncWrittenNow();
      File()->saveCfg(true);
    });
    ASSERT_TRUE(ConfigWritten(cfg).IsEqual(RangeQueue(range(0, 2 * B))));
    On([&] { origin.Deliver(File(), 2 * B, 2 * B); });
    WaitUntil([&] { return File()->m_rqWritten.IsInnerRange(range(0, 4 * B)); }, 300);
    On([&] {
      std::unique_ptr<FilesMayNotGrow> full;
      if (c.refused) full = std::make_unique<FilesMayNotGrow>();
      manager_->Stop();
    });
    const RangeQueue claimed = ConfigWritten(cfg);
    EXPECT_TRUE(claimed.IsEqual(RangeQueue(range(0, c.counted)))) << RangeQueue::ToString(claimed);
    On([&] {
      uint64_t size = 0, received = 0, written = 0, speed = 0;
      manager_->GetDownloadDataInfo(size, received, written, speed);
      EXPECT_EQ(written, c.counted);
      EXPECT_EQ(received, c.counted) << "nothing beyond the record counts as received";
      RangeQueue missing;
      manager_->GetUncompleteRangeQueue(missing);
      EXPECT_TRUE(missing.IsEqual(RangeQueue(range(c.counted, 8 * B - c.counted))))
          << RangeQueue::ToString(missing);
    });
    Drop();
  }
}

// A resource flips a byte in chosen blocks; verification against the hub's
// BCID (from the hashlib oracle) names it, the blocks leave the accepted
// set, a small dispatcher has a clean resource send what is missing, and
// the file ends as the source.
TEST_F(P2spDataManagerTest, CorruptBlocksAreTracedAndFetchedAgain) {
  const uint64_t size = 12 * B + 777;
  fs_test::TempDir refs;
  std::vector<std::string> ids = OracleIds(refs, size);
  ASSERT_EQ(ids.size(), 3u);
  ASSERT_TRUE(index_.SetIndexInfo(kIndexFromHub, StringHelper::FromHex(ids[0]), true, size,
                                  StringHelper::FromHex(ids[1]), 0, StringHelper::FromHex(ids[2])));
  DeliveringResource origin("o", RCF_ORIGIN, &task_), spoiler("bad", RCF_MIRROR, &task_),
      clean("good", RCF_PHUB, &task_);
  spoiler.flipAt = {3 * B + 5, 7 * B + B - 1};
  Make(size);
  On([&] {
    origin.Deliver(File(), 0, 3 * B);
    spoiler.Deliver(File(), 3 * B, B);
    clean.Deliver(File(), 4 * B, 3 * B);
    spoiler.Deliver(File(), 7 * B, B);
    origin.Deliver(File(), 8 * B, size - 8 * B);
  });
  WaitUntil([&] { return task_.errorBlocks.size() >= 2; }, 300);
  On([&] {
    ASSERT_EQ(task_.errorBlocks.size(), 2u);
    for (const auto& e : task_.errorBlocks) EXPECT_EQ(e.res, &spoiler);
    // The two blocks are verified apart: either may be reported first.
    std::vector<uint64_t> at;
    for (const auto& e : task_.errorBlocks) {
      EXPECT_EQ(e.r.len, B);
      at.push_back(e.r.pos);
    }
    std::sort(at.begin(), at.end());
    EXPECT_EQ(at, (std::vector<uint64_t>{3 * B, 7 * B}));
    EXPECT_EQ(spoiler.m_errorBlockCount, 2);
    EXPECT_FALSE(File()->m_rqReqWrite.IsRangeRelevant(range(3 * B, B)));
    ErrorRangeMap* map = nullptr;
    manager_->GetErrorRangeMap(&map);
    EXPECT_EQ(map->size(), 2u);
  });
  // The test dispatcher: whatever is missing comes from the clean resource.
  for (int round = 0; round < 10; ++round) {
    bool done = false;
    On([&] {
      done = File()->m_finished != 0;
      RangeQueue missing;
      manager_->GetUncompleteRangeQueue(missing);
      for (const range& r : missing.Ranges()) clean.Deliver(File(), r.pos, r.len);
    });
    if (done) break;
    WaitUntil([&] { return !File()->IsIOBusy(); }, 300);
  }
  WaitUntil([&] { return !task_.finishes.empty(); }, 300);
  EXPECT_EQ(task_.finishes[0].first, 0);
  EXPECT_EQ(storage_test::Sha1Sum(path_), ContentSha1(refs, size));
  EXPECT_EQ(Stat("CheckErrorNum"), 2);
  EXPECT_EQ(Stat("CheckErrorBytes"), static_cast<int64_t>(2 * B));
}

// After a config load with errors the loaded data is verified anew once the
// hub's index is complete, or forgotten when there is no GCID to verify by.
TEST_F(P2spDataManagerTest, SetTaskSizeAfterAConfigLoadWithErrors) {
  for (bool withGcid : {false, true}) {
    SCOPED_TRACE(withGcid);
    if (withGcid) {
      ASSERT_TRUE(index_.SetIndexInfo(kIndexFromHub, std::string(20, 'c'), true, 4 * B,
                                      std::string(20, 'g'), 0, std::string(20, 'b')));
    }
    Make(~0ULL);
    On([&] {
      File()->m_rqWritten = RangeQueue(range(0, B));
      File()->m_rqReqWrite = RangeQueue(range(0, B));
      File()->m_rqCheckedBcid = RangeQueue(range(0, B));
      manager_->OnLoadCfg(111131, true);
      EXPECT_TRUE(manager_->CfgErrorFlag());
      manager_->SetTaskSize(4 * B);
      if (!withGcid) {
        EXPECT_FALSE(manager_->CfgErrorFlag());
        EXPECT_EQ(File()->m_rqReqWrite.RangeQueueSize(), 0u);
        EXPECT_EQ(File()->m_rqWritten.RangeQueueSize(), 0u);
        EXPECT_EQ(File()->m_rqCheckedBcid.RangeQueueSize(), 0u);
        return;
      }
      // Incomplete index: nothing yet, the flag waits for the next call.
      EXPECT_TRUE(manager_->CfgErrorFlag());
      EXPECT_TRUE(File()->m_rqReqWrite.IsEqual(RangeQueue(range(0, B))));
      index_.SetAllReady();
      manager_->SetTaskSize(4 * B);
      EXPECT_FALSE(manager_->CfgErrorFlag());
      EXPECT_TRUE(File()->m_rqReqWrite.IsEqual(RangeQueue(range(0, B))));
    });
    EXPECT_EQ(task_.loadCodes.back(), 111131);
  }
}

// Untrusted sources: their unverified data goes, the books follow.
TEST_F(P2spDataManagerTest, AbandonedAndInvalidSources) {
  DeliveringResource origin("o", RCF_ORIGIN, &task_), mirror("m", RCF_MIRROR, &task_),
      peer("p", RCF_PHUB, &task_);
  Make(8 * B);
  On([&] {
    origin.Deliver(File(), 0, 2 * B);
    mirror.Deliver(File(), 2 * B, 2 * B);
    peer.Deliver(File(), 4 * B, 2 * B);
    manager_->AbandonRecvedData(std::vector<IResource*>{&mirror, nullptr});
    EXPECT_FALSE(File()->m_rqReqWrite.IsRangeRelevant(range(2 * B, 2 * B)));
    EXPECT_EQ(manager_->ResourceRanges().at(&mirror).RangeQueueSize(), 0u);
    manager_->InvalidOrigin();
    EXPECT_FALSE(File()->m_rqReqWrite.IsRangeRelevant(range(0, 2 * B)));
    EXPECT_TRUE(manager_->OriginRanges().IsEqual(RangeQueue(range(0, 2 * B)))) << "stays booked";
    manager_->InvalidMultiSource();
    EXPECT_EQ(File()->m_rqReqWrite.RangeQueueSize(), 0u);
    // Dropped cache leaves the books: origin first, then resource by resource.
    RangeQueue dropped(range(B, 4 * B));
    manager_->DropResourceRangeQueue(dropped);
    EXPECT_TRUE(manager_->OriginRanges().IsEqual(RangeQueue(range(0, B))));
    EXPECT_TRUE(manager_->ResourceRanges().at(&peer).IsEqual(RangeQueue(range(5 * B, B))));
  });
  EXPECT_EQ(Stat("InvalidSource"), 2);
  WaitUntil([&] { return !File()->IsIOBusy(); }, 300);
}

// Over a caller's file the manager computes no content ids and says so.
TEST_F(P2spDataManagerTest, WithoutDataCalculationTheIdsAreZeros) {
  TaskIndexInfo index;
  On([&] {
    DownloadFile file(9, 0, nullptr, &index);
    P2spDataManager manager(&task_, 9, 0, speed_, &file);
    uint64_t size = 0;
    std::string cid, gcid, path;
    manager.GetTaskLocalFileInfo(size, cid, gcid, path);
    EXPECT_EQ(cid, "00000000000000000000");
    EXPECT_EQ(gcid, "00000000000000000000");
    manager.Uninit();
    EXPECT_EQ(manager.File(), &file) << "not owned";
  });
}

}  // namespace
