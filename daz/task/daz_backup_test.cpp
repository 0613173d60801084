// Backup files of download records: both file forms round-trip every field,
// files from elsewhere cannot place tasks outside the folder.
#include "task/daz_backup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>

#include "task/daz_import_checks.h"
#include "task/daz_sqlite.h"
#include "task/daz_task.h"
#include "task/daz_task_manager.h"
#include "task/daz_test_util.h"

namespace {

// The shell takes everything between the single quotes as it stands, so a script may use double
// quotes freely but must not contain a single quote.
std::string Python(const std::string& script) { return DazShell("python3 -c '" + script + "'"); }

class DazBackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store is built with the manager's address and the manager then gets the store's.
    // Starting the id counter at 500 keeps restored tasks apart from the fixture's own, whose ids
    // lie between 1 and 20.
    m_db.reset(new dazSqlite(&m_mgr, m_store.file("daz_map.db")));
    ASSERT_EQ(0, m_db->createOrOpen());
    m_mgr.m_pDB = m_db.get();
    m_mgr.initTaskId(500);
  }
  void TearDown() override {
    m_backup.reset();
    ClearManager(m_mgr);
    // m_db is destroyed before m_mgr, so the manager must not keep a pointer to it.
    m_mgr.m_pDB = nullptr;
  }
  static void ClearManager(dazTaskManager& mgr) { DazClearManager(mgr); }
  // Builds one task whose numbers all follow from its id, so a swapped or lost field shows up. Id
  // 1 gives a sub-task size of 1001 with 11 downloaded, and a task size of 5000000001 with 8
  // downloaded. The caller has to enter the task in m_taskMap or m_groupMap itself.
  dazTask* Task(uint64_t id, uint32_t type, const std::string& name, int32_t state,
                uint64_t group = 0) {
    dazTask* t = DazStoredTask(&m_mgr, id, type, "/src", name, state, group);
    daz_STR_DUP(&t->m_create_param->url, ("http://h/" + name + "?q=1").c_str());
    // 3 differs from the 1 that a record without from_type loads with, so a dropped field cannot
    // pass unnoticed.
    t->m_create_param->from_type = (daz_task_from_type)3;
    dazSubTask& s = t->m_subInfo[0];
    daz_STR_DUP(&s.gcid, ("G" + name).c_str());
    daz_STR_DUP(&s.cid, ("C" + name).c_str());
    s.file_size = 1000 + id;
    s.download_size = 10 + id;
    s.state = state;
    s.is_select = id % 2;
    // More than 32 bits can hold, so a size cut short on the way through the file would be seen.
    t->m_file_size = 5000000000ull + id;
    t->m_download_size = 7 + id;
    return t;
  }
  // Three single tasks and a group of three, owned by the manager.
  std::map<dazTask*, std::string> Fill() {
    // The value is the folder the task gets below the backup folder, empty for the folder itself.
    // The map is ordered by pointer, so the order of records in the file is not fixed and the
    // tests sort them or look tasks up by name.
    std::map<dazTask*, std::string> chosen;
    int states[] = {DAZ_TASK_STATE_SUCCEEDED, DAZ_TASK_STATE_FAILED, DAZ_TASK_STATE_RUNNING};
    for (uint64_t i = 0; i < 3; ++i) {
      dazTask* t = Task(1 + i, DAZ_TASK_TYPE_URL, "single" + std::to_string(i) + ".mkv", states[i]);
      m_mgr.m_taskMap[t->m_taskid] = t;
      chosen[t] = i == 0 ? "" : "movies/" + std::to_string(i);
    }
    dazTask* g = Task(10, DAZ_TASK_TYPE_GROUP, "grp", DAZ_TASK_STATE_STOPPED);
    m_mgr.m_taskMap[10] = g;
    chosen[g] = "groups";
    for (uint64_t i = 0; i < 3; ++i)
      m_mgr.m_groupMap[10].push_back(
          Task(11 + i, DAZ_TASK_TYPE_URL, "part" + std::to_string(i), i == 1 ? 3 : 2, 10));
    return chosen;
  }
  // Counts the stored tasks; a group and each of its sub-tasks take a row of their own. A failed
  // prepare leaves stmt null, the step then yields no row and the result is -1.
  int Rows() {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(m_db->mainDb(), "select count(*) from daz_task;", -1, &stmt, nullptr);
    int n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    return n;
  }
  // The stream is a temporary, so the file is flushed and closed when the statement ends, before a
  // test loads it. Truncation lets a test replace its earlier file.
  void WriteFile(const std::string& name, const std::string& text) {
    std::ofstream(m_folder.file(name), std::ios::binary | std::ios::trunc) << text;
  }

  // Members are destroyed in reverse order: the backup and the store, which were both given the
  // manager's address, go before the manager, and the folders go last.
  DazTempDir m_store, m_folder;
  dazTaskManager m_mgr;
  std::unique_ptr<dazSqlite> m_db;
  std::unique_ptr<dazBackup> m_backup{new dazBackup(&m_mgr)};
};

TEST_F(DazBackupTest, BothFileFormsRoundTripEveryField) {
  for (bool encrypt : {false, true}) {
    SCOPED_TRACE(encrypt);
    // Called by hand to empty the manager between the two passes. It also clears m_pDB, which is
    // why the next line sets it again; the store itself stays open.
    TearDown();
    m_mgr.m_pDB = m_db.get();
    m_backup.reset(new dazBackup(&m_mgr));
    // A load prefers the Base64 file when both exist, so both are removed to make each pass read
    // the file it has just written.
    unlink(m_folder.file(dazBackup::kPlainName).c_str());
    unlink(m_folder.file(dazBackup::kBase64Name).c_str());
    auto chosen = Fill();
    ASSERT_EQ(0, m_backup->backup(chosen, m_folder.path(), encrypt));
    std::string file = m_folder.file(encrypt ? dazBackup::kBase64Name : dazBackup::kPlainName);
    // An outside reader sees the documented layout.
    std::string py = Python(
        "import json,base64; t=open(\"" + file +
        "\",\"rb\").read(); d=json.loads(base64.b64decode(t) if " + (encrypt ? "True" : "False") +
        " else t); r=d[\"records\"]; print(d[\"version\"], d[\"platform\"], len(r), "
        "sorted([x for x in r if x[\"task_type\"]==0][0].keys()), "
        "sorted([x[\"task_type\"] for x in r]), len([x for x in r if "
        "x[\"task_type\"]==4][0][\"group_subtask\"]))");
    // Four records, not seven: the three sub-tasks sit inside the group's record under
    // group_subtask, which gives the types 0, 0, 0, 4 and the final 3.
    EXPECT_EQ(
        "1.1 Mac 4 ['cid', 'download_size', 'file_size', 'from_type', 'gcid', 'name', "
        "'parent_path', 'status', "
        "'task_type', 'url'] [0, 0, 0, 4] 3\n",
        py);
    struct stat st;
    ASSERT_EQ(0, stat(file.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);

    ClearManager(m_mgr);
    // Taken as a baseline because the same store serves both passes; only the difference counts.
    int rowsBefore = Rows();
    // With no id list, recovery reads the file itself and restores every record, so no load has to
    // come first.
    ASSERT_EQ(0, m_backup->recovery(nullptr, 0, m_folder.path().c_str(), false));
    // Seven is three single tasks, the group and its three sub-tasks.
    EXPECT_EQ(rowsBefore + 7, Rows()) << "every restored task and sub-task reached the store";
    std::map<std::string, dazTask*> byName;
    for (auto& e : m_mgr.m_taskMap) {
      EXPECT_GT(e.first, 500u) << "new ids";
      byName[daz_str_text(e.second->m_create_param->file_name)] = e.second;
    }
    ASSERT_EQ(4u, byName.size());
    dazTask* s0 = byName["single0.mkv"];
    // The empty folder chosen for single0 gives the backup folder with a slash at its end, while
    // "movies/2" below is joined without one.
    EXPECT_EQ(m_folder.path() + "/", daz_str_text(s0->m_create_param->download_path));
    EXPECT_EQ("http://h/single0.mkv?q=1", daz_str_text(s0->m_create_param->url));
    EXPECT_EQ(DAZ_TASK_STATE_SUCCEEDED, s0->m_state);
    EXPECT_EQ(5000000001ull, s0->m_file_size);
    EXPECT_EQ(8u, s0->m_download_size);
    EXPECT_EQ(3, (int)s0->m_create_param->from_type);
    EXPECT_EQ("Gsingle0.mkv", daz_str_text(s0->m_subInfo[0].gcid));
    EXPECT_EQ("Csingle0.mkv", daz_str_text(s0->m_subInfo[0].cid));
    EXPECT_EQ("single0.mkv", daz_str_text(s0->m_subInfo[0].daz_file_name));
    EXPECT_EQ(1, s0->m_subInfo[0].file_name_type) << "the backed-up name stays the task's";
    EXPECT_EQ(DAZ_TASK_STATE_SUCCEEDED, s0->m_subInfo[0].state);
    // single1 was saved as failed and single2 as running. Both come back stopped, while the
    // finished single0 keeps its success.
    EXPECT_EQ(DAZ_TASK_STATE_STOPPED, byName["single1.mkv"]->m_state) << "failed restores stopped";
    EXPECT_EQ(DAZ_TASK_STATE_STOPPED, byName["single2.mkv"]->m_state);
    EXPECT_EQ(m_folder.path() + "/movies/2",
              daz_str_text(byName["single2.mkv"]->m_create_param->download_path));

    dazTask* g = byName["grp"];
    EXPECT_EQ(DAZ_TASK_TYPE_GROUP, g->m_create_param->type);
    ASSERT_EQ(1u, m_mgr.m_groupMap.count(g->m_taskid));
    auto& subs = m_mgr.m_groupMap[g->m_taskid];
    ASSERT_EQ(3u, subs.size());
    int i = 0;
    for (dazTask* s : subs) {
      SCOPED_TRACE(i);
      // The group has to get its id before its sub-tasks, which then refer to it through
      // m_group_taskid.
      EXPECT_GT(s->m_taskid, g->m_taskid);
      EXPECT_EQ(g->m_taskid, s->m_group_taskid);
      // The sub-tasks' folder is the group's own folder plus the group's name: "groups" and "grp"
      // give "/groups/grp/".
      EXPECT_EQ(m_folder.path() + "/groups/grp/", daz_str_text(s->m_create_param->download_path));
      EXPECT_EQ("part" + std::to_string(i), daz_str_text(s->m_subInfo[0].daz_file_name));
      EXPECT_EQ(2, s->m_subInfo[0].file_name_type) << "a name without suffix";
      // The list keeps its order, so index i is the task built with id 11 + i: part0 has size 1000
      // + 11 = 1011 and 10 + 11 = 21 downloaded.
      EXPECT_EQ(1011u + i, s->m_subInfo[0].file_size);
      EXPECT_EQ(21u + i, s->m_subInfo[0].download_size);
      EXPECT_EQ((uint32_t)((11 + i) % 2), s->m_subInfo[0].is_select);
      // A sub-task's state inside a group comes back as saved: 2, 3, 2.
      EXPECT_EQ(i == 1 ? 3 : 2, s->m_subInfo[0].state);
      ++i;
    }
    // The same file again: every task is already there.
    ASSERT_EQ(0, m_backup->recovery(nullptr, 0, m_folder.path().c_str(), false));
    EXPECT_EQ(4u, m_mgr.m_taskMap.size());
  }
}

TEST_F(DazBackupTest, EmptyBackupAndFilePrecedence) {
  ASSERT_EQ(0, m_backup->backup({}, m_folder.path(), false));
  // With no tasks the records key is left out altogether instead of holding an empty list.
  EXPECT_EQ("{\"platform\":\"Mac\",\"version\":\"1.1\"}\n",
            Python("print(open(\"" + m_folder.file(dazBackup::kPlainName) + "\").read().strip())"));
  // A file without records is still a valid backup, unlike the bare {} in the next test, which is
  // refused with 111142.
  ASSERT_EQ(0, m_backup->loadBackupTaskInfo(m_folder.path().c_str()));
  EXPECT_TRUE(m_backup->loadedTasks().empty());
  // With both files present the Base64 one is read.
  auto chosen = Fill();
  ASSERT_EQ(0, m_backup->backup(chosen, m_folder.path(), true));
  std::string text =
      Python("print(open(\"" + m_folder.file(dazBackup::kBase64Name) + "\").read())");
  // Base64 text has no braces, so finding none shows that the JSON was not written as it is.
  EXPECT_EQ(std::string::npos, text.find('{'));
  ASSERT_EQ(0, m_backup->loadBackupTaskInfo(m_folder.path().c_str()));
  // The plain file from the empty backup is still in the folder, so four tasks can only have come
  // from the Base64 one.
  EXPECT_EQ(4u, m_backup->loadedTasks().size());
}

TEST_F(DazBackupTest, DefaultsAndBrokenFiles) {
  WriteFile(dazBackup::kPlainName,
            "{\"version\":\"9\",\"records\":[7,{\"task_type\":9,\"name\":\"x\"},"
            "{\"name\":\"a.bin\",\"status\":5,\"file_size\":18446744073709551615},"
            "{\"task_type\":4,\"name\":\"g\",\"parent_path\":\"p\",\"group_subtask\":[{\"name\":"
            "\"s\"}]}]}");
  ASSERT_EQ(0, m_backup->loadBackupTaskInfo(m_folder.path().c_str()));
  EXPECT_EQ("9", m_backup->version());
  // The bare 7 and the record of type 9 are skipped without failing the load, which leaves a.bin
  // and the group g.
  ASSERT_EQ(2u, m_backup->loadedTasks().size());
  dazTask* a = m_backup->loadedTasks().begin()->second;
  // a.bin has no from_type and gets 1; its status 5 is loaded as stopped.
  EXPECT_EQ(1, (int)a->m_create_param->from_type);
  EXPECT_EQ(DAZ_TASK_STATE_STOPPED, a->m_state);
  EXPECT_EQ(0u, a->m_file_size) << "a size beyond int64 reads as the default";
  const auto& subs = m_backup->loadedGroupSubTasks().begin()->second;
  ASSERT_EQ(1u, subs.size());
  // A sub-task that does not say whether it is selected counts as selected.
  EXPECT_EQ(1u, subs.front()->m_subInfo[0].is_select);
  EXPECT_EQ(m_folder.path() + "/p/g/", daz_str_text(subs.front()->m_create_param->download_path));

  WriteFile(dazBackup::kPlainName, "{}");
  EXPECT_EQ(111142, m_backup->loadBackupTaskInfo(m_folder.path().c_str()));
  WriteFile(dazBackup::kBase64Name, "!!!!!!!!!!!!!!!!");
  // A broken Base64 file is an error of its own: the load does not fall back to the plain file
  // beside it, which would have given 111142.
  EXPECT_EQ(111138, m_backup->loadBackupTaskInfo(m_folder.path().c_str()));
  EXPECT_EQ(111128, m_backup->loadBackupTaskInfo(m_store.file("none").c_str()));
}

TEST_F(DazBackupTest, CraftedPathsAndNamesAreRefusedOrCleaned) {
  WriteFile(dazBackup::kPlainName,
            "{\"records\":["
            "{\"name\":\"a\",\"parent_path\":\"../../etc\"},"
            "{\"name\":\"b\",\"parent_path\":\"x/../../y\"},"
            "{\"name\":\"..\"},{\"name\":\".\"},{\"name\":\"\"},{\"parent_path\":\"p\"},"
            "{\"name\":\"../../evil\",\"parent_path\":\"ok\"},"
            "{\"name\":\"fine\",\"parent_path\":\"x..y/..z\"},"
            "{\"task_type\":4,\"name\":\"g\",\"group_subtask\":[{\"name\":\"..\"},{\"name\":\"s\","
            "\"parent_path\":\"..\"},"
            "{\"name\":\"ok\"}]}]}");
  ASSERT_EQ(0, m_backup->loadBackupTaskInfo(m_folder.path().c_str()));
  std::set<std::string> names;
  for (auto& e : m_backup->loadedTasks())
    names.insert(daz_str_text(e.second->m_create_param->file_name));
  // A folder with a ".." part is refused wherever the part stands, which drops a and b, while dots
  // inside a longer part, as in "x..y/..z", are allowed. Names that are missing, empty, "." or
  // ".." drop their record. Slashes in a name become underscores, so "../../evil" stays a single
  // file name.
  EXPECT_EQ((std::set<std::string>{".._.._evil", "fine", "g"}), names);
  const auto& subs = m_backup->loadedGroupSubTasks().begin()->second;
  // Sub-tasks go through the same tests: the one named ".." and the one whose parent_path is ".."
  // are dropped, and the group keeps the rest.
  ASSERT_EQ(1u, subs.size());
  EXPECT_EQ("ok", daz_str_text(subs.front()->m_create_param->file_name));
}

TEST_F(DazBackupTest, OnlyConfigRecoveryIdsAndMissingGroupList) {
  auto chosen = Fill();
  // A group without its sub-task list is left out of the file.
  dazTask* lonely = Task(20, DAZ_TASK_TYPE_GROUP, "lonely", 2);
  m_mgr.m_taskMap[20] = lonely;
  chosen[lonely] = "";
  ASSERT_EQ(0, m_backup->backup(chosen, m_folder.path(), false));
  ClearManager(m_mgr);
  unsigned long long unknown = 42;
  // Ids are looked up among the loaded tasks, and this backup object has loaded none yet. Finding
  // nothing is not an error.
  EXPECT_EQ(0, m_backup->recovery(&unknown, 1, m_folder.path().c_str(), false));
  EXPECT_TRUE(m_mgr.m_taskMap.empty()) << "ids before a listing restore nothing";
  ASSERT_EQ(0, m_backup->loadBackupTaskInfo(m_folder.path().c_str()));
  ASSERT_EQ(4u, m_backup->loadedTasks().size());
  std::vector<unsigned long long> ids;
  // Copied out first because recovery takes the restored tasks out of loadedTasks: two of the four
  // go, two stay.
  for (auto& e : m_backup->loadedTasks()) ids.push_back(e.first);
  ASSERT_EQ(0, m_backup->recovery(ids.data(), 2, m_folder.path().c_str(), true));
  EXPECT_EQ(2u, m_mgr.m_taskMap.size());
  EXPECT_EQ(2u, m_backup->loadedTasks().size());
  for (auto& e : m_mgr.m_taskMap) {
    // With the last argument true a task returns without its progress: stopped, nothing
    // downloaded, even if it had finished, but with its file size kept.
    EXPECT_EQ(DAZ_TASK_STATE_STOPPED, e.second->m_state);
    EXPECT_EQ(0u, e.second->m_download_size);
    EXPECT_EQ(0u, e.second->m_subInfo[0].download_size);
    EXPECT_NE(0u, e.second->m_file_size);
  }
}

// Imports as large as users keep (10,000 and 100,000 records) restore every
// record once: the duplicate test is an index, not a walk over every task,
// and the store is written in one transaction. A file naming more tasks than
// the engine takes is refused whole.
TEST_F(DazBackupTest, LargeBackupsRestoreEveryRecordOnce) {
  // The largest file the import takes: the bound, duplicates included.
  for (int n : {10000, static_cast<int>(dazBackup::kMaxBackupTasks) - 10}) {
    SCOPED_TRACE(n);
    // Only the manager is emptied here, not the whole fixture torn down, so m_pDB stays set and
    // the import can still write to the store.
    ClearManager(m_mgr);
    m_backup.reset(new dazBackup(&m_mgr));
    // Records 0..n-1, then records 0..9 again.
    Python(
        "import json; r=[{\"parent_path\":\"p\",\"task_type\":0,\"name\":\"f%d.mkv\" % i,"
        "\"url\":\"http://h/f%d.mkv\" % i,\"status\":2,\"file_size\":i,\"download_size\":0} for i "
        "in "
        "list(range(" +
        std::to_string(n) + "))+list(range(10))]; open(\"" + m_folder.file(dazBackup::kPlainName) +
        "\",\"w\").write(json.dumps({\"version\":\"1.1\",\"platform\":\"Mac\",\"records\":r}))");
    // The manager already holds record 7's task.
    dazTask* held =
        DazStoredTask(&m_mgr, 1, DAZ_TASK_TYPE_URL, m_folder.path() + "/p", "f7.mkv", 2);
    // Same type, folder and name as record 7, so the import has to treat that record as already
    // present.
    m_mgr.m_taskMap[1] = held;
    const int rowsBefore = Rows();
    ASSERT_EQ(0, m_backup->recovery(nullptr, 0, m_folder.path().c_str(), false));
    // For n = 10000, 9999 tasks are new and one was held; the ten repeated records add nothing.
    // The store gains only the new ones, hence n - 1 rows.
    EXPECT_EQ(static_cast<size_t>(n), m_mgr.m_taskMap.size());
    EXPECT_EQ(rowsBefore + n - 1, Rows());
    std::set<std::string> names;
    for (auto& e : m_mgr.m_taskMap)
      names.insert(daz_str_text(e.second->m_subInfo[0].daz_file_name));
    // As many names as tasks means that no record was restored twice in place of a lost one.
    EXPECT_EQ(static_cast<size_t>(n), names.size());
    for (auto& e : m_mgr.m_taskMap)
      EXPECT_TRUE(e.second->m_synchronised || e.second == held) << e.first;
  }
}

TEST_F(DazBackupTest, AFileNamingTooManyTasksIsRefused) {
  // One group record whose sub-task list alone passes the bound.
  std::string text =
      "{\"version\":\"1.1\",\"records\":[{\"task_type\":4,\"name\":\"g\",\"group_subtask\":[";
  // With the closing 0 the list has kMaxBackupTasks + 1 entries. They are bare numbers, not
  // sub-task records, and the file is refused all the same.
  for (size_t i = 0; i < dazBackup::kMaxBackupTasks; ++i) text += "0,";
  WriteFile(dazBackup::kPlainName, text + "0]}]}");
  EXPECT_EQ(111135, m_backup->loadBackupTaskInfo(m_folder.path().c_str()));
  EXPECT_TRUE(m_backup->loadedTasks().empty());
  EXPECT_EQ(111135, m_backup->recovery(nullptr, 0, m_folder.path().c_str(), false));
  EXPECT_TRUE(m_mgr.m_taskMap.empty());
}

// The import's index finds exactly the tasks the one-by-one duplicate test
// finds: its key agrees with daz_cmpTask on every pair of a table of tasks.
TEST_F(DazBackupTest, TaskKeysAgreeWithTheDuplicateTest) {
  // The tasks stay owned by this test. Each type adds eight, four for each of two folders, so
  // index 16 is the first group.
  std::vector<dazTask*> tasks;
  auto make = [&](uint32_t type, const std::string& dir, const std::string& name,
                  const std::string& url, const std::string& cid) {
    dazTask* t = DazStoredTask(&m_mgr, 100 + tasks.size(), type, dir, name, 2);
    daz_STR_DUP(&t->m_create_param->url, url.c_str());
    daz_STR_DUP(&t->m_create_param->cid_info.cid, cid.c_str());
    if (name.empty()) daz_STR_DUP(&t->m_subInfo[0].daz_file_name, "");
    tasks.push_back(t);
  };
  for (uint32_t type :
       {DAZ_TASK_TYPE_URL, DAZ_TASK_TYPE_CID, DAZ_TASK_TYPE_GROUP, DAZ_TASK_TYPE_HLS}) {
    for (const char* dir : {"/a", "/b"}) {
      make(type, dir, "f.mkv", "http://h/1", "C1");
      make(type, dir, "f.mkv", "http://h/2", "C2");
      make(type, dir, "g.mkv", "http://h/1", "C1");
      make(type, dir, "", "http://h/1", "C1");
    }
  }
  // Texts that a separator-joined key would confuse.
  make(DAZ_TASK_TYPE_URL, "/a/", "b", "http://h/1", "");
  // Joined with a slash, this task and the one before would both read "/a//b", although their
  // folders and names differ.
  make(DAZ_TASK_TYPE_URL, "/a", "/b", "http://h/1", "");
  for (dazTask* a : tasks) {
    for (dazTask* b : tasks) {
      std::string ka, kb;
      // A task for which keyOf gives no key must equal nothing, itself included, and daz_cmpTask
      // has to say the same.
      const bool keyed = dazTaskKeys::keyOf(a, &ka) && dazTaskKeys::keyOf(b, &kb);
      EXPECT_EQ(daz_cmpTask(a, b), keyed && ka == kb) << a->m_taskid << " " << b->m_taskid;
    }
  }
  // The manager's tasks and its groups' sub-tasks are known.
  m_mgr.m_taskMap[tasks[0]->m_taskid] = tasks[0];
  m_mgr.m_taskMap[tasks[16]->m_taskid] = tasks[16];  // a group
  m_mgr.m_groupMap[tasks[16]->m_taskid].push_back(tasks[1]);
  m_mgr.m_groupMap[999].push_back(tasks[2]);  // a list without its group
  // Built once the maps are filled, then asked about every task, held or not, and compared with
  // the search through the manager.
  dazTaskKeys known(&m_mgr);
  for (dazTask* t : tasks) EXPECT_EQ(known.contains(t), daz_isTaskExist(&m_mgr, t)) << t->m_taskid;
  // The maps are emptied before the tasks are deleted, otherwise TearDown would find dangling
  // pointers in the manager.
  m_mgr.m_taskMap.clear();
  m_mgr.m_groupMap.clear();
  for (dazTask* t : tasks) delete t;
}

}  // namespace
