// Renaming, moving and migrating task data on disk: hard links (equal inode
// numbers), path rules, failures that restore the records.
#include "task/daz_migrate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "task/daz_sqlite.h"
#include "task/daz_task.h"
#include "task/daz_task_manager.h"
#include "task/daz_test_util.h"

namespace {

// Gives 0 when nothing has the path, so comparing with the inode number of a file written earlier
// fails if the link was not made. lstat keeps a symbolic link from passing for the file it points
// to.
ino_t Inode(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}
bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
void Write(const std::string& path, const std::string& text = "data") {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Runs the real mover and a real store on temporary folders. The stop and start hooks only record
// the call and set the state, so no engine takes part and the tests write the data files
// themselves.
class DazMigrateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_db.reset(new dazSqlite(&m_mgr, m_store.file("daz_map.db")));
    ASSERT_EQ(0, m_db->createOrOpen());
    m_mgr.m_pDB = m_db.get();
    dazDataMover::Hooks hooks;
    // The recorded reasons let a test check both how often and why a task was stopped.
    hooks.stop = [this](dazTask* t, int32_t reason) {
      m_stops.push_back(reason);
      t->m_state = DAZ_TASK_STATE_STOPPED;
    };
    hooks.start = [this](dazTask* t) {
      ++m_starts;
      t->m_state = DAZ_TASK_STATE_RUNNING;
    };
    hooks.notifyUpload = [this](const std::string& n, const std::string& o, uint64_t) {
      m_uploads.push_back(o + " -> " + n);
    };
    hooks.nameChanged = [this](dazTask*) { ++m_events; };
    // The flag is read at each save, so a test can add its tasks first and make only the later
    // saves fail.
    hooks.save = [this](dazTask* t) { return m_failSave ? -1 : m_db->saveTaskToDB(t); };
    m_mover.reset(new dazDataMover(&m_mgr, hooks));
  }
  // The manager's m_pDB is a plain pointer to what m_db owns, and m_db is destroyed before m_mgr,
  // so it is cleared here once the tasks are gone.
  void TearDown() override {
    DazClearManager(m_mgr);
    m_mgr.m_pDB = nullptr;
  }
  std::string D(const std::string& rel) const { return m_root.path() + "/" + rel; }
  // A sub-task goes into its group's list and not into m_taskMap. The group itself is added with
  // group 0, as any single task is.
  dazTask* Add(uint64_t id, uint32_t type, const std::string& dir, const std::string& name,
               int32_t state, uint64_t group = 0) {
    dazTask* t = DazStoredTask(&m_mgr, id, type, dir, name, state, group);
    if (group) {
      m_mgr.m_groupMap[group].push_back(t);
    } else {
      m_mgr.m_taskMap[id] = t;
    }
    return t;
  }
  static std::string Path(dazTask* t) { return daz_str_text(t->m_create_param->download_path); }
  static std::string Name(dazTask* t) { return daz_str_text(t->m_subInfo[0].daz_file_name); }

  // Destruction runs from the last member back: the mover and the store, which both hold &m_mgr,
  // go before the manager, and the temporary folders go last.
  DazTempDir m_store, m_root;
  dazTaskManager m_mgr;
  std::unique_ptr<dazSqlite> m_db;
  std::unique_ptr<dazDataMover> m_mover;
  std::vector<int32_t> m_stops;
  int m_starts = 0, m_events = 0;
  bool m_failSave = false;
  std::vector<std::string> m_uploads;
};

TEST_F(DazMigrateTest, SingleTaskIsHardLinkedThenOldNamesGo) {
  mkdir(D("src").c_str(), 0700);
  mkdir(D("src/a").c_str(), 0700);
  Write(D("src/a/f.bin"));
  Write(D("src/a/.f.bin.js"));
  Write(D("src/a/.f.bin.tail"));
  ino_t data = Inode(D("src/a/f.bin")), cfg = Inode(D("src/a/.f.bin.js")),
        tail = Inode(D("src/a/.f.bin.tail"));
  dazTask* t = Add(1, DAZ_TASK_TYPE_URL, D("src/a"), "f.bin", DAZ_TASK_STATE_RUNNING);
  // The source is given with a trailing slash and the destination does not exist yet. The part
  // below the source is kept, so src/a becomes dst/a.
  ASSERT_EQ(0, m_mover->migrateDataForTask(1, D("src/"), D("dst"), ""));
  EXPECT_EQ(data, Inode(D("dst/a/f.bin")));
  EXPECT_EQ(cfg, Inode(D("dst/a/.f.bin.js")));
  EXPECT_EQ(tail, Inode(D("dst/a/.f.bin.tail")));
  EXPECT_FALSE(Exists(D("src/a"))) << "old names unlinked, empty folders removed";
  EXPECT_EQ(D("dst/a"), Path(t));
  EXPECT_EQ(std::vector<int32_t>{1012}, m_stops);
  EXPECT_EQ(1, m_starts) << "a running task is started again";
  std::map<uint64_t, dazTask*> stored;
  // Reading the rows back shows that the new path reached the store and not only the record in
  // memory. The loaded tasks are separate objects, which the test must delete.
  ASSERT_EQ(0, m_db->loadAllTask(m_db->mainDb(), stored));
  EXPECT_EQ(D("dst/a"), Path(stored[1]));
  for (auto& e : stored) delete e.second;
}

TEST_F(DazMigrateTest, PathRules) {
  mkdir(D("src").c_str(), 0700);
  mkdir(D("srcx").c_str(), 0700);
  Write(D("src/only.bin"));
  Write(D("srcx/s.bin"));
  dazTask* only = Add(1, DAZ_TASK_TYPE_URL, D("src"), "only.bin", DAZ_TASK_STATE_STOPPED);
  dazTask* sibling = Add(2, DAZ_TASK_TYPE_URL, D("srcx"), "s.bin", DAZ_TASK_STATE_STOPPED);
  // An empty source and a destination equal to the source both give -10, while an unknown task id
  // gives -3.
  EXPECT_EQ(-10, m_mover->migrateDataForTask(1, "", D("d"), ""));
  EXPECT_EQ(-10, m_mover->migrateDataForTask(1, D("src"), D("src"), ""));
  EXPECT_EQ(-3, m_mover->migrateDataForTask(9, D("src"), D("d"), ""));
  // A sibling whose name merely begins with the source's is not under it.
  EXPECT_EQ(0, m_mover->migrateDataForTask(2, D("src"), D("d"), ""));
  // A task outside the source counts as success, with its record and file left as they were.
  EXPECT_EQ(D("srcx"), Path(sibling));
  EXPECT_TRUE(Exists(D("srcx/s.bin")));
  // Only the data file exists: only it is linked, under the new name.
  ino_t data = Inode(D("src/only.bin"));
  EXPECT_EQ(0, m_mover->migrateDataForTask(1, D("src"), D("d"), "renamed.bin"));
  EXPECT_EQ(data, Inode(D("d/renamed.bin")));
  // A missing side file is no error, and no empty one is made in its place.
  EXPECT_FALSE(Exists(D("d/.renamed.bin.js")));
  EXPECT_EQ("renamed.bin", Name(only));

  std::string o, n;
  // Destination under the source, task already there: recursion refused.
  dazTask* deep = Add(3, DAZ_TASK_TYPE_URL, D("src/sub/x"), "x.bin", DAZ_TASK_STATE_STOPPED);
  // The task lies in src/sub/x, so moving src to src/sub would give src/sub/sub/x, one level
  // deeper on each run.
  EXPECT_EQ(-10, m_mover->makePathForMigrateTask(deep, D("src"), D("src/sub"), &o, &n));
  // Destination a parent of the source: migrated back up.
  EXPECT_EQ(0, m_mover->makePathForMigrateTask(deep, D("src/sub"), D("src"), &o, &n));
  // With src/sub as the source the remainder is x, which joined to src gives src/x. Only the paths
  // are worked out here: these folders are not on disk.
  EXPECT_EQ(D("src/sub/x"), o);
  EXPECT_EQ(D("src/x"), n);
}

TEST_F(DazMigrateTest, AllTasksGoOnPastAFailureAndReportIt) {
  mkdir(D("src").c_str(), 0700);
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) Write(D("src/") + name);
  Add(1, DAZ_TASK_TYPE_URL, D("src"), "a.bin", DAZ_TASK_STATE_STOPPED);
  Add(2, DAZ_TASK_TYPE_URL, D("src"), "b.bin", DAZ_TASK_STATE_STOPPED);
  Add(3, DAZ_TASK_TYPE_URL, D("src"), "c.bin", DAZ_TASK_STATE_STOPPED);
  // A folder in the place of b's new name: its link fails.
  mkdir(D("dst").c_str(), 0700);
  // A hard link cannot replace an existing name, so the empty folder is enough to make b fail
  // while a and c go through.
  mkdir(D("dst/b.bin").c_str(), 0700);
  std::list<std::pair<int32_t, uint64_t>> errors;
  // The call as a whole gives -30, and the list holds the task's own code, -28 for the failed
  // link.
  EXPECT_EQ(-30, m_mover->migrateDataForTasks(D("src"), D("dst"), &errors));
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(std::make_pair(-28, (uint64_t)2), errors.front());
  EXPECT_TRUE(Exists(D("dst/a.bin")));
  EXPECT_TRUE(Exists(D("dst/c.bin")));
  EXPECT_TRUE(Exists(D("src/b.bin")));
  // The failed task must still point at the place where its file is.
  EXPECT_EQ(D("src"), Path(m_mgr.m_taskMap[2]));
  EXPECT_TRUE(Exists(D("src"))) << "the source stays";
}

TEST_F(DazMigrateTest, FailedSaveRemovesTheNewLinks) {
  mkdir(D("src").c_str(), 0700);
  Write(D("src/a.bin"));
  dazTask* t = Add(1, DAZ_TASK_TYPE_URL, D("src"), "a.bin", DAZ_TASK_STATE_STOPPED);
  m_failSave = true;
  // A failed save gives -29, unlike the -28 of a failed link. The links exist by then, so the new
  // name must be taken away again and the old one kept.
  EXPECT_EQ(-29, m_mover->migrateDataForTask(1, D("src"), D("dst"), ""));
  EXPECT_FALSE(Exists(D("dst/a.bin")));
  EXPECT_TRUE(Exists(D("src/a.bin")));
  EXPECT_EQ(D("src"), Path(t));
}

TEST_F(DazMigrateTest, GroupAndHlsTasksMoveTheirFolders) {
  mkdir(D("src").c_str(), 0700);
  mkdir(D("src/grp").c_str(), 0700);
  mkdir(D("src/grp/sub").c_str(), 0700);
  Write(D("src/grp/one.bin"));
  Write(D("src/grp/sub/two.bin"));
  // A group's folder is its path joined with its name, here src/grp. After the move the group's
  // own path is therefore dst, while its sub-tasks get dst/grp and dst/grp/sub.
  Add(10, DAZ_TASK_TYPE_GROUP, D("src"), "grp", DAZ_TASK_STATE_STOPPED);
  dazTask* one = Add(11, DAZ_TASK_TYPE_URL, D("src/grp"), "one.bin", DAZ_TASK_STATE_STOPPED, 10);
  dazTask* two =
      Add(12, DAZ_TASK_TYPE_URL, D("src/grp/sub"), "two.bin", DAZ_TASK_STATE_STOPPED, 10);
  mkdir(D("src/hls").c_str(), 0700);
  mkdir(D("src/hls/seg").c_str(), 0700);
  // The HLS task records only the folder name hls, so the playlist, the segments and their side
  // files have to be found by walking the folder.
  Write(D("src/hls/index.m3u8"));
  Write(D("src/hls/seg/0.ts"));
  Write(D("src/hls/seg/.0.ts.js"));
  ino_t seg = Inode(D("src/hls/seg/0.ts"));
  Add(20, DAZ_TASK_TYPE_HLS, D("src"), "hls", DAZ_TASK_STATE_STOPPED);
  std::list<std::pair<int32_t, uint64_t>> errors;
  ASSERT_EQ(0, m_mover->migrateDataForTasks(D("src"), D("dst"), &errors));
  EXPECT_TRUE(Exists(D("dst/grp/one.bin")));
  EXPECT_TRUE(Exists(D("dst/grp/sub/two.bin")));
  EXPECT_EQ(D("dst/grp"), Path(one));
  EXPECT_EQ(D("dst/grp/sub"), Path(two));
  EXPECT_EQ(D("dst"), Path(m_mgr.m_taskMap[10]));
  EXPECT_EQ(seg, Inode(D("dst/hls/seg/0.ts")));
  EXPECT_TRUE(Exists(D("dst/hls/seg/.0.ts.js")));
  EXPECT_TRUE(Exists(D("dst/hls/index.m3u8")));
  EXPECT_FALSE(Exists(D("src"))) << "an emptied source is removed";
}

TEST_F(DazMigrateTest, RenameRules) {
  mkdir(D("d").c_str(), 0700);
  Write(D("d/done.bin"));
  Write(D("d/.done.bin.js"));
  dazTask* done = Add(1, DAZ_TASK_TYPE_URL, D("d"), "done.bin", DAZ_TASK_STATE_SUCCEEDED);
  Add(2, DAZ_TASK_TYPE_URL, D("d"), "run.bin", DAZ_TASK_STATE_RUNNING);
  // This task is in another folder and has no file, yet its name is refused to task 1 below: the
  // check covers the names of other tasks as well as the disk.
  Add(3, DAZ_TASK_TYPE_URL, D("elsewhere"), "busy.bin", DAZ_TASK_STATE_STOPPED);
  Add(4, DAZ_TASK_TYPE_URL, D("d"), "gone.bin",
      DAZ_TASK_STATE_SUCCEEDED);  // its file no longer exists
  EXPECT_EQ(-26, m_mover->renameForTask(1, nullptr));
  EXPECT_EQ(-3, m_mover->renameForTask(99, "x"));
  EXPECT_EQ(-6013, m_mover->renameForTask(2, "x"));
  EXPECT_EQ(-6014, m_mover->renameForTask(1, "busy.bin"));
  Write(D("d/taken.bin"));
  // No task owns this file. Its presence in the folder is enough for the refusal.
  EXPECT_EQ(-6014, m_mover->renameForTask(1, "taken.bin"));
  EXPECT_TRUE(Exists(D("d/done.bin")));
  // Task 4 has succeeded but its file is gone, so its name does not block the rename. A counter
  // goes in before the extension instead: gone.bin becomes gone(1).bin.
  ASSERT_EQ(0, m_mover->renameForTask(1, "gone.bin"));
  EXPECT_EQ("gone(1).bin", Name(done));
  EXPECT_TRUE(Exists(D("d/gone(1).bin")));
  EXPECT_TRUE(Exists(D("d/.gone(1).bin.js")));
  EXPECT_FALSE(Exists(D("d/done.bin")));
  // The refused attempts above sent no event, so the count is 1 and not more.
  EXPECT_EQ(1, m_events);
  ASSERT_EQ(1u, m_uploads.size());
  EXPECT_EQ(D("d/done.bin") + " -> " + D("d/gone(1).bin"), m_uploads[0]);
}

TEST_F(DazMigrateTest, MoveAcrossFileSystemsFailsAndRestores) {
  struct stat a, b;
  // The move can fail in the wanted way only between different devices, so the test is skipped
  // where both paths share one.
  if (stat("/dev/shm", &b) != 0 || stat(m_root.path().c_str(), &a) != 0 || a.st_dev == b.st_dev ||
      access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second file system (tmpfs at /dev/shm) to move across";
  }
  char tmpl[] = "/dev/shm/daz_move_XXXXXX";
  std::string target = mkdtemp(tmpl);
  mkdir(D("d").c_str(), 0700);
  Write(D("d/big.bin"));
  dazTask* t = Add(1, DAZ_TASK_TYPE_URL, D("d"), "big.bin", DAZ_TASK_STATE_RUNNING);
  EXPECT_EQ(-26, m_mover->moveDirForTask(1, target.c_str()));
  EXPECT_EQ(D("d"), Path(t));
  EXPECT_EQ("big.bin", Name(t));
  EXPECT_EQ(DAZ_TASK_STATE_STOPPED, t->m_state) << "left stopped";
  // The task was running before the move, but a failed move does not start it again.
  EXPECT_EQ(0, m_starts);
  EXPECT_TRUE(Exists(D("d/big.bin")));
  // The target lies outside m_root, so the fixture's temporary folders do not cover it.
  daz_removeAll(target.c_str());
  // Within one file system the move succeeds and restarts the task.
  t->m_state = DAZ_TASK_STATE_RUNNING;
  mkdir(D("e").c_str(), 0700);
  EXPECT_EQ(0, m_mover->moveDirForTask(1, D("e").c_str()));
  EXPECT_TRUE(Exists(D("e/big.bin")));
  // The count is still 1 in total, as the failed move added nothing.
  EXPECT_EQ(1, m_starts);
}

}  // namespace
