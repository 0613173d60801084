// The task manager's store synchronisation, start-up repair and creation of
// tasks, groups and combined groups, on the recording QJ fake.
#include "task/daz_task_manager.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "common/daz_common_settings.h"

#include "task/daz_manager_test_util.h"
#include "task/daz_sqlite.h"
#include "task/daz_task_id_mark.h"
#include "utility/pal_fs.h"
#include "utility/slog_capture.h"

namespace {

using Sync = DazManagerTest;

// A store write that fails at tick 7 holds every further write back through
// tick 10; at tick 11 the unsynchronised task is written again.
TEST_F(Sync, FailedWriteCoolsDownForThreeTicks) {
  uint64_t id = AddUrl("a.bin");
  m_mgr.stopTask(&id, 1, 0);
  for (int i = 0; i < 6; ++i) m_mgr.update();
  dazTask* t = Task(id);
  ASSERT_TRUE(t->m_synchronised);
  m_mgr.m_pDB->close();
  t->m_synchronised = false;
  m_mgr.update();  // tick 7: the write fails
  EXPECT_EQ(7, m_mgr.failTick());
  ASSERT_EQ(0, m_mgr.m_pDB->createOrOpen());
  struct {
    int tick;
    bool synchronised;
  } table[] = {{8, false}, {9, false}, {10, false}, {11, true}, {12, true}};
  for (auto& row : table) {
    SLogCapture log;
    m_mgr.update();
    ASSERT_EQ(row.tick, m_mgr.updateTick());
    EXPECT_EQ(row.synchronised, t->m_synchronised) << "tick " << row.tick;
    EXPECT_EQ(row.synchronised ? 0 : 1, log.Count("save op cooling down")) << "tick " << row.tick;
  }
  EXPECT_EQ(0, m_mgr.failTick());
}

TEST_F(Sync, FailureBeforeTheFirstTickStartsNoCoolDown) {
  uint64_t id = AddUrl("a.bin");
  m_mgr.m_pDB->close();
  EXPECT_NE(0, m_mgr.SaveTaskToDB(Task(id)));
  EXPECT_EQ(0, m_mgr.failTick());
  ASSERT_EQ(0, m_mgr.m_pDB->createOrOpen());
  EXPECT_EQ(0, m_mgr.SaveTaskToDB(Task(id)));
}

// A running, synchronised task is written every tenth tick only.
TEST_F(Sync, RunningTasksAreWrittenEveryTenthTick) {
  uint64_t id = AddUrl("a.bin");
  ASSERT_EQ(DAZ_TASK_STATE_RUNNING, Task(id)->m_state);
  Engine(id, QJ_TASK_RUNNING);
  std::vector<int> written;
  for (int i = 0; i < 30; ++i) {
    SLogCapture log;
    m_mgr.update();
    if (log.Count("taskid:" + std::to_string(id) + "\n, type=") > 0)
      written.push_back(m_mgr.updateTick());
  }
  EXPECT_EQ((std::vector<int>{10, 20, 30}), written);
}

// Start-up repair: waiting and running tasks are stopped (running ones
// started again with the restart flag); successful single tasks whose file
// is gone are marked missing, groups keep success.
TEST_F(Sync, StartUpRepairsStates) {
  uint64_t waiting = AddUrl("w.bin"), running = AddUrl("r.bin"), done = AddUrl("d.bin");
  uint64_t kept = AddUrl("k.bin");
  uint64_t group = AddGroup("G", {"s1.bin"});
  std::string keptFile = m_dir.file(Name(kept));
  FILE* f = fopen(keptFile.c_str(), "w");
  ASSERT_NE(nullptr, f);
  fclose(f);
  struct {
    uint64_t id;
    daz_task_state stored, plain, restarted;
  } table[] = {
      {waiting, 0, 2, 2}, {running, 1, 2, 1}, {done, 3, 5, 5}, {kept, 3, 3, 3}, {group, 3, 3, 3},
  };
  for (auto& row : table) {
    Task(row.id)->m_state = row.stored;
    ASSERT_EQ(0, m_mgr.SaveTaskToDB(Task(row.id)));
  }
  for (bool restart : {false, true}) {
    QjFake::get().reset();
    dazTaskManager next;
    Init(next, restart);
    for (auto& row : table)
      EXPECT_EQ(restart ? row.restarted : row.plain, next.getTaskFromId(row.id)->m_state)
          << "id " << row.id << " restart " << restart;
    EXPECT_EQ(restart ? 1 : 0, QjFake::get().count("QJCreateP2spTask"));
    next.m_pDB->close();
  }
}

// Start-up clears the save temporaries a killed run left beside the stored
// tasks' own files (URL, group sub-task, HLS folder); lookalikes stay: other
// names, five or seven characters, a folder, a data file's name, and a save
// begun after start-up.
TEST_F(Sync, StartUpRemovesLeftSaveTemporaries) {
  const uint64_t url = AddUrl("a.bin");
  const uint64_t group = AddGroup("G", {"s1.bin"});
  daz_create_task_param req = DazUrlRequest(m_dir.path(), "http://127.0.0.1/h.m3u8", "movie");
  req.type = DAZ_TASK_TYPE_HLS;
  daz_create_task_param* copy = dazTask::CreateParamDup(&req);
  uint64_t hls = 0;
  ASSERT_EQ(0, m_mgr.createTask(copy, &hls, 0));
  const std::string urlFile = Task(url)->getFullName(0, false);
  const std::string subFile = Subs(group).front()->getFullName(0, false);
  const std::string hlsDir = Task(hls)->getFullName(0, false);
  ASSERT_EQ(0, mkdir(hlsDir.c_str(), 0700));
  mkdir(subFile.substr(0, subFile.rfind('/')).c_str(), 0700);  // the group's folder
  auto config = [](const std::string& file) {
    const size_t sep = file.rfind('/');
    return file.substr(0, sep + 1) + "." + file.substr(sep + 1) + ".js";
  };
  const std::vector<std::string> gone = {
      config(urlFile) + ".Ab12Z9",   config(urlFile) + ".000000",
      config(subFile) + ".qQ7xYz",   config(hlsDir) + ".Kd83Lm",
      hlsDir + "/hls.cfg.Qw12Er",    hlsDir + "/hls.cfg.bak.Rt56Yu",
      hlsDir + "/index.m3u8.Zx98Cv", hlsDir + "/index.m3u8.bak.Mn45Bv"};
  const std::vector<std::string> kept = {
      config(urlFile) + ".Ab12Z",         config(urlFile) + ".Ab12Z90", config(urlFile) + ".Ab-2Z9",
      m_dir.file(".other.bin.js.Ab12Z9"), urlFile + ".Ab12Z9",          hlsDir + "/seg0.ts.Ab12Z9",
      hlsDir + "/sub.m3u8.Ab12Z9"};
  const std::string folder = config(urlFile) + ".Fo1der";
  const std::string fresh = config(urlFile) + ".Nw0Sav";
  // What a killed run left is older than this start-up; a save under way
  // after it is newer.
  auto plant = [](const std::string& path, time_t shift) {
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, f) << path;
    fclose(f);
    timespec times[2] = {{time(nullptr) + shift, 0}, {time(nullptr) + shift, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0)) << path;
  };
  for (const auto& path : gone) plant(path, -30);
  for (const auto& path : kept) plant(path, -30);
  plant(fresh, 60);
  ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
  for (uint64_t id : {url, group, hls}) ASSERT_EQ(0, m_mgr.SaveTaskToDB(Task(id)));

  dazTaskManager next;
  Init(next);
  next.uninit();  // waits for the sweep
  for (const auto& path : gone) EXPECT_NE(0, access(path.c_str(), F_OK)) << path << " left";
  for (const auto& path : kept) EXPECT_EQ(0, access(path.c_str(), F_OK)) << path << " removed";
  EXPECT_EQ(0, access(fresh.c_str(), F_OK)) << "a save under way lost its temporary";
  struct stat st {};
  EXPECT_TRUE(stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

// A repaired store is loaded again; the old objects' engine tasks are
// stopped and released first, so no file keeps a second writer.
TEST_F(Sync, RecoveredStoreLeavesNoEngineTaskOfDroppedObjects) {
  uint64_t id = AddUrl("a.bin");
  uint64_t etid = Task(id)->m_subInfo->etid;
  ASSERT_NE(0u, etid);
  auto saved = dazTaskManager::s_storeRecover;
  dazTaskManager::s_storeRecover = [](dazSqlite*, const std::string&) { return -1; };
  EXPECT_EQ(-1, m_mgr.tryRecoverDB());  // a failed repair drops nothing
  EXPECT_EQ(0, QjFake::get().count("QJReleaseTask"));
  dazTaskManager::s_storeRecover = saved;
  // The store's own repair of a sound store.
  EXPECT_EQ(0, m_mgr.tryRecoverDB());
  EXPECT_EQ(1, QjFake::get().count("QJStopTaskWithReason " + std::to_string(etid) + " 1010"));
  EXPECT_EQ(1, QjFake::get().count("QJReleaseTask " + std::to_string(etid)));
  // The reloaded task that ran goes on under an engine task of its own.
  ASSERT_NE(nullptr, m_mgr.getTaskFromId(id));
  EXPECT_EQ(DAZ_TASK_STATE_RUNNING, m_mgr.getTaskFromId(id)->m_state);
  EXPECT_NE(0u, m_mgr.getTaskFromId(id)->m_subInfo->etid);
  EXPECT_NE(etid, m_mgr.getTaskFromId(id)->m_subInfo->etid);
}

TEST_F(Sync, ReleaseLogFolderIsPrivate) {
  EXPECT_EQ(0, m_mgr.setReleaseLog(1, "", 0, 0));
  EXPECT_EQ(1,
            QjFake::get().count("QJSetReleaseLog 1 " + m_dir.file("daz_log/server.log") + " 2 10"));
  struct stat st;
  ASSERT_EQ(0, stat(m_dir.file("daz_log").c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  EXPECT_EQ(-1, m_mgr.setReleaseLog(2, "", 0, 0));
  QjFake::get().script("QJSetReleaseLog", QJ_API_PARAM_ERROR);
  EXPECT_EQ(DAZ_ERR_RELEASE_LOG, m_mgr.setReleaseLog(0, "", 0, 0));
}

using Create = DazManagerTest;

TEST_F(Create, IdsStartAtTwoAndFollowTheStore) {
  EXPECT_EQ(2u, AddUrl("a.bin"));
  m_mgr.initTaskId(41);
  EXPECT_EQ(42u, AddUrl("b.bin"));
  m_mgr.initTaskId(7);
  EXPECT_EQ(43u, AddUrl("c.bin"));
}

// The states of the rows in the main store, by id.
std::map<uint64_t, int> StoredStates(const std::string& file) {
  std::map<uint64_t, int> states;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "select taskid, state from daz_task", -1, &stmt, nullptr) ==
        SQLITE_OK)
      while (sqlite3_step(stmt) == SQLITE_ROW)
        states[(uint64_t)sqlite3_column_int64(stmt, 0)] = sqlite3_column_int(stmt, 1);
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return states;
}

// An id answered once is never answered again: not after its row was
// deleted, nor after a restart that finds fewer rows than ids handed out.
TEST_F(Create, IdsAreNeverHandedOutTwice) {
  const uint64_t a = AddUrl("a.bin"), b = AddUrl("b.bin");
  ASSERT_EQ(a + 1, b);
  m_mgr.deleteTask(&b, 1);
  EXPECT_EQ(b + 1, AddUrl("c.bin"));
  const uint64_t c = b + 1;
  m_mgr.deleteTask(&c, 1);
  struct stat before {};
  ASSERT_EQ(0, stat(m_dir.file("daz_task_id").c_str(), &before));
  m_mgr.uninit();
  // The lower mark is the same file, its text as long as before (leading
  // zeros), and reads back as the last id.
  struct stat settled {};
  ASSERT_EQ(0, stat(m_dir.file("daz_task_id").c_str(), &settled));
  EXPECT_EQ(before.st_ino, settled.st_ino);
  EXPECT_EQ(before.st_size, settled.st_size);
  dazTaskIdMark read;
  read.open(m_dir.path());
  EXPECT_EQ(c, read.mark());
  Init(m_mgr);
  EXPECT_EQ(1u, StoredStates(m_dir.file("daz_map.db")).size());
  // A clean shut-down settles the mark on the last id: the next follows it.
  const uint64_t d = AddUrl("d.bin");
  EXPECT_EQ(c + 1, d);
  // The mark is the user's alone, like the store beside it.
  struct stat st {};
  ASSERT_EQ(0, stat(m_dir.file("daz_task_id").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
}

// A shut-down does not wait for the lowered mark's write (behind a busy
// disk it waited 100-300 ms); the next start waits for it and goes on right
// after the last id.
TEST_F(Create, TheLoweredMarkIsWrittenBesideTheShutDownAndTheNextStartWaitsForIt) {
  const uint64_t a = AddUrl("a.bin");
  const std::string markFile = m_dir.file("daz_task_id");
  auto readText = [](const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string higher = readText(markFile);
  // 1: the write waits; 2: let go; 3: never let go (the shut-down waited).
  static std::atomic<int> s_stage;
  s_stage = 0;
  dazTaskIdMark::s_beforeSettleWrite = [] {
    s_stage = 1;
    for (int i = 0; i < 60000 && s_stage.load() != 2; ++i) usleep(1000);
    if (s_stage.load() != 2) s_stage = 3;
  };
  m_mgr.uninit();
  for (int i = 0; i < 60000 && s_stage.load() == 0; ++i) usleep(1000);
  EXPECT_EQ(1, s_stage.load()) << "the shut-down returned while the write waited";
  EXPECT_EQ(higher, readText(markFile));
  std::atomic<bool> opened{false};
  uint64_t mark = 0;
  std::thread start([&] {
    dazTaskIdMark read;
    read.open(m_dir.path());
    mark = read.mark();
    opened = true;
  });
  usleep(50000);
  EXPECT_FALSE(opened.load()) << "an open waits for the write";
  s_stage = 2;
  start.join();
  dazTaskIdMark::s_beforeSettleWrite = nullptr;
  EXPECT_EQ(a, mark);
  Init(m_mgr);
  EXPECT_EQ(a + 1, AddUrl("b.bin"));
}

// A mark that cannot be written refuses the creation: an id the next start
// could hand out again is never answered. The answer says a full disk when
// that is why.
TEST_F(Create, UnwrittenIdMarkRefusesTheTask) {
  const uint64_t a = AddUrl("a.bin");
  // The next id is past the block the mark covers.
  m_mgr.initTaskId(a + dazTaskIdMark::kBlock - 1);
  auto write = dazTaskIdMark::s_write;
  static int s_failure;
  const struct {
    int failure;
    int32_t answer;
  } cases[] = {{EIO, DAZ_ERR_PARAM}, {ENOSPC, DAZ_ERR_NO_SPACE}, {EDQUOT, DAZ_ERR_NO_SPACE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(strerror(c.failure));
    s_failure = c.failure;
    dazTaskIdMark::s_write = [](const std::string&, uint64_t) {
      errno = s_failure;
      return false;
    };
    int32_t err = 0;
    EXPECT_EQ(0u, AddUrl("b.bin", DAZ_FROM_TYPE_DOWNLOAD, "", &err));
    EXPECT_EQ(c.answer, err);
    EXPECT_EQ(1u, m_mgr.getTaskCount());
  }
  dazTaskIdMark::s_write = write;
  EXPECT_EQ(a + dazTaskIdMark::kBlock, AddUrl("b.bin"));
  // A start that finds the mark ahead of the rows (as after a kill) goes on
  // past the mark.
  const uint64_t b = a + dazTaskIdMark::kBlock;
  m_mgr.deleteTask(&b, 1);
  const uint64_t mark = dazTaskIdMark::kBlock * 4;
  ASSERT_TRUE(dazTaskIdMark::s_write(m_dir.file("daz_task_id"), mark));
  dazTaskManager other;
  Init(other);
  daz_create_task_param req = DazUrlRequest(m_dir.path(), "http://127.0.0.1/other", "c.bin");
  daz_create_task_param* copy = dazTask::CreateParamDup(&req);
  uint64_t c = 0;
  ASSERT_EQ(0, other.createTask(copy, &c, 0));
  EXPECT_EQ(mark + 1, c);
  other.uninit();
}

// A batch reserves the ids of all its tasks with one mark on disk (a batch
// of thousands wrote, and synced, a mark per 1,024 ids); every id handed
// out is under the mark.
TEST_F(Create, ABatchWritesTheIdMarkOnce) {
  m_mgr.setMaxRunningTaskCount(DAZ_FROM_TYPE_DOWNLOAD, 0);
  auto write = dazTaskIdMark::s_write;
  static std::vector<uint64_t> s_marks;
  s_marks.clear();
  dazTaskIdMark::s_write = [](const std::string&, uint64_t mark) {
    s_marks.push_back(mark);
    return true;
  };
  const uint32_t count = 3 * dazTaskIdMark::kBlock;
  m_mgr.beginCreateBatch(count);
  uint64_t last = 0;
  for (uint32_t i = 0; i < count; ++i) last = AddUrl("b" + std::to_string(i) + ".bin");
  m_mgr.endCreateBatch();
  dazTaskIdMark::s_write = write;
  ASSERT_EQ(1u, s_marks.size());
  EXPECT_GE(s_marks[0], last);
  EXPECT_EQ(count + 0u, m_mgr.getTaskCount());
}

// Shut-down stops every running and waiting task. The rows of those that
// ran are written (stopped, with their progress); a waiting task's stored
// row stays as it is, since loading takes a stored waiting task for a
// stopped one: after the next start every task is stopped either way.
TEST_F(Create, ShutDownStoresEveryTaskStopped) {
  std::vector<uint64_t> ids;
  for (int i = 0; i < 50; ++i) ids.push_back(AddUrl("f" + std::to_string(i) + ".bin"));
  std::set<uint64_t> ran;
  for (uint64_t id : ids)
    if (Task(id)->m_state == DAZ_TASK_STATE_RUNNING) ran.insert(id);
  EXPECT_GT(ran.size(), 0u);
  EXPECT_LT(ran.size(), ids.size());
  m_mgr.uninit();
  auto states = StoredStates(m_dir.file("daz_map.db"));
  ASSERT_EQ(ids.size(), states.size());
  for (uint64_t id : ids)
    EXPECT_EQ(ran.count(id) ? DAZ_TASK_STATE_STOPPED : DAZ_TASK_STATE_WAITING, states[id]) << id;
  Init(m_mgr);
  EXPECT_EQ(ids.size(), m_mgr.getTaskCount());
  for (uint64_t id : ids) EXPECT_EQ(DAZ_TASK_STATE_STOPPED, Task(id)->m_state) << id;
}

TEST_F(Create, RefusalsAndDummyUrls) {
  daz_set_config_param config{};
  config.allow_all_resource = 1;
  config.allow_type_1 = config.allow_type_2 = config.allow_type_3 = 1;  // URL tasks not allowed
  m_mgr.setConfig(config, {"exe"});
  int32_t err = 0;
  EXPECT_EQ(0u, AddUrl("a.bin", 1, "", &err));
  EXPECT_EQ(DAZ_ERR_TYPE_NOT_ALLOWED, err);
  config.allow_type_0 = 1;
  m_mgr.setConfig(config, {"exe"});
  struct {
    const char* name;
    int32_t fromType;
    int32_t expected;
  } table[] = {{"a.EXE", 1, DAZ_ERR_SUFFIX_REFUSED},
               {"a", 1, 0},
               {"a.", 1, 0},
               {"", 1, 0},
               {"b.mkv", 0, DAZ_ERR_PARAM}};
  for (auto& row : table) {
    AddUrl(row.name, row.fromType, "", &err);
    EXPECT_EQ(row.expected, err) << row.name;
  }
  // A dummy sub-task URL skips every check.
  config.allow_type_0 = 0;
  m_mgr.setConfig(config, {"exe"});
  EXPECT_NE(0u, AddUrl("x.exe", 0, "http://h/grouptask/dumny/subgrouptask/1", &err));
  EXPECT_EQ(0, err);
  EXPECT_NE(0u, AddUrl("y.exe", 0, std::string(kDazDummyUrlPrefix) + "/2", &err));
}

TEST_F(Create, GroupKeepsTheSubTasksThatCouldBeCreated) {
  m_mgr.setConfig(daz_set_config_param{1, 0, nullptr, 1, 1, 1, 1}, {"exe"});
  SLogCapture log;
  int32_t err = 0;
  uint64_t group = AddGroup("Show", {"a.mkv", "b.exe", "c.mkv"}, &err);
  ASSERT_NE(0u, group);
  auto& subs = Subs(group);
  ASSERT_EQ(2u, subs.size());
  EXPECT_EQ(100u + 300u, Task(group)->m_file_size);
  EXPECT_EQ(1, log.Count("errCount=1"));
  uint64_t firstEtid = subs.front()->m_subInfo->etid;
  EXPECT_EQ(1, QjFake::get().count("QJStatExternalInfo " + std::to_string(firstEtid) +
                                   " 0 CreateGroupTaskCount=2"));
  for (dazTask* sub : subs) {
    EXPECT_EQ(group, sub->m_group_taskid);
    EXPECT_EQ(1u, sub->m_subInfo->is_select);
    EXPECT_EQ(m_dir.file("Show"), daz_str_text(sub->m_create_param->download_path));
  }
}

TEST_F(Create, GroupWithNoSubTaskLeavesNothing) {
  m_mgr.setConfig(daz_set_config_param{1, 0, nullptr, 1, 1, 1, 1}, {"exe"});
  int32_t err = 0;
  EXPECT_EQ(0u, AddGroup("Bad", {"a.exe", "b.exe"}, &err));
  EXPECT_EQ(DAZ_ERR_GROUP_CREATE_2, err);
  uint64_t other = AddGroup("Other", {"o.mkv"});
  std::string taken = daz_str_text(Subs(other).front()->m_create_param->url);
  // The last failure is a URL already held by a group sub-task.
  EXPECT_EQ(0u, AddGroup("Twin", {"a.exe", "t.mkv"}, &err, {"http://h/x", taken}));
  EXPECT_EQ(DAZ_ERR_TASK_EXIST, err);
  EXPECT_EQ(1u, m_mgr.m_taskMap.size());
  EXPECT_EQ(1u, m_mgr.m_groupMap.size());
  EXPECT_FALSE(pal_dir_exist(m_dir.file("Bad").c_str()));
  EXPECT_EQ(1, QjFake::get().count("QJClearTaskFile " + m_dir.file("Twin")));
  m_mgr.setConfig(daz_set_config_param{1, 0, nullptr, 1, 1, 0, 1}, {});
  EXPECT_EQ(0u, AddGroup("NoGroups", {"n.mkv"}, &err));
  EXPECT_EQ(DAZ_ERR_TYPE_NOT_ALLOWED, err);
  uint64_t ids[] = {AddUrl("c.mkv")};
  daz_combine_group_task_param combine{ids, 1, DazKeep("C"), DazKeep(m_dir.path()),
                                       DAZ_FROM_TYPE_DOWNLOAD};
  uint64_t id = 0;
  EXPECT_EQ(DAZ_ERR_TYPE_NOT_ALLOWED, m_mgr.createTask(&combine, &id));
}

TEST_F(Create, SubTaskPathsJoinTheGroupFolder) {
  uint64_t group = AddGroup("show", {"e1.mkv", "e2.mkv"}, nullptr, {}, {"/season1", ""});
  auto it = Subs(group).begin();
  EXPECT_EQ(m_dir.file("show/season1"), daz_str_text((*it)->m_create_param->download_path));
  EXPECT_EQ(m_dir.file("show"), daz_str_text((*++it)->m_create_param->download_path));
  struct {
    const char *dir, *name, *joined;
  } table[] = {{"/dl/", "a", "/dl/a"}, {"/dl", "a", "/dl/a"}, {".", "a", "a"},   {"/./", "a", "a"},
               {"dl/", "a", "dl//a"},  {"/dl", "/x", "/x"},   {"/dl", "", "/dl"}};
  for (auto& row : table)
    EXPECT_EQ(row.joined, m_mgr.getRelativeFileName(row.dir, row.name)) << row.dir;
}

TEST_F(Create, ConflictingNamesAreNumbered) {
  m_mgr.setMaxRunningTaskCount(DAZ_FROM_TYPE_DOWNLOAD, 0);
  EXPECT_EQ("movie.mkv", Name(AddUrl("movie.mkv")));
  EXPECT_EQ("movie(1).mkv", Name(AddUrl("movie.mkv")));
  EXPECT_EQ("movie(2).mkv", Name(AddUrl("movie.mkv")));
  AddUrl("notes.");
  EXPECT_EQ("notes(1).", Name(AddUrl("notes.")));
  AddGroup("show", {"a.mkv"});
  uint64_t second = AddGroup("show", {"b.mkv"});
  EXPECT_EQ("show(1)", daz_str_text(Task(second)->m_create_param->file_name));
}

// Names taken by files on disk are passed over alike whether the tasks are
// made one by one, in one batch (which reads each folder once) or in
// batches of one (which look at the disk).
TEST_F(Create, NamesTakenOnDiskAreNumberedPastInABatchAsOneByOne) {
  m_mgr.setMaxRunningTaskCount(DAZ_FROM_TYPE_DOWNLOAD, 0);
  for (const int mode : {0, 1, 2}) {
    const bool batch = mode == 1;
    SCOPED_TRACE(mode == 0 ? "one by one" : batch ? "batch" : "batches of one");
    const std::string dir = m_dir.path() + "/" + std::to_string(mode);
    ASSERT_EQ(0, mkdir(dir.c_str(), 0700));
    for (const char* file : {"a.bin", "b(1).bin"}) {
      const int fd = open((dir + "/" + file).c_str(), O_WRONLY | O_CREAT, 0600);
      ASSERT_GE(fd, 0);
      close(fd);
    }
    if (batch) m_mgr.beginCreateBatch();
    std::vector<std::string> names;
    for (const char* name : {"a.bin", "b.bin", "b.bin", "c.bin"}) {
      if (mode == 2) m_mgr.beginCreateBatch(1);
      names.push_back(Name(AddUrl(name, DAZ_FROM_TYPE_DOWNLOAD, "", nullptr, dir)));
      if (mode == 2) m_mgr.endCreateBatch();
    }
    if (batch) m_mgr.endCreateBatch();
    // (The second b.bin is first b(1).bin for the other task, then numbered
    // again for the file on disk.)
    EXPECT_EQ((std::vector<std::string>{"a(1).bin", "b.bin", "b(1)(1).bin", "c.bin"}), names);
  }
}

// Past the hundredth candidate the counting goes on, so no two tasks share
// a data file.
TEST_F(Create, HundredAndOneSameNamesGetDistinctFiles) {
  m_mgr.setMaxRunningTaskCount(DAZ_FROM_TYPE_DOWNLOAD, 0);
  std::set<std::string> names;
  for (int i = 0; i < 101; ++i) names.insert(Name(AddUrl("clip.mp4")));
  EXPECT_EQ(101u, names.size());
  EXPECT_EQ(1u, names.count("clip(100).mp4"));
}

TEST_F(Create, CombineMovesExistingTasksIntoANewGroup) {
  m_mgr.initTaskId(4);
  uint64_t five = AddUrl("5.bin");
  m_mgr.initTaskId(6);
  uint64_t seven = AddUrl("7.bin");
  ASSERT_EQ(5u, five);
  ASSERT_EQ(7u, seven);
  m_mgr.stopTask(&seven, 1, 0);
  uint64_t ids[] = {7, 99, 5};
  daz_combine_group_task_param req{ids, 3, DazKeep("Both"), DazKeep(m_dir.path()),
                                   DAZ_FROM_TYPE_DOWNLOAD};
  uint64_t group = 0;
  ASSERT_EQ(0, m_mgr.createTask(&req, &group));
  std::vector<uint64_t> order;
  for (dazTask* sub : Subs(group)) order.push_back(sub->m_taskid);
  EXPECT_EQ((std::vector<uint64_t>{7, 5}), order);
  EXPECT_EQ(nullptr, m_mgr.getTaskFromId(7));
  EXPECT_EQ(nullptr, m_mgr.getTaskFromId(5));
  EXPECT_EQ(group, m_mgr.getGroupTaskIdBySubTaskId(7));
}

}  // namespace

// Whatever a crash or a hand left in the mark file: only digits that fit
// are a mark, anything else reads as no mark (the stored rows still bound
// the next id).
TEST(TaskIdMarkText, OnlyDigitsThatFitAreAMark) {
  std::string folder =
      (std::filesystem::temp_directory_path() / "daz_task_id_mark_XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string file = std::string(folder) + "/daz_task_id";
  const struct {
    const char* text;
    uint64_t mark;
  } cases[] = {{"4096\n", 4096},
               {"4096", 4096},
               {"-1\n", 0},
               {" 12\n", 0},
               {"+12", 0},
               {"12x", 0},
               {"", 0},
               {"18446744073709551615", UINT64_MAX},
               {"18446744073709551616", 0},
               {"99999999999999999999999", 0}};
  for (const auto& c : cases) {
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(c.text, f);
    fclose(f);
    dazTaskIdMark mark;
    mark.open(folder);
    EXPECT_EQ(mark.mark(), c.mark) << "\"" << c.text << "\"";
  }
  unlink(file.c_str());
  rmdir(folder.c_str());
}
