// A whole download on the manual clock: the P2SP dispatcher in its common
// mode against fake pipes that connect, move bytes at their source's speed
// and report, as the engine's pipes do.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "data_manager/task_index_info.h"
#include "download_dispatcher/dispatcher_test_fakes.h"
#include "download_dispatcher/p2sp_download_dispatcher.h"
#include "resource/resource_test_util.h"

namespace {

constexpr uint64_t kMiB = 1ull << 20;
constexpr uint64_t kFileSize = 128 * kMiB;
constexpr uint64_t kUnit = 128 * 1024;  // bytes per second
constexpr int64_t kStepMs = 100;

class DownloadSimulationTest : public DispatcherThreadTest {
 protected:
  struct Source {
    FakeResource* res = nullptr;
    uint64_t speed = 0;  // per pipe
    bool failing = false;
    uint64_t bytes = 0;
    std::vector<int64_t> opens;  // ms of each new pipe seen
  };
  struct PipeState {
    size_t seen = 0;
    range current;
    uint64_t pos = 0;
  };

  void TearDown() override {
    d_.reset();
    RunPosted();
    DispatcherThreadTest::TearDown();
  }

  Source& Add(const std::string& key, uint32_t kind, uint64_t speed, bool failing = false) {
    auto* res = new FakeResource(key, 2, kind);
    EXPECT_EQ(d_->InsertResource(res), ResourceManager::kInserted);
    Source& s = sources_[res];
    s.res = res;
    s.speed = speed;
    s.failing = failing;
    return s;
  }

  bool IsOpen(IDataPipe* pipe, uint64_t id) {
    auto& pipes = d_->GetDispatchInfo().m_mapPipeInfo;
    return pipes.count(pipe) != 0 && pipe->m_ullPipeId == id;
  }

  // One step of every pipe, then the clock moves on (ticks fire).
  void Step() {
    std::vector<std::pair<FakeDataPipe*, IResource*>> pipes;
    for (auto& entry : d_->GetDispatchInfo().m_mapPipeInfo)
      pipes.emplace_back(static_cast<FakeDataPipe*>(entry.first), entry.second.resource);
    for (auto& [pipe, res] : pipes) {
      const uint64_t id = pipe->m_ullPipeId;
      if (!IsOpen(pipe, id)) continue;
      Source& src = sources_[res];
      PipeState& st = states_[id];
      if (pipe->m_state == DPS_CONNECTING) {
        if (st.seen == 0 && st.pos == 0) src.opens.push_back(clock_.NowMs());
        st.pos = 1;  // marks the opening as seen
        if (src.failing) {
          ++res->m_requestFailCount;  // as the resource counts its own failures
          d_->OnFailed(pipe, 500);
          continue;
        }
        pipe->m_state = DPS_CONNECTED;
        d_->OnOpen(pipe);
        continue;
      }
      if (pipe->m_assigned.size() != st.seen) {
        st.seen = pipe->m_assigned.size();
        const RangeQueue& q = pipe->m_assigned.back();
        if (q.RangeQueueSize() == 0 || q.Ranges(0).empty()) continue;
        const range r = q.Ranges(0);
        st.current = range::from_to(r.pos, std::min(r.end(), kFileSize));
        st.pos = st.current.pos;
        pipe->m_state = DPS_READING;
      }
      if (pipe->m_state != DPS_READING) continue;
      const uint64_t n = std::min(src.speed * kStepMs / 1000, st.current.end() - st.pos);
      const range got(st.pos, n);
      RangeQueue already;
      dm_.recved.SameTo(got, already);
      duplicates_ += already.AllRangeLength();
      dm_.Receive(got);
      src.bytes += n;
      pipe->m_totalRecvBytes += n;
      res->m_recvBytes += n;
      pipe->m_speedCalculator.AddBytes(n);
      st.pos += n;
      d_->OnRecvData(pipe, got);
      if (!IsOpen(pipe, id)) continue;
      if (st.pos >= st.current.end()) {
        pipe->m_state = DPS_IDLE;
        d_->OnAllDataRecved(pipe, st.current);
      }
    }
    driver_.Advance(kStepMs);
    RunPosted();
  }

  FakeP2spTask task_;
  FakeDispatcherDataManager dm_;
  TaskIndexInfo index_;
  std::unique_ptr<P2spDownloadDispatcher> d_;
  std::map<IResource*, Source> sources_;
  std::map<uint64_t, PipeState> states_;
  uint64_t duplicates_ = 0;
};

TEST_F(DownloadSimulationTest, OriginAndMirrorsCompleteTheFile) {
  index_.SetOriginFileSize(kFileSize);
  dm_.size = kFileSize;
  dm_.uncomplete = RangeQueue(range(0, kFileSize));
  d_ = std::make_unique<P2spDownloadDispatcher>(&dm_, 41, 0, report_, &task_, &index_);
  Source& origin = Add("origin", RCF_ORIGIN, 4 * kUnit);
  Source& fast = Add("mirror-4", RCF_MIRROR, 4 * kUnit);
  Source& middle = Add("mirror-2", RCF_MIRROR, 2 * kUnit);
  Source& slow = Add("mirror-1", RCF_MIRROR, 1 * kUnit);
  Source& broken = Add("mirror-broken", RCF_MIRROR, 8 * kUnit, true);
  d_->StartDispatcher(1000);

  int steps = 0;
  while (dm_.uncomplete.RangeQueueSize() != 0 && steps < 3000) {
    Step();
    ++steps;
  }
  ASSERT_EQ(dm_.uncomplete.RangeQueueSize(), 0u) << "the download did not end";
  EXPECT_EQ(dm_.recved.AllRangeLength(), kFileSize) << "every byte received";
  EXPECT_TRUE(task_.finished.empty());

  EXPECT_GT(origin.bytes, 0u);
  EXPECT_GT(fast.bytes, middle.bytes);
  EXPECT_GT(middle.bytes, slow.bytes);
  EXPECT_GT(slow.bytes, 0u);
  EXPECT_EQ(broken.bytes, 0u) << "a source whose pipes fail carries nothing";
  EXPECT_GT(duplicates_, 0u) << "the slow tail is raced";
  EXPECT_LT(duplicates_, kFileSize / 10) << "racing stays small";

  // The broken mirror is retried, each time only after its close interval
  // (10 s) and a back-off growing with its failures (1 s each, at most 30 s).
  ASSERT_GE(broken.opens.size(), 2u);
  for (size_t i = 1; i < broken.opens.size(); ++i) {
    const int64_t gap = broken.opens[i] - broken.opens[i - 1];
    const int64_t backoff = std::min<int64_t>(static_cast<int64_t>(i) * 1000, 30000);
    EXPECT_GE(gap, 10000) << i;
    EXPECT_LE(gap, 10000 + backoff + 2000) << i;
  }
  d_->StopDispatcher();
}

}  // namespace
