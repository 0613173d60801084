// The upload manager on an engine thread with real upload files over
// temporary files and pipes that record what they are told: the limits
// (global, outer, per task), the file check, deferred error handling and
// the shut-down that waits for the last pipe.
#include "upload/upload_manager.h"

#include <gtest/gtest.h>

#include <memory>

#include "upload/quota_controller.h"
#include "upload/upload_context.h"
#include "upload/upload_manager_test_util.h"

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
    b->stalled = true;
    manager_->OnTimer(1);
    EXPECT_EQ(manager_->UploadingPipeCount(), 1u);
    EXPECT_EQ(a->stallAsked, static_cast<uint64_t>(UploadManager::kDefaultStallMs));
    EXPECT_EQ(deleted_, 1);
    // The freed slot takes the next peer.
    RecordingPipe* c = Offer(gcid_);
    EXPECT_TRUE(c->accepted);
    EXPECT_EQ(manager_->UploadingPipeCount(), 2u);
  });
}

}  // namespace upload_manager_test
