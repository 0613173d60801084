// The facade over a recording stand-in of the daz_ functions, for what the
// real engine cannot be made to do (DownloadManager_engine_test.cpp drives
// the real one).
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "Corvekit/DownloadManager.h"
#include "Corvekit/daz_recording_fake_test_util.h"
#include "Corvekit/recording_delegate_test_util.h"

namespace corvekit {
namespace {

using testing::DazFake;
using testing::FakeRecord;
using testing::RecordingDelegate;

class FileNameObserver : public DownloadTaskObserver {
 public:
  void taskFileNameDidChange(DownloadTask& t) override {
    names.push_back(t.fileName().value_or(""));
  }
  std::vector<std::string> names;
};

DLSetupContext Context() {
  DLSetupContext c;
  c.netType = NetType::wifi;
  c.downloadContext = {3, "/dl", "/sys", "/stat", "/cfg"};
  c.vipContext = {"vip-app", "client", 42};
  c.appContext = {"key", "name", "1.2", "tm", "reserved", "peer", "guid"};
  return c;
}

class DownloadManagerFakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DazFake::get().reset();
    NotificationBus::defaultBus().setMainExecutor(main_);
    delegate_ = std::make_shared<RecordingDelegate>();
    manager_ = DownloadManager::make(0);
    manager_->setDelegate(delegate_);
  }
  void TearDown() override {
    manager_.reset();
    main_->drain();
    NotificationBus::defaultBus().setMainExecutor(nullptr);
    EXPECT_EQ(DazFake::get().outstandingRecords(), 0)
        << "a record the engine handed out was not freed";
  }
  DownloadResult SetUpEngine() {
    std::promise<DownloadResult> done;
    manager_->setup(Context(), [&](DownloadResult r) { done.set_value(r); });
    return done.get_future().get();
  }
  template <class Op>
  DownloadResult Run(Op op) {
    std::promise<DownloadResult> done;
    op([&](DownloadResult r) { done.set_value(r); });
    return done.get_future().get();
  }
  // Waits until every block queued so far has run.
  void Flush() {
    Run([&](auto c) { manager_->setUserId(0, 0, c); });
  }

  std::shared_ptr<ManualExecutor> main_ = std::make_shared<ManualExecutor>();
  std::shared_ptr<RecordingDelegate> delegate_;
  std::shared_ptr<DownloadManager> manager_;
};

TEST_F(DownloadManagerFakeTest, InitRecordCarriesTheContextInRecordOrder) {
  ASSERT_EQ(SetUpEngine(), DownloadResult::success());
  EXPECT_EQ(DazFake::get().initRecord,
            (std::vector<std::string>{
                "pre_download_path=/dl", "sys_path=/sys", "migrate_dst_path=<none>", "auto_start=0",
                "max_running_num=3", "app_key=key", "app_name=name", "app_version=1.2",
                "os_name=tm", "reserved_text_0=reserved", "peer_id=peer", "guid=guid",
                "data_dir=/stat", "stat_cfg_dir=/cfg", "net_type=5", "reserved_text_1=vip-app",
                "reserved_text_2=client", "reserved_value=42", "platform=2"}));
  // No stored task: no list asked for.
  EXPECT_TRUE(DazFake::get().callsStartingWith("daz_get_all_task_info").empty());
}

// The engine stops after what the queue held (the set-up here), and the
// call returns only once it has.
TEST_F(DownloadManagerFakeTest, ShutdownStopsTheEngineAfterQueuedWork) {
  manager_->setup(Context(), [](DownloadResult) {});
  manager_->shutdown();
  const std::vector<std::string> calls = DazFake::get().calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "daz_uninit");
  EXPECT_EQ(DazFake::get().callsStartingWith("daz_init").size(), 1u);
}

TEST_F(DownloadManagerFakeTest, SetupFailuresCarryFixedCodes) {
  DazFake::get().initResult = -13;
  EXPECT_EQ(SetUpEngine(), DownloadResult::internalFailure(-1));
  DazFake::get().initResult = 0;
  DazFake::get().taskCount = 2;
  DazFake::get().listResult = -5;
  EXPECT_EQ(SetUpEngine(), DownloadResult::internalFailure(-2));
  EXPECT_FALSE(manager_->setupCompleted());
  EXPECT_TRUE(DazFake::get().callsStartingWith("daz_set_event_callback").empty());
  EXPECT_TRUE(delegate_->events().empty());
}

TEST_F(DownloadManagerFakeTest, StoredTasksAreReadFromTheirRecords) {
  auto& f = DazFake::get();
  f.taskCount = 4;
  FakeRecord http;  // from-type 0: never loaded
  http.taskId = 1;
  http.fromType = 0;
  FakeRecord bare;  // no URL, empty entry id
  bare.taskId = 2;
  bare.fromType = 4;
  bare.path = "/dl";
  FakeRecord done;  // equal sizes although the engine says running
  done.taskId = 3;
  done.url = "http://h/a.mp4";
  done.entryId = "e3";
  done.name = "asked.mp4";
  done.dazFileName = "engine.mp4";
  done.fileSize = done.downloadSize = 4096;
  done.state = 1;
  done.gcid = "GCID3";
  done.favour = 5;
  FakeRecord odd;  // an engine state beyond the known ones
  odd.taskId = 4;
  odd.state = 9;
  odd.vipState = 3;
  f.stored = {http, bare, done, odd};

  ASSERT_EQ(SetUpEngine(), DownloadResult::success());
  EXPECT_EQ(f.callsStartingWith("daz_get_all_task_info"),
            (std::vector<std::string>{"daz_get_all_task_info mask=7"}));
  const auto tasks = manager_->allTasks();
  ASSERT_EQ(tasks.size(), 3u);
  EXPECT_EQ(tasks[0]->taskId(), 2u);
  EXPECT_EQ(tasks[0]->url(), "");
  EXPECT_FALSE(tasks[0]->entryId());
  EXPECT_EQ(tasks[0]->creatTaskContext->type, TaskType::cloud);
  EXPECT_EQ(tasks[1]->state(), TaskState::success);
  EXPECT_EQ(tasks[1]->fileName(), "engine.mp4");
  EXPECT_EQ(tasks[1]->entryId(), "e3");
  EXPECT_EQ(tasks[1]->gcid(), "GCID3");
  EXPECT_EQ(tasks[1]->tag, 5);
  EXPECT_EQ(tasks[2]->state(), TaskState::waiting);
  EXPECT_EQ(tasks[2]->vipTaskState, VipTaskState::idle);
  // Loaded tasks are not announced as created; set-up is.
  EXPECT_EQ(delegate_->events(), (std::vector<std::string>{"setup"}));
  EXPECT_EQ(manager_->getTask(-1), nullptr);
  EXPECT_EQ(manager_->getTask(3), tasks[1]);
}

TEST_F(DownloadManagerFakeTest, EventsReachTheDelegateMappedAndNameChangesOnlyThroughTheBus) {
  auto& f = DazFake::get();
  f.taskCount = 1;
  FakeRecord r;
  r.taskId = 11;
  r.state = 1;
  r.fileSize = 100;
  r.dazFileName = "first.mp4";
  f.stored = {r};
  ASSERT_EQ(SetUpEngine(), DownloadResult::success());
  ASSERT_NE(f.eventCallback, nullptr);
  auto observer = std::make_shared<FileNameObserver>();
  manager_->getTask(11)->addObserver(observer);

  std::vector<TaskState> handled;
  // Event 7 reaches the handler as waiting (the manager's handler is put
  // back below).
  auto managerHandler = DAZApi::shared().stateHandler();
  DAZApi::shared().setStateHandler([&](uint64_t, TaskState s) { handled.push_back(s); });
  f.eventCallback(11, 0, 7, nullptr);
  f.eventCallback(11, 0, 4, nullptr);
  EXPECT_EQ(handled, (std::vector<TaskState>{TaskState::waiting, TaskState::fail}));
  DAZApi::shared().setStateHandler(managerHandler);

  f.eventCallback(11, 0, DAZ_EVENT_TASK_RUNNING, nullptr);
  Flush();
  EXPECT_EQ(delegate_->events().back(), "state 11 1");

  // Event 5: nothing refreshed until the bus delivers on the main executor.
  f.stored[0].dazFileName = "renamed.mp4";
  const size_t before = f.callsStartingWith("daz_get_task_info").size();
  f.eventCallback(11, 0, DAZ_EVENT_TASK_NAME_CHANGE, nullptr);
  Flush();
  EXPECT_EQ(f.callsStartingWith("daz_get_task_info").size(), before);
  EXPECT_EQ(main_->drain(), 1);
  Flush();
  EXPECT_EQ(observer->names, (std::vector<std::string>{"renamed.mp4"}));
  EXPECT_EQ(delegate_->events().back(), "state 11 1");
}

TEST_F(DownloadManagerFakeTest, EngineArgumentsAndResultMapping) {
  auto& f = DazFake::get();
  f.serverResourceResult = 0;
  EXPECT_EQ(Run([&](auto c) {
              manager_->addServerResources(
                  {1, 0, "http://m/a", "", "", ServerResource::SourceType::mirror}, c);
            }),
            DownloadResult::internalFailure(0));
  f.serverResourceResult = 9000;
  EXPECT_EQ(Run([&](auto c) {
              manager_->addServerResources(
                  {1, 0, "http://m/b", "", "", ServerResource::SourceType::offline}, c);
            }),
            DownloadResult::success());
  EXPECT_EQ(Run([&](auto c) { manager_->setSpeedLimits(100, 200, c); }), DownloadResult::success());
  f.plainResult = -13;
  EXPECT_EQ(Run([&](auto c) { manager_->setMaxRunningCount(2, TaskType::vod, c); }),
            DownloadResult::internalFailure(-13));
  EXPECT_EQ(f.callsStartingWith("daz_add_server_resource"),
            (std::vector<std::string>{"daz_add_server_resource 1 0 http://m/a type=2 from=2",
                                      "daz_add_server_resource 1 0 http://m/b type=4 from=512"}));
  EXPECT_EQ(f.callsStartingWith("daz_set_speed_limit"),
            (std::vector<std::string>{"daz_set_speed_limit 200 100"}));
  EXPECT_EQ(f.callsStartingWith("daz_set_max_running_num"),
            (std::vector<std::string>{"daz_set_max_running_num 2 2"}));
  // An origin URL that is not UTF-8 never reaches the engine.
  auto task = std::make_shared<DownloadTask>(9);
  EXPECT_EQ(Run([&](auto c) { manager_->changeTasksOriginURL(task, 0, "http://x/\xff", c); }),
            DownloadResult::internalFailure(-1));
  EXPECT_TRUE(f.callsStartingWith("daz_change_origin_resource").empty());
  f.plainResult = 0;
  EXPECT_EQ(Run([&](auto c) { manager_->setTaskTag(task, 6, c); }), DownloadResult::success());
  EXPECT_EQ(task->tag, 6);
}

TEST_F(DownloadManagerFakeTest, CreationFailuresAndTheStopOfATaskNotStarted) {
  auto& f = DazFake::get();
  auto create = [&](CreateTaskContext ctx) {
    std::promise<Result<TaskPtr>> done;
    manager_->createTask(ctx, [&](Result<TaskPtr> r) { done.set_value(r); });
    return done.get_future().get();
  };
  f.createResult = DAZ_ERR_TASK_EXIST;
  auto exists = create(CreateTaskContext(TaskType::general, "/dl", "http://h/a"));
  ASSERT_FALSE(exists.ok());
  EXPECT_EQ(exists.error(), DownloadError::taskExists());
  f.createResult = -1;
  auto http = create(CreateTaskContext(TaskType::http, "/dl", "http://h/a"));
  EXPECT_EQ(http.error(), DownloadError::code(-1));
  // An entry id that is none still reaches the engine as a valid empty text.
  EXPECT_EQ(f.callsStartingWith("daz_create_task").back(),
            "daz_create_task type=0 from=0 url=http://h/a name=<none> entry= entry_ptr=set");

  // The record cannot be read after creation: nobody hears of the task.
  f.createResult = 0;
  f.createId = 21;
  f.infoResult = -3;
  auto unread = create(CreateTaskContext(TaskType::general, "/dl", "http://h/b"));
  EXPECT_EQ(unread.error(), DownloadError::code(-3));
  EXPECT_TRUE(manager_->allTasks().empty());
  EXPECT_TRUE(delegate_->events().empty());

  f.infoResult = 0;
  FakeRecord r;
  r.taskId = 21;
  f.stored = {r};
  auto ctx = CreateTaskContext(TaskType::general, "/dl", "http://h/b", "b.bin");
  ctx.autoStart = false;
  auto created = create(ctx);
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(f.callsStartingWith("daz_stop_task"), (std::vector<std::string>{"daz_stop_task 21 1"}));
  EXPECT_EQ(delegate_->events(), (std::vector<std::string>{"create 21"}));
  EXPECT_EQ(manager_->allTasks().size(), 1u);
}

TEST_F(DownloadManagerFakeTest, DeletionTellsTheDelegateOnlyAfterAZeroResult) {
  auto listed = std::make_shared<DownloadTask>(5);
  auto& f = DazFake::get();
  f.plainResult = -3;
  EXPECT_EQ(Run([&](auto c) { manager_->deleteTasks({listed}, false, c); }),
            DownloadResult::internalFailure(-3));
  Flush();
  EXPECT_TRUE(delegate_->events().empty());
  f.plainResult = 0;
  EXPECT_EQ(Run([&](auto c) { manager_->deleteTasks({listed}, true, c); }),
            DownloadResult::success());
  Flush();
  EXPECT_EQ(f.callsStartingWith("daz_destroy_task"),
            (std::vector<std::string>{"daz_destroy_task 5 1"}));
  EXPECT_EQ(delegate_->events(), (std::vector<std::string>{"delete 5"}));
}

TEST_F(DownloadManagerFakeTest, NoDelegateNoRefresh) {
  auto& f = DazFake::get();
  f.taskCount = 1;
  FakeRecord r;
  r.taskId = 31;
  f.stored = {r};
  ASSERT_EQ(SetUpEngine(), DownloadResult::success());
  manager_->setDelegate({});
  const size_t before = f.callsStartingWith("daz_get_task_info").size();
  f.eventCallback(31, 0, DAZ_EVENT_TASK_SUCCESS, nullptr);
  Flush();
  EXPECT_EQ(f.callsStartingWith("daz_get_task_info").size(), before);
}

TEST_F(DownloadManagerFakeTest, VersionFallsBackToUnknown) {
  EXPECT_EQ(manager_->version(), "9.9.9");
  DazFake::get().version = nullptr;
  EXPECT_EQ(manager_->version(), "unknown");
  DazFake::get().version = "\xff\xfe";
  EXPECT_EQ(manager_->version(), "unknown");
}

// The list is appended on the manager's queue while callers read it: the
// copy is taken under the lock (a reader racing the append would read freed
// memory). Clean under TSan.
TEST_F(DownloadManagerFakeTest, ReadersOfAllTasksRaceNoCreation) {
  auto& f = DazFake::get();
  constexpr int kTasks = 200;
  for (int i = 1; i <= kTasks; ++i) {
    FakeRecord r;
    r.taskId = static_cast<uint64_t>(i);
    f.stored.push_back(r);
  }
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  std::atomic<size_t> seen{0};
  for (int i = 0; i < 8; ++i)
    readers.emplace_back([&] {
      while (!done.load()) {
        size_t ids = 0;
        for (const TaskPtr& t : manager_->allTasks()) ids += t->taskId() != 0;
        seen = std::max(seen.load(), ids);
      }
    });
  std::promise<void> last;
  for (int i = 1; i <= kTasks; ++i) {
    // The fake hands out the id set just before each block runs.
    manager_->setUserId(
        i, 0, [i](DownloadResult) { DazFake::get().createId = static_cast<uint64_t>(i); });
    manager_->createTask(
        CreateTaskContext(TaskType::general, "/dl", "http://h/" + std::to_string(i)),
        [&, i](Result<TaskPtr>) {
          if (i == kTasks) last.set_value();
        });
  }
  last.get_future().get();
  done = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(manager_->allTasks().size(), static_cast<size_t>(kTasks));
}

}  // namespace
}  // namespace corvekit
