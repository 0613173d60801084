// dazTask: what a task hands to the outside — its information records (for
// queries and events), the local play URL of a file, the download
// information captured when it fails, and the rewriting of the engine's
// download-information items into the layer's vocabulary (with the group's
// own summary item, which the engine cannot give: a group has no engine
// task). Runs on the daz thread.
#include <json/writer.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <stdlib.h>
#include <string.h>

#include <exception>
#include <memory>
#include <sstream>

#include "common/daz_common.h"
#include "task/daz_engine_ext.h"
#include "task/daz_task.h"
#include "task/daz_task_manager.h"
#include "utility/json_text.h"
#include "utility/slog.h"

namespace {
SLogId g_log("DAZ");
unsigned long long ull(uint64_t v) { return (unsigned long long)v; }

const char kEnvelopeHead[] = "{\"download_info\":[";
const char kEnvelopeTail[] = "],\"version\":\"v1.0\"}";

// A file record keeps the engine's result of its last call as it came, and
// the engine answers 9000 when a call went well; hosts read a non-zero code
// as a failure, so their copies carry 0 for it.
int32_t hostResultCode(int32_t engineResult) {
  return engineResult == QJ_API_SUCCESS ? 0 : engineResult;
}

void dupText(daz_str* dst, const daz_str& src) {
  *dst = daz_str{};
  daz_STR_DUP(dst, &src);
}
// The scalars both information records share.
template <typename Record>
void copyCommon(const dazTask& t, Record* info) {
  info->task_id = t.m_taskid;
  info->state = t.m_state;
  info->create_time = t.m_create_time;
  info->update_time = t.m_update_time;
  info->finish_time = t.m_finish_time;
  info->file_size = t.m_file_size;
  info->download_size = t.m_download_size;
  info->download_speed = t.m_download_speed;
  info->checked_size = t.m_checked_size;
}

}  // namespace

bool daz_parseJsonObject(const char* text, size_t length, Json::Value* root, std::string* errors) {
  return ParseJsonText(text, length, *root, errors) && root->isObject();
}

bool daz_engineHas(const void* fn, const char* name) {
  if (fn) return true;
  SLOG_ERROR(g_log, "the download library has no %s", name);
  return false;
}

// ------------------------------------------------------------ records

daz_task_info* dazTask::taskInfoDup() const {
  auto* info = static_cast<daz_task_info*>(calloc(1, sizeof(daz_task_info)));
  if (info) taskInfoDup(info);
  return info;
}

void dazTask::taskInfoDup(daz_task_info* info) const {
  copyCommon(*this, info);
  info->vip_channel_state = m_vipchannel_state;
  info->in_rubbish = m_in_rubbish ? 1 : 0;
  info->favour = m_favour;
  info->priority = m_priority;
  info->create_param = CreateParamDup(m_create_param);
  info->res_total = m_totalResCount;
  info->res_using = m_usingResCount;
  info->download_file_count = m_download_file_count;
  info->total_file_count = m_total_file_count;
  if (!m_subInfo || m_subInfo_count <= 0) return;
  info->sub_task_info =
      static_cast<daz_sub_task_info*>(calloc((size_t)m_subInfo_count, sizeof(daz_sub_task_info)));
  if (!info->sub_task_info) return;
  info->sub_task_count = m_subInfo_count;
  for (int32_t i = 0; i < m_subInfo_count; ++i) {
    const dazSubTask& s = m_subInfo[i];
    daz_sub_task_info& d = info->sub_task_info[i];
    d.index = s.index;
    d.is_select = s.is_select;
    d.failed_code = hostResultCode(s.failed_code);
    d.errno_code = s.errno_code;
    d.state = s.state;
    d.etid = s.etid;
    d.file_size = s.file_size;
    d.download_size = s.download_size;
    d.download_speed = s.download_speed;
    d.checked_size = s.checked_size;
    memcpy(d.transfer, s.transfer, sizeof(d.transfer));
    dupText(&d.cid, s.cid);
    dupText(&d.gcid, s.gcid);
    dupText(&d.daz_file_name, s.daz_file_name);
    d.file_name_type = s.file_name_type;
    d.vip_channel_state = s.vip_channel_state;
    d.dcdn_res_state = s.dcdn_res_state;
    if (s.play_url) memcpy(d.play_url, s.play_url, sizeof(d.play_url));
    d.index_hub_errcode = s.index_hub_errcode;
    d.server_hub_errcode = s.server_hub_errcode;
    d.phub_errcode = s.phub_errcode;
    d.dcdn_hub_errcode = s.dcdn_hub_errcode;
    if (m_create_param) {
      dupText(&d.entryid, m_create_param->entryid);
      d.from_type = m_create_param->from_type;
    }
    d.origin_errcode = s.origin_errcode;
  }
}

void dazTask::taskInfoDup(daz_group_subtask_info* info) const {
  copyCommon(*this, info);
  if (m_create_param) {
    dupText(&info->url, m_create_param->url);
    dupText(&info->download_path, m_create_param->download_path);
  }
  if (m_subInfo && m_subInfo_count == 1) {
    const dazSubTask& s = m_subInfo[0];
    info->failed_code = hostResultCode(s.failed_code);
    info->errno_code = s.errno_code;
    dupText(&info->file_name, s.daz_file_name);
    dupText(&info->cid, s.cid);
    dupText(&info->gcid, s.gcid);
    info->is_select = s.is_select;
    if (s.play_url)
      memcpy(info->play_url, s.play_url, sizeof(info->play_url));
    else
      memset(info->play_url, 0, sizeof(info->play_url));
    info->dcdn_res_state = s.dcdn_res_state;
    info->index_hub_errcode = s.index_hub_errcode;
    info->server_hub_errcode = s.server_hub_errcode;
    info->phub_errcode = s.phub_errcode;
    info->dcdn_hub_errcode = s.dcdn_hub_errcode;
    if (m_create_param) {
      dupText(&info->entryid, m_create_param->entryid);
      dupText(&info->source, m_create_param->source);
    }
    info->favour = m_favour;
    info->origin_errcode = s.origin_errcode;
    memcpy(info->transfer, s.transfer, sizeof(info->transfer));
  } else {
    info->index_hub_errcode = info->server_hub_errcode = info->phub_errcode =
        info->dcdn_hub_errcode = 0xFFFFFFFFu;
  }
  info->vip_channel_state = m_vipchannel_state;
  info->from_type = m_create_param ? (uint32_t)m_create_param->from_type : 0;
}

void dazTask::TaskInfoContentsFree(daz_task_info* info) {
  if (!info) return;
  FreeParam(info->create_param);
  info->create_param = nullptr;
  for (int32_t i = 0; info->sub_task_info && i < info->sub_task_count; ++i) {
    daz_sub_task_info& d = info->sub_task_info[i];
    daz_str_free(&d.cid);
    daz_str_free(&d.gcid);
    daz_str_free(&d.daz_file_name);
    daz_str_free(&d.entryid);
  }
  free(info->sub_task_info);
  info->sub_task_info = nullptr;
}

void dazTask::TaskInfoFree(daz_task_info* info) {
  if (!info) return;
  TaskInfoContentsFree(info);
  free(info);
}

void dazTask::taskGroupInfoFree(daz_group_subtask_info* info) {
  if (!info) return;
  daz_str_free(&info->file_name);
  daz_str_free(&info->url);
  daz_str_free(&info->download_path);
  daz_str_free(&info->gcid);
  daz_str_free(&info->cid);
  daz_str_free(&info->entryid);
  daz_str_free(&info->source);
}

// ------------------------------------------------------------ play URL

int32_t dazTask::getDownloadPlayUrl(int32_t index) {
  if (!m_subInfo || index < 0 || index >= m_subInfo_count) return DAZ_ERR_PARAM;
  dazSubTask& s = m_subInfo[index];
  if (s.play_url_refresh == 0) {
    SLOG_DEBUG(g_log, "getDownloadPlayUrl had done, TaskId=[%llu:%d] ", ull(m_taskid), index);
    return -3;  // the stored play URL is current
  }
  std::string name = getFullName(index, false);
  if (name.empty()) {
    SLOG_DEBUG(g_log, "dazTask::getDownloadPlayUrl getFullName failed, TaskId=[%llu:%d]",
               ull(m_taskid), index);
    return DAZ_ERR_PARAM;
  }
  if (!s.play_url) s.play_url = static_cast<char*>(calloc(1, DAZ_PLAY_URL_SIZE));
  if (!s.play_url) return DAZ_ERR_NO_MEMORY;
  int32_t rc = QJGetLocalUrl(name.c_str(), (int32_t)name.size(), s.play_url, DAZ_PLAY_URL_SIZE);
  if (rc == QJ_API_SUCCESS) {
    s.play_url_refresh = 0;
    SLOG_DEBUG(g_log, "getDownloadPlayUrl success, TaskId=[%llu:%d] ", ull(m_taskid), index);
    return 1;
  }
  if (rc != 9402)
    SLOG_WARN(g_log,
              "daz_get_download_play_local_url QJGetLocalUrl failed, TaskId=[%llu:%d] rc=[%d] "
              "szFullFileName=[%s]",
              ull(m_taskid), index, rc, name.c_str());
  memset(s.play_url, 0, DAZ_PLAY_URL_SIZE);
  return -2;  // no play URL for this file
}

// ------------------------------------------------------------ download information

std::string dazTask::translateDownloadInfoJson(const Json::Value& item, int32_t subIndex) const {
  if (!item.isObject()) {
    SLOG_WARN(g_log, "translateDownloadInfoJson: invalid item for task %llu", ull(m_taskid));
    return std::string();
  }
  try {
    const std::string id = std::to_string(m_taskid);
    const std::string parent = m_group_taskid ? std::to_string(m_group_taskid) : std::string();
    SLOG_DEBUG(g_log, "Task %llu: download_task_id=%s, parent_task_id=%s, m_group_taskid=%llu",
               ull(m_taskid), id.c_str(), parent.c_str(), ull(m_group_taskid));
    Json::Value out(Json::objectValue);
    out["download_task_id"] = id;
    out["parent_task_id"] = parent;
    out["task_id"] = Json::UInt64(m_taskid);
    out["sub_index"] = subIndex;
    out["group_task_id"] = Json::UInt64(m_group_taskid);
    for (const std::string& key : item.getMemberNames()) {
      if (key == "task_id" || key == "sub_index" || key == "group_task_id") continue;
      out[key] = item[key];
    }
    if (m_create_time > 0 && !item.isMember("create_time"))
      out["create_time"] = Json::UInt(m_create_time);
    Json::StreamWriterBuilder builder;
    builder["commentStyle"] = "None";
    builder["indentation"] = "";
    return Json::writeString(builder, out);
  } catch (const std::exception& e) {
    SLOG_ERROR(g_log, "Exception in translateDownloadInfoJson for task %llu: %s", ull(m_taskid),
               e.what());
    return std::string();
  }
}

std::string dazTask::constructGroupTaskDownloadInfo(uint64_t taskId) const {
  const dazTask* task = this;
  if (taskId == 0) {
    if (!m_create_param || m_create_param->type != DAZ_TASK_TYPE_GROUP) {
      SLOG_ERROR(g_log,
                 "constructGroupTaskDownloadInfo: current task is not group type, taskid=%llu",
                 ull(m_taskid));
      return std::string();
    }
  } else {
    task = m_manager ? m_manager->getTaskFromId(taskId) : nullptr;
    if (!task || !task->m_create_param || task->m_create_param->type != DAZ_TASK_TYPE_GROUP) {
      SLOG_ERROR(g_log,
                 "constructGroupTaskDownloadInfo: target task %llu is not group type or not found",
                 ull(taskId));
      return std::string();
    }
  }
  const uint64_t id = task->m_taskid;
  if (!task->m_subInfo || task->m_subInfo_count <= 0) {
    SLOG_ERROR(g_log, "constructGroupTaskDownloadInfo: group task %llu has no subInfo", ull(id));
    return std::string();
  }
  SLOG_DEBUG(g_log, "constructGroupTaskDownloadInfo: generating JSON for group task %llu", ull(id));
  const dazSubTask& g = task->m_subInfo[0];
  std::string fullName = task->getFullName(0, false);
  std::string name = fullName;
  size_t slash = fullName.rfind('/');
  if (slash != std::string::npos && slash + 1 < fullName.size()) {
    name = fullName.substr(slash + 1);
    SLOG_DEBUG(g_log, "Group task name extracted: full_path=%s -> task_name=%s", fullName.c_str(),
               name.c_str());
  }
  const std::string url = daz_str_text(task->m_create_param->url);
  const std::string idText = std::to_string(id);

  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  auto text = [&w](const char* key, const std::string& value) {
    w.Key(key);
    w.String(value.data(), (rapidjson::SizeType)value.size());
  };
  auto u64 = [&w](const char* key, uint64_t value) {
    w.Key(key);
    w.Uint64(value);
  };
  auto i32 = [&w](const char* key, int32_t value) {
    w.Key(key);
    w.Int(value);
  };
  w.StartObject();
  text("download_task_id", idText);
  text("parent_task_id", "");
  u64("task_id", id);
  i32("sub_index", 0);
  i32("group_task_id", 0);
  text("peerid", "");
  text("name", name);
  text("url", url);
  i32("task_type", 7);
  u64("total_filesize", task->m_file_size);
  u64("download_speed", task->m_download_speed);
  u64("dcdn_speed", g.transfer[5].speed);
  u64("pcdn_speed", g.transfer[4].speed);
  u64("bonus_speed", g.transfer[3].speed);
  i32("origin_speed", 0);
  i32("p2p_speed", 0);
  u64("total_res", task->m_totalResCount);
  for (const char* key : {"total_dcdn_res", "total_pcdn_res", "total_bonus_res", "total_p2p_res",
                          "total_dcdn_res_conn_succ", "total_pcdn_res_conn_succ",
                          "total_bonus_res_conn_succ", "total_p2p_res_conn_succ"})
    i32(key, 0);
  u64("download_size", task->m_download_size);
  i32("download_duration", 0);
  u64("avg_download_speed", task->m_download_speed);
  i32("task_state", task->m_state);
  text("trace_id", "");
  text("token", "");
  i32("global_speed_limit", 0);
  i32("global_speed_target", 0);
  i32("error_code", g.errno_code == QJ_API_SUCCESS ? 0 : g.errno_code);
  if (task->m_create_time > 0) u64("create_time", task->m_create_time);
  w.EndObject();
  std::string out(buffer.GetString(), buffer.GetSize());
  SLOG_DEBUG(g_log, "constructGroupTaskDownloadInfo: generated JSON for group task %llu, length=%u",
             ull(id), (uint32_t)out.size());
  return out;
}

int32_t dazTask::captureFailedDownloadInfo(uint64_t id, int32_t subIndex) {
  SLOG_DEBUG(g_log, "Capturing download info for failed taskid=%llu, etid=%llu, subIndex=%d",
             ull(m_taskid), ull(id), subIndex);
  if (id == m_taskid && subIndex == -1 && m_create_param &&
      m_create_param->type == DAZ_TASK_TYPE_GROUP) {
    SLOG_DEBUG(g_log, "Capturing group main task download info for taskid=%llu", ull(m_taskid));
    std::string item = constructGroupTaskDownloadInfo(0);
    if (item.empty()) {
      SLOG_ERROR(g_log, "Failed to construct group main task download info for taskid=%llu",
                 ull(m_taskid));
      return 0;
    }
    m_downloadInfo = kEnvelopeHead + item + kEnvelopeTail;
    SLOG_DEBUG(g_log, "Captured group main task download info for taskid=%llu, len=%zu",
               ull(m_taskid), m_downloadInfo.size());
    return 0;
  }
  if (id == 0) {
    SLOG_WARN(g_log, "Cannot capture download info: invalid etid=0 for taskid=%llu", ull(m_taskid));
    return 0;
  }
  QJDownloadInfoIndex request{id, subIndex, 0};
  char* text = nullptr;
  uint32_t length = 0;
  int32_t rc = QJGetDownloadInfo(&request, 1, &text, &length);
  if (rc != QJ_API_SUCCESS || !text || length == 0) {
    SLOG_WARN(g_log, "Failed to get download info for taskid=%llu, etid=%llu, ret=%d",
              ull(m_taskid), ull(id), rc);
    if (text) QJFreeDownloadInfo(text);
    return 0;
  }
  try {
    Json::Value root;
    std::string errors;
    if (!daz_parseJsonObject(text, length, &root, &errors)) {
      SLOG_ERROR(g_log, "Failed to parse failed task download info JSON: %s", errors.c_str());
    } else {
      const Json::Value& list = root["download_info"];
      if (list.isArray() && !list.empty() && list[0].isObject()) {
        Json::Value item = list[0];
        // The engine's item may carry the task's acceleration token; the
        // copy kept with the task (and in its store row) never does.
        if (item.isMember("token")) item["token"] = "";
        std::string translated = translateDownloadInfoJson(item, subIndex);
        if (translated.empty()) {
          SLOG_WARN(g_log, "Failed to transform download info item for taskid=%llu", ull(m_taskid));
        } else {
          m_downloadInfo = kEnvelopeHead + translated + kEnvelopeTail;
          SLOG_DEBUG(g_log, "Captured task download info for taskid=%llu, len=%zu", ull(m_taskid),
                     m_downloadInfo.size());
        }
      }
    }
  } catch (const std::exception& e) {
    SLOG_ERROR(g_log, "Exception while parsing failed task download info for taskid=%llu: %s",
               ull(m_taskid), e.what());
  }
  QJFreeDownloadInfo(text);
  return 0;
}
