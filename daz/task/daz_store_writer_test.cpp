// The store's writer thread: jobs in the order queued, tickets, and the task
// store over it: the caller goes on while a commit is held, and the outcome
// is that of the calls in their order.
#include "task/daz_store_writer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <list>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "task/daz_sqlite.h"
#include "task/daz_store_files.h"
#include "task/daz_task.h"
#include "task/daz_task_manager.h"
#include "task/daz_test_util.h"

namespace {

TEST(DazStoreWriterTest, JobsRunInOrderAndTicketsWaitForTheirJob) {
  std::vector<int> ran;  // written by the writer only
  std::promise<void> release;
  std::shared_future<void> held = release.get_future().share();
  uint64_t first, last;
  {
    dazStoreWriter writer;
    first = writer.post([&] {
      held.wait();
      ran.push_back(0);
    });
    for (int i = 1; i <= 100; ++i) last = writer.post([&ran, i] { ran.push_back(i); });
    EXPECT_EQ(1u, first);
    EXPECT_EQ(101u, last);
    EXPECT_EQ(last, writer.lastTicket());
    EXPECT_EQ(0u, writer.finished()) << "the first job is held";
    release.set_value();
    writer.waitFor(first + 10);
    EXPECT_GE(writer.finished(), first + 10);
    // Queued and not yet run when the writer ends: it runs them first.
    for (int i = 101; i <= 200; ++i) writer.post([&ran, i] { ran.push_back(i); });
  }
  ASSERT_EQ(201u, ran.size());
  for (int i = 0; i <= 200; ++i) EXPECT_EQ(i, ran[i]);
}

// A caller waiting for the jobs after one ticket up to another hears the
// first of them that failed, or 0; a job without a result counts as done.
TEST(DazStoreWriterTest, WaitForResultAnswersTheFirstFailureOfItsRange) {
  dazStoreWriter writer;
  const uint64_t t1 = writer.postChecked([] { return 0; });
  const uint64_t t2 = writer.postChecked([] { return 13; });
  const uint64_t t3 = writer.post([] {});
  const uint64_t t4 = writer.postChecked([] { return 5; });
  EXPECT_EQ(0, writer.waitForResult(0, t1));
  EXPECT_EQ(13, writer.waitForResult(0, t4));
  EXPECT_EQ(13, writer.waitForResult(t1, t2));
  EXPECT_EQ(0, writer.waitForResult(t2, t3));
  EXPECT_EQ(5, writer.waitForResult(t2, t4));
  EXPECT_EQ(0, writer.waitForResult(t4, t4)) << "an empty range";
}

// A caller that will wait holds the writer: the job it queued meanwhile runs
// on its own thread, counted as the writer's; a job queued behind its
// ticket, which nobody waits for, goes to the writer's thread once released.
// Jobs queued in a row under a hold (a list committed in parts) wake the
// writer's thread; however they are shared out, each runs once, in order.
TEST(DazStoreWriterTest, AHoldingCallerRunsItsJobItselfAndTheRestGoesToTheThread) {
  dazStoreWriter writer;
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<std::thread::id> ranOn(7);
  std::vector<bool> asWriter(7, false);
  std::vector<int> order;  // written by whichever thread runs a job
  auto job = [&](int i) {
    return [&, i] {
      ranOn[i] = std::this_thread::get_id();
      asWriter[i] = writer.onWriterThread();
      order.push_back(i);
      return i == 0 || i == 4 ? 7 : 0;
    };
  };
  writer.hold();
  uint64_t from = writer.lastTicket();
  uint64_t to = writer.postChecked(job(0));
  EXPECT_EQ(0u, writer.finished()) << "a held writer's thread takes nothing";
  EXPECT_EQ(7, writer.waitForResult(from, to, /*holding=*/true));
  EXPECT_EQ(caller, ranOn[0]);
  EXPECT_TRUE(asWriter[0]);
  EXPECT_FALSE(writer.onWriterThread()) << "only while it runs a job";
  writer.postChecked(job(1));
  writer.release();
  // Nobody waits for it: the writer's thread runs it.
  for (int i = 0; i < 2000 && writer.finished() < 2; ++i) usleep(5000);
  ASSERT_EQ(2u, writer.finished());
  EXPECT_NE(caller, ranOn[1]);
  EXPECT_TRUE(asWriter[1]);
  writer.hold();
  from = writer.lastTicket();
  for (int i = 2; i <= 4; ++i) to = writer.postChecked(job(i));
  writer.postChecked(job(5));
  EXPECT_EQ(7, writer.waitForResult(from, to, /*holding=*/true));
  writer.release();
  writer.drain();
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5}), order);
  for (int i = 0; i <= 5; ++i) EXPECT_TRUE(asWriter[i]) << i;
  // Another thread waiting meanwhile (the daz thread's drain while its
  // caller waits for it) does not wait for the hold: the writer's thread
  // runs the job.
  writer.hold();
  writer.postChecked(job(6));
  std::thread other([&] { writer.drain(); });
  other.join();
  EXPECT_EQ(7u, writer.finished());
  EXPECT_NE(caller, ranOn[6]);
  writer.release();
}

// The owner's thread of a test: closures the store hands back wait in a
// queue until the test runs them.
class OwnerQueue {
 public:
  dazSqlite::Notify notify() {
    return [this](std::function<void()> fn) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_queue.push_back(std::move(fn));
      m_cv.notify_all();
    };
  }
  // Runs what was handed back until `n` closures ran in all.
  void runUntil(size_t n) {
    while (m_ran < n) {
      std::function<void()> fn;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        ASSERT_TRUE(
            m_cv.wait_for(lock, std::chrono::seconds(30), [&] { return !m_queue.empty(); }));
        fn = std::move(m_queue.front());
        m_queue.pop_front();
      }
      fn();
      ++m_ran;
    }
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<std::function<void()>> m_queue;
  size_t m_ran = 0;
};

// Rows of a store file read through a connection of its own:
// "id:state:rubbish" in id order.
std::string Rows(const std::string& file) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "select taskid, state, in_rubbish from daz_task order by taskid", -1,
                           &stmt, nullptr) == SQLITE_OK)
      while (sqlite3_step(stmt) == SQLITE_ROW)
        out += std::to_string(sqlite3_column_int64(stmt, 0)) + ":" +
               std::to_string(sqlite3_column_int(stmt, 1)) + ":" +
               std::to_string(sqlite3_column_int(stmt, 2)) + " ";
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return out;
}

// Holds the writer inside a commit until released.
std::shared_future<void> g_hold;
std::promise<void>* g_reached = nullptr;
void HoldAfterMainWrite(const char* point) {
  if (std::string(point) != "after_main_write" || !g_reached) return;
  g_reached->set_value();
  g_reached = nullptr;
  g_hold.wait();
}

class DazStoreOverWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_db.reset(new dazSqlite(&m_mgr, m_dir.file("daz_map.db")));
    ASSERT_EQ(0, m_db->createOrOpen());
    m_db->startWriter(m_owner.notify());
    m_mgr.m_pDB = m_db.get();
  }
  void TearDown() override {
    dazSqlite::s_faultPoint = nullptr;
    m_mgr.m_pDB = nullptr;
    m_db.reset();
    DazClearManager(m_mgr);
  }
  dazTask* Task(uint64_t id, int32_t state) {
    dazTask* t = DazStoredTask(&m_mgr, id, DAZ_TASK_TYPE_URL, "/d",
                               "f" + std::to_string(id) + ".bin", state);
    m_mgr.m_taskMap[id] = t;
    return t;
  }

  DazTempDir m_dir;
  dazTaskManager m_mgr;
  OwnerQueue m_owner;
  std::unique_ptr<dazSqlite> m_db;
};

// While the writer is held in the middle of a commit, the caller's saves,
// rubbish marks and deletes all answer; released, the store holds what the
// calls made in their order, in the main store and in the backup.
TEST_F(DazStoreOverWriterTest, CallerGoesOnWhileACommitIsHeldAndTheOutcomeFollowsTheCallOrder) {
  dazTask* a = Task(1, DAZ_TASK_STATE_STOPPED);
  dazTask* b = Task(2, DAZ_TASK_STATE_STOPPED);
  dazTask* c = Task(3, DAZ_TASK_STATE_STOPPED);
  ASSERT_EQ(0,
            m_db->bulkSaveTaskToDB({a, b}));  // the first write of the run also copies the backup
  m_db->drainWriter();

  std::promise<void> release, reached;
  g_hold = release.get_future().share();
  g_reached = &reached;
  dazSqlite::s_faultPoint = &HoldAfterMainWrite;
  a->m_state = DAZ_TASK_STATE_RUNNING;
  ASSERT_EQ(0, m_db->saveTaskToDB(a));
  reached.get_future().wait();  // the writer is inside that commit now
  EXPECT_TRUE(a->m_synchronised);
  a->m_state = DAZ_TASK_STATE_SUCCEEDED;
  ASSERT_EQ(0, m_db->bulkSaveTaskToDB({a, c}));
  const uint64_t rubbish[] = {1}, gone[] = {2};
  m_db->rubbishTasksToDB(rubbish, 1, true);
  m_db->deleteTasksFromDB(gone, 1);
  // The held commit is through the main store, not yet the backup; nothing
  // asked after it has run.
  EXPECT_EQ("1:1:0 2:2:0 ", Rows(m_dir.file("daz_map.db")));
  EXPECT_EQ("1:2:0 2:2:0 ", Rows(m_dir.file(".daz_map_backup.db")));
  release.set_value();
  m_db->drainWriter();
  EXPECT_EQ("1:3:1 3:2:0 ", Rows(m_dir.file("daz_map.db")));
  EXPECT_EQ("1:3:1 3:2:0 ", Rows(m_dir.file(".daz_map_backup.db")));
}

int32_t g_writeFailedEvents = 0;
int32_t CountWriteFailed(int32_t event, void*) {
  g_writeFailedEvents += event == DAZ_EVENT_DB_WRITE_FAILED;
  return 0;
}

// A queued write that fails comes back on the owner's thread: the task is
// marked for the refresh to write again and the host hears the failure
// once per code, as when the write ran where it was asked for.
TEST_F(DazStoreOverWriterTest, AFailedWriteComesBackToTheOwner) {
  g_writeFailedEvents = 0;
  m_db->setCallback(&CountWriteFailed);
  dazTask* a = Task(1, DAZ_TASK_STATE_STOPPED);
  ASSERT_EQ(0, m_db->saveTaskToDB(a));
  m_db->drainWriter();
  for (const char* file : {"daz_map.db", ".daz_map_backup.db"}) {
    sqlite3* other = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(m_dir.file(file).c_str(), &other));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(other, "drop table daz_task", nullptr, nullptr, nullptr));
    sqlite3_close(other);
  }
  for (int round = 0; round < 2; ++round) {
    a->m_state = round == 0 ? DAZ_TASK_STATE_RUNNING : DAZ_TASK_STATE_STOPPED;
    ASSERT_EQ(0, m_db->saveTaskToDB(a)) << "taken by the writer";
    EXPECT_TRUE(a->m_synchronised);
    m_db->drainWriter();
    // The failure, and in the first round the host's event.
    m_owner.runUntil(round == 0 ? 2 : 3);
    EXPECT_FALSE(a->m_synchronised);
  }
  EXPECT_EQ(1, g_writeFailedEvents);
}

int CountCommit(void* counter) {
  ++*static_cast<int*>(counter);
  return 0;
}

// While one commit is held, a burst of row writes queues behind it; once
// released, the writer commits the whole burst at once (one commit per
// store instead of one each), every row as last asked for, and each
// write's ticket answers once that commit is through.
TEST_F(DazStoreOverWriterTest, RowWritesQueuedBehindACommitGoInOneCommit) {
  std::vector<dazTask*> tasks;
  for (uint64_t id = 1; id <= 50; ++id) tasks.push_back(Task(id, DAZ_TASK_STATE_WAITING));
  ASSERT_EQ(0, m_db->saveTaskToDB(tasks[0]));  // the first write of the run also copies the backup
  m_db->drainWriter();
  int commits = 0;
  sqlite3_commit_hook(m_db->mainDb(), &CountCommit, &commits);

  std::promise<void> release, reached;
  g_hold = release.get_future().share();
  g_reached = &reached;
  dazSqlite::s_faultPoint = &HoldAfterMainWrite;
  ASSERT_EQ(0, m_db->saveTaskToDB(tasks[0]));
  reached.get_future().wait();
  const uint64_t from = m_db->writer()->lastTicket();
  for (dazTask* t : tasks) {
    t->m_state = DAZ_TASK_STATE_RUNNING;
    ASSERT_EQ(0, m_db->saveTaskToDB(t));
    t->m_state = DAZ_TASK_STATE_STOPPED;
    ASSERT_EQ(0, m_db->saveTaskToDB(t));
  }
  const uint64_t to = m_db->writer()->lastTicket();
  EXPECT_EQ(100u, to - from);
  release.set_value();
  EXPECT_EQ(0, m_db->writer()->waitForResult(from, to));
  dazSqlite::s_faultPoint = nullptr;
  m_db->drainWriter();
  EXPECT_EQ(2, commits) << "the held write, then the burst";
  std::string want;
  for (uint64_t id = 1; id <= 50; ++id) want += std::to_string(id) + ":2:0 ";
  EXPECT_EQ(want, Rows(m_dir.file("daz_map.db")));
  EXPECT_EQ(want, Rows(m_dir.file(".daz_map_backup.db")));
  sqlite3_commit_hook(m_db->mainDb(), nullptr, nullptr);
}

// A burst the store refuses: every write of it answers the refusal, not
// only the one whose job ran it.
TEST_F(DazStoreOverWriterTest, EveryWriteOfARefusedBurstHearsTheRefusal) {
  dazTask* a = Task(1, DAZ_TASK_STATE_STOPPED);
  dazTask* b = Task(2, DAZ_TASK_STATE_STOPPED);
  ASSERT_EQ(0, m_db->saveTaskToDB(a));
  m_db->drainWriter();
  std::promise<void> release, reached;
  g_hold = release.get_future().share();
  g_reached = &reached;
  dazSqlite::s_faultPoint = &HoldAfterMainWrite;
  ASSERT_EQ(0, m_db->saveTaskToDB(a));
  reached.get_future().wait();  // the main store's commit is through
  for (const char* file : {"daz_map.db", ".daz_map_backup.db"}) {
    sqlite3* other = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(m_dir.file(file).c_str(), &other));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(other, "drop table daz_task", nullptr, nullptr, nullptr));
    sqlite3_close(other);
  }
  const uint64_t from = m_db->writer()->lastTicket();
  ASSERT_EQ(0, m_db->saveTaskToDB(a));
  ASSERT_EQ(0, m_db->saveTaskToDB(b));
  ASSERT_EQ(0, m_db->saveTaskToDB(b));
  const uint64_t to = m_db->writer()->lastTicket();
  release.set_value();
  m_db->drainWriter();
  dazSqlite::s_faultPoint = nullptr;
  const int32_t all = m_db->writer()->waitForResult(from, to);
  EXPECT_NE(0, all);
  EXPECT_EQ(all, m_db->writer()->waitForResult(to - 1, to)) << "the last write of the burst";
  EXPECT_EQ(all, m_db->writer()->waitForResult(from + 1, from + 2)) << "the middle one";
}

// A large batch on the writer commits without folding the log into the
// store file (the commit answers without the fold's syncs); the fold comes
// once the writer was quiet for a whole tick of the daz thread, and then
// the files alone hold every row.
// A run of single-row commits is not folded every 1,000 pages of log, in
// the commits their callers wait for: the logs grow past that and are folded
// once the writer is quiet; each file then holds every row.
TEST_F(DazStoreOverWriterTest, SmallCommitsLeaveTheirLogForAFoldOnceTheWriterIsQuiet) {
  constexpr uint64_t kRows = 700;  // a commit each, two pages or more of log
  for (uint64_t id = 1; id <= kRows; ++id) {
    ASSERT_EQ(0, m_db->saveTaskToDB(Task(id, DAZ_TASK_STATE_STOPPED)));
    m_db->drainWriter();
  }
  auto size = [this](const std::string& name) {
    struct stat st {};
    return stat(m_dir.file(name).c_str(), &st) == 0 ? (int64_t)st.st_size : (int64_t)-1;
  };
  // The rows fill some hundred pages once folded in; the files hold none
  // of them yet.
  for (const std::string file : {"daz_map.db", ".daz_map_backup.db"}) {
    EXPECT_GT(size(file + "-wal"), 1000 * 4096) << file;
    EXPECT_LT(size(file), 50 * 4096) << file;
  }
  m_db->foldLogsWhenQuiet();
  m_db->drainWriter();
  m_db->foldLogsWhenQuiet();
  m_db->drainWriter();
  for (const std::string file : {"daz_map.db", ".daz_map_backup.db"}) {
    EXPECT_GT(size(file), 50 * 4096) << file;
    const std::string copy = m_dir.file(file + ".copy");
    ASSERT_TRUE(dazStoreFiles::copyDurable(m_dir.file(file), copy, nullptr));
    sqlite3* alone = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(copy.c_str(), &alone));
    sqlite3_stmt* count = nullptr;
    ASSERT_EQ(SQLITE_OK,
              sqlite3_prepare_v2(alone, "select count(*) from daz_task", -1, &count, nullptr));
    ASSERT_EQ(SQLITE_ROW, sqlite3_step(count));
    EXPECT_EQ((int)kRows, sqlite3_column_int(count, 0)) << file;
    sqlite3_finalize(count);
    sqlite3_close(alone);
  }
}

// Each log keeps zeros written ahead of its last frame. The files as a
// killed run leaves them (store file and log, no index) still read every
// row, before and after a fold lets the log start again from its head with
// older frames and zeros behind the new ones.
TEST_F(DazStoreOverWriterTest, LogsKeepRoomAheadAndAKilledRunsFilesReadEveryRow) {
  auto copyAndCount = [this](const std::string& file, const std::string& as) {
    for (const char* side : {"", "-wal"})
      EXPECT_TRUE(
          dazStoreFiles::copyDurable(m_dir.file(file + side), m_dir.file(as + side), nullptr));
    sqlite3* alone = nullptr;
    int rows = -1;
    std::string check;
    if (sqlite3_open(m_dir.file(as).c_str(), &alone) == SQLITE_OK) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(alone, "select count(*) from daz_task", -1, &stmt, nullptr) ==
              SQLITE_OK &&
          sqlite3_step(stmt) == SQLITE_ROW)
        rows = sqlite3_column_int(stmt, 0);
      sqlite3_finalize(stmt);
      if (sqlite3_prepare_v2(alone, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
          sqlite3_step(stmt) == SQLITE_ROW)
        check = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      sqlite3_finalize(stmt);
    }
    sqlite3_close(alone);
    EXPECT_EQ("ok", check) << file;
    return rows;
  };
  for (uint64_t id = 1; id <= 300; ++id) {
    ASSERT_EQ(0, m_db->saveTaskToDB(Task(id, DAZ_TASK_STATE_STOPPED)));
    m_db->drainWriter();
  }
  // Room is kept only with enough free space left on the file system.
  struct statvfs fs {};
  ASSERT_EQ(0, statvfs(m_dir.path().c_str(), &fs));
  const bool roomy = (int64_t)fs.f_bavail * (int64_t)fs.f_frsize >
                     dazStoreFiles::kLogRoomFreeFloor + 16 * dazStoreFiles::kLogRoomStep;
  for (const std::string file : {"daz_map.db", ".daz_map_backup.db"}) {
    std::ifstream log(m_dir.file(file + "-wal"), std::ios::binary | std::ios::ate);
    ASSERT_TRUE(log.good()) << file;
    const std::streamoff size = log.tellg();
    if (roomy) {
      // The last 64 KiB of the log are room, not frames.
      ASSERT_GT(size, 300 * 4096 + dazStoreFiles::kLogRoomStep / 2) << file;
      std::string tail(64 * 1024, 'x');
      log.seekg(size - (std::streamoff)tail.size());
      log.read(&tail[0], (std::streamsize)tail.size());
      EXPECT_EQ(std::string(tail.size(), '\0'), tail) << file;
    } else {
      // The log ends with its last frame (a row's page, ending in its
      // text).
      std::string tail(64, '\0');
      log.seekg(size - (std::streamoff)tail.size());
      log.read(&tail[0], (std::streamsize)tail.size());
      EXPECT_NE(std::string(tail.size(), '\0'), tail) << file;
    }
    EXPECT_EQ(300, copyAndCount(file, "killed" + file)) << file;
  }
  m_db->foldLogsWhenQuiet();
  m_db->drainWriter();
  m_db->foldLogsWhenQuiet();
  m_db->drainWriter();
  for (uint64_t id = 301; id <= 350; ++id) {
    ASSERT_EQ(0, m_db->saveTaskToDB(Task(id, DAZ_TASK_STATE_STOPPED)));
    m_db->drainWriter();
  }
  for (const std::string file : {"daz_map.db", ".daz_map_backup.db"})
    EXPECT_EQ(350, copyAndCount(file, "killed_again" + file)) << file;
}

TEST_F(DazStoreOverWriterTest, ALargeBatchLeavesItsLogForAFoldOnceTheWriterIsQuiet) {
  ASSERT_EQ(0, m_db->saveTaskToDB(Task(1, DAZ_TASK_STATE_STOPPED)));  // copies the backup
  m_db->drainWriter();
  std::list<dazTask*> batch;
  for (uint64_t id = 2; id <= 8001; ++id) batch.push_back(Task(id, DAZ_TASK_STATE_STOPPED));
  ASSERT_EQ(0, m_db->bulkSaveTaskToDB(batch));
  m_db->drainWriter();
  auto size = [this](const std::string& name) {
    struct stat st {};
    return stat(m_dir.file(name).c_str(), &st) == 0 ? (int64_t)st.st_size : (int64_t)-1;
  };
  // More than SQLite's own fold threshold (1,000 pages) is in each log,
  // and the store files do not hold it yet.
  for (const std::string file : {"daz_map.db", ".daz_map_backup.db"}) {
    EXPECT_GT(size(file + "-wal"), 1000 * 4096) << file;
    EXPECT_LT(size(file), 1000 * 4096) << file;
  }
  m_db->foldLogsWhenQuiet();  // the first quiet tick only notes it
  m_db->drainWriter();
  EXPECT_LT(size("daz_map.db"), 1000 * 4096);
  m_db->foldLogsWhenQuiet();
  m_db->drainWriter();
  for (const std::string file : {"daz_map.db", ".daz_map_backup.db"}) {
    EXPECT_GT(size(file), 1000 * 4096) << file;
    // The file alone (copied without its log) holds every row.
    const std::string copy = m_dir.file(file + ".copy");
    ASSERT_TRUE(dazStoreFiles::copyDurable(m_dir.file(file), copy, nullptr));
    sqlite3* alone = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(copy.c_str(), &alone));
    sqlite3_stmt* count = nullptr;
    ASSERT_EQ(SQLITE_OK,
              sqlite3_prepare_v2(alone, "select count(*) from daz_task", -1, &count, nullptr));
    ASSERT_EQ(SQLITE_ROW, sqlite3_step(count));
    EXPECT_EQ(8001, sqlite3_column_int(count, 0)) << file;
    sqlite3_finalize(count);
    sqlite3_close(alone);
  }
  // Nothing is left to fold: a quiet writer gets no more folds.
  const uint64_t ticket = m_db->writer()->lastTicket();
  m_db->foldLogsWhenQuiet();
  m_db->foldLogsWhenQuiet();
  EXPECT_EQ(ticket, m_db->writer()->lastTicket());
}

}  // namespace
