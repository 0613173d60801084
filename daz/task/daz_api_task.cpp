// The daz_ functions that create tasks and act on them, maintain the task
// store and its backups, start hub-info queries, and the URL helpers. Each
// checks its arguments on the caller's thread, copies what it hands on, then
// reaches the task manager on the daz thread (send: the caller waits; post:
// it returns at once; creations and deletes answer once the store has
// committed their rows, or with the error of the store that refused them)
// or, for the URL helpers, calls the engine directly.
//
// A refused send (before daz_init, after daz_uninit, or from a callback on
// the daz thread) runs nothing: every function whose 0 means "done" then
// answers -1, so no caller takes a refused call for a finished one.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <memory>
#include <string>
#include <vector>

#include "common/daz_common.h"
#include "common/daz_common_settings.h"
#include "common/daz_thread_helper.h"
#include "task/daz.h"
#include "task/daz_engine_ext.h"
#include "task/daz_sqlite.h"
#include "task/daz_store_writer.h"
#include "task/daz_internal.h"
#include "task/daz_task.h"
#include "task/daz_task_manager.h"
#include "utility/slog.h"

namespace {
SLogId g_log("DAZ");

// Runs `fn` (which sets `result`) on the daz thread; -1 when refused.
template <typename Fn>
int32_t sendForResult(Fn fn) {
  int32_t result = DAZ_ERR_PARAM;
  if (!DAZ_SEND([&] { result = fn(); })) return DAZ_ERR_PARAM;
  return result;
}

bool validFromType(daz_task_from_type t) {
  return t == DAZ_FROM_TYPE_DOWNLOAD || t == DAZ_FROM_TYPE_PLAY || t == DAZ_FROM_TYPE_PLAY_2;
}

using IdCopy = std::shared_ptr<std::vector<uint64_t>>;
IdCopy copyIds(const uint64_t* ids, uint32_t count) {
  return std::make_shared<std::vector<uint64_t>>(ids, ids + count);
}

// The shared frame of the task-list operations (post).
template <typename Op>
int32_t postTaskList(const uint64_t* ids, uint32_t count, int32_t reschedule, Op op) {
  if (!ids) {
    SLOG_ERROR(g_log, "taskid_set is NULL");
    return DAZ_ERR_PARAM;
  }
  IdCopy copy = copyIds(ids, count);
  DAZ_POST([copy, reschedule, op] {
    op(copy->data(), (uint32_t)copy->size());
    if (reschedule) g_dazTaskMgr.autoStartOrStop();
  });
  return 0;
}

// The store's answer for the rows of one operation that its caller waits
// for. begin and end run on the daz thread around the operation; wait runs
// on the caller's thread while the daz thread goes on, and answers 0 once
// every row the operation wrote or deleted is committed, else the code of
// the first that the store refused.
//
// The caller holds the store's writer and commits the rows itself while it
// waits (see dazStoreWriter): from begin on, the write the operation queues
// does not wake the writer's thread.
class StoreWait {
 public:
  StoreWait() = default;
  StoreWait(const StoreWait&) = delete;
  StoreWait& operator=(const StoreWait&) = delete;
  ~StoreWait() { release(); }
  // Without `hold` (a list committed in parts), the writer's thread starts
  // on the first part while the next are made.
  void begin(bool hold = true) {
    g_dazTaskMgr.beginStoreWait();
    m_writer = g_dazTaskMgr.m_pDB ? g_dazTaskMgr.m_pDB->writer() : nullptr;
    m_held = hold && m_writer;
    if (m_held) m_writer->hold();
    m_from = m_writer ? m_writer->lastTicket() : 0;
  }
  void end() {
    m_rc = g_dazTaskMgr.endStoreWait();
    m_to = m_writer ? m_writer->lastTicket() : 0;
  }
  int32_t wait() {
    int32_t rc = m_rc;
    if (m_writer) {
      const int32_t queued = m_writer->waitForResult(m_from, m_to, m_held);
      release();
      if (rc == 0) rc = queued;
    }
    if (rc == 0) return 0;
    SLOG_ERROR(g_log, "store refused the rows of a request, rc=%d", rc);
    return (rc & 0xff) == SQLITE_FULL ? DAZ_ERR_NO_SPACE : DAZ_ERR_PARAM;
  }

 private:
  void release() {
    if (m_held) m_writer->release();
    m_held = false;
    m_writer.reset();
  }

  std::shared_ptr<dazStoreWriter> m_writer;
  bool m_held = false;
  uint64_t m_from = 0, m_to = 0;
  int32_t m_rc = 0;
};

// Deleting and destroying answer only once the manager has taken the rows
// out of the store and its backup (committed), so a delete reported done
// stays done after a crash; one the store could not commit answers its
// error. The automatic start that may follow is posted: it runs next, but
// the caller does not wait for the tasks it starts.
template <typename Op>
int32_t sendTaskList(const uint64_t* ids, uint32_t count, int32_t reschedule, Op op) {
  if (!ids) {
    SLOG_ERROR(g_log, "taskid_set is NULL");
    return DAZ_ERR_PARAM;
  }
  // A host's event callback runs on the daz thread and cannot wait for it:
  // its delete runs right after the current message, as before.
  if (g_dazThreadHelper.onWorkerThread()) return postTaskList(ids, count, reschedule, op);
  IdCopy copy = copyIds(ids, count);
  StoreWait rows;
  if (!DAZ_SEND([&] {
        rows.begin();
        op(copy->data(), (uint32_t)copy->size());
        rows.end();
      }))
    return DAZ_ERR_PARAM;
  if (reschedule) DAZ_POST([] { g_dazTaskMgr.autoStartOrStop(); });
  return rows.wait();
}

bool containsNoCase(const std::string& hay, const char* needle) {
  const size_t n = strlen(needle);
  for (size_t i = 0; i + n <= hay.size(); ++i)
    if (strncasecmp(hay.c_str() + i, needle, n) == 0) return true;
  return false;
}
}  // namespace

extern "C" {

// ------------------------------------------------------------ creation

}  // extern "C"

namespace {
// The checks daz_create_task makes on the caller's thread; 0 when they pass.
int32_t checkCreateParam(const daz_create_task_param* param) {
  if (!param) {
    SLOG_WARN(g_log, "daz_create_task failed param is null");
    return DAZ_ERR_PARAM;
  }
  if (param->download_path.len == 0 || !param->download_path.str) {
    SLOG_WARN(g_log, "daz_create_task failed download_path is null");
    return DAZ_ERR_PARAM;
  }
  // A text's length counts every byte: a NUL inside would cut the path or
  // the name wherever it becomes a file name.
  if (memchr(param->download_path.str, 0, param->download_path.len) != nullptr ||
      param->download_path.str[0] != '/') {
    SLOG_WARN(g_log, "daz_create_task failed download_path is not an absolute path");
    return DAZ_ERR_PARAM;
  }
  if (param->file_name.len != 0 &&
      (!param->file_name.str || memchr(param->file_name.str, 0, param->file_name.len) != nullptr)) {
    SLOG_WARN(g_log, "daz_create_task failed file_name holds a NUL");
    return DAZ_ERR_FILE_NAME;
  }
  if (!validFromType(param->from_type)) {
    SLOG_WARN(g_log, "daz_create_task failed from type is invalid");
    return DAZ_ERR_PARAM;
  }
  if (param->type == DAZ_TASK_TYPE_URL || param->type == DAZ_TASK_TYPE_HLS) {
    if (!param->url.str || param->url.len == 0) {
      SLOG_WARN(g_log, "param->url is null, type=[%d]", (int)param->type);
      return DAZ_ERR_PARAM;
    }
  } else if (param->type == DAZ_TASK_TYPE_CID) {
    if (!param->cid_info.cid.str || param->cid_info.cid.len == 0) {
      SLOG_WARN(g_log, "param->cid_info.cid is null");
      return DAZ_ERR_PARAM;
    }
  } else {
    return DAZ_ERR_TYPE_NOT_ALLOWED;
  }
  return 0;
}
}  // namespace

extern "C" {

int32_t daz_create_tasks(const daz_create_task_param* params, uint32_t count, uint64_t* taskIds,
                         int32_t* results) {
  if (!params || !taskIds || !results) return DAZ_ERR_PARAM;
  // Copies and checks on the caller's thread; the daz thread only makes the
  // tasks and hands out their ids.
  std::vector<daz_create_task_param*> copies(count, nullptr);
  for (uint32_t i = 0; i < count; ++i) {
    taskIds[i] = 0;
    results[i] = checkCreateParam(&params[i]);
    if (results[i] != 0) continue;
    copies[i] = dazTask::CreateParamDup(&params[i]);
    if (!copies[i]) results[i] = DAZ_ERR_NO_MEMORY;
  }
  bool ran = false;
  StoreWait rows;
  std::vector<uint64_t> made;
  DAZ_SEND([&] {
    ran = true;
    rows.begin(/*hold=*/count <= dazTaskManager::kCreatedRowsPart);
    g_dazTaskMgr.beginCreateBatch(count);
    for (uint32_t i = 0; i < count; ++i) {
      if (!copies[i]) continue;
      uint64_t id = 0;
      results[i] = g_dazTaskMgr.createTask(copies[i], &id, 0, /*publishLater=*/true);
      if (results[i] != 0)
        dazTask::FreeParam(copies[i]);
      else
        made.push_back(id), taskIds[i] = id;
      copies[i] = nullptr;
    }
    g_dazTaskMgr.endCreateBatch();
    // The rows go to the store's writer in one transaction and the events
    // follow; the automatic start waits until the rows are committed.
    if (!made.empty()) {
      g_dazTaskMgr.awaitCreatedRows(made);
      g_dazTaskMgr.publishCreatedTasks(made, /*autoStart=*/false);
    }
    rows.end();
  });
  if (!ran) {
    for (uint32_t i = 0; i < count; ++i) {
      dazTask::FreeParam(copies[i]);
      if (results[i] == 0) results[i] = DAZ_ERR_PARAM;
    }
    return DAZ_ERR_PARAM;
  }
  // The ids are answered once their rows are committed (the daz thread goes
  // on meanwhile); tasks whose rows the store refused are taken back, so no
  // id is answered for a task that a crash would lose.
  if (made.empty()) return 0;
  if (int32_t rc = rows.wait(); rc != 0) {
    DAZ_SEND([&] { g_dazTaskMgr.dropCreatedTasks(made); });
    for (uint32_t i = 0; i < count; ++i)
      if (results[i] == 0) {
        results[i] = rc;
        taskIds[i] = 0;
      }
  } else {
    DAZ_POST([made] { g_dazTaskMgr.acknowledgeCreatedTasks(made); });
  }
  return 0;
}

int32_t daz_create_task(const daz_create_task_param* param, uint64_t* taskId) {
  if (int32_t rc = checkCreateParam(param); rc != 0) return rc;
  daz_create_task_param* copy = dazTask::CreateParamDup(param);
  if (!copy) return DAZ_ERR_NO_MEMORY;
  // The task id lands in a local first: a refused send leaves the caller's
  // out-parameter as it was.
  uint64_t id = 0;
  bool ran = false;
  StoreWait rows;
  int32_t rc = sendForResult([&] {
    ran = true;
    rows.begin();
    int32_t r = g_dazTaskMgr.createTask(copy, &id, 0, false, /*autoStart=*/false);
    if (r == 0) g_dazTaskMgr.awaitCreatedRows({id});
    rows.end();
    if (r != 0) dazTask::FreeParam(copy);
    return r;
  });
  if (!ran) {
    dazTask::FreeParam(copy);
    return DAZ_ERR_PARAM;
  }
  // The answer waits until the new row is committed; the daz thread goes on
  // meanwhile. A row the store refused takes the task back; it never ran,
  // so it made no file. A committed row lets the task run: the automatic
  // start is posted ahead of anything the caller asks next.
  if (rc == 0) rc = rows.wait();
  if (rc != 0 && id != 0) DAZ_SEND([id] { g_dazTaskMgr.dropCreatedTasks({id}); });
  if (rc == 0 && id != 0) DAZ_POST([id] { g_dazTaskMgr.acknowledgeCreatedTasks({id}); });
  if (rc == 0 && taskId) *taskId = id;
  return rc;
}

int32_t daz_create_group_task(const daz_create_group_task_param* param, uint64_t* taskId) {
  if (!param) {
    SLOG_WARN(g_log, "daz_create_group_task failed param is null");
    return DAZ_ERR_PARAM;
  }
  if (!param->group_name.str || param->group_name.len == 0) {
    SLOG_WARN(g_log, "daz_create_group_task failed group_name is null");
    return DAZ_ERR_PARAM;
  }
  if (!param->download_path.str || param->download_path.len == 0) {
    SLOG_WARN(g_log, "daz_create_group_task failed download_path is null");
    return DAZ_ERR_PARAM;
  }
  if (!param->subfile || param->subfile_count <= 0) {
    SLOG_WARN(g_log, "daz_create_group_task failed subfile is empty");
    return DAZ_ERR_PARAM;
  }
  if (!validFromType(param->from_type)) {
    SLOG_WARN(g_log, "daz_create_group_task failed from type is invalid");
    return DAZ_ERR_PARAM;
  }
  create_group_task_param* copy = dazTask::CreateParamDup(param);
  if (!copy) return DAZ_ERR_NO_MEMORY;
  uint64_t id = 0;
  bool ran = false;
  StoreWait rows;
  int32_t rc = sendForResult([&] {
    ran = true;
    rows.begin();
    int32_t r = g_dazTaskMgr.createTask(copy, &id);
    rows.end();
    return r;
  });
  if (!ran) {
    dazTask::FreeParam(copy);
    return DAZ_ERR_PARAM;
  }
  if (rc == 0) rc = rows.wait();
  if (rc != 0 && id != 0) DAZ_SEND([id] { g_dazTaskMgr.dropCreatedTasks({id}); });
  if (rc == 0 && taskId) *taskId = id;
  return rc;
}

int32_t daz_combine_group_task(const daz_combine_group_task_param* param, uint64_t* taskId) {
  if (!param) {
    SLOG_WARN(g_log, "daz_combine_group_task failed pParam is null");
    return DAZ_ERR_PARAM;
  }
  if (!param->taskId || param->count == 0) {
    SLOG_WARN(g_log, "daz_combine_group_task failed taskId is null");
    return DAZ_ERR_PARAM;
  }
  if (!param->group_name.str || param->group_name.len == 0) {
    SLOG_WARN(g_log, "daz_combine_group_task failed group_name is null");
    return DAZ_ERR_PARAM;
  }
  if (!param->download_path.str || param->download_path.len == 0) {
    SLOG_WARN(g_log, "daz_combine_group_task failed download_path is null");
    return DAZ_ERR_PARAM;
  }
  if (!validFromType(param->from_type)) {
    SLOG_WARN(g_log, "daz_combine_group_task failed from type is invalid");
    return DAZ_ERR_PARAM;
  }
  daz_combine_group_task_param* copy = dazTask::CreateParamDup(param);
  if (!copy) return DAZ_ERR_NO_MEMORY;
  uint64_t id = 0;
  StoreWait rows;
  int32_t rc = sendForResult([&] {
    rows.begin();
    int32_t r = g_dazTaskMgr.createTask(copy, &id);
    rows.end();
    return r;
  });
  dazTask::FreeParam(copy);
  // The group is answered once its rows (and its tasks' moved rows) are
  // committed; one the store refused answers its error, the group stays.
  if (rc == 0) rc = rows.wait();
  if (rc == 0 && taskId) *taskId = id;
  return rc;
}

// ------------------------------------------------------------ task lists

int32_t daz_start_task(const uint64_t* ids, uint32_t count, int32_t makeRoom) {
  if (!ids) {
    SLOG_ERROR(g_log, "taskid_set is NULL");
    return DAZ_ERR_PARAM;
  }
  IdCopy copy = copyIds(ids, count);
  DAZ_POST([copy, makeRoom] {
    g_dazTaskMgr.startTask(copy->data(), (uint32_t)copy->size(), makeRoom != 0);
  });
  return 0;
}

int32_t daz_stop_task(const uint64_t* ids, uint32_t count, int32_t reschedule) {
  return postTaskList(ids, count, reschedule,
                      [](const uint64_t* v, uint32_t n) { g_dazTaskMgr.stopTask(v, n, 0); });
}

int32_t daz_stop_task_with_reason(const uint64_t* ids, uint32_t count, int32_t reschedule,
                                  uint32_t reason) {
  return postTaskList(ids, count, reschedule, [reason](const uint64_t* v, uint32_t n) {
    g_dazTaskMgr.stopTask(v, n, reason);
  });
}

int32_t daz_invalid_task(const uint64_t* ids, uint32_t count, int32_t reschedule, uint32_t reason) {
  if (ids && (reason < 200000 || reason > 209999)) {
    SLOG_ERROR(g_log, "reason is out of range");
    return DAZ_ERR_PARAM;
  }
  return postTaskList(ids, count, reschedule, [reason](const uint64_t* v, uint32_t n) {
    g_dazTaskMgr.invalidTask(v, n, reason);
  });
}

int32_t daz_delete_task(const uint64_t* ids, uint32_t count, int32_t reschedule) {
  return sendTaskList(ids, count, reschedule,
                      [](const uint64_t* v, uint32_t n) { g_dazTaskMgr.deleteTask(v, n); });
}

int32_t daz_destroy_task(const uint64_t* ids, uint32_t count, int32_t reschedule) {
  return sendTaskList(ids, count, reschedule,
                      [](const uint64_t* v, uint32_t n) { g_dazTaskMgr.destroyTask(v, n); });
}

int32_t daz_rubbish_task(const uint64_t* ids, uint32_t count, int32_t reschedule) {
  return postTaskList(ids, count, reschedule,
                      [](const uint64_t* v, uint32_t n) { g_dazTaskMgr.rubbishTask(v, n); });
}

int32_t daz_recover_task(const uint64_t* ids, uint32_t count, int32_t reschedule) {
  return postTaskList(ids, count, reschedule,
                      [](const uint64_t* v, uint32_t n) { g_dazTaskMgr.recoverTask(v, n); });
}

// ------------------------------------------------------------ settings of one task

int32_t daz_set_favour(uint64_t taskId, int32_t favour) {
  return sendForResult([=] { return g_dazTaskMgr.setFavour(taskId, 0, favour); });
}

int32_t daz_set_subtask_favour(uint64_t groupId, uint64_t subTaskId, int32_t favour) {
  return sendForResult([=] { return g_dazTaskMgr.setFavour(groupId, subTaskId, favour); });
}

int32_t daz_set_priority(uint64_t taskId, int32_t priority) {
  return sendForResult([=] { return g_dazTaskMgr.setPriority(taskId, priority); });
}

int32_t daz_change_group_task_select(uint64_t groupId, const uint64_t* ids, uint32_t count) {
  if (!ids || count == 0) return DAZ_ERR_PARAM;
  IdCopy copy = copyIds(ids, count);
  DAZ_POST([groupId, copy] {
    g_dazTaskMgr.changeGroupSubTaskSelect(groupId, copy->data(), (uint32_t)copy->size());
  });
  return 0;
}

int32_t daz_set_task_speed_limit(uint64_t taskId, uint64_t subTaskId, int64_t limit) {
  return sendForResult([=] { return g_dazTaskMgr.setTaskSpeedLimit(taskId, subTaskId, limit); });
}

int32_t daz_set_group_all_subtask_speed_limit(uint64_t groupId, int64_t limit) {
  return sendForResult([=] { return g_dazTaskMgr.setGroupAllSubTaskSpeedLimit(groupId, limit); });
}

int32_t daz_set_dplayer_sub_task(uint64_t taskId, int32_t subIndex) {
  return sendForResult([=] { return g_dazTaskMgr.setDplayerSubTask(taskId, subIndex); });
}

int32_t daz_set_player_mode(uint64_t taskId, int32_t subIndex, daz_player_mode mode) {
  return sendForResult([=] { return g_dazTaskMgr.setPlayerMode(taskId, subIndex, mode); });
}

int32_t daz_set_accelerate_token(uint64_t taskId, int32_t subIndex,
                                 const daz_accelerate_token_param* param) {
  if (!param) return DAZ_ERR_PARAM;
  // Owned copy, released after the operation ran.
  auto copy = std::shared_ptr<daz_accelerate_token_param>(
      static_cast<daz_accelerate_token_param*>(calloc(1, sizeof(daz_accelerate_token_param))),
      [](daz_accelerate_token_param* p) {
        if (!p) return;
        daz_str_free(&p->reserved);
        daz_str_free(&p->token);
        free(p);
      });
  if (!copy) return DAZ_ERR_NO_MEMORY;
  copy->type = param->type;
  daz_STR_DUP(&copy->reserved, &param->reserved);
  daz_STR_DUP(&copy->token, &param->token);
  // The caller learns whether the task (or the group's sub-task) exists; the
  // engine's take on the token is only logged. A host callback on the daz
  // thread cannot wait for it: its call is posted and answers 0.
  if (g_dazThreadHelper.onWorkerThread()) {
    DAZ_POST([taskId, subIndex, copy] {
      g_dazTaskMgr.setAccelerateToken(taskId, subIndex, copy.get());
    });
    return 0;
  }
  return sendForResult(
      [&] { return g_dazTaskMgr.setAccelerateToken(taskId, subIndex, copy.get()); });
}

int32_t daz_remove_accelerate_token(uint64_t taskId, int32_t subIndex) {
  DAZ_POST([taskId, subIndex] { g_dazTaskMgr.removeAccelerateToken(taskId, subIndex); });
  return 0;
}

int32_t daz_add_server_resource(uint64_t taskId, int32_t subIndex, const daz_server_resource* res) {
  if (!res) {
    SLOG_WARN(g_log, "daz_add_server_resource failed param is null");
    return DAZ_ERR_PARAM;
  }
  const std::string url = boundedText(res->url, res->url_len);
  const std::string ref = boundedText(res->ref_url, res->ref_url_len);
  const std::string cookie = boundedText(res->cookie, res->cookie_len);
  const uint32_t appType = res->app_defined_type;
  const int32_t comeFrom = res->come_from;
  return sendForResult([&] {
    return g_dazTaskMgr.addServerResource(
        taskId, subIndex, (uint32_t)url.size(), url.c_str(), (uint32_t)ref.size(), ref.c_str(),
        (uint32_t)cookie.size(), cookie.c_str(), appType, comeFrom);
  });
}

int32_t daz_add_peer_resource(uint64_t taskId, const daz_add_peer_param* param, int32_t subIndex,
                              uint64_t p2pId) {
  if (!param) {
    SLOG_WARN(g_log, "daz_add_peer_resource failed param is null");
    return DAZ_ERR_PARAM;
  }
  return sendForResult(
      [&] { return g_dazTaskMgr.addPeerResource(taskId, param, subIndex, p2pId); });
}

int32_t daz_change_origin_resource(uint64_t taskId, int32_t subIndex, const char* url,
                                   int32_t urlLen) {
  if (!url) {
    SLOG_WARN(g_log, "daz_change_origin_resource failed url is null");
    return DAZ_ERR_PARAM;
  }
  const std::string copy = boundedText(url, urlLen > 0 ? (uint32_t)urlLen : 0);
  return sendForResult([&] {
    return g_dazTaskMgr.changeOriginRes(taskId, (uint64_t)(int64_t)subIndex, copy.c_str(), 0);
  });
}

int32_t daz_batch_change_origin_resource(const daz_origin_resource_list* list) {
  if (!list || list->count == 0 || !list->items) return DAZ_ERR_PARAM;
  daz_origin_resource_list* copy = dazTaskManager::originResListDump(list);
  if (!copy) return DAZ_ERR_NO_MEMORY;
  int32_t rc = sendForResult([&] { return g_dazTaskMgr.batchChangeOriginRes(copy); });
  dazTaskManager::freeResList(copy);
  return rc;
}

int32_t daz_stat_external_info(uint64_t taskId, int32_t index, const char* key, const char* value) {
  if (!key || !value) {
    SLOG_WARN(g_log, "daz_stat_external_info failed key or value is null");
    return DAZ_ERR_PARAM;
  }
  const std::string k(key), v(value);
  return sendForResult(
      [&] { return g_dazTaskMgr.statExternalInfo(taskId, index, k.c_str(), v.c_str()); });
}

int32_t daz_stat_external_info_u64(uint64_t taskId, int32_t index, const char* key, uint64_t value,
                                   uint32_t statType) {
  if (!key) {
    SLOG_WARN(g_log, "daz_stat_external_info_u64 failed key is null");
    return DAZ_ERR_PARAM;
  }
  const std::string k(key);
  return sendForResult(
      [&] { return g_dazTaskMgr.statExternalInfoU64(taskId, index, k.c_str(), value, statType); });
}

// ------------------------------------------------------------ moving task data

int32_t daz_migrate_data_for_tasks(const char* src, const char* dst,
                                   daz_migrate_err_info_list** out) {
  if (!src || !dst) {
    SLOG_WARN(g_log, "daz_migrate_data_for_tasks dir is null");
    return DAZ_ERR_PARAM;
  }
  if (strnlen(src, 1024) >= 1024 || strnlen(dst, 1024) >= 1024) {
    SLOG_WARN(g_log, "daz_migrate_data_for_tasks dir too long");
    return DAZ_ERR_PATH_TOO_LONG;
  }
  const std::string s(src), d(dst);
  return sendForResult([&] {
    std::string target = d;
    if (target.empty())
      target = g_dazTaskMgr.getMigrateDstPath();
    else
      g_dazTaskMgr.setMigrateDstPath(target);
    return g_dazTaskMgr.migrateDataForTasks(s, target, out);
  });
}

int32_t daz_migrate_data_for_task(uint64_t taskId, const char* src, const char* dst,
                                  const char* name) {
  if (!src || !dst) {
    SLOG_WARN(g_log, "daz_migrate_data_for_task dir is null");
    return DAZ_ERR_PARAM;
  }
  if (strnlen(src, 1024) >= 1024 || strnlen(dst, 1024) >= 1024) {
    SLOG_WARN(g_log, "daz_migrate_data_for_task dir too long");
    return DAZ_ERR_PATH_TOO_LONG;
  }
  const std::string s(src), d(dst), n(name ? name : "");
  return sendForResult([&] {
    std::string target = d;
    if (target.empty())
      target = g_dazTaskMgr.getMigrateDstPath();
    else
      g_dazTaskMgr.setMigrateDstPath(target);
    return g_dazTaskMgr.migrateDataForTask(taskId, s, target, n);
  });
}

int32_t daz_rename_for_task(uint64_t taskId, const char* name) {
  if (!name) {
    SLOG_WARN(g_log, "daz_rename_for_task filename is null, TaskId=[%llu]",
              (unsigned long long)taskId);
    return DAZ_ERR_PARAM;
  }
  if (!daz_fileNameValid(name)) {
    SLOG_WARN(g_log, "daz_rename_for_task filename invalid, TaskId=[%llu] filename=[%s]",
              (unsigned long long)taskId, name);
    return DAZ_ERR_FILE_NAME;
  }
  if (strnlen(name, 256) >= 256) {
    SLOG_WARN(g_log, "daz_rename_for_task filename too long, TaskId=[%llu]",
              (unsigned long long)taskId);
    return DAZ_ERR_PATH_TOO_LONG;
  }
  const std::string n(name);
  return sendForResult([&] { return g_dazTaskMgr.renameForTask(taskId, n.c_str()); });
}

int32_t daz_move_dir_for_task(uint64_t taskId, const char* dir) {
  if (!dir) {
    SLOG_WARN(g_log, "daz_move_dir_for_task dirName is null, TaskId=[%llu]",
              (unsigned long long)taskId);
    return DAZ_ERR_PARAM;
  }
  if (strnlen(dir, 1024) >= 1024) {
    SLOG_WARN(g_log, "daz_move_dir_for_task dirName too long, TaskId=[%llu]",
              (unsigned long long)taskId);
    return DAZ_ERR_PATH_TOO_LONG;
  }
  const std::string d(dir);
  return sendForResult([&] { return g_dazTaskMgr.moveDirForTask(taskId, d.c_str()); });
}

// ------------------------------------------------------------ task store, backups, extra stores

int32_t daz_recover_db(void) {
  int32_t rc = sendForResult([] { return g_dazTaskMgr.tryRecoverDB(); });
  SLOG_DEBUG(g_log, "daz_recover_db rc=%d", rc);
  return rc;
}

int32_t daz_reset_db(void) {
  int32_t rc = sendForResult([] { return g_dazTaskMgr.resetDB(); });
  SLOG_DEBUG(g_log, "daz_reset_db rc=%d", rc);
  return rc;
}

int32_t daz_backup(const daz_backup_param* params, int32_t count, const char* path, int32_t pathLen,
                   int32_t encrypt) {
  if (!params || count <= 0 || !path || pathLen <= 0) {
    SLOG_ERROR(g_log, "backup_param_list:%p, param_count:%d, export_path:%p, path_len:%d",
               (const void*)params, count, (const void*)path, pathLen);
    return DAZ_ERR_PARAM;
  }
  const std::vector<daz_backup_param> copy(params, params + count);
  const std::string folder = boundedText(path, (uint32_t)pathLen);
  return sendForResult(
      [&] { return g_dazTaskMgr.backup(copy.data(), count, folder, encrypt != 0); });
}

int32_t daz_recovery(const uint64_t* ids, uint32_t count, const char* path, int32_t pathLen,
                     int32_t onlyConfig) {
  if (!path || pathLen <= 0) {
    SLOG_ERROR(g_log, "taskid_set:%p, count:%d, backup_config_path:%p, path_len:%d",
               (const void*)ids, (int)count, (const void*)path, pathLen);
    return DAZ_ERR_PARAM;
  }
  const std::vector<uint64_t> copy =
      ids ? std::vector<uint64_t>(ids, ids + count) : std::vector<uint64_t>();
  const std::string folder = boundedText(path, (uint32_t)pathLen);
  return sendForResult([&] {
    return g_dazTaskMgr.recovery(copy.empty() ? nullptr : copy.data(), (uint32_t)copy.size(),
                                 folder, onlyConfig != 0);
  });
}

int32_t daz_load_task_from_extra_db(const char* path, uint32_t pathLen, const char* downloadPath,
                                    uint32_t downloadPathLen, int32_t flag) {
  if (!path || !downloadPath) {
    SLOG_WARN(g_log, "daz_load_task_from_extra_db path is null");
    return DAZ_ERR_PARAM;
  }
  const std::string db = boundedText(path, pathLen),
                    dl = boundedText(downloadPath, downloadPathLen);
  return sendForResult([&] { return g_dazTaskMgr.loadTaskFromExtraDB(db, dl, flag == 1 ? 1 : 0); });
}

int32_t daz_reset_extra_db(const char* path, uint32_t pathLen) {
  if (!path) {
    SLOG_WARN(g_log, "daz_reset_extra_db path is null");
    return DAZ_ERR_PARAM;
  }
  const std::string db = boundedText(path, pathLen);
  return sendForResult([&] { return g_dazTaskMgr.resetExtraDB(db.c_str()); });
}

// ------------------------------------------------------------ hub-info query

int32_t daz_query_hub_info(daz_query_callback callback, const daz_query_param* param) {
  if (!param) {
    SLOG_WARN(g_log, "daz_query_hub_info failed param is null");
    return DAZ_ERR_PARAM;
  }
  if (!param->url) {
    SLOG_WARN(g_log, "daz_query_hub_info failed url is null");
    return DAZ_ERR_PARAM;
  }
  const size_t len = strnlen(param->url, 2048);
  if (len >= 2048) {
    SLOG_WARN(g_log, "daz_query_hub_info failed url is too long");
    return DAZ_ERR_PARAM;
  }
  std::string url(param->url, len);
  if (!containsNoCase(url, "http://") && !containsNoCase(url, "https://") &&
      !containsNoCase(url, "ftp://")) {
    SLOG_WARN(g_log, "daz_query_hub_info failed url is no support");
    return DAZ_ERR_PARAM;
  }
  const uint32_t reserved = param->reserved;
  DAZ_POST([callback, url, reserved] { g_dazTaskMgr.reqQueryHubInfo(callback, url, reserved); });
  return 0;
}

// ------------------------------------------------------------ URL helpers

int32_t daz_get_local_url(char* url, uint32_t size, const char* fullPath) {
  if (!url || size == 0 || !fullPath) {
    SLOG_WARN(g_log,
              "daz_get_local_url param invalid, szUrl=[%p] nUrlSize=[%d] szFullFileName=[%s]",
              (void*)url, (int)size, fullPath ? fullPath : "");
    return DAZ_ERR_PARAM;
  }
  int32_t rc = QJGetLocalUrl(fullPath, (int32_t)strlen(fullPath), url, (int32_t)size);
  if (rc == QJ_API_SUCCESS) {
    SLOG_DEBUG(g_log, "daz_get_local_url success, szFullFileName=[%s] szUrl=[%s]", fullPath,
               UrlForLog(std::string(url)).c_str());
    return 0;
  }
  if (rc == 9402) {
    SLOG_WARN(g_log, "daz_get_local_url QJGetLocalUrl file not video, szFullFileName=[%s]",
              fullPath);
    return DAZ_ERR_NOT_VIDEO;
  }
  SLOG_WARN(g_log, "daz_get_local_url QJGetLocalUrl failed, szFullFileName=[%s]", fullPath);
  return DAZ_ERR_ENGINE;
}

int32_t daz_get_filename_from_url(char* buffer, uint32_t size, const char* url) {
  if (!buffer || size == 0 || !url) return DAZ_ERR_PARAM;
  int32_t rc = QJGetFileNameFromUrl(url, (int32_t)strlen(url), buffer, (int32_t)size);
  if (rc != QJ_API_SUCCESS) {
    SLOG_WARN(g_log, "QJGetFileNameFromUrl failed, url=[%s] rc=[%d]", UrlForLog(url).c_str(), rc);
    return DAZ_ERR_ENGINE;
  }
  char* clean = nullptr;
  uint32_t cleanLen = 0;
  daz_getValidFileName(&clean, &cleanLen, buffer);
  if (clean && cleanLen > 0) {
    size_t engineLen = strnlen(buffer, size);
    memset(buffer, 0, engineLen < 256 ? engineLen : 256);
    size_t n = cleanLen < size - 1 ? cleanLen : size - 1;
    memcpy(buffer, clean, n);
    buffer[n] = '\0';
  }
  free(clean);
  SLOG_DEBUG(g_log, "url=[%s] filename=[%s]", UrlForLog(url).c_str(), buffer);
  return 0;
}

int32_t daz_gen_cid_url(char* buffer, uint32_t size, const char* name, const char* cid,
                        const char* gcid, uint64_t fileSize) {
  auto s = [](const char* p) { return p ? p : ""; };
  SLOG_DEBUG(g_log, "daz_generateCidUrl param, fileName=[%s] pCid=[%s] pGcid=[%s] fileSize=[%llu]",
             s(name), s(cid), s(gcid), (unsigned long long)fileSize);
  std::string url = daz_generateCidUrl(name, cid, gcid, fileSize);
  if (url.empty()) {
    SLOG_ERROR(g_log,
               "daz_generateCidUrl failed, fileName=[%s] pCid=[%s] pGcid=[%s] fileSize=[%llu]",
               s(name), s(cid), s(gcid), (unsigned long long)fileSize);
    return DAZ_ERR_PARAM;
  }
  if (!buffer || url.size() >= size) {
    SLOG_ERROR(g_log,
               "urlSize too short, fileName=[%s] pCid=[%s] pGcid=[%s] fileSize=[%llu] strCid=[%s]",
               s(name), s(cid), s(gcid), (unsigned long long)fileSize, url.c_str());
    return DAZ_ERR_PARAM;
  }
  memcpy(buffer, url.c_str(), url.size() + 1);
  SLOG_DEBUG(
      g_log,
      "daz_generateCidUrl success fileName=[%s] pCid=[%s] pGcid=[%s] fileSize=[%llu] strCid=[%s]",
      s(name), s(cid), s(gcid), (unsigned long long)fileSize, url.c_str());
  return 0;
}

int32_t daz_get_dummy_group_sub_task_url(const char* name, char* buffer, uint32_t size) {
  if (!name || !buffer) return DAZ_ERR_PARAM;
  const std::string url =
      std::string(kDazDummyUrlPrefix) + "/zubrek" + "/grouptask/dumny/subgrouptask/" + name;
  if (url.size() >= size) {
    SLOG_ERROR(g_log, "Invalid url exceeds url_len");
    return DAZ_ERR_PARAM;
  }
  memcpy(buffer, url.c_str(), url.size() + 1);
  SLOG_DEBUG(g_log, "dummy_url:%s", UrlForLog(url).c_str());
  return 0;
}

int32_t daz_parser_sbase64_url(char* buffer, int32_t size, const char* link) {
  if (!link) {
    SLOG_WARN(g_log, "daz_parser_sbase64_url szSrc is null");
    return DAZ_ERR_PARAM;
  }
  if (!buffer || size <= 0) {
    SLOG_WARN(g_log, "daz_parser_sbase64_url szUrl is null, szSrc=[%zu bytes]", strlen(link));
    return DAZ_ERR_PARAM;
  }
  char decoded[2048];
  memset(decoded, 0, sizeof(decoded));
  int32_t rc = QJParserSBase64Url(link, (int32_t)strlen(link), decoded);
  switch (rc) {
    case QJ_API_SUCCESS: {
      const size_t len = strnlen(decoded, sizeof(decoded));
      if (len >= (size_t)size) return DAZ_ERR_NO_MEMORY;
      memset(buffer + len, 0, (size_t)size - len);
      memcpy(buffer, decoded, len);
      // The link encodes the whole URL: only its length is logged.
      SLOG_DEBUG(g_log, "daz_parser_sbase64_url success, szUrl=[%s] szSrc=[%zu bytes]",
                 UrlForLog(buffer).c_str(), strlen(link));
      return 0;
    }
    case QJ_API_PARAM_ERROR:
      return DAZ_ERR_PARAM;
    case 9305:
      SLOG_DEBUG(g_log, "daz_parser_sbase64_url parse failed, szSrc=[%zu bytes] rc=[%d]",
                 strlen(link), rc);
      return DAZ_ERR_SBASE64;
    case 9502:
      SLOG_DEBUG(g_log, "daz_parser_sbase64_url url is too long, szSrc=[%zu bytes] rc=[%d]",
                 strlen(link), rc);
      return DAZ_ERR_SBASE64_TOO_LONG;
    default:
      SLOG_DEBUG(g_log, "daz_parser_sbase64_url downloadlib failed, szSrc=[%zu bytes] rc=[%d]",
                 strlen(link), rc);
      return DAZ_ERR_ENGINE;
  }
}

}  // extern "C"
