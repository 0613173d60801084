// The daz layer over the real download library rather than the recording
// fake: start-up and shut-down, whole downloads from nginx on 127.0.0.1
// through the daz_ API and its events, the running limit, a group with a
// missing file, resuming by range after a stop, after a shut-down and after
// the process was killed, a finished file deleted between runs and a disk
// that fills up (a tmpfs of its own), deletes killed half-way. The files are made here and checked
// with sha1sum; nginx's access log tells which bytes went out.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <sched.h>
#include <sqlite3.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "task/daz.h"
#include "task/daz_internal.h"
#include "task/daz_held_tail_test_util.h"
#include "task/daz_sqlite.h"
#include "task/daz_store_writer.h"
#include "task/daz_real_engine_test_util.h"
#include "task/daz_task_manager.h"
#include "task/daz_test_util.h"
#include "data_manager/download_file.h"
#include "utility/json_helper.h"
#include "task_manager/download_lib.h"
#include "task_manager/p2sp_task_test_util.h"

namespace {

// Starts this test program again as a child that runs only `test`, with
// `env` added to this process's environment; the child's pid.
pid_t SpawnSelf(const std::string& test, std::vector<std::string> env) {
  for (char** e = environ; *e; ++e) env.push_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe", filter = "--gtest_filter=" + test;
  char* argv[] = {self.data(), filter.data(), nullptr};
  const pid_t pid = fork();
  if (pid == 0) {
    execve("/proc/self/exe", argv, envp.data());
    _exit(127);
  }
  return pid;
}

TEST(DazRealEngineTest, InitUninitAndInitAgainInOneProcess) {
  DazTempDir dir;
  const std::string data = dir.path() + "/data";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    daz_init_param p = DazEngineInit(dir.path(), data);
    ASSERT_EQ(0, daz_init(&p));
    EXPECT_TRUE(g_dazTaskMgr.isInit());
    EXPECT_EQ(1, DownloadLib::Instance().RefCount());
    EXPECT_EQ(0, daz_uninit());
    EXPECT_FALSE(g_dazTaskMgr.isInit());
    EXPECT_EQ(0, DownloadLib::Instance().RefCount());
  }
}

// A store folder that does not exist: the start fails, nothing is written
// anywhere else (the working folder stays as it was), the engine is down
// again, and a later start with a good folder works.
TEST(DazRealEngineTest, MissingStoreFolderFailsWithoutLeavingAnything) {
  DazTempDir dir;
  char here[PATH_MAX];
  ASSERT_NE(nullptr, getcwd(here, sizeof(here)));
  const std::string work = dir.path() + "/work";
  ASSERT_EQ(0, mkdir(work.c_str(), 0700));
  ASSERT_EQ(0, chdir(work.c_str()));
  daz_init_param missing = DazEngineInit(dir.path() + "/no/such/folder", dir.path() + "/data");
  EXPECT_EQ(DAZ_ERR_PARAM, daz_init(&missing));
  EXPECT_FALSE(g_dazTaskMgr.isInit());
  EXPECT_EQ(0, DownloadLib::Instance().RefCount());
  EXPECT_EQ("", DazShell("ls -A " + work));
  EXPECT_NE(0, access((dir.path() + "/no").c_str(), F_OK));
  EXPECT_EQ(0, daz_uninit());
  ASSERT_EQ(0, chdir(here));

  daz_init_param good = DazEngineInit(dir.path(), dir.path() + "/data");
  ASSERT_EQ(0, daz_init(&good));
  EXPECT_TRUE(g_dazTaskMgr.isInit());
  EXPECT_EQ(0, daz_uninit());
}

// Files served by nginx (a.bin .. f.bin, each a little longer than the one
// before), a folder for the store and one for the downloads.
class DazDownloadTest : public ::testing::Test {
 protected:
  static constexpr uint64_t kFileSize = 3ull << 20;
  static std::vector<std::string> Names() {
    return {"a.bin", "b.bin", "c.bin", "d.bin", "e.bin", "f.bin"};
  }
  static uint64_t SizeOf(const std::string& name) {
    return kFileSize + (uint64_t)(name[0] - 'a') * 4099;
  }

  void SetUp() override {
    DazCloseOutsideHosts();
    // nginx's workers may run as another user.
    chmod(m_dir.path().c_str(), 0755);
    ASSERT_EQ(0, mkdir(m_nginx.www().c_str(), 0755));
    for (const std::string& name : Names()) {
      p2sptest::WritePattern(m_nginx.www() + "/" + name, SizeOf(name));
      m_sha1[name] = p2sptest::Sha1sum(m_nginx.www() + "/" + name);
      ASSERT_EQ(40u, m_sha1[name].size());
    }
    m_sys = m_dir.path() + "/sys";
    m_out = m_dir.path() + "/out";
    ASSERT_EQ(0, mkdir(m_sys.c_str(), 0700));
    ASSERT_EQ(0, mkdir(m_out.c_str(), 0700));
    DazEventLog::Get().Clear();
  }
  void TearDown() override {
    if (m_inited) daz_uninit();
    m_nginx.Stop();
  }

  // nginx at `rate`, logging into `log` (a name in the test folder), with
  // more of its server config in `server`.
  void Serve(const std::string& rate, const std::string& log, const std::string& server = "") {
    ASSERT_TRUE(m_nginx.Start(rate, Log(log), server)) << m_nginx.errors();
  }
  std::string Log(const std::string& name) const { return m_dir.path() + "/" + name + ".log"; }

  void Init(int32_t autoStart = 0, int32_t maxRunning = 3) {
    daz_init_param p = DazEngineInit(m_sys, m_out, autoStart);
    ASSERT_EQ(0, daz_init(&p));
    m_inited = true;
    ASSERT_EQ(0, daz_set_event_callback(&DazEventLog::Callback, DAZ_CALLBACK_TASK_EVENT));
    ASSERT_EQ(0, daz_set_max_running_num(DAZ_FROM_TYPE_DOWNLOAD, maxRunning));
  }
  void Uninit() {
    EXPECT_EQ(0, daz_uninit());
    m_inited = false;
  }

  uint64_t Create(const std::string& name) {
    daz_create_task_param req = DazUrlRequest(m_out, m_nginx.Url(name), name);
    uint64_t id = 0;
    EXPECT_EQ(0, daz_create_task(&req, &id));
    return id;
  }
  void ExpectIntact(const std::string& name, const std::string& dir = "") {
    EXPECT_EQ(m_sha1[name], p2sptest::Sha1sum((dir.empty() ? m_out : dir) + "/" + name)) << name;
  }

  // The spans of `name` nginx sent in the given logs, in file order.
  std::vector<std::pair<uint64_t, uint64_t>> Spans(const std::string& name,
                                                   const std::vector<std::string>& logs) {
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    for (const std::string& log : logs)
      for (const DazSent& s : DazReadAccessLog(Log(log)))
        if (s.uri == "/" + name && s.bytes > 0) spans.emplace_back(s.from, s.from + s.bytes);
    std::sort(spans.begin(), spans.end());
    return spans;
  }
  // Body bytes of `name` nginx has logged in the access log.
  uint64_t SentBytes(const std::string& name) {
    uint64_t total = 0;
    for (const auto& span : Spans(name, {"access"})) total += span.second - span.first;
    return total;
  }
  // SentBytes once it reaches `atLeast`: a request is logged once answered,
  // so the count may lag the success event a little.
  uint64_t SettledBytes(const std::string& name, uint64_t atLeast) {
    for (int i = 0; i < 200 && SentBytes(name) < atLeast; ++i) usleep(50000);
    return SentBytes(name);
  }
  // After a resume nginx sent `name` again only from where the recorded
  // progress `kept` ends: no span of `log` reaches back into what was
  // written, none overlaps another, and together they are at most (with
  // `exact`, exactly) the rest of the file.
  void ExpectResumedFrom(const std::string& name, uint64_t kept, const std::string& log,
                         bool exact) {
    const auto spans = Spans(name, {log});
    uint64_t total = 0;
    for (size_t i = 0; i < spans.size(); ++i) {
      EXPECT_GE(spans[i].first, kept)
          << name << ": bytes from " << spans[i].first << " were fetched again";
      if (i > 0) {
        EXPECT_LE(spans[i - 1].second, spans[i].first)
            << name << ": bytes from " << spans[i].first << " sent twice";
      }
      total += spans[i].second - spans[i].first;
    }
    if (exact) {
      EXPECT_EQ(SizeOf(name) - kept, total) << name;
    } else {
      EXPECT_LE(total, SizeOf(name) - kept) << name;
    }
  }
  // The failed task `id` over "c.bin", with room again: started in the same
  // run it goes on from the recorded `kept` and finishes the file intact.
  void ExpectResumesAfterSpaceFreed(uint64_t id, uint64_t kept);

  DazTempDir m_dir;
  DazNginx m_nginx{m_dir.path()};
  std::string m_sys, m_out;
  std::map<std::string, std::string> m_sha1;
  bool m_inited = false;
};

// Side files still beside their finished files when each task's success is
// reported: a process killed from then on keeps them there for good.
std::mutex g_sideFilesLock;
std::map<uint64_t, std::string> g_sideFiles;
std::vector<std::string> g_sideFilesLeft;
int32_t NoteSideFileAtSuccess(uint64_t task, uint64_t sub, daz_event event, void* data) {
  if (sub == 0 && event == DAZ_EVENT_TASK_SUCCESS) {
    std::lock_guard<std::mutex> lock(g_sideFilesLock);
    auto it = g_sideFiles.find(task);
    if (it != g_sideFiles.end() && access(it->second.c_str(), F_OK) == 0)
      g_sideFilesLeft.push_back(it->second);
  }
  return DazEventLog::Callback(task, sub, event, data);
}

// A finished download's side file is gone by the time its success is
// reported, for each of six files finished one after another.
TEST_F(DazDownloadTest, NoSideFileIsLeftOnceTheSuccessIsReported) {
  Serve("0", "access");
  Init(0, 6);
  ASSERT_EQ(0, daz_set_event_callback(&NoteSideFileAtSuccess, DAZ_CALLBACK_TASK_EVENT));
  std::vector<uint64_t> ids;
  for (const std::string& name : Names()) {
    const uint64_t id = Create(name);
    std::lock_guard<std::mutex> lock(g_sideFilesLock);
    g_sideFiles[id] = DownloadFile::GetConfigName(m_out + "/" + name);
    ids.push_back(id);
  }
  ASSERT_EQ(0, daz_start_task(ids.data(), ids.size(), 0));
  for (uint64_t id : ids) ASSERT_TRUE(DazEventLog::Get().Wait(id, DAZ_EVENT_TASK_SUCCESS)) << id;
  Uninit();
  std::lock_guard<std::mutex> lock(g_sideFilesLock);
  EXPECT_TRUE(g_sideFilesLeft.empty()) << ::testing::PrintToString(g_sideFilesLeft);
  for (const auto& [id, side] : g_sideFiles) EXPECT_NE(0, access(side.c_str(), F_OK)) << side;
  for (const std::string& name : Names()) ExpectIntact(name);
  g_sideFiles.clear();
}

// Three tasks run under the limit of three while the fourth waits for room;
// it runs once one of them has finished. Progress shows while they run,
// every task hears running before success, and the files are intact. (A
// finished task's refresh starts the waiting one before the success is
// published, so the host may hear the fourth run before the third's
// success: the limit shows in the states, not in the event order.)
//
// The list shows the bytes written, which the data file writes in runs of
// up to 2 MiB or 2 s, and the layer reads them once a second: a 3 MiB file
// at 1 MiB/s shows part-way for about a second, and on a loaded machine
// all four were seen to pass from none to all between two reads. So each
// file's last 64 KiB wait until the list has shown a task part-way.
TEST_F(DazDownloadTest, FourthTaskWaitsForRoomAndAllFinishIntact) {
  const std::vector<std::string> names = {"a.bin", "b.bin", "c.bin", "d.bin"};
  const std::string release = m_dir.path() + "/release";
  std::vector<std::unique_ptr<DazHeldTail>> tails;
  std::string locations;
  for (const std::string& n : names) {
    tails.push_back(std::make_unique<DazHeldTail>(m_nginx.www() + "/" + n, 64u << 10, release));
    ASSERT_TRUE(tails.back()->ok()) << n;
    locations += tails.back()->Location("/" + n) + " ";
  }
  Serve("1m", "access", locations);
  Init();
  std::vector<uint64_t> ids;
  for (const std::string& n : names) ids.push_back(Create(n));
  ASSERT_EQ(0, daz_start_task(ids.data(), ids.size(), 0));
  int mostRunning = 0;
  bool fourthWaited = false, fourthRan = false, progressShown = false, released = false;
  // What the list showed, each change once ("task:state:bytes"), for a
  // failure to say what the host saw instead of progress.
  std::string seen;
  std::map<uint64_t, std::pair<int32_t, uint64_t>> lastSeen;
  for (int i = 0; i < DazEventLog::kWaitSeconds * 20; ++i) {
    // One list read on the layer's thread: the four states of one moment
    // (one task read after another could see a finished task still running
    // and the task that took its room already running).
    int running = 0, done = 0;
    std::map<uint64_t, DazSnapshot> now;
    daz_task_brief_list* list = nullptr;
    daz_get_all_task_brief(&list,
                           DAZ_FROM_TYPE_DOWNLOAD | DAZ_FROM_TYPE_PLAY | DAZ_FROM_TYPE_PLAY_2);
    for (uint32_t k = 0; list && k < list->count; ++k) {
      DazSnapshot& s = now[list->items[k].task_id];
      s.state = list->items[k].state;
      s.downloaded = list->items[k].download_size;
      s.size = list->items[k].file_size;
    }
    daz_task_brief_list_free(list);
    for (const auto& [id, s] : now) {
      running += s.state == DAZ_TASK_STATE_RUNNING;
      done += s.state == DAZ_TASK_STATE_SUCCEEDED;
      progressShown |=
          s.state == DAZ_TASK_STATE_RUNNING && s.downloaded > 0 && s.downloaded < s.size;
      const std::pair<int32_t, uint64_t> shown(s.state, s.downloaded);
      auto [last, first] = lastSeen.try_emplace(id, shown);
      if (!first && last->second == shown) continue;
      last->second = shown;
      seen += " " + std::to_string(id % 1000) + ":" + std::to_string(s.state) + ":" +
              std::to_string(s.downloaded);
    }
    if (progressShown && !released) {
      tails[0]->Release();  // the tails share one release file
      released = true;
    }
    mostRunning = std::max(mostRunning, running);
    fourthWaited |= now[ids[3]].state == DAZ_TASK_STATE_WAITING && running == 3;
    fourthRan |= now[ids[3]].state == DAZ_TASK_STATE_RUNNING;
    if (done == 4) break;
    usleep(50000);
  }
  EXPECT_EQ(3, mostRunning);
  EXPECT_TRUE(fourthWaited);
  EXPECT_TRUE(fourthRan);
  EXPECT_TRUE(progressShown) << "the list showed:" << seen;

  std::map<uint64_t, size_t> startedAt, succeededAt;
  const auto events = DazEventLog::Get().Entries();
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i].sub != 0) continue;
    if (events[i].event == DAZ_EVENT_TASK_RUNNING) startedAt.emplace(events[i].task, i);
    if (events[i].event == DAZ_EVENT_TASK_SUCCESS) succeededAt.emplace(events[i].task, i);
  }
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    ASSERT_TRUE(startedAt.count(ids[i]) && succeededAt.count(ids[i]));
    EXPECT_LT(startedAt[ids[i]], succeededAt[ids[i]]);
    const DazSnapshot s = DazTaskSnapshot(ids[i]);
    EXPECT_EQ(DAZ_TASK_STATE_SUCCEEDED, s.state);
    EXPECT_EQ(SizeOf(names[i]), s.downloaded);
    EXPECT_EQ(0, s.errorCode);
    ExpectIntact(names[i]);
  }
}

// A thousand small files asked for at once under the default limit of
// three: the running limit hands each freed place to a waiting task until
// every one has finished (no task is left waiting with the places free).
// Created one by one or in one call, started by one call. The wait ends
// when every task has finished or when nothing has finished for a long
// while; the files are whole, and after a shut-down the next start finds
// every task finished.
TEST_F(DazDownloadTest, ThousandSmallTasksStartedAtOnceAllFinish) {
  constexpr int kTasks = 1000;
  constexpr uint64_t kSmall = 64 * 1024;
  for (int i = 0; i < kTasks; ++i)
    p2sptest::WritePattern(m_nginx.www() + "/s" + std::to_string(i) + ".bin", kSmall + i);
  Serve("0", "access");
  for (const bool oneCall : {true, false}) {
    SCOPED_TRACE(oneCall ? "created in one call" : "created one by one");
    const std::string out = m_out + (oneCall ? "/one-call" : "/one-by-one");
    ASSERT_EQ(0, mkdir(out.c_str(), 0700));
    const std::string sys = m_sys + (oneCall ? "/one-call" : "/one-by-one");
    ASSERT_EQ(0, mkdir(sys.c_str(), 0700));
    daz_init_param p = DazEngineInit(sys, out, 0);
    ASSERT_EQ(0, daz_init(&p));
    m_inited = true;
    ASSERT_EQ(0, daz_set_max_running_num(DAZ_FROM_TYPE_DOWNLOAD, 3));
    std::vector<std::string> urls, names;
    for (int i = 0; i < kTasks; ++i) {
      names.push_back("s" + std::to_string(i) + ".bin");
      urls.push_back(m_nginx.Url(names.back()));
    }
    std::vector<uint64_t> ids(kTasks, 0);
    if (oneCall) {
      std::vector<daz_create_task_param> reqs;
      for (int i = 0; i < kTasks; ++i) reqs.push_back(DazUrlRequest(out, urls[i], names[i]));
      std::vector<int32_t> results(kTasks, -1);
      ASSERT_EQ(0, daz_create_tasks(reqs.data(), kTasks, ids.data(), results.data()));
      for (int i = 0; i < kTasks; ++i) ASSERT_EQ(0, results[i]) << i;
    } else {
      for (int i = 0; i < kTasks; ++i) {
        daz_create_task_param req = DazUrlRequest(out, urls[i], names[i]);
        ASSERT_EQ(0, daz_create_task(&req, &ids[i])) << i;
      }
    }
    ASSERT_EQ(0, daz_start_task(ids.data(), kTasks, 0));
    // Bounded by a lack of progress, not by a time for the whole run.
    int done = 0, failed = 0, idleTicks = 0;
    while (done + failed < kTasks && idleTicks < 600) {
      int nowDone = 0;
      failed = 0;
      daz_task_brief_list* list = nullptr;
      daz_get_all_task_brief(&list, DAZ_FROM_TYPE_DOWNLOAD);
      for (uint32_t k = 0; list && k < list->count; ++k) {
        nowDone += list->items[k].state == DAZ_TASK_STATE_SUCCEEDED;
        failed += list->items[k].state == DAZ_TASK_STATE_FAILED;
      }
      daz_task_brief_list_free(list);
      idleTicks = nowDone > done ? 0 : idleTicks + 1;
      done = nowDone;
      if (done + failed < kTasks) usleep(50000);
    }
    EXPECT_EQ(kTasks, done) << "finished before the run stood still (" << failed << " failed)";
    EXPECT_EQ(0, failed);
    for (int i = 0; i < kTasks; ++i) {
      struct stat st {};
      ASSERT_EQ(0, stat((out + "/" + names[i]).c_str(), &st)) << names[i];
      EXPECT_EQ((off_t)(kSmall + i), st.st_size) << names[i];
    }
    for (int i : {0, kTasks / 2, kTasks - 1})
      EXPECT_EQ(p2sptest::Sha1sum(m_nginx.www() + "/" + names[i]),
                p2sptest::Sha1sum(out + "/" + names[i]));
    Uninit();
    ASSERT_EQ(0, daz_init(&p));
    m_inited = true;
    int stored = 0;
    daz_task_brief_list* list = nullptr;
    daz_get_all_task_brief(&list, DAZ_FROM_TYPE_DOWNLOAD);
    for (uint32_t k = 0; list && k < list->count; ++k)
      stored += list->items[k].state == DAZ_TASK_STATE_SUCCEEDED;
    daz_task_brief_list_free(list);
    EXPECT_EQ(kTasks, stored);
    Uninit();
  }
}

TEST_F(DazDownloadTest, GroupWithOneMissingFileEndsWithThatSubTaskFailed) {
  Serve("2m", "access");
  Init();
  std::vector<daz_create_task_param> subs = {
      DazUrlRequest("", m_nginx.Url("a.bin"), "a.bin"),
      DazUrlRequest("", m_nginx.Url("missing.bin"), "missing.bin"),
      DazUrlRequest("", m_nginx.Url("b.bin"), "b.bin")};
  daz_create_group_task_param req{};
  req.group_name = DazKeep("set");
  req.download_path = DazKeep(m_out);
  req.subfile_count = static_cast<int32_t>(subs.size());
  req.from_type = DAZ_FROM_TYPE_DOWNLOAD;
  req.subfile = subs.data();
  uint64_t id = 0;
  ASSERT_EQ(0, daz_create_group_task(&req, &id));
  ASSERT_EQ(0, daz_start_task(&id, 1, 0));

  ASSERT_TRUE(DazPollTask(id, [](const DazSnapshot& s) {
    return s.state >= DAZ_TASK_STATE_SUCCEEDED;
  })) << DazTaskSnapshot(id).state;
  const DazSnapshot s = DazTaskSnapshot(id);
  EXPECT_EQ(DAZ_TASK_STATE_SUCCEEDED, s.state);
  EXPECT_TRUE(DazEventLog::Get().Has(id, DAZ_EVENT_TASK_SUCCESS));
  ASSERT_EQ(3u, s.subStates.size());
  EXPECT_EQ(DAZ_TASK_STATE_SUCCEEDED, s.subStates[0]);
  EXPECT_EQ(DAZ_TASK_STATE_FAILED, s.subStates[1]);
  EXPECT_EQ(DAZ_TASK_STATE_SUCCEEDED, s.subStates[2]);
  ExpectIntact("a.bin", m_out + "/set");
  ExpectIntact("b.bin", m_out + "/set");
}

// The second run asks nginx only for what the first did not write.
TEST_F(DazDownloadTest, StopAndStartResumeFromWhatWasWritten) {
  Serve("256k", "slow");
  Init();
  const uint64_t id = Create("c.bin");
  ASSERT_EQ(0, daz_start_task(&id, 1, 0));
  ASSERT_TRUE(DazPollTask(id, [](const DazSnapshot& s) { return s.downloaded >= (512u << 10); }));
  ASSERT_EQ(0, daz_stop_task(&id, 1, 0));
  ASSERT_TRUE(DazEventLog::Get().Wait(id, DAZ_EVENT_TASK_STOPPED));
  const DazSnapshot stopped = DazTaskSnapshot(id);
  EXPECT_EQ(DAZ_TASK_STATE_STOPPED, stopped.state);
  EXPECT_GE(stopped.downloaded, 512u << 10);
  EXPECT_LT(stopped.downloaded, SizeOf("c.bin"));
  Serve("4m", "fast");
  DazEventLog::Get().Clear();
  ASSERT_EQ(0, daz_start_task(&id, 1, 0));
  ASSERT_TRUE(DazEventLog::Get().Wait(id, DAZ_EVENT_TASK_SUCCESS));
  ExpectIntact("c.bin");
  ExpectResumedFrom("c.bin", stopped.downloaded, "fast", true);
}

// A finished file deleted while the layer was down shows state 5 at the
// next start-up.
TEST_F(DazDownloadTest, FinishedFileDeletedBetweenRunsShowsItMissing) {
  Serve("0", "access");
  Init();
  const uint64_t id = Create("a.bin");
  ASSERT_EQ(0, daz_start_task(&id, 1, 0));
  ASSERT_TRUE(DazEventLog::Get().Wait(id, DAZ_EVENT_TASK_SUCCESS));
  // The start is posted: when it reaches the layer after the download
  // ended, the finished task runs (and succeeds) once more. A snapshot runs
  // behind it, so waiting for success there sees the task settled.
  ASSERT_TRUE(
      DazPollTask(id, [](const DazSnapshot& t) { return t.state == DAZ_TASK_STATE_SUCCEEDED; }));
  Uninit();
  ASSERT_EQ(0, unlink((m_out + "/a.bin").c_str()));
  Init();
  EXPECT_EQ(DAZ_TASK_STATE_FILE_MISSING, DazTaskSnapshot(id).state);
}

// A finished task started again (after a stop, or once more without one)
// ends in success at once: nginx sends no byte more. Only a file that is
// not whole any more is fetched again.
TEST_F(DazDownloadTest, FinishedFileIsNotFetchedAgain) {
  Serve("0", "access");
  Init();
  const uint64_t id = Create("b.bin");
  ASSERT_EQ(0, daz_start_task(&id, 1, 0));
  ASSERT_TRUE(DazEventLog::Get().Wait(id, DAZ_EVENT_TASK_SUCCESS));
  const uint64_t firstRun = SettledBytes("b.bin", SizeOf("b.bin"));
  ASSERT_GE(firstRun, SizeOf("b.bin"));

  ASSERT_EQ(0, daz_stop_task(&id, 1, 0));
  ASSERT_TRUE(
      DazPollTask(id, [](const DazSnapshot& s) { return s.state != DAZ_TASK_STATE_RUNNING; }));
  DazEventLog::Get().Clear();
  ASSERT_EQ(0, daz_start_task(&id, 1, 0));
  ASSERT_TRUE(DazEventLog::Get().Wait(id, DAZ_EVENT_TASK_SUCCESS));
  EXPECT_EQ(DAZ_TASK_STATE_SUCCEEDED, DazTaskSnapshot(id).state);

  // Started again as a batch start does, without a stop.
  DazEventLog::Get().Clear();
  ASSERT_EQ(0, daz_start_task(&id, 1, 1));
  ASSERT_TRUE(DazEventLog::Get().Wait(id, DAZ_EVENT_TASK_SUCCESS));
  EXPECT_EQ(SentBytes("b.bin"), firstRun) << "the finished file was fetched again";
  ExpectIntact("b.bin");

  // A file cut short is fetched again.
  ASSERT_EQ(0, truncate((m_out + "/b.bin").c_str(), 1000));
  DazEventLog::Get().Clear();
  ASSERT_EQ(0, daz_start_task(&id, 1, 0));
  ASSERT_TRUE(DazEventLog::Get().Wait(id, DAZ_EVENT_TASK_SUCCESS));
  ExpectIntact("b.bin");
  EXPECT_GT(SettledBytes("b.bin", firstRun + 1), firstRun);
}

// Start-up clears the save temporaries a killed run left beside a stored
// task's config, named as the engine names that config; a lookalike of
// seven characters stays.
TEST_F(DazDownloadTest, StartUpClearsLeftConfigTemporaries) {
  Serve("0", "access");
  Init();
  Create("d.bin");
  Uninit();
  const std::string config = DownloadFile::GetConfigName(m_out + "/d.bin");
  ASSERT_FALSE(config.empty());
  const std::string left = config + ".k3J9qZ", lookalike = config + ".k3J9qZ7";
  for (const std::string& path : {left, lookalike}) {
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, f);
    fclose(f);
    const timespec old[2] = {{time(nullptr) - 30, 0}, {time(nullptr) - 30, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), old, 0));
  }
  Init();
  Uninit();  // waits for the sweep
  EXPECT_NE(0, access(left.c_str(), F_OK));
  EXPECT_EQ(0, access(lookalike.c_str(), F_OK));
}

// A finished task whose content ids are known is hashed before it ends:
// the intact file ends in success with no byte fetched, the same-size file
// with one byte flipped is fetched again and ends whole. The ids come from
// python's hashlib (three 20480-byte samples for the CID, the SHA-1 of the
// 256 KiB blocks' SHA-1s for the GCID); ids the engine recorded at success
// must equal them.
TEST_F(DazDownloadTest, FinishedFileWithContentIdsIsHashedBeforeItEnds) {
  Serve("0", "access");
  Init();
  const std::string ids = DazShell(
      "python3 -c 'import hashlib,sys\n"
      "d=open(sys.argv[1],\"rb\").read();n=len(d);s=20480;b=262144\n"
      "c=d if n<=3*s else d[:s]+d[n//3:n//3+s]+d[n-s:]\n"
      "g=b\"\".join(hashlib.sha1(d[i:i+b]).digest() for i in range(0,n,b))\n"
      "print(hashlib.sha1(c).hexdigest()+\" \"+hashlib.sha1(g).hexdigest(),end=\"\")' " +
      m_nginx.www() + "/c.bin");
  ASSERT_EQ(81u, ids.size()) << ids;
  const std::string cid = ids.substr(0, 40), gcid = ids.substr(41);

  const uint64_t id = Create("c.bin");
  ASSERT_EQ(0, daz_start_task(&id, 1, 0));
  ASSERT_TRUE(DazEventLog::Get().Wait(id, DAZ_EVENT_TASK_SUCCESS));
  const uint64_t firstRun = SettledBytes("c.bin", SizeOf("c.bin"));
  ASSERT_GE(firstRun, SizeOf("c.bin"));
  ASSERT_EQ(0, daz_stop_task(&id, 1, 0));
  ASSERT_TRUE(
      DazPollTask(id, [](const DazSnapshot& s) { return s.state != DAZ_TASK_STATE_RUNNING; }));
  // The ids the task keeps: the engine's where it recorded them (they must
  // be the oracle's), else the oracle's put in their place.
  std::string recordedCid, recordedGcid;
  ASSERT_TRUE(DAZ_SEND([&] {
    dazSubTask& sub = g_dazTaskMgr.getTaskFromId(id)->m_subInfo[0];
    recordedCid = daz_str_text(sub.cid), recordedGcid = daz_str_text(sub.gcid);
    if (sub.cid.len == 0) daz_STR_DUP(&sub.cid, cid.c_str());
    if (sub.gcid.len == 0) daz_STR_DUP(&sub.gcid, gcid.c_str());
  }));
  for (char& c : recordedCid) c = (char)tolower((unsigned char)c);
  for (char& c : recordedGcid) c = (char)tolower((unsigned char)c);
  if (!recordedCid.empty()) {
    EXPECT_EQ(cid, recordedCid);
  }
  if (!recordedGcid.empty()) {
    EXPECT_EQ(gcid, recordedGcid);
  }

  DazEventLog::Get().Clear();
  ASSERT_EQ(0, daz_start_task(&id, 1, 0));
  ASSERT_TRUE(DazEventLog::Get().Wait(id, DAZ_EVENT_TASK_SUCCESS));
  EXPECT_EQ(SentBytes("c.bin"), firstRun) << "the intact file was fetched again";
  ExpectIntact("c.bin");

  // One byte flipped in the middle: same size, other content.
  {
    FILE* f = fopen((m_out + "/c.bin").c_str(), "r+b");
    ASSERT_NE(nullptr, f);
    const long middle = (long)SizeOf("c.bin") / 2;
    ASSERT_EQ(0, fseek(f, middle, SEEK_SET));
    const int byte = fgetc(f);
    ASSERT_EQ(0, fseek(f, middle, SEEK_SET));
    fputc(byte ^ 0x5a, f);
    fclose(f);
  }
  ASSERT_NE(m_sha1["c.bin"], p2sptest::Sha1sum(m_out + "/c.bin"));
  DazEventLog::Get().Clear();
  ASSERT_EQ(0, daz_start_task(&id, 1, 0));
  ASSERT_TRUE(DazEventLog::Get().Wait(id, DAZ_EVENT_TASK_SUCCESS));
  ExpectIntact("c.bin");
  EXPECT_GT(SettledBytes("c.bin", firstRun + 1), firstRun)
      << "the damaged file was not fetched again";
  EXPECT_EQ(DAZ_TASK_STATE_SUCCEEDED, DazTaskSnapshot(id).state);
}

// A minimum free space above what the disk has fails the running task with
// the space error and its failure event.
TEST_F(DazDownloadTest, MinimumFreeSpaceAboveTheDisksFailsARunningTask) {
  Serve("256k", "access");
  Init();
  const uint64_t id = Create("b.bin");
  ASSERT_EQ(0, daz_start_task(&id, 1, 0));
  ASSERT_TRUE(DazEventLog::Get().Wait(id, DAZ_EVENT_TASK_RUNNING));
  ASSERT_EQ(0, daz_set_min_available_size(UINT64_MAX / 2));
  ASSERT_TRUE(DazEventLog::Get().Wait(id, DAZ_EVENT_TASK_FAILED));
  const DazSnapshot s = DazTaskSnapshot(id);
  EXPECT_EQ(DAZ_TASK_STATE_FAILED, s.state);
  EXPECT_EQ(DAZ_ERR_NO_SPACE, s.errorCode);
  EXPECT_FALSE(DazEventLog::Get().Has(id, DAZ_EVENT_TASK_SUCCESS));
}

// ---------------------------------------------------------------- a full disk

// The state events (0 to 4) `task` heard, in order.
std::vector<int32_t> StateEvents(uint64_t task) {
  std::vector<int32_t> out;
  for (const DazEventLog::Entry& e : DazEventLog::Get().Entries())
    if (e.task == task && e.sub == 0 && e.event <= DAZ_EVENT_TASK_FAILED) out.push_back(e.event);
  return out;
}

// Lets the layer's one-second refresh run `n` more times.
void WaitRefreshes(int32_t n) {
  auto tick = [] {
    int32_t now = 0;
    DAZ_SEND([&] { now = g_dazTaskMgr.updateTick(); });
    return now;
  };
  const int32_t until = tick() + n;
  while (tick() < until) usleep(50000);
}

constexpr int kNoPrivateMount = 77;

// The folder `dir` becomes a tmpfs (`options`) in a mount namespace of this
// process's own for the life of the object; without the right to mount, the
// process exits with kNoPrivateMount.
struct PrivateTmpfs {
  PrivateTmpfs(const std::string& dir, const char* options) : dir(dir) {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options) != 0) {
      fprintf(stderr, "no private tmpfs here: %s\n", strerror(errno));
      fflush(stderr);
      _exit(kNoPrivateMount);
    }
  }
  ~PrivateTmpfs() { umount2(dir.c_str(), MNT_DETACH); }
  std::string dir;
};

// Runs `test` of this program in a child with `env` and expects it to pass;
// skipped where the child could not mount its tmpfs.
void RunWithPrivateTmpfs(const char* test, const char* env, const char* what) {
  const pid_t pid = SpawnSelf(test, {env});
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == kNoPrivateMount)
    GTEST_SKIP() << "mounting a tmpfs in a mount namespace of its own needs root (CAP_SYS_ADMIN); "
                    "not available here";
  EXPECT_EQ(0, WEXITSTATUS(status)) << what << " failed: its output is above";
}

void DazDownloadTest::ExpectResumesAfterSpaceFreed(uint64_t id, uint64_t kept) {
  Serve("4m", "freed");
  DazEventLog::Get().Clear();
  ASSERT_EQ(0, daz_start_task(&id, 1, 0));
  ASSERT_TRUE(DazEventLog::Get().Wait(id, DAZ_EVENT_TASK_SUCCESS));
  WaitRefreshes(2);
  ExpectIntact("c.bin");
  EXPECT_EQ((std::vector<int32_t>{DAZ_EVENT_TASK_RUNNING, DAZ_EVENT_TASK_SUCCESS}), StateEvents(id))
      << ::testing::PrintToString(StateEvents(id));
  const auto spans = Spans("c.bin", {"freed"});
  ASSERT_FALSE(spans.empty());
  EXPECT_GT(spans.front().first, 0u) << "started over from byte 0";
  ExpectResumedFrom("c.bin", kept, "freed", false);
}

// Run by DazFullDiskTest in a process of its own, which takes a mount
// namespace of its own with a tmpfs as the download folder.
// 1. The file system (2 MiB) is smaller than the file: the task fails for
//    lack of space, and a start while it is still full changes nothing.
// 2. The file system grows to 16 MiB and the task runs; a file written
//    beside it fills the disk below the layer's minimum and the task fails
//    again.
// 3. That file is removed; a start in the same run goes on from the size
//    the task recorded and finishes the file intact.
// Each state change reaches the host once, however many refreshes, stops
// and starts follow.
TEST_F(DazDownloadTest, FullDiskChild) {
  if (!getenv("DAZ_FULL_DISK_CHILD"))
    GTEST_SKIP() << "run by DazFullDiskTest in a mount namespace of its own";
  const PrivateTmpfs tmpfs(m_out, "size=2m,mode=0700");
  Serve("512k", "full");
  Init();
  ASSERT_EQ(0, daz_set_min_available_size(4ull << 20));
  const uint64_t id = Create("c.bin");
  auto events = [&] { return ::testing::PrintToString(StateEvents(id)); };

  // 1. Too small from the start.
  ASSERT_EQ(0, daz_start_task(&id, 1, 0));
  ASSERT_TRUE(DazEventLog::Get().Wait(id, DAZ_EVENT_TASK_FAILED));
  WaitRefreshes(3);
  ASSERT_EQ(0, daz_start_task(&id, 1, 0));
  WaitRefreshes(2);
  EXPECT_EQ(DAZ_ERR_NO_SPACE, DazTaskSnapshot(id).errorCode);
  EXPECT_EQ((std::vector<int32_t>{DAZ_EVENT_STATE_OTHER, DAZ_EVENT_TASK_FAILED}), StateEvents(id))
      << events();

  // 2. Room to run, then filled by another program: 11 MiB leave less than
  // the minimum.
  ASSERT_EQ(0, mount(nullptr, m_out.c_str(), nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV,
                     "size=16m,mode=0700"))
      << strerror(errno);
  ASSERT_EQ(0, daz_start_task(&id, 1, 0));
  ASSERT_TRUE(DazPollTask(id, [](const DazSnapshot& s) { return s.downloaded >= (512u << 10); }));
  const std::string filler = m_out + "/filler";
  {
    std::ofstream out(filler, std::ios::binary);
    const std::string mib(1u << 20, 'x');
    for (int i = 0; i < 11; ++i) out << mib;
  }
  ASSERT_TRUE(
      DazPollTask(id, [](const DazSnapshot& s) { return s.state == DAZ_TASK_STATE_FAILED; }));
  WaitRefreshes(3);
  const DazSnapshot failed = DazTaskSnapshot(id);
  EXPECT_EQ(DAZ_ERR_NO_SPACE, failed.errorCode);
  EXPECT_EQ((std::vector<int32_t>{DAZ_EVENT_STATE_OTHER, DAZ_EVENT_TASK_FAILED,
                                  DAZ_EVENT_TASK_RUNNING, DAZ_EVENT_TASK_FAILED}),
            StateEvents(id))
      << events();
  const uint64_t kept = failed.downloaded;
  EXPECT_GE(kept, 512u << 10);
  EXPECT_LT(kept, SizeOf("c.bin"));

  // 3. Space freed: the same task started again in the same run goes on
  // from what it recorded.
  ASSERT_EQ(0, unlink(filler.c_str()));
  ExpectResumesAfterSpaceFreed(id, kept);
  Uninit();
}

TEST(DazFullDiskTest, OneEventPerStateAndResumeAfterSpaceFreed) {
  RunWithPrivateTmpfs("DazDownloadTest.FullDiskChild", "DAZ_FULL_DISK_CHILD=1",
                      "the full-disk run");
}

// Run by DazWriteFailsTest in a process of its own, with a 16 MiB tmpfs of
// its own as the download folder. The layer's own check of free space is
// out of the way (it reports plenty), so what stops the task is a write of
// the file itself failing with ENOSPC half-way: the task fails once, with
// the engine's code for a full disk, and
// after the space is freed a start in the same run goes on from the size
// the task recorded, not from byte 0, and ends with the file intact.
TEST_F(DazDownloadTest, WriteFailsMidDownloadChild) {
  if (!getenv("DAZ_WRITE_FAILS_CHILD"))
    GTEST_SKIP() << "run by DazWriteFailsTest in a mount namespace of its own";
  const PrivateTmpfs tmpfs(m_out, "size=16m,mode=0700");
  dazTaskManager::s_availableSpace = [](const char*) -> uint64_t { return 1ull << 40; };
  Serve("512k", "full");
  Init();
  const uint64_t id = Create("c.bin");
  auto events = [&] { return ::testing::PrintToString(StateEvents(id)); };
  ASSERT_EQ(0, daz_start_task(&id, 1, 0));
  ASSERT_TRUE(DazPollTask(id, [](const DazSnapshot& s) { return s.downloaded >= (512u << 10); }));
  // The disk fills once the config records that much: a task that finds
  // the disk full before its first record resumes from byte 0 (its record
  // cannot be written any more), and reports nothing more either.
  const std::string cfg = DownloadFile::GetConfigName(m_out + "/c.bin");
  ASSERT_TRUE(DazPollTask(id, [&](const DazSnapshot&) {
    Json::Value root;
    RangeQueue written;
    return JsonHelper::Load(cfg, root, true) == 0 && root.isObject() &&
           JsonHelper::GetRangeQueue(root, "rqWrited", written) &&
           written.AllRangeLength() >= (512u << 10);
  }));

  // Another program takes every byte left.
  const std::string filler = m_out + "/filler";
  {
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::string chunk(64u << 10, 'x');
    for (;;) {
      const ssize_t n = write(fd, chunk.data(), chunk.size());
      if (n <= 0) break;
    }
    close(fd);
  }
  ASSERT_TRUE(
      DazPollTask(id, [](const DazSnapshot& s) { return s.state == DAZ_TASK_STATE_FAILED; }))
      << "the task did not fail on a full disk; state " << DazTaskSnapshot(id).state;
  WaitRefreshes(3);
  const DazSnapshot failed = DazTaskSnapshot(id);
  EXPECT_EQ(kDownloadFileErrDiskFull, failed.errorCode)
      << "the engine's code for a write that found the disk full";
  EXPECT_EQ(
      (std::vector<int32_t>{DAZ_EVENT_STATE_OTHER, DAZ_EVENT_TASK_RUNNING, DAZ_EVENT_TASK_FAILED}),
      StateEvents(id))
      << events();
  const uint64_t kept = failed.downloaded;
  EXPECT_GE(kept, 512u << 10);
  EXPECT_LT(kept, SizeOf("c.bin"));

  ASSERT_EQ(0, unlink(filler.c_str()));
  ExpectResumesAfterSpaceFreed(id, kept);
  Uninit();
}

TEST(DazWriteFailsTest, FailsOnceAndResumesAfterSpaceFreed) {
  RunWithPrivateTmpfs("DazDownloadTest.WriteFailsMidDownloadChild", "DAZ_WRITE_FAILS_CHILD=1",
                      "the write-failure run");
}

// Run by DazWriteFailsRestartTest in a process of its own, with a tmpfs of
// its own as the download folder and the layer's own check of free space
// out of the way: during a download of 110 MiB (large enough for the padded
// side file) another program takes every byte left and the task fails. The
// layer shuts down and starts again, the space is freed and the task is
// started: it goes on from what its side file recorded as written when it
// stopped (at least 95 % of it), not from near the start, and ends with the
// file intact.
TEST_F(DazDownloadTest, WriteFailsThenRestartChild) {
  if (!getenv("DAZ_WRITE_FAILS_RESTART_CHILD"))
    GTEST_SKIP() << "run by DazWriteFailsRestartTest in a mount namespace of its own";
  constexpr uint64_t kBig = 110ull << 20;
  const std::string source = m_nginx.www() + "/big.bin";
  p2sptest::WritePattern(source, kBig);
  const std::string sha1 = p2sptest::Sha1sum(source);
  const PrivateTmpfs tmpfs(m_out, "size=256m,mode=0700");
  dazTaskManager::s_availableSpace = [](const char*) -> uint64_t { return 1ull << 40; };
  Serve("4m", "full");
  Init();
  const uint64_t id = Create("big.bin");
  ASSERT_EQ(0, daz_start_task(&id, 1, 0));
  const std::string cfg = DownloadFile::GetConfigName(m_out + "/big.bin");
  auto recorded = [&] {
    Json::Value root;
    RangeQueue written;
    if (JsonHelper::Load(cfg, root, true) != 0 || !root.isObject() ||
        !JsonHelper::GetRangeQueue(root, "rqWrited", written))
      return uint64_t{0};
    return written.AllRangeLength();
  };
  ASSERT_TRUE(DazPollTask(
      id, [&](const DazSnapshot&) { return recorded() >= (24u << 20); }, 120));
  // Another program takes every byte left.
  const std::string filler = m_out + "/filler";
  {
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::string chunk(64u << 10, 'x');
    for (;;) {
      const ssize_t n = write(fd, chunk.data(), chunk.size());
      if (n <= 0) break;
    }
    close(fd);
  }
  ASSERT_TRUE(
      DazPollTask(id, [](const DazSnapshot& s) { return s.state == DAZ_TASK_STATE_FAILED; }))
      << "the task did not fail on a full disk; state " << DazTaskSnapshot(id).state;
  WaitRefreshes(2);
  const uint64_t atStop = recorded();
  EXPECT_EQ(kDownloadFileErrDiskFull, DazTaskSnapshot(id).errorCode);
  Uninit();
  const uint64_t kept = recorded();
  EXPECT_GE(kept, atStop) << "the shut-down recorded less than the stop";
  EXPECT_GE(kept, 24u << 20) << "the stop recorded less than was recorded before it";
  ASSERT_LT(kept, kBig);

  ASSERT_EQ(0, unlink(filler.c_str()));
  Serve("0", "freed");
  Init();
  EXPECT_GE(DazTaskSnapshot(id).downloaded * 100, kept * 95)
      << "the restart lost most of what was recorded (" << kept << " bytes)";
  DazEventLog::Get().Clear();
  ASSERT_EQ(0, daz_start_task(&id, 1, 0));
  ASSERT_TRUE(DazEventLog::Get().Wait(id, DAZ_EVENT_TASK_SUCCESS, 120));
  EXPECT_EQ(sha1, p2sptest::Sha1sum(m_out + "/big.bin"));
  uint64_t fetched = 0;
  for (const auto& span : Spans("big.bin", {"freed"})) fetched += span.second - span.first;
  EXPECT_LE(fetched * 100, (kBig - kept) * 100 + kept * 5)
      << fetched << " bytes fetched again after " << kept << " of " << kBig << " were recorded";
  Uninit();
}

TEST(DazWriteFailsRestartTest, ResumeAfterARestartKeepsWhatTheSideFileRecorded) {
  RunWithPrivateTmpfs("DazDownloadTest.WriteFailsThenRestartChild",
                      "DAZ_WRITE_FAILS_RESTART_CHILD=1", "the restart after a full disk");
}

// ---------------------------------------------------------------- another process

// The other process is this program again, running only DazChildProcess.Run
// with its orders in the environment: start the tasks of DAZ_LIFE_NAMES
// (DAZ_LIFE_BASE with "%s" standing for the name), wait until each has DAZ_LIFE_BYTES and the
// store has recorded that, write "<id> <name>" lines to DAZ_LIFE_READY, then
// shut down ("uninit") or wait to be killed ("kill"). Mode "killnow" waits to
// be killed as soon as the bytes are there, whatever the store holds; with
// DAZ_LIFE_NAMES empty the tasks are those the store lists, restarted by the
// layer itself; DAZ_LIFE_BUFFER_MB sets the task buffer.
TEST(DazChildProcess, Run) {
  const char* mode = getenv("DAZ_LIFE_MODE");
  if (!mode) GTEST_SKIP() << "run by the tests that need another process";
  DazCloseOutsideHosts();
  const std::string sys = getenv("DAZ_LIFE_SYS"), out = getenv("DAZ_LIFE_OUT"),
                    base = getenv("DAZ_LIFE_BASE");
  const uint64_t bytes = strtoull(getenv("DAZ_LIFE_BYTES"), nullptr, 10);
  const bool listed =
      std::string(getenv("DAZ_LIFE_NAMES")).find_first_not_of(' ') == std::string::npos;
  daz_init_param p = DazEngineInit(sys, out, listed ? 1 : 0);
  ASSERT_EQ(0, daz_init(&p));
  if (const char* mb = getenv("DAZ_LIFE_BUFFER_MB")) {
    const int32_t n = atoi(mb);
    ASSERT_EQ(0, daz_set_download_buffersize(n, n, n));
  }
  std::vector<std::pair<uint64_t, std::string>> tasks;
  if (listed) {
    daz_task_list* list = nullptr;
    daz_get_all_task_info(&list, DAZ_FROM_TYPE_DOWNLOAD);
    ASSERT_NE(list, nullptr);
    for (uint32_t i = 0; i < list->count; ++i)
      tasks.emplace_back(list->items[i].task_id, DazTaskSnapshot(list->items[i].task_id).name);
    daz_task_list_free(list);
  }
  std::istringstream names(getenv("DAZ_LIFE_NAMES"));
  for (std::string name; names >> name;) {
    std::string url = base;
    url.replace(url.find("%s"), 2, name);
    daz_create_task_param req = DazUrlRequest(out, url, name);
    uint64_t id = 0;
    ASSERT_EQ(0, daz_create_task(&req, &id));
    tasks.emplace_back(id, name);
  }
  if (!listed) {
    for (auto& t : tasks) ASSERT_EQ(0, daz_start_task(&t.first, 1, 0));
  }
  for (auto& t : tasks) {
    ASSERT_TRUE(DazPollTask(t.first, [&](const DazSnapshot& s) { return s.downloaded >= bytes; }))
        << t.second;
  }
  const std::string path = getenv("DAZ_LIFE_READY");
  if (std::string(mode) == "killnow") {
    std::string ready;
    for (auto& t : tasks) ready += std::to_string(t.first) + " " + t.second + "\n";
    std::ofstream(path + ".tmp") << ready;
    ASSERT_EQ(0, rename((path + ".tmp").c_str(), path.c_str()));
    for (;;) pause();
  }
  // Running rows are written every tenth refresh: wait for the next one.
  auto tick = [] {
    int32_t now = 0;
    DAZ_SEND([&] { now = g_dazTaskMgr.updateTick(); });
    return now;
  };
  const int32_t saved = (tick() / 10 + 1) * 10;
  while (tick() <= saved) usleep(100000);
  // That refresh queued the rows' writes; the store writer commits them on
  // its own thread, and a kill must come only once they are on disk (on a
  // loaded machine the kill otherwise beat the commit, and the next process
  // read the row of before the download).
  std::shared_ptr<dazStoreWriter> writer;
  DAZ_SEND([&] { writer = g_dazTaskMgr.m_pDB ? g_dazTaskMgr.m_pDB->writer() : nullptr; });
  ASSERT_NE(writer, nullptr);
  writer->drain();
  std::string ready;
  for (auto& t : tasks) ready += std::to_string(t.first) + " " + t.second + "\n";
  if (std::string(mode) == "uninit") {
    ASSERT_EQ(0, daz_uninit());
  }
  std::ofstream(path + ".tmp") << ready;
  ASSERT_EQ(0, rename((path + ".tmp").c_str(), path.c_str()));
  if (std::string(mode) == "kill")
    for (;;) pause();
}

// The bytes the task config `cfg` on disk records as written (0 when
// there is none).
uint64_t ConfigClaims(const std::string& cfg) {
  Json::Value root;
  RangeQueue written;
  if (JsonHelper::Load(cfg, root, true) != 0 || !root.isObject()) return 0;
  JsonHelper::GetRangeQueue(root, "rqWrited", written);
  return written.AllRangeLength();
}

// ---------------------------------------------------------------- a disk that fills

// Waits up to `seconds` for the file `path`; its text ("" when it never came).
std::string WaitForFile(const std::string& path, int seconds = 120) {
  for (int i = 0; i < seconds * 10 && access(path.c_str(), F_OK) != 0; ++i) usleep(100000);
  return DazReadFile(path);
}

void WriteSignal(const std::string& path, const std::string& text) {
  std::ofstream(path + ".tmp") << text;
  rename((path + ".tmp").c_str(), path.c_str());
}

// One engine process of DazDiskFillsTest, run by its supervisor inside the
// supervisor's mount namespace, over the store and download folders on the
// small tmpfs (DAZ_FILLS_SYS, DAZ_FILLS_OUT). It tells what it saw through
// files in DAZ_FILLS_SIGNAL.
// - "first": creates and starts the task over DAZ_FILLS_URL, waits until
//   it fails, writes "<id> <state> <code> <listed bytes>" to "failed" and
//   waits to be killed.
// - "second": starts over the same store, writes the task's listing
//   "<id> <state> <code> <listed bytes>" to "listed"; starts it while the
//   disk is still full and writes the same line after two refreshes to
//   "still"; waits for "room", starts it again and waits for its success,
//   then shuts down.
TEST(DazDiskFillsEngine, Run) {
  const char* step = getenv("DAZ_FILLS_STEP");
  if (!step) GTEST_SKIP() << "run by DazDiskFillsTest";
  DazCloseOutsideHosts();
  const std::string sys = getenv("DAZ_FILLS_SYS"), out = getenv("DAZ_FILLS_OUT"),
                    signal = getenv("DAZ_FILLS_SIGNAL");
  daz_init_param p = DazEngineInit(sys, out, 0);
  ASSERT_EQ(0, daz_init(&p));
  ASSERT_EQ(0, daz_set_event_callback(&DazEventLog::Callback, DAZ_CALLBACK_TASK_EVENT));
  ASSERT_EQ(0, daz_set_min_available_size(1u << 20));
  auto line = [](uint64_t id) {
    const DazSnapshot s = DazTaskSnapshot(id);
    return std::to_string(id) + " " + std::to_string(s.state) + " " + std::to_string(s.errorCode) +
           " " + std::to_string(s.downloaded) + "\n";
  };
  auto failed = [](const DazSnapshot& s) { return s.state == DAZ_TASK_STATE_FAILED; };
  if (std::string(step) == "first") {
    daz_create_task_param req = DazUrlRequest(out, getenv("DAZ_FILLS_URL"), "big.bin");
    uint64_t id = 0;
    ASSERT_EQ(0, daz_create_task(&req, &id));
    ASSERT_EQ(0, daz_start_task(&id, 1, 0));
    ASSERT_TRUE(DazPollTask(id, failed, 120)) << "state " << DazTaskSnapshot(id).state;
    // The progress read first, then the rows queued by then committed, so
    // that the store holds at least the progress the line tells.
    const std::string seen = line(id);
    std::shared_ptr<dazStoreWriter> writer;
    DAZ_SEND([&] { writer = g_dazTaskMgr.m_pDB ? g_dazTaskMgr.m_pDB->writer() : nullptr; });
    ASSERT_NE(writer, nullptr);
    writer->drain();
    WriteSignal(signal + "/failed", seen);
    for (;;) pause();
  }
  daz_task_list* list = nullptr;
  daz_get_all_task_info(&list, DAZ_FROM_TYPE_DOWNLOAD);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(1u, list->count);
  uint64_t id = list->items[0].task_id;
  daz_task_list_free(list);
  WriteSignal(signal + "/listed", line(id));
  ASSERT_EQ(0, daz_start_task(&id, 1, 0));
  WaitRefreshes(2);
  WriteSignal(signal + "/still", line(id));
  ASSERT_FALSE(WaitForFile(signal + "/room").empty());
  DazEventLog::Get().Clear();
  ASSERT_EQ(0, daz_start_task(&id, 1, 0));
  // Where the task was, so a failure tells its cause: state, last error,
  // bytes done, the room on the disk and the events it heard since the start.
  auto where = [&] {
    const DazSnapshot s = DazTaskSnapshot(id);
    struct statvfs fs {};
    const uint64_t room = statvfs(out.c_str(), &fs) == 0 ? (uint64_t)fs.f_bavail * fs.f_frsize : 0;
    std::string events;
    for (const DazEventLog::Entry& e : DazEventLog::Get().Entries())
      if (e.task == id && e.sub == 0) events += " " + std::to_string(e.event);
    return "state " + std::to_string(s.state) + ", error " + std::to_string(s.errorCode) + ", " +
           std::to_string(s.downloaded) + " of " + std::to_string(s.size) + " bytes done, " +
           std::to_string(room) +
           " bytes free, events since the start:" + (events.empty() ? " none" : events);
  };
  // It ends in success or failure; a failure ends the wait at once.
  ASSERT_EQ(DAZ_EVENT_TASK_SUCCESS,
            DazEventLog::Get().WaitFirst(id, {DAZ_EVENT_TASK_SUCCESS, DAZ_EVENT_TASK_FAILED}, 120))
      << "no success after room was made: " << where();
  ASSERT_EQ(0, daz_uninit());
}

// Run by DazDiskFillsTest in a process of its own, which takes a mount
// namespace of its own with a 24 MiB tmpfs holding both the task store and
// the download folder, and runs the engine processes in it:
// 1. The first downloads a 64 MiB file from nginx until the disk is too
//    full to go on: the task fails with the no-space code. Another program
//    then takes every byte left and the engine process is killed (-9).
// 2. The next engine process starts on the full disk: the store is whole
//    and lists the task failed with its progress: at least what the first
//    process told at the failure, at most what the side file records (the
//    stop after the failure may still write and record more, never the
//    store claim bytes the side file does not); a start while the disk is
//    full fails it again with the same code and fetches nothing.
// 3. Room is made (the other program's file removed, the tmpfs grown); a
//    start in that process goes on from what was recorded and ends with
//    the file byte-exact, though the room is less than ten seconds of
//    download at its speed.
TEST_F(DazDownloadTest, DiskFillsChild) {
  if (!getenv("DAZ_DISK_FILLS_CHILD"))
    GTEST_SKIP() << "run by DazDiskFillsTest in a mount namespace of its own";
  constexpr uint64_t kBig = 64ull << 20;
  const std::string source = m_nginx.www() + "/big.bin";
  p2sptest::WritePattern(source, kBig);
  const std::string sha1 = p2sptest::Sha1sum(source);
  const std::string disk = m_dir.path() + "/disk", signal = m_dir.path() + "/signal";
  ASSERT_EQ(0, mkdir(disk.c_str(), 0700));
  ASSERT_EQ(0, mkdir(signal.c_str(), 0700));
  const PrivateTmpfs tmpfs(disk, "size=24m,mode=0700");
  const std::string sys = disk + "/sys", out = disk + "/out";
  ASSERT_EQ(0, mkdir(sys.c_str(), 0700));
  ASSERT_EQ(0, mkdir(out.c_str(), 0700));
  auto engine = [&](const char* step) {
    return SpawnSelf(
        "DazDiskFillsEngine.Run",
        {std::string("DAZ_FILLS_STEP=") + step, "DAZ_FILLS_SYS=" + sys, "DAZ_FILLS_OUT=" + out,
         "DAZ_FILLS_SIGNAL=" + signal, "DAZ_FILLS_URL=" + m_nginx.Url("big.bin")});
  };
  struct Seen {
    uint64_t id = 0, bytes = 0;
    int32_t state = -1, code = 0;
  };
  auto read = [](const std::string& text) {
    Seen s;
    std::istringstream in(text);
    in >> s.id >> s.state >> s.code >> s.bytes;
    return s;
  };

  // 1. Fills, fails, killed on the full disk.
  Serve("1m", "first");
  const pid_t first = engine("first");
  const Seen failed = read(WaitForFile(signal + "/failed"));
  const std::string filler = disk + "/filler";
  {
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::string chunk(64u << 10, 'x');
    while (write(fd, chunk.data(), chunk.size()) > 0) {
    }
    close(fd);
  }
  kill(first, SIGKILL);
  int status = 0;
  ASSERT_EQ(first, waitpid(first, &status, 0));
  ASSERT_NE(failed.id, 0u) << "the first engine process did not report a failure";
  EXPECT_EQ(DAZ_TASK_STATE_FAILED, failed.state);
  EXPECT_EQ(DAZ_ERR_NO_SPACE, failed.code);
  const uint64_t kept = ConfigClaims(DownloadFile::GetConfigName(out + "/big.bin"));
  ASSERT_GT(kept, 0u) << "nothing recorded before the disk filled";
  ASSERT_LT(kept, kBig);

  // 2. The next process on the full disk. nginx sends at 20 MiB/s: the
  // resumed download lasts a few refreshes at a speed whose ten seconds are
  // more than the room made, while the rest of the file fits.
  Serve("20m", "second");
  const pid_t second = engine("second");
  const Seen listed = read(WaitForFile(signal + "/listed"));
  EXPECT_EQ(failed.id, listed.id) << "the store lost the task";
  EXPECT_EQ(DAZ_TASK_STATE_FAILED, listed.state);
  EXPECT_GE(listed.bytes, failed.bytes) << "the restart lost progress the store had committed";
  EXPECT_LE(listed.bytes, kept) << "the store claims bytes the side file does not record";
  const Seen still = read(WaitForFile(signal + "/still"));
  EXPECT_EQ(DAZ_TASK_STATE_FAILED, still.state);
  EXPECT_EQ(DAZ_ERR_NO_SPACE, still.code);

  // 3. Room again.
  ASSERT_EQ(0, unlink(filler.c_str()));
  ASSERT_EQ(0, mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV,
                     "size=160m,mode=0700"))
      << strerror(errno);
  WriteSignal(signal + "/room", "room\n");
  ASSERT_EQ(second, waitpid(second, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the second engine process failed: its output is above";
  EXPECT_EQ(sha1, p2sptest::Sha1sum(out + "/big.bin"));
  // The start on the full disk opened its pipes before its first write
  // failed, and nginx logs what it pushed into their sockets (up to a few
  // MiB) when they close; those bytes come again once there is room. What
  // the process fetched is the union of the spans: the rest of the file,
  // and at most 5 % of what was recorded.
  uint64_t fetched = 0, end = 0;
  for (const auto& span : Spans("big.bin", {"second"})) {
    const uint64_t from = std::max(span.first, end);
    if (span.second > from) fetched += span.second - from;
    end = std::max(end, span.second);
  }
  EXPECT_LE(fetched * 100, (kBig - kept) * 100 + kept * 5)
      << fetched << " bytes fetched again after " << kept << " of " << kBig << " were recorded";
  printf(
      "%llu bytes told at the failure, side file recorded %llu, listed %llu after the kill, %llu "
      "fetched after\n",
      (unsigned long long)failed.bytes, (unsigned long long)kept, (unsigned long long)listed.bytes,
      (unsigned long long)fetched);
}

TEST(DazDiskFillsTest, FailsWithNoSpaceSurvivesAKillAndResumesByteExact) {
  RunWithPrivateTmpfs("DazDownloadTest.DiskFillsChild", "DAZ_DISK_FILLS_CHILD=1",
                      "the disk that fills");
}

class DazNextProcessTest : public DazDownloadTest {
 protected:
  struct Child {
    pid_t pid = -1;
    std::string sys, out, ready;
  };
  // Starts the other process over its own store and download folders.
  Child Spawn(const std::string& tag, const char* mode, const std::vector<std::string>& names,
              uint64_t bytes, std::vector<std::string> extra = {},
              const std::string& folders = "") {
    Child c;
    const std::string over = folders.empty() ? tag : folders;
    c.sys = m_dir.path() + "/sys-" + over;
    c.out = m_dir.path() + "/out-" + over;
    c.ready = m_dir.path() + "/ready-" + tag;
    mkdir(c.sys.c_str(), 0700);
    mkdir(c.out.c_str(), 0700);
    std::string list;
    for (const std::string& n : names) list += n + " ";
    std::vector<std::string> env = {"DAZ_LIFE_MODE=" + std::string(mode),
                                    "DAZ_LIFE_SYS=" + c.sys,
                                    "DAZ_LIFE_OUT=" + c.out,
                                    "DAZ_LIFE_BASE=" + m_nginx.Url("%s"),
                                    "DAZ_LIFE_NAMES=" + list,
                                    "DAZ_LIFE_BYTES=" + std::to_string(bytes),
                                    "DAZ_LIFE_READY=" + c.ready};
    env.insert(env.end(), extra.begin(), extra.end());
    c.pid = SpawnSelf("DazChildProcess.Run", std::move(env));
    return c;
  }
  // The child's "<id> <name>" lines once it is ready (empty when it ended
  // without getting there).
  std::vector<std::pair<uint64_t, std::string>> WaitReady(const Child& c) {
    for (int i = 0; i < DazEventLog::kWaitSeconds * 10; ++i) {
      if (access(c.ready.c_str(), F_OK) == 0) break;
      int status = 0;
      if (waitpid(c.pid, &status, WNOHANG) == c.pid) return {};
      usleep(100000);
    }
    std::vector<std::pair<uint64_t, std::string>> tasks;
    std::istringstream in(DazReadFile(c.ready));
    uint64_t id;
    std::string name;
    while (in >> id >> name) tasks.emplace_back(id, name);
    return tasks;
  }
  int Reap(const Child& c) {
    int status = 0;
    waitpid(c.pid, &status, 0);
    return status;
  }
  void InitOver(const Child& c, int32_t autoStart) {
    daz_init_param p = DazEngineInit(c.sys, c.out, autoStart);
    ASSERT_EQ(0, daz_init(&p));
    m_inited = true;
    ASSERT_EQ(0, daz_set_event_callback(&DazEventLog::Callback, DAZ_CALLBACK_TASK_EVENT));
  }
  // Every task the layer lists, by id.
  std::map<uint64_t, DazSnapshot> Listed() {
    std::map<uint64_t, DazSnapshot> out;
    daz_task_list* list = nullptr;
    daz_get_all_task_info(&list, DAZ_FROM_TYPE_DOWNLOAD);  // gives the count
    if (!list) return out;
    for (uint32_t i = 0; i < list->count; ++i)
      out[list->items[i].task_id] = DazTaskSnapshot(list->items[i].task_id);
    daz_task_list_free(list);
    return out;
  }
};

// Shut down mid-download in one process, listed and finished by the next:
// same ids, names, folders and progress, and nothing written fetched again.
TEST_F(DazNextProcessTest, ShutDownMidDownloadResumesInTheNextProcess) {
  Serve("256k", "first");
  Child child = Spawn("down", "uninit", {"a.bin", "b.bin"}, 512u << 10);
  const auto tasks = WaitReady(child);
  EXPECT_EQ(0, Reap(child));
  ASSERT_EQ(2u, tasks.size());
  Serve("4m", "second");
  InitOver(child, 0);
  const auto listed = Listed();
  ASSERT_EQ(2u, listed.size());
  std::vector<uint64_t> ids;
  for (auto& [id, name] : tasks) {
    ASSERT_TRUE(listed.count(id)) << id;
    const DazSnapshot& s = listed.at(id);
    EXPECT_EQ(DAZ_TASK_STATE_STOPPED, s.state);
    EXPECT_EQ(name, s.name);
    EXPECT_EQ(child.out, s.path);
    EXPECT_GE(s.downloaded, 512u << 10);
    EXPECT_LT(s.downloaded, SizeOf(name));
    ids.push_back(id);
  }
  ASSERT_EQ(0, daz_start_task(ids.data(), ids.size(), 0));
  for (auto& [id, name] : tasks) {
    ASSERT_TRUE(DazEventLog::Get().Wait(id, DAZ_EVENT_TASK_SUCCESS)) << name;
    ExpectIntact(name, child.out);
    // The row holds the progress of the last refresh before the shut-down;
    // the engine's own record may have grown since, never the other way.
    ExpectResumedFrom(name, listed.at(id).downloaded, "second", false);
  }
}

// Killed mid-download: with the restart flag the tasks run again by
// themselves; without it they stay stopped with their progress until
// started. Either way the second run does not start over.
//
// The children must die before their files are whole: each waits for the
// store's next row after its first 256 KiB, up to ten refreshes, and by
// then at 256 KiB/s a child had received some 2.5 of its 3 MiB; on a busy
// machine one finished first, its row said succeeded, and the restart had
// nothing to run. So the first run is slower, and each child is killed as
// soon as it is ready rather than once both are.
TEST_F(DazNextProcessTest, KilledMidDownloadRestartsOnlyWithTheFlag) {
  Serve("64k", "first");
  Child restart = Spawn("restart", "kill", {"d.bin"}, 256u << 10);
  Child keep = Spawn("keep", "kill", {"e.bin"}, 256u << 10);
  const auto restartTasks = WaitReady(restart);
  kill(restart.pid, SIGKILL);
  const auto keepTasks = WaitReady(keep);
  kill(keep.pid, SIGKILL);
  Reap(restart);
  Reap(keep);
  ASSERT_EQ(1u, restartTasks.size());
  ASSERT_EQ(1u, keepTasks.size());

  struct Case {
    const Child& child;
    uint64_t id;
    std::string name;
    int32_t autoStart;
  } cases[] = {{restart, restartTasks[0].first, restartTasks[0].second, 1},
               {keep, keepTasks[0].first, keepTasks[0].second, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Serve("4m", "after-" + c.name);
    DazEventLog::Get().Clear();
    InitOver(c.child, c.autoStart);
    const DazSnapshot first = DazTaskSnapshot(c.id);
    EXPECT_EQ(c.name, first.name);
    EXPECT_GT(first.downloaded, 0u);
    ASSERT_NE(DAZ_TASK_STATE_SUCCEEDED, first.state) << "the first run finished before its kill";
    if (c.autoStart) {
      ASSERT_TRUE(DazEventLog::Get().Wait(c.id, DAZ_EVENT_TASK_SUCCESS));
    } else {
      EXPECT_EQ(DAZ_TASK_STATE_STOPPED, first.state);
      EXPECT_FALSE(DazEventLog::Get().Has(c.id, DAZ_EVENT_TASK_RUNNING));
      ASSERT_EQ(0, daz_start_task(&c.id, 1, 0));
      ASSERT_TRUE(DazEventLog::Get().Wait(c.id, DAZ_EVENT_TASK_SUCCESS));
    }
    ExpectIntact(c.name, c.child.out);
    // The engine resumes from its own record of what it wrote, which it
    // saves only once the data is synced; the store's row is the progress
    // the engine showed at the last tenth refresh. So the second run starts
    // after the beginning, asks for no byte twice and for less than the
    // whole file.
    ExpectResumedFrom(c.name, 1, "after-" + c.name, false);
    Uninit();
  }
}

// kill -9 at each point of a table: the first run creates the task, every
// later one is the layer restarting it over the same store, killed as soon as
// the task shows the next amount (whatever the store's row says), with the
// smallest task buffer (1 MiB). Every run goes on from what the last one put
// on disk: the file ends identical to the served one, and nginx's body bytes
// over the whole table stay under the file size plus one task buffer per
// kill, what a run may hold in memory when it dies.
//
// The bytes a task shows are those on disk from the start on, which jump by
// as much as a whole filled gap: on a loaded machine a late kill came after
// the end. So the origin holds the file's last 64 KiB (less than the last
// kill point leaves) until the layer restarts the task for the last time.
TEST_F(DazNextProcessTest, KilledAtEveryPointOfATableAndContinued) {
  const std::string name = "f.bin";
  const uint64_t size = SizeOf(name);
  const DazHeldTail tail(m_nginx.www() + "/" + name, 64u << 10, m_dir.path() + "/release");
  ASSERT_TRUE(tail.ok());
  Serve("512k", "table", tail.Location("/" + name));
  const std::vector<uint64_t> table = {64u << 10, 512u << 10, 1u << 20,
                                       3u << 19,  2u << 20,   5u << 19};
  uint64_t id = 0;
  int kills = 0;
  // Per run, what nginx had sent by its kill and what the config left on
  // disk claims: a failure then shows which run fetched more than it kept
  // (a run killed after its finish, before the layer recorded the success,
  // leaves no config, and the next one fetches the whole file again).
  const std::string cfg = DownloadFile::GetConfigName(m_dir.path() + "/out-table/" + name);
  auto sentSoFar = [&] {
    uint64_t total = 0;
    for (const auto& span : Spans(name, {"table"})) total += span.second - span.first;
    return total;
  };
  std::string runs;
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE("kill point " + std::to_string(table[i]));
    Child c = Spawn("table-" + std::to_string(i), "killnow",
                    i == 0 ? std::vector<std::string>{name} : std::vector<std::string>{}, table[i],
                    {"DAZ_LIFE_BUFFER_MB=1"}, "table");
    const auto tasks = WaitReady(c);
    kill(c.pid, SIGKILL);
    const int status = Reap(c);
    ASSERT_EQ(1u, tasks.size()) << "the run ended before its kill point";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    if (i == 0) id = tasks[0].first;
    EXPECT_EQ(id, tasks[0].first) << "the restarted run has another task";
    ++kills;
    runs += "\n  killed at " + std::to_string(table[i]) + ": sent " + std::to_string(sentSoFar()) +
            ", config claims " + std::to_string(ConfigClaims(cfg));
  }
  tail.Release();
  Child last;
  last.sys = m_dir.path() + "/sys-table";
  last.out = m_dir.path() + "/out-table";
  InitOver(last, 1);
  const DazSnapshot first = DazTaskSnapshot(id);
  EXPECT_EQ(name, first.name);
  // The row holds the progress of the last tenth refresh, which runs killed
  // at once may never have reached; the restarted task shows its bytes as
  // soon as it has read its own record.
  EXPECT_TRUE(DazPollTask(id, [](const DazSnapshot& s) {
    return s.downloaded > 0 || s.state == DAZ_TASK_STATE_SUCCEEDED;
  }));
  if (DazTaskSnapshot(id).state != DAZ_TASK_STATE_SUCCEEDED) {
    ASSERT_TRUE(DazEventLog::Get().Wait(id, DAZ_EVENT_TASK_SUCCESS));
  }
  ExpectIntact(name, last.out);
  // A request is logged once answered, so the count may lag the success.
  for (int i = 0; i < 200 && sentSoFar() < size; ++i) usleep(50000);
  const uint64_t sent = sentSoFar();
  EXPECT_GE(sent, size);
  EXPECT_LE(sent, size + static_cast<uint64_t>(kills) * (1u << 20))
      << "after " << kills << " kills:" << runs;
  Uninit();
}

// ---------------------------------------------------------------- deletes and kill -9

// The task ids of one store file (none when it is missing).
std::set<uint64_t> StoredIds(const std::string& file) {
  std::set<uint64_t> ids;
  if (access(file.c_str(), F_OK) != 0) return ids;
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT taskid FROM daz_task", -1, &stmt, nullptr) == SQLITE_OK)
      while (sqlite3_step(stmt) == SQLITE_ROW) ids.insert((uint64_t)sqlite3_column_int64(stmt, 0));
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return ids;
}

// Every top-level task id the layer lists.
std::vector<uint64_t> ListedIds() {
  std::vector<uint64_t> ids;
  daz_task_list* list = nullptr;
  if (daz_get_all_task_info(&list, DAZ_FROM_TYPE_DOWNLOAD) > 0 && list) {
    for (uint32_t i = 0; i < list->count; ++i) ids.push_back(list->items[i].task_id);
    daz_task_list_free(list);
  }
  return ids;
}

// The crash children's kill: one of the first four answers (drawn from
// the child's seed) arms a SIGKILL 0 to 50 ms later, while the calls go on.
class KillAfterAnswer {
 public:
  explicit KillAfterAnswer(std::mt19937& rng)
      : armAt_(std::uniform_int_distribution<int>(1, 4)(rng)),
        killAfterMs_(std::uniform_int_distribution<int>(0, 50)(rng)) {}
  // Called after each answer has been written down.
  void Answered() {
    if (++answers_ == armAt_)
      std::thread([ms = killAfterMs_] {
        usleep(ms * 1000);
        raise(SIGKILL);
      }).detach();
  }

 private:
  const int armAt_;
  const int killAfterMs_;
  int answers_ = 0;
};

// Run by DazDeleteCrashTest: deletes (and destroys) the layer's tasks one
// to three at a time, appending each id whose call answered 0 to
// DAZ_DELETE_ACKS. One of the first answers (drawn from DAZ_DELETE_SEED)
// arms a SIGKILL 0 to 50 ms later, while the deletes go on.
TEST(DazDeleteChild, Run) {
  const char* sys = getenv("DAZ_DELETE_SYS");
  if (!sys) GTEST_SKIP() << "run by DazDeleteCrashTest";
  DazCloseOutsideHosts();
  daz_init_param p = DazEngineInit(sys, std::string(sys) + "/out");
  ASSERT_EQ(0, daz_init(&p));
  const std::vector<uint64_t> ids = ListedIds();
  const int fd = open(getenv("DAZ_DELETE_ACKS"), O_WRONLY | O_APPEND | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  std::mt19937 rng((uint32_t)strtoul(getenv("DAZ_DELETE_SEED"), nullptr, 10));
  KillAfterAnswer killer(rng);
  for (size_t i = 0; i < ids.size();) {
    const size_t n = std::min(ids.size() - i, (size_t)(1 + rng() % 3));
    const bool destroy = rng() % 4 == 0;
    const int32_t rc = destroy ? daz_destroy_task(&ids[i], (uint32_t)n, 0)
                               : daz_delete_task(&ids[i], (uint32_t)n, 0);
    if (rc == 0) {
      std::string lines;
      for (size_t k = i; k < i + n; ++k) lines += std::to_string(ids[k]) + "\n";
      ASSERT_EQ((ssize_t)lines.size(), write(fd, lines.data(), lines.size()));
      killer.Answered();
    }
    i += n;
  }
  raise(SIGKILL);
}

// A delete the API answered is gone for good: after kill -9 within 50 ms of
// an answer, 30 times, no acknowledged task is back, neither in the store,
// nor in its backup, nor in what the layer lists when it starts over the
// same folder.
TEST(DazDeleteCrashTest, AcknowledgedDeletesStayDeletedAfterKill) {
  DazCloseOutsideHosts();
  DazTempDir dir;
  const std::string sys = dir.path() + "/sys", out = sys + "/out", acks = dir.path() + "/acks";
  ASSERT_EQ(0, mkdir(sys.c_str(), 0700));
  ASSERT_EQ(0, mkdir(out.c_str(), 0700));
  const int closed = ClosedLoopbackPort();
  std::set<uint64_t> acked;
  uint32_t killedMidway = 0;
  for (uint32_t round = 0; round < 30; ++round) {
    SCOPED_TRACE("seed " + std::to_string(round));
    // Tasks to delete, made by the layer in this process (never started).
    daz_init_param p = DazEngineInit(sys, out);
    ASSERT_EQ(0, daz_init(&p));
    for (uint64_t id : ListedIds())
      EXPECT_EQ(0u, acked.count(id)) << "deleted task " << id << " is back";
    std::vector<daz_create_task_param> reqs;
    for (int i = 0; i < 40; ++i) {
      const std::string name = "r" + std::to_string(round) + "-" + std::to_string(i) + ".bin";
      reqs.push_back(
          DazUrlRequest(out, "http://127.0.0.1:" + std::to_string(closed) + "/" + name, name));
    }
    std::vector<uint64_t> made(reqs.size(), 0);
    std::vector<int32_t> results(reqs.size(), -1);
    ASSERT_EQ(0, daz_create_tasks(reqs.data(), (uint32_t)reqs.size(), made.data(), results.data()));
    for (int32_t rc : results) ASSERT_EQ(0, rc);
    ASSERT_EQ(0, daz_uninit());

    std::vector<std::string> env = {"DAZ_DELETE_SYS=" + sys, "DAZ_DELETE_ACKS=" + acks,
                                    "DAZ_DELETE_SEED=" + std::to_string(round)};
    const pid_t pid = SpawnSelf("DazDeleteChild.Run", std::move(env));
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the deleting process ended otherwise";
    std::istringstream in(DazReadFile(acks));
    for (uint64_t id; in >> id;) acked.insert(id);
    const std::set<uint64_t> main = StoredIds(sys + "/daz_map.db"),
                             backup = StoredIds(sys + "/.daz_map_backup.db");
    killedMidway += main.size() > 0;
    for (uint64_t id : acked) {
      EXPECT_EQ(0u, main.count(id)) << "acknowledged delete of " << id << " is back in the store";
      EXPECT_EQ(0u, backup.count(id))
          << "acknowledged delete of " << id << " is back in the backup";
    }
  }
  // The test shows something only when deletes were acknowledged and kills
  // landed before the end of the deletes.
  EXPECT_GT(acked.size(), 0u);
  EXPECT_GT(killedMidway, 0u);
  daz_init_param p = DazEngineInit(sys, out);
  ASSERT_EQ(0, daz_init(&p));
  for (uint64_t id : ListedIds())
    EXPECT_EQ(0u, acked.count(id)) << "deleted task " << id << " is back";
  EXPECT_EQ(0, daz_uninit());
}

// ---------------------------------------------------------------- creations and kill -9

// Run by DazCreateCrashTest: creates tasks through daz_create_tasks in
// batches of 1 to 40, each followed by one through daz_create_task, never
// waiting between calls. Each call answers once its rows are committed: the
// ids it answered are appended to DAZ_CREATE_ACKS at once. One of the first
// answers (drawn from DAZ_CREATE_SEED) arms a SIGKILL 0 to 50 ms later,
// while the creations go on.
TEST(DazCreateChild, Run) {
  const char* sys = getenv("DAZ_CREATE_SYS");
  if (!sys) GTEST_SKIP() << "run by DazCreateCrashTest";
  DazCloseOutsideHosts();
  const std::string out = std::string(sys) + "/out";
  daz_init_param p = DazEngineInit(sys, out);
  ASSERT_EQ(0, daz_init(&p));
  const int fd = open(getenv("DAZ_CREATE_ACKS"), O_WRONLY | O_APPEND | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  const std::string seed = getenv("DAZ_CREATE_SEED");
  const std::string base =
      std::string("http://127.0.0.1:") + getenv("DAZ_CREATE_PORT") + "/s" + seed + "-";
  std::mt19937 rng((uint32_t)strtoul(seed.c_str(), nullptr, 10));
  KillAfterAnswer killer(rng);
  auto acknowledge = [&](const std::string& lines) {
    if (lines.empty()) return;
    ASSERT_EQ((ssize_t)lines.size(), write(fd, lines.data(), lines.size()));
    killer.Answered();
  };
  for (uint32_t made = 0;;) {
    const uint32_t n = 1 + rng() % 40;
    std::vector<daz_create_task_param> reqs;
    for (uint32_t k = 0; k <= n; ++k, ++made) {
      const std::string name = std::to_string(made) + ".bin";
      reqs.push_back(DazUrlRequest(out, base + name, name));
    }
    std::vector<uint64_t> ids(n, 0);
    std::vector<int32_t> results(n, -1);
    ASSERT_EQ(0, daz_create_tasks(reqs.data(), n, ids.data(), results.data()));
    std::string lines;
    for (uint32_t k = 0; k < n; ++k)
      if (results[k] == 0) lines += std::to_string(ids[k]) + "\n";
    acknowledge(lines);
    uint64_t id = 0;
    if (daz_create_task(&reqs[n], &id) == 0) acknowledge(std::to_string(id) + "\n");
  }
}

// What daz_create_tasks and daz_create_task answered survives a kill -9
// within 50 ms of the answer: the rows are in the store and in the backup,
// and the layer lists them when it starts over the same folder. No id is
// answered twice, nor one that a row killed before its answer still holds.
TEST(DazCreateCrashTest, AnsweredCreationsSurviveAKill) {
  DazCloseOutsideHosts();
  DazTempDir dir;
  const std::string sys = dir.path() + "/sys", out = sys + "/out", acks = dir.path() + "/acks";
  ASSERT_EQ(0, mkdir(sys.c_str(), 0700));
  ASSERT_EQ(0, mkdir(out.c_str(), 0700));
  const int closed = ClosedLoopbackPort();
  std::set<uint64_t> acked, givenOut;
  size_t lines = 0;
  for (uint32_t round = 0; round < 30; ++round) {
    SCOPED_TRACE("seed " + std::to_string(round));
    std::vector<std::string> env = {"DAZ_CREATE_SYS=" + sys, "DAZ_CREATE_ACKS=" + acks,
                                    "DAZ_CREATE_SEED=" + std::to_string(round),
                                    "DAZ_CREATE_PORT=" + std::to_string(closed)};
    const pid_t pid = SpawnSelf("DazCreateChild.Run", std::move(env));
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the creating process ended otherwise";
    std::istringstream in(DazReadFile(acks));
    size_t line = 0;
    for (uint64_t id; in >> id; ++line) {
      if (line < lines) continue;  // answered in an earlier round
      ASSERT_EQ(0u, givenOut.count(id)) << "id " << id << " answered for a second task";
      acked.insert(id);
      givenOut.insert(id);
    }
    ASSERT_GT(line, lines) << "nothing answered before the kill";
    lines = line;
    const std::set<uint64_t> main = StoredIds(sys + "/daz_map.db"),
                             backup = StoredIds(sys + "/.daz_map_backup.db");
    for (uint64_t id : acked) {
      ASSERT_EQ(1u, main.count(id)) << "answered creation of " << id << " is not in the store";
      ASSERT_EQ(1u, backup.count(id)) << "answered creation of " << id << " is not in the backup";
    }
    // A creation under way at the kill may have left its row: its id is
    // taken all the same.
    givenOut.insert(main.begin(), main.end());
  }
  daz_init_param p = DazEngineInit(sys, out);
  ASSERT_EQ(0, daz_init(&p));
  const std::vector<uint64_t> listed = ListedIds();
  const std::set<uint64_t> listedSet(listed.begin(), listed.end());
  for (uint64_t id : acked)
    EXPECT_EQ(1u, listedSet.count(id)) << "answered creation of " << id << " is not listed";
  EXPECT_EQ(0, daz_uninit());
}

}  // namespace
