// The framework build's task statistics: one object holds the records of
// every report id (start tick, numbers, maxima, averages, texts). A read of
// an id without a record makes an empty one, so later writes to that id
// land; a write to an id without a record changes nothing and logs an error.
// Report id 0 is ignored everywhere. Engine main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

namespace corvekit {

class FrameworkTaskStatInfo {
 public:
  using Clock = std::function<uint64_t()>;  // millisecond tick
  explicit FrameworkTaskStatInfo(Clock clock) : m_clock(std::move(clock)) {}

  // Makes the id's record when missing and sets its start to now, also
  // when it exists.
  void StartStat(uint32_t id);
  void StopStat(uint32_t id);

  void AddStatInfo(uint32_t id, const std::string& key, const std::string& text);
  void AddStatInfo(uint32_t id, const std::string& key, int64_t value, bool add);
  void AddAvgValue(uint32_t id, const std::string& key, int64_t value);
  void AddMaxValue(uint32_t id, const std::string& key, int64_t value);

  // Numbers, then texts, then averages ("sum/count"), then maxima.
  bool GetStatValue(uint32_t id, const std::string& key, std::string& out);
  int64_t GetStatValue(uint32_t id, const std::string& key, int64_t def);
  uint64_t GetTaskStartTime(uint32_t id) const;
  uint64_t GetTaskEnduranceTime(uint32_t id) const;
  bool HasRecord(uint32_t id) const { return m_records.count(id) != 0; }

  // The error lines of refused writes (tests read them; the engine logs them).
  std::function<void(const std::string&)> onError;

 private:
  struct Record {
    uint64_t start = 0;
    std::map<std::string, int64_t> numbers, maxima;
    std::map<std::string, std::pair<int64_t, int>> averages;
    std::map<std::string, std::string> texts;
  };
  Record* Find(uint32_t id, const std::string& key, const std::string& valueText, const char* form);
  Record& ReadRecord(uint32_t id) { return m_records[id]; }

  Clock m_clock;
  std::map<uint32_t, Record> m_records;
};

// The framework build's peer statistics figures that differ: handshake
// errors count process-wide only, and received data has 43 kinds (0..42).
class FrameworkP2pCounters {
 public:
  static constexpr int kReceiveKinds = 43;
  void AddP2pHandShakeErrorStat(int code);
  int64_t Counter(const std::string& key) const;
  int64_t HandshakeErrorCount(int code) const;
  void AddReceived(int kind, uint64_t bytes);
  uint64_t Received(int kind) const;

 private:
  std::map<std::string, int64_t> m_counters;
  std::map<int, int64_t> m_handshakeErrors;
  uint64_t m_received[kReceiveKinds] = {};
};

// Makes the engine's statistics modules behave as these: a second start
// moves the start, a read makes the record, the heartbeat names the QSDN
// version, handshake errors count process-wide only and 43 kinds of
// received data count.
void InstallFrameworkTaskStatForm();

}  // namespace corvekit
