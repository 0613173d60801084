// The framework's forms of the P2SP task's shared steps: the config-load
// answer, the trace id, the three-sample CID listener, the multi-address
// switch of the origin, the no-data-file mode, and the fuzzy task that
// never switches an HLS download over.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Corvekit/framework/framework_tasks.h"
#include "Corvekit/framework/resource_dns_adapter_test_util.h"
#include "Corvekit/framework/rotating_address_provider.h"
#include "data_manager/data_manager_interface.h"
#include "http_pipe/http_resource.h"
#include "utility/uri.h"
#include "download_dispatcher/p2sp_download_dispatcher.h"
#include "resource/resource_manager.h"
#include "setting/external_setting.h"
#include "specail_logic/special_logic_manager.h"
#include "hls_task/hls_task_playlists.h"
#include "task_manager/vod_task.h"
#include "task_stat/task_stat_module.h"
#include "utility/fs_test_util.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/timer_thread_test_util.h"

namespace corvekit {
namespace {

// Reaches the task's dispatcher state, its masks and its three-sample CID
// lookup.
template <class T>
class Probe : public T {
 public:
  using T::T;
  bool DispatcherStarted() const { return this->m_dispatcherStarted; }
  // As a continued task before its config answer: the dispatcher waits.
  void HoldDispatcher() {
    this->m_dispatcher->StopDispatcher();
    this->m_dispatcherStarted = false;
  }
  void OriginOnly() { this->m_allowUseResource = 1; }
  const std::string& ExtraTrace() const { return this->m_extraData.traceInfo; }
  IThreeCIDEvent* ThreeCidListener() const { return this->m_specialLogic->ThreeCidListener(); }
  IResource* ThreeCidOrigin() const { return this->m_specialLogic->ThreeCidOrigin(); }
  // The origin goes; with `abandonedMirror` a mirror resource of the same
  // link is left abandoned in its place, which a new origin then takes over.
  void DropOrigin(bool abandonedMirror) {
    IResource* origin = this->m_dispatcher->GetOriginRes(true);
    ASSERT_NE(origin, nullptr);
    const std::string id = origin->GetResourceId();
    this->m_specialLogic->ForgetOrigin(origin);
    this->m_dispatcher->RemoveResource(origin);
    this->m_dispatcher->RemoveResource(id);
    // A fresh side-job manager: nobody listens yet.
    this->ReleaseSpecialLogic();
    this->m_specialLogic = new SpecialLogicManager(this->m_builder, this->m_dataManager, this,
                                                   nullptr, this->m_reportId);
    this->AttachEvents(this->m_specialLogic);
    if (!abandonedMirror) return;
    IResource* mirror = this->CreateOriginResource();
    ASSERT_NE(mirror, nullptr);
    mirror->m_resComeFrom = RCF_MIRROR;
    ASSERT_EQ(this->m_dispatcher->InsertResource(mirror), ResourceManager::kInserted);
    mirror->m_abandonReason = 2;
    this->m_dispatcher->RemoveResource(mirror);
  }
};

// A reference on an engine singleton for the life of the object.
template <class T>
class Held {
 public:
  Held() { SingletonEx<T>::CreateInstance(); }
  ~Held() { SingletonEx<T>::DestroyInstance(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  T* operator->() const { return SingletonEx<T>::GetInstance(); }
};

// The three-sample CID lookup's switch for the tasks made meanwhile.
class ThreeCidSwitchOn {
 public:
  ThreeCidSwitchOn() { m_settings->Set("task", "query_by_3_cid_switch", "1"); }
  ~ThreeCidSwitchOn() { m_settings->Set("task", "query_by_3_cid_switch", "0"); }

 private:
  Held<ExternalSetting> m_settings;
};

std::string Stat(Task& task, const char* key) {
  std::string text = "<none>";
  if (auto* s = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance()) {
    s->GetStatValue(task.GetReportId(), key, text);
  }
  return text;
}

template <class T>
void StartIn(T& task, const fs_test::TempDir& dir, const std::string& url) {
  task.SetOriginUrl(url);
  ASSERT_EQ(task.SetPath(dir.path() + "/"), 9000);
  ASSERT_EQ(task.SetFileName("f.bin"), 9000);
  ASSERT_EQ(task.InitManager(), 0);
  ASSERT_EQ(task.StartTask(), 9000);
  ASSERT_NE(task.GetDispatcher(), nullptr);
}

constexpr char kClosedUrl[] = "http://127.0.0.1:1/f.bin";

TEST(FrameworkTaskVariantsTest, ConfigLoadAnswerRows) {
  struct Case {
    const char* name;
    bool framework;
    int code;
    bool tryFix;
    bool originOnly;
    bool started;      // the dispatcher runs afterwards
    bool flagAfter;    // the caller's try-fix flag afterwards
    const char* stat;  // "TryFixMode" afterwards ("0" from the start)
  };
  const Case cases[] = {
      // No hub here: the index query cannot be sent, so the engine's task
      // starts after all, and says so.
      {"engine, try-fix waits for the index", false, 111125, true, false, true, true, "3"},
      {"engine, origin-only ends try-fix", false, 111125, true, true, true, false, "0"},
      {"framework, try-fix downloads", true, 111125, true, false, true, true, "0"},
      {"framework, origin-only keeps try-fix", true, 111125, true, true, true, true, "0"},
      {"framework, a good config", true, 0, false, false, true, false, "0"},
      {"framework, an error without try-fix", true, 111125, false, false, true, false, "0"},
  };
  Held<qjdownloadlib::TaskStatModule> stats;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs_test::TempDir dir;
    std::unique_ptr<P2spTask> owner;
    Probe<FrameworkP2spTask>* fw = nullptr;
    Probe<P2spTask>* engine = nullptr;
    if (c.framework) {
      owner.reset(fw = new Probe<FrameworkP2spTask>(40, 1));
    } else {
      owner.reset(engine = new Probe<P2spTask>(40, 1));
    }
    P2spTask& task = *owner;
    StartIn(task, dir, kClosedUrl);
    if (fw != nullptr) {
      fw->HoldDispatcher();
      if (c.originOnly) fw->OriginOnly();
    } else {
      engine->HoldDispatcher();
      if (c.originOnly) engine->OriginOnly();
    }
    bool flag = c.tryFix;
    task.NotifyLoadCfg(c.code, flag);
    EXPECT_EQ(fw != nullptr ? fw->DispatcherStarted() : engine->DispatcherStarted(), c.started);
    EXPECT_EQ(!task.GetDispatcher()->IsStopped(), c.started);
    EXPECT_EQ(flag, c.flagAfter);
    EXPECT_EQ(Stat(task, "TryFixMode"), c.stat);
    task.StopTask(0);
  }
}

TEST(FrameworkTaskVariantsTest, TraceIdStaysWithTheTask) {
  fs_test::TempDir dir;
  Probe<FrameworkP2spTask> fw(41, 1);
  Probe<P2spTask> engine(42, 1);
  fw.SetTraceId("0123456789abcdef0123456789abcdef", false);
  engine.SetTraceId("0123456789abcdef0123456789abcdef", false);
  StartIn(fw, dir, kClosedUrl);
  StartIn(engine, dir, "http://127.0.0.1:1/g.bin");
  EXPECT_NE(fw.TraceInfo().find("\"TraceID\""), std::string::npos);
  EXPECT_NE(fw.TraceInfo().find("0123456789abcdef0123456789abcdef"), std::string::npos);
  EXPECT_TRUE(fw.ExtraTrace().empty()) << "the peers' extra data carries no trace";
  EXPECT_EQ(engine.ExtraTrace(), fw.TraceInfo())
      << "the engine's form hands the same text to the peers";
  fw.StopTask(0);
  engine.StopTask(0);
}

TEST(FrameworkTaskVariantsTest, ThreeSampleCidListenerRule) {
  struct Case {
    const char* name;
    bool framework;
    bool restored;  // the origin took an abandoned resource's place
    bool listens;
  };
  const Case cases[] = {
      {"engine, new origin", false, false, true},
      {"engine, restored origin", false, true, false},
      {"framework, new origin", true, false, true},
      {"framework, restored origin: the resource in use", true, true, true},
  };
  ThreeCidSwitchOn on;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto check = [&](auto& probe) {
      fs_test::TempDir dir;
      StartIn(probe, dir, kClosedUrl);
      ASSERT_TRUE(probe.GetIndexInfo().GetQueryBy3CIDSwitch());
      probe.DropOrigin(c.restored);
      ASSERT_EQ(probe.ThreeCidListener(), nullptr);
      probe.InitOriginResource(true);
      IResource* inUse = probe.GetDispatcher()->GetOriginRes(false);
      ASSERT_NE(inUse, nullptr);
      EXPECT_EQ(probe.ThreeCidListener() != nullptr, c.listens);
      if (c.listens) {
        EXPECT_EQ(probe.ThreeCidListener(), static_cast<IThreeCIDEvent*>(&probe.GetIndexInfo()));
        EXPECT_EQ(probe.ThreeCidOrigin(), inUse) << "the lookup reads from the resource in use";
      }
      probe.StopTask(0);
    };
    if (c.framework) {
      Probe<FrameworkP2spTask> t(43, 1);
      check(t);
    } else {
      Probe<P2spTask> t(44, 1);
      check(t);
    }
  }
}

TEST(FrameworkTaskVariantsTest, P2spOriginSpreadsOverTheHostsAddresses) {
  Uri uri;
  ASSERT_TRUE(Uri::ParseUrl("http://origin.test/f.bin", uri));
  struct Case {
    const char* name;
    std::unique_ptr<P2spTask> task;
    bool multi;
  };
  Case cases[] = {
      {"framework P2SP", std::make_unique<FrameworkP2spTask>(1, 1), true},
      {"framework VOD", std::make_unique<FrameworkP2spForm<VodTask>>(2, 0), false},
      {"engine P2SP", std::make_unique<P2spTask>(3, 1), false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpResource http(nullptr, nullptr, nullptr, uri, nullptr);
    c.task->PrepareHttpOrigin(&http);
    EXPECT_EQ(http.MultiIpWanted(), c.multi);
  }
  // Asked once the provider exists, the provider's rotation opens at once.
  FakeEnv env;
  RotatingAddressProvider provider("origin.test", true, 0, env);
  EXPECT_FALSE(provider.Rotation().MultiIpOpen());
  EXPECT_TRUE(provider.TryOpenMultiIp()) << "the setting's default is on";
  EXPECT_TRUE(provider.Rotation().MultiIpOpen());
  // The engine's own adapter never spreads.
  ::ResourceDnsAdapter plain("origin.test", true, 0);
  EXPECT_FALSE(plain.TryOpenMultiIp());
}

TEST(FrameworkTaskVariantsTest, NoDataFileMode) {
  FrameworkP2spTask idle(50, 1);
  EXPECT_EQ(idle.SetNoDataFileMode(true), 9112) << "no data manager yet";
  EXPECT_FALSE(idle.NoDataFileMode());

  fs_test::TempDir dir;
  FrameworkP2spTask task(51, 1);
  StartIn(task, dir, kClosedUrl);
  IDataManager* manager = task.GetDataManager();
  ASSERT_NE(manager, nullptr);
  EXPECT_FALSE(manager->IsNoDataFileMode());
  EXPECT_EQ(task.SetNoDataFileMode(true), 9000);
  EXPECT_TRUE(task.NoDataFileMode());
  EXPECT_TRUE(manager->IsNoDataFileMode());
  EXPECT_EQ(task.SetNoDataFileMode(false), 9000);
  EXPECT_FALSE(task.NoDataFileMode());
  EXPECT_FALSE(manager->IsNoDataFileMode());
  // Off never takes the partial-file mode away.
  manager->SetDataFileMode(kDataFileModePart);
  EXPECT_EQ(task.SetNoDataFileMode(false), 9000);
  EXPECT_TRUE(manager->IsPartDataFileMode());
  task.StopTask(0);
}

TEST(FrameworkTaskVariantsTest, FuzzyTaskNeverWatchesItsHlsDownloadForASwitch) {
  PalManualClock clock;
  QJManualTimerDriver driver(&clock);
  ScopedTimerThread thread(&driver);
  for (const bool framework : {false, true}) {
    SCOPED_TRACE(framework ? "framework" : "engine");
    fs_test::TempDir dir;
    std::unique_ptr<FuzzyTask> task(framework ? new FrameworkFuzzyTask(60) : new FuzzyTask(61));
    task->SetUrl("http://127.0.0.1:1/live/index.m3u8");
    task->SetSubType(16);
    ASSERT_EQ(task->SetPath(dir.path() + "/show/"), 9000);
    ASSERT_EQ(task->SetFileName(HLS_FILE_NAME), 9000);
    ASSERT_EQ(task->InitManager(), 0);
    ASSERT_EQ(task->StartTask(), 9000);
    ASSERT_NE(task->GetHlsTask(), nullptr);
    EXPECT_EQ(task->IsWatchingHls(), !framework);
    task->StopTask(0);
  }
}

}  // namespace
}  // namespace corvekit
