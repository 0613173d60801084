#include "bandwidth_evaluator/bandwidth_evaluator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "utility/global_info.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/slog_capture.h"
#include "utility/thread_test_util.h"
#include "utility/timer_thread_test_util.h"

namespace {

// A peer pipe that records its network-information requests; the test
// plays the transport.
class FakePeerPipe : public P2pDataPipe {
 public:
  explicit FakePeerPipe(const DataPipeContext& c)
      : P2pDataPipe(c.memoryManager, c.memoryFree, c.writeData) {}
  DATA_PIPE_TYPE GetPipeType() const override { return DATA_PIPE_TYPE(3); }
  DATA_PIPE_STATE GetPipeState() const override { return m_state; }
  int Close() override { return 0; }
  int SubOpen() override {
    m_state = DPS_CONNECTING;
    return m_openResult;
  }
  int SubChangeRanges(const RangeQueue*) override { return 0; }
  int UncompleteRanges(range*) override { return 0; }
  int RecvedRanges(RangeQueue*) override { return 0; }
  int RequestBWInfo() override {
    ++m_requests;
    return 0;
  }
  DATA_PIPE_STATE m_state = DPS_INITIAL;
  int m_openResult = 0;
  int m_requests = 0;
};

class BweTest : public ::testing::Test {
 protected:
  void SetUp() override {
    thread_ = std::make_unique<ScopedTimerThread>(&driver_);
    bwe_ = std::make_unique<BandWidthEvaluator>();
    bwe_->m_pipeFactory = [this](IResource*, IDataPipe** out, DataPipeContext context) {
      auto* pipe = new FakePeerPipe(context);
      pipe->m_openResult = nextOpenResult_;
      pipes_.push_back(pipe);
      *out = pipe;
      return 0;
    };
  }
  void TearDown() override {
    bwe_.reset();
    thread_.reset();
  }
  static P2PResourceInfo Peer(int n) {
    P2PResourceInfo info;
    char id[17];
    snprintf(id, sizeof(id), "peer%012d", n);
    info.peerId = id;
    info.dcdnPeerType = 11;
    return info;
  }
  int Offer(int n) {
    P2PResourceInfo info = Peer(n);
    return bwe_->AddAvailableResInfo(&info, 2, "gcid-gcid-gcid-gcid-", 1000, "auth");
  }
  FakePeerPipe* Current() { return static_cast<FakePeerPipe*>(bwe_->currentPipe()); }
  void Answer(uint64_t rttNs) {
    Current()->OnNetInfoAnswer("{\"rtt\":" + std::to_string(rttNs) + "}");
  }

  PalManualClock clock_;
  ScopedPalClock scoped_{&clock_};
  QJManualTimerDriver driver_{&clock_};
  std::unique_ptr<ScopedTimerThread> thread_;
  std::unique_ptr<BandWidthEvaluator> bwe_;
  std::vector<FakePeerPipe*> pipes_;  // owned by their resources
  int nextOpenResult_ = 0;
};

TEST_F(BweTest, FirstSampleSmoothsAndThresholdsFollow) {
  ASSERT_EQ(Offer(1), 0);
  EXPECT_EQ(bwe_->state(), BandWidthEvaluator::kConnecting);
  Current()->OnHandshakeSucc();
  EXPECT_EQ(bwe_->state(), BandWidthEvaluator::kMeasuring);
  EXPECT_EQ(Current()->m_requests, 1);
  // 100 ms against a smoothed 50 ms: r = 2, weight 0.2 -> 60 ms.
  Answer(100000000);
  EXPECT_EQ(bwe_->smoothedRtt(), 60000000u);
  // The thresholds are 250 ms apart, not more: the low one stays, and the
  // congestion threshold is their mean.
  EXPECT_EQ(bwe_->lowThreshold(), 50000000u);
  EXPECT_EQ(bwe_->congestionThreshold(), 175000000u);
  EXPECT_FALSE(bwe_->GetCongestionInfo());
  // The next request follows half a second after the answer.
  driver_.Advance(500);
  EXPECT_EQ(Current()->m_requests, 2);
}

// Answers come from peers: deep nesting is no measurement, on an engine
// thread's stack as on the answer path.
TEST_F(BweTest, DeeplyNestedAnswersAreNoMeasurement) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const std::vector<std::string> deep = {nested(700), nested(1000), std::string(100000, '['),
                                         "{\"rtt\":" + nested(700) + "}",
                                         "{\"x\":" + nested(1000) + ",\"rtt\":5}"};
  for (const std::string& answer : deep) {
    uint64_t rtt = 1;
    RunOnEngineThreadStack([&] { rtt = BandWidthEvaluator::ParseRtt(answer); });
    EXPECT_EQ(rtt, 0u) << answer.substr(0, 40);
  }
  EXPECT_EQ(BandWidthEvaluator::ParseRtt("{\"rtt\":5}"), 5u);
  ASSERT_EQ(Offer(1), 0);
  Current()->OnHandshakeSucc();
  const uint64_t before = bwe_->smoothedRtt();
  for (const std::string& answer : deep) Current()->OnNetInfoAnswer(answer);
  EXPECT_EQ(bwe_->smoothedRtt(), before);
  Answer(100000000);
  EXPECT_EQ(bwe_->smoothedRtt(), 60000000u);
}

TEST_F(BweTest, DefaultThresholdIs175MsAndTwoHundredIsCongested) {
  SLogCapture log;
  ASSERT_EQ(Offer(1), 0);
  Current()->OnHandshakeSucc();
  // An RTT equal to the smoothed value leaves the low threshold alone.
  Answer(50000000);
  EXPECT_EQ(bwe_->lowThreshold(), 50000000u);
  EXPECT_EQ(bwe_->congestionThreshold(), 175000000u);
  // Drive the smoothed RTT to about 200 ms.
  for (int i = 0; i < 12 && bwe_->smoothedRtt() < 200000000u; ++i) {
    driver_.Advance(500);
    Answer(200000000);
  }
  EXPECT_GE(bwe_->smoothedRtt(), 175000000u);
  EXPECT_TRUE(bwe_->GetCongestionInfo());
  // The congestion duration grows with every call while congested.
  const uint64_t first = bwe_->GetCongestionDuration();
  clock_.AdvanceMs(300);
  const uint64_t second = bwe_->GetCongestionDuration();
  EXPECT_EQ(second, first + 300);
  clock_.AdvanceMs(200);
  EXPECT_EQ(bwe_->GetCongestionDuration(), second + 200);
}

TEST_F(BweTest, CandidateQueueLimitsAndDuplicates) {
  // The first offer opens at once (not queued); fill the queue while busy.
  ASSERT_EQ(Offer(0), 0);
  for (int i = 1; i <= 20; ++i) EXPECT_EQ(Offer(i), 0) << i;
  EXPECT_EQ(bwe_->candidateCount(), 20u);
  EXPECT_EQ(Offer(21), 160106);
  EXPECT_EQ(Offer(5), 0);  // a known peer: accepted silently, not queued
  EXPECT_EQ(bwe_->candidateCount(), 20u);
  EXPECT_TRUE(bwe_->IsBWERes(Peer(5).peerId));
  EXPECT_TRUE(bwe_->IsBWEPipe(Current()->m_ullPipeId));
  EXPECT_FALSE(bwe_->IsBWEPipe(Current()->m_ullPipeId + 1000));
}

// Both forms of the evaluator: a peer offered twice is queued once; a full
// queue answers the form's code; the authorisation the peer's handshake
// sends is the latest offered, or the candidate's own.
TEST_F(BweTest, FormsQueueOnceAndChooseTheAuthorisation) {
  struct Case {
    BandWidthEvaluatorForm form;
    int fullCode;
    const char* authAfterSecondOffer;
    const char* authOfSecondPeer;
  };
  const Case cases[] = {
      {BandWidthEvaluatorForm{}, 160106, "auth-2", "auth-21"},
      {BandWidthEvaluatorForm{160006, 160007, true}, 160006, "auth-1", "auth-2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fullCode);
    BandWidthEvaluator::SetForm(c.form);
    bwe_ = std::make_unique<BandWidthEvaluator>();
    bwe_->m_pipeFactory = [this](IResource*, IDataPipe** out, DataPipeContext context) {
      auto* pipe = new FakePeerPipe(context);
      pipes_.push_back(pipe);
      *out = pipe;
      return 0;
    };
    auto offer = [&](int n, const std::string& auth) {
      P2PResourceInfo info = Peer(n);
      return bwe_->AddAvailableResInfo(&info, 2, "gcid-gcid-gcid-gcid-", 1000, auth);
    };
    ASSERT_EQ(0, offer(1, "auth-1"));  // opens at once
    ASSERT_EQ(0, offer(2, "auth-2"));
    EXPECT_EQ(0, offer(2, "auth-2"));
    EXPECT_EQ(1u, bwe_->candidateCount());
    EXPECT_EQ(c.authAfterSecondOffer, bwe_->extraData().vipCdnAuth);
    for (int i = 3; i <= 21; ++i) ASSERT_EQ(0, offer(i, "auth-" + std::to_string(i)));
    EXPECT_EQ(c.fullCode, offer(22, "auth-22"));
    // The first peer stays silent: the second takes its place.
    Current()->OnHandshakeSucc();
    driver_.Advance(2000);
    EXPECT_EQ(c.authOfSecondPeer, bwe_->extraData().vipCdnAuth);
    bwe_.reset();
  }
  BandWidthEvaluator::SetForm({});
}

TEST_F(BweTest, AnswersOfAnotherPipeAreIgnored) {
  SLogCapture log;
  ASSERT_EQ(Offer(1), 0);
  Current()->OnHandshakeSucc();
  Answer(100000000);
  const uint64_t smoothed = bwe_->smoothedRtt();
  bwe_->AddNetInfo("{\"rtt\":300000000}", Current()->m_ullPipeId + 77);
  EXPECT_EQ(bwe_->smoothedRtt(), smoothed);
  EXPECT_EQ(log.Count("invalid pipe"), 1);
  // Answers without a usable "rtt" change no estimate.
  Current()->OnNetInfoAnswer("{\"rtt\":\"x\"}");
  Current()->OnNetInfoAnswer("not json");
  EXPECT_EQ(bwe_->smoothedRtt(), smoothed);
}

TEST_F(BweTest, SilentPeerIsReplacedByTheNextCandidate) {
  ASSERT_EQ(Offer(1), 0);
  ASSERT_EQ(Offer(2), 0);
  const unsigned long long first = bwe_->currentPipeId();
  Current()->OnHandshakeSucc();
  driver_.Advance(2000);  // no answer within 2 s
  EXPECT_NE(bwe_->currentPipeId(), first);
  EXPECT_EQ(bwe_->state(), BandWidthEvaluator::kConnecting);
  EXPECT_EQ(bwe_->candidateCount(), 0u);
  EXPECT_TRUE(bwe_->IsBWEPipe(first));  // still among the recent pipes
  // A failure of the current pipe with nothing left idles the evaluator.
  bwe_->OnFailed(Current(), 1);
  EXPECT_EQ(bwe_->state(), BandWidthEvaluator::kIdle);
  EXPECT_EQ(bwe_->currentPipe(), nullptr);
}

TEST_F(BweTest, PipeThatDoesNotOpenIsRefused) {
  nextOpenResult_ = 5;
  EXPECT_EQ(Offer(1), 170009);
  EXPECT_EQ(bwe_->state(), BandWidthEvaluator::kIdle);
  bwe_->m_pipeFactory = nullptr;
  nextOpenResult_ = 0;
  EXPECT_EQ(Offer(2), 170009);  // no transport: no pipe
}

TEST_F(BweTest, StopRunAndDelayedStop) {
  ASSERT_EQ(Offer(1), 0);
  Current()->OnHandshakeSucc();
  bwe_->DelayedStop();
  driver_.Advance(5000);
  EXPECT_EQ(bwe_->state(), BandWidthEvaluator::kStopped);
  EXPECT_EQ(bwe_->currentPipe(), nullptr);
  bwe_->AddNetInfo("{\"rtt\":1}", 1);  // ignored while stopped
  bwe_->Run();
  EXPECT_EQ(bwe_->state(), BandWidthEvaluator::kIdle);  // no candidates left
  ASSERT_EQ(Offer(2), 0);
  bwe_->DelayedStop();
  bwe_->Run();  // cancels the pending stop
  driver_.Advance(6000);
  EXPECT_NE(bwe_->state(), BandWidthEvaluator::kStopped);
}

TEST_F(BweTest, HistoriesSerialise) {
  ASSERT_EQ(Offer(1), 0);
  Current()->OnHandshakeSucc();
  Answer(100000000);
  driver_.Advance(500);
  Answer(400000000);
  EXPECT_EQ(bwe_->TryToSaveBWData(), 0);
  EXPECT_EQ(bwe_->rttText(), "100,400,");
  EXPECT_EQ(bwe_->congestionText(), "0,0,");
  EXPECT_EQ(bwe_->speedText(), "0,0,");
  EXPECT_EQ(bwe_->thresholdText(), "175,175,");
  bwe_->ResetNetInfo();
  bwe_->SerializeData();
  EXPECT_EQ(bwe_->rttText(), "");
}

}  // namespace
