#include "common/query_task_manager.h"

#include "common/daz_thread_helper.h"
#include "common/query_interface.h"
#include "utility/pal_time.h"
#include "utility/slog.h"

namespace {
SLogId g_log("DAZ");

class ReqResInfoMsg : public dazThreadHelper::Msg {
 public:
  ReqResInfoMsg(TAGQueryResParam* param, queryTaskManager::Callback callback,
                unsigned long long* id, int* result)
      : m_param(param), m_callback(callback), m_id(id), m_result(result) {}
  void exec() override {
    *m_result = g_queryTaskMgr.CreateQueryResInfoTask(m_param, m_callback, m_id);
  }

 private:
  TAGQueryResParam* m_param;
  queryTaskManager::Callback m_callback;
  unsigned long long* m_id;
  int* m_result;
};

class UninitMsg : public dazThreadHelper::Msg {
 public:
  void exec() override { g_queryTaskMgr.Uninit(); }
};

class InitMsg : public dazThreadHelper::Msg {
 public:
  void exec() override { g_queryTaskMgr.Init(g_queryDazThreadHelper.getUvLoop()); }
};
}  // namespace

queryTaskManager g_queryTaskMgr;
unsigned long long queryTaskManager::ms_ullPtclTotal = 0;

unsigned long long queryTaskManager::GetNewProtocolIndex() {
  SLOG_DEBUG(g_log, "ms_ullPtclTotal = %llu", ms_ullPtclTotal);
  return ms_ullPtclTotal++;
}

int queryTaskManager::CreateQueryResInfoTask(TAGQueryResParam* param, Callback callback,
                                             unsigned long long* queryTaskId) {
  unsigned long long id = m_nextId++;
  if (queryTaskId) *queryTaskId = id;
  auto* client = new QueryResHubClient(id, this, *param, m_loop);
  m_clients[id] = client;
  m_callbacks[id] = callback;
  if (client->QueryResource() == 0) {
    SLOG_DEBUG(g_log, "tasid = %lld", (long long)id);
    return 0;
  }
  QueryResResponse* r = static_cast<QueryResResponseInfo*>(client->GetResponsInfo())->getResp();
  r->errCode = 2;
  static_cast<QueryResResponseInfo*>(client->GetResponsInfo())->setText(client->url());
  if (callback) callback(id, r);
  DestoryTask(id);
  return 1;
}

int queryTaskManager::DestoryTask(unsigned long long id) {
  SLOG_DEBUG(g_log, "queryTaskManager::destoryTask ptlId=[%llu]", id);
  auto it = m_clients.find(id);
  if (it != m_clients.end()) {
    queryHubClient* client = it->second;
    m_clients.erase(it);
    delete client;
  }
  m_callbacks.erase(id);
  return 0;
}

int queryTaskManager::Init(uv_loop_t* loop) {
  m_loop = loop;
  if (m_timer) return 0;
  m_timer = new uv_timer_t;
  uv_timer_init(loop, m_timer);
  m_timer->data = this;
  uv_timer_start(m_timer, &TimerProc, 0, kTimerMs);
  return 0;
}

void queryTaskManager::TimerProc(uv_timer_t* timer) {
  static_cast<queryTaskManager*>(timer->data)->update();
}

void queryTaskManager::update() {
  SLOG_TRACE(g_log, "queryTaskManager::update ");
  uint64_t now = pal_current_time_ms();
  // Close() may finish a client; collect first, so the walk stays valid.
  std::vector<QueryResHubClient*> timedOut;
  for (auto& e : m_clients) {
    queryHubClient* c = e.second;
    if (c->sendTime() != 0 && now > c->sendTime() + kTimeoutMs && c->httpClient() != nullptr)
      timedOut.push_back(static_cast<QueryResHubClient*>(c));
  }
  for (QueryResHubClient* c : timedOut) {
    c->prepareTimeout();
    c->Close();
  }
}

int queryTaskManager::Uninit() {
  while (!m_clients.empty()) DestoryTask(m_clients.begin()->first);
  m_callbacks.clear();
  if (m_timer) {
    uv_timer_stop(m_timer);
    uv_close(reinterpret_cast<uv_handle_t*>(m_timer),
             [](uv_handle_t* h) { delete reinterpret_cast<uv_timer_t*>(h); });
    m_timer = nullptr;
  }
  return 0;
}

void queryTaskManager::OnHubTaskFinish(queryHubClient* client, unsigned long long id) {
  auto cb = m_callbacks.find(id);
  if (cb == m_callbacks.end()) {
    SLOG_ERROR(g_log, "OnHubTaskFinish callback not found, queryTaskId=[%llu]", id);
    return;
  }
  SLOG_DEBUG(g_log, "OnHubTaskFinish beg, queryTaskId=[%llu]", id);
  int outcome;
  queryResponseInfo* info = client->GetResponsInfo();
  if (!info) {
    SLOG_WARN(g_log, "OnHubTaskFinish resp is null, queryTaskId=[%llu]", id);
    outcome = -1;
  } else if (cb->second) {
    Callback callback = cb->second;
    cb->second = nullptr;
    callback(id, info->getResp());
    outcome = 1;
  } else {
    SLOG_WARN(g_log, "OnHubTaskFinish callback is null, queryTaskId=[%llu]", id);
    outcome = -2;
  }
  int state = client->httpClient() ? client->httpClient()->getState() : 0;
  SLOG_WARN(g_log, "OnHubTaskFinish, queryTaskId=[%llu], state=[%d], ex = [%d]", id, state,
            outcome);
  // The answer has been given (or there is none to give): the task is done,
  // whether its HTTP client finished, failed, ended or was closed.
  DestoryTask(id);
  SLOG_DEBUG(g_log, "OnHubTaskFinish end, queryTaskId=[%llu]", id);
}

// ---------------------------------------------------------------- C interface

int query_init() {
  g_queryDazThreadHelper.init();
  dazThreadHelper::MsgPtr msg(new InitMsg);
  g_queryDazThreadHelper.SEND(msg, __FILE__, __LINE__);
  return 0;
}

int query_uninit() {
  dazThreadHelper::MsgPtr msg(new UninitMsg);
  g_queryDazThreadHelper.SEND(msg, __FILE__, __LINE__);
  g_queryDazThreadHelper.uninit();
  return 0;
}

int StartQueryResInfo(TAGQueryResParam* param, int (*callback)(unsigned long long, void*),
                      unsigned long long* queryTaskId) {
  if (!param || !param->url || param->urlLength == 0) return 1;
  int result = 0;
  dazThreadHelper::MsgPtr msg(new ReqResInfoMsg(param, callback, queryTaskId, &result));
  g_queryDazThreadHelper.SEND(msg, __FILE__, __LINE__);
  return result;
}
