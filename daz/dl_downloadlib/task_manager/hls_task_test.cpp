// The HLS task's own books, driven without a network: fake segment
// sub-tasks are started by the task and ended by the test, in the order the
// engine would deliver their notices.
#include "task_manager/hls_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "data_manager/task_index_info_test_util.h"
#include "utility/fs_test_util.h"

namespace {

// Tests the bookkeeping of HLSTask without a network by replacing its sub-tasks with fakes.
// TestTask creates the fakes in NewSubTask, and each one writes its file name into the task's
// shared start list when HLSTask starts it, then does nothing until the test reports its end
// through NotifyFinish. Run has to come before End or EndAll, since it fills the playlist tables
// by hand and starts the first files. The task reacts inside the NotifyFinish call, so a test can
// check counters, pool and status right after it.
class FakeSubTask : public HLSSubTask {
 public:
  FakeSubTask(uint64_t id, HLSSubTaskEvents* events, std::vector<std::string>* starts)
      : HLSSubTask(id, 18, events), m_starts(starts) {}
  int32_t StartTask() override {
    m_status = QJ_TASK_RUNNING;
    m_starts->push_back(GetFileNameOnly());
    return 9000;
  }
  int32_t StopTask(uint32_t reason) override {
    m_status = QJ_TASK_STOPPED;
    return 9000;
  }
  int32_t GetTaskInfo(TAG_QJ_TASK_INFO_EX* info) override {
    info->nFileSize = fileSize;
    // A fake counts as fully downloaded from its start; the all-ones size means unknown and gives
    // 0 bytes here, while nFileSize still passes the marker on.
    info->nDownloadedSize = fileSize == ~0ull ? 0 : fileSize;
    info->nCheckedSize = info->nDownloadedSize;
    info->stOrigin.nBytes = info->nDownloadedSize;
    return 9000;
  }
  uint64_t fileSize = 1000;

 private:
  std::vector<std::string>* m_starts;
};

class TestTask : public HLSTask {
 public:
  TestTask(const std::string& dir, uint32_t concurrency)
      : HLSTask(1, "http://o.example/s/index.m3u8", dir, 0, concurrency) {}
  using HLSTask::FilePosition;
  using HLSTask::m_concurrency;
  using HLSTask::m_downloadedFileCount;
  using HLSTask::m_downloadedFileSize;
  using HLSTask::m_downloadStrategy;
  using HLSTask::m_estimatedTotalSize;
  using HLSTask::m_failedFiles;
  using HLSTask::m_idleSubTasks;
  using HLSTask::m_maxBufferSize;
  using HLSTask::m_playlistCursors;
  using HLSTask::m_playlistInfos;
  using HLSTask::m_selectedFileCount;
  using HLSTask::m_subTaskPool;
  using HLSTask::m_workingSubTasks;

  // A running task whose only media playlist lists `names` ("0.key",
  // "0.ts", ...), `sideFiles` of them ahead of the segments.
  void Run(const std::vector<std::string>& names, uint32_t sideFiles) {
    // The pair holds the number of side files and then the file list, side files first;
    // FilePosition needs that number to turn a segment's name into its place in the list.
    auto& entry = m_playlistInfos[kPlaylist];
    entry.first = sideFiles;
    for (const std::string& n : names) {
      entry.second.emplace_back("http://o.example/s/" + n, m_taskDir + "index/", "index/" + n, "",
                                1.0);
    }
    m_playlistSelected[kPlaylist] = true;
    m_selectPlaylists.emplace_back(kPlaylist, static_cast<uint32_t>(names.size()));
    m_selectedFileCount = names.size();
    m_remainingPlaylists = 0;
    m_status = QJ_TASK_RUNNING;
    // Comes last because the task picks its files from the tables filled above.
    StartSubTask(m_concurrency);
  }
  // Returns a copy, so the caller may end sub-tasks while the task changes its own queues. The
  // order is that of the map and then of each queue, not necessarily the order of starting. The
  // cast holds because NewSubTask makes nothing but fakes.
  std::vector<FakeSubTask*> Working() {
    std::vector<FakeSubTask*> out;
    for (auto& [url, queue] : m_workingSubTasks) {
      for (HLSSubTask* s : queue) out.push_back(static_cast<FakeSubTask*>(s));
    }
    return out;
  }
  // Gives null when the file is not at work, which End reports as a failure.
  FakeSubTask* Find(const std::string& name) {
    for (FakeSubTask* s : Working()) {
      if (s->GetFileNameOnly() == name) return s;
    }
    return nullptr;
  }
  int32_t Status() const { return m_status; }
  int32_t StopReason() const { return Task::m_errorCode; }

  // Restarts are appended too, so counting a name here counts how often that file was started.
  std::vector<std::string> starts;
  std::map<std::string, int64_t> stats;
  static constexpr const char* kPlaylist = "http://o.example/s/index.m3u8";

 protected:
  HLSSubTask* NewSubTask() override { return new FakeSubTask(NewSubTaskId(), this, &starts); }
  // Keeps the last value for a key; whether the key exists tells if the statistic was ever
  // recorded.
  void AddStat(const std::string& key, int64_t value) override { stats[key] = value; }
};

class HLSTaskTest : public ::testing::Test {
 protected:
  // Paths are joined by plain concatenation here, so the folder carries its trailing slash.
  std::string Dir() { return dir_.path() + "/"; }
  fs_test::TempDir dir_;
};

// Ends a sub-task as the engine would: a finished file is on disk first.
void End(TestTask& task, FakeSubTask* s, int32_t code) {
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_NE(s, nullptr);
  if (code == 0) {
    std::filesystem::create_directories(s->GetDir());
    fs_test::WriteFile(s->GetDir() + s->GetFileNameOnly(), "x");
  }
  // During this call the task may give the sub-task another file or drop it from the pool, so
  // callers must ask Working or Find again instead of keeping the pointer.
  task.NotifyFinish(s, code);
}

// Ends every sub-task at work; `fail` names the files that fail.
void EndAll(TestTask& task, const std::set<std::string>& fail, int rounds = 100) {
  // The round limit stops a task that restarts a file forever. Three files with one failing 17
  // times need 19 rounds, far below 100.
  for (int i = 0; i < rounds && task.Status() == QJ_TASK_RUNNING; ++i) {
    std::vector<FakeSubTask*> working = task.Working();
    if (working.empty()) break;
    FakeSubTask* s = working.front();
    End(task, s, fail.count(s->GetFileNameOnly()) != 0 ? 404 : 0);
  }
}

TEST_F(HLSTaskTest, TaskInfoSumsTheWorkingSubTasks) {
  TestTask task(Dir(), 3);
  task.Run({"0.ts", "1.ts", "2.ts"}, 0);
  std::vector<FakeSubTask*> w = task.Working();
  ASSERT_EQ(w.size(), 3u);
  w[0]->fileSize = 1000;
  w[1]->fileSize = 3000;
  w[2]->fileSize = ~0ull;  // size not known yet: left out
  task.m_selectedFileCount = 10;
  TAG_QJ_TASK_INFO_EX info{};
  ASSERT_EQ(task.GetTaskInfo(&info), 9000);
  // The average covers only the two known sizes: 4000 / 2 + 1 = 2001, times 10 files. Dividing by
  // all three sub-tasks would give 1334 and 13340.
  EXPECT_EQ(info.nFileSize, 20010u) << "(4000 / 2 + 1) * 10";
  EXPECT_EQ(info.nDownloadedSize, 4000u);
  EXPECT_EQ(info.nTotalFileCount, 10u);
  EXPECT_EQ(info.dcdn_res_state, -1);
  task.m_selectedFileCount = 0;
  ASSERT_EQ(task.GetTaskInfo(&info), 9000);
  // A count of zero selected files is reported as one.
  EXPECT_EQ(info.nTotalFileCount, 1u);
  EXPECT_EQ(task.GetTaskInfo(nullptr), 9112);
  EXPECT_EQ(task.GetTaskInfoEx(nullptr), 9112);
  EXPECT_EQ(task.GetWorkingTaskCount(), 3u);
}

TEST_F(HLSTaskTest, AFileFailingEveryTimeIsStarted17TimesThenGivenUp) {
  TestTask task(Dir(), 1);
  task.Run({"0.ts", "1.ts", "2.ts"}, 0);
  EndAll(task, {"1.ts"});
  EXPECT_EQ(std::count(task.starts.begin(), task.starts.end(), "1.ts"), 17);
  EXPECT_EQ(task.Status(), QJ_TASK_FAILED);
  EXPECT_EQ(task.StopReason(), 170017);
  // The other two files are still fetched: giving up one file fails the task only at its end.
  EXPECT_EQ(task.m_downloadedFileCount, 2u);
  TAG_QJ_TASK_INFO_EX info{};
  task.GetTaskInfo(&info);
  EXPECT_EQ(info.nOriginErrCode, 170017);
}

TEST_F(HLSTaskTest, AFileFailingOnceThenSucceedingLeavesNoFailure) {
  TestTask task(Dir(), 2);
  task.Run({"0.ts", "1.ts", "2.ts"}, 0);
  End(task, task.Find("0.ts"), 500);
  EXPECT_EQ(task.m_failedFiles.size(), 1u);
  EndAll(task, {});
  EXPECT_TRUE(task.m_failedFiles.empty());
  EXPECT_EQ(task.Status(), QJ_TASK_SUCCESS);
  EXPECT_EQ(task.m_downloadedFileCount, 3u);
  // Each fake reports 1000 bytes, so this is 1001 * 3 = 3003.
  EXPECT_EQ(task.m_estimatedTotalSize, (3000u / 3 + 1) * 3);
  EXPECT_EQ(task.stats.count("FirstTSFinishTime"), 1u);
  TAG_QJ_TASK_INFO_EX info{};
  task.GetTaskInfo(&info);
  // The earlier 500 leaves no trace in the reported origin code once the file has succeeded.
  EXPECT_EQ(info.nOriginErrCode, 9000);
}

TEST_F(HLSTaskTest, FailedFilesRewindToTheirPlace) {
  TestTask task(Dir(), 1);
  struct Case {
    const char* name;
    uint32_t sideFiles;
    uint32_t position;
  } cases[] = {{"7.ts", 2, 9}, {"1.key", 2, 1}, {"0.map", 1, 0}, {"10.ts", 0, 10}};
  for (const Case& c : cases) {
    FakeSubTask sub(99, &task, &task.starts);
    sub.SetFile("u", Dir(), c.name, "", 1, "p");
    EXPECT_EQ(task.FilePosition(&sub, c.sideFiles), c.position) << c.name;
  }
  // A failing key file takes the select counter back to its place.
  task.Run({"0.key", "0.ts", "1.ts"}, 1);
  End(task, task.Find("0.key"), 404);
  // Without the rewind the second start would be 0.ts.
  EXPECT_EQ(task.starts, (std::vector<std::string>{"0.key", "0.key"}));
}

TEST_F(HLSTaskTest, OnlyTheFirstSegmentRecordsItsFinishTime) {
  TestTask task(Dir(), 1);
  // 10.ts is listed first and its name ends in "0.ts", so neither list position nor a suffix match
  // would pick the right segment.
  task.Run({"10.ts", "0.ts"}, 0);
  End(task, task.Find("10.ts"), 0);
  EXPECT_EQ(task.stats.count("FirstTSFinishTime"), 0u);
  End(task, task.Find("0.ts"), 0);
  EXPECT_EQ(task.stats.count("FirstTSFinishTime"), 1u);
}

TEST_F(HLSTaskTest, AFileThatWouldPassTheSizeLimitIsNotFetched) {
  for (uint64_t downloaded : {9ull << 20, 0ull}) {
    SCOPED_TRACE(downloaded);
    TestTask task(Dir(), 1);
    task.SetBufferLimits(10ull << 20, 0);
    task.Run({"0.ts", "1.ts"}, 0);
    // Set by hand after Run, in place of a finished file; the count must agree with the size, as
    // the outcome depends on whether anything was downloaded.
    task.m_downloadedFileSize = downloaded;
    task.m_downloadedFileCount = downloaded != 0 ? 1 : 0;
    FakeSubTask* s = task.Working().front();
    // 9 MB + 2 MB, or a first file alone larger than the limit.
    task.NotifyOriginFirstResponse(s, downloaded != 0 ? 2ull << 20 : 11ull << 20);
    EXPECT_TRUE(task.Working().empty());
    EXPECT_EQ(task.m_idleSubTasks.size(), 1u) << "back to the idle queue";
    // With 9 MB already there, the 11 MB total passes the 10 MB limit and the task ends as a
    // success with what it has. With nothing downloaded, the same limit makes it fail.
    EXPECT_EQ(task.StopReason(), downloaded != 0 ? 0 : 170017);
    EXPECT_EQ(task.Status(), downloaded != 0 ? QJ_TASK_SUCCESS : QJ_TASK_FAILED);
  }
}

TEST_F(HLSTaskTest, LoweredConcurrencyShrinksThePool) {
  TestTask task(Dir(), 3);
  task.Run({"0.ts", "1.ts", "2.ts", "3.ts", "4.ts"}, 0);
  ASSERT_EQ(task.Working().size(), 3u);
  task.SetConcurrency(1);
  // Lowering the limit stops nobody at work. Each end removes one sub-task while the pool is above
  // the limit, 3 to 2 to 1, and only the third end reuses its sub-task for a new file.
  End(task, task.Working().front(), 0);
  EXPECT_EQ(task.m_subTaskPool.size(), 2u);
  EXPECT_EQ(task.Working().size(), 2u) << "no new start meanwhile";
  End(task, task.Working().front(), 0);
  EXPECT_EQ(task.m_subTaskPool.size(), 1u);
  EXPECT_EQ(task.Working().size(), 1u);
  End(task, task.Working().front(), 0);
  EXPECT_EQ(task.Working().size(), 1u) << "the pool fits: the next file starts";
  EndAll(task, {});
  EXPECT_EQ(task.Status(), QJ_TASK_SUCCESS);
}

// A proxy set while the task runs reaches the pooled sub-tasks, whose next
// starts build their origin through it, and the sub-tasks made later.
TEST_F(HLSTaskTest, AProxySetWhileRunningReachesEverySubTask) {
  TestTask task(Dir(), 2);
  task.Run({"0.ts", "1.ts", "2.ts", "3.ts"}, 0);
  ASSERT_EQ(task.m_subTaskPool.size(), 2u);
  task.SetHttpProxy(HLSProxyInfo{"127.0.0.1", "pu", "pp", 3128});
  // Raising the limit makes the third sub-task at once, without waiting for an end, so the loop
  // checks two that existed when the proxy was set and one made afterwards.
  task.SetConcurrency(3);
  ASSERT_EQ(task.m_subTaskPool.size(), 3u);
  for (HLSSubTask* sub : task.m_subTaskPool) {
    EXPECT_EQ(sub->GetHttpProxy().host, "127.0.0.1");
    EXPECT_EQ(sub->GetHttpProxy().port, 3128);
    EXPECT_EQ(sub->GetHttpProxy().password, "pp");
  }
  EndAll(task, {});
  EXPECT_EQ(task.Status(), QJ_TASK_SUCCESS);
}

TEST_F(HLSTaskTest, TheTaskEndsOnce) {
  TestTask task(Dir(), 1);
  task.Run({"0.ts"}, 0);
  task.SetTaskFinish(170017);
  // The second call changes neither the status nor the code, so a late success cannot hide the
  // failure.
  task.SetTaskFinish(0);
  EXPECT_EQ(task.Status(), QJ_TASK_FAILED);
  EXPECT_EQ(task.StopReason(), 170017);
}

TEST_F(HLSTaskTest, UnderADownloadStrategyTheEndTestNeverEndsTheTask) {
  TestTask task(Dir(), 1);
  task.m_downloadStrategy = 1;
  task.Run({"0.ts"}, 0);
  End(task, task.Working().front(), 0);
  // The only file is finished, which would end the task if no strategy were set.
  EXPECT_EQ(task.Status(), QJ_TASK_RUNNING);
}

TEST_F(HLSTaskTest, HeadersRestrictionsAndCodes) {
  TestTask task(Dir(), 1);
  KeyValue<std::string, std::string> a("A", "1"), b("B", "2"), cookie("cookie", "");
  EXPECT_EQ(task.SetHttpHeaderProperty(a), 9000);
  EXPECT_EQ(task.SetHttpHeaderProperty(b), 9000);
  EXPECT_EQ(task.SetHttpHeaderProperty(cookie), 9000);
  // The cookie with an empty value was accepted with 9000 but is left out of the string.
  EXPECT_EQ(task.HttpHeaderToString(), "A:1;B:2");
  task.ResetHeaderInfo();
  EXPECT_EQ(task.HttpHeaderToString(), "");
  EXPECT_FALSE(task.IsRestrictAllResource(6)) << "the task has a URL";
  EXPECT_TRUE(task.IsRestrictAllResource(7));
  EXPECT_EQ(HLSTask::TransformErrorCode(3), 111153);
  // Code 3 becomes 111153, but 9 does not become 111159; it maps to 111151.
  EXPECT_EQ(HLSTask::TransformErrorCode(9), 111151);
  task.Run({"0.ts"}, 0);
  // Headers are refused once the task is running.
  EXPECT_EQ(task.SetHttpHeaderProperty(a), 9106);
  task.DoQueryAllByUrl();
  EXPECT_EQ(task.GetQueryState(), 3) << "no hub: the query cannot be sent";
}

TEST_F(HLSTaskTest, TheIndexAnswerIsRecordedAndARestrictingOneEndsTheTask) {
  // Declared outside both scopes because the factory keeps the hub's address and the tasks use the
  // factory, so both must outlive the tasks.
  HubCalls hub;
  FakeIndexFactory factory(&hub);
  {
    TestTask task(Dir(), 1);
    task.SetProtocolFactory(&factory);
    task.DoQueryAllByUrl();
    EXPECT_EQ(task.GetQueryState(), 1);
    EXPECT_TRUE(task.IsResQuerying());
    EXPECT_EQ(hub.Take(), std::vector<std::string>{"url http://o.example/s/index.m3u8"});
    RCPtr<QueryResInfoResponse> answer(new QueryResInfoResponse);
    // The length is given because the gcid is raw bytes, not text.
    answer->gcid = std::string("\x12\xab", 2);
    answer->downloadStrategy = 6;  // restricts, but the task has its URL
    task.OnQuerySuccess(factory.lastResInfo, answer.get());
    EXPECT_EQ(task.GetQueryState(), 2);
    EXPECT_TRUE(task.HasGcid());
    EXPECT_EQ(task.stats["HasIndexInfo"], 1);
    EXPECT_EQ(task.stats["DownloadStrategy"], 6);
    task.OnQueryFailed(factory.lastResInfo, 115009);
    // A failure reported after an answer overwrites the state, 2 to 3.
    EXPECT_EQ(task.GetQueryState(), 3);
  }
  {
    TestTask task(Dir(), 1);
    task.SetProtocolFactory(&factory);
    task.Run({"0.ts"}, 0);
    task.DoQueryAllByUrl();
    RCPtr<QueryResInfoResponse> answer(new QueryResInfoResponse);
    // Unlike 6 above, 7 restricts even a task that has its URL, so the running task is ended.
    answer->downloadStrategy = 7;
    answer->errorCode = 3;
    task.OnQuerySuccess(factory.lastResInfo, answer.get());
    EXPECT_EQ(task.Status(), QJ_TASK_FAILED);
    // The answer's error code 3 appears as 111153, the same mapping as TransformErrorCode.
    EXPECT_EQ(task.StopReason(), 111153);
  }
}

}  // namespace
