// The engine's statistics: its own statistics channel, the report ids it
// hands out, and what the engine's modules record under each id while a task
// or a timed event runs.
//
// A module asks for a report id by the event key it will be recorded under,
// starts the task (a heartbeat series on the channel) or the timed event,
// records values under the id while it works, and stops it at the end: then
// everything recorded becomes one ext-data text (StatExtData) on the channel,
// the end of the task's heartbeat series or one event. Report id 0 stands for
// "no report": every call with it does nothing, so callers need not check.
//
// The process-wide instance is SingletonEx<qjdownloadlib::TaskStatModule>;
// Init opens the channel. The collectors run on the download library's main
// thread; the module still locks its maps, because the data checker's hash
// thread records the verification figures of its task.
#pragma once

#include <cstdint>
#include <iterator>
#include <map>
#include <memory_resource>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <variant>
#include <vector>

#include "task_stat/stat_ext_data.h"
#include "task_stat/stat_layout.h"
#include "task_stat/task_stat_seeds.h"

class PipeStatResource;
class PipeStatPipe;
class TaskPipeStatInfo;
class TaskStatExt;

namespace qjdownloadlib {

// Running average: samples and their sum.
struct AvgValue {
  uint32_t count = 0;
  int64_t sum = 0;
};

// How a multi-value write treats the named part.
enum VValMode { VVAL_KEEP_FIRST = 0, VVAL_REPLACE = 1, VVAL_REMOVE = 2 };

// Names compare as text, so that a record's maps are searched with any text.
struct StatKeyLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a < b; }
};
// A record's values by name, for names its layout has no slot for. Its
// entries are seldom dropped (only when a run gives the name a slot), so
// they and their names come from the record's own arena and go at once with
// the record.
template <class T>
using StatMap = std::pmr::map<std::pmr::string, T, StatKeyLess>;

// The entry for `key` in `map`, made with a default value when missing
// (`made` says which). `hint` is where the caller expects it (a run of names
// in order passes the place after the previous one); a wrong hint costs a
// search. An entry is only made where it belongs: a record's arena does not
// take back a node made and dropped.
template <class T>
typename StatMap<T>::iterator StatSeat(StatMap<T>& map, typename StatMap<T>::iterator hint,
                                       std::string_view key, bool& made) {
  const bool fits = (hint == map.end() || key <= std::string_view(hint->first)) &&
                    (hint == map.begin() || std::string_view(std::prev(hint)->first) < key);
  auto it = fits ? hint : map.lower_bound(key);
  made = it == map.end() || std::string_view(it->first) != key;
  if (made)
    it = map.emplace_hint(it, std::piecewise_construct, std::forward_as_tuple(key),
                          std::forward_as_tuple());
  return it;
}

// The value of `key` in `map`, made with a default value when missing.
template <class T>
T& StatSlot(StatMap<T>& map, std::string_view key) {
  bool made = false;
  return StatSeat(map, map.end(), key, made)->second;
}

// A number write: `value` added (wrapping) when `add`, else put in its place.
inline void StatPutNumber(int64_t& slot, uint64_t value, bool add) {
  slot = static_cast<int64_t>(add ? static_cast<uint64_t>(slot) + value : value);
}

// An average sample: a new average starts with it, counted unless `base`
// (which seeds the sum only); an existing one counts it.
inline void StatPutSample(AvgValue& avg, bool made, int64_t value, int base) {
  if (made) {
    avg = AvgValue{base != 0 ? 0u : 1u, value};
  } else {
    ++avg.count;
    avg.sum += value;
  }
}

// What one report id holds until its task or event stops.
//
// The names its registration runs gave it have slots in its layout; their
// values lie in the flat tables below, by slot. Any other name lives in the
// trees, in the record's own arena. A name is in one place only: a run that
// gives a slot to a name already in a tree moves its value into the slot.
struct TaskStatInfo {
  std::unique_ptr<std::pmr::monotonic_buffer_resource> arena =
      std::make_unique<std::pmr::monotonic_buffer_resource>(16384);
  // Null: no slots yet.
  std::shared_ptr<const StatLayout> layout;
  std::pmr::vector<int64_t> numberSlots{arena.get()};
  // Texts are replaced often: their values live on the heap.
  std::pmr::vector<std::string> textSlots{arena.get()};
  std::pmr::vector<AvgValue> averageSlots{arena.get()};
  // Names without a slot.
  StatMap<int64_t> numbers{arena.get()};
  StatMap<int64_t> maxima{arena.get()};
  StatMap<AvgValue> averages{arena.get()};
  StatMap<std::string> texts{arena.get()};
  // Parts come and go.
  std::map<std::string, std::map<std::string, std::string>> multiValues;
  uint64_t startTime = 0;  // monotonic ms; 0: none

  // The value of a name, made with a default value when missing (`made`
  // says which).
  int64_t& Number(std::string_view key, bool& made);
  std::string& Text(std::string_view key);
  AvgValue& Average(std::string_view key, bool& made);
  // The value of a name, or null.
  const int64_t* FindNumber(std::string_view key) const;
  const std::string* FindText(std::string_view key) const;
  const AvgValue* FindAverage(std::string_view key) const;

  // Takes `next` (a layout grown from the record's own) as the record's:
  // the tables grow to it, and values of names that now have a slot move
  // into it. Answers the average slots so filled.
  std::vector<uint32_t> Grow(std::shared_ptr<const StatLayout> next);

  // Calls f(name, value) for each value of the group in name order.
  template <class F>
  void EachNumber(F&& f) const {
    Each(StatLayout::kNumbers, numberSlots, numbers, f);
  }
  template <class F>
  void EachText(F&& f) const {
    Each(StatLayout::kTexts, textSlots, texts, f);
  }
  template <class F>
  void EachAverage(F&& f) const {
    Each(StatLayout::kAverages, averageSlots, averages, f);
  }

  // Every value as report items: numbers, texts, maxima, averages, then
  // multi-values, each group in key order.
  void GetAllStatValue(StatExtData& out) const;
  // Room the items above are expected to take.
  size_t GetEstimatedStringSize() const {
    return 24 * (numberSlots.size() + textSlots.size() + averageSlots.size() + numbers.size() +
                 maxima.size() + averages.size() + texts.size());
  }

 private:
  template <class T, class F>
  void Each(StatLayout::Group group, const std::pmr::vector<T>& slots, const StatMap<T>& rest,
            F& f) const {
    auto it = rest.begin();
    if (layout != nullptr) {
      for (const StatLayout::Named& named : layout->InNameOrder(group)) {
        for (; it != rest.end() && std::string_view(it->first) < named.name; ++it)
          f(std::string_view(it->first), it->second);
        f(named.name, slots[named.slot]);
      }
    }
    for (; it != rest.end(); ++it) f(std::string_view(it->first), it->second);
  }
};

// A counter's value as a StatReport carries it.
typedef std::variant<std::string, int64_t, uint64_t> StatValue;

// A stopped task or event as an observer sees it: the store's values by key
// (averages as their truncated mean, multi-values as their text) and the
// ext data recorded on the channel.
struct StatReport {
  uint32_t id = 0;
  std::string name;  // the event key
  uint64_t start_ms = 0;
  std::map<std::string, StatValue> values;
  std::string extData;
};

// Sees every stopped task and event (tests and diagnostics); called under the
// module's lock, so it must not call back into the module.
class IStatReportSender {
 public:
  virtual void OnStatReport(const StatReport& report) = 0;

 protected:
  ~IStatReportSender() = default;
};

// Where a host build's statistics behave differently (the default: the
// engine's own). Set once before the engine starts.
struct TaskStatForm {
  // A second start of an id moves its start time; otherwise the first stays.
  bool startMovesStart = false;
  // A read of an id without a record makes an empty one, so writes to that
  // id land afterwards; otherwise the read answers the default.
  bool readMakesRecord = false;
  // The heartbeat extra data carries "QsdnVersion" after "OSVersion".
  bool qsdnVersionInHeartbeat = false;
  // Peer handshake errors count process-wide only, not per report id.
  bool handshakeErrorsProcessWide = false;
};
void SetTaskStatForm(const TaskStatForm& form);
const TaskStatForm& GetTaskStatForm();

class TaskStatModule {
 public:
  // The name the engine's statistics key carries.
  static constexpr const char* kProductName = "vi_za_vav_uzu";
  static constexpr const char* kSdkVersion = "5.1020.7310.4";

  TaskStatModule();
  ~TaskStatModule();
  TaskStatModule(const TaskStatModule&) = delete;
  TaskStatModule& operator=(const TaskStatModule&) = delete;

  // --- Channel ---
  // Opens the engine's channel: 0, or -1 when it could not be created (the
  // module then works on without one and records nothing).
  int32_t Init();
  int32_t Uninit();
  uint64_t GetStatKey() const;
  // The channel other code records on (tests: a test channel).
  void SetStatKey(uint64_t handle);
  void SetReportSwitch(bool on);
  void SetForceReportSwitch(bool on);
  void SetGUID(const std::string& guid);
  // The engine's network kind (_NetWorkType 1-10) as the channel's type:
  // 1-5 mobile (3), 6-8 none or other (1), 9-10 Wi-Fi or wired (2), else 1.
  static uint32_t ChangeStatNetWorkType(int32_t kind);
  void SetCurrentNetWorkType(int32_t kind);
  void SetAllowReportNetWorkType(int32_t kind);
  // Records "LocalProperty" for the key "Guid" only.
  void ReportLocalProperty(const std::string& key, const std::string& value);
  // The channel configuration with the given report server; every value is
  // written by the XML writer, so the host cannot change the document.
  static std::string BuildConfig(const std::string& host, uint16_t port);
  // The engine's statistics app key (build setting, else made from the
  // product name with the configured number and kind).
  static std::string AppKey();

  // --- Report ids ---
  // A new report id recorded under `key`; never 0 (without a channel the
  // module numbers the ids itself, and nothing reaches a channel).
  uint32_t GenerateReportId(const std::string& key);
  void RemoveReportId(uint32_t id);
  std::string GetReportKey(uint32_t id) const;

  // --- Tasks and timed events ---
  // pipeStatType: 1 the collections of a P2SP task, 0 none (the setting's
  // only).
  void StartTask(uint32_t id, uint32_t pipeStatType);
  void StartTask(uint32_t id, uint32_t pipeStatType, uint32_t appSeqId, const std::string& mode,
                 const std::string& url, const std::string& refUrl, const std::string& fileName);
  void StopTask(uint32_t id);
  void StartEvent(uint32_t id);
  void StopEvent(uint32_t id);
  void StartSDK(uint32_t id);
  void ReportSDKTrack(uint32_t id);
  void StopSDK(uint32_t id);

  // --- Values ---
  void AddTaskStatInfo(uint32_t id, const std::string& key, const std::string& value);
  void AddTaskStatInfo(uint32_t id, const std::string& key, int64_t value, int add);
  void AddTaskStatInfo(uint32_t id, const std::string& key, uint64_t value, int add);
  void AddTaskStatInfo(uint32_t id, const std::string& key, const std::string& part,
                       const std::string& value, VValMode mode);
  // The seeds' writes, as the calls above one after another (one lock and
  // one record lookup for all).
  void AddTaskStatSeeds(uint32_t id, const std::vector<StatSeed>& seeds);
  // base != 0 on the first write seeds the sum without counting a sample.
  void AddTaskStatAvgValue(uint32_t id, const std::string& key, int64_t value, int base);
  void AddTaskStatMaxValue(uint32_t id, const std::string& key, int64_t value);
  void SetTaskStatInfo(uint32_t id, const std::string& key, uint64_t value, int overwrite);
  // Sets the value while the key is missing or still holds `expected`.
  void SetTaskStatInfoOnce(uint32_t id, const std::string& key, uint64_t value, uint64_t expected);
  // The value as text (numbers, texts, averages as "sum/count", maxima).
  bool GetStatValue(uint32_t id, const std::string& key, std::string& out) const;
  // The number under the key; `def` when missing; 0 for id 0 or no store.
  int64_t GetStatValue(uint32_t id, const std::string& key, int64_t def) const;
  uint64_t GetTaskStartTime(uint32_t id) const;
  uint64_t GetTaskEnduranceTime(uint32_t id) const;

  // --- Pipe collections of the id (when it has them) ---
  void StatPipeOnResNew(uint32_t id, PipeStatResource* resource, bool isIPv6);
  void StatPipeOnOpen(uint32_t id, PipeStatResource* resource, PipeStatPipe* pipe);
  void StatPipeOnOpenSucc(uint32_t id, PipeStatResource* resource, PipeStatPipe* pipe);
  void StatPipeOnClose(uint32_t id, PipeStatResource* resource, PipeStatPipe* pipe);

  // --- Extended statistics (task_stat_ext.cpp) ---
  void InitTaskStatExt(uint32_t id);
  void UninitTaskStatExt(uint32_t id);
  TaskStatExt* GetTaskStatExt(uint32_t id);
  bool HasTaskStatExt(uint32_t id) const;

  void SetReportSender(IStatReportSender* sender);

 private:
  TaskStatInfo* Find(uint32_t id);
  const TaskStatInfo* Find(uint32_t id) const;
  // Find for a read: makes the record where the form says so.
  const TaskStatInfo* FindForRead(uint32_t id) const;
  // Adds the stop items of `id` (store and pipe collections, which go, then
  // the strategy name for an event) after those already in `ext`, and tells
  // the observer. Caller holds the lock.
  void TakeStore(uint32_t id, StatExtData& ext, size_t fixedReserve, bool strategyName);
  void DestroyExt(uint32_t id);

  mutable std::recursive_mutex m_mutex;
  uint64_t m_channel = 0;
  uint32_t m_onlineMark = 0;
  uint32_t m_lastLocalId = 0;
  // Mutable: a read may make a record (TaskStatForm::readMakesRecord).
  // Hashed: every value a task records looks its record up, among the
  // records of every task the engine has run; nothing walks them in order.
  // A record keeps its place while others come and go.
  mutable std::unordered_map<uint32_t, TaskStatInfo> m_values;
  std::map<uint32_t, std::unique_ptr<TaskPipeStatInfo>> m_pipes;
  std::map<uint32_t, std::unique_ptr<TaskStatExt>> m_ext;
  std::map<uint32_t, std::string> m_keys;
  IStatReportSender* m_sender = nullptr;
  // The layout of a record before its first run.
  const std::shared_ptr<const StatLayout> m_firstLayout = std::make_shared<StatLayout>();
};

}  // namespace qjdownloadlib
