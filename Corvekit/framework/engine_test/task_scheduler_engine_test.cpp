// The global task scheduler and the framework's task forms in the framework
// library's real engine: tasks created through the C API reach the
// scheduler, which hands ZorezARIR to the first task alone on Wi-Fi.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <list>
#include <string>
#include <thread>

#include "Corvekit/framework/framework_task_scheduler.h"
#include "Corvekit/framework/framework_tasks.h"
#include "task_manager/command_list.h"
#include "task_manager/qj_e2e_test_util.h"
#include "utility/singleton_ex.h"

namespace corvekit {
namespace {

// Runs fn on the engine main thread and returns its result (-1: refused).
int32_t OnEngine(const std::function<int32_t()>& fn) {
  DownloadMainThread* thread = SingletonEx<DownloadMainThread>::GetInstance();
  if (thread == nullptr) return -1;
  auto* command = new qjdownloadlib::FunctionCommand(fn);
  const bool sent = thread->Commands().SendCommand(command);
  const int32_t rc = sent ? command->GetErrnoCode() : -1;
  command->Release();
  return rc;
}

Task* EngineTask(uint64_t id) {
  DownloadMainThread* thread = SingletonEx<DownloadMainThread>::GetInstance();
  return thread != nullptr && thread->GetTaskManager() != nullptr
             ? thread->GetTaskManager()->GetTaskById(id)
             : nullptr;
}

struct View {
  int mode = -1;
  uint64_t current = 0;  // the holder's task id, 0: none
  size_t known = 0;
  bool timer = false;
};

View Look(std::initializer_list<uint64_t> ids = {}) {
  View v;
  OnEngine([&v, ids] {
    GlobalTaskScheduler* s = RunningGlobalTaskScheduler();
    if (s == nullptr) return 9000;
    v.mode = s->Mode();
    v.known = s->KnownTaskCount();
    v.timer = s->TimerRunning();
    for (uint64_t id : ids) {
      Task* t = EngineTask(id);
      if (t != nullptr && s->CurrentTask() != nullptr && AsZorezARIRTask(t) == s->CurrentTask())
        v.current = id;
    }
    return 9000;
  });
  return v;
}

class TaskSchedulerEngineTest : public ::testing::Test {
 protected:
  uint64_t Create(const std::string& url, const std::string& name) {
    urls_.push_back(url);
    names_.push_back(name);
    TAG_TASK_PARAM p{};
    p.szUrl = urls_.back().c_str();
    p.nUrlLen = static_cast<uint32_t>(urls_.back().size());
    p.szFilePath = out_.c_str();
    p.nFilePathLen = static_cast<uint32_t>(out_.size());
    p.szFileName = names_.back().c_str();
    p.nFileNameLen = static_cast<uint32_t>(names_.back().size());
    uint64_t id = 0;
    EXPECT_EQ(QJCreateP2spTask(&p, &id), 9000);
    return id;
  }

  qje2e::Folder folder_;
  std::string out_ = folder_.out() + "/";
  std::list<std::string> urls_, names_;
};

TEST_F(TaskSchedulerEngineTest, CreatedAndReleasedTasksReachTheScheduler) {
  p2sptest::WriteFile(folder_.www() + "/a", std::string(200000, 'a'));
  qje2e::Nginx nginx(folder_, {""});
  ASSERT_TRUE(nginx.ok());
  qje2e::Engine engine(folder_.path());
  ASSERT_TRUE(engine.started());
  ASSERT_NE(RunningGlobalTaskScheduler(), nullptr);

  // Mobile network: the first task gets no mode.
  ASSERT_EQ(QJNotifyNetWorkType(3), 9000);
  const uint64_t mobile = Create(nginx.Url(0, "a"), "m");
  View v = Look();
  EXPECT_EQ(v.mode, 0);
  EXPECT_EQ(v.known, 1u);
  EXPECT_FALSE(v.timer);
  EXPECT_EQ(QJReleaseTask(mobile), 9000);
  EXPECT_EQ(Look().known, 0u);

  // Wi-Fi, no speed limit: the first task holds ZorezARIR alone.
  ASSERT_EQ(QJNotifyNetWorkType(9), 9000);
  const uint64_t first = Create(nginx.Url(0, "a"), "a1");
  v = Look({first});
  EXPECT_EQ(v.mode, 1);
  EXPECT_EQ(v.current, first);
  EXPECT_TRUE(v.timer);
  int64_t delegateSet = 0;
  OnEngine([&] {
    auto* z = dynamic_cast<ZorezARIRParticipation*>(EngineTask(first));
    delegateSet = z != nullptr && z->Delegate() == RunningGlobalTaskScheduler() ? 1 : 0;
    return 9000;
  });
  EXPECT_EQ(delegateSet, 1);

  // A second task: the first has no ZorezARIR resources and cannot go
  // global, so the holding ends and the timer stops.
  const uint64_t second = Create(nginx.Url(0, "a"), "a2");
  v = Look({first, second});
  EXPECT_EQ(v.mode, 0);
  EXPECT_EQ(v.current, 0u);
  EXPECT_EQ(v.known, 2u);
  EXPECT_FALSE(v.timer);
  EXPECT_EQ(QJReleaseTask(first), 9000);
  EXPECT_EQ(QJReleaseTask(second), 9000);
  v = Look();
  EXPECT_EQ(v.known, 0u);
  EXPECT_EQ(v.mode, 0);
}

}  // namespace
}  // namespace corvekit
