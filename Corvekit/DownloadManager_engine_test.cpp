// DownloadManager over the real engine inside libCorvekit.so: the engine
// set up in a private folder, files made at run time and served by nginx on
// 127.0.0.1, sha1sum as the judge of what lands on disk. The engine starts
// once per process, so the suite shares one manager; the test of a second
// manager's set-up comes last.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>

#include "Corvekit/DownloadManager.h"
#include "Corvekit/framework/framework_qj_api.h"
#include "Corvekit/framework/connect_dispatcher_config.h"
#include "Corvekit/framework/regulated_connect_dispatcher.h"
#include "download_dispatcher/p2sp_download_dispatcher.h"
#include "Corvekit/recording_delegate_test_util.h"
#include "common/stub_hub_test_util.h"
#include "task/daz_held_tail_test_util.h"
#include "task/daz_real_engine_test_util.h"
#include "task_manager/download_lib.h"
#include "bandwidth_evaluator/bandwidth_evaluator.h"
#include "download_dispatcher/recv_data_form.h"
#include "task_stat/task_stat_module.h"
#include "utility/global_info.h"
#include "utility/singleton_ex.h"

namespace corvekit {

void PrintTo(const DownloadResult& r, std::ostream* os) {
  *os << (r.isSuccess() ? std::string("success")
                        : "internalFailure(" + std::to_string(r.failureCode()) + ")");
}

namespace {

constexpr int kWaitSeconds = 60;

// A main executor whose tasks the test runs when they arrive.
class WaitableExecutor : public Executor {
 public:
  void async(Task task) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    cv_.notify_all();
  }
  // Runs what arrives until `done` holds (bounded, generously).
  template <class Pred>
  bool RunUntil(Pred done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
    for (;;) {
      std::deque<Task> now;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (done()) return true;
        if (!cv_.wait_until(lock, until, [&] { return !tasks_.empty(); })) return done();
        now.swap(tasks_);
      }
      for (Task& t : now) t();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Task> tasks_;
};

void WriteRandomFile(const std::string& path, size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Sha1(const std::string& path) {
  return DazShell("sha1sum < '" + path + "'").substr(0, 40);
}

struct Engine {
  DazTempDir dir;
  std::unique_ptr<DazNginx> nginx;
  // Files served at 1 MiB/s: a task cannot finish (and send its last event)
  // before the manager lists it.
  DazTempDir slowDir;
  std::unique_ptr<DazNginx> slow;
  std::string out, sys;
  std::shared_ptr<WaitableExecutor> main = std::make_shared<WaitableExecutor>();
  std::shared_ptr<testing::RecordingDelegate> delegate =
      std::make_shared<testing::RecordingDelegate>();
  std::shared_ptr<DownloadManager> manager;
  uint64_t storedId = 0;
  std::vector<std::string> setupOrder;  // delegate and completion, as they came
  std::optional<Result<TaskPtr>> createdRightAfterSetup;

  DLSetupContext Context() const {
    DLSetupContext c;
    c.netType = NetType::wired;
    c.downloadContext = {3, out, sys, out, out};
    c.vipContext = {"vip", "client", 1};
    c.appContext = {"key", "app", "1.0", "Linux", "", "peer-corvekit", "guid-corvekit"};
    return c;
  }
};

Engine* g_engine = nullptr;

// A file of its own served at 1 MiB/s, whose last 64 KiB wait for
// Release(): a task stopped once it shows its first MiB cannot have finished
// before the stop, however the load delays it.
struct HeldFile {
  HeldFile(const std::string& name, uint64_t size, uint32_t seed)
      : src(dir.path() + "/www/" + name), tail(src, 64 << 10, dir.path() + "/release") {
    std::filesystem::create_directories(dir.path() + "/www");
    WriteRandomFile(src, size, seed);
    ok = tail.ok() && nginx.Start("1m", log, tail.Location("/" + name));
  }
  DazTempDir dir;
  DazNginx nginx{dir.path()};
  const std::string src, log = dir.path() + "/access.log";
  DazHeldTail tail;
  bool ok = false;
};

class CorvekitEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_engine = new Engine();
    Engine& e = *g_engine;
    e.out = e.dir.path() + "/out";
    e.sys = e.dir.path() + "/sys";
    std::filesystem::create_directories(e.dir.path() + "/www");
    std::filesystem::create_directories(e.out);
    std::filesystem::create_directories(e.sys);
    e.nginx = std::make_unique<DazNginx>(e.dir.path());
    ASSERT_TRUE(e.nginx->Start("0", e.dir.path() + "/access.log"));
    std::filesystem::create_directories(e.slowDir.path() + "/www");
    e.slow = std::make_unique<DazNginx>(e.slowDir.path());
    ASSERT_TRUE(e.slow->Start("1m", e.slowDir.path() + "/access.log"));
    WriteRandomFile(e.nginx->www() + "/stored.bin", 64 << 10, 1);
    DazCloseOutsideHosts();

    // An earlier run of the engine leaves one task in the store: a child
    // process, before this one starts any thread.
    int ids[2];
    ASSERT_EQ(pipe(ids), 0);
    const pid_t child = fork();
    if (child == 0) {
      daz_init_param p = DazEngineInit(e.sys, e.out);
      uint64_t id = 0;
      if (daz_init(&p) == 0) id = DazCreateUrl(e.out, e.nginx->Url("stored.bin"), "stored.bin");
      daz_uninit();
      (void)!write(ids[1], &id, sizeof(id));
      _exit(0);
    }
    close(ids[1]);
    ASSERT_EQ(read(ids[0], &e.storedId, sizeof(e.storedId)), (ssize_t)sizeof(e.storedId));
    close(ids[0]);
    waitpid(child, nullptr, 0);
    ASSERT_NE(e.storedId, 0u);

    NotificationBus::defaultBus().setMainExecutor(e.main);
    e.manager = DownloadManager::make(0);
    e.manager->setDelegate(e.delegate);
    std::promise<DownloadResult> setUp;
    std::promise<void> created;
    e.manager->setup(e.Context(), [&](DownloadResult r) {
      e.delegate->add("setup completion");
      setUp.set_value(r);
    });
    // Issued at once: queued behind the set-up, so it meets an engine that
    // is already initialised.
    WriteRandomFile(e.nginx->www() + "/early.bin", 32 << 10, 2);
    e.manager->createTask(
        CreateTaskContext(TaskType::general, e.out, e.nginx->Url("early.bin"), "early.bin"),
        [&](Result<TaskPtr> r) {
          e.createdRightAfterSetup = r;
          created.set_value();
        });
    ASSERT_EQ(setUp.get_future().get(), DownloadResult::success());
    created.get_future().wait();
  }
  static void TearDownTestSuite() {
    NotificationBus::defaultBus().setMainExecutor(nullptr);
    // The engine lives as long as the process; its folder goes with the
    // suite.
    daz_uninit();
    delete g_engine;
    g_engine = nullptr;
  }

  Engine& E() { return *g_engine; }
  Result<TaskPtr> Create(const CreateTaskContext& ctx) {
    std::promise<Result<TaskPtr>> done;
    E().manager->createTask(ctx, [&](Result<TaskPtr> r) {
      E().delegate->add("create completion");
      done.set_value(r);
    });
    return done.get_future().get();
  }
  template <class Op>
  DownloadResult Run(Op op) {
    std::promise<DownloadResult> done;
    op([&](DownloadResult r) { done.set_value(r); });
    return done.get_future().get();
  }
};

TEST_F(CorvekitEngineTest, SetUpLoadsStoredTasksQuietlyAndOnce) {
  const auto tasks = E().manager->allTasks();
  ASSERT_GE(tasks.size(), 1u);
  EXPECT_EQ(tasks[0]->taskId(), E().storedId);
  EXPECT_EQ(tasks[0]->fileName(), "stored.bin");
  const auto events = E().delegate->events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0], "setup");
  EXPECT_EQ(events[1], "setup completion");
  EXPECT_EQ(std::count(events.begin(), events.end(), "create " + std::to_string(E().storedId)), 0);
  ASSERT_TRUE(E().createdRightAfterSetup && E().createdRightAfterSetup->ok());

  // A second set-up is ignored and never completes.
  bool second = false;
  E().manager->setup(E().Context(), [&](DownloadResult) { second = true; });
  Run([&](auto c) { E().manager->setUserId(0, 0, c); });
  EXPECT_FALSE(second);
  EXPECT_EQ(E().manager->version(), std::string(daz_version()));
}

TEST_F(CorvekitEngineTest, CreatedTaskDownloadsTheSourceAndPlaysFromTheLocalServer) {
  const std::string src = E().slow->www() + "/movie.mp4";
  WriteRandomFile(src, 2 << 20, 3);
  auto created = Create(
      CreateTaskContext(TaskType::general, E().out, E().slow->Url("movie.mp4"), "movie.mp4"));
  ASSERT_TRUE(created.ok()) << created.error().debugDescription();
  const TaskPtr task = created.value();
  const std::string id = std::to_string(task->taskId());
  auto events = E().delegate->events();
  const auto create = std::find(events.begin(), events.end(), "create " + id);
  ASSERT_NE(create, events.end());
  EXPECT_NE(std::find(create, events.end(), "create completion"), events.end());

  // Running and success events refresh the task and reach the delegate.
  ASSERT_TRUE(E().delegate->WaitFor("state " + id + " 3", kWaitSeconds))
      << ::testing::PrintToString(E().delegate->events());
  EXPECT_EQ(task->state(), TaskState::success);
  EXPECT_EQ(task->dlSize, uint64_t{2} << 20);
  const std::string file = E().out + "/movie.mp4";
  EXPECT_EQ(Sha1(file), Sha1(src));

  // The same URL again.
  auto again = Create(
      CreateTaskContext(TaskType::general, E().out, E().slow->Url("movie.mp4"), "movie.mp4"));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), DownloadError::taskExists());

  // The finished file through the local play server.
  const auto url = E().manager->playingURL(file);
  ASSERT_TRUE(url);
  const std::string head = E().dir.path() + "/head.bin";
  DazShell("curl -s -r 0-1023 -o '" + head + "' '" + *url + "'");
  DazShell("head -c 1024 '" + src + "' > '" + head + ".src'");
  EXPECT_EQ(Sha1(head), Sha1(head + ".src"));
  EXPECT_EQ(std::filesystem::file_size(head), 1024u);

  // Deleting with the files removes the file.
  EXPECT_EQ(Run([&](auto c) { E().manager->deleteTasks({task}, true, c); }),
            DownloadResult::success());
  ASSERT_TRUE(E().delegate->WaitFor("delete " + id, kWaitSeconds));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(E().manager->getTask(static_cast<int64_t>(task->taskId())), nullptr);
}

// A paused task whose state is then found only in the older binary form at
// the end of its data file (written by python3's struct module from what the
// task's JSON config said) takes that state over when it starts again: the
// written bytes stay, only the rest is fetched, and the file ends identical.
TEST_F(CorvekitEngineTest, ATaskInTheOldBinaryFormContinuesFromIt) {
  const uint64_t size = 2 << 20;
  HeldFile held("old.bin", size, 9);
  ASSERT_TRUE(held.ok) << held.nginx.errors();
  const std::string& src = held.src;
  const std::string url = held.nginx.Url("old.bin");
  auto created = Create(CreateTaskContext(TaskType::general, E().out, url, "old.bin"));
  ASSERT_TRUE(created.ok()) << created.error().debugDescription();
  const TaskPtr task = created.value();
  const std::string id = std::to_string(task->taskId());
  const std::string data = E().out + "/old.bin";
  for (int i = 0; i < 600 && DazTaskSnapshot(task->taskId()).downloaded < (1u << 20); ++i)
    usleep(20000);
  ASSERT_EQ(Run([&](auto c) { E().manager->stopTasks({task}, c); }), DownloadResult::success());
  for (int i = 0; i < 600 && DazTaskSnapshot(task->taskId()).state == 1; ++i) usleep(20000);
  const std::string cfg = E().out + "/.old.bin.js";
  ASSERT_LT(DazTaskSnapshot(task->taskId()).downloaded, size) << "finished before the stop";
  ASSERT_TRUE(std::filesystem::exists(cfg));
  const std::string script = E().dir.path() + "/old_form.py";
  std::ofstream(script)
      << "import base64, json, struct, sys, os\n"
         "cfg, data = sys.argv[1], sys.argv[2]\n"
         "d = json.loads(base64.b64decode(open(cfg, 'rb').read().strip()))\n"
         "u32 = lambda v: struct.pack('<I', v)\n"
         "txt = lambda b: u32(len(b)) + b\n"
         "rl = lambda items: u32(len(items)) + b''.join(u32(16) + struct.pack('<QQ', p, n) for p, "
         "n in items)\n"
         "body = u32(1) + u32(1) + struct.pack('<Q', d['FileSize']) + txt(b'') + txt(b'') + "
         "txt(b'') + "
         "u32(0) + txt(b'') + rl(d['rqWrited']) + rl([]) + rl([])\n"
         "open(data, 'ab').write(body + u32(len(body)) + struct.pack('<Q', 0x0102030405060708))\n"
         "os.remove(cfg)\n"
         "print(sum(n for p, n in d['rqWrited']))\n";
  const uint64_t kept =
      std::stoull("0" + DazShell("python3 '" + script + "' '" + cfg + "' '" + data + "'"));
  ASSERT_GT(kept, 0u);
  ASSERT_FALSE(std::filesystem::exists(cfg));
  held.tail.Release();
  ASSERT_EQ(Run([&](auto c) { E().manager->startTasks({task}, c); }), DownloadResult::success());
  ASSERT_TRUE(E().delegate->WaitFor("state " + id + " 3", kWaitSeconds))
      << ::testing::PrintToString(E().delegate->events());
  EXPECT_EQ(std::filesystem::file_size(data), size) << "the old form is gone";
  EXPECT_EQ(Sha1(data), Sha1(src));
  uint64_t sent = 0;
  for (const DazSent& s : DazReadAccessLog(held.log)) {
    if (s.uri == "/old.bin") sent += s.bytes;
  }
  EXPECT_LT(sent, size + kept) << "the kept bytes were not fetched again";
}

// A paused task whose config is then lost, and whose data file was spoiled
// meanwhile: started again it takes the file over untrusted, drops what the
// origin did not write in this run, and ends identical all the same.
TEST_F(CorvekitEngineTest, ATaskWithoutItsConfigKeepsNoUntrustedByte) {
  const uint64_t size = 2 << 20;
  HeldFile held("lost.bin", size, 10);
  ASSERT_TRUE(held.ok) << held.nginx.errors();
  const std::string& src = held.src;
  auto created =
      Create(CreateTaskContext(TaskType::general, E().out, held.nginx.Url("lost.bin"), "lost.bin"));
  ASSERT_TRUE(created.ok()) << created.error().debugDescription();
  const TaskPtr task = created.value();
  const std::string id = std::to_string(task->taskId());
  const std::string data = E().out + "/lost.bin";
  for (int i = 0; i < 600 && DazTaskSnapshot(task->taskId()).downloaded < (1u << 20); ++i)
    usleep(20000);
  ASSERT_EQ(Run([&](auto c) { E().manager->stopTasks({task}, c); }), DownloadResult::success());
  for (int i = 0; i < 600 && DazTaskSnapshot(task->taskId()).state == 1; ++i) usleep(20000);
  ASSERT_LT(DazTaskSnapshot(task->taskId()).downloaded, size) << "finished before the stop";
  ASSERT_TRUE(std::filesystem::remove(E().out + "/.lost.bin.js"));
  // Bytes the engine had written are spoiled on disk.
  DazShell("printf 'XXXXXXXXXXXXXXXX' | dd of='" + data +
           "' bs=1 seek=4096 conv=notrunc 2>/dev/null");
  held.tail.Release();
  ASSERT_EQ(Run([&](auto c) { E().manager->startTasks({task}, c); }), DownloadResult::success());
  ASSERT_TRUE(E().delegate->WaitFor("state " + id + " 3", kWaitSeconds))
      << ::testing::PrintToString(E().delegate->events());
  EXPECT_EQ(Sha1(data), Sha1(src));
}

TEST_F(CorvekitEngineTest, TaskNotStartedIsStoppedOnce) {
  const std::string src = E().slow->www() + "/later.bin";
  WriteRandomFile(src, 2 << 20, 4);
  auto ctx = CreateTaskContext(TaskType::general, E().out, E().slow->Url("later.bin"), "later.bin");
  ctx.autoStart = false;
  auto created = Create(ctx);
  ASSERT_TRUE(created.ok());
  const TaskPtr task = created.value();
  std::promise<Result<std::vector<TaskPtr>>> refreshed;
  E().manager->updateTasks({task}, [&](Result<std::vector<TaskPtr>> r) { refreshed.set_value(r); });
  ASSERT_TRUE(refreshed.get_future().get().ok());
  EXPECT_EQ(task->state(), TaskState::stop);
  EXPECT_EQ(Run([&](auto c) { E().manager->deleteTasks({task}, true, c); }),
            DownloadResult::success());
}

TEST_F(CorvekitEngineTest, MirrorResourceIsFetched) {
  // The origin is slow (a second nginx at 64 KiB/s); the mirror is not.
  DazTempDir slowDir;
  std::filesystem::create_directories(slowDir.path() + "/www");
  DazNginx slow(slowDir.path());
  WriteRandomFile(slowDir.path() + "/www/mirrored.bin", 4 << 20, 5);
  std::filesystem::copy_file(slowDir.path() + "/www/mirrored.bin",
                             E().nginx->www() + "/mirror-copy.bin");
  ASSERT_TRUE(slow.Start("64k", slowDir.path() + "/access.log"));
  // Without "qjtc=0": a link kept to its origin refuses other servers.
  std::string origin = slow.Url("mirrored.bin");
  origin = origin.substr(0, origin.find('?'));
  auto created = Create(CreateTaskContext(TaskType::general, E().out, origin, "mirrored.bin"));
  ASSERT_TRUE(created.ok());
  const TaskPtr task = created.value();
  const std::string id = std::to_string(task->taskId());
  const ServerResource mirror{task->taskId(),
                              0,
                              E().nginx->Url("mirror-copy.bin"),
                              "",
                              "",
                              ServerResource::SourceType::mirror};
  EXPECT_EQ(Run([&](auto c) { E().manager->addServerResources(mirror, c); }),
            DownloadResult::success());
  ASSERT_TRUE(E().delegate->WaitFor("state " + id + " 3", kWaitSeconds));
  const auto sent = DazReadAccessLog(E().dir.path() + "/access.log");
  EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const DazSent& s) {
    return s.uri == "/mirror-copy.bin" && s.bytes > 0;
  }));
  EXPECT_EQ(Sha1(E().out + "/mirrored.bin"), Sha1(slowDir.path() + "/www/mirrored.bin"));
  EXPECT_EQ(Run([&](auto c) { E().manager->deleteTasks({task}, true, c); }),
            DownloadResult::success());
}

TEST_F(CorvekitEngineTest, ThreeMirrorsDownloadThroughTheRegulatedTick) {
  // The framework's dispatcher and its settings record are in place.
  EXPECT_EQ(&corvekit::MakeFrameworkConnectDispatcher, GetConnectDispatcherFactory());
  EXPECT_TRUE(BandWidthEvaluator::GetForm().authPerCandidate);
  EXPECT_EQ(160006, BandWidthEvaluator::GetForm().fullQueueCode);
  EXPECT_TRUE(qjdownloadlib::GetTaskStatForm().readMakesRecord);
  EXPECT_FALSE(GetRecvDataForm().reportToRegulation);
  ASSERT_NE(nullptr, corvekit::g_connectionCfg);
  EXPECT_EQ(655360, corvekit::g_connectionCfg->pcdn.PCDNLowerBoundPledgeTaskSpeed);
  DazTempDir slowDir;
  std::filesystem::create_directories(slowDir.path() + "/www");
  DazNginx slow(slowDir.path());
  WriteRandomFile(slowDir.path() + "/www/three.bin", 6 << 20, 7);
  for (int i = 0; i < 3; ++i)
    std::filesystem::copy_file(slowDir.path() + "/www/three.bin",
                               E().nginx->www() + "/three-" + std::to_string(i) + ".bin");
  ASSERT_TRUE(slow.Start("64k", slowDir.path() + "/access.log"));
  std::string origin = slow.Url("three.bin");
  origin = origin.substr(0, origin.find('?'));
  auto created = Create(CreateTaskContext(TaskType::general, E().out, origin, "three.bin"));
  ASSERT_TRUE(created.ok());
  const TaskPtr task = created.value();
  const std::string id = std::to_string(task->taskId());
  for (int i = 0; i < 3; ++i) {
    const ServerResource mirror{task->taskId(),
                                0,
                                E().nginx->Url("three-" + std::to_string(i) + ".bin"),
                                "",
                                "",
                                ServerResource::SourceType::mirror};
    EXPECT_EQ(Run([&](auto c) { E().manager->addServerResources(mirror, c); }),
              DownloadResult::success());
  }
  ASSERT_TRUE(E().delegate->WaitFor("state " + id + " 3", kWaitSeconds));
  const auto sent = DazReadAccessLog(E().dir.path() + "/access.log");
  EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const DazSent& s) {
    return s.uri.rfind("/three-", 0) == 0 && s.bytes > 0;
  }));
  EXPECT_EQ(Sha1(E().out + "/three.bin"), Sha1(slowDir.path() + "/www/three.bin"));
  EXPECT_EQ(Run([&](auto c) { E().manager->deleteTasks({task}, true, c); }),
            DownloadResult::success());
}

// What the engine information holds, read on the engine thread.
std::pair<std::string, std::string> StoredDeviceTexts() {
  std::pair<std::string, std::string> out;
  std::lock_guard<std::recursive_mutex> lock(QJApiMutex());
  DownloadLib::Instance().Run([&] {
    GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
    if (info != nullptr) out = {info->GetMac(), info->GetImei()};
    return int32_t(QJ_API_SUCCESS);
  });
  return out;
}

TEST_F(CorvekitEngineTest, DeviceIdentityCallsStoreBoundedCopies) {
  // Texts without an end NUL: only their length is read.
  const char mac[] = {'a', 'a', ':', 'b', 'b', 'X', 'X'};
  const char imei[] = {'3', '5', '6', '9', '9'};
  EXPECT_EQ(QJ_API_SUCCESS, QJSetMac(mac, 5));
  EXPECT_EQ(QJ_API_SUCCESS, QJSetImei(imei, 3));
  EXPECT_EQ(std::make_pair(std::string("aa:bb"), std::string("356")), StoredDeviceTexts());
  struct Refused {
    const char* text;
    uint32_t length;
  };
  for (const Refused& r : {Refused{nullptr, 4}, Refused{"abc", 0}}) {
    EXPECT_EQ(QJ_API_PARAM_ERROR, QJSetMac(r.text, r.length));
    EXPECT_EQ(QJ_API_PARAM_ERROR, QJSetImei(r.text, r.length));
  }
  EXPECT_EQ(std::make_pair(std::string("aa:bb"), std::string("356")), StoredDeviceTexts());
  // A NUL within the length ends the copy; the length stays.
  EXPECT_EQ(QJ_API_SUCCESS, QJSetMac("a\0c", 3));
  EXPECT_EQ(std::string("a\0\0", 3), StoredDeviceTexts().first);
}

TEST_F(CorvekitEngineTest, DeletingATaskNotListedStillTellsTheDelegate) {
  auto stranger = std::make_shared<DownloadTask>(987654321);
  EXPECT_EQ(Run([&](auto c) { E().manager->deleteTasks({stranger}, false, c); }),
            DownloadResult::success());
  EXPECT_TRUE(E().delegate->WaitFor("delete 987654321", kWaitSeconds));
}

TEST_F(CorvekitEngineTest, FileSizesComeFromTheHubForTheNewestRequestOnly) {
  StubHub hub("ok:5555");
  const auto saved = daz_hub_settings().indexHubPort;
  daz_hub_settings().indexHubPort = hub.port();
  auto& m = *E().manager;
  // Every answer the bus delivers, counted by the test's own observer.
  std::atomic<int> answers{0};
  const auto token = NotificationBus::defaultBus().addObserver(
      kFileSizeResolvedForURL, std::string(kFileSizeResolvedForURL),
      [&](const BusNotification&) { ++answers; });

  std::vector<std::string> calls;
  auto record = [&](std::string what) {
    return [&calls, what](Result<uint64_t> r) {
      calls.push_back(what + " " + (r.ok() ? std::to_string(r.value()) : "error"));
    };
  };
  m.resolveFileSize("http://files.invalid/a.bin", record("a-old"));
  m.resolveFileSize("http://files.invalid/a.bin", record("a-new"));
  // A cancel closure removes every request for its URL.
  auto cancel = m.resolveFileSize("http://files.invalid/c.bin", record("c1"));
  m.resolveFileSize("http://files.invalid/c.bin", record("c2"));
  cancel("http://files.invalid/c.bin");
  ASSERT_TRUE(E().main->RunUntil([&] { return answers.load() >= 4; }));
  EXPECT_EQ(calls, (std::vector<std::string>{"a-new 5555"}));

  // The 52nd pending request pushes the oldest out.
  calls.clear();
  answers = 0;
  for (int i = 0; i < 52; ++i)
    m.resolveFileSize("http://files.invalid/n" + std::to_string(i) + ".bin",
                      record("n" + std::to_string(i)));
  ASSERT_TRUE(E().main->RunUntil([&] { return answers.load() >= 52; }));
  EXPECT_EQ(calls.size(), 51u);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "n0 5555"), 0);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "n51 5555"), 1);
  NotificationBus::defaultBus().removeObserver(token);
  daz_hub_settings().indexHubPort = saved;
}

// Last: a second manager's set-up takes the process's event handler.
TEST_F(CorvekitEngineTest, ZzSecondManagerInTheProcessFailsToSetUp) {
  auto second = DownloadManager::make(1);
  std::promise<DownloadResult> done;
  second->setup(E().Context(), [&](DownloadResult r) { done.set_value(r); });
  EXPECT_EQ(done.get_future().get(), DownloadResult::internalFailure(-1));
  EXPECT_FALSE(second->setupCompleted());
}

}  // namespace
}  // namespace corvekit
