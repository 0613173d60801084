// Makes report records for configured event keys: the configuration gives
// each record its event index and report level.
#pragma once

#include <atomic>
#include <cstdint>

#include "qj_stat/report_node.h"

class ConfigManager;

class ReportFactory {
 public:
  void set_config_manager(const ConfigManager* config) { m_config = config; }
  void set_process_id(uint16_t id) { m_process_id = id; }

  // A new record (one reference, the caller's) or none for a key the
  // configuration lacks.
  ReportNode* create_event_node(const char* key, const char* attribute1, const char* attribute2,
                                uint32_t cost1, uint32_t cost2, uint32_t cost3, uint32_t cost4,
                                const char* ext_data, uint64_t time);
  ReportNode* create_heartbeat_node(const char* key, uint32_t heartbeat_id, HeartbeatStatus status,
                                    const char* ext_data, uint64_t time);
  // An empty record of the kind the store file names; none for other names.
  static ReportNode* create_node(const char* type_name);
  static const char* type_name(const ReportNode* node);

  bool get_key_info(const char* key, int32_t& index, int32_t& report_level, bool start_end) const;

 private:
  const ConfigManager* m_config = nullptr;
  uint16_t m_process_id = 0;
  std::atomic<uint32_t> m_serial{0};
};
