#include "task/daz_sqlite.h"

#include <cjson/cJSON.h>
#include <algorithm>
#include <future>
#include <fcntl.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/daz_common.h"
#include "task/daz_task.h"
#include "task/daz_store_files.h"
#include "task/daz_store_json.h"
#include "task/daz_store_writer.h"
#include "task/daz_task_manager.h"
#include "utility/slog.h"
#include "utility/url_secret_parts.h"

namespace {
SLogId g_log("DAZ");

const char kCreateSql[] =
    "create table if not exists daz_task (taskid interger primary key,state interger default "
    "0,create_time interger default 0,update_time interger default 0,finish_time interger default "
    "0,type interger default 0,create_param text default '',sub_task_info text default "
    "'',in_rubbish interger default 0,favour interger default 0,group_task interger default "
    "0,platform interger default 0,origin_bytes interger default 0,server_bytes interger default "
    "0,p2p_Bytes interger default 0,dcdn_Bytes interger default 0);";
// A row write replaces the whole row. A row already stored is updated where
// it stands: a replace deletes it and inserts it anew at the table's end,
// changing three or four pages of the table and its key index for every
// write where an update changes one.
const char kWriteSql[] =
    "insert into daz_task (taskid, state, create_time, update_time, finish_time, in_rubbish, "
    "favour, group_task, type, create_param, sub_task_info, platform, origin_bytes, server_bytes, "
    "p2p_bytes, dcdn_bytes) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) on conflict(taskid) do "
    "update set state=excluded.state, create_time=excluded.create_time, "
    "update_time=excluded.update_time, finish_time=excluded.finish_time, "
    "in_rubbish=excluded.in_rubbish, favour=excluded.favour, group_task=excluded.group_task, "
    "type=excluded.type, create_param=excluded.create_param, "
    "sub_task_info=excluded.sub_task_info, platform=excluded.platform, "
    "origin_bytes=excluded.origin_bytes, server_bytes=excluded.server_bytes, "
    "p2p_bytes=excluded.p2p_bytes, dcdn_bytes=excluded.dcdn_bytes;";
// The same write for a table whose task id is not a key (the update above
// then cannot be prepared).
const char kReplaceSql[] =
    "replace into daz_task (taskid, state, create_time, update_time, finish_time, in_rubbish, "
    "favour, group_task, type, create_param, sub_task_info, platform, origin_bytes, server_bytes, "
    "p2p_bytes, dcdn_bytes) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);";
const char kLoadSql[] =
    "select taskid, state, create_time, update_time, finish_time, in_rubbish, favour, "
    "group_task,type, create_param, sub_task_info, platform, origin_bytes, server_bytes, "
    "p2p_bytes, dcdn_bytes from daz_task;";
const char kDeleteSql[] = "delete from daz_task where taskid = ?;";
const char kRubbishSql[] = "update daz_task set in_rubbish = ? where taskid = ?;";
const char* const kUpgradeColumns[] = {"finish_time",  "in_rubbish", "favour",
                                       "group_task",   "platform",   "origin_bytes",
                                       "server_bytes", "p2p_Bytes",  "dcdn_Bytes"};

typedef rapidjson::Writer<rapidjson::StringBuffer> JsonWriter;

void putString(JsonWriter& w, const char* key, const daz_str& value) {
  w.Key(key);
  w.String(value.str ? value.str : "", (rapidjson::SizeType)value.len);
}
void putStringIfSet(JsonWriter& w, const char* key, const daz_str& value) {
  if (value.len > 0) putString(w, key, value);
}
void putStringIfSet(JsonWriter& w, const char* key, const std::string& value) {
  if (value.empty()) return;
  w.Key(key);
  w.String(value.data(), (rapidjson::SizeType)value.size());
}
void putDecimal(JsonWriter& w, const char* key, uint64_t value) {
  w.Key(key);
  std::string digits = std::to_string(value);
  w.String(digits.data(), (rapidjson::SizeType)digits.size());
}

// Numbers are read as JSON numbers (a signed 32-bit value, widened) or as
// decimal strings (64 bits); anything else reads as 0.
uint64_t readNumber(const cJSON* object, const char* key) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
  if (cJSON_IsNumber(item)) return (uint64_t)(int64_t)item->valueint;
  if (cJSON_IsString(item) && item->valuestring) return strtoull(item->valuestring, nullptr, 10);
  return 0;
}
std::string readString(const cJSON* object, const char* key) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
  if (cJSON_IsString(item) && item->valuestring) return item->valuestring;
  return std::string();
}
void readStr(daz_str* dst, const cJSON* object, const char* key) {
  std::string text = readString(object, key);
  daz_STR_DUP_N(dst, text.data(), text.size());
}

// A URL member with its secrets protected: the user information, when
// there is one, in "<key>_userinfo" beside it.
void putUrl(JsonWriter& w, const dazCredentialKey& key, const char* name, const std::string& url) {
  std::string userInfo;
  putStringIfSet(w, name, key.protectUrl(url, &userInfo));
  putStringIfSet(w, (std::string(name) + "_userinfo").c_str(), userInfo);
}
void readUrl(daz_str* dst, const dazCredentialKey& key, const cJSON* object, const char* name) {
  std::string url = key.unprotectUrl(readString(object, name),
                                     readString(object, (std::string(name) + "_userinfo").c_str()));
  daz_STR_DUP_N(dst, url.data(), url.size());
}

using dazStoreFiles::closeDb;
using dazStoreFiles::folderOf;
using dazStoreFiles::fsyncPath;

constexpr size_t kLargeBatch = 1024;
// On the writer, a commit folds the log into the file only past this many
// pages (64 MiB); a smaller log waits for the quiet fold. (SQLite's own
// threshold, 1,000 pages, had a run of creations sync both stores' logs
// and files every 500 rows, in the commit its caller waited for.)
constexpr int kInlineFoldPages = 16384;

// A refused batch answers -1, except when the store's disk is full: that
// code goes on, so that a caller waiting for the rows hears why.
int32_t batchFailure(int rc) { return (rc & 0xff) == SQLITE_FULL ? SQLITE_FULL : -1; }

int32_t execSimple(sqlite3* db, const char* sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
  if (rc != SQLITE_OK)
    SLOG_ERROR(g_log, "sqlite3_exec fail, rc=[%d], err_msg=[%s]", rc, err ? err : "");
  sqlite3_free(err);
  return rc;
}
}  // namespace

void (*dazSqlite::s_faultPoint)(const char* point) = nullptr;

#define DAZ_FAULT_POINT(name)             \
  do {                                    \
    if (s_faultPoint) s_faultPoint(name); \
  } while (0)

dazSqlite::dazSqlite(dazTaskManager* manager, const std::string& dbPath)
    : m_strDbPath(dbPath), m_pTaskManager(manager) {
  std::string folder = folderOf(dbPath);
  m_strBackupPath = folder + "/.daz_map_backup.db";
  m_strRepairPath = folder + "/repair.sql";
  m_key.loadOrCreate(folder + "/" + dazCredentialKey::kKeyFileName);
}

dazSqlite::~dazSqlite() { close(); }

const char* dazSqlite::loadSql() { return kLoadSql; }

// ---------------------------------------------------------------- opening

std::string dazSqlite::upgradeColumnSql(const char* column, int32_t def) {
  char sql[256];
  snprintf(sql, sizeof(sql), "alter table daz_task add column %s integer default %d", column, def);
  return sql;
}

std::vector<std::string> dazSqlite::newStoreSql() {
  std::vector<std::string> sql{kCreateSql};
  for (const char* column : kUpgradeColumns) sql.push_back(upgradeColumnSql(column, 0));
  return sql;
}

void dazSqlite::addIntegerColumn(sqlite3* db, const char* column, int32_t def) {
  const std::string sql = upgradeColumnSql(column, def);
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string expected = std::string("duplicate column name: ") + column;
    if (!(rc == SQLITE_ERROR && err && expected == err)) {
      SLOG_ERROR(g_log,
                 "addIntegerColumn upgradeSql failed, DB=[%p] rc=[%d] err=[%s] upgradeSql=[%s]",
                 (void*)db, rc, err ? err : "", sql.c_str());
    }
  }
  sqlite3_free(err);
}

int32_t dazSqlite::createOrOpen(const std::string& path, sqlite3** slot) {
  int rc = dazStoreFiles::openPrivate(path, slot);
  if (rc != SQLITE_OK) {
    SLOG_ERROR(g_log, "daz_map_new sqlite3_open failed, dbfile=[%s] rc=[%d]", path.c_str(), rc);
    closeDb(*slot);
    return rc;
  }
  char* err = nullptr;
  rc = sqlite3_exec(*slot, kCreateSql, nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    SLOG_ERROR(
        g_log,
        "daz_map_new sqlite3_exec create failed, dbfile=[%s] rc=[%d] sqlCreate=[%s] err=[%s]",
        path.c_str(), rc, kCreateSql, err ? err : "");
    sqlite3_free(err);
    closeDb(*slot);
    return rc;
  }
  for (const char* column : kUpgradeColumns) addIntegerColumn(*slot, column, 0);
  return 0;
}

int32_t dazSqlite::createOrOpen() {
  // Store files an older build left readable by others are closed at the
  // start, the backup and the repair script too, before anything reads them.
  dazStoreFiles::makePrivate(m_strBackupPath);
  dazStoreFiles::makePrivate(m_strRepairPath);
  bool mainExists = access(m_strDbPath.c_str(), F_OK) == 0;
  bool backupExists = access(m_strBackupPath.c_str(), F_OK) == 0;
  bool moved = false;
  if (!mainExists && backupExists) {
    // A killed run may have left commits in the backup's write-ahead log:
    // they go into its file before the file alone takes the main name.
    dazStoreFiles::foldLog(m_strBackupPath);
    dazStoreFiles::dropSideFiles(m_strDbPath);
    rename(m_strBackupPath.c_str(), m_strDbPath.c_str());
    dazStoreFiles::dropSideFiles(m_strBackupPath);
    moved = true;
  }
  int32_t rc = createOrOpen(m_strDbPath, &m_pMainDb);
  if (rc == 0) return 0;
  if (rc == SQLITE_CORRUPT && !(backupExists && !moved)) {
    // A damaged store with nothing to fall back on stays in place: its load
    // reports the corruption to the host, whose repair can still read every
    // row outside the damage. An empty store would hide them in a set-aside
    // file.
    SLOG_ERROR(g_log, "opendb failed, store damaged and no backup, keep it for repair");
    if (dazStoreFiles::openPrivate(m_strDbPath, &m_pMainDb) == SQLITE_OK) return 0;
    closeDb(m_pMainDb);
  }
  setAside(m_strDbPath, false);
  if (backupExists && !moved && createOrOpen(m_strBackupPath, &m_pBackupDb) == 0) {
    SLOG_WARN(g_log, "opendb failed, use backup instead.");
    return backupToMain();
  }
  SLOG_ERROR(g_log, "opendb failed, neither backup.");
  eventCallback(kErrOpen, rc);
  return createOrOpen(m_strDbPath, &m_pMainDb);
}

bool dazSqlite::CheckIntegrity(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    SLOG_ERROR(g_log, "integrity_check fail, rc=[%d]", rc);
    sqlite3_finalize(stmt);
    return false;
  }
  bool ok = true, first = true;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const char* text = (const char*)sqlite3_column_text(stmt, 0);
    if (first && text && strcmp(text, "ok") == 0) {
      SLOG_DEBUG(g_log, "check integrity ok");
      break;
    }
    first = false;
    ok = false;
    SLOG_ERROR(g_log, "check error: %s", text ? text : "");
  }
  sqlite3_finalize(stmt);
  return ok;
}

int32_t dazSqlite::backupToMain() {
  drainWriter();
  // The backup file replaces the main file in one rename; a journal or log
  // left by the failed main store must not be replayed into the backup's
  // pages. The backup's own log is folded into its file first.
  closeDb(m_pMainDb);
  closeDb(m_pBackupDb);
  dazStoreFiles::foldLog(m_strBackupPath);
  dazStoreFiles::dropSideFiles(m_strDbPath);
  DAZ_FAULT_POINT("backup_to_main");
  if (rename(m_strBackupPath.c_str(), m_strDbPath.c_str()) == 0) {
    fsyncPath(folderOf(m_strDbPath), true);
    dazStoreFiles::dropSideFiles(m_strBackupPath);
  }
  int rc = dazStoreFiles::openPrivate(m_strDbPath, &m_pMainDb);
  if (rc != SQLITE_OK) {
    SLOG_ERROR(g_log, "sqlite3_open failed, dbfile=[%s] rc=[%d]", m_strDbPath.c_str(), rc);
    closeDb(m_pMainDb);
  }
  return rc;
}

int32_t dazSqlite::resumeFromBackupDB(std::map<uint64_t, dazTask*>& map) {
  drainWriter();
  bool exists = access(m_strBackupPath.c_str(), F_OK) == 0;
  SLOG_INFO(g_log, "resumeFromBackupDB backupExist=%d", exists ? 1 : 0);
  if (!exists) return -1;
  closeDb(m_pMainDb);
  closeDb(m_pBackupDb);
  int32_t rc = createOrOpen(m_strBackupPath, &m_pBackupDb);
  if (rc != 0) {
    SLOG_ERROR(g_log, "open backupdb failed.");
    return rc;
  }
  SLOG_INFO(g_log, "open backupdb succ.");
  rc = loadAllTask(m_pBackupDb, map);
  if (rc != 0) {
    SLOG_ERROR(g_log, "backupdb loadAllTask failed, db=[%s], rc=[%d]", m_strBackupPath.c_str(), rc);
    return rc;
  }
  rc = backupToMain();
  if (rc != 0) SLOG_ERROR(g_log, "dazSqlite::resumeFromBackupDB backupToMain fail, rc=[%d]", rc);
  if (m_pTaskManager) m_pTaskManager->checkFileAndRestart(false);
  return rc;
}

bool dazSqlite::onWriter() const { return m_writer && m_writer->onWriterThread(); }

void dazSqlite::startWriter(Notify notify) {
  if (m_writer || !notify) return;
  m_notify = std::move(notify);
  m_closing = false;
  m_writer = std::make_shared<dazStoreWriter>();
}

void dazSqlite::foldLogsWhenQuiet() {
  if (!m_writer || !m_logsLeft.load()) return;
  const uint64_t last = m_writer->lastTicket();
  if (m_writer->finished() < last || m_quietTicket != last) {
    m_quietTicket = m_writer->finished() < last ? 0 : last;
    return;
  }
  m_quietTicket = 0;
  m_writer->post([this] { foldLogs(); });
}

void dazSqlite::foldLogs() {
  {
    std::lock_guard<std::mutex> lock(m_foldMutex);
    if (m_closing) return;
    m_folding = true;
  }
  m_logsLeft = false;
  for (sqlite3* db : {m_pMainDb, m_pBackupDb}) {
    if (!db) continue;
    const int rc =
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    // Cut short by a close, or kept from a page a reader holds: the log
    // stays, whole, and is folded later.
    if (rc != SQLITE_OK) m_logsLeft = true;
  }
  std::lock_guard<std::mutex> lock(m_foldMutex);
  m_folding = false;
}

int dazSqlite::onLogCommit(void* self, sqlite3* db, const char* name, int pages) {
  auto* store = static_cast<dazSqlite*>(self);
  if (store->m_batchesLeavingLog.load() == 0 && pages >= kInlineFoldPages)
    sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  else
    dazStoreFiles::keepLogRoom(db, name, pages, &store->m_logRoom[db == store->m_pMainDb ? 0 : 1]);
  store->m_logsLeft = true;
  return SQLITE_OK;
}

void dazSqlite::watchLog(sqlite3* db) {
  if (db && m_writer) sqlite3_wal_hook(db, &dazSqlite::onLogCommit, this);
}

void dazSqlite::drainWriter() {
  if (m_writer) m_writer->drain();
}

void dazSqlite::eventCallback(int32_t kind, int32_t code) {
  if (onWriter()) {
    // Judged where the writes run (a failure is told once per code); told
    // on the owner's thread, where the host's callback runs.
    SLOG_INFO(g_log, "dbErrType:%d, dbErrCode:%d", kind, code);
    if (kind == kErrWrite) {
      if (code == m_lastWriteErrCode) return;
      m_lastWriteErrCode = code;
    }
    dazTaskManager* mgr = m_pTaskManager;
    if (mgr)
      m_notify([mgr, kind, code] {
        if (mgr->m_pDB) mgr->m_pDB->deliverEvent(kind, code);
      });
    return;
  }
  if (kind == kErrWrite) {
    if (!m_dbCallback || code == m_lastWriteErrCode) {
      SLOG_INFO(g_log, "dbErrType:%d, dbErrCode:%d", kind, code);
      return;
    }
    m_lastWriteErrCode = code;
  }
  deliverEvent(kind, code);
}

void dazSqlite::deliverEvent(int32_t kind, int32_t code) {
  SLOG_INFO(g_log, "dbErrType:%d, dbErrCode:%d", kind, code);
  m_dbErrType = kind;
  m_dbErrCode = code;
  if (kind == kErrOpen || kind == kErrLoad) {
    if (m_dbCallback) m_dbCallback(DAZ_EVENT_DB_OPEN_FAILED, &m_dbErrCode);
  } else if (kind == kErrWrite) {
    if (m_dbCallback) m_dbCallback(DAZ_EVENT_DB_WRITE_FAILED, &m_dbErrCode);
  } else if (kind == kErrCorrupt) {
    if (m_dbCallback) {
      SLOG_WARN(g_log, "dazSqlite::eventCallback DAZ_EVENT_DB_CORRUPT");
      m_dbCallback(DAZ_EVENT_DB_CORRUPT, &m_dbErrCode);
      m_bCorruptPending = false;
    } else {
      m_bCorruptPending = true;
      SLOG_WARN(g_log, "dazSqlite::eventCallback m_dbCallback Invalid");
    }
  }
  m_dbErrType = 0;
  m_dbErrCode = 0;
}

void dazSqlite::setCallback(DbCallback callback) {
  SLOG_DEBUG(g_log, "dazSqlite::setCallback, cur m_dbErrType=[%d]", m_dbErrType);
  m_dbCallback = callback;
  if (m_bCorruptPending) eventCallback(kErrCorrupt, SQLITE_CORRUPT);
}

// ---------------------------------------------------------------- formats

std::string dazSqlite::create2JsonByRapidJson(const daz_create_task_param* p) const {
  // Room for a whole row text up front: growing the buffer from its small
  // default took a few reallocations a row.
  rapidjson::StringBuffer buffer(nullptr, 1024);
  JsonWriter w(buffer);
  w.StartObject();
  putStringIfSet(w, "download_path", p->download_path);
  putStringIfSet(w, "file_name", p->file_name);
  if (p->type == DAZ_TASK_TYPE_HLS) {
    putUrl(w, m_key, "hls_url", daz_str_text(p->hls_url));
    w.Key("max_concurrent");
    w.Uint((uint32_t)p->max_concurrent);
    w.Key("bandwidth");
    w.Uint64(p->bandwidth);
  } else if (p->type == DAZ_TASK_TYPE_CID) {
    putStringIfSet(w, "cid", p->cid_info.cid);
    putStringIfSet(w, "gcid", p->cid_info.gcid);
    putStringIfSet(w, "bcid", p->cid_info.bcid);
    putDecimal(w, "file_size", p->cid_info.file_size);
  } else {
    putUrl(w, m_key, "url", daz_str_text(p->url));
  }
  putUrl(w, m_key, "ref_url", daz_str_text(p->ref_url));
  putStringIfSet(w, "cookie", m_key.protect(daz_str_text(p->cookie)));
  putStringIfSet(w, "user_name", m_key.protect(daz_str_text(p->user_name)));
  putStringIfSet(w, "password", m_key.protect(daz_str_text(p->password)));
  putStringIfSet(w, "source", p->source);
  putStringIfSet(w, "entryid", p->entryid);
  w.Key("from_type");
  w.Int(p->from_type);
  putDecimal(w, "file_size", p->file_size);
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::string dazSqlite::sub2JsonByRapidJson(const dazTask* task) const {
  rapidjson::StringBuffer buffer(nullptr, 1024);  // as above
  JsonWriter w(buffer);
  w.StartObject();
  bool hls = task->m_create_param && task->m_create_param->type == DAZ_TASK_TYPE_HLS;
  if (hls) {
    w.Key("hls_create_flag");
    w.Int(task->m_hlsCreated);
  }
  w.Key("subtask");
  w.StartArray();
  for (int32_t i = 0; task->m_subInfo && i < task->m_subInfo_count; ++i) {
    const dazSubTask& s = task->m_subInfo[i];
    w.StartObject();
    w.Key("index");
    w.Int((int32_t)s.index);
    w.Key("is_select");
    w.Int((int32_t)s.is_select);
    w.Key("failed_code");
    w.Int(s.failed_code);
    w.Key("errno_code");
    w.Int(s.errno_code);
    w.Key("state");
    w.Int(s.state);
    putDecimal(w, "file_size", s.file_size);
    putDecimal(w, "download_size", s.download_size);
    putDecimal(w, "checked_size", s.checked_size);
    putDecimal(w, "download_speed", s.download_speed);
    w.Key("transfer");
    w.StartArray();
    for (const daz_transfer_info& t : s.transfer) {
      w.StartObject();
      w.Key("type");
      w.Int((int32_t)t.type);
      putDecimal(w, "size", t.size + t.run_size);
      putDecimal(w, "speed", t.speed);
      w.EndObject();
    }
    w.EndArray();
    putString(w, "cid", s.cid);
    putString(w, "gcid", s.gcid);
    putString(w, "daz_file_name", s.daz_file_name);
    w.Key("file_name_type");
    w.Int(s.file_name_type);
    putStringIfSet(w, "task_download_info", task->m_downloadInfo);
    w.EndObject();
  }
  w.EndArray();
  // A changed origin with user information or a query is kept protected
  // whole (the loader unprotects it after json2Sub).
  std::string changed = task->m_changeOriginUrl;
  if (UrlSecretParts::Split(changed).HasSecrets()) changed = m_key.protect(changed);
  w.Key("grouptask_change_origin_url");
  w.String(changed.data(), (rapidjson::SizeType)changed.size());
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

int32_t dazSqlite::json2Create(daz_create_task_param* p, const char* text, int32_t kind) const {
  p->type = (uint32_t)kind;
  cJSON* root = daz_parseStoredJson(text);
  if (!root) return -1;
  readStr(&p->download_path, root, "download_path");
  readStr(&p->file_name, root, "file_name");
  if (kind == DAZ_TASK_TYPE_HLS) {
    readUrl(&p->hls_url, m_key, root, "hls_url");
    p->max_concurrent = (int32_t)readNumber(root, "max_concurrent");
    p->bandwidth = readNumber(root, "bandwidth");
  } else if (kind == DAZ_TASK_TYPE_CID) {
    readStr(&p->cid_info.cid, root, "cid");
    readStr(&p->cid_info.gcid, root, "gcid");
    readStr(&p->cid_info.bcid, root, "bcid");
    p->cid_info.file_size = readNumber(root, "file_size");
  } else {
    readUrl(&p->url, m_key, root, "url");
  }
  p->file_size = readNumber(root, "file_size");
  readUrl(&p->ref_url, m_key, root, "ref_url");
  std::string cookie = m_key.unprotect(readString(root, "cookie"));
  daz_STR_DUP_N(&p->cookie, cookie.data(), cookie.size());
  std::string userName = m_key.unprotect(readString(root, "user_name"));
  daz_STR_DUP_N(&p->user_name, userName.data(), userName.size());
  std::string password = m_key.unprotect(readString(root, "password"));
  daz_STR_DUP_N(&p->password, password.data(), password.size());
  readStr(&p->source, root, "source");
  readStr(&p->entryid, root, "entryid");
  int32_t from = (int32_t)readNumber(root, "from_type");
  if (from == 0) from = p->entryid.len > 0 ? DAZ_FROM_TYPE_PLAY_2 : DAZ_FROM_TYPE_DOWNLOAD;
  p->from_type = from;
  cJSON_Delete(root);
  return 0;
}

int32_t dazSqlite::json2Sub(dazTask* task, const char* text) {
  cJSON* root = daz_parseStoredJson(text);
  if (!root) return -1;
  if (task->m_create_param && task->m_create_param->type == DAZ_TASK_TYPE_HLS)
    task->m_hlsCreated = (int32_t)readNumber(root, "hls_create_flag");
  const cJSON* subs = cJSON_GetObjectItemCaseSensitive(root, "subtask");
  int count = cJSON_IsArray(subs) ? cJSON_GetArraySize(subs) : 0;
  // Each record is a few kilobytes of fixed fields: a row naming more than a
  // task ever has reads as a text that does not parse.
  if (count > kDazMaxSubTaskRecords) {
    SLOG_ERROR(g_log, "json2Sub %d sub-task records refused, at most %d", count,
               kDazMaxSubTaskRecords);
    cJSON_Delete(root);
    return -1;
  }
  if (count > 0) {
    task->m_subInfo = static_cast<dazSubTask*>(calloc(count, sizeof(dazSubTask)));
    if (!task->m_subInfo) count = 0;
  }
  task->m_subInfo_count = count;
  int i = 0;
  const cJSON* obj = nullptr;
  cJSON_ArrayForEach(obj, subs) {
    if (i >= count) break;
    dazSubTask& s = task->m_subInfo[i++];
    s.index = (uint32_t)readNumber(obj, "index");
    s.is_select = (uint32_t)readNumber(obj, "is_select");
    s.failed_code = (int32_t)readNumber(obj, "failed_code");
    s.errno_code = (int32_t)readNumber(obj, "errno_code");
    s.state = (int32_t)readNumber(obj, "state");
    s.etid = 0;
    s.file_size = readNumber(obj, "file_size");
    s.download_size = readNumber(obj, "download_size");
    s.download_speed = readNumber(obj, "download_speed");
    s.checked_size = readNumber(obj, "checked_size");
    task->m_file_size += s.file_size;
    task->m_download_size += s.download_size;
    task->m_checked_size += s.checked_size;
    const cJSON* transfer = cJSON_GetObjectItemCaseSensitive(obj, "transfer");
    int t = 0;
    const cJSON* entry = nullptr;
    if (cJSON_IsArray(transfer)) {
      cJSON_ArrayForEach(entry, transfer) {
        if (t >= DAZ_TRANSFER_KINDS) break;
        s.transfer[t].type = (uint32_t)readNumber(entry, "type");
        s.transfer[t].size = readNumber(entry, "size");
        s.transfer[t].speed = readNumber(entry, "speed");
        ++t;
      }
    }
    readStr(&s.cid, obj, "cid");
    readStr(&s.gcid, obj, "gcid");
    readStr(&s.daz_file_name, obj, "daz_file_name");
    s.file_name_type = (int32_t)readNumber(obj, "file_name_type");
    s.play_url_refresh = 1;
    s.index_hub_errcode = s.server_hub_errcode = s.phub_errcode = s.dcdn_hub_errcode = UINT32_MAX;
    if (task->m_downloadInfo.empty()) task->m_downloadInfo = readString(obj, "task_download_info");
  }
  task->m_changeOriginUrl = readString(root, "grouptask_change_origin_url");
  cJSON_Delete(root);
  return 0;
}

// ---------------------------------------------------------------- writes

bool dazSqlite::makeRow(const dazTask* task, Row* row) const {
  if (!task || !task->m_create_param) return false;
  row->createJson = create2JsonByRapidJson(task->m_create_param);
  if (row->createJson.empty()) {
    SLOG_ERROR(g_log, "dazSqlite::saveTaskToDB create_param_to_json failed, TaskId=[%llu]",
               (unsigned long long)task->m_taskid);
    return false;
  }
  row->subJson = sub2JsonByRapidJson(task);
  if (row->subJson.empty()) {
    SLOG_ERROR(g_log, "dazSqlite::saveTaskToDB sub2Json failed, TaskId=[%llu]",
               (unsigned long long)task->m_taskid);
    return false;
  }
  row->id = task->m_taskid;
  row->state = task->m_state;
  row->createTime = task->m_create_time;
  row->updateTime = task->m_update_time;
  row->finishTime = task->m_finish_time;
  row->inRubbish = task->m_in_rubbish;
  row->favour = task->m_favour;
  row->group = task->m_group_taskid;
  row->type = task->m_create_param->type;
  row->platform = task->m_platform;
  row->originBytes = task->m_origin_bytes + task->m_run_origin_bytes;
  row->serverBytes = task->m_server_bytes + task->m_run_server_bytes;
  row->p2pBytes = task->m_p2p_bytes + task->m_run_p2p_bytes;
  row->dcdnBytes = task->m_dcdn_bytes + task->m_run_dcdn_bytes;
  return true;
}

int32_t dazSqlite::writeRow(sqlite3* db, const Row& row, std::string* err, sqlite3_stmt** reuse) {
  // A batch prepares the statement once and hands it from row to row.
  sqlite3_stmt* stmt = reuse ? *reuse : nullptr;
  int rc = SQLITE_OK;
  if (stmt) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  } else {
    rc = sqlite3_prepare_v2(db, kWriteSql, -1, &stmt, nullptr);
    if (rc == SQLITE_ERROR) rc = sqlite3_prepare_v2(db, kReplaceSql, -1, &stmt, nullptr);
    if (reuse && rc == SQLITE_OK) *reuse = stmt;
  }
  if (rc == SQLITE_OK) {
    int n = 0;
    sqlite3_bind_int64(stmt, ++n, (sqlite3_int64)row.id);
    sqlite3_bind_int(stmt, ++n, row.state);
    sqlite3_bind_int(stmt, ++n, (int)row.createTime);
    sqlite3_bind_int(stmt, ++n, (int)row.updateTime);
    sqlite3_bind_int(stmt, ++n, (int)row.finishTime);
    sqlite3_bind_int(stmt, ++n, row.inRubbish ? 1 : 0);
    sqlite3_bind_int(stmt, ++n, (int)row.favour);
    sqlite3_bind_int64(stmt, ++n, (sqlite3_int64)row.group);
    sqlite3_bind_int(stmt, ++n, (int)row.type);
    sqlite3_bind_text(stmt, ++n, row.createJson.data(), (int)row.createJson.size(), SQLITE_STATIC);
    sqlite3_bind_text(stmt, ++n, row.subJson.data(), (int)row.subJson.size(), SQLITE_STATIC);
    sqlite3_bind_int(stmt, ++n, (int)row.platform);
    sqlite3_bind_int64(stmt, ++n, (sqlite3_int64)row.originBytes);
    sqlite3_bind_int64(stmt, ++n, (sqlite3_int64)row.serverBytes);
    sqlite3_bind_int64(stmt, ++n, (sqlite3_int64)row.p2pBytes);
    sqlite3_bind_int64(stmt, ++n, (sqlite3_int64)row.dcdnBytes);
    rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  if (rc != SQLITE_OK && err) *err = sqlite3_errmsg(db);
  if (!reuse)
    sqlite3_finalize(stmt);
  else
    sqlite3_reset(stmt);
  return rc;
}

namespace {
// The row write statement an earlier write on one of the store's own
// connections prepared: it stays with the connection (closeDb finalizes it)
// instead of being parsed again for every write. Null when there is none
// yet.
sqlite3_stmt* keptWriteStatement(sqlite3* db) {
  for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s))
    if (!sqlite3_stmt_busy(s) && (std::strcmp(sqlite3_sql(s), kWriteSql) == 0 ||
                                  std::strcmp(sqlite3_sql(s), kReplaceSql) == 0))
      return s;
  return nullptr;
}
}  // namespace

int32_t dazSqlite::writeRows(sqlite3* db, const std::vector<Row>& rows, bool batch) {
  if (!db) return -1;
  // A connection the caller opened (and closes itself) keeps nothing.
  const bool keep = db == m_pMainDb || db == m_pBackupDb;
  if (keep) watchLog(db);
  sqlite3_stmt* stmt = keep ? keptWriteStatement(db) : nullptr;
  struct Release {
    sqlite3_stmt*& stmt;
    bool keep;
    ~Release() {
      // Kept without the rows' texts, which it only borrowed.
      if (keep && stmt)
        sqlite3_clear_bindings(stmt);
      else
        sqlite3_finalize(stmt);
    }
  } release{stmt, keep};
  if (!batch) {
    int32_t rc = 0;
    for (const Row& row : rows) {
      std::string err;
      rc = writeRow(db, row, &err, &stmt);
      if (rc != SQLITE_OK) {
        SLOG_ERROR(g_log,
                   "dazSqlite::saveTaskToDB sqlite3_exec failed, TaskId=[%llu] err=[%s] sql=[%s]",
                   (unsigned long long)row.id, err.c_str(), kWriteSql);
        return rc;
      }
    }
    return rc;
  }
  if (rows.empty()) {
    SLOG_ERROR(g_log, "tasklist.size()=%u", 0u);
    return -1;
  }
  // One row is a transaction of its own: no statements around it.
  if (rows.size() == 1) {
    std::string err;
    if (int rc = writeRow(db, rows[0], &err, &stmt); rc != SQLITE_OK) {
      SLOG_ERROR(g_log, "save2db failed, sql=%s, err_msg=%s", kWriteSql, err.c_str());
      return batchFailure(rc);
    }
    SLOG_DEBUG(g_log, "bulkSaveTaskToDB succ, count=%u", 1u);
    return 0;
  }
  // A large batch (shut-down writes every task's row) keeps the pages it
  // changes in memory until its commit: with SQLite's small default cache
  // it would spill them early, each spill syncing the journal and writing
  // pages that the next rows change again.
  struct CacheForBatch {
    sqlite3* db;
    int kept = 0;
    // With a writer, the commit leaves the log for a later fold.
    std::atomic<int>* leaveLog = nullptr;
    explicit CacheForBatch(sqlite3* d, size_t rows, std::atomic<int>* leave)
        : db(rows >= kLargeBatch ? d : nullptr), leaveLog(leave) {
      if (!db) return;
      sqlite3_stmt* q = nullptr;
      if (sqlite3_prepare_v2(db, "PRAGMA cache_size", -1, &q, nullptr) == SQLITE_OK &&
          sqlite3_step(q) == SQLITE_ROW)
        kept = sqlite3_column_int(q, 0);
      sqlite3_finalize(q);
      const long kib =
          (long)std::min<size_t>(rows * 2, 256 * 1024);  // about 2 KiB a row, 256 MiB at most
      sqlite3_exec(db, ("PRAGMA cache_size=-" + std::to_string(kib)).c_str(), nullptr, nullptr,
                   nullptr);
      if (leaveLog) ++*leaveLog;
    }
    ~CacheForBatch() {
      if (db && leaveLog) --*leaveLog;
      if (db && kept != 0)
        sqlite3_exec(db, ("PRAGMA cache_size=" + std::to_string(kept)).c_str(), nullptr, nullptr,
                     nullptr);
    }
  } cache(db, rows.size(), m_writer != nullptr && keep ? &m_batchesLeavingLog : nullptr);
  if (int rc = execSimple(db, "BEGIN"); rc != SQLITE_OK) return batchFailure(rc);
  for (const Row& row : rows) {
    std::string err;
    if (int rc = writeRow(db, row, &err, &stmt); rc != SQLITE_OK) {
      SLOG_ERROR(g_log, "save2db failed, sql=%s, err_msg=%s", kWriteSql, err.c_str());
      if (execSimple(db, "ROLLBACK") != SQLITE_OK) SLOG_ERROR(g_log, "rollbackTransaction failed");
      return batchFailure(rc);
    }
    DAZ_FAULT_POINT("batch_row");
  }
  if (int rc = execSimple(db, "COMMIT"); rc != SQLITE_OK) {
    execSimple(db, "ROLLBACK");
    return batchFailure(rc);
  }
  SLOG_DEBUG(g_log, "bulkSaveTaskToDB succ, count=%u", (unsigned)rows.size());
  return 0;
}

int32_t dazSqlite::saveTaskToDB(sqlite3* db, dazTask* task) {
  if (task) task->m_synchronised = false;
  if (!db || !task || !task->m_create_param) return -1;
  std::vector<Row> rows(1);
  if (!makeRow(task, &rows[0])) return -1;
  int32_t rc = writeRows(db, rows, false);
  if (rc == SQLITE_OK) task->m_synchronised = true;
  return rc;
}

int32_t dazSqlite::bulkSaveTaskToDB(sqlite3* db, const std::list<dazTask*>& tasks) {
  if (!db || tasks.empty()) {
    SLOG_ERROR(g_log, "tasklist.size()=%u", (unsigned)tasks.size());
    return -1;
  }
  std::vector<Row> rows(tasks.size());
  size_t i = 0;
  for (dazTask* task : tasks)
    if (!makeRow(task, &rows[i++])) return -1;
  return writeRows(db, rows, true);
}

int32_t dazSqlite::makeBackupCopy() {
  // A consistent copy through SQLite's online backup into a temporary file,
  // synced and renamed into place: a crash leaves either no backup or a
  // whole one, never a torn file that a later failed write would promote.
  unlink(m_strBackupPath.c_str());
  dazStoreFiles::dropSideFiles(m_strBackupPath);
  std::string tmp = m_strBackupPath + ".tmp";
  unlink(tmp.c_str());
  dazStoreFiles::dropSideFiles(tmp);
  sqlite3* dest = nullptr;
  int rc = dazStoreFiles::openPrivate(tmp, &dest);
  // The copy is synced once, whole, before it takes the backup's name: on
  // the way there it needs none of SQLite's syncs.
  if (rc == SQLITE_OK) execSimple(dest, "PRAGMA synchronous=OFF");
  if (rc == SQLITE_OK) {
    sqlite3_backup* backup = sqlite3_backup_init(dest, "main", m_pMainDb, "main");
    if (!backup) {
      rc = sqlite3_errcode(dest);
    } else {
      do {
        rc = sqlite3_backup_step(backup, 8);
        DAZ_FAULT_POINT("backup_copy_step");
      } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
      int fin = sqlite3_backup_finish(backup);
      rc = rc == SQLITE_DONE ? fin : rc;
    }
  }
  closeDb(dest);
  if (rc == SQLITE_OK && access((tmp + "-wal").c_str(), F_OK) == 0) rc = -1;  // not folded in
  if (rc == SQLITE_OK && fsyncPath(tmp, false) &&
      rename(tmp.c_str(), m_strBackupPath.c_str()) == 0) {
    fsyncPath(folderOf(m_strBackupPath), true);
    return 0;
  }
  unlink(tmp.c_str());
  return rc == SQLITE_OK ? -1 : rc;
}

int32_t dazSqlite::writeBoth(bool batch, const std::vector<Row>& rows) {
  if (!m_pMainDb) {
    SLOG_ERROR(g_log, "writedb db end. rc=[%d]", SQLITE_CANTOPEN);
    eventCallback(kErrWrite, SQLITE_CANTOPEN);
    return SQLITE_CANTOPEN;
  }
  auto write = [&](sqlite3* db) { return writeRows(db, rows, batch); };
  // On the writer, a large batch (the shut-down's, a big list of creations)
  // goes to both stores at once (two connections, two threads). A commit
  // syncs nothing (the stores keep a write-ahead log), so a small batch is
  // written to one store after the other: a thread of its own would cost
  // more to start than the backup's write. The outcome is judged as below,
  // from the two results; each store's transaction stays whole.
  std::future<int32_t> backupWrite;
  if (m_pBackupDb && batch && rows.size() >= kLargeBatch && onWriter())
    backupWrite = std::async(std::launch::async, [&write, db = m_pBackupDb] { return write(db); });
  int32_t mainRc = write(m_pMainDb);
  DAZ_FAULT_POINT("after_main_write");
  bool skipBackup = false;
  if (!m_pBackupDb) {
    if (mainRc != 0) {
      int rc = dazStoreFiles::openPrivate(m_strBackupPath, &m_pBackupDb, SQLITE_OPEN_READWRITE);
      if (rc != SQLITE_OK) {
        SLOG_ERROR(g_log, "sqlite3_open failed, dbfile=[%s] rc=[%d]", m_strBackupPath.c_str(), rc);
        closeDb(m_pBackupDb);
      }
    } else {
      SLOG_INFO(g_log, "Backup full db");
      if (makeBackupCopy() == 0) {
        SLOG_INFO(g_log, "copy backupdb succ");
        if (dazStoreFiles::openPrivate(m_strBackupPath, &m_pBackupDb) != SQLITE_OK)
          closeDb(m_pBackupDb);
        m_lastWriteErrCode = 0;
        return 0;
      }
      SLOG_ERROR(g_log, "copy backupdb failed");
      unlink(m_strBackupPath.c_str());
    }
    skipBackup = m_pBackupDb == nullptr;
  }
  if (!skipBackup) {
    SLOG_DEBUG(g_log, "try to save to backupdb, rows=%u", (unsigned)rows.size());
    bool mainOk = mainRc == 0;
    int32_t backupRc = backupWrite.valid() ? backupWrite.get() : write(m_pBackupDb);
    if (mainOk && backupRc != 0) {
      SLOG_WARN(g_log, "writedb success, but backup failed.");
      closeDb(m_pBackupDb);
    } else if (!mainOk && backupRc == 0) {
      SLOG_WARN(g_log, "writedb failed, but backup do success.");
      backupToMain();
      m_lastWriteErrCode = 0;
      return 0;
    } else if (mainOk && backupRc == 0) {
      m_lastWriteErrCode = 0;
      return 0;
    }
  }
  if (mainRc == 0) {
    m_lastWriteErrCode = 0;
    return 0;
  }
  if (mainRc < 0) return mainRc;
  eventCallback(kErrWrite, mainRc);
  return mainRc;
}

int32_t dazSqlite::submitRows(std::vector<Row> rows, bool batch, const std::list<dazTask*>& tasks) {
  if (!m_writer) {
    int32_t rc = writeBoth(batch, rows);
    if (!batch)
      for (dazTask* task : tasks) task->m_synchronised = rc == 0;
    return rc;
  }
  // Taken: a later change of the task queues its row behind this one. A
  // failure marks the tasks for the refresh to write again.
  std::vector<uint64_t> ids;
  ids.reserve(tasks.size());
  for (dazTask* task : tasks) {
    task->m_synchronised = true;
    ids.push_back(task->m_taskid);
  }
  // The writer commits this write together with the row writes queued
  // behind it (dazStoreRowQueue): a burst of changes costs one set of syncs.
  m_rowQueue.submit(std::move(rows), std::move(ids), batch, [this] {
    return m_writer->postChecked([this] {
      auto taken = m_rowQueue.take();
      if (taken.owedResult) return taken.owed;
      const int32_t rc = taken.rows.empty() ? 0 : writeBoth(taken.batch, taken.rows);
      m_rowQueue.settle(taken, rc);
      dazTaskManager* mgr = m_pTaskManager;
      if (rc != 0 && mgr)
        m_notify([mgr, ids = std::move(taken.ids), rc] { mgr->storeWriteFailed(ids, rc); });
      return rc;
    });
  });
  return 0;
}

int32_t dazSqlite::saveTaskToDB(dazTask* task) {
  if (task) task->m_synchronised = false;
  std::vector<Row> rows(1);
  if (!task || !makeRow(task, &rows[0])) return -1;
  return submitRows(std::move(rows), false, {task});
}

int32_t dazSqlite::bulkSaveTaskToDB(const std::list<dazTask*>& tasks) {
  if (tasks.empty()) {
    SLOG_ERROR(g_log, "tasklist.size()=%u", 0u);
    return -1;
  }
  std::vector<Row> rows(tasks.size());
  size_t i = 0;
  for (dazTask* task : tasks)
    if (!makeRow(task, &rows[i++])) return -1;
  // Without a writer the caller marks the tasks (as it did before).
  return submitRows(std::move(rows), true, m_writer ? tasks : std::list<dazTask*>{});
}

// ---------------------------------------------------------------- loads

int32_t dazSqlite::loadAllTask(sqlite3* db, std::map<uint64_t, dazTask*>& map) {
  if (!db || !CheckIntegrity(db)) {
    SLOG_ERROR(g_log, "Check integrity fail");
    return SQLITE_CORRUPT;
  }
  SLOG_DEBUG(g_log, "dazSqlite::loadAllTask begin");
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, kLoadSql, -1, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    SLOG_ERROR(g_log, "load_task_from_db sqlite3_prepare failed, rc=[%d]", rc);
    sqlite3_finalize(stmt);
    return rc;
  }
  uint64_t highest = 1;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    dazTask* task = parserTask(stmt);
    if (!task) {
      SLOG_ERROR(g_log, "load_task_from_db parserTask failed");
      continue;
    }
    if (task->m_group_taskid == 0) {
      auto it = map.find(task->m_taskid);
      if (it != map.end() && it->second != task) delete it->second;
      map[task->m_taskid] = task;
    } else if (m_pTaskManager) {
      m_pTaskManager->m_groupMap[task->m_group_taskid].push_back(task);
    } else {
      delete task;
      continue;
    }
    if (task->m_taskid > highest) highest = task->m_taskid;
    task->m_synchronised = true;
  }
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) {
    SLOG_ERROR(g_log, "load task fail, sqlite rc=[%d]", rc);
    return rc;
  }
  if (m_pTaskManager) m_pTaskManager->initTaskId(highest);
  SLOG_INFO(g_log, "dazSqlite::loadAllTask success, db=[%s]", sqlite3_db_filename(db, "main"));
  return 0;
}

int32_t dazSqlite::loadAllTask(std::map<uint64_t, dazTask*>& map) {
  drainWriter();
  // What loads now is in memory again: a delete still owed from before is
  // not made behind its back.
  m_undeletedRows.clear();
  int32_t r = loadAllTask(m_pMainDb, map);
  if (r == 0) return 0;
  SLOG_ERROR(g_log, "dazSqlite::loadAllTask main db failed, rc1=[%d]", r);
  if (r != SQLITE_CORRUPT) eventCallback(kErrLoad, r);
  int32_t s = 0;
  if (r == SQLITE_CORRUPT || r == SQLITE_CANTOPEN || r == SQLITE_NOTADB)
    s = resumeFromBackupDB(map);
  if ((r == SQLITE_CORRUPT && s != 0) || s == SQLITE_CORRUPT) {
    SLOG_ERROR(g_log, "dazSqlite::loadAllTask db corrupt!");
    eventCallback(kErrCorrupt, SQLITE_CORRUPT);
  }
  return s;
}

dazTask* dazSqlite::parserTask(sqlite3_stmt* row) {
  dazTask* task = new dazTask(m_pTaskManager);
  auto* param = static_cast<daz_create_task_param*>(calloc(1, sizeof(daz_create_task_param)));
  if (!param) {
    SLOG_ERROR(g_log, "parserTask daz_create_task_param daz_task_info failed");
    delete task;
    return nullptr;
  }
  task->m_create_param = param;
  task->m_taskid = (uint64_t)sqlite3_column_int64(row, 0);
  task->m_state = sqlite3_column_int(row, 1);
  task->m_create_time = (uint32_t)sqlite3_column_int(row, 2);
  task->m_update_time = (uint32_t)sqlite3_column_int(row, 3);
  task->m_finish_time = (uint32_t)sqlite3_column_int(row, 4);
  task->m_in_rubbish = sqlite3_column_int(row, 5) != 0;
  task->m_favour = (uint32_t)sqlite3_column_int(row, 6);
  task->m_group_taskid = (uint64_t)(uint32_t)sqlite3_column_int(row, 7);
  param->group_task_id = task->m_group_taskid;
  int32_t kind = sqlite3_column_int(row, 8);
  json2Create(param, (const char*)sqlite3_column_text(row, 9), kind);
  json2Sub(task, (const char*)sqlite3_column_text(row, 10));
  task->m_changeOriginUrl = m_key.unprotect(task->m_changeOriginUrl);
  if (kind != DAZ_TASK_TYPE_GROUP && task->isDummyUrl()) task->m_isDummyTask = true;
  int32_t platform = sqlite3_column_int(row, 11);
  task->m_platform =
      platform != 0 ? (uint32_t)platform : (m_pTaskManager ? m_pTaskManager->platform() : 0);
  for (AccTokenParam* p : task->m_subTaskTokenParam) delete p;
  task->m_subTaskTokenParam.assign(task->m_subInfo_count, nullptr);
  auto counter = [&](int col) {
    sqlite3_int64 v = sqlite3_column_int64(row, col);
    return v < 0 ? 0 : (uint64_t)v;
  };
  task->m_origin_bytes = counter(12);
  task->m_server_bytes = counter(13);
  task->m_p2p_bytes = counter(14);
  task->m_dcdn_bytes = counter(15);
  return task;
}

int32_t dazSqlite::saveAllTask(std::map<uint64_t, dazTask*>& map) {
  std::vector<uint64_t> ids;
  for (auto& entry : map)
    if (entry.second->m_state < DAZ_TASK_STATE_STOPPED) ids.push_back(entry.first);
  for (uint64_t id : ids) {
    int32_t rc = m_pTaskManager ? m_pTaskManager->stopTask(&id, 1, 0) : -1;
    if (rc != 0)
      SLOG_ERROR(g_log, "stop task failed, ret=%d, taskid=%llu", rc, (unsigned long long)id);
  }
  SLOG_INFO(g_log, "dazSqlite::saveAllTask success, db=[%s]", m_strDbPath.c_str());
  return 0;
}

// ---------------------------------------------------------------- deletes

namespace {
// Runs a one-row statement whose last parameter is the task id; `flag`
// (when not negative) binds the first parameter.
int32_t execById(sqlite3* db, const char* sql, uint64_t id, int flag) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  if (rc == SQLITE_OK) {
    int n = 0;
    if (flag >= 0) sqlite3_bind_int(stmt, ++n, flag);
    sqlite3_bind_int64(stmt, ++n, (sqlite3_int64)id);
    rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  sqlite3_finalize(stmt);
  return rc;
}
}  // namespace

int32_t dazSqlite::execDelete(sqlite3* db, uint64_t id) {
  int32_t rc = execById(db, kDeleteSql, id, -1);
  if (rc != SQLITE_OK)
    SLOG_ERROR(g_log, "sqlite3_exec %s err:%s\n", kDeleteSql, sqlite3_errmsg(db));
  return rc;
}

int32_t dazSqlite::execRubbish(sqlite3* db, uint64_t id, bool inRubbish) {
  return execById(db, kRubbishSql, id, inRubbish ? 1 : 0);
}

void dazSqlite::openBackupForDelete() {
  if (m_pBackupDb || !m_pMainDb) return;
  // The same full copy the first write of a run makes: the backup then
  // holds what the main store holds, and the delete goes to both.
  if (makeBackupCopy() == 0 &&
      dazStoreFiles::openPrivate(m_strBackupPath, &m_pBackupDb, SQLITE_OPEN_READWRITE) != SQLITE_OK)
    closeDb(m_pBackupDb);
}

int32_t dazSqlite::deleteTaskToDB(uint64_t id) {
  if (m_writer) {
    m_writer->postChecked([this, id] { return deleteRowsNow({id}); });
    return 0;
  }
  return deleteRowsNow({id}) == 0 ? 0 : -1;
}

int32_t dazSqlite::deleteRowsNow(const std::vector<uint64_t>& ids) {
  // Rows whose delete failed before (a full disk, say) go again with these:
  // their tasks are gone from memory, so nothing else would ask for them.
  std::vector<uint64_t> rows = ids;
  for (uint64_t id : m_undeletedRows)
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) rows.push_back(id);
  if (rows.empty()) return 0;
  openBackupForDelete();
  // The backup's deletes stay whatever the main store does; one transaction
  // there too makes them one commit instead of one per row.
  const bool backupBatch = m_pBackupDb && execSimple(m_pBackupDb, "BEGIN") == SQLITE_OK;
  int32_t rc = m_pMainDb ? execSimple(m_pMainDb, "BEGIN") : -1;
  for (uint64_t id : rows) {
    if (m_pBackupDb) execDelete(m_pBackupDb, id);
    if (rc != SQLITE_OK) continue;
    rc = execDelete(m_pMainDb, id);
    if (rc != SQLITE_OK)
      SLOG_ERROR(g_log, "deleteTaskToDB failed, taskId=%llu, err=%d", (unsigned long long)id, rc);
  }
  if (backupBatch && m_pBackupDb && execSimple(m_pBackupDb, "COMMIT") != SQLITE_OK)
    execSimple(m_pBackupDb, "ROLLBACK");
  DAZ_FAULT_POINT("delete_backup_committed");
  if (m_pMainDb) {
    if (rc == SQLITE_OK) rc = execSimple(m_pMainDb, "COMMIT");
    // A failed statement or commit leaves the main store as it was: the
    // rows stay there until a later delete takes them.
    if (rc != SQLITE_OK && !sqlite3_get_autocommit(m_pMainDb)) execSimple(m_pMainDb, "ROLLBACK");
  }
  if (rc == SQLITE_OK) {
    m_undeletedRows.clear();
    return 0;
  }
  for (uint64_t id : rows)
    if (std::find(m_undeletedRows.begin(), m_undeletedRows.end(), id) == m_undeletedRows.end())
      m_undeletedRows.push_back(id);
  return rc;
}

int32_t dazSqlite::deleteTasksFromDB(const uint64_t* ids, uint32_t count) {
  SLOG_INFO(g_log, "deleteTasksFromDB begin, count=%u", count);
  // The rows to delete, judged on the manager's thread: a group's with its
  // sub-tasks' first, a sub-task's own.
  std::vector<uint64_t> rows;
  for (uint32_t i = 0; ids && i < count; ++i) {
    uint64_t id = ids[i];
    dazTask* task = m_pTaskManager ? m_pTaskManager->getTask(id) : nullptr;
    if (!task) {
      if (m_pTaskManager && m_pTaskManager->getGroupTaskIdBySubTaskId(id) != 0) {
        rows.push_back(id);
        SLOG_DEBUG(g_log, "delete group sub task, TaskId=%llu", (unsigned long long)id);
      } else {
        SLOG_DEBUG(g_log, "group sub task not exist, TaskId=%llu", (unsigned long long)id);
      }
      continue;
    }
    if (task->m_create_param && task->m_create_param->type == DAZ_TASK_TYPE_GROUP) {
      std::list<dazTask*>* subs = m_pTaskManager->getGroupSubTasks(id);
      if (!subs) continue;
      for (dazTask* sub : *subs) rows.push_back(sub->m_taskid);
    }
    rows.push_back(id);
  }
  int32_t rc = 0;
  if (m_writer) {
    m_writer->postChecked([this, rows = std::move(rows)] { return deleteRowsNow(rows); });
  } else {
    rc = deleteRowsNow(rows);
  }
  SLOG_INFO(g_log, "deleteTasksFromDB end, count=%u", count);
  return rc;
}

void dazSqlite::rubbishRowsNow(const std::vector<uint64_t>& ids, bool inRubbish) {
  if (m_pMainDb) execSimple(m_pMainDb, "BEGIN");
  bool allGood = true;
  for (uint64_t id : ids) {
    if (m_pBackupDb) execRubbish(m_pBackupDb, id, inRubbish);
    if (!m_pMainDb || execRubbish(m_pMainDb, id, inRubbish) != SQLITE_OK) allGood = false;
  }
  if (m_pMainDb) execSimple(m_pMainDb, allGood ? "COMMIT" : "ROLLBACK");
}

void dazSqlite::rubbishTasksToDB(const uint64_t* ids, uint32_t count, bool inRubbish) {
  SLOG_INFO(g_log, "rubbishTasksToDB begin, count:%u, bInRubbish:%d", count, inRubbish ? 1 : 0);
  std::vector<uint64_t> rows;
  for (uint32_t i = 0; ids && i < count; ++i) {
    dazTask* task = m_pTaskManager ? m_pTaskManager->getTask(ids[i]) : nullptr;
    if (!task) {
      SLOG_DEBUG(g_log, "rubbishTasksToDB task not exist, TaskId=[%llu]",
                 (unsigned long long)ids[i]);
      continue;
    }
    if (task->m_create_param && task->m_create_param->type == DAZ_TASK_TYPE_GROUP) {
      std::list<dazTask*>* subs = m_pTaskManager->getGroupSubTasks(ids[i]);
      if (!subs) continue;
      for (dazTask* sub : *subs) rows.push_back(sub->m_taskid);
    }
    rows.push_back(ids[i]);
  }
  if (m_writer) {
    m_writer->post([this, rows = std::move(rows), inRubbish] { rubbishRowsNow(rows, inRubbish); });
  } else {
    rubbishRowsNow(rows, inRubbish);
  }
  SLOG_INFO(g_log, "rubbishTasksToDB end, count:%u, bInRubbish:%d", count, inRubbish ? 1 : 0);
}

int32_t dazSqlite::close() {
  // What was queued reaches the store first; the writer ends with it. A
  // fold of the logs is not waited for: one not begun never starts, one
  // running is interrupted (it stops at its next page; the log stays whole
  // and authoritative). Writes never run beside a fold, so none is cut.
  if (m_writer && !m_writer->onWriterThread()) {
    {
      std::lock_guard<std::mutex> lock(m_foldMutex);
      m_closing = true;
      if (m_folding)
        for (sqlite3* db : {m_pMainDb, m_pBackupDb})
          if (db) sqlite3_interrupt(db);
    }
    m_writer->drain();
    m_writer.reset();
  }
  // Each store keeps its write-ahead log: a shut-down folds nothing and
  // syncs nothing (on a disk still writing back a download, the fold's
  // syncs took hundreds of milliseconds). The files are left as a killed
  // process leaves them, which every open and file step already takes:
  // the next open reads the commits from the log, and a file is renamed
  // or copied only with its log folded in first or moved with it.
  dazStoreFiles::closeKeepingLog(m_pMainDb);
  dazStoreFiles::closeKeepingLog(m_pBackupDb);
  return 1;
}
