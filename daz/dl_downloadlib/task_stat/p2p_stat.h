// P2pStat: the engine-wide collector of peer-to-peer measurements. Between
// two reports it gathers, under fixed keys, the counters of the peer
// transport (NAT check, UPnP, ping server, super nodes), of outgoing
// connection attempts, of the peer-wire protocol on both sides, of incoming
// pipes, the upload module and QSDN, the error codes of broken connections
// and the types of the peers met; then sends all of it as one "SdkP2pStat"
// event on the engine's statistics channel and starts a new period. It also
// keeps per-task copies of some counters (by report id) that the task takes
// into its own report when it stops.
//
// One process-wide instance (SingletonEx<P2pStat>), used on the download
// library's main thread only; its timers are that thread's.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "task_stat/p2p_pipe_stat_sink.h"

struct PtlGlobalStat;
class PTLInstance;

// It is also where the peer pipes' counters go (P2pPipeStatSink): the
// instance installs itself there for its life.
class P2pStat : public P2pPipeStatSink {
 public:
  // A peer resource's record for the current period.
  struct ResStat {
    std::string resId;
    int32_t refs = 0;
    std::map<std::string, int64_t> once;
    std::map<std::string, int64_t> summed;
    std::map<uint8_t, bool> peerTypes;
  };
  typedef std::map<std::string, int64_t> IntMap;
  typedef std::map<std::string, std::string> TextMap;

  P2pStat();
  ~P2pStat() override;
  P2pStat(const P2pStat&) = delete;
  P2pStat& operator=(const P2pStat&) = delete;

  void Init();
  void InitPtlStat();
  void InitP2pStat();
  void InitQsdnStat();
  void UnInit();
  void Report(bool final);
  // Timer callback: clears the delayed report and reports.
  static void OnDelayReport(uint64_t timerId, void* self, void* unused);

  void AddStat(const std::string& key, const std::string& value, bool = false);
  void AddStat(const std::string& key, int64_t value, bool add, bool = false);
  void AddStat(const std::string& key, int64_t value, bool add, uint64_t reportId, bool);
  void AddStat(const std::string& key, const std::string& value, uint64_t reportId, bool);
  void AddStatByReportId(const std::string& key, int64_t value, bool add, uint64_t reportId,
                         bool = false);
  void AddStatByReportId(const std::string& key, const std::string& value, uint64_t reportId,
                         bool = false);

  void StartResStat(const std::string& resId);
  void StopResStat(const std::string& resId);
  void StartPipeStat(uint64_t pipeId, const std::string& resId);
  void StopPipeStat(uint64_t pipeId);
  void OnAllPipeRelease();
  void AddPipeStat(uint64_t pipeId, const std::string& key, int64_t value, bool once);
  void AddPipeStat(uint64_t pipeId, const std::string& key, int64_t value, bool once,
                   uint64_t reportId);
  void AddPipePeerTypeStat(uint64_t pipeId, uint8_t peerType, bool success) override;
  void AddResErrorStat(const std::string& resId, int32_t code, bool ipv4);
  void AddP2pHandShakeErrorStat(int32_t code, uint64_t reportId) override;

  // P2pPipeStatSink
  void AddProtocolStat(const std::string& key, int64_t value, uint64_t reportId) override;
  void AddPipeCounter(uint64_t pipeId, const std::string& key, bool once,
                      uint64_t reportId) override;
  void AddStrategyPipeStat(int state, uint64_t reportId, uint32_t strategy,
                           uint64_t pipeId) override;
  void AddStrategyPipePerfStat(int entry, int64_t value, uint64_t reportId, uint32_t strategy,
                               uint64_t pipeId) override;
  bool IsQsdnSupported() override;

  void OnTaskCreate() { m_taskFlag = true; }
  void OnTaskStop();
  void OnAllTaskRelease();
  static std::string PeerIDToResID(const std::string& peerId) { return peerId; }

  std::string GetStat(uint64_t reportId) const;
  IntMap GetStatCount(uint64_t reportId) const;
  TextMap GetStatString(uint64_t reportId) const;
  void ClearStat(uint64_t reportId);
  void UpdateQsdnSwitch();
  static std::string GatherErrorCode(const std::map<std::string, int32_t>& errors);
  std::string GetStatPeerTypeStr() const;
  bool CanReportStat() const;

  // Transport records (p2p_stat_ptl.cpp): takes ownership of `record`.
  void UpdatePtlGlobalStat(PtlGlobalStat* record);
  static void OnPtlGlobalStat(PTLInstance* instance, PtlGlobalStat* record, void* user);
  static void UpdatePtlGlobalStatForCumulant(const PtlGlobalStat* record);
  static void UpdatePtlGlobalStatForNoncumulant(const PtlGlobalStat* record);

  // Read access for the engine's tests and diagnostics.
  const IntMap& IntStats() const { return m_ints; }
  const TextMap& TextStats() const { return m_texts; }
  // The record's reference count; -1 without a record.
  int32_t ResStatRefs(const std::string& resId) const {
    auto it = m_resources.find(resId);
    return it != m_resources.end() ? it->second->refs : -1;
  }
  uint64_t DelayedReportTimer() const { return m_delayTimer; }

 private:
  static void OnQsdnPoll(uint64_t timerId, void* self, void* unused);
  // The report itself (steps after the scheduling of Report).
  void DoReport(bool final);
  void CancelTimer(uint64_t& id);
  static bool IsProbingPipe(uint64_t pipeId);

  uint64_t m_lastReport = 0;
  uint64_t m_delayTimer = 0;
  uint32_t m_qsdnPolls = 0;
  uint64_t m_qsdnTimer = 0;
  bool m_taskFlag = false;
  IntMap m_ints;
  TextMap m_texts;
  std::unordered_map<uint64_t, IntMap> m_reportInts;
  std::unordered_map<uint64_t, TextMap> m_reportTexts;
  std::map<uint64_t, ResStat*> m_pipes;
  std::map<std::string, std::unique_ptr<ResStat>> m_resources;
  std::map<uint8_t, std::pair<uint32_t, uint32_t>> m_peerTypes;  // successes, connections
  PtlGlobalStat* m_prevPtl = nullptr;
  bool m_qsdnSwitchSeen = false, m_qsdnInitSeen = false, m_qsdnEnabledSeen = false;
  std::map<std::string, int32_t> m_v4Errors;
  std::map<std::string, int32_t> m_v6Errors;
};
