// HLS task benchmark: a stream of a few hundred segments made by ffmpeg,
// downloaded through the engine's C API (QJCreateHLSTask, QJStartTask, the
// status callback) from a local nginx, beside `aria2c -i` fetching the same
// segment list at the same concurrency (3) in the same run. The figure is
// the ratio of completion times, engine / aria2c (below 1: the engine is
// faster); aria2c's time comes from its log, without its process's start.
// Goal: 1.5 or less (the engine also fetches and rewrites the
// playlist and syncs each finished segment to disk before naming it).
// The sides take turns for kMinRuns rounds; the medians count.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "local_nginx.h"
#include "run_stats.h"
#include "task_manager/qj_download_lib.h"
#include "task_manager/qj_param_texts.h"

namespace {

constexpr uint32_t kConcurrency = 3;

std::mutex g_lock;
std::condition_variable g_cv;
int32_t g_event = 0;

int32_t OnStatus(uint64_t, int32_t, int32_t event, void*) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_event = event;
  g_cv.notify_all();
  return 0;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A log line's time ("2026-12-29 23:42:57.384507 [NOTICE] ..."), in seconds;
// -1 when the line starts otherwise.
double LogLineSeconds(const std::string& line) {
  std::tm tm{};
  double secs = 0;
  if (std::sscanf(line.c_str(), "%d-%d-%d %d:%d:%lf", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                  &tm.tm_hour, &tm.tm_min, &secs) != 6)
    return -1;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return static_cast<double>(timegm(&tm)) + secs;
}

// aria2c's own time for the list, from its log: its "Downloading N item(s)"
// to its last "Download complete", so that its process's start counts on
// neither side (the engine runs in this process); -1 when it fails.
double TimeAria(const std::string& cmd, const std::string& log) {
  std::filesystem::remove(log);
  if (system((cmd + " -l '" + log + "' --log-level=notice >/dev/null 2>&1").c_str()) != 0)
    return -1;
  std::ifstream in(log);
  std::string line;
  double first = -1, last = -1;
  while (std::getline(in, line)) {
    if (first < 0 && line.find("Downloading ") != std::string::npos) first = LogLineSeconds(line);
    if (line.find("Download complete") != std::string::npos) last = LogLineSeconds(line);
  }
  return first >= 0 && last >= first ? last - first : -1;
}

double TimeEngine(const std::string& url, const std::string& out, const std::string& name) {
  std::filesystem::remove_all(out + "/" + name);
  const HlsTaskParamTexts texts{url, out, name, 0, 0, kConcurrency};
  TAG_TASK_PARAM_HLS p = texts.Param();
  uint64_t id = 0;
  if (QJCreateHLSTask(&p, &id) != 9000) return -1;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    g_event = 0;
  }
  const auto t0 = std::chrono::steady_clock::now();
  if (QJStartTask(id) != 9000) return -1;
  std::unique_lock<std::mutex> lock(g_lock);
  g_cv.wait_for(lock, std::chrono::seconds(600), [] { return g_event != 0; });
  const double secs = Seconds(t0);
  const bool ok = g_event == 1;
  lock.unlock();
  QJReleaseTask(id);
  return ok ? secs : -1;
}

}  // namespace

int main() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "bench_hls_XXXXXX").string();
  const std::string dir = mkdtemp(tmpl.data());
  std::filesystem::permissions(dir, std::filesystem::perms::all &
                                        ~std::filesystem::perms::others_write &
                                        ~std::filesystem::perms::group_write);
  const std::string www = dir + "/www";
  std::filesystem::create_directories(www + "/s");
  std::filesystem::create_directories(dir + "/out");
  const std::string make =
      "cd " + www +
      "/s && ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=25 -t 60 "
      "-c:v libx264 -g 5 -f hls -hls_time 0.2 -hls_list_size 0 -hls_playlist_type vod index.m3u8";
  if (system(make.c_str()) != 0) {
    std::printf("ffmpeg failed\n");
    return 1;
  }
  std::vector<std::string> segments;
  {
    std::ifstream in(www + "/s/index.m3u8");
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line[0] != '#') segments.push_back(line);
    }
  }
  const int port = FreeLoopbackPort();
  const pid_t nginx = StartUsersNginx(www, port);
  if (nginx <= 0) {
    std::printf("nginx did not start\n");
    return 1;
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/s/";
  {
    std::ofstream list(dir + "/list.txt");
    for (const std::string& s : segments) list << base << s << "\n";
  }

  InitTexts init(dir);
  init.appName = "bench";
  init.peerId = "BENCHPEER0000001";
  init.permission = 1;
  TAG_QJ_DOWNLOAD_LIB_INIT_PARAM p = init.Param();
  if (QJInit(&p) != 9000) {
    std::printf("QJInit failed\n");
    return 1;
  }
  QJSetTaskStatusCallback(&OnStatus);
  int run = 0;
  const auto times = alternateRuns(
      kMinRuns,
      {[&] { return TimeEngine(base + "index.m3u8", dir + "/out", "e" + std::to_string(run)); },
       [&] {
         std::filesystem::remove_all(dir + "/aria");
         const double secs = TimeAria(
             "aria2c -q --allow-overwrite=true --file-allocation=none -j " +
                 std::to_string(kConcurrency) + " -d '" + dir + "/aria' -i '" + dir + "/list.txt'",
             dir + "/aria.log");
         ++run;
         return secs;
       }});
  QJUnInit();
  StopLocalNginx(nginx);
  std::filesystem::remove_all(dir);

  const Stats engine = statsOf(times[0]), aria = statsOf(times[1]);
  std::printf(
      "hls_segments: %zu segments, engine median %.2f s (%d runs), "
      "aria2c median %.2f s (%d runs)\n",
      segments.size(), engine.median, engine.runs, aria.median, aria.runs);
  const bool ran = engine.runs == kMinRuns && aria.runs == kMinRuns;
  printGoal("hls_segments engine / aria2c (completion time)", ran ? engine.median / aria.median : 0,
            GoalKind::atMost, 1.5);
  return 0;
}
