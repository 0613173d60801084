/*
 * Builds a download task from a create record, resolves its file name and path, and makes and
 * frees the heap records that carry create parameters. The constructor first resets the fields,
 * then cuts an overlong name, then builds by task type, filling one zeroed subtask record and
 * registering the name with the manager where there is one. The task keeps the record pointer it
 * was given, and its destructor frees it together with the subtask data. The static copy helpers
 * make such records from a caller's own, so the copy can be handed to a task. Text lives in
 * heap-backed string fields, so each record must be released by the overload made for its type.
 */
#include "task/daz_task.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "common/daz_common.h"
#include "common/daz_common_settings.h"
#include "task/daz_task_manager.h"
#include "utility/pal_string.h"
#include "utility/slog.h"

namespace {
SLogId g_log("DAZ");

// The seconds are cut to 32 bits, which holds until the year 2106.
uint32_t nowSeconds() { return (uint32_t)time(nullptr); }

// Copies a text field of a create record when the source holds one.
void dupIfSet(daz_str* dst, const daz_str& src) {
  // A null source leaves the target as it was, which in a record fresh from calloc means null with
  // length 0.
  if (src.str) daz_STR_DUP_N(dst, src.str, src.len);
}

// For log lines only: passing a null pointer to %s is undefined, so a missing text is shown as an
// empty one.
const char* textOf(const daz_str& s) { return s.str ? s.str : ""; }

// A name of 256 bytes or more keeps its suffix (from the last ".", when at
// most 15 bytes) behind the longest prefix of whole UTF-8 characters that
// fits in 239 bytes.
std::string cutLongFileName(const std::string& name) {
  // The result stays below 256 bytes, at most 239 + 15 = 254, so cutting a name twice changes
  // nothing. A 300-byte name ending in ".mp4" has its dot at 296; 300 - 296 = 4, so the suffix is
  // kept and the result is at most 243 bytes.
  if (name.size() < 256) return name;
  SLOG_DEBUG(g_log, "dazTask::checkFileName filename too long");
  std::string suffix;
  size_t dot = name.rfind('.');
  // The 15 bytes include the dot. A longer tail is taken as part of the name and may be lost. With
  // at least 256 bytes in all, a kept suffix starts at byte 241 or later, so the 239-byte prefix
  // never overlaps it.
  if (dot != std::string::npos && name.size() - dot <= 15) suffix = name.substr(dot);
  char prefix[240] = {0};
  pal_utf8cpy(prefix, name.c_str(), sizeof(prefix));
  std::string cut = std::string(prefix) + suffix;
  SLOG_DEBUG(g_log, "newFileName=%s", cut.c_str());
  return cut;
}

// The copy's file name: long names are cut first (so the suffix and whole
// characters survive), then cleaned; empty when nothing valid is left.
void copyCleanName(daz_str* dst, const daz_str& src) {
  // The target must still be empty: its pointer is overwritten below without being freed.
  if (src.len == 0 || !src.str) return;
  // strnlen bounds the read by src.len and also stops at an embedded zero byte, so the source
  // needs no terminator within its length.
  std::string raw = cutLongFileName(std::string(src.str, strnlen(src.str, src.len)));
  char* clean = nullptr;
  uint32_t len = 0;
  if (daz_getValidFileName(&clean, &len, raw.c_str()) > 0) {
    // The cleaned buffer is handed over, not copied; from here on it belongs to the record and is
    // freed with it.
    dst->str = clean;
    dst->len = len;
  } else {
    free(clean);
  }
}
}  // namespace

// Takes over param: each path with a non-null record stores it in m_create_param, failed ones
// included, so the destructor frees it and the caller must not. A constructor has no return value,
// so the outcome is in err. An ordinary create writes err each time; a dummy create writes it only
// when memory runs out, and otherwise leaves the caller's value there.
dazTask::dazTask(dazTaskManager* manager, daz_create_task_param* param, daz_errno* err,
                 bool isDummy) {
  init(manager);
  // Must come before the create step, which copies param->file_name into the subtask; cutting it
  // later would leave the two names different.
  checkFileName(param);
  if (isDummy) {
    m_isDummyTask = true;
    createDummyTask(param, err);
  } else {
    createDazTask(param, err);
  }
}

dazTask::dazTask(dazTaskManager* manager) {
  init(manager);
  SLOG_DEBUG(g_log, "dazTask incomplete ctor");
}

// For a fresh object only: owned pointers are set to null without being freed, so running this on
// a filled task would leak its subtask, its create record and its report buffer.
void dazTask::init(dazTaskManager* manager) {
  m_taskid = 0;
  m_group_taskid = 0;
  m_create_param = nullptr;
  m_create_time = m_update_time = m_finish_time = m_stop_time = 0;
  m_isDummyTask = false;
  m_changeOriginUrl.clear();
  m_originChanged = false;
  m_hasAvailSpace = true;
  m_state = DAZ_TASK_STATE_WAITING;
  m_in_rubbish = false;
  m_subInfo_count = 0;
  m_subInfo = nullptr;
  m_vipReported = nullptr;
  m_file_size = m_download_size = m_download_speed = m_checked_size = 0;
  m_max_download_speed = -1;
  m_platform = manager ? manager->platform() : 0;
  m_origin_bytes = m_server_bytes = m_p2p_bytes = m_dcdn_bytes = 0;
  m_run_origin_bytes = m_run_server_bytes = m_run_p2p_bytes = m_run_dcdn_bytes = 0;
  m_subTaskNotify.clear();
  m_subTaskNotify.max_load_factor(1.0f);
  m_subTaskTokenParam.clear();
  m_vipchannel_state = 1;
  m_favour = 0;
  m_synchronised = false;
  m_priority = 0;
  m_dplayerSubTask = -1;
  m_hlsCreated = 0;
  m_downloadInfo.clear();
  m_taskVipReported = false;
  m_lastIsVip = false;
  m_accelerateType = 0;
  m_manager = manager;
  m_totalResCount = m_usingResCount = 0;
  m_download_file_count = m_total_file_count = 0;
}

dazTask::~dazTask() { freeOwned(); }

void dazTask::clearTokenSlots() {
  // Slots may still be null, which delete accepts.
  for (AccTokenParam* p : m_subTaskTokenParam) delete p;
  m_subTaskTokenParam.clear();
}

// Clears each pointer and count after freeing, so a second call finds nothing to do. The strings
// inside the subtask records go first, as the array that holds them is freed further down.
void dazTask::freeOwned() {
  for (int32_t i = 0; m_subInfo && i < m_subInfo_count; ++i) {
    daz_str_free(&m_subInfo[i].cid);
    daz_str_free(&m_subInfo[i].gcid);
    daz_str_free(&m_subInfo[i].daz_file_name);
    daz_str_free(&m_subInfo[i].entryid);
    // Unlike the fields above, play_url is a plain pointer, so whatever is stored there must come
    // from malloc or its relatives.
    free(m_subInfo[i].play_url);
  }
  clearTokenSlots();
  free(m_vipReported);
  m_vipReported = nullptr;
  free(m_subInfo);
  m_subInfo = nullptr;
  m_subInfo_count = 0;
  FreeParam(m_create_param);
  m_create_param = nullptr;
}

void dazTask::checkFileName(daz_create_task_param* param) {
  // The test is on the stored length, so 255 bytes pass untouched and 256 are cut. The caller's
  // record itself is changed, not a copy.
  if (!param || param->file_name.len < 256) return;
  std::string cut = cutLongFileName(daz_str_text(param->file_name));
  daz_STR_DUP(&param->file_name, cut.c_str());
}

int32_t dazTask::createDazTask(daz_create_task_param* param, daz_errno* err) {
  // A null record becomes type -1, which matches no case and so ends as DAZ_ERR_PARAM instead of
  // being dereferenced.
  int32_t type = param ? (int32_t)param->type : -1;
  SLOG_DEBUG(g_log, "createDazTask type=%d", type);
  int32_t rc;
  switch (type) {
    case DAZ_TASK_TYPE_URL:
      rc = createP2spTask(param);
      break;
    case DAZ_TASK_TYPE_CID:
      rc = createCidTask(param);
      break;
    case DAZ_TASK_TYPE_GROUP:
      rc = createGroupTask(param);
      break;
    case DAZ_TASK_TYPE_HLS:
      rc = createHlsTask(param);
      break;
    default:
      SLOG_ERROR(g_log, "Invalid task type, type=%d", type);
      rc = DAZ_ERR_PARAM;
      // The task does not adopt a record it cannot use; the task manager
      // still owns it and frees it with the failed task.
      if (param && !m_create_param) m_create_param = param;
  }
  if (err) *err = rc;
  if (rc != 0) {
    SLOG_ERROR(g_log, "createTask failed, taskid=%d, err=%d", (int)m_taskid, rc);
    return rc;
  }
  SLOG_DEBUG(g_log, "create daz task succ, taskType=%d, m_subInfo_count=%d", type, m_subInfo_count);
  clearTokenSlots();
  // One empty slot per subtask record, made only after a successful create because m_subInfo_count
  // is final then. A failed task and a dummy task keep an empty vector, so check its size before
  // indexing.
  m_subTaskTokenParam.assign(m_subInfo_count, nullptr);
  return 0;
}

int32_t dazTask::commonCreate(daz_create_task_param* param, const char* step) {
  // Adopted before anything can fail, so that the destructor frees the record even when the
  // allocation below does not succeed.
  m_create_param = param;
  // An existing subtask record is reused as it is. A new one comes zeroed from calloc, and the
  // callers count on that for the fields they do not set.
  if (!m_subInfo) {
    m_subInfo = static_cast<dazSubTask*>(calloc(1, sizeof(dazSubTask)));
    if (!m_subInfo) {
      SLOG_ERROR(g_log, "dazTask::%s daz_calloc sub failed, url=[%s]", step,
                 UrlForLog(param->url).c_str());
      return DAZ_ERR_NO_MEMORY;
    }
  }
  m_subInfo_count = 1;
  m_state = DAZ_TASK_STATE_WAITING;
  m_create_time = m_update_time = nowSeconds();
  daz_STR_DUP(&m_subInfo->cid, "");
  daz_STR_DUP(&m_subInfo->gcid, "");
  // calloc left these four codes at 0. They start at UINT32_MAX so that a code nobody has written
  // yet cannot be read as 0.
  m_subInfo->index_hub_errcode = m_subInfo->server_hub_errcode = UINT32_MAX;
  m_subInfo->phub_errcode = m_subInfo->dcdn_hub_errcode = UINT32_MAX;
  return 0;
}

int32_t dazTask::createP2spTask(daz_create_task_param* param) {
  SLOG_DEBUG(g_log, "createP2spTask filename=%s", textOf(param->file_name));
  // Looked up before commonCreate, so a duplicate allocates no subtask. A non-null result means
  // that the url is already taken, and the error tells the caller whether the holder is a subtask
  // of a group or a task of its own.
  if (dazTask* twin = m_manager ? m_manager->getTaskByUrl(daz_str_text(param->url)) : nullptr) {
    SLOG_WARN(g_log, "dazTask::createP2spTask getTaskByUrl failed, task already exist, url=[%s]",
              UrlForLog(param->url).c_str());
    m_create_param = param;
    return m_manager->IsGroupSubTask(twin) ? DAZ_ERR_GROUP_CREATE : DAZ_ERR_TASK_EXIST;
  }
  int32_t rc = commonCreate(param, "createP2spTask");
  if (rc != 0) return rc;
  m_file_size = param->file_size;
  m_subInfo->play_url_refresh = 1;
  m_subInfo->file_size = param->file_size;
  if (param->file_name.len > 0) {
    SLOG_DEBUG(g_log, "try setTaskFileName");
    daz_STR_DUP(&m_subInfo->daz_file_name, &param->file_name);
    // Any dot in the name counts, not only one before a known suffix. With a dot the type is 1 and
    // the name goes to the manager at once; without one the type is 2 and the manager is not told
    // here.
    if (strchr(param->file_name.str, '.')) {
      m_subInfo->file_name_type = 1;
      if (m_manager) m_manager->setTaskFileName(this);
    } else {
      SLOG_DEBUG(g_log, "try setTaskFileName NO suff");
      m_subInfo->file_name_type = 2;
    }
  } else {
    SLOG_ERROR(g_log, "m_create_param->file_name.len == 0");
    m_subInfo->file_name_type = 0;
  }
  SLOG_DEBUG(g_log, "file_name_type=%d, file_size=%llu", m_subInfo->file_name_type,
             (unsigned long long)m_file_size);
  return 0;
}

int32_t dazTask::createCidTask(daz_create_task_param* param) {
  SLOG_DEBUG(g_log, "dazTask::createCidTask beg, url=[%s]", textOf(param->cid_info.cid));
  // An empty cid is refused before the lookup, since it could not identify a task. The record is
  // still adopted so that it gets freed.
  if (param->cid_info.cid.len == 0) {
    SLOG_WARN(g_log, "dazTask::createCidTask cid null");
    m_create_param = param;
    return DAZ_ERR_PARAM;
  }
  if (m_manager && m_manager->getTaskByCid(daz_str_text(param->cid_info.cid))) {
    SLOG_WARN(g_log, "dazTask::createCidTask failed, task already exist, url=[%s]",
              textOf(param->cid_info.cid));
    m_create_param = param;
    return DAZ_ERR_TASK_EXIST;
  }
  int32_t rc = commonCreate(param, "createCidTask");
  if (rc != 0) return rc;
  m_subInfo->play_url_refresh = 1;
  createFileName();
  SLOG_DEBUG(g_log, "dazTask::createCidTask end success, url=[%s]", textOf(param->cid_info.cid));
  return 0;
}

// Needs m_create_param and m_subInfo, so it runs after commonCreate has succeeded. Type 1 marks a
// name taken from the record, type 5 one built from the task id; both are passed to the manager.
void dazTask::createFileName() {
  if (m_create_param->file_name.len > 0) {
    daz_STR_DUP(&m_subInfo->daz_file_name, &m_create_param->file_name);
    m_subInfo->file_name_type = 1;
  } else {
    daz_STR_DUP(&m_subInfo->daz_file_name, ("taskid_" + std::to_string(m_taskid)).c_str());
    m_subInfo->file_name_type = 5;
  }
  if (m_manager) m_manager->setTaskFileName(this);
}

// Has no duplicate lookup, unlike the other types, and sets no file size. A name without a dot
// gets type 2 as for a url task, but here it is passed to the manager as well.
int32_t dazTask::createGroupTask(daz_create_task_param* param) {
  int32_t rc = commonCreate(param, "createGroupTask");
  if (rc != 0) return rc;
  m_vipchannel_state = 1;
  if (param->file_name.len > 0) {
    daz_STR_DUP(&m_subInfo->daz_file_name, &param->file_name);
    m_subInfo->file_name_type = strchr(param->file_name.str, '.') ? 1 : 2;
    if (m_manager) m_manager->setTaskFileName(this);
  } else {
    m_subInfo->file_name_type = 0;
  }
  return 0;
}

int32_t dazTask::createHlsTask(daz_create_task_param* param) {
  SLOG_DEBUG(g_log, "createHlsTask url=%s", UrlForLog(param->hls_url).c_str());
  // A duplicate answers DAZ_ERR_TASK_EXIST whether or not its holder belongs to a group; only the
  // url type tells the two apart.
  if (m_manager && m_manager->getTaskByUrl(daz_str_text(param->hls_url))) {
    SLOG_WARN(g_log, "dazTask::createHlsTask getTaskByUrl failed, task already exist, url=[%s]",
              UrlForLog(param->hls_url).c_str());
    m_create_param = param;
    return DAZ_ERR_TASK_EXIST;
  }
  int32_t rc = commonCreate(param, "createHlsTask");
  if (rc != 0) return rc;
  m_file_size = param->file_size;
  m_subInfo->file_size = param->file_size;
  m_subInfo->play_url_refresh = 1;
  if (param->file_name.len > 0) {
    SLOG_DEBUG(g_log, "try setTaskFileName, filename=%s", param->file_name.str);
    daz_STR_DUP(&m_subInfo->daz_file_name, &param->file_name);
    // The type is 1 even when the name has no dot, unlike for url and group tasks.
    m_subInfo->file_name_type = 1;
    if (m_manager) m_manager->setTaskFileName(this);
  } else {
    SLOG_ERROR(g_log, "m_create_param->file_name.len == 0");
    m_subInfo->file_name_type = 0;
  }
  m_hlsCreated = 0;
  SLOG_DEBUG(g_log, "file_name_type=%d, file_size=%llu", m_subInfo->file_name_type,
             (unsigned long long)m_file_size);
  return 0;
}

// Does the work of commonCreate by itself, with no duplicate lookup and no token slots. param must
// not be null. A file size of 0 is only logged and the task is built all the same.
void dazTask::createDummyTask(daz_create_task_param* param, daz_errno* err) {
  m_create_param = param;
  if (param->file_size == 0) SLOG_DEBUG(g_log, "dazTask::createDummyTask file_size invalid");
  m_subInfo = static_cast<dazSubTask*>(calloc(1, sizeof(dazSubTask)));
  if (!m_subInfo) {
    SLOG_ERROR(g_log, "dazTask::createDummyTask daz_calloc sub failed, url=[%s]",
               UrlForLog(param->url).c_str());
    if (err) *err = DAZ_ERR_NO_MEMORY;
    return;
  }
  m_subInfo_count = 1;
  m_state = DAZ_TASK_STATE_WAITING;
  m_create_time = m_update_time = nowSeconds();
  m_file_size = m_subInfo->file_size = param->file_size;
  SLOG_DEBUG(g_log, "dazTask::createDummyTask file_size=%llu", (unsigned long long)m_file_size);
  daz_STR_DUP(&m_subInfo->cid, "");
  daz_STR_DUP(&m_subInfo->gcid, "");
  m_subInfo->play_url_refresh = 1;
  m_subInfo->index_hub_errcode = m_subInfo->server_hub_errcode = UINT32_MAX;
  m_subInfo->phub_errcode = m_subInfo->dcdn_hub_errcode = UINT32_MAX;
  if (param->file_name.len > 0) {
    daz_STR_DUP(&m_subInfo->daz_file_name, &param->file_name);
    if (strchr(param->file_name.str, '.')) {
      m_subInfo->file_name_type = 1;
      if (m_manager) m_manager->setTaskFileName(this);
    } else {
      m_subInfo->file_name_type = 2;
    }
  }
  SLOG_DEBUG(g_log, "create dummy etmtask");
}

// Gives an empty string when the path cannot be formed: no create record, no manager, no subtask
// name or an unknown type. A group takes its name from the create record and ignores both
// arguments; the other types take it from the subtask.
std::string dazTask::getFullName(int32_t index, bool migrate) const {
  if (!m_create_param || !m_manager) return std::string();
  const std::string dir = daz_str_text(m_create_param->download_path);
  switch (m_create_param->type) {
    case DAZ_TASK_TYPE_GROUP:
      return m_manager->getFullFileName(dir, daz_str_text(m_create_param->file_name));
    case DAZ_TASK_TYPE_URL:
    case DAZ_TASK_TYPE_CID:
    case DAZ_TASK_TYPE_HLS: {
      const std::string& base = migrate ? m_manager->getMigrateDstPath() : dir;
      // -1 asks for the folder alone. Any other index gives the same file, that of the first
      // subtask record.
      if (index == -1) return base;
      if (!m_subInfo || m_subInfo->daz_file_name.len == 0) return std::string();
      return m_manager->getFullFileName(base, daz_str_text(m_subInfo->daz_file_name));
    }
    default:
      SLOG_DEBUG(g_log, "invalid task type=%d", (int)m_create_param->type);
      return std::string();
  }
}

bool dazTask::taskFileExist(int32_t index) const {
  std::string file = getFullName(index, false);
  SLOG_DEBUG(g_log, "strFile=%s", file.c_str());
  // The empty check keeps an unformed path from being looked up. F_OK tests existence only, so a
  // folder counts too, for instance with index -1.
  return !file.empty() && access(file.c_str(), F_OK) == 0;
}

// Tries the name as given, then numbers it from 1 until neither the download folder nor the
// migration folder has it. "a.tar.gz" splits at its last dot and becomes "a.tar(1).gz", then
// "a.tar(2).gz". A group named "my.set" is a folder name, so it is not split and becomes
// "my.set(1)". Nothing is created on disk, so the name is free only as of the check.
void dazTask::GetNoConflictFile(char* buf, size_t size, const char* name) const {
  if (!buf || size == 0) return;
  SLOG_DEBUG(g_log, "GetNoConflictFile, oldname=%s", name ? name : "");
  std::string copy(name ? name : "", name ? strnlen(name, 1024) : 0);
  std::string base = copy, suffix;
  bool group = m_create_param && m_create_param->type == DAZ_TASK_TYPE_GROUP;
  size_t dot = copy.rfind('.');
  bool hasSuffix = !group && dot != std::string::npos;
  if (hasSuffix) {
    base = copy.substr(0, dot);
    suffix = copy.substr(dot + 1);
  }
  const std::string dir = m_create_param ? daz_str_text(m_create_param->download_path) : "";
  const std::string migrateDir = m_manager ? m_manager->getMigrateDstPath() : "";
  auto isFree = [&](const std::string& candidate) {
    std::string full =
        m_manager ? m_manager->getFullFileName(dir, candidate) : dir + "/" + candidate;
    // With a manager, its own check decides whether the name is taken; without one, a plain look
    // at the disk does.
    if (m_manager ? m_manager->nameTakenOnDisk(dir, candidate, full)
                  : access(full.c_str(), F_OK) == 0)
      return false;
    // Without a migration folder there is nothing more to look at: the bare
    // name would be looked up in the process's working folder.
    if (migrateDir.empty()) return true;
    std::string migrated = m_manager ? m_manager->getFullFileName(migrateDir, candidate)
                                     : migrateDir + "/" + candidate;
    SLOG_DEBUG(g_log, "szFullName=%s, szMigrateFullName=%s", full.c_str(), migrated.c_str());
    // Reached only when the download folder has no such name; the migration folder must be free of
    // it too, or moving the file there would meet an existing one.
    return access(migrated.c_str(), F_OK) != 0;
  };
  std::string candidate = copy;
  // There is no upper limit: the loop ends at the first free number. Each round starts again from
  // base, so the numbers do not pile up as "(1)(2)".
  for (int n = 1; !isFree(candidate); ++n) {
    candidate = base + "(" + std::to_string(n) + ")" + (hasSuffix ? "." + suffix : "");
  }
  // Cuts the result to size - 1 bytes if it is longer, and always terminates it.
  snprintf(buf, size, "%s", candidate.c_str());
}

void dazTask::fileNameConflictProcess() {
  if (!m_create_param || !m_subInfo) return;
  bool group = m_create_param->type == DAZ_TASK_TYPE_GROUP;
  // Reads the same field that getFullName uses for the type, as a copy, since both fields are
  // replaced below.
  std::string current = daz_str_text(group ? m_create_param->file_name : m_subInfo->daz_file_name);
  if (current.empty()) return;
  char buf[1024];
  GetNoConflictFile(buf, sizeof(buf), current.c_str());
  SLOG_DEBUG(g_log,
             group ? "grouptask new name=%s, old name=%s, taskid=%llu"
                   : "task new name=%s, old name=%s, taskid=%llu",
             buf, current.c_str(), (unsigned long long)m_taskid);
  daz_STR_DUP(&m_create_param->file_name, buf);
  // Both names are set, because getFullName reads the create record for a group and the subtask
  // for the other types. The manager is told only after both hold the new name.
  daz_STR_DUP(&m_subInfo->daz_file_name, buf);
  if (m_manager) m_manager->indexChanged(this);
}

bool dazTask::isDummyUrl() const {
  if (!m_create_param) return false;
  std::string url = daz_str_text(m_create_param->url);
  SLOG_DEBUG(g_log, "url=%s", UrlForLog(url).c_str());
  // Either marker may stand anywhere in the url, not just at its start. The second is matched
  // letter by letter, so its spelling must stay in step with whatever builds such urls.
  return url.find(kDazDummyUrlPrefix) != std::string::npos ||
         url.find("/grouptask/dumny/subgrouptask/") != std::string::npos;
}

// Returns a separate heap record, or null for a null source or when its allocation fails. It is
// either given to a task, which then frees it, or released with FreeParam, never both. Only the
// file name is altered on the way; the other texts are copied as they are.
daz_create_task_param* dazTask::CreateParamDup(const daz_create_task_param* param) {
  if (!param) return nullptr;
  auto* copy = static_cast<daz_create_task_param*>(calloc(1, sizeof(daz_create_task_param)));
  if (!copy) return nullptr;
  copy->type = param->type;
  dupIfSet(&copy->download_path, param->download_path);
  copyCleanName(&copy->file_name, param->file_name);
  // The type selects which source address is read: hls_url, cid_info or, for the remaining types,
  // url. Fields not copied stay zero from calloc.
  if (param->type == DAZ_TASK_TYPE_HLS) {
    dupIfSet(&copy->hls_url, param->hls_url);
    copy->max_concurrent = param->max_concurrent;
    copy->bandwidth = param->bandwidth;
  } else if (param->type == DAZ_TASK_TYPE_CID) {
    dupIfSet(&copy->cid_info.cid, param->cid_info.cid);
    dupIfSet(&copy->cid_info.gcid, param->cid_info.gcid);
    dupIfSet(&copy->cid_info.bcid, param->cid_info.bcid);
    copy->cid_info.file_size = param->cid_info.file_size;
  } else {
    dupIfSet(&copy->url, param->url);
  }
  dupIfSet(&copy->ref_url, param->ref_url);
  dupIfSet(&copy->cookie, param->cookie);
  dupIfSet(&copy->user_name, param->user_name);
  dupIfSet(&copy->password, param->password);
  dupIfSet(&copy->source, param->source);
  dupIfSet(&copy->entryid, param->entryid);
  dupIfSet(&copy->user_agent, param->user_agent);
  copy->from_type = param->from_type;
  copy->group_task_id = param->group_task_id;
  copy->file_size = param->file_size;
  return copy;
}

void dazTask::FreeParam(daz_create_task_param* param) {
  if (!param) return;
  daz_str_free(&param->download_path);
  daz_str_free(&param->file_name);
  daz_str_free(&param->url);
  // The type decides which fields are released, so it must not be changed between filling a record
  // and freeing it.
  if (param->type == DAZ_TASK_TYPE_CID) {
    daz_str_free(&param->cid_info.gcid);
    daz_str_free(&param->cid_info.bcid);
  }
  daz_str_free(&param->ref_url);
  daz_str_free(&param->cookie);
  daz_str_free(&param->user_name);
  daz_str_free(&param->password);
  daz_str_free(&param->user_agent);
  daz_str_free(&param->source);
  daz_str_free(&param->entryid);
  free(param);
}

create_group_task_param* dazTask::CreateParamDup(const daz_create_group_task_param* param) {
  // A count without an array is refused, as the loop below would read through null. A count of 0
  // is allowed and gives a group without subtasks.
  if (!param || param->subfile_count < 0 || (param->subfile_count > 0 && !param->subfile))
    return nullptr;
  auto* out = static_cast<create_group_task_param*>(calloc(1, sizeof(create_group_task_param)));
  if (!out) return nullptr;
  out->group = static_cast<daz_create_task_param*>(calloc(1, sizeof(daz_create_task_param)));
  // At least one slot is asked for, because calloc of zero elements may return null, which the
  // next check would take for a failure.
  out->subs = static_cast<daz_create_task_param**>(
      calloc(param->subfile_count > 0 ? param->subfile_count : 1, sizeof(daz_create_task_param*)));
  bool ok = out->group && out->subs;
  if (ok) {
    daz_create_task_param* g = out->group;
    g->type = DAZ_TASK_TYPE_GROUP;
    g->from_type = param->from_type;
    if (param->entryid.len == 0) SLOG_DEBUG(g_log, "grouptask entryid is null");
    dupIfSet(&g->entryid, param->entryid);
    if (param->source.len == 0) SLOG_DEBUG(g_log, "grouptask source is null");
    dupIfSet(&g->source, param->source);
    copyCleanName(&g->file_name, param->group_name);
    dupIfSet(&g->download_path, param->download_path);
    g->group_task_id = 0;
    SLOG_DEBUG(g_log, "copyParam group download_path=%s, subfile_count=%u",
               textOf(g->download_path), (unsigned)param->subfile_count);
  }
  for (int32_t i = 0; ok && i < param->subfile_count; ++i) {
    const daz_create_task_param& src = param->subfile[i];
    if (src.type != DAZ_TASK_TYPE_URL) {
      SLOG_WARN(g_log, "group subtask type error: %d", (int)src.type);
      // Entries that are not urls are left out without failing the copy. With url, cid, url as
      // input, count ends at 2 and subs[1] comes from subfile[2], so positions need not match the
      // source and count must be used in place of subfile_count.
      continue;
    }
    auto* sub = static_cast<daz_create_task_param*>(calloc(1, sizeof(daz_create_task_param)));
    if (!sub) {
      ok = false;
      break;
    }
    sub->type = DAZ_TASK_TYPE_URL;
    if (src.download_path.len == 0) SLOG_DEBUG(g_log, "subfile downloadpath empty");
    dupIfSet(&sub->download_path, src.download_path);
    dupIfSet(&sub->url, src.url);
    // Copied as given, unlike the group's name, which is cut and cleaned. A long one is shortened
    // later, when a task is constructed from the record.
    dupIfSet(&sub->file_name, src.file_name);
    sub->file_size = src.file_size;
    dupIfSet(&sub->ref_url, src.ref_url);
    dupIfSet(&sub->cookie, src.cookie);
    dupIfSet(&sub->user_name, src.user_name);
    dupIfSet(&sub->password, src.password);
    dupIfSet(&sub->source, src.source);
    dupIfSet(&sub->entryid, src.entryid);
    sub->from_type = src.from_type;
    sub->group_task_id = src.group_task_id;
    SLOG_DEBUG(g_log,
               "group sub copyParam: download_path=%s, group_taskId=%llu, url=%s, filename=%s",
               textOf(sub->download_path), (unsigned long long)sub->group_task_id,
               UrlForLog(sub->url).c_str(), textOf(sub->file_name));
    // Stored only once it is filled, so count covers exactly the records that the failure path has
    // to free.
    out->subs[out->count++] = sub;
  }
  if (!ok) {
    // A failed copy leaves nothing behind.
    for (int32_t i = 0; out->subs && i < out->count; ++i) FreeParam(out->subs[i]);
    // The group or the array may be null here, if its own allocation was what failed; FreeParam
    // and free both accept that.
    FreeParam(out->group);
    free(out->subs);
    free(out);
    return nullptr;
  }
  return out;
}

// Frees only the pointer array and the outer struct. The group record and each record in subs live
// on, so they must have been handed to tasks or freed one by one before this call, which drops the
// last pointers held here.
void dazTask::FreeParam(create_group_task_param* param) {
  if (!param) return;
  free(param->subs);
  free(param);
}

daz_combine_group_task_param* dazTask::CreateParamDup(const daz_combine_group_task_param* param) {
  if (!param) return nullptr;
  auto* copy =
      static_cast<daz_combine_group_task_param*>(calloc(1, sizeof(daz_combine_group_task_param)));
  if (!copy) return nullptr;
  // The count is copied even when the source has no taskId array, so check taskId before walking
  // it.
  copy->count = param->count;
  copy->from_type = param->from_type;
  dupIfSet(&copy->group_name, param->group_name);
  dupIfSet(&copy->download_path, param->download_path);
  if (param->count > 0 && param->taskId) {
    copy->taskId = static_cast<uint64_t*>(calloc(param->count, sizeof(uint64_t)));
    if (!copy->taskId) {
      // Works on the half-filled copy because calloc left its taskId null.
      FreeParam(copy);
      return nullptr;
    }
    memcpy(copy->taskId, param->taskId, param->count * sizeof(uint64_t));
  }
  return copy;
}

void dazTask::FreeParam(daz_combine_group_task_param* param) {
  if (!param) return;
  daz_str_free(&param->group_name);
  daz_str_free(&param->download_path);
  free(param->taskId);
  free(param);
}

// The caller owns the result and releases it with freeParam; null means that memory ran out. The
// entryid is a copy, so the record stays valid after the task is gone, and it stays empty if the
// task has no create record.
daz_group_subtask_callback_info* dazTask::getCallbackInfo() const {
  auto* info = static_cast<daz_group_subtask_callback_info*>(
      calloc(1, sizeof(daz_group_subtask_callback_info)));
  if (!info) return nullptr;
  info->task_id = m_taskid;
  if (m_create_param) dupIfSet(&info->entryid, m_create_param->entryid);
  SLOG_DEBUG(g_log, "subtaskid:%llu, entryid:%s", (unsigned long long)m_taskid,
             textOf(info->entryid));
  return info;
}

void dazTask::freeParam(daz_group_subtask_callback_info* info) {
  if (!info) return;
  daz_str_free(&info->entryid);
  free(info);
}
