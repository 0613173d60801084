// Small-file task benchmark: 1000 files of 4 KiB fetched from a local nginx
// as one small-file task through the framework library's C calls, beside
// `aria2c -i` with the same list and the same number of files at once,
// both writing into folders of the same disk. Five rounds taking turns at
// going first; the medians count.
// Figure: the task's wall time against aria2c's (goal: at most 1.5).
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Corvekit/framework/framework_qj_api.h"
#include "download_compare.h"
#include "local_nginx.h"
#include "task/daz_real_engine_test_util.h"
#include "task_manager/qj_download_lib.h"
#include "task_manager/qj_param_texts.h"

namespace {

constexpr int kFiles = 1000;
constexpr size_t kFileSize = 4096;
constexpr uint32_t kConcurrency = 16;
constexpr int kRounds = 5;
constexpr double kGoal = 1.5;

bool AllWhole(const std::string& dir) {
  for (int i = 0; i < kFiles; ++i) {
    struct stat st;
    if (stat((dir + "/f" + std::to_string(i)).c_str(), &st) != 0 || st.st_size != static_cast<off_t>(kFileSize))
      return false;
  }
  return true;
}

dlbench::Timing TaskRun(const std::string& base, const std::string& dir) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::vector<std::string> urls, names;
  for (int i = 0; i < kFiles; ++i) {
    urls.push_back(base + "/f" + std::to_string(i));
    names.push_back("f" + std::to_string(i));
  }
  const std::string folder = dir + "/";
  std::vector<TAG_SF_SUB_FILE_PARAM> files;
  for (int i = 0; i < kFiles; ++i) {
    files.push_back({urls[i].data(), static_cast<uint32_t>(urls[i].size()), folder.data(),
                     static_cast<uint32_t>(folder.size()), names[i].data(), static_cast<uint32_t>(names[i].size())});
  }
  TAG_TASK_PARAM_SF p{};
  p.nMaxConcurrent = kConcurrency;
  p.pSubFiles = files.data();
  p.nSubFileCount = kFiles;
  p.szFilePath = folder.data();
  p.nFilePathLen = static_cast<uint32_t>(folder.size());
  const double cpu0 = dlbench::CpuSeconds(RUSAGE_SELF);
  const auto t0 = std::chrono::steady_clock::now();
  uint64_t id = 0;
  if (QJCreateSFTask(&p, &id) != 9000 || QJStartTask(id) != 9000) return {};
  TAG_QJ_TASK_INFO_EX info{};
  for (int i = 0; i < 600000; ++i) {
    info = TAG_QJ_TASK_INFO_EX{};
    info.nLength = sizeof info;
    QJGetTaskInfo(id, &info);
    if (info.nTaskStatus == QJ_TASK_SUCCESS || info.nTaskStatus == QJ_TASK_FAILED) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const dlbench::Timing t{dlbench::SecondsSince(t0), dlbench::CpuSeconds(RUSAGE_SELF) - cpu0};
  QJReleaseTask(id);
  if (info.nTaskStatus != QJ_TASK_SUCCESS || !AllWhole(dir)) {
    std::printf("small-file task failed or left files short\n");
    return {};
  }
  return t;
}

dlbench::Timing AriaRun(const std::string& base, const std::string& dir) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string list = dir + ".list";
  {
    std::ofstream out(list);
    for (int i = 0; i < kFiles; ++i) out << base << "/f" << i << "\n  out=f" << i << "\n";
  }
  const dlbench::Timing t = dlbench::TimeCommand(
      "aria2c -q -j " + std::to_string(kConcurrency) + " --allow-overwrite=true --file-allocation=none "
      "--auto-file-renaming=false -d '" + dir + "' -i '" + list + "'");
  if (!t.ok() || !AllWhole(dir)) {
    std::printf("aria2c failed or left files short\n");
    return {};
  }
  return t;
}

}  // namespace

int main() {
  DazTempDir dir;
  const std::string www = MakeServedFolder(dir.path());
  for (int i = 0; i < kFiles; ++i) {
    std::string body(kFileSize, '\0');
    for (size_t k = 0; k < kFileSize; ++k) body[k] = static_cast<char>((k * 131 + static_cast<size_t>(i)) & 0xff);
    std::ofstream out(www + "/f" + std::to_string(i), std::ios::binary);
    out.write(body.data(), static_cast<std::streamsize>(body.size()));
    if (!out) {
      std::printf("cannot write the served files\n");
      return 1;
    }
  }
  int port = 0;
  const pid_t nginx = StartBenchNginx(www, port, "sendfile on; keepalive_requests 100000;");
  if (nginx <= 0) return 1;
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  InitTexts texts(dir.path());
  TAG_QJ_DOWNLOAD_LIB_INIT_PARAM init = texts.Param();
  if (QJInit(&init) != 9000) {
    std::printf("engine start-up failed\n");
    StopLocalNginx(nginx);
    return 1;
  }
  std::vector<dlbench::Timing> task, aria;
  for (int round = 0; round < kRounds; ++round) {
    const std::string n = std::to_string(round);
    sync();
    if (round % 2 == 0) {
      task.push_back(TaskRun(base, dir.path() + "/task" + n));
      aria.push_back(AriaRun(base, dir.path() + "/aria" + n));
    } else {
      aria.push_back(AriaRun(base, dir.path() + "/aria" + n));
      task.push_back(TaskRun(base, dir.path() + "/task" + n));
    }
  }
  QJUnInit();
  StopLocalNginx(nginx);
  const dlbench::Timing t = dlbench::Median(task), a = dlbench::Median(aria);
  std::printf("%d files of %zu bytes, %u at once, medians of %d rounds: small-file task wall %.2f s cpu %.2f s; "
              "aria2c -i wall %.2f s cpu %.2f s\n",
              kFiles, kFileSize, kConcurrency, kRounds, t.wall, t.cpu, a.wall, a.cpu);
  if (!t.ok() || !a.ok()) {
    std::printf("a run failed\n");
    return 1;
  }
  const double ratio = t.wall / a.wall;
  dlbench::PrintRatio("small_file_task wall / aria2c -i wall", ratio, "<= 1.5", ratio <= kGoal);
  return 0;
}
