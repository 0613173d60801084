// The engine-wide transfer statistics.
//
// GlobalStatInfo counts which tasks run, how many bytes of each kind of
// traffic the engine receives and how fast, and keeps for every task a
// snapshot of those counters taken when it started. When a task stops, its
// statistics can then tell what the whole engine did during its life: bytes
// of every kind, the average speed, the average number of running tasks and
// the highest one-second speed.
//
// A user task is a task without a parent; sub-tasks are recorded under their
// user task. Two timers of the calling thread's timer set run while at least
// one user task is registered: every 400 ms a sample of the running-task
// counts, and every speed interval (1000 ms) a sample of the 5-second speed,
// of which the highest in the speed window (600 s by default) is kept with a
// monotonic queue, so each sample costs amortised constant time.
//
// The process-wide instance is SingletonEx<GlobalStatInfo>; it is created,
// used and uninitialised on the engine's main thread. Nothing is locked.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "utility/speed_calculator.h"

// The kind of a task, for statistics. Only 14 to 33 can be recorded.
typedef int32_t StatTaskType;
enum : int32_t {
  STAT_TASK_VOD_PLAY_MODE2 = 14,  // VOD task whose player mode is 2
  STAT_TASK_VOD = 15,             // VOD task in any other player mode
  STAT_TASK_HLS = 18,             // HLS task, and each HLS sub-task
  STAT_TASK_DOP = 19,
  STAT_TASK_DOP_SUB_P2SP = 20,
  STAT_TASK_P2SP = 26,
  STAT_TASK_CID = 27,
  STAT_TASK_CDN = 28,
  STAT_TASK_FUZZY = 29,
  STAT_TASK_FUZZY_SUB_P2SP = 30,
  STAT_TASK_FUZZY_SUB_HLS = 31,
  STAT_TASK_ADAPTIVE_SUB = 32,
  STAT_TASK_TYPE_FIRST = 14,
  STAT_TASK_TYPE_LAST = 33,
  STAT_TASK_NONE = 34,  // no type recorded
};

// The kind of received bytes: sources 0-13, all data of a task kind 14-33
// (the StatTaskType's value), VOD tasks by source 34-38.
typedef int32_t RecvDataType;
enum : int32_t {
  RECV_DATA_ALL = 0,
  RECV_DATA_ORIGIN = 1,  // every HLS byte counts here too
  RECV_DATA_ORIGIN_IPV6 = 2,
  RECV_DATA_SERVER = 3,
  RECV_DATA_SERVER_IPV6 = 4,
  RECV_DATA_DCDN = 5,
  RECV_DATA_PHUB = 6,
  RECV_DATA_PCDN = 7,
  RECV_DATA_BONUS = 8,
  RECV_DATA_BT_TRACKER = 9,
  RECV_DATA_PEX = 10,
  RECV_DATA_DHT = 11,
  RECV_DATA_DCDN_OTHER = 12,
  RECV_DATA_OTHER = 13,
  RECV_DATA_VOD_ORIGIN = 34,
  RECV_DATA_VOD_SERVER = 35,
  RECV_DATA_VOD_DCDN = 36,
  RECV_DATA_VOD_PHUB = 37,
  RECV_DATA_VOD_BONUS = 38,
  RECV_DATA_TYPE_COUNT = 39,
  // Room for a host build that counts more kinds (GlobalStatInfo::SetReceiveKinds).
  RECV_DATA_TYPE_ROOM = 43,
};

// The network the host reports: its type and carrier codes and the Wi-Fi
// BSSID.
struct NetWorkInfo {
  int32_t type = 0;
  int32_t carrier = 0;
  std::string bssid;
};

class GlobalStatInfo {
 public:
  // How many kinds of received data count, numbered from 0 (39 unless a
  // host build sets up to RECV_DATA_TYPE_ROOM); a kind beyond is ignored.
  // Set once before the engine starts.
  static void SetReceiveKinds(int kinds);
  static int ReceiveKinds();

  static constexpr uint64_t kSamplingTimer = 1001;
  static constexpr uint64_t kSpeedTimer = 1002;
  static constexpr uint32_t kSamplingIntervalMS = 400;
  static constexpr uint64_t kDefaultSpeedWindowMS = 600000;

  // A task's snapshot of the global counters at its start, and its own bytes.
  struct RunningTaskStat {
    uint64_t task_id = 0;
    uint32_t running_task_sum = 0;
    uint32_t running_user_task_sum = 0;
    uint32_t sample_count = 0;
    uint64_t start_time = 0;
    uint64_t all_bytes_at_start = 0;
    uint64_t own_bytes[RECV_DATA_TYPE_ROOM] = {};
    uint64_t global_bytes_at_start[RECV_DATA_TYPE_ROOM] = {};
  };
  struct UserTaskStat {
    std::unordered_map<uint64_t, std::unique_ptr<RunningTaskStat>> sub_tasks;
    RunningTaskStat stat;  // task_id unused
  };

  // Reads the speed window from the setting "uint64_max_global_speed_stat_duration"
  // of "setting_stat" (default 600000 ms).
  GlobalStatInfo();
  ~GlobalStatInfo();
  GlobalStatInfo(const GlobalStatInfo&) = delete;
  GlobalStatInfo& operator=(const GlobalStatInfo&) = delete;

  // Cancels both timers, drops the per-type meters and every speed queue.
  void Uninit();

  // --- Registration (a parent id of 0: a user task) ---

  void AddRunningTask(uint64_t taskId, uint64_t parentId);
  void ReleaseRunningTask(uint64_t taskId, uint64_t parentId);
  void AddUserTask(uint64_t taskId);
  void AddSubTask(uint64_t parentId, uint64_t taskId);
  void RemoveUserTask(uint64_t taskId);
  void RemoveSubTask(uint64_t parentId, uint64_t taskId);

  // Records a type in 14-33 unless the task has one.
  void AddTaskType(uint64_t taskId, StatTaskType type);
  // Records or replaces a type in 14-33.
  void UpdateTaskType(uint64_t taskId, StatTaskType type);
  // The recorded type, or 34.
  StatTaskType GetTaskType(uint64_t taskId) const;
  // The receive speed of one family of tasks: VOD tasks (types 14 and 15)
  // or all others; every received block of a counted task feeds its
  // family's meter.
  SpeedCalculator* GetFamilySpeedCalculator(bool vod) {
    return vod ? &m_vodFamilySpeed : &m_otherFamilySpeed;
  }
  void ReleaseTaskType(uint64_t taskId);

  // --- Counting ---

  // Adds bytes of a kind for a registered task (its user task too) and to
  // the global counters; bytes of an unregistered task count nowhere.
  void AddRecvBytesByType(uint64_t bytes, RecvDataType type, uint64_t taskId, uint64_t parentId);
  void AddRecvBytes(uint64_t bytes, uint64_t taskId, uint64_t parentId);
  // A changed network empties every speed queue.
  void OnNetWorkChange(const NetWorkInfo& info);
  void ClearGlobalSpeedQueue();

  // --- Reading ---

  uint32_t GetRunningUserTaskCount() const { return static_cast<uint32_t>(m_userTasks.size()); }
  // Sub-tasks over all user tasks; a user task without any counts 1.
  uint32_t GetRunningTaskCount() const;
  uint64_t GetAllTaskDownloadBytes() const { return m_globalBytes[RECV_DATA_ALL]; }
  // Since the task's start; 0 for an unregistered task or a type above 38.
  uint64_t GetAllTaskDownloadBytes(uint64_t taskId, uint64_t parentId) const;
  uint64_t GetAllTaskDownloadBytesByType(RecvDataType type, uint64_t taskId,
                                         uint64_t parentId) const;
  uint64_t GetTaskDownloadBytesByType(RecvDataType type, uint64_t taskId, uint64_t parentId) const;
  // The last minute / the last 5 seconds; 0 while no user task runs.
  uint64_t GetAllTaskDownloadSpeed();
  uint64_t GetAllTaskDownloadSpeedLastSeconds();
  // The meter behind GetAllTaskDownloadSpeedLastSeconds.
  SpeedCalculator* GetAllTaskSpeedCalculator() { return &m_recentSpeed; }
  // The last 5 seconds of one source kind (1, 3, 5, 6, 7, 8).
  uint64_t GetAllTaskResSpeedLastSeconds(RecvDataType type);
  uint64_t GetDownloadSpeedByTaskType(StatTaskType type);
  // The highest speed sample in the window; 0 with no sample.
  uint64_t GetMaxGlobalSpeed() const;
  uint64_t GetMaxGlobalSpeedByType(RecvDataType type) const;
  // Averages over the task's life (0 for an unregistered task).
  double GetAllTaskDownloadSpeedAvg(uint64_t taskId, uint64_t parentId) const;
  double GetDownloadSpeedAvgByTaskType(uint64_t taskId, uint64_t parentId, StatTaskType type) const;
  // Note: the parent comes first.
  double GetRunningTaskAvg(uint64_t parentId, uint64_t taskId) const;
  double GetRunningUserTaskCountAvg(uint64_t parentId, uint64_t taskId) const;

  uint64_t GetSpeedWindowMS() const { return m_speedWindowMS; }
  uint64_t GetSpeedWindowLength() const { return m_windowLength; }
  bool TimersRunning() const { return m_timersRunning; }

  // --- Timers ---

  // Starts a timer of the calling thread's set that calls HandleTimeOut with
  // `userData`, and stores its id (left 0 when it cannot start).
  void StartTimer(uint32_t interval, bool repeat, uint64_t userData, uint64_t& timerId);
  void CancelTimer(uint64_t& timerId);
  // 1001: the 400 ms sample; 1002: the speed sample; other values nothing.
  void HandleTimeOut(uint64_t userData);

  // One step of the sliding-window maximum shared by every speed queue:
  // appends `sample`, keeps `maxima` a non-increasing queue of candidates
  // and drops the oldest sample once more than `windowLength` are held.
  static void PushSpeedSample(uint64_t sample, uint64_t windowLength, std::list<uint64_t>& samples,
                              std::deque<uint64_t>& maxima);

 private:
  static void OnTimer(uint64_t timerId, void* user1, void* user2);
  const RunningTaskStat* FindStat(uint64_t taskId, uint64_t parentId) const;
  void FillSnapshot(RunningTaskStat& stat) const;
  void EnsureResCalculators();
  double AvgSinceStart(const RunningTaskStat& stat, uint64_t bytesNow, uint64_t bytesAtStart) const;

  std::unordered_map<uint64_t, std::unique_ptr<UserTaskStat>> m_userTasks;
  std::unordered_map<uint64_t, StatTaskType> m_taskTypes;
  uint64_t m_globalBytes[RECV_DATA_TYPE_ROOM] = {};
  SpeedCalculator m_minuteSpeed{60, 1000};
  SpeedCalculator m_recentSpeed{50, 100};
  std::unordered_map<RecvDataType, std::unique_ptr<SpeedCalculator>> m_resSpeeds;
  SpeedCalculator m_vodSpeed{50, 100};
  SpeedCalculator m_vodFamilySpeed{50, 100};
  SpeedCalculator m_otherFamilySpeed{50, 100};
  uint32_t m_runningTaskSum = 0;
  uint32_t m_runningUserTaskSum = 0;
  uint32_t m_sampleCount = 0;
  uint64_t m_samplingTimerId = 0;
  bool m_timersRunning = false;
  uint64_t m_speedTimerId = 0;
  uint64_t m_speedWindowMS = kDefaultSpeedWindowMS;
  uint32_t m_speedIntervalMS = 1000;
  uint64_t m_windowLength = 600;
  std::list<uint64_t> m_speedQueue;
  std::deque<uint64_t> m_maxSpeeds;
  std::unordered_map<RecvDataType, std::list<uint64_t>> m_resSpeedQueues;
  std::unordered_map<RecvDataType, std::deque<uint64_t>> m_resMaxSpeeds;
  NetWorkInfo m_network;
};
