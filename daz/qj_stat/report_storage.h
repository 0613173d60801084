// The record store of a statistics channel: records in memory, most recent
// first, bounded by the configuration's storage limit, and their XML file so
// that unsent records survive a restart. Callers add records on their own
// threads; the worker reads, writes, selects and prunes.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "qj_stat/report_node.h"

class ConfigManager;

class ReportStorage {
 public:
  ReportStorage() = default;
  ~ReportStorage();
  ReportStorage(const ReportStorage&) = delete;
  ReportStorage& operator=(const ReportStorage&) = delete;

  void init(const ConfigManager* config) { m_config = config; }
  void set_report_storage_path(const char* path) {
    if (path != nullptr) m_path = path;
  }
  const std::string& get_report_storage_path() const { return m_path; }

  // Takes a reference; a full store drops its oldest record first.
  bool add_node(ReportNode* node);
  // Whether the record (by identity) was listed; its reference is dropped.
  bool delete_node(ReportNode* node);

  // Adds the file's records to those held (level -1 records are not taken
  // back); false for a missing or malformed file.
  bool load();
  // Writes the file as one atomic replacement; false when that failed.
  bool save();
  // Parses a store file's text into records (one reference each, the
  // caller's), front first, at most `limit` counted records.
  // A text beyond kMaxStoreBytes or the bounds of utility/xml_bounds.h
  // does not parse.
  static bool parse(const char* text, int32_t limit, std::vector<ReportNode*>& out);
  static constexpr size_t kMaxStoreBytes = 16u << 20;
  // The file text of the records held.
  std::string to_xml();

  // Up to count records due on this network, most recent first, each with
  // a reference for the caller.
  int load_first_n_report_nodes(std::vector<ReportNode*>& out, int count, uint64_t time,
                                uint32_t net_type, bool force);

  size_t size();
  // The records held, front first, each with a reference for the caller.
  std::vector<ReportNode*> snapshot();

 private:
  int32_t max_records() const;

  const ConfigManager* m_config = nullptr;
  std::string m_path;
  std::mutex m_mutex;
  std::list<ReportNode*> m_nodes;  // front: added last
};
