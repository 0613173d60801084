/*
 * Tests the task layer through the exported QJ calls: fake tasks built by factory_ are created,
 * started, stopped and released, and the tests compare result codes, the fakes' fields and the
 * ordered call texts in log_. What those calls don't show is read by a function run on the
 * engine's thread through OnTasks or DownloadLib::Run. Where something must happen during a start,
 * the test puts it in factory_.onStart, and callbacks leave what they got in globals guarded by
 * g_eventLock. Expected ids are literals, so an added create shifts the ids after it. The
 * PTLConfigTest cases start no engine: they compose the transport's settings text from a Setting
 * and parse it back.
 */
#include "task_manager/task_manager.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ptl/transport/env/ptl_settings.h"
#include "utility/setting.h"
#include "task_manager/download_lib.h"
#include "task_manager/qj_engine_test_util.h"
#include "utility/pal_msg.h"
#include "utility/thread_manager.h"
#include "utility/speed_controller_injector.h"
#include "utility/speed_manager.h"
#include "utility/singleton_ex.h"

namespace {

class TaskManagerTest : public QJEngineTest {
 protected:
  void SetUp() override {
    QJEngineTest::SetUp();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with an
    // engine that did not start.
    ASSERT_EQ(Start(), 9000);
  }
  // Runs fn on eng_main with the task manager.
  int32_t OnTasks(const std::function<int32_t(TaskManager&)>& fn) {
    // The function's own result comes back as the result of this call. Tests use that to carry out
    // a count or an id; a function with nothing to report returns 9000.
    return DownloadLib::Instance().RunOnTaskManager(fn);
  }
  // The lookup runs on the engine's thread, but the caller reads the fake on the test's thread.
  // Use it for an id that still has a task, as callers dereference the result without a null
  // check, and not past that task's release.
  FakeTask* TaskOf(uint64_t id) {
    FakeTask* task = nullptr;
    OnTasks([&](TaskManager& m) {
      task = static_cast<FakeTask*>(m.GetTaskById(id));
      return 9000;
    });
    return task;
  }
  DownloadMainThread* Main() { return SingletonEx<DownloadMainThread>::GetInstance(); }
};

// The kinds of task share one id sequence and a refused create uses up no number: the P2SP tasks
// take 1000 and 1001, the two calls without an out pointer take none, and the VOD task gets 1002.
// Asking the manager for a new id then gives 1003.
TEST_F(TaskManagerTest, IdsStartAt1000AndCreateNeedsAnOutPointer) {
  EXPECT_EQ(Create("http://127.0.0.1/a"), 1000u);
  EXPECT_EQ(Create("http://127.0.0.1/b"), 1001u);
  TAG_TASK_PARAM p = TaskParam("http://127.0.0.1/c");
  EXPECT_EQ(QJCreateP2spTask(&p, nullptr), 9112);
  EXPECT_EQ(QJCreateP2spTask(nullptr, nullptr), 9112);
  uint64_t vod = 0;
  EXPECT_EQ(QJCreateVodTask(&p, 2, &vod), 9000);
  EXPECT_EQ(vod, 1002u);
  EXPECT_EQ(OnTasks([](TaskManager& m) { return static_cast<int32_t>(m.GetNewTaskId()); }), 1003);
  // Three tasks exist here, yet the count is 2: the P2SP tasks are in it and the VOD task is not.
  EXPECT_EQ(OnTasks([](TaskManager& m) { return static_cast<int32_t>(m.GetDownloadTaskCount()); }),
            2);
}

// Takes a task in each state through start, stop and release. A start is refused with a code that
// tells the state (9106 running, 9118 finished, 9105 stopped), while stop and release succeed from
// all five.
TEST_F(TaskManagerTest, StartStopReleaseByState) {
  struct Case {
    int32_t status;
    int32_t start, stop, release;
  } cases[] = {
      {QJ_TASK_IDLE, 9000, 9000, 9000},    {QJ_TASK_RUNNING, 9106, 9000, 9000},
      {QJ_TASK_SUCCESS, 9118, 9000, 9000}, {QJ_TASK_FAILED, 9118, 9000, 9000},
      {QJ_TASK_STOPPED, 9105, 9000, 9000},
  };
  for (const Case& c : cases) {
    const uint64_t id = Create();
    // The state is written straight into the fake, so a case does not depend on the calls that
    // would normally lead to it.
    OnTasks([&](TaskManager& m) {
      static_cast<FakeTask*>(m.GetTaskById(id))->status = c.status;
      return 9000;
    });
    EXPECT_EQ(QJStartTask(id), c.start) << c.status;
    if (c.status == QJ_TASK_IDLE) {
      // Started now: a second start finds it running.
      EXPECT_EQ(QJStartTask(id), 9106);
    }
    // In the idle case this stop meets a running task, because the lines above have just started
    // it. That is why it counts among the stops checked below.
    EXPECT_EQ(QJStopTaskWithReason(id, 7), c.stop) << c.status;
    EXPECT_EQ(QJReleaseTask(id), c.release) << c.status;
    // From here the id is unknown, and 9104 replaces whatever code the state gave before, for a
    // second release too.
    EXPECT_EQ(QJStartTask(id), 9104);
    EXPECT_EQ(QJStopTask(id), 9104);
    EXPECT_EQ(QJReleaseTask(id), 9104);
  }
  // The two running tasks and the two finished ones were stopped, each with
  // the caller's reason; an idle or stopped task is not.
  std::vector<std::string> stops;
  for (const std::string& call : log_.Calls())
    if (call.rfind("stop ", 0) == 0) stops.push_back(call);
  // Five stop calls returned 9000 but four reached a task: success from the API does not mean that
  // the task was told to stop.
  EXPECT_EQ(stops.size(), 4u);
  for (const std::string& stop : stops) EXPECT_EQ(stop.substr(stop.rfind(' ')), " 7") << stop;
}

// The mask can be set while the task is idle. After that the refusal carries the code of the
// state, 9106 when running and 9105 when stopped, the same codes a start gives.
TEST_F(TaskManagerTest, AllowUseResourceOnlyBeforeStart) {
  const uint64_t id = Create();
  EXPECT_EQ(QJSetTaskAllowUseResource(id, 8), 9000);
  EXPECT_EQ(TaskOf(id)->mask, 8);
  ASSERT_EQ(QJStartTask(id), 9000);
  EXPECT_EQ(QJSetTaskAllowUseResource(id, 0), 9106);
  // The refused 0 must leave the earlier 8 in place; checking the return code alone would miss a
  // mask that was written first and refused afterwards.
  EXPECT_EQ(TaskOf(id)->mask, 8);
  ASSERT_EQ(QJStopTask(id), 9000);
  EXPECT_EQ(QJSetTaskAllowUseResource(id, 0), 9105);
  EXPECT_EQ(QJSetTaskAllowUseResource(99, 0), 9104);
}

// The text has 10 characters, so 10 is the one length accepted. 0 and 5 fall short of it, and 11
// would count the terminating NUL as part of the name.
TEST_F(TaskManagerTest, FileNameLengthMustMatchTheText) {
  const uint64_t id = Create();
  EXPECT_EQ(QJSetFileName(id, "/tmp/a.bin", 0), 9112);
  EXPECT_EQ(QJSetFileName(id, "/tmp/a.bin", 5), 9112);
  EXPECT_EQ(QJSetFileName(id, "/tmp/a.bin", 11), 9112);
  EXPECT_EQ(QJSetFileName(id, nullptr, 3), 9112);
  EXPECT_EQ(QJSetFileName(id, "/tmp/a.bin", 10), 9000);
  EXPECT_EQ(TaskOf(id)->fullPath, "/tmp/a.bin");
  // Ids start at 1000, so 5 names no task. The text and length are valid here, which leaves the
  // lookup as the reason for the refusal.
  EXPECT_EQ(QJSetFileName(5, "/tmp/a.bin", 10), 9104);
}

// The single_peer kind needs a GCID of 20 bytes, a size above 0 and neither a CID nor a BCID. Each
// other row breaks at least one of these conditions and must fall back to the cid kind, still with
// success.
TEST_F(TaskManagerTest, CidRouteChoosesSinglePeerOnlyForABareGcidWithSize) {
  // The bytes not listed are zero, so the comparisons below also prove that the ids are copied by
  // length and not cut at the first zero byte.
  const uint8_t cid[20] = {1, 2}, gcid[20] = {3, 4}, bcid[40] = {5};
  struct Case {
    const char* what;
    bool withCid, withBcid;
    uint32_t gcidLen;
    uint64_t size;
    const char* kind;
  } cases[] = {
      {"bare gcid with size", false, false, 20, 1000, "single_peer"},
      {"bare gcid without size", false, false, 20, 0, "cid"},
      {"short gcid", false, false, 19, 1000, "cid"},
      {"cid given", true, false, 20, 1000, "cid"},
      {"bcid given", false, true, 20, 1000, "cid"},
      {"all three", true, true, 20, 1000, "cid"},
  };
  for (const Case& c : cases) {
    TAG_TASK_PARAM_CID p{};
    if (c.withCid) {
      p.pCid = cid;
      p.nCidLen = 20;
    }
    p.pGcid = gcid;
    p.nGcidLen = c.gcidLen;
    if (c.withBcid) {
      p.pBcid = bcid;
      p.nBcidLen = 40;
    }
    p.nFileSize = c.size;
    uint64_t id = 0;
    ASSERT_EQ(QJCreateCIDTask(&p, &id), 9000) << c.what;
    const std::vector<std::string> calls = log_.Calls();
    // The create entry is the last but one, since the listener's "modules created" entry follows
    // it in the log.
    const std::string created = calls[calls.size() - 2];
    // The space after the kind makes the whole word match, so a longer kind that merely begins
    // with the same letters would not pass.
    EXPECT_EQ(created.rfind(std::string("create ") + c.kind + " ", 0), 0u)
        << c.what << ": " << created;
    FakeTask* task = TaskOf(id);
    // The 19-byte GCID is kept as given, neither padded to 20 nor dropped, even though it cannot
    // select the single_peer kind.
    EXPECT_EQ(task->gcid, std::string(reinterpret_cast<const char*>(gcid), c.gcidLen)) << c.what;
    EXPECT_EQ(task->cid.size(), c.withCid ? 20u : 0u) << c.what;
    EXPECT_EQ(task->bcid.size(), c.withBcid ? 40u : 0u) << c.what;
    EXPECT_EQ(task->fileSize, c.size) << c.what;
  }
  uint64_t id = 0;
  EXPECT_EQ(QJCreateCIDTask(nullptr, &id), 9112);
  // The GCID finds its task.
  std::string wanted(reinterpret_cast<const char*>(gcid), 20);
  // Five of the six tasks hold this 20-byte GCID (the third row's has 19), and none was released.
  // The lookup answers with the earliest of them, id 1000.
  EXPECT_EQ(OnTasks([&](TaskManager& m) {
              Task* t = m.GetTaskByGcid(wanted);
              return t != nullptr ? static_cast<int32_t>(t->GetTaskId()) : 0;
            }),
            1000);
}

TEST_F(TaskManagerTest, ANulInAFileNameOrPathIsRefused) {
  // The lengths are given because building a string from the bare literal would stop at the NUL:
  // 13 is "film", the NUL and ".exe.mp4", and 7 is "/tmp", the NUL and "/x".
  const std::string name("film\0.exe.mp4", 13), path("/tmp\0/x", 7);
  struct Case {
    const char* what;
    std::string path, name;
  } cases[] = {{"name", "/tmp", name}, {"path", path, "film.mp4"}};
  for (const Case& c : cases) {
    TAG_TASK_PARAM p = TaskParam("http://127.0.0.1/x");
    p.szFilePath = c.path.data();
    p.nFilePathLen = static_cast<uint32_t>(c.path.size());
    p.szFileName = c.name.data();
    p.nFileNameLen = static_cast<uint32_t>(c.name.size());
    uint64_t id = 0;
    EXPECT_EQ(QJCreateP2spTask(&p, &id), 9112) << c.what;
    // The refusal comes before an id is handed out: the out value keeps its 0, and the count below
    // shows that no task stayed behind.
    EXPECT_EQ(id, 0u) << c.what;
  }
  EXPECT_EQ(OnTasks([](TaskManager& m) { return static_cast<int32_t>(m.GetTaskCount()); }), 0);
}

TEST_F(TaskManagerTest, TaskLimitAndFailedInitLeaveNoTask) {
  OnTasks([](TaskManager& m) {
    // With a limit of 1 the next create fills the manager, so the one after it is refused with
    // 9111.
    m.SetMaxTaskNum(1);
    return 9000;
  });
  Create();
  TAG_TASK_PARAM p = TaskParam("http://127.0.0.1/x");
  uint64_t id = 0;
  EXPECT_EQ(QJCreateP2spTask(&p, &id), 9111);
  // The limit has to be raised again, or the next create would fail with 9111 before it reached
  // the task's init.
  OnTasks([](TaskManager& m) {
    m.SetMaxTaskNum(10);
    return 9000;
  });
  factory_.initResult = 111128;
  // The code of the failed init reaches the caller unchanged, and the id stays 0 although a task
  // object had been made.
  EXPECT_EQ(QJCreateP2spTask(&p, &id), 111128);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(OnTasks([](TaskManager& m) { return static_cast<int32_t>(m.GetTaskCount()); }), 1);
  // The listener heard of the one task only.
  int created = 0;
  // The comparison adds 1 or 0. The entry "modules create", without the final d, is too short to
  // match and is not counted.
  for (const std::string& call : log_.Calls()) created += call.rfind("modules created", 0) == 0;
  EXPECT_EQ(created, 1);
}

// Types 1, 14 and 16 take the header. For the others the task exists, but the answer is 9104, the
// same code as for the unknown id at the end.
TEST_F(TaskManagerTest, HeaderRoutingByTaskType) {
  struct Case {
    int32_t type;
    int32_t code;
  } cases[] = {{1, 9000}, {14, 9000}, {16, 9000}, {2, 9104}, {82, 9104}, {17, 9104}};
  for (const Case& c : cases) {
    factory_.typeOverride = c.type;
    const uint64_t id = Create();
    EXPECT_EQ(OnTasks([&](TaskManager& m) {
                KeyValue<std::string, std::string> pair("Referer", "http://r/");
                return m.SetHttpHeaderProperty(id, pair);
              }),
              c.code)
        << c.type;
    // A refused header must not have reached the task either, so the fake's list stays empty for
    // those types.
    EXPECT_EQ(TaskOf(id)->headers.size(), c.code == 9000 ? 1u : 0u) << c.type;
  }
  EXPECT_EQ(OnTasks([](TaskManager& m) {
              KeyValue<std::string, std::string> pair("A", "b");
              return m.SetHttpHeaderProperty(4242, pair);
            }),
            9104);
}

TEST_F(TaskManagerTest, HlsTasksCountTheirWorkingSubTasks) {
  Create();
  // Set after the first create, so that the first task keeps the factory's normal type and only
  // the second one is of type 16.
  factory_.typeOverride = 16;
  const uint64_t hls = Create();
  OnTasks([&](TaskManager& m) {
    static_cast<FakeTask*>(m.GetTaskById(hls))->working = 3;
    return 9000;
  });
  // An HLS task adds its working sub-tasks in place of itself: 1 for the plain task plus 3 gives
  // 4, not 5. The plain task count below remains 2.
  EXPECT_EQ(OnTasks([](TaskManager& m) { return static_cast<int32_t>(m.GetTotalTaskCount()); }), 4);
  EXPECT_EQ(OnTasks([](TaskManager& m) { return static_cast<int32_t>(m.GetTaskCount()); }), 2);
}

// The callbacks write on eng_main while the test reads on its own thread, so both sides take this
// lock. The lists outlive a test, which is why the tests that use them clear them first.
std::mutex g_eventLock;
std::vector<std::string> g_events;
// Records a notice as one line of id, sub-index, event, thread name and whether a user pointer
// came, so a single comparison covers both the arguments and the thread.
int32_t OnStatus(uint64_t id, int32_t sub, int32_t event, void* user) {
  // Linux limits a thread name to 16 bytes with its NUL, so this buffer holds any name whole.
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  std::lock_guard<std::mutex> lock(g_eventLock);
  g_events.push_back(std::to_string(id) + " " + std::to_string(sub) + " " + std::to_string(event) +
                     " " + name + (user == nullptr ? " null" : " user"));
  return 0;
}

TEST_F(TaskManagerTest, StatusEventsReachTheCallbackOnTheEngineThread) {
  {
    std::lock_guard<std::mutex> lock(g_eventLock);
    g_events.clear();
  }
  ASSERT_EQ(QJSetTaskStatusCallback(&OnStatus), 9000);
  int event = QJ_TASK_EVENT_SUCCESS;
  // The hook holds event by reference, so changing the variable between the two starts changes
  // what the next start reports. It therefore has to outlive both starts.
  factory_.onStart = [&event](FakeTask* task) {
    TaskManager* manager = SingletonEx<DownloadMainThread>::GetInstance()->GetTaskManager();
    manager->NotifyTaskStatus(task->GetTaskId(), 0, event);
  };
  const uint64_t ok = Create();
  ASSERT_EQ(QJStartTask(ok), 9000);
  event = QJ_TASK_EVENT_FAILED;
  const uint64_t failed = Create();
  ASSERT_EQ(QJStartTask(failed), 9000);
  // There is nothing to wait for: the plain notice is delivered inside the start, so both lines
  // are in the list when QJStartTask has returned.
  std::lock_guard<std::mutex> lock(g_eventLock);
  EXPECT_EQ(g_events,
            (std::vector<std::string>{"1000 0 1 eng_main null", "1001 0 3 eng_main null"}));
}

// What one status notice delivered, together with what the reader it brought returned for the task
// and for the extended part.
struct NoticeRead {
  std::string what;
  int32_t code = 0, exCode = 0;
  TAG_QJ_TASK_INFO_EX info{};
};
std::vector<NoticeRead> g_noticeReads;
int32_t OnStatusWithInfo(uint64_t id, int32_t sub, int32_t event, QJ_TASK_INFO_READER read,
                         void* reader) {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  NoticeRead got;
  got.what =
      std::to_string(id) + " " + std::to_string(sub) + " " + std::to_string(event) + " " + name;
  TAG_QJ_TASK_INFO_EEX ex{};
  got.info.nLength = sizeof(got.info);
  // The read is done before the lock is taken, so g_eventLock is not held during a call back into
  // the engine and guards just the list.
  got.code = read(reader, &got.info, &ex, &got.exCode);
  std::lock_guard<std::mutex> lock(g_eventLock);
  g_noticeReads.push_back(got);
  return 0;
}

// The status notice that reads the task comes on the engine thread once the
// turn that ended the task is over, in place of the plain one: it reads what
// the task became in that turn after the notice was given, as a read made
// after it does. Without it the plain notice comes again, at once.
TEST_F(TaskManagerTest, TheNoticeThatReadsATaskComesOnceItsTurnIsOver) {
  {
    std::lock_guard<std::mutex> lock(g_eventLock);
    g_events.clear();
    g_noticeReads.clear();
  }
  // Both callbacks are registered on purpose: the one with a reader must silence this one, and
  // this one must still be in place when the other is removed at the end.
  ASSERT_EQ(QJSetTaskStatusCallback(&OnStatus), 9000);
  ASSERT_EQ(QJSetTaskStatusInfoCallback(&OnStatusWithInfo), 9000);
  // The order inside the hook is the point: it notifies first and sets the status afterwards. A
  // notice delivered at once would still read the task as running, so the success found below
  // proves the delay.
  factory_.onStart = [](FakeTask* task) {
    TaskManager* manager = SingletonEx<DownloadMainThread>::GetInstance()->GetTaskManager();
    manager->NotifyTaskStatus(task->GetTaskId(), 0, QJ_TASK_EVENT_SUCCESS);
    // What the task does after its notice in the same turn.
    task->status = QJ_TASK_SUCCESS;
  };
  const uint64_t id = Create();
  ASSERT_EQ(QJStartTask(id), 9000);
  // Queued behind the notice: it has run.
  TAG_QJ_TASK_INFO_EX later{};
  TAG_QJ_TASK_INFO_EEX ex{};
  int32_t exCode = 0;
  ASSERT_EQ(QJGetTaskInfoAndEx(id, &later, &ex, &exCode), 9000);
  {
    std::lock_guard<std::mutex> lock(g_eventLock);
    EXPECT_TRUE(g_events.empty()) << "the plain notice stays silent";
    ASSERT_EQ(g_noticeReads.size(), 1u);
    const NoticeRead& got = g_noticeReads[0];
    EXPECT_EQ(got.what, "1000 0 1 eng_main");
    EXPECT_EQ(got.code, 9000);
    EXPECT_EQ(got.exCode, exCode);
    EXPECT_EQ(got.info.nTaskStatus, static_cast<uint32_t>(QJ_TASK_SUCCESS));
    EXPECT_EQ(got.info.nTaskStatus, later.nTaskStatus);
    EXPECT_EQ(got.info.nFileSize, later.nFileSize);
  }
  // A task gone by the time of the notice reads as unknown.
  factory_.onStart = [](FakeTask* task) {
    TaskManager* manager = SingletonEx<DownloadMainThread>::GetInstance()->GetTaskManager();
    // The task started here is 1001, so the notice names 1101, which no task has. The notice is
    // still delivered, and its read returns 9104.
    manager->NotifyTaskStatus(task->GetTaskId() + 100, 0, QJ_TASK_EVENT_FAILED);
  };
  const uint64_t other = Create();
  ASSERT_EQ(QJStartTask(other), 9000);
  // This read is queued behind the notice, so its return means that the second entry has been
  // written.
  ASSERT_EQ(QJGetTaskInfoAndEx(other, &later, &ex, &exCode), 9000);
  {
    std::lock_guard<std::mutex> lock(g_eventLock);
    ASSERT_EQ(g_noticeReads.size(), 2u);
    EXPECT_EQ(g_noticeReads[1].what, "1101 0 3 eng_main");
    EXPECT_EQ(g_noticeReads[1].code, 9104);
  }
  // Null removes the reading callback. The plain one set at the top takes over without being
  // registered again.
  ASSERT_EQ(QJSetTaskStatusInfoCallback(nullptr), 9000);
  factory_.onStart = [](FakeTask* task) {
    TaskManager* manager = SingletonEx<DownloadMainThread>::GetInstance()->GetTaskManager();
    manager->NotifyTaskStatus(task->GetTaskId(), 0, QJ_TASK_EVENT_FAILED);
  };
  ASSERT_EQ(QJStartTask(Create()), 9000);
  // No read is needed as a barrier this time, because the plain notice arrives within the start
  // itself. The reading list must stay at two entries.
  std::lock_guard<std::mutex> lock(g_eventLock);
  EXPECT_EQ(g_noticeReads.size(), 2u);
  EXPECT_EQ(g_events, (std::vector<std::string>{"1002 0 3 eng_main null"}));
}

// A caller's command waits for the message the engine's thread is running,
// not for every message queued behind it.
TEST_F(TaskManagerTest, ACommandRunsBetweenTwoQueuedMessages) {
  struct Probe {
    // These two flags are shared by the test's thread and eng_main and so are atomic; the counters
    // below are touched on eng_main until the messages are done.
    std::atomic<bool> entered{false}, release{false};
    int ran = 0;  // eng_main only
    int ranBeforeCommand = -1;
  } probe;
  constexpr int kMessages = 20;
  // Posting from eng_main to its own queue puts all twenty messages in line before the first can
  // run, since the thread is busy with this function until it returns.
  ASSERT_EQ(DownloadLib::Instance().Run([&] {
    for (int i = 0; i < kMessages; ++i) {
      TAG_MSG* msg = pal_msg_alloc();
      msg->param = &probe;
      // Neither handler captures anything, as it must convert to a plain function pointer; the
      // probe travels in msg->param instead. The first message holds the thread until it is
      // released, the other nineteen just count.
      msg->handler = i == 0 ? [](TAG_MSG* m) {
        // The probe pointer is taken out before the message is freed, because param is part of the
        // message.
        auto* p = static_cast<Probe*>(m->param);
        pal_msg_free(m);
        p->entered = true;
        // The wait is bounded, at 30000 sleeps of 1 ms or about 30 seconds, so that a test that
        // fails before the release does not block eng_main forever.
        for (int wait = 0; wait < 30000 && !p->release; ++wait) usleep(1000);
        ++p->ran;
      } : [](TAG_MSG* m) {
        auto* p = static_cast<Probe*>(m->param);
        pal_msg_free(m);
        ++p->ran;
      };
      EXPECT_EQ(post_message(pal_get_self_taskid(), msg), 0);
    }
    return 9000;
  }),
            9000);
  // The command may be posted only when the first message is running; earlier, it could run before
  // any message and record 0.
  for (int wait = 0; wait < 30000 && !probe.entered; ++wait) usleep(1000);
  ASSERT_TRUE(probe.entered);
  ASSERT_TRUE(Main()->PostToManager([&](TaskManager&) { probe.ranBeforeCommand = probe.ran; }));
  // Released after the command is queued. The other way round, the messages could all run before
  // the command arrived and the test would prove nothing.
  probe.release = true;
  // The messages hold the probe: the test ends once they have all run.
  auto allRan = [&] { return probe.ran == kMessages ? 9000 : 9104; };
  // A single Run is no barrier here, as it too can slip in between two messages, so the count is
  // polled. Reading it inside Run keeps the access on eng_main.
  for (int wait = 0; wait < 30000 && DownloadLib::Instance().Run(allRan) != 9000; ++wait)
    usleep(1000);
  EXPECT_EQ(probe.ran, kMessages);
  // 1 means that the command waited for the running message alone; 20 would mean that it waited
  // for the whole queue.
  EXPECT_EQ(probe.ranBeforeCommand, 1);
}

// A start that reads the task reads it in the pass that started it: what
// the task does afterwards (here a change queued by the start) is not in
// it, and a read made afterwards sees that change. A failed start reads
// nothing.
TEST_F(TaskManagerTest, AStartReadsTheTaskInItsOwnPass) {
  factory_.onStart = [](FakeTask* task) {
    const uint64_t id = task->GetTaskId();
    SingletonEx<DownloadMainThread>::GetInstance()->PostToManager([id](TaskManager& m) {
      static_cast<FakeTask*>(m.GetTaskById(id))->status = QJ_TASK_SUCCESS;
    });
  };
  const uint64_t id = Create();
  TAG_QJ_TASK_INFO_EX info{};
  TAG_QJ_TASK_INFO_EEX ex{};
  int32_t infoCode = 0, exCode = 0;
  // The success that the hook queued cannot run until this pass is over, so the status read along
  // with the start is still running.
  ASSERT_EQ(QJStartTaskAndGetInfo(id, &info, &ex, &infoCode, &exCode), 9000);
  EXPECT_EQ(infoCode, 9000);
  EXPECT_EQ(exCode, 9121) << "the fake task has no resource record";
  EXPECT_EQ(info.nTaskStatus, static_cast<uint32_t>(QJ_TASK_RUNNING));
  EXPECT_EQ(info.nFileSize, 42u);
  TAG_QJ_TASK_INFO_EX later{};
  int32_t laterEx = 0;
  ASSERT_EQ(QJGetTaskInfoAndEx(id, &later, &ex, &laterEx), 9000);
  EXPECT_EQ(later.nTaskStatus, static_cast<uint32_t>(QJ_TASK_SUCCESS));

  // Cleared so that the 0 expected below shows the failed start wrote nothing; the earlier call
  // had left the running status here.
  info = TAG_QJ_TASK_INFO_EX{};
  // The result tells why the start failed, 9104 for an unknown id, while both read codes become
  // 9112 because no read took place.
  EXPECT_EQ(QJStartTaskAndGetInfo(4242, &info, &ex, &infoCode, &exCode), 9104);
  EXPECT_EQ(infoCode, 9112);
  EXPECT_EQ(exCode, 9112);
  EXPECT_EQ(info.nTaskStatus, 0u);
  // The task has finished, so a start would be refused with 9118. Getting 9112 shows that the
  // pointers are checked before the task is.
  EXPECT_EQ(QJStartTaskAndGetInfo(id, &info, &ex, nullptr, &exCode), 9112);
}

TEST_F(TaskManagerTest, ModuleSlotsAndUploadTriggersFollowTaskChanges) {
  const uint64_t a = Create();
  const uint64_t b = Create();
  ASSERT_EQ(QJReleaseTask(a), 9000);
  ASSERT_EQ(QJReleaseTask(b), 9000);
  std::vector<std::string> modules;
  for (const std::string& call : log_.Calls()) {
    if (call.rfind("modules", 0) == 0 || call.rfind("uninit", 0) == 0 ||
        call.rfind("delete", 0) == 0) {
      modules.push_back(call);
    }
  }
  // The last number is how many tasks remain: 1 and 2 on creation, 1 and 0 on release. A released
  // task is uninitialised first, then the listener hears of it, and the object is deleted last, so
  // it still exists while the listener is told.
  EXPECT_EQ(modules, (std::vector<std::string>{
                         "modules create", "modules created 1000 1", "modules created 1001 2",
                         "uninit 1000", "modules released 1000 1", "delete 1000", "uninit 1001",
                         "modules released 1001 0", "delete 1001"}));
  std::deque<int32_t> triggers;
  // The list is copied on the engine's thread, so the checks below work on the test's own copy.
  DownloadLib::Instance().Run([&] {
    triggers = Main()->GetUploadTriggers();
    return 9000;
  });
  // Creating a task leaves 1008 and releasing one leaves 1009, in the order of the calls above.
  EXPECT_EQ(triggers, (std::deque<int32_t>{1008, 1008, 1009, 1009}));
  ASSERT_EQ(QJNotifyNetWorkType(2), 9000);
  DownloadLib::Instance().Run([&] {
    Main()->OnSettingManagerUpdate(Main()->GetSettingManager());
    triggers = Main()->GetUploadTriggers();
    return 9000;
  });
  EXPECT_EQ(triggers.back(), 1002);
  EXPECT_EQ(triggers[triggers.size() - 2], 1001);

  // A VOD task's start is a trigger of its own; a P2SP task's is none.
  ASSERT_EQ(QJStartTask(Create()), 9000);
  TAG_TASK_PARAM p = TaskParam("http://127.0.0.1/v.mp4");
  uint64_t vod = 0;
  ASSERT_EQ(QJCreateVodTask(&p, 0, &vod), 9000);
  ASSERT_EQ(QJStartTask(vod), 9000);
  DownloadLib::Instance().Run([&] {
    triggers = Main()->GetUploadTriggers();
    return 9000;
  });
  // The last three are 1008 for the P2SP task, 1008 for the VOD task and 1011 for the VOD start.
  // The P2SP start would have shown up between the first two.
  EXPECT_EQ(std::vector<int32_t>(triggers.end() - 3, triggers.end()),
            (std::vector<int32_t>{1008, 1008, 1011}));
}

// The task is left unreleased on purpose, so shutdown has to release it. The listener must hear of
// that and the task must be deleted before the modules are destroyed.
TEST_F(TaskManagerTest, ShutDownReleasesTasksBeforeTheModules) {
  Create();
  ASSERT_EQ(QJUnInit(), 9000);
  const std::vector<std::string> calls = log_.Calls();
  // Stops the test before the subtractions below could wrap around on a log with fewer than three
  // entries.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[calls.size() - 3], "modules released 1000 0");
  EXPECT_EQ(calls[calls.size() - 2], "delete 1000");
  EXPECT_EQ(calls.back(), "modules destroy");
}

TEST_F(TaskManagerTest, EngineSpeedLimitIsEveryTaskControllersParent) {
  // -1 is the lowest value accepted, as the later call with it shows; -2 is refused even though
  // the other limit is valid.
  EXPECT_EQ(QJSetSpeedLimit(-2, -1), 9112);
  ASSERT_EQ(QJSetSpeedLimit(512000, 1000), 9000);
  EXPECT_EQ(log_.Calls().back(), "modules speed");
  long long down = 0, up = 0;
  bool underEngine = false;
  DownloadLib::Instance().Run([&] {
    SingletonEx<SpeedManager>::GetInstance()->GetSpeedLimit(down, up);
    SpeedControllerInjector injector;
    injector.UseEngineSpeedLimit();
    underEngine =
        injector.GetTaskSpeedController()->GetParent() == SingletonEx<SpeedManager>::GetInstance();
    injector.SetTaskParentSpeedController(nullptr);
    return 9000;
  });
  EXPECT_EQ(down, 512000);
  EXPECT_EQ(up, 1000);
  EXPECT_TRUE(underEngine);
  ASSERT_EQ(QJSetSpeedLimit(-1, -1), 9000);
  // Starts at a value that is neither the limit set nor the expected answer, so the 0 must come
  // from the call. A limit of -1 is reported as 0.
  int64_t max = -5;
  EXPECT_EQ(QjGetMaxDownloadSpeed(&max), 9000);
  EXPECT_EQ(max, 0);
  EXPECT_EQ(QjGetMaxDownloadSpeed(nullptr), 9112);
}

TEST_F(TaskManagerTest, TaskInformationCalls) {
  const uint64_t id = Create();
  TAG_QJ_TASK_INFO_EX info{};
  info.nLength = sizeof(info);
  EXPECT_EQ(QJGetTaskInfo(id, &info), 9000);
  EXPECT_EQ(info.nFileSize, 42u);
  EXPECT_EQ(QJGetTaskInfo(id, nullptr), 9112);
  EXPECT_EQ(QJGetTaskInfo(77, &info), 9104);
  TAG_URL_QUICK_INFO quick{};
  EXPECT_EQ(QJGetUrlQuickInfo(77, &quick), 9104);
  // The URL has 9 characters: a length of 0 is refused, and so is a null URL with length 9. The
  // final call has valid arguments, so its 9104 comes from the unknown id 8.
  EXPECT_EQ(QJAddServerResource(id, 0, 0, "http://m/", 0, nullptr, 0, nullptr, 0, 0, 0), 9112);
  EXPECT_EQ(QJAddServerResource(id, 0, 9, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0), 9112);
  EXPECT_EQ(QJAddServerResource(id, 0, 9, "http://m/", 0, nullptr, 0, nullptr, 0, 0, 0), 9000);
  EXPECT_EQ(QJAddServerResource(8, 0, 9, "http://m/", 0, nullptr, 0, nullptr, 0, 0, 0), 9104);
}

TEST_F(TaskManagerTest, DownloadInfoArguments) {
  const uint64_t id = Create();
  QJDownloadInfoIndex index{id, 0, 0};
  char* text = nullptr;
  uint32_t length = 0;
  // Stands for a text that the caller still holds. The out pointer must be null on entry, so such
  // a pointer is refused instead of being overwritten.
  char held[] = "x";
  char* heldText = held;
  struct Case {
    const char* what;
    QJDownloadInfoIndex* indices;
    int32_t count;
    char** text;
    uint32_t* length;
  } cases[] = {
      {"no indices", nullptr, 1, &text, &length},
      {"count 0", &index, 0, &text, &length},
      {"no text out", &index, 1, nullptr, &length},
      {"no length out", &index, 1, &text, nullptr},
      {"text already held", &index, 1, &heldText, &length},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QJGetDownloadInfo(c.indices, c.count, c.text, c.length), 9112) << c.what;
  // Works with the same text variable as the refused calls, so those must have left it null. The
  // text belongs to the caller from here until it goes back through QJFreeDownloadInfo.
  ASSERT_EQ(QJGetDownloadInfo(&index, 1, &text, &length), 9000);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text, length), "{\"download_info\":[{\"sub_index\":0,\"task_id\":" +
                                           std::to_string(id) + "}],\"version\":1}");
  EXPECT_EQ(QJFreeDownloadInfo(text), 9000);
  EXPECT_EQ(QJFreeDownloadInfo(nullptr), 9112);
}

// The composed text is read back by the transport's own settings reader.
TEST(PTLConfigTest, ComposedFromSettingsAsTheTransportReadsThem) {
  Setting setting;
  // An empty Setting must still give a text that the reader accepts: hosts come out empty, while
  // the port list and both obscure versions have defaults.
  PTLConfig defaults = DownloadMainThread::ComposePTLConfig(setting);
  EXPECT_EQ(defaults.udtPortFirst, 0u);
  PTL::PtlSettings read;
  read.InitConfig(defaults.text);
  EXPECT_EQ(read.pingHost, "");
  EXPECT_EQ(read.ipv4NatServerHost, "");
  EXPECT_EQ(read.natCheckPorts, "8000, 4000, 3076, 4004, 5004");
  EXPECT_EQ(read.obscureVersion, 3);
  EXPECT_EQ(read.obscureVersionFor4, 41);

  Json::Value doc;
  doc["content"]["P2P"]["udt_listen_port_first"] = 3000;
  doc["content"]["P2P"]["tcp_broker_listen_port_last"] = 3010;
  doc["content"]["P2P"]["obscure_version"] = 5;
  doc["content"]["P2P"]["obscure_version_for4"] = 0;
  doc["content"]["server"]["ping_host"] = "ping.example";
  doc["content"]["server"]["nat_host"] = "nat.example";
  doc["content"]["server"]["nat_ipv6_host"] = "nat6.example";
  doc["content"]["server"]["nat_check_host"] = "check.example";
  doc["content"]["server"]["nat_check_ports"] = "3478, 3479";
  setting.SetDocument(doc);
  PTLConfig c = DownloadMainThread::ComposePTLConfig(setting);
  // The listen ports are handed over as numbers in PTLConfig, so they are checked on the struct
  // and not through the parsed text.
  EXPECT_EQ(c.udtPortFirst, 3000u);
  EXPECT_EQ(c.tcpBrokerPortLast, 3010u);
  PTL::PtlSettings got;
  got.InitConfig(c.text);
  EXPECT_EQ(got.pingHost, "ping.example");
  EXPECT_EQ(got.ipv4NatServerHost, "nat.example");
  EXPECT_EQ(got.ipv6NatServerHost, "nat6.example");
  EXPECT_EQ(got.natCheckHost, "check.example");
  EXPECT_EQ(got.natCheckPorts, "3478, 3479");
  EXPECT_EQ(got.obscureVersion, 5);
  // With obscure_version_for4 set to 0, the Ex value is the general version, 5.
  EXPECT_EQ(got.GetObscureVersionEx(), 5);
}

// A host value that holds the text form's marks adds no items of its own.
TEST(PTLConfigTest, AHostHoldingTheFormsMarksIsLeftOut) {
  Setting setting;
  Json::Value doc;
  // Copied as it stands, this value would close its own quotation and begin a second NatCheckHost
  // item.
  doc["content"]["server"]["nat_host"] = "nat.example\"|NatCheckHost=\"evil.example";
  doc["content"]["server"]["nat_check_host"] = "check.example";
  // Here the braces would end the current section and open another one that sets ObscureVersion to
  // 0.
  doc["content"]["server"]["ping_host"] = "x}P2p{ObscureVersion=0";
  setting.SetDocument(doc);
  PTL::PtlSettings got;
  got.InitConfig(DownloadMainThread::ComposePTLConfig(setting).text);
  // The value is dropped whole, not cut back to "nat.example". The check host keeps its own
  // setting and the obscure version its default 3, so neither was overridden.
  EXPECT_EQ(got.ipv4NatServerHost, "");
  EXPECT_EQ(got.natCheckHost, "check.example");
  EXPECT_EQ(got.pingHost, "");
  EXPECT_EQ(got.obscureVersion, 3);
}

}  // namespace
