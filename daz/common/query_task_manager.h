// queryTaskManager: runs one QueryResHubClient per hub-info request on the
// query thread, watches them with a 500 ms timer (a query without answer
// after 2000 ms is closed and answers with file size 0 and its URL) and
// hands each answer to its callback once. A finished query task is
// destroyed. Query task ids count up from 30000.
#pragma once

#include <uv.h>

#include <map>

#include "common/query_res_info_client.h"

class queryTaskManager : public queryHubClientEvent {
 public:
  typedef int (*Callback)(unsigned long long queryTaskId, void* response);
  static constexpr unsigned long long kFirstId = 30000;
  static constexpr uint64_t kTimeoutMs = 2000;
  static constexpr uint64_t kTimerMs = 500;

  int CreateQueryResInfoTask(TAGQueryResParam* param, Callback callback,
                             unsigned long long* queryTaskId);
  int DestoryTask(unsigned long long queryTaskId);
  int Init(uv_loop_t* loop);
  int initUpdateTimer(uv_loop_t* loop) { return Init(loop); }
  static void TimerProc(uv_timer_t* timer);
  void update();
  int Uninit();
  void OnHubTaskFinish(queryHubClient* client, unsigned long long queryTaskId) override;
  static unsigned long long GetNewProtocolIndex();

  size_t taskCount() const { return m_clients.size(); }
  unsigned long long nextId() const { return m_nextId; }

 private:
  unsigned long long m_nextId = kFirstId;
  std::map<unsigned long long, Callback> m_callbacks;
  std::map<unsigned long long, queryHubClient*> m_clients;
  uv_loop_t* m_loop = nullptr;
  uv_timer_t* m_timer = nullptr;
  static unsigned long long ms_ullPtclTotal;
};

extern queryTaskManager g_queryTaskMgr;
