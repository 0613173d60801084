// BandWidthEvaluator: the engine-wide estimate of network congestion from
// the round-trip times that DCDN edge peers measure.
//
// While tasks exist it keeps one peer connection of its own to one candidate
// DCDN peer (the tasks offer candidates from their hub answers), asks it
// again and again for network information and keeps from the RTTs it
// reports a smoothed RTT, an adaptive congestion threshold and a congested
// state with its total duration. Its own pipes stay out of the tasks' peer
// statistics (IsBWERes, IsBWEPipe).
//
// RTTs and thresholds are in nanoseconds. States: 0 idle, 1 connecting,
// 2 measuring, 4 stopped (3 counts as 4). Engine main thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "resource/data_manager_write_data.h"
#include "data_pipe/data_pipe_events.h"
#include "resource/p2p_data_pipe.h"
#include "resource/resource.h"
#include "utility/data_memory_manager.h"
#include "utility/singleton_ex.h"
#include "utility/speed_calculator.h"
#include "utility/qj_errno.h"

class ResourceBuilder;
class SpeedControllerInjector;

struct BWEP2pResInfo {
  P2PResourceInfo info;
  uint32_t resComeFrom = 0;
  std::string gcid;
  uint64_t fileSize = 0;
  std::string vipCdnAuth;  // the candidate's own VIP CDN authorisation
};

// Where a host build's evaluator answers differently (the default: the
// engine's own). Set once before the evaluator is made.
struct BandWidthEvaluatorForm {
  int fullQueueCode = QJ_ERR_BWE_QUEUE_FULL_NODE;      // the candidate queue is full
  int builderFailCode = QJ_ERR_BWE_BUILD_FAILED_NODE;  // the resource builder made nothing
  // Each candidate's resource gets that candidate's authorisation and an
  // emptied queue answers the last builder result; otherwise the latest
  // authorisation offered serves every candidate and an emptied queue
  // answers builderFailCode.
  bool authPerCandidate = false;
};

class BandWidthEvaluator : public IDataPipeEvents,
                           public IResourceEvents,
                           public IDataMemoryManager,
                           public IDataManagerWriteData,
                           public IP2pNetInfoListener {
 public:
  enum : uint32_t { kIdle = 0, kConnecting = 1, kMeasuring = 2, kStopped = 4 };
  static constexpr size_t kHistoryLimit = 488;
  static constexpr size_t kCandidateLimit = 20;

  static void SetForm(const BandWidthEvaluatorForm& form);
  static const BandWidthEvaluatorForm& GetForm();

  BandWidthEvaluator();
  ~BandWidthEvaluator() override;
  BandWidthEvaluator(const BandWidthEvaluator&) = delete;
  BandWidthEvaluator& operator=(const BandWidthEvaluator&) = delete;

  void Init();
  void Run();
  void DelayedStop();
  void Stop();
  int AddAvailableResInfo(P2PResourceInfo* info, uint32_t resComeFrom, std::string gcid,
                          unsigned long long fileSize, std::string vipCdnAuth);
  void AddNetInfo(const std::string& json, unsigned long long pipeId) override;
  void NotifyHandshakeSucc(P2pDataPipe* pipe) override;
  bool IsBWERes(std::string key) const;
  bool IsBWEPipe(unsigned long long pipeId) const {
    if (pipeId == 0) return false;
    if (pipeId == m_curPipeId) return true;
    return std::find(m_recentPipeIds.begin(), m_recentPipeIds.end(), pipeId) !=
           m_recentPipeIds.end();
  }
  bool GetCongestionInfo() const { return m_congested; }
  uint64_t GetCongestionDuration();
  void UpdateCongestionDuration(uint64_t nowMs);
  int TryToSaveBWData();
  void ResetNetInfo();
  bool CanOpenPipe(P2pResource* res, unsigned int, unsigned int) const {
    return res != nullptr && m_state == kIdle;
  }
  void SerializeData();

  // The "rtt" of a network-information answer (0 when it has none).
  static uint64_t ParseRtt(const std::string& json);

  // The engine's instance's answer for a pipe; false without one. Inline,
  // so that the statistics need not link the evaluator.
  static bool IsBWEPipe(const IDataPipe* pipe) {
    const BandWidthEvaluator* evaluator = SingletonEx<BandWidthEvaluator>::GetInstance();
    return pipe != nullptr && evaluator != nullptr && evaluator->IsBWEPipe(pipe->m_ullPipeId);
  }

  // Whether the engine's instance owns the peer of that key (its current
  // resource or a candidate); false without one. Inline like IsBWEPipe.
  static bool IsBWEResKey(const std::string& key) {
    const BandWidthEvaluator* e = SingletonEx<BandWidthEvaluator>::GetInstance();
    if (e == nullptr) return false;
    if (e->m_curRes != nullptr && e->m_curRes->m_resKey == key) return true;
    for (const BWEP2pResInfo* candidate : e->m_candidates)
      if (candidate->info.peerId == key) return true;
    return false;
  }

  // IDataPipeEvents
  void OnFailed(IDataPipe* pipe, int error) override;
  // IDataMemoryManager
  bool CanAllocDataBuffer(unsigned size) override;
  int32_t AllocDataBuffer(char** out, unsigned size, int noQuota, const char* file,
                          int line) override;
  void RegisterDataMemoryEvent(IDataMemoryEvent*) override {}
  void UnregisterDataMemoryEvent(IDataMemoryEvent*) override {}
  // IDataManagerWriteData: received payload is dropped at once.
  void OutputDataAndReleaseBuffer(IResource* resource, char** buffer, uint64_t position,
                                  uint32_t length) override;

  // The transport's maker of peer pipes, installed on every resource the
  // evaluator builds (without one no pipe opens).
  ResourcePipeFactory m_pipeFactory;
  // Where the evaluator's buffers are accounted; the task manager hands out
  // the id.
  static uint64_t (*s_newTaskId)();

  uint32_t state() const { return m_state; }
  uint64_t smoothedRtt() const { return m_smoothedRtt; }
  uint64_t congestionThreshold() const { return m_congestionThreshold; }
  uint64_t lowThreshold() const { return m_lowThreshold; }
  uint64_t highThreshold() const { return m_highThreshold; }
  size_t candidateCount() const { return m_candidates.size(); }
  unsigned long long currentPipeId() const { return m_curPipeId; }
  P2pDataPipe* currentPipe() const { return m_curPipe; }
  const std::string& rttText() const { return m_rttText; }
  // The texts the current peer's handshake sends.
  const ResourceExtraData& extraData() const { return m_extraData; }
  const std::string& congestionText() const { return m_congestionText; }
  const std::string& speedText() const { return m_speedText; }
  const std::string& thresholdText() const { return m_thresholdText; }

 private:
  static void OnTimer(uint64_t id, void* user1, void* user2);
  void HandleTimeout(uint64_t id);
  int BuildResource(BWEP2pResInfo* candidate);
  int TryToCreatePipe(P2pResource* res);
  void TryToRequestBWInfo();
  // Takes candidates from the front until one builds and opens; true then.
  bool OpenNextCandidate(bool onlyOne);
  void DeleteCurrent();
  void StartTimer(uint64_t& id, uint32_t ms);
  void CancelTimer(uint64_t& id);
  void UpdateSmoothedRtt(uint64_t sample);
  void UpdateThresholds();
  void UpdateCongestion();
  template <class T>
  static void Push(std::deque<T>& history, T value) {
    history.push_back(value);
    while (history.size() > kHistoryLimit) history.pop_front();
  }

  bool m_estimate = true;
  bool m_fullStat = false;
  uint64_t m_lowThreshold = 50000000;
  uint64_t m_highThreshold = 300000000;
  uint64_t m_congestionThreshold = 300000000;
  uint64_t m_smoothedRtt = 50000000;
  bool m_congested = false;
  std::deque<uint64_t> m_rttHistory;
  std::deque<uint64_t> m_thresholdHistory;
  std::deque<uint32_t> m_congestionHistory;
  std::deque<uint64_t> m_speedHistory;
  std::string m_rttText;
  std::string m_thresholdText;
  std::string m_congestionText;
  std::string m_speedText;
  uint64_t m_answerTimer = 0;
  uint64_t m_sampleTimer = 0;
  uint64_t m_stopTimer = 0;
  uint64_t m_congestionStartMs = 0;
  uint64_t m_congestionDurationMs = 0;
  uint32_t m_state = kIdle;
  unsigned long long m_curPipeId = 0;
  P2pDataPipe* m_curPipe = nullptr;
  P2pResource* m_curRes = nullptr;
  std::list<BWEP2pResInfo*> m_candidates;
  uint64_t m_ownTaskId = 0;
  std::unique_ptr<SpeedCalculator> m_speed;
  std::unique_ptr<SpeedControllerInjector> m_injector;
  std::unique_ptr<ResourceBuilder> m_builder;
  std::vector<unsigned long long> m_recentPipeIds;
  ResourceExtraData m_extraData;
  TaskMemoryFree m_memoryFree;
};
