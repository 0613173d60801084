// The framework's upload manager on an engine thread, with real upload
// files over temporary files, an acceptor that the test reports for and
// pipes that record what they are told: the pipe limits, the budget, the
// file check, the shared quota's grants, the pure-upload counters and the
// stop that waits for the acceptor.
#include "Corvekit/framework/framework_upload_manager.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "Corvekit/framework/pure_upload_report.h"
#include "upload/upload_context.h"
#include "upload/upload_manager_test_util.h"

namespace corvekit {
namespace {

using namespace upload_test;

struct RecordingManagerOwner : UploadManagerEvent {
  std::vector<int> inits;
  int uninits = 0;
  int64_t bytesLeft = -1, timeLeft = -1;
  int starts = 0, times = 0, reevaluations = 0;
  void OnUploadManagerInit(UploadManager*, int r) override { inits.push_back(r); }
  void OnUploadManagerUninit(UploadManager*) override { ++uninits; }
  int64_t GetRemainingUploadBytes() override { return bytesLeft; }
  int64_t GetRemainingUploadTimeCost() override { return timeLeft; }
  void SetUploadStartTime() override { ++starts; }
  void AddP2pUploadTime() override { ++times; }
  uint64_t GetUploadSpeed() override { return 0; }
  void ReevaluateUpload() override { ++reevaluations; }
  ::UploadContext* GetUploadContext() override { return nullptr; }
};

class FrameworkUploadManagerTest : public SeededUploadTest {
 protected:
  void SetUp() override {
    SeededUploadTest::SetUp();
    On([&] {
      manager_ = std::make_unique<UploadManager>(&module_);
      manager_->SetStore(&store_);
      manager_->StartForTest();
      manager_->OnP2PUploadAcceptorInit(0);
      before_ = PureUploadReport::Shared().Counters();
    });
    ASSERT_EQ(module_.inits, std::vector<int>{0});
  }
  void TearDown() override {
    On([&] { manager_.reset(); });
    SeededUploadTest::TearDown();
  }
  RecordingPipe* Offer(const std::string& gcid, bool ipv6 = false) {
    auto* p = NewPipe(gcid, ipv6);
    manager_->AcceptPipe(p);
    return p;
  }

  RecordingManagerOwner module_;
  PureUploadCounters before_;
  std::unique_ptr<UploadManager> manager_;
};

TEST_F(FrameworkUploadManagerTest, ThePipeLimitsDecideAdmission) {
  On([&] {
    std::vector<RecordingPipe*> pipes;
    for (int i = 0; i < 30; ++i) pipes.push_back(Offer(gcid_));
    for (RecordingPipe* p : pipes) EXPECT_TRUE(p->accepted);
    EXPECT_TRUE(pipes[0]->IsPureUpload());
    EXPECT_EQ(module_.starts, 30);
    // The setting's default is 30: the 31st peer is turned away.
    EXPECT_EQ(Offer(gcid_)->rejected, 106);
    EXPECT_EQ(manager_->RejectedPipeCount(), 1u);
    // A smaller limit closes the pipes above it at once.
    manager_->SetMaxUploadPipeNum(2);
    EXPECT_EQ(manager_->GetUploadingPipeCount(), 2u);
    EXPECT_EQ(deleted_, 28);
    EXPECT_EQ(Offer(gcid_)->rejected, 106);
    // A negative one closes every pipe and lets the setting's limit apply.
    manager_->SetMaxUploadPipeNum(-5);
    EXPECT_EQ(manager_->GetUploadingPipeCount(), 0u);
    EXPECT_EQ(manager_->GetMaxUploadPipeNum(), 30);
    EXPECT_EQ(module_.times, 1);  // the last uploading pipe went
    EXPECT_TRUE(Offer(gcid_)->accepted);
  });
}

TEST_F(FrameworkUploadManagerTest, BudgetAndFileDecideAdmission) {
  struct Case {
    const char* name;
    int64_t bytesLeft, timeLeft;
    std::string gcid;
    int rejected;
    int reevaluations;
  };
  const std::vector<Case> cases = {
      {"budget left", -1, 5, gcid_, 0, 0},
      {"bytes used up", 0, -1, gcid_, 106, 1},
      {"time used up", 100, 0, gcid_, 106, 1},
      {"no such file", -1, -1, std::string(20, 'u'), 102, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    module_.reevaluations = 0;
    module_.bytesLeft = c.bytesLeft;
    module_.timeLeft = c.timeLeft;
    RecordingPipe* p = nullptr;
    On([&] {
      p = Offer(c.gcid);
      // The main thread decides again only after the acceptor's call.
      EXPECT_EQ(module_.reevaluations, 0);
    });
    ASSERT_TRUE(WaitUntil([&] { return module_.reevaluations == c.reevaluations; }));
    On([&] {
      EXPECT_EQ(p->rejected, c.rejected);
      EXPECT_EQ(p->accepted, c.rejected == 0);
    });
  }
  On([&] {
    EXPECT_EQ(manager_->GetUploadFileManager()->FindUploadFile(std::string(20, 'u')), nullptr);
  });
}

// An IPv6 pipe that uploads 1 MiB and closes counts as opened, over IPv6,
// and as having sent data; a pipe that sent nothing only as opened.
TEST_F(FrameworkUploadManagerTest, PipesCountForThePureUploadReport) {
  On([&] {
    RecordingPipe* six = Offer(gcid_, true);
    RecordingPipe* four = Offer(gcid_, false);
    six->Sent(1048576);
    manager_->OnUploadPipeError(six, 11302);
    manager_->OnUploadPipeError(four, 11302);
  });
  ASSERT_TRUE(WaitUntil([&] { return deleted_ == 2; }));
  On([&] {
    const PureUploadCounters& now = PureUploadReport::Shared().Counters();
    EXPECT_EQ(now.uploadPipeCount - before_.uploadPipeCount, 2u);
    EXPECT_EQ(now.ipv6UploadPipeCount - before_.ipv6UploadPipeCount, 1u);
    EXPECT_EQ(now.hadUploadBytesPipeCount - before_.hadUploadBytesPipeCount, 1u);
    EXPECT_EQ(now.hadUploadBytesIPv6PipeCount - before_.hadUploadBytesIPv6PipeCount, 1u);
    EXPECT_EQ(manager_->GetUploadingFileCount(), 0u);
  });
}

TEST_F(FrameworkUploadManagerTest, TheSharedQuotaGrantsByTheFrameworkRule) {
  struct Case {
    int64_t quota;
    uint64_t ask, granted;
    int64_t left;
  };
  const int64_t infinite = std::numeric_limits<int64_t>::min();
  const Case cases[] = {
      {3000, 6000, 6000, -3000},
      {3000, 10000, 4096, -1096},
      {20000, 10000, 10000, 10000},
      {0, 100, 0, 0},
      {infinite, 1 << 20, 1 << 20, infinite},
  };
  On([&] {
    QuotaController* quota = manager_->GetQuotaController();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.quota);
      quota->UpdateQuota(c.quota);
      EXPECT_EQ(quota->AcquireQuota(c.ask, false), c.granted);
      EXPECT_EQ(quota->Quota(), c.left);
    }
  });
}

TEST_F(FrameworkUploadManagerTest, StopEndsOnceTheAcceptorHasEnded) {
  RecordingPipe* p = nullptr;
  On([&] {
    p = Offer(gcid_);
    EXPECT_FALSE(manager_->Uninit());
    // The pipes close at once; the acceptor's end is still to come.
    EXPECT_EQ(deleted_, 1);
    EXPECT_EQ(module_.uninits, 0);
    EXPECT_FALSE(manager_->Uninit());
    // A pipe offered while stopping is refused.
    EXPECT_EQ(Offer(gcid_)->rejected, 106);
    manager_->OnP2PUploadAcceptorUninit();
  });
  ASSERT_TRUE(WaitUntil([&] { return module_.uninits == 1; }));
  On([&] {
    EXPECT_EQ(manager_->GetAcceptor(), nullptr);
    EXPECT_EQ(manager_->GetUploadFileManager(), nullptr);
  });
}

}  // namespace
}  // namespace corvekit
