#include "download_dispatcher/hls_download_dispatcher.h"

#include <gtest/gtest.h>

#include <memory>

#include "data_manager/task_index_info.h"
#include "download_dispatcher/dispatcher_test_fakes.h"
#include "resource/resource_test_util.h"

namespace {

class HlsDispatcherTest : public DispatcherThreadTest {
 protected:
  void SetUp() override {
    DispatcherThreadTest::SetUp();
    SetSetting("download_dispacher", "no_pipe_timeout_sec", 40);
    SetSetting("download_dispacher", "no_pipe_timeout_sec_base", 30);
  }
  void TearDown() override {
    d_.reset();
    RunPosted();
    DispatcherThreadTest::TearDown();
  }
  HLSDownloadDispatcher& Make(bool noTimeout) {
    d_ = std::make_unique<HLSDownloadDispatcher>(&dm_, &task_, 31, 30, report_, noTimeout, &index_);
    return *d_;
  }
  FakeResource* AddRes(const std::string& key, uint32_t kind) {
    auto* res = new FakeResource(key, 2, kind);
    EXPECT_EQ(d_->InsertResource(res), ResourceManager::kInserted);
    return res;
  }
  FakeDataPipe* Open(FakeResource* res, DATA_PIPE_TYPE type = DPT_HTTP) {
    res->m_pipeType = type;
    IDataPipe* pipe = nullptr;
    EXPECT_TRUE(d_->GetConnectDispatcher()->OpenPipe(res, &pipe));
    return static_cast<FakeDataPipe*>(pipe);
  }
  bool CheckAfter(int64_t seconds) {
    clock_.AdvanceMs(seconds * 1000);
    d_->UpdateDispatchInfo();
    return d_->IsNeedDispatch();
  }

  FakeHlsSubTask task_;
  FakeDispatcherDataManager dm_;
  TaskIndexInfo index_;
  std::unique_ptr<HLSDownloadDispatcher> d_;
};

TEST_F(HlsDispatcherTest, SilenceEndsOnlySubTasksWithTimeouts) {
  for (bool noTimeout : {true, false}) {
    SCOPED_TRACE(noTimeout);
    task_.finished.clear();
    Make(noTimeout);
    CheckAfter(0);
    for (int i = 0; i < 200 && task_.finished.empty(); ++i) CheckAfter(9);
    if (noTimeout) {
      EXPECT_TRUE(task_.finished.empty()) << "never ended for silence";
    } else {
      EXPECT_EQ(task_.finished, std::vector<int>{111136});
    }
  }
}

TEST_F(HlsDispatcherTest, NoPauseRuleOnlyResetDispatch) {
  Make(false);
  CheckAfter(0);
  EXPECT_TRUE(CheckAfter(250));
  d_->ResetDispatch();
  EXPECT_TRUE(CheckAfter(250)) << "a resumed sub-task starts afresh";
  EXPECT_TRUE(task_.finished.empty());
  EXPECT_FALSE(CheckAfter(300)) << "a long pause alone gives no fresh start";
  EXPECT_EQ(task_.finished, std::vector<int>{111136});
}

TEST_F(HlsDispatcherTest, AsynchronousRequestsQueueOneEvent) {
  Make(false).StartDispatcher(1000);
  d_->ForceDispatch(true);
  d_->ForceDispatch(true);
  d_->PostAsynDispatcher();
  EXPECT_EQ(d_->AsynEventManager().EventCount(), 1u);
  const int before = dm_.refreshes;
  RunPosted();
  EXPECT_EQ(dm_.refreshes, before + 1);
  EXPECT_EQ(d_->AsynEventManager().EventCount(), 0u);
  d_->ForceDispatch(true);
  EXPECT_EQ(d_->AsynEventManager().EventCount(), 1u) << "a third after it ran queues another";
}

TEST_F(HlsDispatcherTest, AnyRemovalClearsTheOriginReference) {
  Make(false);
  FakeResource* mirror = AddRes("m", RCF_MIRROR);
  FakeResource* origin = AddRes("o", RCF_ORIGIN);
  d_->RemoveResource(mirror);
  EXPECT_EQ(task_.originCleared, 1);
  d_->DeleteOriginResource();
  EXPECT_EQ(task_.originCleared, 2);
  EXPECT_TRUE(origin->m_abandoned);
  EXPECT_EQ(dm_.abandoned, std::vector<IResource*>{origin});
}

TEST_F(HlsDispatcherTest, FailuresAndMissingFiles) {
  Make(false);
  FakeResource* origin = AddRes("o", RCF_ORIGIN);
  origin->m_weight = 40;
  FakeDataPipe* ftp = Open(origin, DPT_FTP);
  d_->OnFailed(ftp, 111175);
  EXPECT_EQ(origin->m_weight, 40) << "a closed FTP connection only closes the pipe";
  EXPECT_TRUE(d_->GetDispatchInfo().m_mapPipeInfo.empty());
  d_->OnFailed(Open(origin), 500);
  EXPECT_EQ(origin->m_weight, 39);
  EXPECT_EQ(d_->GetDispatchInfo().GetResInfo(origin).failCount, 1u);
  d_->OnFailed(Open(origin), 150208);
  EXPECT_TRUE(origin->m_abandoned);
  EXPECT_EQ(origin->m_abandonReason, 1);

  FakeResource* other = AddRes("x", RCF_ORIGIN);
  d_->OnFileNotExist(Open(other));
  EXPECT_EQ(task_.finished, std::vector<int>{111149});
}

// A segment whose block failed its check is fetched again by the pipe at
// work: closing it would keep the segment's only source from reopening for
// the closing interval, and the stream would stand still meanwhile.
TEST_F(HlsDispatcherTest, AFailedBlockKeepsThePipesAtWork) {
  Make(false).StartDispatcher(1000);
  FakeResource* origin = AddRes("o", RCF_ORIGIN);
  FakeDataPipe* pipe = Open(origin);
  pipe->m_state = DPS_READING;
  d_->OnRecvData(pipe, range(0, 4096));
  RunPosted();
  const int before = dm_.refreshes;
  const size_t pipes = d_->GetDispatchInfo().m_mapPipeInfo.size();
  d_->NotifyErrorBlock(range(0, 8192));
  EXPECT_EQ(pipe->m_closeCount, 0);
  EXPECT_EQ(d_->GetDispatchInfo().m_mapPipeInfo.size(), pipes);
  EXPECT_NE(d_->GetDispatchInfo().GetPipeInfo(pipe), nullptr);
  EXPECT_EQ(d_->GetDispatchInfo().GetResInfo(origin).lastCloseTime, 0u)
      << "no closing interval starts";
  // The block is handed out again at once, not after a tick.
  EXPECT_EQ(d_->AsynEventManager().EventCount(), 1u);
  RunPosted();
  EXPECT_EQ(dm_.refreshes, before + 1);
  // The same pipe goes on bringing the segment's bytes.
  d_->OnRecvData(pipe, range(4096, 4096));
  EXPECT_EQ(task_.recvBytes, 8192u);
  EXPECT_TRUE(task_.finished.empty());
}

TEST_F(HlsDispatcherTest, OriginOnlyPairWhateverTheType) {
  Make(false);
  FakeResource* origin = AddRes("o", RCF_ORIGIN);
  FakeDataPipe* first = Open(origin);
  Open(origin);
  d_->GetDispatchInfo().m_pOriginFirstPipe = first;
  d_->SetStrategyType(DS_COMMON);
  EXPECT_EQ(d_->GetDispatchStrategy()->GetStrategyName(), "HLSDispatchStrategy");
  ASSERT_EQ(d_->GetDispatchInfo().m_mapPipeInfo.size(), 1u);
  EXPECT_EQ(d_->GetDispatchInfo().m_mapPipeInfo.begin()->first, first);
  EXPECT_EQ(Stat("OriginResourcePipeCount"), 2);
}

}  // namespace
