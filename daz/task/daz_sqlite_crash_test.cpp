// Crash safety of the task store: a child process writing rows, a batch and
// the first backup copy is killed with SIGKILL at injected points; the
// parent reopens the store and checks what survived.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "task/daz_sqlite.h"
#include "task/daz_task.h"
#include "task/daz_task_manager.h"
#include "task/daz_test_util.h"

namespace {

const char* g_killPoint = nullptr;
int g_killAt = 0;
int g_hits = 0;

void KillAt(const char* point) {
  if (g_killPoint && strcmp(point, g_killPoint) == 0 && ++g_hits == g_killAt) raise(SIGKILL);
}

constexpr uint64_t kRows = 300;  // enough pages for a copy of several steps
constexpr uint64_t kBatchFirst = 1000;
constexpr uint64_t kBatchSize = 20;

dazTask* MakeTask(dazTaskManager* mgr, uint64_t id, uint32_t form) {
  std::string url = "http://h/" + std::to_string(id) + "/" + std::string(200, 'p');
  daz_create_task_param req = DazUrlRequest("/d", url, "f" + std::to_string(id) + ".mkv");
  std::string pw = "pw" + std::to_string(id);
  req.password = DazView(pw);
  daz_errno err;
  auto* t = new dazTask(nullptr, dazTask::CreateParamDup(&req), &err, false);
  t->m_manager = mgr;
  t->m_taskid = id;
  t->m_favour = form;
  return t;
}

// Child: one write scenario, then exit 0 (when no kill point was reached).
[[noreturn]] void RunChild(const std::string& dir, const char* scenario) {
  dazTaskManager mgr;
  dazSqlite db(&mgr, dir + "/daz_map.db");
  if (db.createOrOpen() != 0) _exit(2);
  dazSqlite::s_faultPoint = &KillAt;
  if (strcmp(scenario, "rows") == 0) {
    for (uint64_t id = 1; id <= 5; ++id) {
      std::unique_ptr<dazTask> t(MakeTask(&mgr, id, 2));
      db.saveTaskToDB(t.get());
    }
  } else if (strcmp(scenario, "acknowledged") == 0) {
    // Every save answered 0, then the process dies holding both stores open.
    for (uint64_t id = 1; id <= 5; ++id) {
      std::unique_ptr<dazTask> t(MakeTask(&mgr, id, 2));
      if (db.saveTaskToDB(t.get()) != 0) _exit(3);
    }
    raise(SIGKILL);
  } else {
    std::list<dazTask*> batch;
    for (uint64_t i = 0; i < kBatchSize; ++i) batch.push_back(MakeTask(&mgr, kBatchFirst + i, 2));
    db.bulkSaveTaskToDB(batch);
    for (dazTask* t : batch) delete t;
  }
  _exit(0);
}

struct KillCase {
  const char* scenario;
  bool backupFirst;  // make the backup copy before the child runs
  const char* point;
  int at;
};

void PrintTo(const KillCase& c, std::ostream* os) {
  *os << c.scenario << (c.backupFirst ? " with backup, " : ", ") << c.point << " #" << c.at;
}

class DazStoreCrashTest : public ::testing::TestWithParam<KillCase> {};

TEST_P(DazStoreCrashTest, ReopenedStoreHoldsWholeRowsAndBatches) {
  const KillCase& c = GetParam();
  DazTempDir dir;
  dazTaskManager mgr;
  {
    // Old forms of rows 1..kRows, written straight into the main store.
    dazSqlite db(&mgr, dir.file("daz_map.db"));
    ASSERT_EQ(0, db.createOrOpen());
    std::list<dazTask*> rows;
    for (uint64_t id = 1; id <= kRows; ++id) rows.push_back(MakeTask(&mgr, id, 1));
    ASSERT_EQ(0, db.bulkSaveTaskToDB(db.mainDb(), rows));
    if (c.backupFirst) {
      ASSERT_EQ(0, db.saveTaskToDB(rows.front()));
    }
    for (dazTask* t : rows) delete t;
  }
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    g_killPoint = c.point;
    g_killAt = c.at;
    RunChild(dir.path(), c.scenario);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "kill point not reached";

  auto check = [&](dazSqlite& db, sqlite3* conn, const char* which) {
    ASSERT_TRUE(db.CheckIntegrity(conn)) << which;
    std::map<uint64_t, dazTask*> map;
    ASSERT_EQ(0, db.loadAllTask(conn, map)) << which;
    uint64_t batchRows = 0;
    for (auto& e : map) {
      dazTask* t = e.second;
      EXPECT_TRUE(t->m_favour == 1 || t->m_favour == 2) << which << " row " << e.first;
      EXPECT_EQ("pw" + std::to_string(e.first), daz_str_text(t->m_create_param->password)) << which;
      if (e.first >= kBatchFirst) ++batchRows;
      delete t;
    }
    EXPECT_EQ(kRows + batchRows, map.size()) << which;
    EXPECT_TRUE(batchRows == 0 || batchRows == kBatchSize) << which << ": batch of " << batchRows;
  };
  dazSqlite db(&mgr, dir.file("daz_map.db"));
  ASSERT_EQ(0, db.createOrOpen());
  check(db, db.mainDb(), "main");
  if (access(db.backupPath().c_str(), F_OK) == 0) {
    sqlite3* backup = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(db.backupPath().c_str(), &backup));
    check(db, backup, "backup");
    sqlite3_close(backup);
    // A failed main write now puts the backup in place: it must be whole.
    sqlite3_exec(db.mainDb(), "PRAGMA query_only=1;", nullptr, nullptr, nullptr);
    std::unique_ptr<dazTask> t(MakeTask(&mgr, 2, 2));
    EXPECT_EQ(0, db.saveTaskToDB(t.get()));
    check(db, db.mainDb(), "promoted backup");
  }
}

INSTANTIATE_TEST_SUITE_P(KillPoints, DazStoreCrashTest,
                         ::testing::Values(KillCase{"rows", false, "backup_copy_step", 1},
                                           KillCase{"rows", false, "backup_copy_step", 3},
                                           KillCase{"rows", false, "after_main_write", 1},
                                           KillCase{"rows", true, "after_main_write", 2},
                                           KillCase{"rows", true, "after_main_write", 5},
                                           KillCase{"batch", true, "batch_row", 1},
                                           KillCase{"batch", true, "batch_row", 10},
                                           KillCase{"batch", true, "batch_row", 20},
                                           KillCase{"batch", true, "after_main_write", 1},
                                           KillCase{"batch", false, "backup_copy_step", 2}));

// What the store acknowledged before a kill -9 sits in the write-ahead logs
// the killed process left beside both files; it is there however the store
// is opened next: as it is, with the main file gone (the backup takes its
// name), or with the main store refusing the next write (the backup is put
// in its place).
enum class Reopen { kAsItIs, kMainFileLost, kMainRefusesWrites };

class DazStoreKilledLogTest : public ::testing::TestWithParam<Reopen> {};

// The ids of the rows the main store loads, in order ("1 2 ").
std::string StoredIds(dazSqlite& db) {
  std::map<uint64_t, dazTask*> map;
  if (db.loadAllTask(db.mainDb(), map) != 0) return "load failed";
  std::string ids;
  for (auto& e : map) {
    ids += std::to_string(e.first) + " ";
    delete e.second;
  }
  return ids;
}

TEST_P(DazStoreKilledLogTest, AcknowledgedRowsSurvive) {
  DazTempDir dir;
  dazTaskManager mgr;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) RunChild(dir.path(), "acknowledged");
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child ended otherwise";
  // The case meant: the rows after the first are in the backup's log only.
  struct stat st {};
  ASSERT_EQ(0, stat(dir.file(".daz_map_backup.db-wal").c_str(), &st));
  ASSERT_GT(st.st_size, 0);

  if (GetParam() == Reopen::kMainFileLost) {
    for (const char* side : {"", "-wal", "-shm"}) {
      ASSERT_EQ(0, unlink(dir.file(std::string("daz_map.db") + side).c_str()));
    }
  }
  dazSqlite db(&mgr, dir.file("daz_map.db"));
  ASSERT_EQ(0, db.createOrOpen());
  if (GetParam() == Reopen::kMainRefusesWrites) {
    sqlite3_exec(db.mainDb(), "PRAGMA query_only=1;", nullptr, nullptr, nullptr);
    std::unique_ptr<dazTask> t(MakeTask(&mgr, 6, 2));
    ASSERT_EQ(0, db.saveTaskToDB(t.get()));
  }
  const std::string ids = StoredIds(db);
  EXPECT_EQ(GetParam() == Reopen::kMainRefusesWrites ? "1 2 3 4 5 6 " : "1 2 3 4 5 ", ids);
  db.close();
  // A clean close after the recovery loses none of it either.
  dazSqlite again(&mgr, dir.file("daz_map.db"));
  ASSERT_EQ(0, again.createOrOpen());
  EXPECT_EQ(ids, StoredIds(again));
  again.close();
}

INSTANTIATE_TEST_SUITE_P(Reopens, DazStoreKilledLogTest,
                         ::testing::Values(Reopen::kAsItIs, Reopen::kMainFileLost,
                                           Reopen::kMainRefusesWrites));

}  // namespace
