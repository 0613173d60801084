// The XML configuration of one statistics channel: report server, priority
// levels, the events that may be recorded, named contexts and the limits and
// file names of the local store. Filled while the channel starts and only
// read afterwards, so nothing here takes a lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace tinyxml2 {
class XMLElement;
}

class ConfigPriority {
 public:
  ConfigPriority(int32_t level, int32_t report_time) : m_level(level), m_report_time(report_time) {}
  int32_t get_level() const { return m_level; }
  // -2 dropped on arrival, -1 stored but never sent, 0 sent on Wi-Fi/wired
  // and mobile, others on Wi-Fi/wired only.
  int32_t get_report_time() const { return m_report_time; }

 private:
  int32_t m_level;
  int32_t m_report_time;
};

class ConfigStat {
 public:
  ConfigStat() = default;
  ConfigStat(int32_t index, std::string key, const ConfigPriority* priority,
             const ConfigPriority* start_end_priority)
      : m_index(index),
        m_key(std::move(key)),
        m_priority(priority),
        m_start_end_priority(start_end_priority) {}
  int32_t get_index() const { return m_index; }
  const std::string& get_key() const { return m_key; }
  const ConfigPriority* get_priority() const { return m_priority; }
  const ConfigPriority* get_start_end_priority() const { return m_start_end_priority; }

 private:
  int32_t m_index = -1;
  std::string m_key;
  const ConfigPriority* m_priority = nullptr;  // into the manager's level table
  const ConfigPriority* m_start_end_priority = nullptr;
};

class ConfigContext {
 public:
  ConfigContext(int32_t id, std::string key) : m_id(id), m_key(std::move(key)) {}
  int32_t get_id() const { return m_id; }
  const std::string& get_key() const { return m_key; }

 private:
  int32_t m_id;
  std::string m_key;
};

class ConfigManager {
 public:
  static constexpr int32_t kDefaultMaxStorageRecords = 2000;
  static constexpr int32_t kDefaultMaxSendRecords = 200;
  // Largest configuration read; a larger one, or one beyond the bounds of
  // utility/xml_bounds.h, does not parse.
  static constexpr size_t kMaxConfigBytes = 256 * 1024;

  // Both loaders parse first: text that is not well-formed XML (or a file
  // that cannot be read) returns false and leaves the configuration as it
  // was. A document missing a required part returns false after clearing.
  bool load_config_from_file(const char* path);
  bool load_config_from_buffer(const char* text);
  bool load_config(const tinyxml2::XMLElement* root);
  // Drops events, levels and contexts; server, limits and names stay.
  void clear_config();
  bool parse_server_config(const tinyxml2::XMLElement* server);

  // With no key: index 0 and level 0's report time. start_end picks the
  // level of heartbeat start and end records.
  bool get_config_stat(const char* key, int32_t& index, int32_t& report_time, bool start_end) const;
  bool check_key_exist(const char* key) const;
  bool get_context_stat(int32_t& report_time) const;
  int32_t get_config_context_id(const char* key) const;
  const char* get_config_key(int32_t id) const;

  const std::string& get_tcp_host_address() const { return m_tcp_host; }
  int32_t get_tcp_port() const { return m_tcp_port; }
  int32_t get_max_storage_record_num() const { return m_max_storage_records; }
  int32_t get_max_send_record_num() const { return m_max_send_records; }
  const std::string& get_storage_name() const { return m_storage_name; }
  const std::string& get_seq_id_file_name() const { return m_seq_id_file_name; }
  size_t level_count() const { return m_priorities.size(); }
  size_t event_count() const { return m_stats.size(); }

 private:
  bool load_document(const char* text);
  void parse_priority(const tinyxml2::XMLElement* priority);
  void parse_context(const tinyxml2::XMLElement* contexts);
  void parse_stat(const tinyxml2::XMLElement* stat);
  const ConfigPriority* find_level(int32_t level) const;

  std::map<std::string, std::unique_ptr<ConfigStat>> m_stats;
  std::map<int32_t, std::unique_ptr<ConfigPriority>> m_priorities;
  std::map<std::string, std::unique_ptr<ConfigContext>> m_contexts;
  std::string m_tcp_host;
  int32_t m_tcp_port = 0;
  int32_t m_context_priority = 0;
  int32_t m_max_storage_records = kDefaultMaxStorageRecords;
  int32_t m_max_send_records = kDefaultMaxSendRecords;
  std::string m_storage_name;
  std::string m_seq_id_file_name;
};
