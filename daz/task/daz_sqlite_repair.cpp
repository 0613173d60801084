// Repair, dump and reset of the task store (dazSqlite, second half).
//
// A damaged main store is dumped table-scan by table-scan into "repair.sql"
// (and, when the scan hits damage, once more from the other end), the script
// is replayed statement by statement into "recover_daz_map.db" and that
// store replaces the main store. The damaged file is read as outside input:
// identifiers are quoted, values are written as SQL literals of their own
// type, and the replay runs on a connection that cannot attach files.
//
// A main file is only ever replaced by one rename of a whole, synced file,
// after the old one got its set-aside name as a hard link: a crash at any
// step leaves a loadable store at the main path.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "common/daz_common.h"
#include "task/daz_sqlite.h"
#include "task/daz_store_files.h"
#include "utility/slog.h"

using dazStoreFiles::closeDb;
using dazStoreFiles::folderOf;
using dazStoreFiles::fsyncPath;

namespace {
SLogId g_log("DAZ");

const char kSchemaSql[] =
    "SELECT name, type, sql FROM sqlite_schema AS o WHERE (true) AND type=='table'  AND sql NOT "
    "NULL ORDER BY "
    "tbl_name='sqlite_sequence', rowid";
const char kCorruptionLine[] = "/****** CORRUPTION ERROR *******/";
const char kRollbackLine[] = "ROLLBACK; -- due to errors";
const char kSetAsideName[] = ".corrupt_daz_map.db";

void faultPoint(const char* name) {
  if (dazSqlite::s_faultPoint) dazSqlite::s_faultPoint(name);
}

std::string mprintf(const char* format, const char* text) {
  char* s = sqlite3_mprintf(format, text);
  std::string out = s ? s : "";
  sqlite3_free(s);
  return out;
}

std::string hexLiteral(const unsigned char* bytes, int n) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out = "X'";
  for (int i = 0; i < n; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out + "'";
}

// One column value as an SQL literal that reads back as the same value.
std::string literal(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
      return std::to_string((long long)sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT: {
      double v = sqlite3_column_double(stmt, column);
      if (std::isnan(v)) return "NULL";
      if (std::isinf(v)) return v > 0 ? "9.0e+999" : "-9.0e+999";
      char* s = sqlite3_mprintf("%!.17g", v);
      std::string out = s ? s : "0";
      sqlite3_free(s);
      return out;
    }
    case SQLITE_TEXT: {
      const unsigned char* text = sqlite3_column_text(stmt, column);
      int n = sqlite3_column_bytes(stmt, column);
      if (memchr(text, 0, n) != nullptr) return "CAST(" + hexLiteral(text, n) + " AS TEXT)";
      return mprintf("%Q", (const char*)text);
    }
    case SQLITE_BLOB:
      return hexLiteral(static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column)),
                        sqlite3_column_bytes(stmt, column));
    default:
      return "NULL";
  }
}

// The statement as it may appear in a log: an INSERT without its values.
std::string forLog(const std::string& sql) {
  size_t values = sql.find(" VALUES(");
  if (values != std::string::npos) return sql.substr(0, values);
  return sql.substr(0, 48);
}

// True when `sql` is exactly one complete statement (with its ";" added).
bool singleStatement(const std::string& sql) {
  std::string text = sql + ";";
  for (size_t i = text.find(';'); i != std::string::npos; i = text.find(';', i + 1)) {
    if (sqlite3_complete(text.substr(0, i + 1).c_str())) return i + 1 == text.size();
  }
  return false;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool writeLine(FILE* f, const std::string& line) {
  return fwrite(line.data(), 1, line.size(), f) == line.size() && fputc('\n', f) != EOF;
}
}  // namespace

std::string dazSqlite::setAside(const std::string& path, bool keep) {
  char base[1200];
  snprintf(base, sizeof(base), "%s/%s_%llu", folderOf(m_strDbPath).c_str(), kSetAsideName,
           (unsigned long long)daz_currentMs());
  for (int n = 0; n < 1000; ++n) {
    std::string aside = n == 0 ? std::string(base) : std::string(base) + "_" + std::to_string(n);
    // link() never replaces an existing name, so an earlier set-aside file
    // made in the same millisecond keeps its content.
    if (link(path.c_str(), aside.c_str()) != 0) {
      if (errno == EEXIST) continue;
      SLOG_ERROR(g_log, "set aside failed, errno=[%d]", errno);
      return std::string();
    }
    for (const char* side : {"-journal", "-wal"}) {
      std::string journal = path + side;
      if (!exists(journal)) continue;
      if (keep) {
        link(journal.c_str(), (aside + side).c_str());
      } else {
        rename(journal.c_str(), (aside + side).c_str());
      }
    }
    if (!keep) {
      unlink(path.c_str());
      dazStoreFiles::dropSideFiles(path);
    }
    fsyncPath(folderOf(path), true);
    SLOG_WARN(g_log, "store set aside as %s", aside.c_str());
    return aside;
  }
  return std::string();
}

// ---------------------------------------------------------------- dump

std::list<std::string> dazSqlite::getColumns(sqlite3* db, const std::string& table) {
  std::list<std::string> columns;
  std::string sql = mprintf("PRAGMA table_info=\"%w\";", table.c_str());
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    SLOG_ERROR(g_log, "prepare table_info error, rc=[%d]", rc);
    sqlite3_finalize(stmt);
    return columns;
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const char* name = (const char*)sqlite3_column_text(stmt, 1);
    columns.push_back(name ? name : "");
  }
  sqlite3_finalize(stmt);
  return columns;
}

void dazSqlite::toggleSelectOrder(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  int current = 0;
  int rc = sqlite3_prepare_v2(db, "PRAGMA reverse_unordered_selects", -1, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    SLOG_ERROR(g_log, "reverse_unordered_selects prepare fail, rc=[%d]", rc);
  } else if (sqlite3_step(stmt) == SQLITE_ROW) {
    current = sqlite3_column_int(stmt, 0);
  }
  sqlite3_finalize(stmt);
  const char* sql =
      current == 0 ? "PRAGMA reverse_unordered_selects(1)" : "PRAGMA reverse_unordered_selects(0)";
  rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) SLOG_ERROR(g_log, "reverse_unordered_selects fail, rc=[%d]", rc);
}

int32_t dazSqlite::dumpData(sqlite3* db, const std::string& table, FILE* script) {
  std::string select;
  for (const std::string& column : getColumns(db, table)) {
    select += (select.empty() ? "" : ",") + mprintf("\"%w\"", column.c_str());
  }
  if (select.empty()) select = "*";
  select = "SELECT " + select + " FROM " + mprintf("\"%w\"", table.c_str()) + ";";
  SLOG_DEBUG(g_log, "DumpData selectSql=%s", select.c_str());
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, select.c_str(), -1, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    SLOG_ERROR(g_log, "DumpData selectSq error, rc=[%d]", rc);
    sqlite3_finalize(stmt);
    return rc;
  }
  std::string insert = "INSERT INTO " + mprintf("\"%w\"", table.c_str()) + " VALUES(";
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    std::string line = insert;
    int n = sqlite3_column_count(stmt);
    for (int i = 0; i < n; ++i) line += (i ? "," : "") + literal(stmt, i);
    writeLine(script, line + ");");
  }
  sqlite3_reset(stmt);
  int fin = sqlite3_finalize(stmt);
  if (fin != SQLITE_OK && fin != rc) SLOG_WARN(g_log, "finalize error, ret=[%d]", fin);
  return rc;
}

int32_t dazSqlite::dumpDB(const char* path) {
  drainWriter();
  if (path == nullptr) {
    SLOG_ERROR(g_log, "Dump db param error, scDB NULL");
    return -1;
  }
  if (!exists(path)) {
    SLOG_ERROR(g_log, "db path invalid, szDB=%s", path);
    return -1;
  }
  closeDb(m_pMainDb);
  SLOG_INFO(g_log, "try dumpDB:%s", path);
  sqlite3* db = nullptr;
  int rc = dazStoreFiles::openPrivate(path, &db, SQLITE_OPEN_READWRITE);
  if (rc != SQLITE_OK) {
    SLOG_ERROR(g_log, "dazSqlite::dumpDB open db error, db=%s, rc=%d", path, rc);
    closeDb(db);
    return rc;
  }
  // The dump only reads. writable_schema lets SQLite read a file shorter
  // than its header says (a truncated store) up to its last page; the
  // schema's own code (triggers, views, functions) is never run.
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_exec(db, "PRAGMA writable_schema=ON;", nullptr, nullptr, nullptr);
  sqlite3_stmt* stmt = nullptr;
  rc = sqlite3_prepare_v2(db, kSchemaSql, -1, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    SLOG_ERROR(g_log, "dump pre stmt fail! rc=[%d]", rc);
    sqlite3_finalize(stmt);
    closeDb(db);
    return rc;
  }
  rc = sqlite3_step(stmt);
  if (rc != SQLITE_ROW) {
    SLOG_ERROR(g_log, "dump fail! rc=[%d]", rc);
    sqlite3_finalize(stmt);
    closeDb(db);
    return rc;
  }
  std::string table = (const char*)sqlite3_column_text(stmt, 0);
  std::string type = (const char*)sqlite3_column_text(stmt, 1);
  std::string create = (const char*)sqlite3_column_text(stmt, 2);
  sqlite3_finalize(stmt);
  SLOG_INFO(g_log, "Dump db tableName=[%s], tableType=[%s], createSql=[%s]", table.c_str(),
            type.c_str(), create.c_str());
  // The schema text comes from the damaged file: it is replayed only when it
  // is one CREATE TABLE statement and nothing behind it.
  if (strncasecmp(create.c_str(), "CREATE TABLE", 12) != 0 || !singleStatement(create)) {
    SLOG_ERROR(g_log, "dump fail! schema is not one create statement");
    closeDb(db);
    return -1;
  }
  // The script holds the rows of the store: private to the user.
  int fd = open(m_strRepairPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) fchmod(fd, 0600);  // also a script an older build left readable
  FILE* script = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (script == nullptr) {
    if (fd >= 0) ::close(fd);
    SLOG_ERROR(g_log, "open file error!");
    closeDb(db);
    return -1;
  }
  fchmod(fd, 0600);
  writeLine(script, "PRAGMA foreign_keys=OFF;");
  writeLine(script, "BEGIN TRANSACTION;");
  writeLine(script, create + ";");
  if (dumpData(db, table, script) == SQLITE_CORRUPT) {
    writeLine(script, kCorruptionLine);
    toggleSelectOrder(db);
    dumpData(db, table, script);
    toggleSelectOrder(db);
  }
  writeLine(script, kRollbackLine);
  bool ok = fflush(script) == 0 && fsync(fd) == 0;
  ok = fclose(script) == 0 && ok;
  closeDb(db);
  if (!ok) {
    SLOG_ERROR(g_log, "open file error!");
    return -1;
  }
  return 0;
}

// ---------------------------------------------------------------- replay

int32_t dazSqlite::recoverDB(const std::string& scriptPath, const std::string& rebuiltPath) {
  FILE* script = fopen(scriptPath.c_str(), "r");
  if (script == nullptr) {
    SLOG_ERROR(g_log, "open repair script failed, errno=[%d]", errno);
    return -1;
  }
  if (exists(rebuiltPath)) {
    SLOG_WARN(g_log, "recover db file ALREADY exist");
    unlink(rebuiltPath.c_str());
  }
  dazStoreFiles::dropSideFiles(rebuiltPath);
  sqlite3* rebuilt = nullptr;
  int rc =
      dazStoreFiles::openGuarded(rebuiltPath, &rebuilt, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (rc != SQLITE_OK) {
    SLOG_ERROR(g_log, "create recover db error! rc=[%d]", rc);
    fclose(script);
    return -1;
  }
  // Whole statements, however many lines a value spans.
  std::string statement;
  char* line = nullptr;
  size_t capacity = 0;
  ssize_t n;
  while ((n = getline(&line, &capacity, script)) >= 0) {
    // The marker between the two scan passes is a comment of its own.
    if (statement.empty() && strncmp(line, kCorruptionLine, sizeof(kCorruptionLine) - 1) == 0)
      continue;
    statement.append(line, n);
    if (!sqlite3_complete(statement.c_str())) continue;
    std::string sql = statement;
    statement.clear();
    while (!sql.empty() && (sql.back() == '\n' || sql.back() == '\r')) sql.pop_back();
    if (sql == kRollbackLine) sql = "COMMIT;";
    char* err = nullptr;
    rc = sqlite3_exec(rebuilt, sql.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
      SLOG_WARN(g_log, "exec single line error, rc=[%d], sql=%s", rc, forLog(sql).c_str());
    }
    sqlite3_free(err);
  }
  free(line);
  fclose(script);
  if (!statement.empty())
    SLOG_WARN(g_log, "repair script ends inside a statement, its rest is dropped");
  if (!sqlite3_get_autocommit(rebuilt)) sqlite3_exec(rebuilt, "COMMIT;", nullptr, nullptr, nullptr);
  if (!CheckIntegrity(rebuilt)) {
    SLOG_ERROR(g_log, "recover db check integrity fail");
    closeDb(rebuilt);
    return SQLITE_CORRUPT;
  }
  rc = sqlite3_close(rebuilt);
  if (rc != SQLITE_OK) {
    SLOG_ERROR(g_log, "sqlite3_close failed, dbfile=[%s] rc=[%d]", rebuiltPath.c_str(), rc);
    closeDb(rebuilt);
  }
  closeDb(m_pMainDb);
  // Whole copy next to the main file first, then the old main file gets its
  // set-aside name and the copy takes its place in one rename.
  std::string tmp = m_strDbPath + ".recover";
  bool copied = dazStoreFiles::copyDurable(rebuiltPath, tmp, s_faultPoint);
  if (exists(m_strDbPath) && setAside(m_strDbPath, true).empty()) {
    unlink(tmp.c_str());
    return -1;
  }
  faultPoint("repair_replace");
  dazStoreFiles::dropSideFiles(m_strDbPath);
  if (!copied) {
    SLOG_ERROR(g_log, "recover db file copy failed, rc=[%d]", -1);
    unlink(tmp.c_str());
    rename(rebuiltPath.c_str(), m_strDbPath.c_str());
  } else {
    rename(tmp.c_str(), m_strDbPath.c_str());
  }
  fsyncPath(folderOf(m_strDbPath), true);
  rc = dazStoreFiles::openPrivate(m_strDbPath, &m_pMainDb);
  if (rc != SQLITE_OK) {
    SLOG_ERROR(g_log, "sqlite3_open failed, dbfile=[%s] rc=[%d]", m_strDbPath.c_str(), rc);
    closeDb(m_pMainDb);
    return rc;
  }
  return 0;
}

int32_t dazSqlite::tryRecoverDB(const std::string& mainPath, const std::string& rebuiltPath) {
  drainWriter();
  int32_t rc = dumpDB(mainPath.c_str());
  if (rc == 0) {
    rc = recoverDB(m_strRepairPath, rebuiltPath);
    if (rc != 0) SLOG_ERROR(g_log, "dazSqlite::tryRecover recoverDB error, rc=[%d]", rc);
  } else {
    SLOG_ERROR(g_log, "dazSqlite::tryRecover dump error, rc=[%d]", rc);
  }
  if (rc != 0) {
    // The damaged store stays in use rather than none: writes that fit its
    // sound pages are kept, and the host may still ask for a reset.
    if (m_pMainDb == nullptr && dazStoreFiles::openPrivate(m_strDbPath, &m_pMainDb) != SQLITE_OK)
      closeDb(m_pMainDb);
    return rc;
  }
  if (exists(m_strBackupPath)) {
    SLOG_INFO(g_log, "dazSqlite::tryRecoverDB succ, remove backup db");
    closeDb(m_pBackupDb);
    unlink(m_strBackupPath.c_str());
    dazStoreFiles::dropSideFiles(m_strBackupPath);
  }
  return 0;
}

// ---------------------------------------------------------------- reset

int32_t dazSqlite::resetDB() {
  drainWriter();
  // One close: the connection is gone once it is closed (a second close, or
  // the checkpoint before it, would work on freed memory).
  closeDb(m_pMainDb);
  // The empty store is made whole beside the main file and renamed over it.
  std::string tmp = m_strDbPath + ".reset";
  unlink(tmp.c_str());
  dazStoreFiles::dropSideFiles(tmp);
  sqlite3* fresh = nullptr;
  int32_t rc = createOrOpen(tmp, &fresh);
  closeDb(fresh);
  if (rc != 0 || !fsyncPath(tmp, false)) {
    SLOG_ERROR(g_log, "reset main db failed, rc=[%d]", rc);
    unlink(tmp.c_str());
    if (dazStoreFiles::openPrivate(m_strDbPath, &m_pMainDb) != SQLITE_OK) closeDb(m_pMainDb);
    return rc != 0 ? rc : -1;
  }
  if (exists(m_strDbPath)) setAside(m_strDbPath, true);
  faultPoint("reset_replace");
  dazStoreFiles::dropSideFiles(m_strDbPath);
  rename(tmp.c_str(), m_strDbPath.c_str());
  fsyncPath(folderOf(m_strDbPath), true);
  rc = createOrOpen(m_strDbPath, &m_pMainDb);
  if (rc != 0) {
    SLOG_ERROR(g_log, "reset main db failed, rc=[%d]", rc);
    return rc;
  }
  closeDb(m_pBackupDb);
  unlink(m_strBackupPath.c_str());
  dazStoreFiles::dropSideFiles(m_strBackupPath);
  // The copy is of the file alone: the log is folded into it first.
  dazStoreFiles::checkpoint(m_pMainDb);
  if (!dazStoreFiles::copyDurable(m_strDbPath, m_strBackupPath, s_faultPoint)) {
    SLOG_ERROR(g_log, "resetDB copy file failed, rc=[%d]", -1);
  }
  return 0;
}
