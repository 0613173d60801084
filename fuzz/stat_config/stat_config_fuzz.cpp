// A statistics configuration comes from a file or a caller's text: whatever
// it holds, loading must not crash, and what loaded must answer lookups
// within the rules (level 0 and the product events always exist).
#include <cstddef>
#include <cstdint>
#include <string>

#include "qj_stat/config_manager.h"
#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy
  ConfigManager m;
  if (m.load_config_from_buffer(text.c_str())) {
    int32_t index = 0, report_time = 0;
    FUZZ_CHECK(m.get_config_stat(nullptr, index, report_time, false) && index == 0);
    FUZZ_CHECK(m.check_key_exist("ProductOnlineStat"));
    FUZZ_CHECK(m.get_max_send_record_num() > 0 && m.get_max_storage_record_num() > 0);
    m.get_config_stat("ProductPlayStat", index, report_time, true);
    m.get_context_stat(report_time);
    m.get_config_key(m.get_config_context_id("a"));
  }
  // A second load over the first must not leave dangling levels.
  m.load_config_from_buffer(text.c_str());
  m.clear_config();
  return 0;
}
