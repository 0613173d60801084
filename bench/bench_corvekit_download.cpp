// Corvekit download benchmark: 256 MiB fetched from a local nginx through
// DownloadManager (createTask, the success event reaching the delegate)
// over the engine inside libCorvekit.so, beside the same download through
// the bare daz_ API of the same engine and `curl -o file`, all writing into
// the same folder. Four rounds, the two engine runs taking turns at going
// first; the medians count.
// Figures: each wall time against curl's, and the facade's ratio against
// the bare API's (goal: the facade keeps at least 0.95 of the bare API's
// speed relative to curl, so it adds nothing of weight).
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "Corvekit/DownloadManager.h"
#include "download_compare.h"
#include "local_nginx.h"
#include "task/daz.h"
#include "task/daz_real_engine_test_util.h"

namespace {

constexpr uint64_t kSize = 256ull << 20;
constexpr double kGoal = 0.95;
constexpr int kRounds = 4;

// Hears when a task reaches success.
class SuccessDelegate : public corvekit::DownloadDelegate {
 public:
  void onSetupComplete(corvekit::DownloadManager&) override {}
  void onTaskCreate(const corvekit::TaskPtr&) override {}
  void onTaskDelete(const corvekit::TaskPtr&) override {}
  void onTaskStateChange(const corvekit::TaskPtr& t) override {
    if (t->state() != corvekit::TaskState::success) return;
    std::lock_guard<std::mutex> lock(mutex_);
    done_.push_back(t->taskId());
    cv_.notify_all();
  }
  bool Wait(uint64_t id, int seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(seconds),
                        [&] { return std::find(done_.begin(), done_.end(), id) != done_.end(); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<uint64_t> done_;
};

dlbench::Timing CorvekitRun(corvekit::DownloadManager& manager, SuccessDelegate& delegate, const std::string& dir,
                            const std::string& url, const std::string& name, const std::string& source) {
  std::filesystem::remove(dir + "/" + name);
  const double cpu0 = dlbench::CpuSeconds(RUSAGE_SELF);
  const auto t0 = std::chrono::steady_clock::now();
  std::promise<corvekit::Result<corvekit::TaskPtr>> created;
  manager.createTask(corvekit::CreateTaskContext(corvekit::TaskType::general, dir, url, name),
                     [&](corvekit::Result<corvekit::TaskPtr> r) { created.set_value(r); });
  const auto task = created.get_future().get();
  if (!task.ok() || !delegate.Wait(task.value()->taskId(), 600)) return {};
  const dlbench::Timing t{dlbench::SecondsSince(t0), dlbench::CpuSeconds(RUSAGE_SELF) - cpu0};
  const bool same = dlbench::SameOnDisk(dir + "/" + name, source, kSize);
  std::promise<void> deleted;
  manager.deleteTasks({task.value()}, true, [&](corvekit::DownloadResult) { deleted.set_value(); });
  deleted.get_future().wait();
  std::filesystem::remove(dir + "/" + name);
  if (!same) {
    std::printf("Corvekit download differs from the source\n");
    return {};
  }
  return t;
}

// The same through the daz_ API, its events heard by the bench itself.
dlbench::Timing DazRun(const std::string& dir, const std::string& url, const std::string& name,
                       const std::string& source) {
  std::filesystem::remove(dir + "/" + name);
  daz_set_event_callback(&DazEventLog::Callback, DAZ_CALLBACK_TASK_EVENT);
  daz_create_task_param req = DazUrlRequest(dir, url, name);
  uint64_t id = 0;
  const double cpu0 = dlbench::CpuSeconds(RUSAGE_SELF);
  const auto t0 = std::chrono::steady_clock::now();
  dlbench::Timing t;
  if (daz_create_task(&req, &id) == 0 && DazEventLog::Get().Wait(id, DAZ_EVENT_TASK_SUCCESS, 600))
    t = {dlbench::SecondsSince(t0), dlbench::CpuSeconds(RUSAGE_SELF) - cpu0};
  daz_set_event_callback(&corvekit::DAZApi::taskStateChangeCallback, DAZ_CALLBACK_TASK_EVENT);
  const bool same = t.ok() && dlbench::SameOnDisk(dir + "/" + name, source, kSize);
  if (id) daz_destroy_task(&id, 1, 0);
  std::filesystem::remove(dir + "/" + name);
  if (!same) {
    std::printf("daz download failed or differs from the source\n");
    return {};
  }
  return t;
}

}  // namespace

int main() {
  DazTempDir dir;
  const std::string www = MakeServedFolder(dir.path()), out = dir.path() + "/out",
                    sys = dir.path() + "/sys";
  mkdir(out.c_str(), 0700);
  mkdir(sys.c_str(), 0700);
  if (!dlbench::WritePatternFile(www + "/big.bin", kSize)) {
    std::printf("cannot write the served file\n");
    return 1;
  }
  sync();
  int port = 0;
  const pid_t nginx = StartBenchNginx(www, port, "sendfile on;");
  if (nginx <= 0) return 1;
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/big.bin";

  DazCloseOutsideHosts();
  auto delegate = std::make_shared<SuccessDelegate>();
  auto manager = corvekit::DownloadManager::make(0);
  manager->setDelegate(delegate);
  corvekit::DLSetupContext context;
  context.netType = corvekit::NetType::wired;
  context.downloadContext = {3, out, sys, out, out};
  context.appContext = {"key", "app", "1.0", "Linux", "", "peer-bench", "guid-bench"};
  std::promise<corvekit::DownloadResult> setUp;
  manager->setup(context, [&](corvekit::DownloadResult r) { setUp.set_value(r); });
  if (!setUp.get_future().get().isSuccess()) {
    std::printf("set-up failed\n");
    StopLocalNginx(nginx);
    return 1;
  }

  std::vector<dlbench::Timing> kit, daz, curl;
  for (int round = 0; round < kRounds; ++round) {
    const std::string n = std::to_string(round);
    // Whichever runs first in a round meets the write-back of the round
    // before: the two engine runs take turns at it, and every run starts
    // after the dirty pages of the one before reached the disk.
    auto runKit = [&] {
      sync();
      kit.push_back(CorvekitRun(*manager, *delegate, out, url, "kit" + n + ".bin", www + "/big.bin"));
    };
    auto runDaz = [&] {
      sync();
      daz.push_back(DazRun(out, url, "daz" + n + ".bin", www + "/big.bin"));
    };
    if (round % 2 == 0) {
      runKit();
      runDaz();
    } else {
      runDaz();
      runKit();
    }
    std::filesystem::remove(out + "/big.bin");
    sync();
    curl.push_back(dlbench::TimeCommand("curl -s -o '" + out + "/big.bin' " + url));
    std::filesystem::remove(out + "/big.bin");
  }
  StopLocalNginx(nginx);

  const dlbench::Timing k = dlbench::Median(kit), d = dlbench::Median(daz), c = dlbench::Median(curl);
  std::printf("256 MiB, medians of %d rounds: Corvekit wall %.2f s cpu %.2f s; daz_ wall %.2f s cpu %.2f s; "
              "curl -o wall %.2f s\n",
              kRounds, k.wall, k.cpu, d.wall, d.cpu, c.wall);
  for (int i = 0; i < kRounds; ++i)
    std::printf("  round %d: Corvekit %.2f s, daz_ %.2f s, curl %.2f s\n", i + 1, kit[i].wall, daz[i].wall,
                curl[i].wall);
  if (!k.ok() || !d.ok() || !c.ok()) {
    std::printf("a run failed\n");
    return 1;
  }
  std::printf("ratio corvekit_download wall / curl wall = %.2f\n", k.wall / c.wall);
  std::printf("ratio daz_download wall / curl wall = %.2f\n", d.wall / c.wall);
  // Speed against curl, the facade's over the bare API's.
  const double relative = (c.wall / k.wall) / (c.wall / d.wall);
  dlbench::PrintRatio("corvekit_download (curl wall / Corvekit wall) / (curl wall / daz_ wall)", relative, ">= 0.95",
                      relative >= kGoal);
  return 0;
}
