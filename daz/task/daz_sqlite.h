// dazSqlite: the task store. One row per daz task (group sub-tasks
// included) in the table daz_task of "daz_map.db" in the system folder,
// mirrored into ".daz_map_backup.db". Every write goes to the main store and
// then to the backup; the backup starts as a consistent copy of the main
// store made with SQLite's online backup API into a temporary file that is
// synced and renamed into place. A write that fails on the main store but
// succeeds on the backup puts the backup in place of the main store.
//
// Both files keep a write-ahead log (synchronous=NORMAL): a commit is one
// append to the log with no sync, in the page cache once it answers, so a
// killed process loses nothing it was told was stored; the log is synced as
// it is folded into the file. A store file is only renamed, linked or
// copied with its log folded in first (or, set aside, with its log beside
// it), and a file replaced or removed takes its log and index with it.
// Closing the store leaves each log in place; SQLite folds a log as it
// grows, and the writer folds what a large batch left once it is quiet.
//
// Row texts reach SQL only as bound parameters. Logs name a task by its id
// and a statement by its text without values. The "password", "cookie" and
// "user_name" members of create_param are stored protected
// (dazCredentialKey); so are the user information and query of the stored
// URLs ("url", "hls_url", "ref_url", "grouptask_change_origin_url"), the
// user information moving to a "<member>_userinfo" member beside the URL.
// Rows written before keep loading: a value without the protected form is
// taken as it stands. The store files and the folder's key are the user's
// alone (0600).
//
// All operations are called on the daz thread; results are 0, -1 for a
// local failure, or an SQLite result code. Once the layer starts the store's
// writer (startWriter), row writes, deletes and rubbish marks are queued to
// a thread of their own and run there in the order they were made: the call
// answers 0 once its rows are taken (their texts made), and a failure comes
// back later through the notify function. Everything else that touches the
// store files (loads, repair, reset, close) first waits until the writer has
// run what was queued, then runs on the calling thread while the writer is
// idle (only the daz thread queues, so it stays idle).
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "task/daz.h"
#include "task/daz_credential.h"
#include "task/daz_store_files.h"
#include "task/daz_store_row_queue.h"

class dazStoreWriter;
class dazTask;
class dazTaskManager;

class dazSqlite {
 public:
  typedef int32_t (*DbCallback)(int32_t event, void* data);
  enum ErrType : int32_t {
    kErrNone = 0,
    kErrOpen = 1,
    kErrLoad = 2,
    kErrWrite = 3,
    kErrCorrupt = 4
  };

  dazSqlite(dazTaskManager* manager, const std::string& dbPath);
  ~dazSqlite();
  dazSqlite(const dazSqlite&) = delete;
  dazSqlite& operator=(const dazSqlite&) = delete;

  // --- opening ---
  int32_t createOrOpen(const std::string& path, sqlite3** slot);
  int32_t createOrOpen();
  bool CheckIntegrity(sqlite3* db);
  int32_t backupToMain();
  int32_t resumeFromBackupDB(std::map<uint64_t, dazTask*>& map);
  void eventCallback(int32_t kind, int32_t code);
  void setCallback(DbCallback callback);
  static void addIntegerColumn(sqlite3* db, const char* column, int32_t def);
  static std::string upgradeColumnSql(const char* column, int32_t def);
  // What a new store runs as it opens: its table's create statement, then
  // the upgrade of each column added since (refused there: the table has
  // them all).
  static std::vector<std::string> newStoreSql();

  // --- the writer thread ---
  // Hands a closure to the owner's thread (the daz thread) to run there.
  using Notify = std::function<void(std::function<void()>)>;
  // Row writes, deletes and rubbish marks go to a writer thread from now on.
  void startWriter(Notify notify);
  // The writer (null without one): a caller off the daz thread waits on a
  // ticket taken on the daz thread.
  std::shared_ptr<dazStoreWriter> writer() const { return m_writer; }
  // Returns once every write queued so far has run (at once without a
  // writer, or on the writer's thread).
  void drainWriter();
  // A commit on the writer leaves its pages in the log instead of folding
  // the log into the file (SQLite folds it in the commit that brings it
  // past 1,000 pages, syncing the log and the file before the callers hear
  // of the commit; a large batch would fold all of it). Only a log past
  // kInlineFoldPages is folded in a commit, and never in a large batch's.
  // Called once a second on the daz thread: when a log was left and no
  // write was queued for a whole tick, the writer folds the logs (a passive
  // checkpoint). A close skips a fold not yet begun and cuts one short.
  void foldLogsWhenQuiet();

  // --- rows ---
  // A task's row as it stands when the write is asked for: the writer
  // thread never reads a task object.
  struct Row {
    uint64_t id = 0;
    int32_t state = 0;
    uint32_t createTime = 0, updateTime = 0, finishTime = 0;
    bool inRubbish = false;
    uint32_t favour = 0;
    uint64_t group = 0;
    uint32_t type = 0;
    std::string createJson, subJson;
    uint32_t platform = 0;
    uint64_t originBytes = 0, serverBytes = 0, p2pBytes = 0, dcdnBytes = 0;
  };
  bool makeRow(const dazTask* task, Row* row) const;
  int32_t saveTaskToDB(dazTask* task);
  int32_t saveTaskToDB(sqlite3* db, dazTask* task);
  int32_t bulkSaveTaskToDB(const std::list<dazTask*>& tasks);
  int32_t bulkSaveTaskToDB(sqlite3* db, const std::list<dazTask*>& tasks);
  int32_t loadAllTask(std::map<uint64_t, dazTask*>& map);
  int32_t loadAllTask(sqlite3* db, std::map<uint64_t, dazTask*>& map);
  dazTask* parserTask(sqlite3_stmt* row);
  int32_t saveAllTask(std::map<uint64_t, dazTask*>& map);
  int32_t deleteTaskToDB(uint64_t id);
  // 0, or (without a writer) the store's code when the main store kept
  // the rows; with a writer the delete job's result carries it.
  int32_t deleteTasksFromDB(const uint64_t* ids, uint32_t count);
  void rubbishTasksToDB(const uint64_t* ids, uint32_t count, bool inRubbish);
  int32_t close();

  // --- extra stores (daz_sqlite_extra.cpp); 1 for success, -1 ---
  // Reads the tasks of another store for a listing (group tasks left out).
  int32_t loadTaskFromExtraDB(std::map<uint64_t, dazTask*>& map, const std::string& path);
  // Imports them into the manager under new ids, below `downloadPath`.
  int32_t loadTaskFromExtraDB(std::map<uint64_t, dazTask*>& map, const std::string& path,
                              const std::string& downloadPath, bool reset);
  // Rewrites the other store with every task stopped and its progress cleared.
  int32_t resetExtraDB(const std::string& path);
  // The select that reads rows for parserTask.
  static const char* loadSql();

  // --- repair, dump and reset (daz_sqlite_repair.cpp) ---
  // Dumps the store at mainPath into "repair.sql", replays it into
  // rebuiltPath and puts the rebuilt store in place of the main store; the
  // backup file is then deleted. On failure the main store is opened again
  // as it was. 0 or a code.
  int32_t tryRecoverDB(const std::string& mainPath, const std::string& rebuiltPath);
  int32_t dumpDB(const char* path);
  int32_t dumpData(sqlite3* db, const std::string& table, FILE* script);
  std::list<std::string> getColumns(sqlite3* db, const std::string& table);
  void toggleSelectOrder(sqlite3* db);
  int32_t recoverDB(const std::string& scriptPath, const std::string& rebuiltPath);
  // Sets the main store aside and starts with an empty one and its backup.
  int32_t resetDB();
  // Gives the file at `path` a new ".corrupt_daz_map.db_<ms>[_<n>]" name in
  // the system folder that no earlier set-aside file has; with `keep` the
  // file also stays at `path` (a hard link), so that it can be replaced by
  // one rename. Its journal goes with it. The new path, or "" on failure.
  std::string setAside(const std::string& path, bool keep);

  // --- row formats ---
  std::string create2JsonByRapidJson(const daz_create_task_param* param) const;
  std::string sub2JsonByRapidJson(const dazTask* task) const;
  int32_t json2Create(daz_create_task_param* param, const char* text, int32_t kind) const;
  static int32_t json2Sub(dazTask* task, const char* text);

  const std::string& dbPath() const { return m_strDbPath; }
  const std::string& backupPath() const { return m_strBackupPath; }
  const std::string& repairPath() const { return m_strRepairPath; }
  sqlite3* mainDb() const { return m_pMainDb; }
  sqlite3* backupDb() const { return m_pBackupDb; }
  dazCredentialKey& credentialKey() { return m_key; }

  // Test seam for crash tests: called at the named points of a write
  // ("after_main_write", "backup_copy_step", "batch_row", "backup_to_main",
  // "copy_step", "repair_replace", "reset_replace").
  static void (*s_faultPoint)(const char* point);

 private:
  int32_t writeRow(sqlite3* db, const Row& row, std::string* err, sqlite3_stmt** reuse = nullptr);
  int32_t writeRows(sqlite3* db, const std::vector<Row>& rows, bool batch);
  int32_t writeBoth(bool batch, const std::vector<Row>& rows);
  // Writes the rows now, or queues them to the writer (then 0); `tasks` are
  // the tasks whose rows they are.
  int32_t submitRows(std::vector<Row> rows, bool batch, const std::list<dazTask*>& tasks);
  // Deletes the rows of `ids` from both stores in one transaction each.
  // 0 once the main store committed, else its code.
  int32_t deleteRowsNow(const std::vector<uint64_t>& ids);
  void rubbishRowsNow(const std::vector<uint64_t>& ids, bool inRubbish);
  // The host's store callback for (kind, code), on the owner's thread.
  void deliverEvent(int32_t kind, int32_t code);
  bool onWriter() const;
  int32_t makeBackupCopy();
  // Opens the backup connection for a delete when no write has opened it
  // yet this run, so the backup file cannot keep a row the main store lost.
  void openBackupForDelete();
  int32_t execRubbish(sqlite3* db, uint64_t id, bool inRubbish);
  int32_t execDelete(sqlite3* db, uint64_t id);

  std::string m_strDbPath;
  sqlite3* m_pMainDb = nullptr;
  std::string m_strBackupPath;
  sqlite3* m_pBackupDb = nullptr;
  std::string m_strRepairPath;
  dazTaskManager* m_pTaskManager;
  DbCallback m_dbCallback = nullptr;
  int32_t m_dbErrType = 0;
  int32_t m_dbErrCode = 0;
  int32_t m_lastWriteErrCode = 0;
  bool m_bCorruptPending = false;
  dazCredentialKey m_key;
  std::shared_ptr<dazStoreWriter> m_writer;
  // Row writes waiting for the writer, committed together (writer only
  // takes them; the daz thread only queues).
  dazStoreRowQueue<Row> m_rowQueue;
  Notify m_notify;
  void foldLogs();
  // SQLite's commit hook on the writer's connections: the log is left for
  // the quiet fold, folded right away only past kInlineFoldPages.
  static int onLogCommit(void* self, sqlite3* db, const char* name, int pages);
  void watchLog(sqlite3* db);
  // Room kept ahead in the main store's log and the backup's (touched only
  // where writes run).
  dazStoreFiles::LogRoom m_logRoom[2];
  // A commit left its pages in a log (set where writes run).
  std::atomic<bool> m_logsLeft{false};
  // Large batches running (the two stores' at once): their commits fold
  // nothing.
  std::atomic<int> m_batchesLeavingLog{0};
  // The writer's last ticket when the daz thread last found it quiet.
  uint64_t m_quietTicket = 0;
  std::mutex m_foldMutex;
  bool m_folding = false;  // a fold runs on the writer
  bool m_closing = false;  // no fold starts
  // Rows whose delete the main store refused; tried again with the next
  // delete. Touched only where deletes run (the writer, when there is one).
  std::vector<uint64_t> m_undeletedRows;
};
