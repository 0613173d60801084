// The engine's statistics reports, as the engine's modules fill them.
//
// A module asks for a report id by the report's name, starts the report's
// event, sets and adds counters under the id while it works and stops the
// event at the end, which hands the finished report to the statistics sender
// (when one is plugged in) and forgets it. Report id 0 stands for "no report":
// every call with it does nothing, so callers need not check.
//
// Counters are texts or 64-bit numbers. A numeric call with `add` 0 replaces
// the counter; any other `add` adds to it (a missing or text counter counts
// as 0). An id that names no report is logged as an error and changes
// nothing.
//
// The process-wide instance is SingletonEx<qjdownloadlib::TaskStatModule>.
// Any engine thread may record; the reports are locked.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <variant>

class IResource;
class IDataPipe;

namespace qjdownloadlib {

// A counter's value.
typedef std::variant<std::string, int64_t, uint64_t> StatValue;

// One report as the sender receives it.
struct StatReport {
  uint32_t id = 0;
  std::string name;
  int64_t start_ms = 0;  // monotonic milliseconds at StartEvent (0: never started)
  int64_t stop_ms = 0;   // monotonic milliseconds at StopEvent
  std::map<std::string, StatValue> values;
};

// Takes finished reports (the statistics sender).
class IStatReportSender {
 public:
  virtual void OnStatReport(const StatReport& report) = 0;

 protected:
  ~IStatReportSender() = default;
};

class TaskStatModule {
 public:
  TaskStatModule() = default;
  TaskStatModule(const TaskStatModule&) = delete;
  TaskStatModule& operator=(const TaskStatModule&) = delete;

  // A new, empty report of that name; its id (never 0).
  uint32_t GenerateReportId(const std::string& name);

  // Notes the start time of the report's collection.
  void StartEvent(uint32_t id);

  // Ends the report: hands it to the sender, if any, and forgets it.
  void StopEvent(uint32_t id);

  // A task's record: started with its kind of pipes, sequence id, mode
  // name, origin and referring URL (both as the caller gives them: without
  // user information) and file name, under "PipeStatType", "SeqId",
  // "TaskMode", "Url", "RefUrl" and "FileName"; closed by StopTask.
  void StartTask(uint32_t id, uint32_t pipeStatType, uint32_t seqId, const std::string& modeName,
                 const std::string& url, const std::string& refUrl, const std::string& fileName);
  void StopTask(uint32_t id) { StopEvent(id); }

  // Sets the value only while the key is missing or still holds `expected`.
  void SetTaskStatInfoOnce(uint32_t id, const std::string& key, uint64_t value, uint64_t expected);

  void AddTaskStatInfo(uint32_t id, const std::string& key, const std::string& value);
  void AddTaskStatInfo(uint32_t id, const std::string& key, int64_t value, int add);
  void AddTaskStatInfo(uint32_t id, const std::string& key, uint64_t value, int add);

  // An averaged counter: the first call stores `value` as the sum with 0
  // samples (flag 1) or 1 sample (flag 0); each later call adds a sample.
  // The counter holds the sum divided by the samples (the sum while there
  // are none).
  void AddTaskStatAvgValue(uint32_t id, const std::string& key, uint64_t value, int flag);

  // Per-pipe counts of a task: "PipeOpenCount" and "PipeCloseCount".
  void StatPipeOnOpen(uint32_t id, IResource* resource, IDataPipe* pipe) {
    AddTaskStatInfo(id, "PipeOpenCount", static_cast<int64_t>(1), 1);
  }
  void StatPipeOnClose(uint32_t id, IResource* resource, IDataPipe* pipe) {
    AddTaskStatInfo(id, "PipeCloseCount", static_cast<int64_t>(1), 1);
  }

  // A resource newly taken by a task: "ResNewCount" (IPv6 answers also
  // "IPv6ResNewCount").
  void StatPipeOnResNew(uint32_t id, IResource* resource, bool isIPv6) {
    AddTaskStatInfo(id, "ResNewCount", static_cast<int64_t>(1), 1);
    if (isIPv6) AddTaskStatInfo(id, "IPv6ResNewCount", static_cast<int64_t>(1), 1);
  }

  // A pipe that connected: "PipeOpenSuccCount".
  void StatPipeOnOpenSucc(uint32_t id, IResource* resource, IDataPipe* pipe) {
    AddTaskStatInfo(id, "PipeOpenSuccCount", static_cast<int64_t>(1), 1);
  }

  // The counter as a signed number, or the default when the report, the key
  // or a number under it is missing.
  int64_t GetStatValue(uint32_t id, const std::string& key, int64_t def) const;

  // Milliseconds since the report's StartEvent; 0 for an id without a
  // report, a report never started, or a clock that reads earlier.
  uint64_t GetTaskEnduranceTime(uint32_t id) const;

  // Monotonic milliseconds of the report's StartEvent; 0 for an id without
  // a report or a report never started.
  uint64_t GetTaskStartTime(uint32_t id) const;

  // Plugs in the sender (null: finished reports are dropped). The sender is
  // called under the module's lock and must not call back into it.
  void SetReportSender(IStatReportSender* sender);

  // --- Statistics channel and extension statistics (task_stat_ext.cpp) ---
  // The handle of the engine's statistics channel (qj_stat_track_event), 0
  // while statistics are not set up.
  uint64_t GetStatKey() const;
  void SetStatKey(uint64_t handle);
  // Opens the extension statistics of a report id afresh; UninitTaskStatExt
  // closes them. HasTaskStatExt tells whether they are open.
  void InitTaskStatExt(uint32_t id);
  void UninitTaskStatExt(uint32_t id);
  bool HasTaskStatExt(uint32_t id) const;

 private:
  // The report, or null. Caller holds the lock.
  StatReport* Find(uint32_t id);

  mutable std::mutex m_mutex;
  uint32_t m_lastId = 0;
  std::map<uint32_t, StatReport> m_reports;
  // Sum and samples of the averaged counters, per report and key.
  std::map<std::pair<uint32_t, std::string>, std::pair<uint64_t, uint64_t>> m_averages;
  IStatReportSender* m_sender = nullptr;
  // Guarded by m_mutex (task_stat_ext.cpp).
  uint64_t m_statKey = 0;
  std::set<uint32_t> m_extIds;
};

}  // namespace qjdownloadlib
