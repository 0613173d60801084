// dazTask: refreshing a task from its engine task (state mapping, sizes,
// speeds, expiry, lack of space, engine file names), summing a group over
// its sub-tasks, and the engine's final-state notices for sub-tasks.
#include <string.h>
#include <time.h>

#include <memory>
#include <vector>

#include "common/daz_common.h"
#include "task/daz_engine_ext.h"
#include "task/daz_engine_reading.h"
#include "task/daz_task.h"
#include "task/daz_task_manager.h"
#include "utility/slog.h"

namespace {
SLogId g_log("DAZ");
// The cast makes a uint64_t match %llu in the log formats, since on some platforms that type is
// unsigned long.
unsigned long long ull(uint64_t v) { return (unsigned long long)v; }

// Reads exactly 20 bytes and gives 40 upper-case digits, high half first: the byte 0x3F becomes
// "3F".
std::string hex40(const uint8_t* bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (int i = 0; i < 20; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}
}  // namespace

// A status without a case of its own becomes WAITING, so a refresh can move a running task back to
// waiting.
daz_task_state dazTask::engTaskStatus2dazTaskState(uint32_t status) {
  switch (status) {
    case QJ_TASK_RUNNING:
      return DAZ_TASK_STATE_RUNNING;
    case QJ_TASK_SUCCESS:
      return DAZ_TASK_STATE_SUCCEEDED;
    case QJ_TASK_FAILED:
      return DAZ_TASK_STATE_FAILED;
    case QJ_TASK_STOPPED:
      return DAZ_TASK_STATE_STOPPED;
    default:
      return DAZ_TASK_STATE_WAITING;
  }
}

// The results are the values updateGroup weighs against each other: -2 gives 2, -1 gives 1, 0
// gives 4, and whatever else the engine reports gives 8.
int32_t dazTask::dcdnToVipChannelState(int32_t dcdnResState) {
  switch (dcdnResState) {
    case -2:
      return 2;
    case -1:
      return 1;
    case 0:
      return 4;
    default:
      return 8;
  }
}

// Refreshes a running task, or one whose origin was changed whatever its state. Other tasks leave
// at once, so a sub-task that already holds a final state is reached through
// checkSubtaskNotifyState instead.
void dazTask::update(const dazEngineReading* reading) {
  if (m_state != DAZ_TASK_STATE_RUNNING && !m_originChanged) {
    SLOG_DEBUG(g_log, "update not running taskid=%llu", ull(m_taskid));
    return;
  }
  switch (m_create_param ? m_create_param->type : 99) {
    case DAZ_TASK_TYPE_URL:
    case DAZ_TASK_TYPE_CID:
    case DAZ_TASK_TYPE_HLS:
      updateP2sp(false, reading);
      break;
    case DAZ_TASK_TYPE_GROUP:
      updateGroup();
      break;
    default:
      break;
  }
  // Comes after the refresh because it reports by the states just stored; a sub-task that finished
  // in this pass is no longer RUNNING and is skipped.
  statVipInfoOnUpdate();
}

// Passing ex asks for both records in one engine call, so a caller may do that only where
// QJGetTaskInfoAndEx exists. With ex null, exCode is left untouched. The returned code is the one
// for info.
int32_t dazTask::getEtTaskInfo(int32_t index, TAG_QJ_TASK_INFO_EX* info, TAG_QJ_TASK_INFO_EEX* ex,
                               int32_t* exCode) {
  int32_t rc = ex != nullptr ? QJGetTaskInfoAndEx(m_subInfo[index].etid, info, ex, exCode)
                             : QJGetTaskInfo(m_subInfo[index].etid, info);
  SLOG_DEBUG(
      g_log,
      "etid=%llu status=%u errno=%d size=%llu/%llu speed=%llu checked=%llu dcdn=%d files=%llu/%llu",
      ull(m_subInfo[index].etid), info->nTaskStatus, info->nErrorCode, ull(info->nDownloadedSize),
      ull(info->nFileSize), ull(info->nDownloadSpeed), ull(info->nCheckedSize),
      info->dcdn_res_state, ull(info->nDownloadedFileCount), ull(info->nTotalFileCount));
  return rc;
}

int32_t dazTask::engSubTask2dazSubTask(dazSubTask* r, const TAG_QJ_TASK_INFO_EX* info) {
  r->errno_code = info->nErrorCode;
  r->state = engTaskStatus2dazTaskState(info->nTaskStatus);
  // A size of 0 or UINT64_MAX is not taken as a size: the one learned earlier stays, so the total
  // does not drop while the engine has none to give.
  if (info->nFileSize != 0 && info->nFileSize != UINT64_MAX) r->file_size = info->nFileSize;
  r->download_size = info->nDownloadedSize;
  r->download_speed = info->nDownloadSpeed;
  r->checked_size = info->nCheckedSize;
  // Slots 0, 1 and 2 of transfer have fixed meanings by position: origin, P2s, P2p. updateP2sp
  // reads its byte counts back from the same slots.
  const TAG_QJ_SPEED_BYTES fixed[3] = {info->stOrigin, info->stP2s, info->stP2p};
  for (uint32_t k = 0; k < 3; ++k) {
    r->transfer[k].type = k;
    r->transfer[k].run_size = fixed[k].nBytes;
    r->transfer[k].speed = fixed[k].nSpeed;
  }
  // pExtraKinds and pExtraStat run in parallel. With kinds {5, 3}, pair 0 goes to transfer[5] and
  // pair 1 to transfer[3]. A kind missing from the list keeps its earlier numbers.
  for (uint32_t i = 0; info->pExtraKinds && info->pExtraStat && i < info->nExtraCount; ++i) {
    uint32_t kind = info->pExtraKinds[i];
    // The kind is used as an index, so this keeps the writes inside slots 3 to 5 and away from the
    // three filled above.
    if (kind < 3 || kind > 5) continue;
    r->transfer[kind].type = kind;
    r->transfer[kind].run_size = info->pExtraStat[i].nBytes;
    r->transfer[kind].speed = info->pExtraStat[i].nSpeed;
  }
  r->dcdn_res_state = info->dcdn_res_state;
  r->vip_channel_state = dcdnToVipChannelState(info->dcdn_res_state);
  static const uint8_t zero[20] = {0};
  // Content ids are written once: a stored id is kept, and twenty zero bytes mean that the engine
  // has none yet.
  if (r->cid.len == 0 && memcmp(info->szCid, zero, 20) != 0)
    daz_STR_DUP(&r->cid, hex40(info->szCid).c_str());
  if (r->gcid.len == 0 && memcmp(info->szGcid, zero, 20) != 0)
    daz_STR_DUP(&r->gcid, hex40(info->szGcid).c_str());
  r->index_hub_errcode = info->nIndexHubErrCode;
  r->server_hub_errcode = info->nServerHubErrCode;
  r->phub_errcode = info->nPeerHubErrCode;
  r->dcdn_hub_errcode = info->nDcdnHubErrCode;
  SLOG_DEBUG(
      g_log,
      "index_hub_errcode:%d, server_hub_errcode:%d, phub_hub_errcode:%d, dcdn_hub_errcode:%d",
      (int)r->index_hub_errcode, (int)r->server_hub_errcode, (int)r->phub_errcode,
      (int)r->dcdn_hub_errcode);
  r->origin_errcode = info->nOriginErrCode;
  r->download_file_count = info->nDownloadedFileCount;
  r->total_file_count = info->nTotalFileCount;
  return 0;
}

// Takes the record that came with the task information, together with its code, or asks the engine
// when read is null. A failed read of its own is still summed, from a record that started as
// zeros.
int32_t dazTask::getEtTaskResInfo(const TAG_QJ_TASK_INFO_EEX* read, int32_t readCode) {
  TAG_QJ_TASK_INFO_EEX ex{};
  int32_t rc = readCode;
  if (read)
    ex = *read;
  else
    rc = QJGetTaskInfoEx(m_subInfo ? m_subInfo->etid : 0, &ex);
  SLOG_DEBUG(g_log,
             "dazTask::getEtTaskResInfo QJGetTaskInfoEx TaskId=[%llu] failed_code=[%d]\n  "
             "originResInfo = [%u/%u]\n  "
             "serverResInfo = [%u/%u]\n  p2pResInfo =    [%u/%u]\n  dcdnResInfo =   [%u/%u]\n",
             ull(m_taskid), rc, ex.nOriginUsing, ex.nOriginTotal, ex.nServerUsing, ex.nServerTotal,
             ex.nPeerUsing, ex.nPeerTotal, ex.nDcdnUsing, ex.nDcdnTotal);
  // Both counts cover the same four sources. With using/total of 1/2, 3/10, 5/40 and 0/4, the task
  // has 56 resources and uses 9.
  m_totalResCount = ex.nOriginTotal + ex.nServerTotal + ex.nPeerTotal + ex.nDcdnTotal;
  m_usingResCount = ex.nOriginUsing + ex.nServerUsing + ex.nPeerUsing + ex.nDcdnUsing;
  SLOG_INFO(g_log, "getEtTaskResInfo taskId=[%llu], m_usingResCount=[%u], m_totalResCount=[%u]",
            ull(m_taskid), m_usingResCount, m_totalResCount);
  return rc;
}

// Refreshes a single-file task. Returns 1 after a completed refresh, -2 when the file's suffix is
// refused, and -1 without an engine task, after a failed read or for lack of space. With force the
// result is saved and announced even if the state did not change.
int32_t dazTask::updateP2sp(bool force, const dazEngineReading* reading) {
  dazSubTask* s = m_subInfo;
  SLOG_DEBUG(g_log,
             "updateP2sp, cur state=%d, isDummyTask=%u, filesize=%llu, taskid=%llu, filename=%s",
             (int32_t)m_state, (uint32_t)m_isDummyTask, ull(m_file_size), ull(m_taskid),
             s && s->daz_file_name.str ? s->daz_file_name.str : "nullptr");
  // Stands before the etid test, so it also runs for a task that has no engine task.
  trytoStartDummyTask();
  if (!s || s->etid == 0) return -1;
  // The engine is asked for a name last, after the cheaper tests have passed. Setting
  // file_name_type to 6 afterwards ends the lookup, as just 0 and 2 lead here.
  if (m_create_param->type != DAZ_TASK_TYPE_HLS &&
      (s->file_name_type == 0 || s->file_name_type == 2) &&
      m_create_param->from_type != DAZ_FROM_TYPE_PLAY_2 && getFileNameFromET(0) > 0) {
    m_manager->eventCallback(this, DAZ_EVENT_TASK_NAME_CHANGE);
    s->file_name_type = 6;
  }
  // Checked after the name lookup, because the name may have changed a moment ago. FAILED is set
  // after stopTask, so it is the state that gets saved whatever the stop left in m_state.
  if (!m_manager->isSupportSuffix(daz_str_text(s->daz_file_name).c_str())) {
    stopTask(1002);
    m_state = DAZ_TASK_STATE_FAILED;
    s->failed_code = DAZ_ERR_SUFFIX_REFUSED;
    s->errno_code = 99999;
    m_manager->autoStartOrStop();
    m_manager->UpdateSaveThenCallback(this);
    return -2;
  }
  // What the start read in its own pass is taken once, by the refresh that
  // follows it.
  const std::shared_ptr<const dazEngineReading> started = std::move(m_startReading);
  m_startReading.reset();
  // A reading from the caller wins over the one kept by the start, which is used up either way.
  // The local started keeps that record alive while reading points into it.
  if (reading == nullptr) reading = started.get();
  // A status notice's or the start's records stand for a read of the engine
  // task they are of; otherwise the engine is asked, the resource record with the
  // information where the engine reads both at once (one wait for the
  // engine's thread instead of two).
  dazEngineReading own;
  // A record counts only if it is of the current engine task and was read successfully. Its
  // pExtraStat must also point at its own extra array: a plain copy of a record would still point
  // into the one it was copied from.
  const bool given = reading != nullptr && reading->etid == s->etid &&
                     reading->code == QJ_API_SUCCESS && reading->info.pExtraStat == reading->extra;
  // The address is null where the engine does not offer the function. The flag also decides below
  // whether the resource record in reading is filled or must be read separately.
  const bool exRead = given || &QJGetTaskInfoAndEx != nullptr;
  if (given) {
    SLOG_DEBUG(g_log, "etid=%llu read already: status=%u size=%llu/%llu", ull(s->etid),
               reading->info.nTaskStatus, ull(reading->info.nDownloadedSize),
               ull(reading->info.nFileSize));
  } else {
    own.etid = s->etid;
    own.code = getEtTaskInfo(0, &own.info, exRead ? &own.ex : nullptr, &own.exCode);
    reading = &own;
  }
  const TAG_QJ_TASK_INFO_EX& info = reading->info;
  // Overwritten on success too, which clears the code of an earlier failure. A failed read leaves
  // the state alone, so a running task is tried again at the next update.
  s->failed_code = reading->code;
  if (s->failed_code != QJ_API_SUCCESS) return -1;
  engSubTask2dazSubTask(s, &info);
  // Without an applied token the channel state is forced to 1, whatever the conversion just
  // derived from the engine's value.
  if (s->token_applied) {
    m_vipchannel_state = s->vip_channel_state;
  } else {
    s->vip_channel_state = 1;
    m_vipchannel_state = 1;
  }
  m_update_time = dazTaskManager::s_nowSeconds();
  m_file_size = s->file_size;
  m_download_size = s->download_size;
  m_download_speed = s->download_speed;
  m_checked_size = s->checked_size;
  m_run_origin_bytes = s->transfer[0].run_size;
  m_run_server_bytes = s->transfer[1].run_size;
  m_run_p2p_bytes = s->transfer[2].run_size;
  m_run_dcdn_bytes = s->transfer[5].run_size;
  m_download_file_count = s->download_file_count;
  m_total_file_count = s->total_file_count;
  // Only the last two digits count: 404 % 100 is 4 and raises the event, 410 % 100 is 10 and does
  // not. The event goes out at each refresh that finds such a code.
  if (s->origin_errcode % 100 == 4) {
    SLOG_DEBUG(g_log, "origin url expired, need to change origin url");
    m_manager->eventCallback(
        this, m_group_taskid ? DAZ_EVENT_GROUP_TASK_EXPIRED : DAZ_EVENT_TASK_EXPIRED);
  }
  const daz_task_state old = m_state;
  m_state = s->state;
  // A finished task makes room for another one: a sub-task lets its group choose the next, other
  // tasks leave the choice to the manager.
  if (m_state == DAZ_TASK_STATE_SUCCEEDED || m_state == DAZ_TASK_STATE_FAILED) {
    if (m_group_taskid)
      m_manager->dispatchGroupSubTask(m_group_taskid);
    else
      m_manager->autoStartOrStop();
  }
  // Has to precede the release below, since without a record in hand this asks the engine by the
  // etid that the release sets to 0.
  getEtTaskResInfo(exRead ? &reading->ex : nullptr, reading->exCode);
  if (m_state == DAZ_TASK_STATE_SUCCEEDED) {
    SLOG_DEBUG(g_log, "task succ, taskid=%llu", ull(m_taskid));
    if (s->etid != 0) {
      // The release stops the task as a stop would; nothing here needs its
      // answer, and every later call reaches the engine behind it, so this
      // thread does not wait for the engine's.
      if (&QJPostReleaseTask == nullptr || QJPostReleaseTask(s->etid) != QJ_API_SUCCESS)
        QJReleaseTask(s->etid);
      // With etid at 0 later refreshes return early, so the released id is neither read nor
      // released again.
      s->etid = 0;
    }
    resetVipChannelState();
    m_download_speed = 0;
    m_finish_time = dazTaskManager::s_nowSeconds();
  } else if (m_state == DAZ_TASK_STATE_FAILED) {
    // The failure details are collected by engine id before the task is stopped.
    captureFailedDownloadInfo(s->etid, 0);
    stopTask(1003);
  } else if (s->state == DAZ_TASK_STATE_RUNNING && m_group_taskid == 0 &&
             checkAvailableSpace() == DAZ_ERR_NO_SPACE) {
    // Reached by running tasks outside a group; for sub-tasks, updateGroup checks the space once
    // for the whole group. This branch saves by itself and returns before the comparison of
    // states.
    SLOG_DEBUG(g_log, "NO available space, taskid=%llu, etid=%llu", ull(m_taskid), ull(s->etid));
    stopTask(1009);
    m_state = DAZ_TASK_STATE_FAILED;
    s->failed_code = s->errno_code = DAZ_ERR_NO_SPACE;
    m_manager->UpdateSaveThenCallback(this);
    return -1;
  }
  // A sub-task handled through a notice already has its final state in m_state, so old and new are
  // equal here. Without force its result would never be saved or announced.
  if (m_state == old && !force) return 1;
  SLOG_DEBUG(g_log, "m_state != old_state,  m_state=%u, old_state=%u", (uint32_t)m_state,
             (uint32_t)old);
  m_manager->UpdateSaveThenCallback(this);
  return 1;
}

// Refreshes the sub-tasks, adds up the selected ones into the group's own record and derives the
// group's state from their counts. Returns -1 if the group has no list or there is no space at the
// start, else 1.
int32_t dazTask::updateGroup() {
  SLOG_DEBUG(g_log, "updateGroup");
  auto* list = m_manager->getGroupSubTasks(m_taskid);
  if (!list) return -1;
  dazSubTask* g = m_subInfo;
  if (checkAvailableSpace() == DAZ_ERR_NO_SPACE) {
    SLOG_DEBUG(g_log, "NO available space, taskid=%llu", ull(m_taskid));
    stopAllSubTask(1009);
    m_state = DAZ_TASK_STATE_FAILED;
    g->failed_code = g->errno_code = DAZ_ERR_NO_SPACE;
    m_manager->UpdateSaveThenCallback(this);
    return -1;
  }
  SLOG_DEBUG(g_log, "updateGroup subtask size=%llu", ull(list->size()));
  uint64_t fileSize = 0, downloaded = 0, checked = 0, speed = 0;
  daz_transfer_info kinds[DAZ_TRANSFER_KINDS] = {};
  bool any1 = false, any2 = false, any4 = false, all8 = true, anyRunning = false;
  int32_t selected = 0, stopped = 0, succeeded = 0, failed = 0;
  int32_t failedLast = 0, failedErr = 0;
  // Walks a copy of the list, because refreshing a sub-task can dispatch others through the
  // manager, and a change to the list would invalidate the iterators.
  for (dazTask* sub : std::vector<dazTask*>(list->begin(), list->end())) {
    // Repeated for each sub-task so that notices arriving during the loop are handled before the
    // next sums. It costs nothing when there are none.
    checkSubtaskNotifyState();
    sub->update();
    dazSubTask* r = sub->m_subInfo;
    // Unselected sub-tasks are still refreshed above, but they count neither in the sums nor in
    // the state.
    if (!r || !r->is_select) continue;
    if (sub->m_isDummyTask)
      SLOG_DEBUG(g_log, "subtaskId:[%llu], need to change origin url", ull(sub->m_taskid));
    if (r->errno_code == QJ_ERR_INSUFFICIENT_DISK_SPACE) {
      SLOG_DEBUG(g_log, "INSUFFICIENT_DISK_SPACE sub taskid=%llu", ull(sub->m_taskid));
      // One sub-task out of space marks the whole group, which leads to the stop of all sub-tasks
      // after the loop.
      m_hasAvailSpace = false;
      sub->m_hasAvailSpace = false;
      sub->m_state = DAZ_TASK_STATE_FAILED;
    }
    fileSize += sub->m_file_size;
    downloaded += r->download_size;
    // A sub-task that is not running may have no checked size; its downloaded size then stands in.
    // With 0 checked and 700 downloaded it adds 700.
    if (sub->m_state == DAZ_TASK_STATE_RUNNING)
      checked += r->checked_size;
    else
      checked += sub->m_checked_size != 0 ? sub->m_checked_size : sub->m_download_size;
    SLOG_DEBUG(g_log,
               "taskId=[%llu], sub_task_checked_size=[%llu], total_checked_size=[%llu], subtask "
               "file_size=[%llu]",
               ull(sub->m_taskid), ull(r->checked_size), ull(checked), ull(sub->m_file_size));
    // Speeds count for running sub-tasks alone: the record of a finished one keeps its last
    // download_speed, which would inflate the group's.
    if (sub->m_state == DAZ_TASK_STATE_RUNNING) {
      speed += r->download_speed;
      for (int k = 3; k <= 5; ++k) {
        kinds[k].size += r->transfer[k].size;
        kinds[k].run_size += r->transfer[k].run_size;
        kinds[k].speed += r->transfer[k].speed;
      }
      if (r->token_applied == 1) {
        anyRunning = true;
        int32_t v = sub->m_vipchannel_state;
        any4 |= v == 4;
        any2 |= v == 2;
        any1 |= v == 1;
        all8 &= v == 8;
      }
      SLOG_DEBUG(g_log, "taskId:%llu, vip_state:%d, subtask_vipchannel_state:%d",
                 ull(sub->m_taskid), m_vipchannel_state, sub->m_vipchannel_state);
    }
    ++selected;
    if (sub->m_state == DAZ_TASK_STATE_STOPPED) ++stopped;
    if (sub->m_state == DAZ_TASK_STATE_SUCCEEDED) ++succeeded;
    if (sub->m_state == DAZ_TASK_STATE_FAILED) {
      ++failed;
      failedLast = r->failed_code;
      failedErr = r->errno_code;
    }
  }
  // One 4 decides, then one 2, and 8 needs all counted sub-tasks to be at 8. So 8,8 gives 8; 8,1
  // gives 1; 8,2 gives 2; 8,2,4 gives 4. If no running sub-task has a token, the result is 1.
  m_vipchannel_state = !anyRunning ? 1 : any4 ? 4 : any2 ? 2 : (any1 || !all8) ? 1 : 8;
  SLOG_DEBUG(g_log, "taskId:%llu, vip_state:%d, m_vipchannel_state:%d", ull(m_taskid),
             m_vipchannel_state, m_vipchannel_state);
  // The group carries sums for kinds 3 to 5; the lower slots are cleared.
  for (int k = 0; k < DAZ_TRANSFER_KINDS; ++k)
    g->transfer[k] = k >= 3 ? kinds[k] : daz_transfer_info{};
  for (int k = 3; k <= 5; ++k) g->transfer[k].type = (uint32_t)k;
  m_update_time = dazTaskManager::s_nowSeconds();
  m_file_size = g->file_size = fileSize;
  m_download_size = g->download_size = downloaded;
  m_download_speed = g->download_speed = speed;
  m_checked_size = g->checked_size = checked;
  g->vip_channel_state = m_vipchannel_state;
  SLOG_DEBUG(g_log, "group taskid=%llu, file_size=%llu, download_size=%llu, checked_size=%llu",
             ull(m_taskid), ull(fileSize), ull(downloaded), ull(checked));
  SLOG_DEBUG(
      g_log,
      "group taskid=%llu, success_count=%d, failed_count=%d, stoped_count=%d, select_count=%d",
      ull(m_taskid), succeeded, failed, stopped, selected);
  const daz_task_state old = m_state;
  // The order of the tests matters. Of 5 selected, 3 succeeded and 2 failed make the group
  // SUCCEEDED; 3 succeeded, 1 failed and 1 stopped make it STOPPED; one still waiting or running
  // keeps it RUNNING. It fails as a whole when all 5 fail or space runs out.
  daz_task_state next;
  bool groupFailure = false;
  if (!m_hasAvailSpace) {
    SLOG_DEBUG(g_log, "NO available space, taskid=%llu", ull(m_taskid));
    stopAllSubTask(1009);
    g->failed_code = g->errno_code = DAZ_ERR_NO_SPACE;
    captureFailedDownloadInfo(m_taskid, -1);
    next = DAZ_TASK_STATE_FAILED;
  } else if (selected == 0) {
    next = DAZ_TASK_STATE_WAITING;
  } else if (succeeded == selected) {
    next = DAZ_TASK_STATE_SUCCEEDED;
  } else if (failed == selected) {
    next = DAZ_TASK_STATE_FAILED;
    groupFailure = true;
  } else if (succeeded + failed == selected) {
    next = DAZ_TASK_STATE_SUCCEEDED;
  } else if (stopped > 0 && succeeded + failed + stopped == selected) {
    next = DAZ_TASK_STATE_STOPPED;
  } else {
    next = DAZ_TASK_STATE_RUNNING;
  }
  SLOG_DEBUG(g_log, "new_state=%u, old_state=%u, taskid=%llu", (uint32_t)next, (uint32_t)old,
             ull(m_taskid));
  m_state = next;
  if (groupFailure) {
    // The group shows the codes of the last failed sub-task in list order.
    g->failed_code = failedLast;
    g->errno_code = failedErr;
    captureFailedDownloadInfo(m_taskid, -1);
    stopTask(1003);
    m_manager->autoStartOrStop();
  } else if (next == DAZ_TASK_STATE_SUCCEEDED && next != old) {
    // Done on the change to SUCCEEDED only, so a later pass does not move the finish time.
    if (g->etid != 0) {
      QJReleaseTask(g->etid);
      g->etid = 0;
    }
    resetVipChannelState();
    m_download_speed = 0;
    m_finish_time = dazTaskManager::s_nowSeconds();
    m_manager->autoStartOrStop();
  }
  if (next != old) m_manager->UpdateSaveThenCallback(this);
  return 1;
}

// Skips the state test of update, so a group that is not running is recomputed as well.
void dazTask::updateGroupBySubChanged() {
  if (m_create_param && m_create_param->type == DAZ_TASK_TYPE_GROUP) {
    SLOG_DEBUG(g_log, "updateGroupBySubChanged, taskId=%llu", ull(m_taskid));
    updateGroup();
  } else {
    SLOG_DEBUG(g_log, "task type error!");
  }
}

// Stores the final state at once and leaves a notice with the group; the engine is not read here.
// The group's next updateGroup does that through checkSubtaskNotifyState. States that are not
// final are refused.
void dazTask::notifyTaskStatusChanged(daz_task_state state) {
  SLOG_DEBUG(g_log, "taskid=%llu, state:%d", ull(m_taskid), state);
  if (state != DAZ_TASK_STATE_SUCCEEDED && state != DAZ_TASK_STATE_FAILED) {
    SLOG_ERROR(g_log, "invalid state! taskid=%llu, state:%d", ull(m_taskid), state);
    return;
  }
  m_state = state;
  if (m_group_taskid == 0) return;
  dazTask* group = m_manager->getTaskFromId(m_group_taskid);
  if (!group) return;
  // Keyed by sub-task id, so a second notice before the group's next pass replaces the first.
  group->m_subTaskNotify[m_taskid] = state;
  SLOG_DEBUG(g_log, "notifySubTaskState taskid=%llu, state:%d", ull(m_taskid), state);
}

void dazTask::checkSubtaskNotifyState() {
  if (m_subTaskNotify.empty()) return;
  // The notices are taken out first: a refresh below may lead to new ones, which then land in the
  // emptied map and not in the one being walked.
  auto notices = std::move(m_subTaskNotify);
  m_subTaskNotify.clear();
  for (auto& [id, state] : notices) {
    dazTask* sub = m_manager->getTaskFromId(m_taskid, id);
    if (!sub) continue;
    SLOG_DEBUG(g_log, "subtask notify taskid=%llu", ull(id));
    // Calls updateP2sp directly, as update would skip a sub-task that is no longer running. Only
    // the id of the notice is used; the state is read from the engine again.
    sub->updateP2sp(true);
  }
}

namespace {
// The acceleration keys need no answer: queued to the engine where it takes
// them that way (a call that waits costs the engine's thread and this one a
// wake-up each), else sent as any statistic.
void statWithoutAnswer(uint64_t etid, int32_t index, const char* key, const char* value) {
  if (&QJPostStatExternalInfo != nullptr)
    QJPostStatExternalInfo(etid, index, key, value);
  else
    QJStatExternalInfo(etid, index, key, value);
}
}  // namespace

void dazTask::statVipInfoOnUpdate() {
  if (!m_subInfo) return;
  // One flag byte per sub-task, allocated at the first call and zeroed, meaning not yet reported.
  if (!m_vipReported) m_vipReported = static_cast<uint8_t*>(calloc((size_t)m_subInfo_count, 1));
  if (!m_vipReported) return;
  const bool isVip = m_accelerateType == 1;
  const char* value = isVip ? "1" : "0";
  if (m_state == DAZ_TASK_STATE_RUNNING) {
    // Index -1 addresses the task as a whole. The first report sends both keys; later a change of
    // isVip resends just that one.
    if (!m_taskVipReported) {
      statWithoutAnswer(m_subInfo[0].etid, -1, "IsVip", value);
      statWithoutAnswer(m_subInfo[0].etid, -1, "UseVipPlugin", "1");
      m_taskVipReported = true;
    } else if (isVip != m_lastIsVip) {
      statWithoutAnswer(m_subInfo[0].etid, -1, "IsVip", value);
    }
  }
  for (int32_t i = 0; i < m_subInfo_count; ++i) {
    dazSubTask& r = m_subInfo[i];
    if (r.state != DAZ_TASK_STATE_RUNNING) continue;
    // With an unchanged isVip a sub-task is reported once. After a change from 0 to 1, one already
    // reported gets "IsVip" again, and a new one gets both keys.
    if (isVip == m_lastIsVip) {
      if (m_vipReported[i]) continue;
      statWithoutAnswer(r.etid, (int32_t)r.index, "IsVip", value);
      statWithoutAnswer(r.etid, (int32_t)r.index, "UseVipPlugin", "1");
      m_vipReported[i] = 1;
    } else {
      statWithoutAnswer(r.etid, (int32_t)r.index, "IsVip", value);
      if (!m_vipReported[i]) {
        statWithoutAnswer(r.etid, (int32_t)r.index, "UseVipPlugin", "1");
        m_vipReported[i] = 1;
      }
    }
  }
  // Must stay last, because the tests above compare with the value of the previous call.
  m_lastIsVip = isVip;
}
