// Stands between a statistics channel and its store and sender: accepts
// records from callers, chooses the batch of a report pass, and deletes the
// batch from the store once the server confirmed it. A batch stays in
// flight, and is sent again at each pass, until it is confirmed.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "qj_stat/report_sender.h"
#include "qj_stat/report_storage.h"

class ReportManager : public ISendCallbackHandler {
 public:
  ReportManager() = default;
  ~ReportManager() override;

  void init(const ConfigManager* config, ReportSender* sender);
  void set_storage_path(const char* path) { m_storage.set_report_storage_path(path); }

  // Level -2 records are dropped and still accepted (true).
  bool add_report(ReportNode* node);
  bool load();
  // Writes the store only when it changed; a failed write keeps it marked.
  bool save();
  bool changed() const { return m_changed.load(std::memory_order_relaxed); }

  // One report pass; cap -1 takes up to the configuration's send limit.
  bool process_report(uint64_t now, bool force, int64_t cap);
  void on_send_callback(int result) override;

  void set_current_net_type(uint32_t type) { m_net_type.store(type, std::memory_order_relaxed); }
  uint32_t get_current_net_type() const { return m_net_type.load(std::memory_order_relaxed); }

  ReportStorage& storage() { return m_storage; }
  size_t in_flight() const { return m_batch.size(); }

 private:
  void release_batch();

  ReportStorage m_storage;
  const ConfigManager* m_config = nullptr;
  ReportSender* m_sender = nullptr;
  std::atomic<bool> m_changed{false};
  std::atomic<uint32_t> m_net_type{1};
  std::vector<ReportNode*> m_batch;  // worker thread only
};
