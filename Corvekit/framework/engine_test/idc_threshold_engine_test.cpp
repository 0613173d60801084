// The IDC speed threshold of a CDN task in the framework library, over the
// real engine against nginx: a CDN task whose candidate speed is 0 holds
// both IDC thresholds at 0, so its IDC connect dispatcher opens no
// connection to the origin at all (nginx accepts none and logs no request)
// while a second CDN task without threshold downloads from another nginx
// over many dispatch rounds. Lifting the threshold (-1) on the running task
// lets it fetch its file whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "Corvekit/framework/framework_tasks.h"
#include "Corvekit/framework/threshold_idc_connect_dispatcher.h"
#include "task_manager/download_lib.h"
#include "task_manager/engine_task_factory.h"
#include "net_reactor/nginx_on_free_ports.h"
#include "task_manager/qj_e2e_test_util.h"
#include "task_manager/task_manager.h"

namespace {

using p2sptest::Sha1sum;
using p2sptest::StatusRecorder;

constexpr uint64_t kIdcFileSize = 1ull << 20;
constexpr int kIdcWaitSeconds = 120;

// The framework's factory, except that the P2SP route builds CDN tasks.
class CdnRouteFactory : public ITaskFactory {
 public:
  Task* CreateTask(TaskKind kind, uint64_t taskId, const TaskCreateParam& param) override {
    return corvekit::FrameworkTaskFactory::Instance().CreateTask(
        kind == TaskKind::kP2sp ? TaskKind::kCdn : kind, taskId, param);
  }
};

// nginx with one server for `www` and a status server; stub_status counts
// every connection it accepted, the status requests included.
class CountingNginx {
 public:
  explicit CountingNginx(const qje2e::Folder& folder) : dir_(folder.path() + "/counting") {
    std::filesystem::create_directories(dir_);
    // Its two ports chosen at run time (again when another program took
    // one before nginx bound it).
    std::vector<int> ports;
    nginx_ = nettest::StartNginxOnFreePorts(
        dir_, 2,
        [&](const std::vector<int>& chosen) {
          port_ = chosen[0];
          statusPort_ = chosen[1];
          std::ostringstream conf;
          conf << qje2e::NginxConfHead(dir_) << "  " << qje2e::LogFormat()
               << "\n  server { listen 127.0.0.1:" << port_ << "; root " << folder.www()
               << "; access_log " << Log() << " sent; }\n"
               << qje2e::NginxConfStatusTail(statusPort_);
          p2sptest::WriteFile(dir_ + "/nginx.conf", conf.str());
        },
        ports);
    ok_ = nginx_ != nullptr && WaitLoopbackListening(statusPort_) && WaitLoopbackListening(port_);
  }
  bool ok() const { return ok_; }
  std::string Url(const std::string& file) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + file;
  }
  std::string Log() const { return dir_ + "/access.log"; }
  std::string ErrorLog() const { return p2sptest::ReadFile(dir_ + "/error.log"); }
  // The connections nginx accepted so far, this status request included
  // (-1 when the status cannot be read).
  long Accepted() const {
    FILE* p =
        popen(("curl -s http://127.0.0.1:" + std::to_string(statusPort_) + "/status").c_str(), "r");
    if (p == nullptr) return -1;
    std::string text;
    char buf[256];
    while (fgets(buf, sizeof buf, p) != nullptr) text += buf;
    pclose(p);
    const size_t at = text.find("requests\n");
    long accepts = -1;
    if (at == std::string::npos || std::sscanf(text.c_str() + at + 9, " %ld", &accepts) != 1)
      return -1;
    return accepts;
  }
  bool WaitIdle() const { return qje2e::WaitNginxIdle(statusPort_, 30); }

 private:
  std::string dir_;
  int port_ = 0;
  int statusPort_ = 0;
  std::unique_ptr<nettest::ChildServer> nginx_;
  bool ok_ = false;
};

// The engine of the framework library with the CDN route, started in `dir`.
class CdnEngine {
 public:
  explicit CdnEngine(const std::string& dir) : texts_(dir) {
    DownloadMainThread::Seams seams;
    seams.taskFactory = &factory_;
    DownloadMainThread::SetSeams(seams);
    TAG_QJ_DOWNLOAD_LIB_INIT_PARAM p = texts_.Param();
    started_ = QJInit(&p) == 9000;
    if (started_) QJSetTaskStatusCallback(&StatusRecorder::Callback);
  }
  ~CdnEngine() {
    while (QJUnInit() == 9000) {
    }
    DownloadMainThread::SetSeams(DownloadMainThread::Seams{});
    StatusRecorder::Get().Clear();
  }
  bool started() const { return started_; }

 private:
  CdnRouteFactory factory_;
  InitTexts texts_;
  bool started_ = false;
};

int32_t SetCandidateSpeed(uint64_t id, int32_t kibps) {
  return DownloadLib::Instance().RunOnTaskManager(
      [&](TaskManager& m) { return m.SetCandidateResSpeed(id, kibps); });
}

// The thresholds the task's IDC connect dispatcher holds; false without one.
bool Thresholds(uint64_t id, uint64_t& task, uint64_t& global) {
  return DownloadLib::Instance().RunOnTaskManager([&](TaskManager& m) {
    auto* cdn = dynamic_cast<corvekit::FrameworkCdnTask*>(m.GetTaskById(id));
    corvekit::ThresholdIdcConnectDispatcher* idc =
        cdn != nullptr ? corvekit::IdcConnectDispatcherOf(cdn->GetDispatcher()) : nullptr;
    if (idc == nullptr) return 9104;
    task = idc->m_taskThreshold;
    global = idc->m_globalThreshold;
    return 9000;
  }) == 9000;
}

TEST(FrameworkIdcThresholdTest, ACdnTaskWithCandidateSpeedZeroOpensNoOriginConnection) {
  qje2e::Folder folder;
  CountingNginx held(folder);
  ASSERT_TRUE(held.ok()) << held.ErrorLog();
  // What nginx accepted before the engine starts (the readiness probes).
  const long before = held.Accepted();
  ASSERT_GT(before, 0);
  // The control origin is capped, so that its download spans many
  // dispatch rounds of the held task too.
  qje2e::Nginx free(folder, {"limit_rate 256k;"});
  ASSERT_TRUE(free.ok()) << free.ErrorLog();
  p2sptest::WritePattern(folder.www() + "/held.bin", kIdcFileSize);
  p2sptest::WritePattern(folder.www() + "/free.bin", kIdcFileSize);
  CdnEngine engine(folder.path());
  ASSERT_TRUE(engine.started());

  p2sptest::TaskParam heldParam{held.Url("held.bin"), folder.out() + "/", "held.bin", "", 0};
  TAG_TASK_PARAM hp = heldParam.Param();
  uint64_t heldId = 0;
  ASSERT_EQ(QJCreateP2spTask(&hp, &heldId), 9000);
  ASSERT_EQ(SetCandidateSpeed(heldId, 0), 9000);
  ASSERT_EQ(QJStartTask(heldId), 9000);
  uint64_t task = 1, global = 1;
  ASSERT_TRUE(Thresholds(heldId, task, global)) << "no IDC connect dispatcher";
  EXPECT_EQ(task, 0u);
  EXPECT_EQ(global, 0u);

  p2sptest::TaskParam freeParam{free.Url(0, "free.bin"), folder.out() + "/", "free.bin", "", 0};
  TAG_TASK_PARAM fp = freeParam.Param();
  uint64_t freeId = 0;
  ASSERT_EQ(QJCreateP2spTask(&fp, &freeId), 9000);
  ASSERT_EQ(QJStartTask(freeId), 9000);
  ASSERT_TRUE(Thresholds(freeId, task, global));
  EXPECT_EQ(task, corvekit::ThresholdIdcConnectDispatcher::kNoThreshold);
  EXPECT_EQ(global, 0u);
  ASSERT_EQ(StatusRecorder::Get().Wait(freeId, kIdcWaitSeconds), 1);
  EXPECT_EQ(Sha1sum(folder.out() + "/free.bin"), Sha1sum(folder.www() + "/free.bin"));

  // All the while the held task reached its origin not once: the status
  // request is the only connection nginx accepted since.
  EXPECT_EQ(held.Accepted(), before + 1);
  EXPECT_TRUE(qje2e::ReadLog(held.Log()).empty());
  TAG_QJ_TASK_INFO_EX info = qje2e::TaskInfo(heldId);
  EXPECT_EQ(info.nTaskStatus, 1u);
  EXPECT_EQ(info.nDownloadedSize, 0u);

  // Without threshold the same task fetches its file.
  ASSERT_EQ(SetCandidateSpeed(heldId, -1), 9000);
  ASSERT_TRUE(Thresholds(heldId, task, global));
  EXPECT_EQ(task, corvekit::ThresholdIdcConnectDispatcher::kNoThreshold);
  EXPECT_EQ(global, 0u);
  ASSERT_EQ(StatusRecorder::Get().Wait(heldId, kIdcWaitSeconds), 1);
  EXPECT_EQ(Sha1sum(folder.out() + "/held.bin"), Sha1sum(folder.www() + "/held.bin"));
  // Since `before`: the two status requests (the one above and this one)
  // and at least one connection of the task. How many it opens depends on
  // how fast the file comes: on a busy machine one connection may fetch it
  // all.
  EXPECT_GE(held.Accepted(), before + 3);
  EXPECT_TRUE(held.WaitIdle());
  EXPECT_GT(qje2e::BodyBytes(qje2e::ReadLog(held.Log())), 0u);
  EXPECT_EQ(QJReleaseTask(heldId), 9000);
  EXPECT_EQ(QJReleaseTask(freeId), 9000);
}

}  // namespace
