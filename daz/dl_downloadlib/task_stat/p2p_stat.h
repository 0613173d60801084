// P2pStat: the peer statistics of the task's peer resources, opened when a
// peer resource enters a task's store and closed when it leaves.
//
// The statistics records themselves belong to the peer layer; until it
// exists this keeps which peer keys have an open record, which is all that
// the resource store asks of it.
#pragma once

#include <map>
#include <string>

class P2pStat {
 public:
  static void StartResStat(const std::string& key) { ++OpenRecords()[key]; }
  static void StopResStat(const std::string& key) {
    auto& records = OpenRecords();
    auto it = records.find(key);
    if (it == records.end()) return;
    if (--it->second == 0) records.erase(it);
  }
  // Open records per peer key.
  static std::map<std::string, int>& OpenRecords() {
    static std::map<std::string, int> records;
    return records;
  }
};
