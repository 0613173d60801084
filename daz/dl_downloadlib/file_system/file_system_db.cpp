// The database requests of the file-system worker: the local-resource
// store's SQLite file, opened, read, written and closed on eng_fs only.
//
// Every value a statement compares with or writes is a bound parameter: paths
// are byte strings from outside (they may hold quotes or anything else) and
// never become statement text.

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "file_system/file_system.h"
#include "file_system/file_system_internal.h"
#include "utility/pal_number_hex.h"
#include "utility/pal_time.h"
#include "utility/qj_errno.h"

using namespace fs_worker;

namespace {

// The store's table; its format belongs to the store, so the statement is
// kept exactly as the store has always created it.
const char kCreateTable[] =
    "CREATE TABLE CID_STORE(ID INTEGER PRIMARY KEY       NOT NULL,FILESIZE       BIGINT       NOT "
    "NULL,CID            CHAR(40)  NOT NULL,GCID           CHAR(40)  NOT NULL,PATH           "
    "CHAR(512) NOT NULL,HUB_TYPE       SMALLINT       NOT NULL,INSERT_TIME    INTEGER   NOT "
    "NULL);";
const char kTableExists[] = "table CID_STORE already exists";

const char kPurge[] = "DELETE FROM CID_STORE WHERE INSERT_TIME < ?";
const char kCount[] = "SELECT COUNT(*) FROM CID_STORE";
// In row order, so that the list (built at its front) holds the newest row
// first.
const char kSelect[] =
    "SELECT FILESIZE, CID, GCID, PATH, HUB_TYPE FROM CID_STORE WHERE INSERT_TIME > ? ORDER BY ID";
const char kInsert[] =
    "INSERT INTO CID_STORE(FILESIZE, CID, GCID, PATH, HUB_TYPE, INSERT_TIME) "
    "VALUES(?, ?, ?, ?, ?, ?)";
const char kDelete[] = "DELETE FROM CID_STORE WHERE PATH = ?";

// Owns one prepared statement.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
      sqlite3_finalize(m_stmt);
      m_stmt = nullptr;
    }
  }
  ~Statement() { sqlite3_finalize(m_stmt); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return m_stmt != nullptr; }
  sqlite3_stmt* get() const { return m_stmt; }

 private:
  sqlite3_stmt* m_stmt = nullptr;
};

// Runs a statement without parameters or rows. Logs a failure.
bool Exec(sqlite3* db, const char* sql, const char* what) {
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    SLOG_ERROR(g_logId, "%s failed, rc=[%d] err=[%s]", what, rc, err != nullptr ? err : "");
  }
  sqlite3_free(err);
  return rc == SQLITE_OK;
}

void LogStatementError(sqlite3* db, const char* what) {
  SLOG_ERROR(g_logId, "%s failed, rc=[%d] err=[%s]", what, sqlite3_errcode(db), sqlite3_errmsg(db));
}

// Seconds of the engine clock; false when it cannot be read.
bool Now(int64_t* now) {
  uint32_t seconds = 0;
  if (pal_time(&seconds) != 0) return false;
  *now = seconds;
  return true;
}

// The store file is the engine's private state: a file that does not exist
// yet is created readable by its owner only (SQLite would create it 0644, and
// gives its journal the database file's mode). An existing file is left as it
// is; SQLite reports anything that keeps it from opening the name. Returns
// whether a file was created.
bool CreatePrivateFile(const char* name) {
  if (name[0] == '\0' || strcmp(name, ":memory:") == 0 || strncmp(name, "file:", 5) == 0) {
    return false;
  }
  int fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, PAL_FS_MODE_PRIVATE);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

const char* DbNameForLog(sqlite3* db) {
  const char* name = db != nullptr ? sqlite3_db_filename(db, "main") : nullptr;
  return name != nullptr ? name : "";
}

void CloseDb(sqlite3* db) {
  if (db != nullptr) sqlite3_close(db);
}

// Copies at most `room` bytes of a column's text and a terminating zero.
size_t CopyText(char* out, size_t room, const unsigned char* text, int bytes) {
  size_t n = text != nullptr && bytes > 0 ? static_cast<size_t>(bytes) : 0;
  if (n > room) n = room;
  if (n > 0) memcpy(out, text, n);
  out[n] = '\0';
  return n;
}

// Runs `fn` inside one transaction: everything or nothing is written.
template <class Fn>
bool InTransaction(sqlite3* db, const char* what, Fn fn) {
  if (!Exec(db, "BEGIN", what)) return false;
  if (fn() && Exec(db, "COMMIT", what)) return true;
  Exec(db, "ROLLBACK", what);
  return false;
}

// --- Answers ---

void ReleaseDb(TAG_MSG* msg) {
  auto* rec = static_cast<TAG_FS_DB_DATA*>(msg->param);
  qj_free_cid_node_list(rec->m_rows);
  delete rec;
  pal_msg_free(msg);
}

void ReleaseOpenDb(TAG_MSG* msg) {
  auto* rec = static_cast<TAG_FS_DB_DATA*>(msg->param);
  CloseDb(rec->m_db);
  ReleaseDb(msg);
}

// Result handler of read, insert, delete and close: the code says only
// whether the answer is wanted; the record's m_result carries the outcome.
void handle_db_result(TAG_MSG* msg) {
  auto* rec = static_cast<TAG_FS_DB_DATA*>(msg->param);
  int32_t code = TakeAnswerState(msg, true);
  CallBack(msg, code, rec);
  qj_free_cid_node_list(rec->m_rows);
  delete rec;
  pal_msg_free(msg);
}

// Distinct names, as the engine has always had them, for its log lines.
void handle_get_info_result(TAG_MSG* msg) { handle_db_result(msg); }
void handle_insert_to_db_result(TAG_MSG* msg) { handle_db_result(msg); }
void handle_delete_from_db_result(TAG_MSG* msg) { handle_db_result(msg); }
void handle_close_db_result(TAG_MSG* msg) { handle_db_result(msg); }

void handle_open_db_result(TAG_MSG* msg) {
  auto* rec = static_cast<TAG_FS_DB_DATA*>(msg->param);
  int32_t code = TakeAnswerState(msg, true);
  if (code != 0) {
    // Nobody will close the connection: do it here.
    CloseDb(rec->m_db);
    rec->m_db = nullptr;
  } else {
    code = rec->m_result == 0 ? 0 : -1;
  }
  CallBack(msg, code, rec);
  qj_free_cid_node_list(rec->m_rows);
  delete rec;
  pal_msg_free(msg);
}

// --- Worker handlers ---

void handle_open_db(TAG_MSG* msg) {
  auto* rec = static_cast<TAG_FS_DB_DATA*>(msg->param);
  if (ShouldSkip(msg)) {
    SLOG_ERROR(g_logId, "handle_open_db msg is canceled.MsgId=[%llu] dbname=[%s]",
               static_cast<unsigned long long>(rec->m_msg_id), rec->m_db_name);
    rec->m_result = -1;
    AnswerToSender(msg, handle_open_db_result, ReleaseOpenDb);
    return;
  }
  rec->m_result = -1;
  bool created = CreatePrivateFile(rec->m_db_name);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(rec->m_db_name, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    SLOG_ERROR(g_logId, "handle_open_db sqlite3_open failed, MsgId=[%llu] dbname=[%s] err=[%s]",
               static_cast<unsigned long long>(rec->m_msg_id), rec->m_db_name,
               db != nullptr ? sqlite3_errmsg(db) : "no memory");
    CloseDb(db);
    if (created) ::unlink(rec->m_db_name);  // leave nothing behind that was not there
    AnswerToSender(msg, handle_open_db_result, ReleaseOpenDb);
    return;
  }

  // A row is one append to the write-ahead log with no sync of its own (the
  // page cache outlives a killed process; the log is synced as it is folded
  // into the file). Best effort: a store that cannot switch works as before.
  // A file made just now holds nothing a sync could keep: its switch to the
  // log and its table are written without syncs.
  sqlite3_exec(db,
               created ? "PRAGMA synchronous=OFF; PRAGMA journal_mode=WAL;"
                       : "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;",
               nullptr, nullptr, nullptr);
  char* err = nullptr;
  int rc = sqlite3_exec(db, kCreateTable, nullptr, nullptr, &err);
  if (created) sqlite3_exec(db, "PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
  bool table_ok = rc == SQLITE_OK || (err != nullptr && strcmp(err, kTableExists) == 0);
  if (!table_ok) {
    SLOG_ERROR(g_logId, "handle_open_db create table failed, MsgId=[%llu] dbname=[%s] err=[%s]",
               static_cast<unsigned long long>(rec->m_msg_id), rec->m_db_name,
               err != nullptr ? err : "");
  }
  sqlite3_free(err);
  if (!table_ok) {
    CloseDb(db);
    AnswerToSender(msg, handle_open_db_result, ReleaseOpenDb);
    return;
  }
  rec->m_db = db;

  // Rows older than 180 days go. Without a readable clock nothing is purged:
  // a bound computed from a wrong time would remove every row.
  int64_t now = 0;
  if (Now(&now)) {
    Statement purge(db, kPurge);
    if (!purge.ok() || sqlite3_bind_int64(purge.get(), 1, now - kCidStorePurgeAge) != SQLITE_OK ||
        sqlite3_step(purge.get()) != SQLITE_DONE) {
      LogStatementError(db, "handle_open_db purge");  // the store works on regardless
    }
  } else {
    SLOG_ERROR(g_logId, "handle_open_db clock unreadable, purge skipped, MsgId=[%llu]",
               static_cast<unsigned long long>(rec->m_msg_id));
  }
  rec->m_result = 0;
  AnswerToSender(msg, handle_open_db_result, ReleaseOpenDb);
}

// Reads the recent rows into a new list; null when there are none. False
// when a statement failed (nothing is returned then).
bool ReadRows(sqlite3* db, CidNodeList** out) {
  *out = nullptr;
  Statement count(db, kCount);
  if (!count.ok() || sqlite3_step(count.get()) != SQLITE_ROW) {
    LogStatementError(db, "handle_get_info_db count");
    return false;
  }
  if (sqlite3_column_int64(count.get(), 0) <= 0) return true;

  int64_t now = 0;
  Now(&now);  // an unreadable clock reads every row
  Statement select(db, kSelect);
  if (!select.ok() || sqlite3_bind_int64(select.get(), 1, now - kCidStoreReadAge) != SQLITE_OK) {
    LogStatementError(db, "handle_get_info_db select");
    return false;
  }
  auto* list = new (std::nothrow) CidNodeList;
  if (list == nullptr) return false;
  int rc;
  while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
    auto* node = new (std::nothrow) CidNode;
    if (node == nullptr) {
      rc = SQLITE_NOMEM;
      break;
    }
    sqlite3_stmt* s = select.get();
    node->m_file_size = static_cast<uint64_t>(sqlite3_column_int64(s, 0));
    CopyText(node->m_cid, kCidNodeHexLength, sqlite3_column_text(s, 1), sqlite3_column_bytes(s, 1));
    CopyText(node->m_gcid, kCidNodeHexLength, sqlite3_column_text(s, 2),
             sqlite3_column_bytes(s, 2));
    CopyText(node->m_path, kCidNodeMaxPath, sqlite3_column_text(s, 3), sqlite3_column_bytes(s, 3));
    node->m_hub_type = static_cast<uint8_t>(sqlite3_column_int(s, 4));
    node->m_next = list->m_head;
    list->m_head = node;
    ++list->m_count;
  }
  if (rc != SQLITE_DONE) {
    LogStatementError(db, "handle_get_info_db select");
    qj_free_cid_node_list(list);
    return false;
  }
  if (list->m_count == 0) {
    qj_free_cid_node_list(list);
    list = nullptr;
  }
  *out = list;
  return true;
}

void handle_get_info_db(TAG_MSG* msg) {
  auto* rec = static_cast<TAG_FS_DB_DATA*>(msg->param);
  if (ShouldSkip(msg)) {
    SLOG_ERROR(g_logId, "handle_get_info_db msg is canceled.MsgId=[%llu] dbname=[%s]",
               static_cast<unsigned long long>(rec->m_msg_id), DbNameForLog(rec->m_db));
    rec->m_result = -1;
    AnswerToSender(msg, handle_get_info_result, ReleaseDb);
    return;
  }
  rec->m_result = ReadRows(rec->m_db, &rec->m_rows) ? 0 : -1;
  AnswerToSender(msg, handle_get_info_result, ReleaseDb);
}

bool InsertRows(sqlite3* db, const CidNodeList* rows) {
  int64_t now = 0;
  if (!Now(&now)) {
    // A row stamped with a wrong time would be purged as ancient.
    SLOG_ERROR(g_logId, "handle_insert_to_db clock unreadable, nothing inserted");
    return false;
  }
  return InTransaction(db, "handle_insert_to_db", [&] {
    Statement insert(db, kInsert);
    if (!insert.ok()) {
      LogStatementError(db, "handle_insert_to_db prepare");
      return false;
    }
    sqlite3_stmt* s = insert.get();
    for (const CidNode* node = rows->m_head; node != nullptr; node = node->m_next) {
      sqlite3_reset(s);
      if (sqlite3_bind_int64(s, 1, static_cast<int64_t>(node->m_file_size)) != SQLITE_OK ||
          sqlite3_bind_text(s, 2, node->m_cid, -1, SQLITE_STATIC) != SQLITE_OK ||
          sqlite3_bind_text(s, 3, node->m_gcid, -1, SQLITE_STATIC) != SQLITE_OK ||
          sqlite3_bind_text(s, 4, node->m_path, -1, SQLITE_STATIC) != SQLITE_OK ||
          sqlite3_bind_int(s, 5, node->m_hub_type) != SQLITE_OK ||
          sqlite3_bind_int64(s, 6, now) != SQLITE_OK || sqlite3_step(s) != SQLITE_DONE) {
        LogStatementError(db, "handle_insert_to_db insert");
        return false;
      }
    }
    return true;
  });
}

void handle_insert_to_db(TAG_MSG* msg) {
  auto* rec = static_cast<TAG_FS_DB_DATA*>(msg->param);
  if (ShouldSkip(msg)) {
    SLOG_ERROR(g_logId, "handle_insert_to_db msg is canceled.MsgId=[%llu] dbname=[%s]",
               static_cast<unsigned long long>(rec->m_msg_id), DbNameForLog(rec->m_db));
    rec->m_result = -1;
    AnswerToSender(msg, handle_insert_to_db_result, ReleaseDb);
    return;
  }
  bool ok = rec->m_rows == nullptr || rec->m_rows->m_head == nullptr ||
            InsertRows(rec->m_db, rec->m_rows);
  rec->m_result = ok ? 0 : -1;
  AnswerToSender(msg, handle_insert_to_db_result, ReleaseDb);
}

bool DeleteRows(sqlite3* db, const std::vector<std::string>& paths) {
  return InTransaction(db, "handle_delete_from_db", [&] {
    Statement del(db, kDelete);
    if (!del.ok()) {
      LogStatementError(db, "handle_delete_from_db prepare");
      return false;
    }
    sqlite3_stmt* s = del.get();
    for (const std::string& path : paths) {
      sqlite3_reset(s);
      if (sqlite3_bind_text(s, 1, path.data(), static_cast<int>(path.size()), SQLITE_STATIC) !=
              SQLITE_OK ||
          sqlite3_step(s) != SQLITE_DONE) {
        LogStatementError(db, "handle_delete_from_db delete");
        return false;
      }
    }
    return true;
  });
}

void handle_delete_from_db(TAG_MSG* msg) {
  auto* rec = static_cast<TAG_FS_DB_DATA*>(msg->param);
  if (ShouldSkip(msg)) {
    SLOG_ERROR(g_logId, "handle_delete_from_db msg is canceled.MsgId=[%llu] dbname=[%s]",
               static_cast<unsigned long long>(rec->m_msg_id), DbNameForLog(rec->m_db));
    rec->m_result = -1;
    AnswerToSender(msg, handle_delete_from_db_result, ReleaseDb);
    return;
  }
  bool ok = rec->m_paths.empty() || DeleteRows(rec->m_db, rec->m_paths);
  rec->m_result = ok ? 0 : -1;
  AnswerToSender(msg, handle_delete_from_db_result, ReleaseDb);
}

void handle_close_db(TAG_MSG* msg) {
  auto* rec = static_cast<TAG_FS_DB_DATA*>(msg->param);
  // The close leaves the write-ahead log beside the file, folding and
  // syncing nothing: on a disk still writing back a download the fold's
  // syncs took up to seconds. The file is left as a killed process leaves
  // it; the next open reads the rows from the log.
  if (rec->m_db != nullptr)
    sqlite3_db_config(rec->m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  // Always carried out: the connection would leak otherwise.
  CloseDb(rec->m_db);
  rec->m_result = 0;
  AnswerToSender(msg, handle_close_db_result, ReleaseDb);
}

// --- Posting ---

// Log lines of one database request for a missing message record and a
// missing pending entry.
struct DbPostLines {
  const char* no_message;
  const char* no_pending;  // takes ret
};

int32_t PostDb(TAG_FILE_SYSTEM* fs, TAG_FS_DB_DATA* rec, MSG_HANDLER handler, MSG_CALLBACK callback,
               void* user, uint64_t* msg_id, const DbPostLines& lines) {
  PostResult r = PostToWorker(fs, rec, &rec->m_msg_id, handler, callback, user);
  if (r.step == PostStep::kPosted) {
    if (msg_id != nullptr) *msg_id = r.msg_id;
    return 0;
  }
  if (r.step == PostStep::kNoMessage) {
    SLOG_ERROR(g_logId, "%s", lines.no_message);
  } else if (r.step == PostStep::kNoPending) {
    SLOG_ERROR(g_logId, "%s, ret=[%d]", lines.no_pending, r.ret);
  }
  qj_free_cid_node_list(rec->m_rows);
  delete rec;
  return r.ret;
}

// A request on an open connection: new record, or null without memory.
TAG_FS_DB_DATA* NewDbRecord(sqlite3* db) {
  auto* rec = new (std::nothrow) TAG_FS_DB_DATA;
  if (rec != nullptr) rec->m_db = db;
  return rec;
}

}  // namespace

void qj_free_cid_node_list(CidNodeList* list) {
  if (list == nullptr) return;
  CidNode* node = list->m_head;
  while (node != nullptr) {
    CidNode* next = node->m_next;
    delete node;
    node = next;
  }
  delete list;
}

int32_t qj_open_db(TAG_FILE_SYSTEM* fs, const char* name, uint32_t name_length,
                   MSG_CALLBACK callback, void* user, uint64_t* msg_id) {
  if (name_length > kFsMaxNameLength) {
    std::string shown = name != nullptr ? std::string(name, strnlen(name, name_length)) : "(null)";
    SLOG_ERROR(g_logId, "qj_open_db filename is too longer, DBname=[%s] DBname_length=[%u]",
               shown.c_str(), name_length);
    return QJ_ERR_FILE_NAME_TOO_LONG;
  }
  if (fs == nullptr || name == nullptr) return QJ_ERR_INVALID_ARG;
  auto* rec = new (std::nothrow) TAG_FS_DB_DATA;
  if (rec == nullptr) return QJ_ERR_NO_MEMORY;
  CopyName(rec->m_db_name, name, name_length);

  PostResult r = PostToWorker(fs, rec, &rec->m_msg_id, handle_open_db, callback, user);
  if (r.step == PostStep::kPosted) {
    if (msg_id != nullptr) *msg_id = r.msg_id;
    return 0;
  }
  if (r.step == PostStep::kNoMessage) {
    SLOG_ERROR(g_logId, "qj_db_file pal_msg_alloc failed, dbname=[%s]", rec->m_db_name);
  } else if (r.step == PostStep::kNoPending) {
    SLOG_ERROR(g_logId,
               "qj_open_db push_msg_info_to_thread failed, filename=[%s] MsgId=[%llu] ret=[%d]",
               rec->m_db_name, static_cast<unsigned long long>(r.msg_id), r.ret);
  }
  delete rec;
  return r.ret;
}

int32_t qj_get_info_db(TAG_FILE_SYSTEM* fs, sqlite3* db, MSG_CALLBACK callback, void* user,
                       uint64_t* msg_id) {
  if (fs == nullptr || db == nullptr) return QJ_ERR_INVALID_ARG;
  TAG_FS_DB_DATA* rec = NewDbRecord(db);
  if (rec == nullptr) return QJ_ERR_NO_MEMORY;
  return PostDb(fs, rec, handle_get_info_db, callback, user, msg_id,
                {"qj_exec_db pal_msg_alloc failed", "qj_exec_db push_msg_info_to_thread failed"});
}

int32_t qj_insert_to_db(TAG_FILE_SYSTEM* fs, sqlite3* db, const std::vector<CRcInfo>& infos,
                        MSG_CALLBACK callback, void* user, uint64_t* msg_id) {
  if (fs == nullptr || db == nullptr) return QJ_ERR_INVALID_ARG;
  TAG_FS_DB_DATA* rec = NewDbRecord(db);
  if (rec == nullptr) return QJ_ERR_NO_MEMORY;
  rec->m_rows = new (std::nothrow) CidNodeList;
  if (rec->m_rows == nullptr) {
    delete rec;
    return QJ_ERR_NO_MEMORY;
  }
  for (const CRcInfo& info : infos) {
    auto* node = new (std::nothrow) CidNode;
    if (node == nullptr) {
      qj_free_cid_node_list(rec->m_rows);
      delete rec;
      return QJ_ERR_NO_MEMORY;
    }
    node->m_file_size = info.m_file_size;
    pal_cid_to_hex_string(info.m_cid, kRcInfoHashLength, node->m_cid, kCidNodeHexLength);
    pal_cid_to_hex_string(info.m_gcid, kRcInfoHashLength, node->m_gcid, kCidNodeHexLength);
    size_t n =
        info.m_path.size() < kCidNodeMaxInsertPath ? info.m_path.size() : kCidNodeMaxInsertPath;
    memcpy(node->m_path, info.m_path.data(), n);
    node->m_path[n] = '\0';
    node->m_hub_type = info.m_hub_type;
    node->m_next = rec->m_rows->m_head;
    rec->m_rows->m_head = node;
    ++rec->m_rows->m_count;
  }
  return PostDb(
      fs, rec, handle_insert_to_db, callback, user, msg_id,
      {"qj_insert_to_db pal_msg_alloc failed", "qj_insert_to_db push_msg_info_to_thread failed"});
}

int32_t qj_delete_from_db(TAG_FILE_SYSTEM* fs, sqlite3* db, const std::vector<std::string>& paths,
                          MSG_CALLBACK callback, void* user, uint64_t* msg_id) {
  if (fs == nullptr || db == nullptr) return QJ_ERR_INVALID_ARG;
  TAG_FS_DB_DATA* rec = NewDbRecord(db);
  if (rec == nullptr) return QJ_ERR_NO_MEMORY;
  rec->m_paths = paths;
  return PostDb(fs, rec, handle_delete_from_db, callback, user, msg_id,
                {"qj_delete_from_db pal_msg_alloc failed",
                 "qj_delete_from_db push_msg_info_to_thread failed"});
}

int32_t qj_close_db(TAG_FILE_SYSTEM* fs, sqlite3* db, MSG_CALLBACK callback, void* user,
                    uint64_t* msg_id) {
  if (fs == nullptr || db == nullptr) return QJ_ERR_INVALID_ARG;
  TAG_FS_DB_DATA* rec = NewDbRecord(db);
  if (rec == nullptr) return QJ_ERR_NO_MEMORY;
  PostResult r = PostToWorker(fs, rec, &rec->m_msg_id, handle_close_db, callback, user);
  if (r.step == PostStep::kPosted) {
    if (msg_id != nullptr) *msg_id = r.msg_id;
    return 0;
  }
  if (r.step == PostStep::kNoMessage) {
    SLOG_ERROR(g_logId, "qj_close_db pal_msg_alloc failed, ");
  } else if (r.step == PostStep::kNoPending) {
    SLOG_ERROR(g_logId, "qj_close_db push_msg_info_to_thread failed, MsgId=[%llu] ret=[%d]",
               static_cast<unsigned long long>(r.msg_id), r.ret);
  }
  delete rec;
  return r.ret;
}

int32_t qj_db_cancel(TAG_FILE_SYSTEM* /*fs*/, uint64_t msg_id) {
  TAG_MSG* msg = CancelPending(msg_id);
  if (msg != nullptr) {
    SLOG_INFO(g_logId, "qj_db_cancel end success, MsgId=[%llu] pmsg=[%p]",
              static_cast<unsigned long long>(msg_id), static_cast<void*>(msg));
  } else {
    SLOG_WARN(g_logId, "qj_db_cancel end failed msg is found, MsgId=[%llu]",
              static_cast<unsigned long long>(msg_id));
  }
  return 0;
}
