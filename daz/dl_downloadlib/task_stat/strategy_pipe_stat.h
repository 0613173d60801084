// StrategyPipeStat: how the data pipes of each task fare, per dispatch
// strategy level of the pipe's resource: the pipes that reached each stage
// of their life, how long connecting, handshaking and transferring took, and
// the bytes requested, cancelled, allotted and received. A P2SP task writes
// the per-level figures into its report when it stops.
//
// One process-wide instance (SingletonEx<StrategyPipeStat>), created and
// destroyed by the download library's main thread, where every caller runs.
// The recorders are static and do nothing while there is no instance.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The figures of one task and level. -1: no value yet.
struct StrategyLevelPipeStat {
  std::unordered_set<uint64_t> stages[6];
  std::vector<int64_t> samples[5];
  int64_t avg[5] = {-1, -1, -1, -1, -1};
  int64_t max[4] = {-1, -1, -1, -1};  // entries 1 .. 4
  int64_t min[4] = {-1, -1, -1, -1};
  uint64_t recvBytes = 0;
  uint64_t reqBytes = 0, cancelBytes = 0;
  uint32_t reqCount = 0, cancelCount = 0;
  uint64_t allocBytes = 0, allocCount = 0;
  uint64_t otherBytes = 0, otherCount = 0;
  std::vector<int64_t> rttSamples;
  int64_t rttMax = -1, rttMin = -1, rttAvg = -1;
};

class StrategyPipeStat {
 public:
  enum PipeState { CREATED = 0, CONNECTED, HANDSHAKEN, TRANSFERABLE, TRANSFERRING, AVAILABLE };
  enum PipePerfEntry {
    LIFE_CYCLE = 0,
    CONNECT_COST,
    HANDSHAKE_COST,
    TRANSFERABLE_DURATION,
    TRANSFERRING_DURATION,
    RTT
  };
  enum PipeSendDataEntry { REQUEST = 0, CANCEL, ALLOC, OTHER };
  enum PipeSendDataType { BYTES = 0, COUNT };
  typedef std::unordered_map<uint32_t, StrategyLevelPipeStat> LevelMap;

  StrategyPipeStat();

  // --- Recorders (on the process-wide instance) ---
  // Counts the pipe once per stage; report id 0 is ignored.
  static void AddStrategyPipeStat(int state, uint64_t reportId, uint32_t level, uint64_t pipeId);
  static void AddStrategyPipePerfStat(int entry, int64_t value, uint64_t reportId, uint32_t level,
                                      uint64_t pipeId);
  static void AddStrategyPipeRecvBytes(uint64_t reportId, uint32_t level, uint64_t bytes);
  static void AddStrategyPipeReqBytes(uint64_t reportId, uint32_t level, int entry, uint64_t bytes);

  // --- Readers ---
  LevelMap GetStrategyPipeStat(uint64_t reportId) const;
  std::string GetConcurrentPipeCount(int state, uint64_t reportId) const;
  std::string GetPipeSendDataStat(uint64_t reportId, int entry, int type) const;
  std::string GetSinglePipeAvgSpeed(uint64_t reportId) const;
  static double roundToDecimal(double value, int decimals);

  // Writes the task's per-level figures into its report ("StrategyPipe...").
  static void ReportTaskStat(uint32_t reportId);

  // A task statistic under the report id (nothing for report id 0).
  static void AddTaskStat(uint32_t reportId, const std::string& key, int64_t value, int add = 0);
  static void AddTaskStat(uint32_t reportId, const std::string& key, const std::string& value);

 private:
  static StrategyPipeStat* Instance();
  StrategyLevelPipeStat& Level(uint64_t reportId, uint32_t level);
  // The task's levels in ascending order; null (logged) without an entry.
  const std::unordered_map<uint32_t, StrategyLevelPipeStat>* Task(uint64_t reportId,
                                                                  const char* message) const;

  std::unordered_map<uint64_t, LevelMap> m_tasks;
};
