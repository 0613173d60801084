// Start-up on damaged store files, dump and replay, reset, and crashes in
// the middle of putting a store in place.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "task/daz_sqlite.h"
#include "task/daz_task.h"
#include "task/daz_task_manager.h"
#include "task/daz_test_util.h"

namespace {

std::string ReadFile(const std::string& path) { return DazReadFile(path); }
std::string Sh(const std::string& cmd) { return DazShell(cmd); }

// Calls per event id since the last memset. The id is the index, so it has to stay below 16; the
// corruption event, 13, fits.
int32_t g_events[16];
// Not cleared between tests, so it means something only after a count in g_events shows that an
// event arrived.
int32_t g_lastCode;
int32_t CountEvent(int32_t event, void* data) {
  ++g_events[event];
  g_lastCode = *static_cast<int32_t*>(data);
  return 0;
}

// Every row of daz_task, each value quoted, in taskid order.
std::string Rows(sqlite3* db) {
  sqlite3_stmt* stmt;
  std::string rows;
  // A failed prepare gives "?" while an empty table gives "", so comparing with "" also proves
  // that daz_task exists.
  if (sqlite3_prepare_v2(db, "select * from daz_task order by taskid;", -1, &stmt, nullptr) !=
      SQLITE_OK)
    return "?";
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      sqlite3_value* v = sqlite3_column_value(stmt, i);
      // The type number in front keeps values apart that would print alike: NULL gives "5:|" and
      // an empty text "3:|". The type is read before sqlite3_value_blob, which may convert a
      // number to text in place.
      rows += std::to_string(sqlite3_value_type(v)) + ":";
      if (sqlite3_value_type(v) == SQLITE_FLOAT) {
        char b[64];
        // 17 significant digits tell any two doubles apart, so a value that changed in its last
        // bit during a repair shows up.
        snprintf(b, sizeof(b), "%.17g", sqlite3_value_double(v));
        rows += b;
      } else if (sqlite3_value_type(v) != SQLITE_NULL) {
        // Built from pointer and length, because a blob such as x'00ff10' starts with a zero byte
        // and would end at once as a C string.
        rows += std::string((const char*)sqlite3_value_blob(v), sqlite3_value_bytes(v));
      }
      rows += "|";
    }
    rows += "\n";
  }
  sqlite3_finalize(stmt);
  return rows;
}

std::set<uint64_t> IdsOf(const std::map<uint64_t, dazTask*>& map) {
  std::set<uint64_t> ids;
  for (auto& e : map) ids.insert(e.first);
  return ids;
}

// Gives each test its own directory and a store at daz_map.db inside it. The tasks in m_loaded
// belong to the fixture: whoever refills the map deletes the old ones first, and TearDown deletes
// the last set.
class DazStoreRepairTest : public ::testing::Test {
 protected:
  void SetUp() override { memset(g_events, 0, sizeof(g_events)); }
  void TearDown() override {
    m_db.reset();
    for (auto& e : m_loaded) delete e.second;
    // The hook is static and would otherwise stay installed for the tests that follow.
    dazSqlite::s_faultPoint = nullptr;
  }
  // These three names have to match the ones dazSqlite uses beside its main file, since the tests
  // create, damage and look for the files directly.
  std::string Main() const { return m_dir.file("daz_map.db"); }
  std::string Backup() const { return m_dir.file(".daz_map_backup.db"); }
  std::string Rebuilt() const { return m_dir.file("recover_daz_map.db"); }

  // The caller owns the task. urlLength pads the row: at 600, 300 rows carry over 180000 bytes of
  // URL and so spread over more than 40 pages of 4096 bytes, enough to damage one and keep the
  // rest.
  dazTask* MakeTask(uint64_t id, size_t urlLength = 40) {
    std::string url = "http://h/" + std::to_string(id) + "/" + std::string(urlLength, 'u');
    daz_create_task_param req = DazUrlRequest(m_dir.path(), url, "f" + std::to_string(id) + ".mkv");
    daz_errno err;
    auto* t = new dazTask(&m_mgr, dazTask::CreateParamDup(&req), &err, false);
    t->m_taskid = id;
    return t;
  }
  // Writes rows first..last straight into the store at `path`.
  void WriteRows(const std::string& path, uint64_t first, uint64_t last, size_t urlLength = 40) {
    dazSqlite db(&m_mgr, path);
    sqlite3* conn = nullptr;
    ASSERT_EQ(0, db.createOrOpen(path, &conn));
    std::list<dazTask*> rows;
    for (uint64_t id = first; id <= last; ++id) rows.push_back(MakeTask(id, urlLength));
    ASSERT_EQ(0, db.bulkSaveTaskToDB(conn, rows));
    for (dazTask* t : rows) delete t;
    // Closed before a test damages the file. If a write-ahead log is in use, the last close folds
    // it into the file, so the damage hits the pages that hold the rows.
    sqlite3_close(conn);
  }
  // The start-up sequence of the manager: open, load with its fall-backs.
  int32_t StartUp() {
    // No callback is installed here, so a corruption found while loading has no receiver yet. The
    // old store is destroyed within this reset, before createOrOpen touches the files again.
    m_db.reset(new dazSqlite(&m_mgr, Main()));
    EXPECT_EQ(0, m_db->createOrOpen());
    for (auto& e : m_loaded) delete e.second;
    m_loaded.clear();
    return m_db->loadAllTask(m_loaded);
  }
  int AsideCount() const {
    // The pattern allows only digits and underscores after the name, so "_1700000000000_1" counts
    // but its "-wal" or "-journal" companion does not. The names start with a dot, hence ls -a.
    return atoi(
        Sh("ls -a '" + m_dir.path() + "' | grep -c '^.corrupt_daz_map.db_[0-9_]*$'").c_str());
  }
  // Overwrites the middle leaf page of daz_task with garbage.
  void SmashLeafPage(const std::string& path) {
    // Needs the sqlite3 shell with the dbstat table. Only leaf pages are picked: losing an inner
    // page would cut off many leaves at once.
    std::string pages = Sh("sqlite3 '" + path +
                           "' \"select pageno from dbstat where name='daz_task' and "
                           "pagetype='leaf' order by pageno;\"");
    std::vector<int> leaves;
    std::istringstream in(pages);
    for (int p; in >> p;) leaves.push_back(p);
    // With five or more leaves the middle one has sound leaves on both sides in page order: five
    // leaves give index 2, with two before and two after.
    ASSERT_GE(leaves.size(), 5u);
    int page = leaves[leaves.size() / 2];
    FILE* f = fopen(path.c_str(), "r+b");
    ASSERT_TRUE(f);
    // Page numbers start at 1, so page 7 begins at byte 6 * 4096 = 24576. The store has to use
    // 4096-byte pages for this to hit one whole page.
    fseek(f, (long)(page - 1) * 4096, SEEK_SET);
    // No b-tree page may start with the byte 0x5a, so a scan that reaches this page stops with
    // SQLITE_CORRUPT.
    std::string junk(4096, '\x5a');
    fwrite(junk.data(), 1, junk.size(), f);
    fclose(f);
  }

  DazTempDir m_dir;
  dazTaskManager m_mgr;
  std::unique_ptr<dazSqlite> m_db;
  std::map<uint64_t, dazTask*> m_loaded;
};

TEST_F(DazStoreRepairTest, FirstStartMakesAnEmptyStoreAndNoBackup) {
  EXPECT_EQ(0, StartUp());
  EXPECT_TRUE(m_loaded.empty());
  EXPECT_EQ(0, access(Main().c_str(), F_OK));
  EXPECT_NE(0, access(Backup().c_str(), F_OK));
  EXPECT_EQ("", Rows(m_db->mainDb()));  // the table exists
}

TEST_F(DazStoreRepairTest, OnlyABackupBecomesTheMainStore) {
  WriteRows(Backup(), 1, 3);
  EXPECT_EQ(0, StartUp());
  EXPECT_EQ((std::set<uint64_t>{1, 2, 3}), IdsOf(m_loaded));
  EXPECT_NE(0, access(Backup().c_str(), F_OK));
}

// Damaged main stores beside a sound backup: the damaged file is set aside
// and the backup's tasks are loaded; no event for the host.
TEST_F(DazStoreRepairTest, DamagedMainFallsBackToTheBackup) {
  enum Damage { kNotADatabase, kTruncatedMidPage, kPageOverwritten };
  for (Damage damage : {kNotADatabase, kTruncatedMidPage, kPageOverwritten}) {
    SCOPED_TRACE(damage);
    // The store is closed before its directory is emptied; a fresh directory also keeps set-aside
    // files of the previous round out of AsideCount.
    m_db.reset();
    daz_removeAll((m_dir.path() + "/").c_str());
    mkdir(m_dir.path().c_str(), 0700);
    WriteRows(Main(), 1, 300, 600);
    // The backup has only ids 1 to 5 of the main store's 300, so the exact comparison below shows
    // which file the tasks came from.
    WriteRows(Backup(), 1, 5);
    if (damage == kNotADatabase) {
      std::ofstream(Main(), std::ios::trunc)
          << "this is not an SQLite file at all, but long enough to look at";
    } else if (damage == kTruncatedMidPage) {
      struct stat st;
      stat(Main().c_str(), &st);
      // The cut always falls inside a page: 40 pages become 20 pages and 1000 bytes, 41 pages
      // become 20 pages and 3048 bytes.
      ASSERT_EQ(0, truncate(Main().c_str(), st.st_size / 2 + 1000));
    } else {
      SmashLeafPage(Main());
    }
    // StartUp is not used because the callback has to be in place before the load, so that an
    // event raised there would be counted.
    m_db.reset(new dazSqlite(&m_mgr, Main()));
    m_db->setCallback(&CountEvent);
    memset(g_events, 0, sizeof(g_events));
    ASSERT_EQ(0, m_db->createOrOpen());
    for (auto& e : m_loaded) delete e.second;
    m_loaded.clear();
    EXPECT_EQ(0, m_db->loadAllTask(m_loaded));
    EXPECT_EQ((std::set<uint64_t>{1, 2, 3, 4, 5}), IdsOf(m_loaded));
    EXPECT_EQ(0, g_events[DAZ_EVENT_DB_CORRUPT]);
    // A file that does not open is set aside; a damaged one is replaced by
    // the backup.
    EXPECT_EQ(damage == kPageOverwritten ? 0 : 1, AsideCount());
    EXPECT_TRUE(m_db->CheckIntegrity(m_db->mainDb()));
  }
}

// Without a backup a corrupt main store raises event 13 once the host has
// installed its callback; a repair then keeps every row outside the damage,
// read from both ends of the table.
TEST_F(DazStoreRepairTest, CorruptMainWithoutBackupIsHeldThenRepairedFromBothEnds) {
  for (bool truncated : {false, true}) {
    SCOPED_TRACE(truncated ? "truncated" : "page overwritten");
    m_db.reset();
    daz_removeAll((m_dir.path() + "/").c_str());
    mkdir(m_dir.path().c_str(), 0700);
    memset(g_events, 0, sizeof(g_events));
    WriteRows(Main(), 1, 300, 600);
    if (truncated) {
      struct stat st;
      stat(Main().c_str(), &st);
      ASSERT_EQ(0, truncate(Main().c_str(), st.st_size * 3 / 4 + 1000));
    } else {
      SmashLeafPage(Main());
    }
    // The result is not checked: the load works on a damaged store with nothing to fall back on.
    // What matters is the event held for the host.
    StartUp();
    EXPECT_EQ(0, g_events[DAZ_EVENT_DB_CORRUPT]);
    m_db->setCallback(&CountEvent);
    // The held event is delivered inside setCallback itself, so the count is already 1 when it
    // returns.
    EXPECT_EQ(1, g_events[DAZ_EVENT_DB_CORRUPT]);
    EXPECT_EQ(SQLITE_CORRUPT, g_lastCode);
    m_db->setCallback(&CountEvent);
    EXPECT_EQ(1, g_events[DAZ_EVENT_DB_CORRUPT]);  // delivered once

    ASSERT_EQ(0, m_db->tryRecoverDB(Main(), Rebuilt()));
    std::string script = ReadFile(m_db->repairPath());
    // dumpDB writes the marker only when the first scan ends in SQLITE_CORRUPT. That is required
    // for the overwritten page, not for the shortened file.
    if (!truncated) {
      EXPECT_NE(std::string::npos, script.find("/****** CORRUPTION ERROR *******/"));
    }
    for (auto& e : m_loaded) delete e.second;
    m_loaded.clear();
    ASSERT_EQ(0, m_db->loadAllTask(m_loaded));
    std::set<uint64_t> ids = IdsOf(m_loaded);
    EXPECT_TRUE(ids.count(1));
    if (!truncated) {
      EXPECT_TRUE(ids.count(300)) << "rows behind the damage come from the reverse scan";
    }
    EXPECT_GT(ids.size(), 100u);
    // Fewer than 300 proves that the damage did cost rows; with all of them back, the repair would
    // not have been tested.
    EXPECT_LT(ids.size(), 300u);
    EXPECT_TRUE(m_db->CheckIntegrity(m_db->mainDb()));
    // The store takes writes again.
    std::unique_ptr<dazTask> t(MakeTask(999));
    EXPECT_EQ(0, m_db->saveTaskToDB(t.get()));
  }
}

TEST_F(DazStoreRepairTest, DumpAndReplayLoseNoValue) {
  WriteRows(Main(), 1, 3);
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(Main().c_str(), &db));
  // Each value exercises a way of writing literals: doubled quotes, a blob in hex, the largest
  // 64-bit integer, a tiny double. Row 10 even holds the script's own last line. The replay must
  // not take it for the end: the string is still open there, so sqlite3_complete says no and
  // reading goes on until the INSERT is whole.
  const char* rows =
      "insert into daz_task (taskid, state, create_param, sub_task_info, favour) values "
      "(10, NULL, 'it''s a ''quoted'' text', 'line one\nline two\r\nROLLBACK; -- due to errors\n', "
      "1.5),"
      "(11, 2, NULL, x'00ff10', -2.5e-300),"
      "(12, 9223372036854775807, '', 'ü; select 1;', 0.1);";
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, rows, nullptr, nullptr, nullptr));
  std::string before = Rows(db);
  sqlite3_close(db);

  StartUp();
  // Saves the first row just as it was loaded, so the table must still match `before` afterwards.
  ASSERT_EQ(0, m_db->saveTaskToDB(m_loaded.begin()->second));  // makes the backup file
  ASSERT_EQ(0, access(Backup().c_str(), F_OK));
  ASSERT_EQ(0, m_db->tryRecoverDB(Main(), Rebuilt()));
  EXPECT_EQ(before, Rows(m_db->mainDb()));
  EXPECT_NE(0, access(Backup().c_str(), F_OK)) << "a repair removes the backup";
  EXPECT_EQ(1, AsideCount());

  struct stat st;
  ASSERT_EQ(0, stat(m_db->repairPath().c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  std::string script = ReadFile(m_db->repairPath());
  EXPECT_EQ(0u, script.find("PRAGMA foreign_keys=OFF;\nBEGIN TRANSACTION;\nCREATE TABLE daz_task"));
  EXPECT_NE(std::string::npos, script.find("'it''s a ''quoted'' text'"));
  EXPECT_NE(std::string::npos, script.find("X'00FF10'"));
  // The same text also stands inside row 10, so rfind is used to check that the script really ends
  // with this line.
  EXPECT_EQ(script.size() - strlen("ROLLBACK; -- due to errors\n"),
            script.rfind("ROLLBACK; -- due to errors\n"));

  // A rebuilt file left by an earlier repair is replaced.
  std::ofstream(Rebuilt(), std::ios::trunc) << "left over";
  ASSERT_EQ(0, m_db->tryRecoverDB(Main(), Rebuilt()));
  EXPECT_EQ(before, Rows(m_db->mainDb()));
  EXPECT_EQ(2, AsideCount());
}

// Table and column names come from the damaged file; quoted, they run
// nothing, and the replay cannot attach files either.
TEST_F(DazStoreRepairTest, CraftedNamesRunNothing) {
  std::string pwned = m_dir.file("pwned.db");
  // Without quoting, the first quote would close the identifier, the ATTACH would run and "--"
  // would hide the rest. %w doubles that quote, giving "x""; ATTACH ...", which is still one name.
  std::string name = "x\"; ATTACH '" + pwned + "' AS p; CREATE TABLE p.t(a); --";
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(Main().c_str(), &db));
  char* sql =
      sqlite3_mprintf("create table \"%w\" (\"%w\" text, b); insert into \"%w\" values ('v', 1);",
                      name.c_str(), name.c_str(), name.c_str());
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, sql, nullptr, nullptr, nullptr));
  sqlite3_free(sql);
  sqlite3_close(db);

  dazSqlite store(&m_mgr, Main());
  // The store was never opened: dumpDB opens the file by its path on a connection of its own.
  ASSERT_EQ(0, store.tryRecoverDB(Main(), Rebuilt()));
  EXPECT_NE(0, access(pwned.c_str(), F_OK));
  std::string script = ReadFile(store.repairPath());
  EXPECT_NE(std::string::npos, script.find("INSERT INTO \"x\"\"; ATTACH"));

  // A script that tries to attach directly is refused by the replay.
  std::ofstream(m_dir.file("evil.sql")) << "ATTACH '" << pwned << "' AS p;\nCREATE TABLE p.t(a);\n";
  // Returns 0 although the statements fail: recoverDB logs a failed statement and goes on, and the
  // empty rebuilt store passes the integrity check. Only the absence of pwned.db shows the
  // refusal.
  EXPECT_EQ(0, store.recoverDB(m_dir.file("evil.sql"), Rebuilt()));
  EXPECT_NE(0, access(pwned.c_str(), F_OK));
}

TEST_F(DazStoreRepairTest, FailedRepairKeepsTheMainStoreInUse) {
  WriteRows(Main(), 1, 3);
  StartUp();
  // The dump succeeds and closes the main connection, then the rebuilt file cannot be created in a
  // missing directory. tryRecoverDB has to open the main store again for the save below to work.
  EXPECT_NE(0, m_db->tryRecoverDB(Main(), m_dir.file("no/such/dir/recover_daz_map.db")));
  ASSERT_NE(nullptr, m_db->mainDb());
  std::unique_ptr<dazTask> t(MakeTask(7));
  EXPECT_EQ(0, m_db->saveTaskToDB(t.get()));
  // Here the dump gives up at the existence check, before it closes anything, so the open
  // connection simply stays.
  EXPECT_NE(0, m_db->tryRecoverDB(m_dir.file("missing.db"), Rebuilt()));
  EXPECT_NE(nullptr, m_db->mainDb());
}

TEST_F(DazStoreRepairTest, ResetLeavesAnEmptyStoreAndItsBackup) {
  WriteRows(Main(), 1, 3);
  StartUp();
  // Makes a backup that holds tasks, so the reset has an old one to replace.
  ASSERT_EQ(0, m_db->saveTaskToDB(m_loaded.begin()->second));
  ASSERT_EQ(0, m_db->resetDB());
  EXPECT_EQ("", Rows(m_db->mainDb()));
  EXPECT_EQ(0, access(Backup().c_str(), F_OK));
  EXPECT_EQ(1, AsideCount());
  // A second start must find nothing either: neither the main store nor a backup may bring the old
  // tasks back.
  EXPECT_EQ(0, StartUp());
  EXPECT_TRUE(m_loaded.empty());
}

TEST_F(DazStoreRepairTest, SetAsideNamesNeverReplaceOneAnother) {
  dazSqlite store(&m_mgr, Main());
  std::set<std::string> names;
  for (int i = 0; i < 5; ++i) {
    std::ofstream(Main(), std::ios::trunc) << "content " << i;
    // keep=false removes the main name after linking. Were it kept, both names would share one
    // file and the next round's truncation would wipe the set-aside content. Rounds within one
    // millisecond get the suffixes _1, _2 and so on.
    std::string aside = store.setAside(Main(), false);
    ASSERT_FALSE(aside.empty());
    names.insert(aside);
    EXPECT_EQ("content " + std::to_string(i), ReadFile(aside));
  }
  EXPECT_EQ(5u, names.size());
  EXPECT_EQ(5, AsideCount());
}

// ---------------------------------------------------------------- crashes

const char* g_killPoint = nullptr;
int g_killAt = 0;
int g_hits = 0;
// Counts only hits of the chosen point and dies at the g_killAt-th, starting from 1. SIGKILL
// cannot be caught, so no destructor or rollback gets to run.
void KillAt(const char* point) {
  if (g_killPoint && strcmp(point, g_killPoint) == 0 && ++g_hits == g_killAt) raise(SIGKILL);
}

// The operation is matched by name in the child; an unknown one runs nothing, the child exits
// normally and the test fails as "kill point not reached".
struct CrashCase {
  const char* operation;
  const char* point;
  int at;
};
// googletest finds this by argument type, so it has to stay in the namespace of CrashCase; without
// it a failure would show the raw bytes of the struct.
void PrintTo(const CrashCase& c, std::ostream* os) {
  *os << c.operation << " at " << c.point << " #" << c.at;
}

class DazStoreRepairCrashTest : public DazStoreRepairTest,
                                public ::testing::WithParamInterface<CrashCase> {};

TEST_P(DazStoreRepairCrashTest, KilledChildLeavesALoadableStore) {
  const CrashCase& c = GetParam();
  WriteRows(Main(), 1, 200, 600);
  // Same rows as the main store, so a start that falls back to the backup still loads 200 tasks.
  WriteRows(Backup(), 1, 200, 600);
  // The child counts in its own copy of g_hits, so the parent's stays 0 and each case starts
  // counting afresh.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dazSqlite db(&m_mgr, Main());
    if (db.createOrOpen() != 0) _exit(2);
    g_killPoint = c.point;
    g_killAt = c.at;
    // Installed after the store is open, so points passed during opening are not counted.
    dazSqlite::s_faultPoint = &KillAt;
    if (strcmp(c.operation, "backupToMain") == 0) db.backupToMain();
    if (strcmp(c.operation, "repair") == 0) db.tryRecoverDB(Main(), Rebuilt());
    if (strcmp(c.operation, "reset") == 0) db.resetDB();
    // _exit skips the destructors and exit handlers of the copied test process, which would
    // otherwise work on files the parent still needs.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "kill point not reached";
  EXPECT_EQ(0, StartUp());
  EXPECT_TRUE(m_db->CheckIntegrity(m_db->mainDb()));
  size_t n = m_loaded.size();
  if (strcmp(c.operation, "reset") == 0) {
    // "reset_replace" comes before the rename and leaves the 200 old tasks, "copy_step" comes
    // after it with the empty store in place. Any number in between would mean a half-made store.
    EXPECT_TRUE(n == 0 || n == 200) << n;
  } else {
    EXPECT_EQ(200u, n);
  }
}

INSTANTIATE_TEST_SUITE_P(KillPoints, DazStoreRepairCrashTest,
                         ::testing::Values(CrashCase{"backupToMain", "backup_to_main", 1},
                                           CrashCase{"repair", "copy_step", 1},
                                           CrashCase{"repair", "repair_replace", 1},
                                           CrashCase{"reset", "reset_replace", 1},
                                           CrashCase{"reset", "copy_step", 1}));

}  // namespace
