// dazQuery: the task manager's handle on the hub-info query. It starts the
// query thread (query_init) when made and stops it when destroyed; a request
// is sent to the query thread and its answer comes back posted to the daz
// thread, where the callback receives it as a daz_query_info (file size 0
// when the query failed). At most one instance lives (ms_pQuery).
#pragma once

#include <cstdint>
#include <string>

#include "task/daz.h"

class dazQuery {
 public:
  explicit dazQuery(void* owner);
  ~dazQuery();
  dazQuery(const dazQuery&) = delete;
  dazQuery& operator=(const dazQuery&) = delete;

  // 1 when the query runs; -1 when it could not be started (the callback
  // has then already been given the failure answer).
  int reqQueryResInfo(daz_query_callback callback, const std::string& url,
                      const std::string& peerId);
  static int reqQueryResInfoCallback(unsigned long long queryTaskId, void* response);
  // Delivers one answer to the callback (daz thread). 1.
  int respResInfoQuery(unsigned long long queryTaskId, uint32_t errCode, uint64_t fileSize,
                       const char* text);

  static dazQuery* ms_pQuery;

 private:
  daz_query_callback m_callback = nullptr;
  std::string m_url;
  std::string m_peerId;
  void* m_owner;
};
