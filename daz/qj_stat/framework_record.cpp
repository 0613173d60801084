#include "qj_stat/framework_record.h"

#include <cstring>
#include <limits>

#ifdef QJ_STAT_FRAMEWORK_RECORD
namespace qjstat {

uint32_t FrameworkSecondsToMs(uint32_t seconds) {
  constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
  return seconds > kMax / 1000 ? kMax : seconds * 1000;
}

tagQJStatEngineParam EngineParamFromFrameworkRecord(const tagQJStatParam& r) {
  tagQJStatEngineParam p;
  std::memset(&p, 0, sizeof(p));
  p.product_key = r.product_key;
  p.product_name = r.product_name;
  p.product_version = r.product_version;
  p.reserved1 = r.reserved1;
  p.reserved2 = r.reserved2;
  p.peer_id = r.peer_id;
  p.guid = r.guid;
  p.service_key = r.service_key;
  p.service_name = r.service_name;
  p.service_version = r.service_version;
  p.ext_data = r.ext_data;
  p.log_path = r.log_path;
  p.storage_path = r.storage_path;
  p.config_path = r.config_path;
  p.config_file_name = r.config_file_name;
  p.config_buffer = r.config_buffer;
  p.current_net_type = r.current_net_type;
  p.net_timeout = FrameworkSecondsToMs(r.net_timeout);
  p.report_delay = FrameworkSecondsToMs(r.report_delay);
  p.report_interval = FrameworkSecondsToMs(r.report_interval);
  p.report_switch = r.report_switch ? 1 : 0;
  return p;
}

}  // namespace qjstat
#endif
