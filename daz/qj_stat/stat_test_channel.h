// For tests of code that records statistics: a real channel in a private
// folder, configured with the given event keys and no report host, whose
// stored records the test reads back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qj_stat/psid.h"
#include "qj_stat/qj_stat.h"
#include "qj_stat/report_node.h"
#include "qj_stat/statistic_manager.h"
#include "utility/fs_test_util.h"

namespace qjstat_test {

struct StoredEvent {
  std::string key;
  std::string attribute1;
  std::string attribute2;
  uint32_t cost[4] = {0, 0, 0, 0};
  std::string extData;
};

class TestChannel {
 public:
  explicit TestChannel(const std::vector<std::string>& keys) : m_keys(keys) {
    std::string events;
    for (size_t i = 0; i < keys.size(); ++i) {
      events += "<event index=\"" + std::to_string(100 + i) + "\" key=\"" + keys[i] +
                "\" priority=\"0\"/>";
    }
    m_config =
        "<config><server><tcp host=\"\" port=\"0\"/></server><priority><level id=\"0\" "
        "report_time=\"0\"/></priority><stat>" +
        events + "</stat></config>";
    char key[128];
    uint32_t len = sizeof(key);
    PSID_GenerateKey("stat_test_channel", 1, 1, key, &len);
    m_key.assign(key, len);
    tagQJStatParam p;
    qj_stat_prepare_param(&p);
    p.product_key = m_key.c_str();
    p.product_name = "stat_test_channel";
    p.storage_path = m_dir.path().c_str();
    p.config_buffer = m_config.c_str();
    p.report_switch = 0;  // records stay in the store for the test to read
    qj_stat_init(&p, &m_handle);
  }
  ~TestChannel() { qj_stat_uninit(m_handle); }
  TestChannel(const TestChannel&) = delete;
  TestChannel& operator=(const TestChannel&) = delete;

  uint64_t handle() const { return m_handle; }

  // The events stored so far, oldest first.
  std::vector<StoredEvent> Events() const {
    std::vector<StoredEvent> out;
    auto channel = StatisticManager::instance().get_statistic(m_handle);
    if (channel == nullptr) return out;
    for (ReportNode* node : channel->get_report_manager().storage().snapshot()) {
      if (auto* e = dynamic_cast<ReportEventNode*>(node)) {
        StoredEvent s;
        const size_t i = static_cast<size_t>(e->get_index()) - 100;
        s.key = i < m_keys.size() ? m_keys[i] : std::string();
        s.attribute1 = e->attribute1();
        s.attribute2 = e->attribute2();
        for (int k = 0; k < 4; ++k) s.cost[k] = e->cost(k);
        s.extData = e->get_ext_data();
        out.insert(out.begin(), s);
      }
      node->release();
    }
    return out;
  }

 private:
  std::vector<std::string> m_keys;
  fs_test::TempDir m_dir;
  std::string m_config;
  std::string m_key;
  uint64_t m_handle = 0;
};

}  // namespace qjstat_test
