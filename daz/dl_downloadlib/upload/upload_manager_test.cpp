// The upload manager on an engine thread with real upload files over
// temporary files and pipes that record what they are told: the limits
// (global, outer, per task), the slot a stalled pipe gives to a newcomer,
// the file check, deferred error handling and the shut-down that waits for
// the last pipe.
#include "upload/upload_manager.h"

#include <gtest/gtest.h>

#include <json/value.h>

#include <memory>
#include <vector>

#include "upload/quota_controller.h"
#include "upload/upload_context.h"
#include "upload/upload_manager_test_util.h"
#include "utility/setting.h"
#include "utility/singleton_ex.h"

namespace upload_manager_test {

using namespace upload_test;

struct Module : UploadContext, UploadManagerEvent {
  std::vector<int32_t> inits;
  int uninits = 0;
  int opens = 0;
  int times = 0;
  bool budget = true;
  QuotaController quota;
  void AddUploadBytes(uint64_t, bool, bool, bool) override {}
  void AddUploadTime() override { ++times; }
  void OnUploadPipeOpen(bool, bool) override { ++opens; }
  bool CheckUploadControlInfo() override { return budget; }
  uint64_t GetUploadSpeed() override { return 0; }
  QuotaController* GetUploadSpeedController() override { return &quota; }
  void OnUploadManagerInit(UploadManager*, int32_t e) override { inits.push_back(e); }
  void OnUploadManagerUninit(UploadManager*) override { ++uninits; }
};

class UploadManagerTest : public SeededUploadTest {
 protected:
  void SetUp() override {
    SeededUploadTest::SetUp();
    On([&] {
      manager_ = std::make_unique<UploadManager>(&module_, &module_);
      manager_->SetStore(&store_);
      manager_->StartForTest();
      manager_->OnP2pPipeAcceptorInit(0);
    });
    ASSERT_EQ(module_.inits, std::vector<int32_t>{0});
  }
  void TearDown() override {
    On([&] { manager_.reset(); });
    SeededUploadTest::TearDown();
  }
  RecordingPipe* Offer(const std::string& gcid) {
    auto* p = NewPipe(gcid);
    manager_->AcceptPipe(p);
    return p;
  }

  Module module_;
  std::unique_ptr<UploadManager> manager_;
};

TEST_F(UploadManagerTest, LimitsAndTheFileDecideAdmission) {
  std::vector<RecordingPipe*> pipes;
  On([&] {
    for (int i = 0; i < 30; ++i) {
      pipes.push_back(Offer(gcid_));
      EXPECT_TRUE(pipes.back()->accepted);
    }
    EXPECT_EQ(module_.opens, 30);
    EXPECT_TRUE(pipes[0]->IsPureUpload());
    EXPECT_EQ(pipes[0]->GetUploadFile(), manager_->GetFileManager()->FindUploadFile(gcid_));
    RecordingPipe* p31 = Offer(gcid_);
    EXPECT_EQ(p31->rejected, 106);
    manager_->OnMaxUploadPipeLimitChanged(5);
    EXPECT_EQ(manager_->UploadingPipeCount(), 5u);
    EXPECT_EQ(deleted_, 25);
    manager_->OnMaxUploadPipeLimitChanged(-7);  // no limit: nothing closes
    EXPECT_EQ(manager_->UploadingPipeCount(), 5u);
    RecordingPipe* unknown = Offer(std::string(20, 'u'));
    EXPECT_EQ(unknown->rejected, 102);
    EXPECT_EQ(manager_->GetFileManager()->FindUploadFile(std::string(20, 'u')), nullptr);
    module_.budget = false;
    EXPECT_EQ(Offer(gcid_)->rejected, 106);
  });
}

TEST_F(UploadManagerTest, ATaskPipeWhoseFileCannotOpenIsRefused102AndNotCounted) {
  FakeTask task(gcid_);
  task.status = 2;  // finished: its file is read from the store
  tasks_.tasks = {&task};
  On([&] {
    // Task mode needs a running task.
    RecordingPipe* a = Offer(gcid_);
    EXPECT_EQ(a->rejected, 102);
    EXPECT_EQ(task.UploadPipeCount(), 0u);
  });
  tasks_.tasks.clear();
}

TEST_F(UploadManagerTest, ErrorReportedTwiceRemovesThePipeOnce) {
  RecordingPipe* p = nullptr;
  On([&] {
    p = Offer(gcid_);
    manager_->OnUploadPipeError(p, 11302);
    manager_->OnUploadPipeError(p, 11302);
    EXPECT_EQ(p->closes, 1);
    EXPECT_EQ(deleted_, 0);  // handled a loop turn later
  });
  ASSERT_TRUE(WaitUntil([&] { return deleted_ == 1; }));
  On([&] {
    EXPECT_EQ(manager_->UploadingPipeCount(), 0u);
    EXPECT_EQ(manager_->GetFileManager()->OpenFileCount(), 0u);
    EXPECT_EQ(module_.times, 1);
  });
}

TEST_F(UploadManagerTest, UninitEndsAfterTheLastPipeAndTheAcceptor) {
  On([&] {
    Offer(gcid_);
    RecordingPipe* refused = Offer(std::string(20, 'u'));
    EXPECT_EQ(refused->rejected, 102);
    EXPECT_FALSE(manager_->Uninit());
    // The acceptor never started: it went at once; every pipe closed.
    EXPECT_EQ(deleted_, 2);
    EXPECT_EQ(module_.uninits, 1);
    EXPECT_EQ(manager_->GetState(), UploadManager::kIdle);
    EXPECT_TRUE(manager_->Uninit());
  });
}

TEST_F(UploadManagerTest, TimerClosesPipesThatMayNotUploadAndStopPureUploadOnlyThePure) {
  On([&] {
    RecordingPipe* a = Offer(gcid_);
    RecordingPipe* b = Offer(gcid_);
    a->can = false;
    manager_->OnTimer(1);
    EXPECT_EQ(manager_->UploadingPipeCount(), 1u);
    b->SetPureUpload(false);
    RecordingPipe* c = Offer(gcid_);
    EXPECT_TRUE(c->IsPureUpload());
    EXPECT_EQ(manager_->StopPureUpload(path_, 4999), 9504);
    EXPECT_EQ(manager_->StopPureUpload(path_, 5000), 9000);
    EXPECT_EQ(manager_->UploadingPipeCount(), 1u);  // b stays
  });
}

TEST_F(UploadManagerTest, TimerFreesTheSlotOfAPipeWhosePeerTakesNothing) {
  On([&] {
    RecordingPipe* a = Offer(gcid_);
    RecordingPipe* b = Offer(gcid_);
    a->stalledMs = UploadManager::kDefaultStallMs - 1;
    b->stalledMs = UploadManager::kDefaultStallMs;
    manager_->OnTimer(1);
    EXPECT_EQ(manager_->UploadingPipeCount(), 1u);
    EXPECT_EQ(deleted_, 1);
    EXPECT_EQ(a->closes, 0);
    // The freed slot takes the next peer.
    RecordingPipe* c = Offer(gcid_);
    EXPECT_TRUE(c->accepted);
    EXPECT_EQ(manager_->UploadingPipeCount(), 2u);
  });
}

// Which held slot a newcomer takes once a limit is reached.
TEST(UploadSlotPreemption, TheHolderStalledLongestGivesItsSlotUp) {
  using Holder = UploadManager::SlotHolder;
  constexpr int64_t kMin = UploadManager::kPreemptStallMs;
  UploadPipe* const a = reinterpret_cast<UploadPipe*>(0xa0);
  UploadPipe* const b = reinterpret_cast<UploadPipe*>(0xb0);
  UploadPipe* const c = reinterpret_cast<UploadPipe*>(0xc0);
  struct Case {
    const char* what;
    std::vector<Holder> holders;
    bool taskFull;
    UploadPipe* chosen;
  } cases[] = {
      {"nobody holds a slot", {}, false, nullptr},
      {"every holder reads or waits on us",
       {{a, 1, -1, true}, {b, 2, 0, true}, {c, 3, -1, false}},
       false,
       nullptr},
      {"a slow reader's last chunk took just under the time",
       {{a, 1, kMin - 1, true}, {b, 2, 1000, false}},
       false,
       nullptr},
      {"stalled exactly the time", {{a, 1, 1000, true}, {b, 2, kMin, false}}, false, b},
      {"several stalled: the longest",
       {{a, 1, kMin + 10, false}, {b, 2, 60000, false}, {c, 3, kMin, true}},
       false,
       b},
      {"a slow reader beside a stalled one",
       {{a, 1, 200, true}, {b, 2, kMin + 1, true}, {c, 3, kMin - 1, true}},
       false,
       b},
      {"as long stalled: the lower pipe id",
       {{c, 7, 9000, false}, {a, 3, 9000, false}, {b, 5, 9000, false}},
       false,
       a},
      {"the task's limit: only its own pipes free a slot in it",
       {{a, 1, 60000, false}, {b, 2, kMin + 1, true}, {c, 3, 200, true}},
       true,
       b},
      {"the task's limit: its own pipes all read",
       {{a, 1, 60000, false}, {b, 2, 200, true}, {c, 3, -1, true}},
       true,
       nullptr},
      {"the global limit: any task's pipe", {{a, 1, 60000, false}, {b, 2, kMin, true}}, false, a},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UploadManager::ChoosePipeToPreempt(c.holders, kMin, c.taskFull), c.chosen) << c.what;
}

TEST_F(UploadManagerTest, AtTheLimitAStalledPipeGivesItsSlotToANewPeer) {
  On([&] {
    std::vector<RecordingPipe*> pipes;
    for (int i = 0; i < 30; ++i) pipes.push_back(Offer(gcid_));
    // Fresh holders, and slow readers, keep their slots.
    pipes[3]->stalledMs = UploadManager::kPreemptStallMs - 1;
    pipes[4]->stalledMs = 0;
    EXPECT_EQ(Offer(gcid_)->rejected, 106);
    pipes[7]->stalledMs = UploadManager::kPreemptStallMs + 5;
    pipes[9]->stalledMs = UploadManager::kPreemptStallMs + 900;
    // A pipe that gives way is closed and deleted at once: its deletion,
    // counted apart, tells which one went (it is not read again).
    int gone7 = 0, gone9 = 0;
    pipes[7]->deleted = &gone7;
    pipes[9]->deleted = &gone9;
    RecordingPipe* first = Offer(gcid_);
    EXPECT_TRUE(first->accepted);
    EXPECT_EQ(gone9, 1);
    EXPECT_EQ(deleted_, 0);  // the refused newcomer waits for its close
    RecordingPipe* second = Offer(gcid_);
    EXPECT_TRUE(second->accepted);
    EXPECT_EQ(gone7, 1);
    EXPECT_EQ(manager_->UploadingPipeCount(), 30u);
    EXPECT_EQ(Offer(gcid_)->rejected, 106);
    EXPECT_EQ(pipes[3]->closes + pipes[4]->closes, 0);
    EXPECT_EQ(module_.opens, 32);
  });
}

// With no stall time-out shorter than it, a pipe gives its slot up after
// kPreemptStallMs; with a shorter one, after that.
TEST_F(UploadManagerTest, AShorterStallTimeOutLowersTheTimeToGiveTheSlotUp) {
  Setting* setting = SingletonEx<Setting>::CreateInstance();
  struct Case {
    int64_t timeout;
    int64_t preempt;
  } cases[] = {{-1, UploadManager::kPreemptStallMs},
               {UploadManager::kDefaultStallMs, UploadManager::kPreemptStallMs},
               {3000, 3000}};
  for (const Case& c : cases) {
    Json::Value doc;
    doc["content"]["upload"]["int64_upload_pipe_stall_timeout_ms"] = Json::Int64(c.timeout);
    setting->SetDocument(doc);
    On([&] { EXPECT_EQ(manager_->GetPreemptStallMs(), c.preempt) << c.timeout; });
  }
  SingletonEx<Setting>::DestroyInstance();
}

// At a task's own limit only a stalled pipe of that task makes room; one
// serving the same file for no task does not count against it.
TEST_F(UploadManagerTest, AtATasksLimitOnlyItsOwnStalledPipeGivesWay) {
  Setting* setting = SingletonEx<Setting>::CreateInstance();
  Json::Value doc;
  doc["content"]["upload"]["int32_task_upload_pipe_num"] = 2;
  setting->SetDocument(doc);
  FakeTask task(gcid_);
  On([&] {
    // Served while no task had the file; two of them then count for it.
    RecordingPipe* pure = Offer(gcid_);
    RecordingPipe* own1 = Offer(gcid_);
    RecordingPipe* own2 = Offer(gcid_);
    task.RegisterUploadPipe(own1);
    task.RegisterUploadPipe(own2);
    tasks_.tasks = {&task};
    pure->stalledMs = 60000;
    own1->stalledMs = 200;
    EXPECT_EQ(Offer(gcid_)->rejected, 106);
    own2->stalledMs = UploadManager::kPreemptStallMs;
    // It gives way: closed and deleted at once, so its deletion tells.
    int gone = 0;
    own2->deleted = &gone;
    RecordingPipe* newcomer = Offer(gcid_);
    EXPECT_TRUE(newcomer->accepted);
    EXPECT_EQ(gone, 1);
    EXPECT_EQ(pure->closes, 0);
    EXPECT_EQ(task.UploadPipeCount(), 2u);
    EXPECT_EQ(manager_->UploadingPipeCount(), 3u);
  });
  tasks_.tasks.clear();
  On([&] { manager_.reset(); });
  SingletonEx<Setting>::DestroyInstance();
}

}  // namespace upload_manager_test
