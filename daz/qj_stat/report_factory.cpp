/*
 * Builds report records, either for a tracked key or as blanks for stored data. For a tracked key
 * the configuration is asked first, and a key it lacks yields no record; a known one gives the
 * record its index and level. type_name and create_node undo each other, turning a record into its
 * kind's name and that name into a blank record, so their strings must stay equal.
 */
#include "qj_stat/report_factory.h"

#include <cstring>

#include "qj_stat/config_manager.h"

bool ReportFactory::get_key_info(const char* key, int32_t& index, int32_t& report_level,
                                 bool start_end) const {
  if (m_config == nullptr) return false;
  int32_t level = 0;
  if (!m_config->get_config_stat(key, index, level, start_end)) return false;
  // Copied only on success, so report_level keeps its old value when the key is not found.
  report_level = level;
  return true;
}

ReportNode* ReportFactory::create_event_node(const char* key, const char* attribute1,
                                             const char* attribute2, uint32_t cost1, uint32_t cost2,
                                             uint32_t cost3, uint32_t cost4, const char* ext_data,
                                             uint64_t time) {
  int32_t index = 0, level = 0;
  if (!get_key_info(key, index, level, false)) return nullptr;
  // The serial is raised only after the key was found, so refused keys use none up.
  return new ReportEventNode(++m_serial, static_cast<uint16_t>(index), m_process_id, time, level,
                             attribute1, attribute2, cost1, cost2, cost3, cost4, ext_data);
}

ReportNode* ReportFactory::create_heartbeat_node(const char* key, uint32_t heartbeat_id,
                                                 HeartbeatStatus status, const char* ext_data,
                                                 uint64_t time) {
  int32_t index = 0, level = 0;
  // A plain beat is looked up without the start_end flag.
  const bool start_end = status == kHeartbeatStart || status == kHeartbeatEnd;
  if (!get_key_info(key, index, level, start_end)) return nullptr;
  return new ReportHeartbeatNode(++m_serial, static_cast<uint16_t>(index), m_process_id, time,
                                 level, heartbeat_id, status, ext_data);
}

ReportNode* ReportFactory::create_node(const char* type_name) {
  if (type_name == nullptr) return nullptr;
  // A blank record gets its fields from load().
  if (std::strcmp(type_name, "ReportEventNode") == 0) return new ReportEventNode();
  if (std::strcmp(type_name, "ReportHeartbeatNode") == 0) return new ReportHeartbeatNode();
  return nullptr;
}

const char* ReportFactory::type_name(const ReportNode* node) {
  return node->get_class_type() == ReportNode::kHeartbeatType ? "ReportHeartbeatNode"
                                                              : "ReportEventNode";
}
