/*
 * Passes batches of records from the store to the sender. A pass picks new records only when no
 * batch is in flight; a send result of 0 deletes the batch from the store, and any other leaves it
 * for the next pass. Adding and deleting mark the store as changed, which is what makes save()
 * write.
 */
#include "qj_stat/report_manager.h"

#include "qj_stat/config_manager.h"

ReportManager::~ReportManager() { release_batch(); }

void ReportManager::init(const ConfigManager* config, ReportSender* sender) {
  m_config = config;
  m_sender = sender;
  m_storage.init(config);
}

bool ReportManager::add_report(ReportNode* node) {
  if (node == nullptr) return false;
  if (node->get_report_level() == -2) return true;
  m_changed.store(true, std::memory_order_relaxed);
  return m_storage.add_node(node);
}

bool ReportManager::load() {
  // Records added before the load (tracked before the channel's run
  // wake-up) are not in the file yet: the store stays marked for them.
  return m_storage.load();
}

bool ReportManager::save() {
  // Cleared before the write, so that a record added during it marks the store again for the next
  // save.
  if (!m_changed.exchange(false)) return false;
  if (m_storage.save()) return true;
  m_changed.store(true);  // try again at the next save
  return false;
}

bool ReportManager::process_report(uint64_t now, bool force, int64_t cap) {
  if (m_batch.empty()) {
    const int count = cap != -1 ? static_cast<int>(cap)
                                : (m_config != nullptr ? m_config->get_max_send_record_num()
                                                       : ConfigManager::kDefaultMaxSendRecords);
    m_storage.load_first_n_report_nodes(m_batch, count, now, get_current_net_type(), force);
  }
  if (m_sender == nullptr || !m_sender->check_can_send()) return true;
  for (ReportNode* node : m_batch) m_sender->add_report_node(node);
  m_sender->send(this);
  return true;
}

void ReportManager::on_send_callback(int result) {
  if (result != 0) return;
  // The batch holds its own references, so the pointers stay valid through the deletes and are
  // released afterwards.
  for (ReportNode* node : m_batch) m_storage.delete_node(node);
  release_batch();
  m_changed.store(true, std::memory_order_relaxed);
}

void ReportManager::release_batch() {
  for (ReportNode* node : m_batch) node->release();
  m_batch.clear();
}
