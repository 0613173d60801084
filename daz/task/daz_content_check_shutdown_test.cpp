// Finished tasks' content checks over the real download library: the layer
// starts 40 of them and shuts down at once, then the process exits through
// its exit handlers (the crypto library's clean-up among them), twenty
// times, each in a child process of its own. The shut-down returns only
// once no check runs any more; a check still hashing at exit would crash the
// child (or, under ASan, report a use after free). A checked run to the end
// shows the same workers finish every check.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "task/daz.h"
#include "task/daz_content_checks.h"
#include "task/daz_internal.h"
#include "task/daz_real_engine_test_util.h"
#include "task/daz_task_manager.h"
#include "task/daz_test_util.h"
#include "task_manager/p2sp_task_test_util.h"
#include "task_manager/qj_download_lib.h"

namespace {

constexpr int kTasks = 40;
constexpr uint64_t kFileSize = 4ull << 20;
const char* const kChildDir = "DAZ_CONTENT_CHECK_CHILD_DIR";

std::string Hex(const uint8_t* digest) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 20; ++i) out += digits[digest[i] >> 4], out += digits[digest[i] & 15];
  return out;
}

// Threads of this process named as the check workers name themselves.
int CheckThreads() {
  int count = 0;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return -1;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name == "daz_check") ++count;
  }
  closedir(dir);
  return count;
}

// A step of the child's set-up that failed, named on its error output.
std::vector<uint64_t> Refused(const char* step, int64_t detail = 0) {
  fprintf(stderr, "content-check child: %s failed (%lld)\n", step, static_cast<long long>(detail));
  return {};
}

// Under `root`: a store folder, a download folder and 40 URL tasks whose
// files are already whole there (links to one file) and which ended in
// success before, their content ids known. The tasks' ids.
std::vector<uint64_t> FinishedTasks(const std::string& root) {
  const std::string sys = root + "/sys", out = root + "/out", master = root + "/master.bin";
  mkdir(sys.c_str(), 0700);
  mkdir(out.c_str(), 0700);
  if (access(master.c_str(), F_OK) != 0) p2sptest::WritePattern(master, kFileSize);
  uint8_t cid[20], gcid[20];
  if (QJCalcFileContentIds(master.c_str(), cid, gcid) != QJ_API_SUCCESS)
    return Refused("content ids");
  const std::string cidHex = Hex(cid), gcidHex = Hex(gcid);

  DazCloseOutsideHosts();
  daz_init_param p = DazEngineInit(sys, out);
  if (const int32_t rc = daz_init(&p); rc != 0) return Refused("daz_init", rc);
  // No task starts on its own: each is started once its file is in place
  // (a finished task's check comes before the running limit).
  if (daz_set_max_running_num(DAZ_FROM_TYPE_DOWNLOAD, 0) != 0) return Refused("running limit");
  // No origin answers: a task that were fetched would fail, not succeed.
  const std::string origin = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/";
  std::vector<uint64_t> ids;
  for (int i = 0; i < kTasks; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    const uint64_t id = DazCreateUrl(out, origin + name, name);
    if (id == 0) return Refused("daz_create_task", i);
    ids.push_back(id);
  }
  bool ok = true;
  DAZ_SEND([&] {
    for (uint64_t id : ids) {
      dazTask* task = g_dazTaskMgr.getTaskFromId(id);
      if (task == nullptr || task->m_subInfo == nullptr) {
        Refused("task record", static_cast<int64_t>(id));
        ok = false;
        continue;
      }
      dazSubTask& sub = task->m_subInfo[0];
      const std::string file = out + "/" + daz_str_text(sub.daz_file_name);
      unlink(file.c_str());
      if (link(master.c_str(), file.c_str()) != 0) {
        Refused("link", errno);
        ok = false;
      }
      task->m_state = sub.state = DAZ_TASK_STATE_SUCCEEDED;
      sub.file_size = task->m_file_size = kFileSize;
      daz_STR_DUP(&sub.cid, cidHex.c_str());
      daz_STR_DUP(&sub.gcid, gcidHex.c_str());
    }
  });
  return ok ? ids : std::vector<uint64_t>();
}

// The child's run: 40 checks started, the layer shut down at once, and the
// process ends through exit(). Its status: 0, or what went wrong.
int ChildRun(const std::string& root) {
  const std::vector<uint64_t> ids = FinishedTasks(root);
  if (ids.size() != (size_t)kTasks) return 10;
  const size_t before = daz_contentChecks().started() + daz_contentChecks().dropped();
  if (daz_start_task(ids.data(), (uint32_t)ids.size(), 0) != 0) return 11;
  if (daz_uninit() != 0) return 12;
  // Every check was started or dropped, none is left, no worker runs.
  if (daz_contentChecks().started() + daz_contentChecks().dropped() - before != (size_t)kTasks)
    return 13;
  if (daz_contentChecks().pending() != 0) return 14;
  if (CheckThreads() != 0) return 15;
  return 0;
}

TEST(DazContentCheckShutdown, FortyChecksStartedThenShutDownAndExitTwentyTimes) {
  DazTempDir dir;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const std::string root = dir.path() + "/round" + std::to_string(round);
    ASSERT_EQ(0, mkdir(root.c_str(), 0700));
    // The master file of the first round serves every round.
    if (round > 0) {
      ASSERT_EQ(0,
                link((dir.path() + "/round0/master.bin").c_str(), (root + "/master.bin").c_str()));
    }
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv(kChildDir, root.c_str(), 1);
      char self[] = "/proc/self/exe";
      char* argv[] = {self, nullptr};
      execv(self, argv);
      _exit(127);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    ASSERT_EQ(0, WEXITSTATUS(status));
  }
}

// The same 40 tasks left to their checks: each ends in success with no byte
// fetched, through the layer's few workers; a later shut-down finds none.
TEST(DazContentCheckShutdown, FortyChecksRunToTheEndOnTheLayersWorkers) {
  DazTempDir dir;
  DazEventLog::Get().Clear();
  const std::vector<uint64_t> ids = FinishedTasks(dir.path());
  ASSERT_EQ((size_t)kTasks, ids.size());
  ASSERT_EQ(0, daz_set_event_callback(&DazEventLog::Callback, DAZ_CALLBACK_TASK_EVENT));
  ASSERT_EQ(0, daz_start_task(ids.data(), (uint32_t)ids.size(), 0));
  for (uint64_t id : ids) EXPECT_TRUE(DazEventLog::Get().Wait(id, DAZ_EVENT_TASK_SUCCESS)) << id;
  for (uint64_t id : ids) EXPECT_EQ(DAZ_TASK_STATE_SUCCEEDED, DazTaskSnapshot(id).state) << id;
  EXPECT_LE(CheckThreads(), 2);
  EXPECT_EQ(0u, daz_contentChecks().pending());
  EXPECT_EQ(0, daz_uninit());
  EXPECT_EQ(0, CheckThreads());
}

// A finished task started again checks its file; a shut-down that cuts
// the check short leaves the task as finished as it was: after a restart
// every one of the 40 is stored succeeded, none stopped.
TEST(DazContentCheckShutdown, AShutDownDuringTheCheckKeepsTheTasksSucceeded) {
  DazTempDir dir;
  const std::vector<uint64_t> ids = FinishedTasks(dir.path());
  ASSERT_EQ((size_t)kTasks, ids.size());
  ASSERT_EQ(0, daz_start_task(ids.data(), (uint32_t)ids.size(), 0));
  size_t checking = 0;
  DAZ_SEND([&] {
    for (uint64_t id : ids)
      if (dazTask* task = g_dazTaskMgr.getTaskFromId(id))
        checking += task->m_state == DAZ_TASK_STATE_RUNNING ? 1 : 0;
  });
  EXPECT_GT(checking, 0u) << "every check ended before the shut-down";
  ASSERT_EQ(0, daz_uninit());

  daz_init_param p = DazEngineInit(dir.path() + "/sys", dir.path() + "/out", 0);
  ASSERT_EQ(0, daz_init(&p));
  for (uint64_t id : ids) EXPECT_EQ(DAZ_TASK_STATE_SUCCEEDED, DazTaskSnapshot(id).state) << id;
  EXPECT_EQ(0, daz_uninit());
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* root = getenv(kChildDir)) {
    const int rc = ChildRun(root);
    if (rc != 0) fprintf(stderr, "content-check child failed: %d\n", rc);
    exit(rc);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
