#include "data_manager/read_download_file.h"

#include <gtest/gtest.h>

#include <atomic>

#include "data_manager/config_saves.h"
#include "data_manager/data_manager_test_util.h"

namespace {

using dm_test::Content;
using dm_test::DataManagerTest;
using dm_test::DeliveringResource;
using dm_test::KiB;

constexpr uint64_t B = 256 * KiB;

// Records what a reader's caller hears.
struct ReadRecorder : IReadDownloadFileCallback {
  struct Done {
    int64_t id;
    int32_t result;
    void* user;
    RangeQueue got;
  };
  std::vector<Done> reads;
  std::string events;  // 'r' per read completion, 'R' per refresh

  void OnDownloadFileRead(int64_t id, CompleteParam* p) override {
    reads.push_back({id, p->result, p->user, p->gotRanges});
    events += 'r';
  }
  void OnDownloadFileRefresh() override { events += 'R'; }
};

// The play server's provider as it will be built: a reader that is a
// consumer of the task. It wants [want.pos, want.end()); it reads what
// canRead0 offers and, for the rest, waits for NoticeNewData.
class PlayServerStandIn : public ReadDownloadFile,
                          public IDataConsumer,
                          public IReadDownloadFileCallback {
 public:
  explicit PlayServerStandIn(DownloadFile* file, range want)
      : ReadDownloadFile(file), m_want(want), m_out(want.len, '\0') {}

  void Pump() {
    if (m_reading || m_next >= m_want.end()) return;
    range avail = canRead0(range::from_to(m_next, m_want.end()));
    // Only a piece at the read position is served; a later one waits.
    if (avail.len == 0 || avail.pos != m_next) return;
    m_reading = true;
    ASSERT_GE(reqRead(&m_out[m_next - m_want.pos], avail, this, nullptr), 0);
  }
  bool Done() const { return m_next >= m_want.end(); }
  const std::string& Out() const { return m_out; }
  int notices = 0;

  void OnDownloadFileRead(int64_t, CompleteParam* p) override {
    m_reading = false;
    ASSERT_EQ(p->result, 0);
    ASSERT_EQ(p->gotRanges.RangeQueueSize(), 1u);
    ASSERT_EQ(p->gotRanges.Ranges(0),
              range(static_cast<uint64_t>(p->pos), static_cast<uint64_t>(p->len)));
    m_next = static_cast<uint64_t>(p->pos + p->len);
    Pump();
  }
  void OnDownloadFileRefresh() override {}

  bool IsPreopen() override { return false; }
  uint64_t Duration() override { return 0; }
  range PriorRange() override { return range::from_to(m_next, m_want.end()); }
  int PriorSessionId() override { return 1; }
  void NoticeNewData(const range& r) override {
    ++notices;
    if (r.pos <= m_next && r.end() > m_next) Pump();
  }
  void NoticeTaskStop(TaskStopType) override {}
  void NoticeDataDrop() override {}

 private:
  range m_want;
  std::string m_out;
  uint64_t m_next = m_want.pos;
  bool m_reading = false;
};

class ReadDownloadFileTest : public DataManagerTest {
 protected:
  DeliveringResource origin_{"o", RCF_ORIGIN, &task_};
};

TEST_F(ReadDownloadFileTest, ThePlayServerReadsWhatIsThereAndWaitsForTheRest) {
  const uint64_t size = 8 * B;
  Make(size);
  std::unique_ptr<PlayServerStandIn> play;
  On([&] {
    origin_.Deliver(File(), 0, B);
    play = std::make_unique<PlayServerStandIn>(File(), range(B / 2, 4 * B));
    manager_->UpdateVodConsumerSet(play.get());
    EXPECT_EQ(play->canRead0(range(B / 2, 4 * B)), range(B / 2, B / 2));
    play->Pump();
  });
  WaitUntil([&] { return play->PriorRange().pos == B; }, 300);
  // The rest arrives out of order, the piece at the read position last.
  for (uint64_t at : {3 * B, 4 * B, 2 * B, B}) {
    On([&] { origin_.Deliver(File(), at, B); });
    WaitUntil([&] { return !File()->IsIOBusy(); }, 300);
  }
  WaitUntil([&] { return play->Done(); }, 300);
  EXPECT_EQ(play->Out(), Content(B / 2, 4 * B));
  On([&] {
    manager_->UpdateVodConsumerSet(nullptr);
    play.reset();
    // The task's file outlives the reader.
    origin_.Deliver(File(), 5 * B, size - 5 * B);
  });
  WaitUntil([&] { return !task_.finishes.empty(); }, 300);
  EXPECT_EQ(task_.finishes[0].first, 0);
}

TEST_F(ReadDownloadFileTest, SwitchingCancelsReadsThenRefreshesOnce) {
  Make(4 * B);
  On([&] { origin_.Deliver(File(), 0, 2 * B); });
  WaitUntil([&] { return !File()->IsIOBusy(); }, 300);
  ReadRecorder rec;
  std::string a(B, '\0'), b(B, '\0');
  int userA = 0, userB = 0;
  On([&] {
    ReadDownloadFile reader(File());
    EXPECT_EQ(reader.fileName(), path_);
    ASSERT_GE(reader.reqRead(&a[0], range(0, B), &rec, &userA), 0);
    ASSERT_GE(reader.reqRead(&b[0], range(B, B), &rec, &userB), 0);
    reader.cancelRead(123456);  // not pending: nothing
    reader.changeToRunningTask(File());
    EXPECT_EQ(rec.events, "rrR");
    ASSERT_EQ(rec.reads.size(), 2u);
    EXPECT_EQ(rec.reads[0].result, 9981);
    EXPECT_EQ(rec.reads[0].user, &userA);
    EXPECT_EQ(rec.reads[1].result, 9981);
    EXPECT_EQ(rec.reads[1].user, &userB);
    EXPECT_TRUE(reader.isAttached());
    EXPECT_FALSE(reader.ownsDownloadFile());
    // A cancelled read is not heard of.
    int64_t id = reader.reqRead(&a[0], range(0, B), &rec, nullptr);
    reader.cancelRead(id);
  });
  WaitUntil([&] { return !File()->IsIOBusy(); }, 300);
  On([&] { EXPECT_EQ(rec.events, "rrR"); });
}

// The task stops: the reader goes on through a download file of its own,
// loaded from the task's config.
TEST_F(ReadDownloadFileTest, ChangeToNoneTaskReadsThroughItsOwnFile) {
  Make(4 * B);
  On([&] { origin_.Deliver(File(), B, 2 * B); });
  WaitUntil([&] { return File()->m_rqWritten.IsInnerRange(range(B, 2 * B)); }, 300);
  ReadRecorder rec;
  std::unique_ptr<ReadDownloadFile> reader;
  std::string out(2 * B, '\0');
  On([&] {
    reader = std::make_unique<ReadDownloadFile>(File());
    manager_->Stop();
    reader->changeToNoneTask();
    EXPECT_TRUE(reader->ownsDownloadFile());
    EXPECT_EQ(reader->getFileSize(), 4 * B);
    EXPECT_EQ(reader->canRead0(range(0, 4 * B)), range(B, 2 * B));
    ASSERT_GE(reader->reqRead(&out[0], range(B, 2 * B), &rec, nullptr), 0);
  });
  WaitUntil([&] { return !rec.reads.empty(); }, 300);
  EXPECT_EQ(rec.reads[0].result, 0);
  EXPECT_EQ(out, Content(B, 2 * B));
  On([&] { reader.reset(); });
}

TEST_F(ReadDownloadFileTest, AFinishedFileWithoutConfigReadsWhole) {
  const uint64_t size = 3 * B + 11;
  std::string path = dir_.Sub("done.mkv");
  fs_test::WriteFile(path, Content(0, size));
  ReadRecorder rec;
  std::unique_ptr<ReadDownloadFile> reader;
  std::string out(size, '\0');
  On([&] {
    reader = std::make_unique<ReadDownloadFile>(path);
    ASSERT_TRUE(reader->isAttached());
    EXPECT_TRUE(reader->hasFileSize());
    EXPECT_EQ(reader->getFileSize(), size);
    EXPECT_TRUE(reader->ownedDataRanges().IsEqual(RangeQueue(range(0, size))));
    RangeQueue written, checked, reliable;
    reader->writedRanges(written);
    reader->checkedRanges(checked);
    reader->reliableRanges(reliable);
    EXPECT_TRUE(written.IsEqual(RangeQueue(range(0, size))));
    EXPECT_TRUE(checked.IsEqual(RangeQueue(range(0, size))));
    EXPECT_TRUE(reliable.IsEqual(RangeQueue(range(0, size))));
    ASSERT_GE(reader->reqRead(&out[0], range(0, size), &rec, nullptr), 0);
  });
  WaitUntil([&] { return !rec.reads.empty(); }, 300);
  EXPECT_EQ(out, Content(0, size));
  On([&] { reader.reset(); });
}

// Steps of this test's own that keep eng_fs's syncers for ordinary steps
// busy until released, so that an ordinary step queued behind them (the
// removal of a finished task's config) waits.
struct SyncersHeld {
  TestLatch release;
  std::atomic<int> holding{0};
  std::atomic<int> answered{0};
  static void Hold(FsFileIo*, void* arg) {
    auto* self = static_cast<SyncersHeld*>(arg);
    ++self->holding;
    self->release.Wait();
  }
  static void Answer(int32_t, void* arg, const void*) {
    ++static_cast<SyncersHeld*>(arg)->answered;
  }
};

// The finish takes the config away before it is reported, without waiting
// for held syncers, even while the save of the first half may still be
// syncing or renaming on the syncer kept for saves; a reader made at that
// moment reads the whole file, not the part the config last claimed, and
// nothing brings the config back.
TEST_F(ReadDownloadFileTest, AReaderRightAfterTheFinishReadsTheWholeFile) {
  const uint64_t size = 8 * B;
  Make(size);
  On([&] { origin_.Deliver(File(), 0, 4 * B); });
  WaitUntil([&] { return File()->m_rqWritten.IsInnerRange(range(0, 4 * B)); }, 300);
  // The config claims the first half.
  On([&] {
    File()->SyncWrittenNow();
    File()->saveCfg(true);
  });
  const std::string cfg = DownloadFile::GetConfigName(path_);
  SyncersHeld held;
  On([&] {
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(qj_run_on_syncer(qj_get_thread_file_system(), SyncersHeld::Hold, &held, false,
                                 SyncersHeld::Answer, &held, nullptr),
                0);
    }
  });
  WaitUntil([&] { return held.holding.load() == 2; });
  On([&] { origin_.Deliver(File(), 4 * B, 4 * B); });
  WaitUntil([&] { return !task_.finishes.empty(); }, 300);
  ASSERT_EQ(task_.finishes[0].first, 0);
  EXPECT_FALSE(ConfigSaves::Waiting(cfg)) << "a step of the config outlived the finish";
  EXPECT_FALSE(fs_test::Exists(cfg)) << "the config outlived the finish's report";

  ReadRecorder rec;
  std::unique_ptr<ReadDownloadFile> reader;
  std::string out(size, '\0');
  On([&] {
    reader = std::make_unique<ReadDownloadFile>(path_);
    ASSERT_TRUE(reader->isAttached());
    EXPECT_EQ(reader->getFileSize(), size);
    EXPECT_TRUE(reader->ownedDataRanges().IsEqual(RangeQueue(range(0, size))))
        << RangeQueue::ToString(reader->ownedDataRanges());
    ASSERT_GE(reader->reqRead(&out[0], range(0, size), &rec, nullptr), 0);
  });
  EXPECT_FALSE(fs_test::Exists(cfg));
  held.release.Open();
  WaitUntil([&] { return !rec.reads.empty() && held.answered.load() == 2; });
  EXPECT_EQ(rec.reads[0].result, 0);
  EXPECT_TRUE(out == Content(0, size));
  On([&] { reader.reset(); });
  WaitUntil([] { return ConfigSaves::Outstanding() == 0; });
  EXPECT_FALSE(fs_test::Exists(cfg)) << "a late save brought the config back";
}

TEST_F(ReadDownloadFileTest, NeitherConfigNorDataLeavesItDetached) {
  ReadRecorder rec;
  char buf[16];
  On([&] {
    ReadDownloadFile reader(dir_.Sub("missing.mkv"));
    EXPECT_FALSE(reader.isAttached());
    EXPECT_FALSE(reader.hasFileSize());
    EXPECT_EQ(reader.getFileSize(), ~0ULL);
    EXPECT_EQ(reader.reqRead(buf, range(0, 16), &rec, nullptr), -1);
    EXPECT_EQ(reader.canRead0(range(0, 16)), range(0, 0));
    EXPECT_EQ(reader.ownedDataRanges().RangeQueueSize(), 0u);
    RangeQueue untouched(range(1, 2));
    reader.writedRanges(untouched);
    EXPECT_TRUE(untouched.IsEqual(RangeQueue(range(1, 2))));
    ReadDownloadFile none;
    EXPECT_EQ(none.reqRead(buf, range(0, 16), &rec, nullptr), -1);
  });
  EXPECT_TRUE(rec.reads.empty());
}

TEST_F(ReadDownloadFileTest, CanRead0SkipsAHole) {
  Make(8 * B);
  On([&] {
    origin_.Deliver(File(), 2 * B, B);
    origin_.Deliver(File(), 5 * B, B);
    ReadDownloadFile reader(File());
    EXPECT_EQ(reader.canRead0(range(B, 6 * B)), range(2 * B, B));
    EXPECT_EQ(reader.canRead0(range(2 * B + 10, B)), range(2 * B + 10, B - 10));
    EXPECT_EQ(reader.canRead0(range(0, B)), range(0, 0));
  });
  WaitUntil([&] { return !File()->IsIOBusy(); }, 300);
}

// The play server's file sender reads what inDataFileAt gives straight from
// the data file: every byte whose write has completed, synced or not, and
// nothing still in the engine's memory or on its way to the file.
TEST_F(ReadDownloadFileTest, InDataFileAtGivesCompletedWritesOnly) {
  Make(8 * B);
  On([&] { origin_.Deliver(File(), 0, B); });
  WaitUntil([&] { return File()->m_rqWritten.IsInnerRange(range(0, B)); }, 300);
  On([&] {
    // As before the first sync after the write.
    File()->m_rqSynced.Clear();
    origin_.Deliver(File(), 2 * B, B);
    ReadDownloadFile reader(File());
    // The write of [2B, 3B) was started just now: its answer comes on this
    // thread, after this block, so it is accepted but not yet written.
    EXPECT_EQ(reader.canRead0(range(2 * B, B)), range(2 * B, B));
    struct Case {
      range ask;
      range want;
    };
    const Case cases[] = {
        {range(0, B), range(0, B)},                  // written, not synced
        {range(B / 2, 4 * B), range(B / 2, B / 2)},  // up to the first gap
        {range(B, B), range(0, 0)},                  // never delivered
        {range(2 * B, B), range(0, 0)},              // write under way
        {range(2 * B - 1, 2), range(0, 0)},          // starts in a gap
        {range(0, 0), range(0, 0)},
    };
    for (const Case& c : cases) {
      EXPECT_EQ(reader.inDataFileAt(c.ask), c.want) << c.ask.pos << "+" << c.ask.len;
    }
    ReadDownloadFile none;
    EXPECT_EQ(none.inDataFileAt(range(0, B)), range(0, 0));
  });
  WaitUntil([&] { return File()->m_rqWritten.IsInnerRange(range(2 * B, B)); }, 300);
  On([&] {
    ReadDownloadFile reader(File());
    EXPECT_EQ(reader.inDataFileAt(range(2 * B, 2 * B)), range(2 * B, B));
  });
}

}  // namespace
