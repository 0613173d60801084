// Report records of a statistics channel: events and heartbeat steps, kept
// in the channel's store until the report server confirms them. Records are
// shared by reference counting; the count changes on caller threads and on
// the worker, so it is atomic.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tinyxml2 {
class XMLElement;
}

enum NodeStatus { kNodeStored = 0, kNodeSending = 1 };
enum HeartbeatStatus { kHeartbeatStart = 0, kHeartbeatBeat = 1, kHeartbeatEnd = 2 };

// The ext data without its hidden items: items are split at ",", and empty
// ones and those starting with "_" are dropped. Only this form is sent.
std::string qjstat_filter_ext_data(const std::string& ext_data);

class ReportNode {
 public:
  static constexpr int kEventType = 0;
  static constexpr int kHeartbeatType = 4;

  virtual ~ReportNode() = default;
  ReportNode(const ReportNode&) = delete;
  ReportNode& operator=(const ReportNode&) = delete;

  // The wire form into buffer (size bytes, at least get_encode_length());
  // time_offset is added to the record's time.
  virtual bool encode(unsigned char* buffer, size_t size, int64_t time_offset,
                      size_t& length) const = 0;
  virtual size_t get_encode_length() const = 0;
  virtual bool load(const tinyxml2::XMLElement* element);
  virtual bool save(tinyxml2::XMLElement* element) const;
  virtual int get_class_type() const = 0;

  int32_t add_ref() { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
  // At 0 the record deletes itself.
  int32_t release();

  uint16_t get_index() const { return m_index; }
  uint16_t get_process_id() const { return m_process_id; }
  int32_t get_report_level() const { return m_report_level; }
  NodeStatus get_status() const { return m_status.load(std::memory_order_relaxed); }
  void set_status(NodeStatus s) { m_status.store(s, std::memory_order_relaxed); }
  uint64_t get_time(int64_t offset) const { return m_time + static_cast<uint64_t>(offset); }
  const std::string& get_ext_data() const { return m_ext_data; }
  const std::string& get_filtered_ext_data() const { return m_filtered_ext_data; }
  void set_filtered_ext_data() { m_filtered_ext_data = qjstat_filter_ext_data(m_ext_data); }

  // Zero-fills size bytes and writes the local time of `time` as
  // "YYYY-MM-DD hh:mm:ss".
  static char* format_time(char* buffer, size_t size, uint64_t time);

 protected:
  ReportNode() = default;
  ReportNode(uint16_t index, uint16_t process_id, uint64_t time, int32_t report_level,
             const char* ext_data);

  uint16_t m_process_id = 0;
  uint16_t m_index = 0;
  uint64_t m_time = 0;
  int32_t m_report_level = 0;
  std::string m_ext_data;
  std::string m_filtered_ext_data;

 private:
  std::atomic<int32_t> m_refs{1};
  std::atomic<NodeStatus> m_status{kNodeStored};
};

class ReportEventNode : public ReportNode {
 public:
  ReportEventNode() = default;
  ReportEventNode(uint32_t id, uint16_t index, uint16_t process_id, uint64_t time,
                  int32_t report_level, const char* attribute1, const char* attribute2,
                  uint32_t cost1, uint32_t cost2, uint32_t cost3, uint32_t cost4,
                  const char* ext_data);

  bool encode(unsigned char* buffer, size_t size, int64_t time_offset,
              size_t& length) const override;
  size_t get_encode_length() const override;
  bool load(const tinyxml2::XMLElement* element) override;
  bool save(tinyxml2::XMLElement* element) const override;
  int get_class_type() const override { return kEventType; }

  const std::string& attribute1() const { return m_attribute1; }
  const std::string& attribute2() const { return m_attribute2; }
  uint32_t cost(int i) const { return m_cost[i]; }

 private:
  std::string m_attribute1;
  std::string m_attribute2;
  uint32_t m_cost[4] = {0, 0, 0, 0};
};

class ReportHeartbeatNode : public ReportNode {
 public:
  ReportHeartbeatNode() = default;
  ReportHeartbeatNode(uint32_t id, uint16_t index, uint16_t process_id, uint64_t time,
                      int32_t report_level, uint32_t heartbeat_id, HeartbeatStatus status,
                      const char* ext_data);

  bool encode(unsigned char* buffer, size_t size, int64_t time_offset,
              size_t& length) const override;
  size_t get_encode_length() const override;
  bool load(const tinyxml2::XMLElement* element) override;
  bool save(tinyxml2::XMLElement* element) const override;
  int get_class_type() const override { return kHeartbeatType; }

  uint32_t heartbeat_id() const { return m_heartbeat_id; }
  int32_t heartbeat_status() const { return m_heartbeat_status; }

 private:
  uint32_t m_heartbeat_id = 0;
  int32_t m_heartbeat_status = kHeartbeatStart;
};
