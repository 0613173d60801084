// Extra stores: listing, import under new ids, reset; guarded against the
// schema and the paths of a crafted store.
#include <gtest/gtest.h>

#include <memory>

#include "task/daz_import_checks.h"
#include "task/daz_sqlite.h"
#include "task/daz_task.h"
#include "task/daz_task_manager.h"
#include "task/daz_test_util.h"

namespace {

// Goes through the sqlite3 command-line tool, so a test sees what the file holds without relying
// on dazSqlite. Columns come back parted by '|', one row per line.
std::string Query(const std::string& db, const std::string& sql) {
  return DazShell("sqlite3 '" + db + "' \"" + sql + "\"");
}

// The store under test is a second file that m_db opens by path, beside its own. Imported tasks
// belong to m_mgr and listed ones to m_list; TearDown frees both.
class DazExtraStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_mgr.m_platform = 7;
    m_db.reset(new dazSqlite(&m_mgr, m_dir.file("daz_map.db")));
    ASSERT_EQ(0, m_db->createOrOpen());
  }
  // Also called in the middle of tests to start a new round, so it must leave the manager and
  // m_list empty, with no freed pointers; m_db stays open.
  void TearDown() override {
    DazClearManager(m_mgr);
    for (auto& e : m_list) delete e.second;
    m_list.clear();
  }
  std::string Extra() const { return m_dir.file("extra.db"); }

  // The caller owns the result. The default state 2 is the stopped state, the value resetExtraDB
  // leaves in the state column.
  dazTask* Task(uint64_t id, uint32_t type, const std::string& dir, const std::string& name,
                uint64_t group = 0, int32_t state = 2) {
    // DazStoredTask takes state before group, the reverse of this helper; both are integers, so a
    // swap would still compile.
    dazTask* t = DazStoredTask(&m_mgr, id, type, dir, name, state, group);
    t->m_subInfo[0].file_size = 1000;
    t->m_subInfo[0].download_size = 400;
    return t;
  }
  // Writes the tasks, in the given order, into the extra store.
  void WriteExtra(std::initializer_list<dazTask*> tasks) {
    sqlite3* conn = nullptr;
    ASSERT_EQ(0, m_db->createOrOpen(Extra(), &conn));
    for (dazTask* t : tasks) {
      EXPECT_EQ(0, m_db->saveTaskToDB(conn, t));
      delete t;
    }
    sqlite3_close(conn);
  }
  // With subsFirst the group row goes in between its sub-tasks. An import that meets sub-task 41
  // first reserves a new id for group 40 in groupIds, and the group row then takes that id instead
  // of one of its own.
  void WriteGroup(bool subsFirst) {
    dazTask* group = Task(40, DAZ_TASK_TYPE_GROUP, "/g", "grp");
    dazTask* a = Task(41, DAZ_TASK_TYPE_URL, "/g/grp", "a.bin", 40);
    dazTask* b = Task(42, DAZ_TASK_TYPE_URL, "/g/grp", "b.bin", 40);
    if (subsFirst) {
      WriteExtra({a, group, b});
    } else {
      WriteExtra({group, a, b});
    }
  }

  // Order matters: members are destroyed from the last up, so m_db goes before the manager it
  // points to and before the directory that holds its file.
  DazTempDir m_dir;
  dazTaskManager m_mgr;
  std::unique_ptr<dazSqlite> m_db;
  std::map<uint64_t, dazTask*> m_list;
};

TEST_F(DazExtraStoreTest, ImportGivesTheGroupAndItsSubTasksNewLinkedIds) {
  for (bool subsFirst : {false, true}) {
    SCOPED_TRACE(subsFirst);
    // Otherwise the second import would be compared with the first round's tasks, which have the
    // same paths and names. In the first round there is no file yet, and the failed unlink is
    // ignored.
    TearDown();
    unlink(Extra().c_str());
    WriteGroup(subsFirst);
    // New ids start above 100, clear of the 40 to 42 in the file, so the checks below can tell a
    // new id from a kept one.
    m_mgr.initTaskId(100);
    ASSERT_EQ(1, m_db->loadTaskFromExtraDB(m_mgr.m_taskMap, Extra(), "/root", false));
    ASSERT_EQ(1u, m_mgr.m_taskMap.size());
    dazTask* group = m_mgr.m_taskMap.begin()->second;
    EXPECT_GT(group->m_taskid, 100u);
    EXPECT_EQ("/root/g", daz_str_text(group->m_create_param->download_path));
    ASSERT_EQ(1u, m_mgr.m_groupMap.count(group->m_taskid));
    auto& subs = m_mgr.m_groupMap[group->m_taskid];
    ASSERT_EQ(2u, subs.size());
    std::set<uint64_t> ids{group->m_taskid};
    for (dazTask* s : subs) {
      EXPECT_EQ(group->m_taskid, s->m_group_taskid);
      EXPECT_FALSE(s->m_synchronised);
      EXPECT_EQ("/root/g/grp", daz_str_text(s->m_create_param->download_path));
      ids.insert(s->m_taskid);
    }
    EXPECT_EQ(3u, ids.size());
    EXPECT_EQ(0u, ids.count(40) + ids.count(41) + ids.count(42));
  }
}

TEST_F(DazExtraStoreTest, GroupWhoseSubTasksAllExistIsDropped) {
  WriteGroup(false);
  // The import puts "/r" before the stored "/g/grp", so a.bin and b.bin match these two tasks and
  // are refused. That leaves the group without sub-tasks, and the import's closing loop takes it
  // out of the map again.
  m_mgr.m_taskMap[1] = Task(1, DAZ_TASK_TYPE_URL, "/r/g/grp", "a.bin");
  m_mgr.m_taskMap[2] = Task(2, DAZ_TASK_TYPE_URL, "/r/g/grp", "b.bin");
  m_mgr.initTaskId(10);
  ASSERT_EQ(1, m_db->loadTaskFromExtraDB(m_mgr.m_taskMap, Extra(), "/r", false));
  EXPECT_EQ((std::set<uint64_t>{1, 2}), [&] {
    std::set<uint64_t> s;
    for (auto& e : m_mgr.m_taskMap) s.insert(e.first);
    return s;
  }());
  EXPECT_TRUE(m_mgr.m_groupMap.empty());
}

TEST_F(DazExtraStoreTest, ImportStatesPathsAndResetFlag) {
  // The root is joined as plain text: "/D" and "p" give "/Dp", while "/D/x/../../etc" leaves /D at
  // its second "..".
  WriteExtra({Task(5, DAZ_TASK_TYPE_URL, "p", "done.bin", 0, DAZ_TASK_STATE_SUCCEEDED),
              Task(6, DAZ_TASK_TYPE_URL, "/q", "run.bin", 0, DAZ_TASK_STATE_RUNNING),
              Task(7, DAZ_TASK_TYPE_URL, "/x/../../etc", "evil.bin", 0, DAZ_TASK_STATE_STOPPED)});
  ASSERT_EQ(1, m_db->loadTaskFromExtraDB(m_mgr.m_taskMap, Extra(), "/D", false));
  std::map<std::string, dazTask*> byName;
  for (auto& e : m_mgr.m_taskMap)
    byName[daz_str_text(e.second->m_subInfo[0].daz_file_name)] = e.second;
  ASSERT_EQ(2u, byName.size()) << "a path climbing out with .. is refused";
  EXPECT_EQ("/Dp",
            daz_str_text(byName["done.bin"]->m_create_param->download_path));  // no separator added
  // Without the reset flag only states below DAZ_TASK_STATE_STOPPED, such as running, become
  // stopped.
  EXPECT_EQ(DAZ_TASK_STATE_SUCCEEDED, byName["done.bin"]->m_state);
  EXPECT_EQ(DAZ_TASK_STATE_STOPPED, byName["run.bin"]->m_state);
  // done.bin from the first import is still marked succeeded and would fail the loop below.
  TearDown();
  ASSERT_EQ(1, m_db->loadTaskFromExtraDB(m_mgr.m_taskMap, Extra(), "/E", true));
  for (auto& e : m_mgr.m_taskMap) {
    EXPECT_EQ(DAZ_TASK_STATE_STOPPED, e.second->m_state);
    EXPECT_EQ(0u, e.second->m_download_size);
  }
}

// The duplicate test of an import looks at each task a bounded number of
// times: 1,500 records against 1,500 tasks of the manager make a few
// thousand examinations, where a walk over the manager per record made
// more than a million. The duplicates are still found: those of the
// manager's tasks, of a group's sub-tasks, and repeats within the file.
TEST_F(DazExtraStoreTest, ImportExaminesEachTaskABoundedNumberOfTimes) {
  constexpr uint64_t kTasks = 1500;
  for (uint64_t i = 0; i < kTasks; ++i) {
    const std::string name = "have-" + std::to_string(i) + ".bin";
    m_mgr.m_taskMap[1 + i] = Task(1 + i, DAZ_TASK_TYPE_URL, "/r/d", name);
  }
  m_mgr.m_taskMap[9000] = Task(9000, DAZ_TASK_TYPE_GROUP, "/r/d", "grp");
  m_mgr.m_groupMap[9000].push_back(Task(9001, DAZ_TASK_TYPE_URL, "/r/d/grp", "sub.bin", 9000));
  m_mgr.initTaskId(10000);
  std::list<dazTask*> rows;
  for (uint64_t i = 0; i < kTasks; ++i) {
    // Every tenth record is one the manager has.
    const std::string name = (i % 10 == 0 ? "have-" : "new-") + std::to_string(i) + ".bin";
    rows.push_back(Task(100 + i, DAZ_TASK_TYPE_URL, "/d", name));
  }
  rows.push_back(Task(5000, DAZ_TASK_TYPE_URL, "/d", "new-1.bin"));    // a repeat within the file
  rows.push_back(Task(5001, DAZ_TASK_TYPE_URL, "/d/grp", "sub.bin"));  // a sub-task of a group
  sqlite3* conn = nullptr;
  ASSERT_EQ(0, m_db->createOrOpen(Extra(), &conn));
  ASSERT_EQ(0, m_db->bulkSaveTaskToDB(conn, rows));
  sqlite3_close(conn);
  for (dazTask* t : rows) delete t;

  const size_t before = m_mgr.m_taskMap.size();
  const uint64_t examined = daz_taskExaminations();
  ASSERT_EQ(1, m_db->loadTaskFromExtraDB(m_mgr.m_taskMap, Extra(), "/r", false));
  const uint64_t examinations = daz_taskExaminations() - examined;
  // The map held 1501 tasks, the group included. Of the 1500 numbered records 150 are known names
  // (0, 10, ... 1490) and the two extra rows are refused, so 1350 come in and the total is 2851.
  EXPECT_EQ(before + kTasks - kTasks / 10, m_mgr.m_taskMap.size());
  // The limit is 4 * (1501 + 1502) = 12012; a walk per record would need about 1502 * 1501, over
  // two million.
  EXPECT_LE(examinations, 4 * (before + rows.size()))
      << "the duplicate test walks the tasks per record";
}

TEST_F(DazExtraStoreTest, ListingLeavesGroupsOutAndCountsSizes) {
  WriteGroup(false);
  // This overload keeps the ids of the file and fills only the map it is given. Sizes are summed
  // from the sub-task entries, here a single one of 1000 and 400.
  ASSERT_EQ(1, m_db->loadTaskFromExtraDB(m_list, Extra()));
  ASSERT_EQ((std::set<uint64_t>{41, 42}), [&] {
    std::set<uint64_t> s;
    for (auto& e : m_list) s.insert(e.first);
    return s;
  }());
  EXPECT_EQ(1000u, m_list[41]->m_file_size);
  EXPECT_EQ(400u, m_list[41]->m_download_size);
  EXPECT_TRUE(m_mgr.m_taskMap.empty());

  // An empty store lists nothing; a path that is no store fails.
  sqlite3* conn = nullptr;
  ASSERT_EQ(0, m_db->createOrOpen(m_dir.file("empty.db"), &conn));
  sqlite3_close(conn);
  std::map<uint64_t, dazTask*> none;
  EXPECT_EQ(1, m_db->loadTaskFromExtraDB(none, m_dir.file("empty.db")));
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(-1, m_db->loadTaskFromExtraDB(none, m_dir.path()));
  EXPECT_EQ(-1, m_db->resetExtraDB(m_dir.file("no/such.db")));
}

TEST_F(DazExtraStoreTest, ResetIsIdempotentAndKeepsCounters) {
  dazTask* t = Task(5, DAZ_TASK_TYPE_URL, "/p", "a.bin", 0, DAZ_TASK_STATE_RUNNING);
  // Reset saves the task again but changes only states and the sub-tasks' progress for a URL task,
  // so these two values must come back as they were.
  t->m_server_bytes = 777;
  t->m_favour = 1;
  WriteExtra({t, Task(6, DAZ_TASK_TYPE_URL, "/p", "b.bin", 0, DAZ_TASK_STATE_SUCCEEDED)});
  ASSERT_EQ(1, m_db->resetExtraDB(Extra()));
  std::string once = Query(Extra(), "select * from daz_task order by taskid;");
  ASSERT_EQ(1, m_db->resetExtraDB(Extra()));
  EXPECT_EQ(once, Query(Extra(), "select * from daz_task order by taskid;"));
  EXPECT_EQ("2|777|1\n2|0|0\n",
            Query(Extra(), "select state, server_bytes, favour from daz_task order by taskid;"));
  EXPECT_NE(std::string::npos, once.find("\"download_size\":\"0\""));
}

TEST_F(DazExtraStoreTest, OldStoreGainsPlatformAndCraftedTriggersDoNotFire) {
  // The row is inserted before the triggers exist, so canary starts empty; from then on a trigger
  // that fires leaves a row there.
  std::string sql =
      "create table daz_task (taskid interger primary key,state interger default 0,create_time "
      "interger default "
      "0,update_time interger default 0,type interger default 0,create_param text default "
      "'',sub_task_info text "
      "default '');"
      "insert into daz_task (taskid, state, type, create_param, sub_task_info) values "
      "(3, 1, 0, '{\"download_path\":\"/p\",\"file_name\":\"x\",\"url\":\"http://h/x\"}', "
      "'{\"subtask\":[]}');"
      "create table canary (n);"
      "create trigger t1 after insert on daz_task begin insert into canary values (1); end;"
      "create trigger t2 before delete on daz_task begin insert into canary values (2); end;"
      "create trigger t3 after update on daz_task begin insert into canary values (3); end;";
  // openExtra adds platform alone, so the other later columns are put in here and the file lacks
  // just that one.
  for (const char* column : {"finish_time", "in_rubbish", "favour", "group_task", "origin_bytes",
                             "server_bytes", "p2p_Bytes", "dcdn_Bytes"})
    sql += std::string("alter table daz_task add column ") + column + " integer default 0;";
  ASSERT_EQ("", Query(Extra(), sql));
  ASSERT_EQ(1, m_db->loadTaskFromExtraDB(m_list, Extra()));
  ASSERT_EQ(1u, m_list.size());
  EXPECT_EQ(7u, m_list[3]->m_platform);
  EXPECT_NE(std::string::npos, Query(Extra(), "pragma table_info(daz_task);").find("|platform|"));
  ASSERT_EQ(1, m_db->resetExtraDB(Extra()));
  ASSERT_EQ(1, m_db->loadTaskFromExtraDB(m_mgr.m_taskMap, Extra(), "/r", false));
  EXPECT_EQ("0\n", Query(Extra(), "select count(*) from canary;"));
  // The row was written with state 1, so 2 proves that reset did save it and that canary is not
  // empty merely for want of a write.
  EXPECT_EQ("2\n", Query(Extra(), "select state from daz_task;"));
}

}  // namespace
