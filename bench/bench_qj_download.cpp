// Whole downloads through the engine's C API alone (QJInit,
// QJCreateP2spTask, QJAddServerResource, QJStartTask, the status callback)
// beside the outside tools in the same run. Every tool writes what it
// fetches into the same folder (curl -o file, as the engine stores the
// file); rounds alternate the tools, each starting with the dirty pages of
// the one before on disk, and the medians of five count. nginx
// runs as its users run it: sendfile on, a worker per CPU.
//   1. 1 GiB from one nginx: wall time against `curl -o file`. Goal: at
//      most 0.75x curl's (the engine may open several ranges to one
//      origin). The engine's peak resident memory meanwhile: under 128 MB.
//   1a. CPU time (user + system) against aria2c -x16 plus `openssl sha1` of
//      the same file (the engine checks what it stores). Goal: at most 1.0x.
//   1b. body bytes nginx sent for the engine's download against the file
//      size. Goal: at most 1.02.
//   1c. the same 1 GiB with the engine's statistics channel recording (its
//      report server left empty, so the reports go to the channel's outbox
//      file): the ratio of its wall time to curl's against the ratio with
//      the channel off. Goal: at most 1.03.
//   2. 100 tasks of 10 MiB started at once against `curl --parallel` over
//      the same 100 URLs (each to its own file). Goal: at most 1.3x curl's
//      wall time; the engine's peak resident memory under 160 MB.
//   3. 256 MiB from three mirrors, each capped by the kernel over all its
//      connections (capped_mirror.py: nginx in a network namespace of its
//      own, tc on its link, one exact cap per mirror address; root only):
//      the engine's rate as a fraction of the three caps summed, beside
//      three plain curls, one per mirror. Goal: at least 0.98.
// Every engine result is checked on disk (size and 64 sampled 64 KiB
// pieces against the source). It reports and never fails.
//
// BENCH_QJ_ONLY=engine runs only the engine's 1 GiB downloads, each round
// beside a `curl -o file`, aria2c and `openssl sha1` of its own (child
// processes, so that a profiler attached to this process sees the engine
// alone) for goals 1 and 1a,
// BENCH_QJ_ONLY=many only the engine's 100 tasks and BENCH_QJ_ONLY=three
// only the engine's capped mirrors (for a profiler attached to this
// process); BENCH_QJ_ONLY=many-curl the 100 tasks beside curl alone.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "download_compare.h"
#include "goal_line.h"
#include "local_nginx.h"
#include "net_reactor/loopback_port.h"
#include "qj_task_run.h"
#include "task_manager/qj_download_lib.h"
#include "task_manager/qj_param_texts.h"
#include "qj_stat/psid.h"
#include "qj_stat/qj_stat.h"
#include "task_stat/task_stat_module.h"
#include "utility/singleton_ex.h"

namespace {

constexpr uint64_t kBigSize = 1ull << 30;
constexpr uint64_t kMirrorSize = 256ull << 20;
constexpr uint64_t kMirrorRate = 8ull << 20;  // bytes per second per server
constexpr uint64_t kSmallSize = 10ull << 20;
constexpr int kManyTasks = 100;
constexpr int kRounds = 5;

using dlbench::CpuSeconds;
using dlbench::Timing;

// One engine download into `out`: its wall and CPU time (this process; the
// engine is the only thing running in it meanwhile), or a failed Timing.
Timing TimeEngine(const std::string& url, const std::vector<std::string>& mirrors,
                  const std::string& out, const std::string& source, uint64_t size) {
  namespace fs = std::filesystem;
  fs::remove(out);
  fs::remove(fs::path(out).parent_path() / ("." + fs::path(out).filename().string() + ".js"));
  const TaskParamTexts texts{url, fs::path(out).parent_path().string() + "/",
                             fs::path(out).filename().string(), "", 0};
  TAG_TASK_PARAM p = texts.Param();
  uint64_t id = 0;
  if (QJCreateP2spTask(&p, &id) != 9000) return {};
  for (const std::string& m : mirrors) {
    QJAddServerResource(id, 0, static_cast<uint32_t>(m.size()), m.c_str(), 0, "", 0, "", 0, 0, 2);
  }
  qjbench::TaskEnd::Get().Reset();
  // The dirty pages of the tool before go to disk first (untimed), as
  // before every tool's run.
  sync();
  const double cpu0 = CpuSeconds(RUSAGE_SELF);
  const auto t0 = std::chrono::steady_clock::now();
  if (QJStartTask(id) != 9000) return {};
  const bool ok = qjbench::TaskEnd::Get().Wait(900) == 1;
  const Timing t{dlbench::SecondsSince(t0), CpuSeconds(RUSAGE_SELF) - cpu0};
  QJReleaseTask(id);
  if (!ok || !dlbench::SameOnDisk(out, source, size)) {
    std::printf("engine download from %s: %s\n", url.c_str(),
                ok ? "differs from the source" : "failed");
    return {};
  }
  return t;
}

int32_t BothCallbacks(uint64_t id, int32_t a, int32_t event, void* user);

// Starts the engine; with `statistics` its channel opens (the app key names
// the host's service) and reports, else the channel stays closed.
bool StartEngine(const std::string& dir, bool statistics) {
  InitTexts init(dir);
  init.appName = "bench";
  init.peerId = "BENCHPEER0000002";
  if (statistics) {
    char key[128];
    uint32_t len = sizeof(key);
    PSID_GenerateKey("bench", 9, 2, key, &len);
    init.appKey.assign(key, len);
    init.statPath = dir + "/stat_on";
    std::filesystem::create_directories(init.statPath);
  }
  TAG_QJ_DOWNLOAD_LIB_INIT_PARAM p = init.Param();
  if (QJInit(&p) != 9000) return false;
  QJSetTaskStatusCallback(&BothCallbacks);
  auto* stats = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
  const bool open = stats != nullptr && stats->GetStatKey() != 0;
  if (open) stats->SetReportSwitch(true);
  return open == statistics;
}

// The channel's reports of the finished download go out (to the outbox
// under `dir`): waits, at most 10 s, until the outbox has grown.
void FlushReports(const std::string& dir) {
  auto* stats = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
  if (stats == nullptr) return;
  const std::string outbox = dir + "/stat_on/statstorage_v5.xml.outbox";
  std::error_code ec;
  const auto before = std::filesystem::file_size(outbox, ec);
  const uintmax_t start = ec ? 0 : before;
  stats->SetReportSwitch(true);
  for (int i = 0; i < 200; ++i) {
    qj_stat_realtime_report(stats->GetStatKey());
    usleep(50000);
    const auto now = std::filesystem::file_size(outbox, ec);
    if (!ec && now > start) return;
  }
}

// The peak resident memory of this process since the last ResetPeakRss,
// in MB (VmHWM), or -1.
double PeakRssMb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return -1;
}

void ResetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Success events of many tasks at once, by task id.
class ManyEnds {
 public:
  static ManyEnds& Get() {
    static ManyEnds ends;
    return ends;
  }
  static int32_t Callback(uint64_t id, int32_t, int32_t event, void*) {
    ManyEnds& e = Get();
    std::lock_guard<std::mutex> lock(e.lock_);
    if (event == 1) {
      e.done_.insert(id);
    } else if (event != 0) {
      e.failed_.insert(id);
    }
    e.cv_.notify_all();
    return 0;
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(lock_);
    done_.clear();
    failed_.clear();
  }
  // True once `n` tasks succeeded, false when one failed or `seconds` passed.
  bool Wait(size_t n, int seconds) {
    std::unique_lock<std::mutex> lock(lock_);
    return cv_.wait_for(lock, std::chrono::seconds(seconds), [&] {
      return done_.size() >= n || !failed_.empty();
    }) && failed_.empty();
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  std::set<uint64_t> done_, failed_;
};

int32_t BothCallbacks(uint64_t id, int32_t a, int32_t event, void* user) {
  qjbench::TaskEnd::Callback(id, a, event, user);
  return ManyEnds::Callback(id, a, event, user);
}

// `urls.size()` tasks created and started at once, each into out/<i>.bin:
// wall from the first start to the last success, or a failed Timing.
Timing TimeManyEngine(const std::vector<std::string>& urls, const std::string& outDir,
                      const std::string& source, uint64_t size) {
  namespace fs = std::filesystem;
  std::vector<uint64_t> ids;
  for (size_t i = 0; i < urls.size(); ++i) {
    const std::string name = std::to_string(i) + ".bin";
    fs::remove(outDir + "/" + name);
    fs::remove(outDir + "/." + name + ".js");
    const TaskParamTexts texts{urls[i], outDir + "/", name, "", 0};
    TAG_TASK_PARAM p = texts.Param();
    uint64_t id = 0;
    if (QJCreateP2spTask(&p, &id) != 9000) return {};
    ids.push_back(id);
  }
  ManyEnds::Get().Reset();
  sync();
  const double cpu0 = CpuSeconds(RUSAGE_SELF);
  const auto t0 = std::chrono::steady_clock::now();
  for (uint64_t id : ids) {
    if (QJStartTask(id) != 9000) return {};
  }
  const bool ok = ManyEnds::Get().Wait(ids.size(), 600);
  const Timing t{dlbench::SecondsSince(t0), CpuSeconds(RUSAGE_SELF) - cpu0};
  for (uint64_t id : ids) QJReleaseTask(id);
  bool same = ok;
  for (size_t i = 0; i < urls.size() && same; ++i) {
    same = dlbench::SameOnDisk(outDir + "/" + std::to_string(i) + ".bin", source, size);
  }
  for (size_t i = 0; i < urls.size(); ++i) fs::remove(outDir + "/" + std::to_string(i) + ".bin");
  if (!same) {
    std::printf("engine download of %zu tasks: %s\n", urls.size(),
                ok ? "a file differs from the source" : "failed");
    return {};
  }
  return t;
}

// `curl --parallel` over the same URLs, each to out/<i>.bin.
Timing TimeManyCurl(const std::vector<std::string>& urls, const std::string& outDir,
                    const std::string& config) {
  namespace fs = std::filesystem;
  {
    std::ofstream k(config);
    for (size_t i = 0; i < urls.size(); ++i) {
      k << "url = \"" << urls[i] << "\"\noutput = \"" << outDir << "/" << i << ".bin\"\n";
    }
  }
  sync();
  const Timing t = dlbench::TimeCommand("curl -s --parallel --parallel-max " +
                                        std::to_string(urls.size()) + " -K '" + config + "'");
  for (size_t i = 0; i < urls.size(); ++i) fs::remove(outDir + "/" + std::to_string(i) + ".bin");
  return t;
}

// The capped mirrors (capped_mirror.py, run as root): their addresses once
// they serve; closing its input ends the script, which removes them.
class CappedMirrors {
 public:
  CappedMirrors(const std::string& root, uint64_t rate, int count) {
    int in[2], out[2];
    if (pipe(in) != 0) return;
    if (pipe(out) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    const std::string rateText = std::to_string(rate), countText = std::to_string(count);
    const char* argv[] = {"/usr/bin/python3", BENCH_SOURCE_DIR "/capped_mirror.py",
                          root.c_str(),       rateText.c_str(),
                          countText.c_str(),  nullptr};
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[0]);
      close(in[1]);
      close(out[0]);
      close(out[1]);
      execv(argv[0], const_cast<char**>(argv));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    FILE* f = fdopen(out[0], "r");
    char line[256] = {};
    if (pid_ > 0 && f != nullptr && fgets(line, sizeof(line), f) != nullptr) {
      std::istringstream words(line);
      for (std::string a; words >> a;) addresses_.push_back(a);
    }
    if (f != nullptr) fclose(f);
  }
  ~CappedMirrors() {
    if (input_ >= 0) close(input_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  const std::vector<std::string>& addresses() const { return addresses_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  std::vector<std::string> addresses_;
};

// Three plain curls side by side, each fetching its third of the file from
// its own mirror into a file of its own: the wall time of the slowest.
Timing TimeThreeCurls(const std::vector<std::string>& urls, const std::string& out, uint64_t size) {
  std::string cmd = "sh -c '";
  for (size_t i = 0; i < urls.size(); ++i) {
    const uint64_t from = size * i / urls.size(), to = size * (i + 1) / urls.size() - 1;
    cmd += "curl -sf -r " + std::to_string(from) + "-" + std::to_string(to) + " -o " + out + "." +
           std::to_string(i) + " " + urls[i] + " & ";
  }
  cmd += "wait'";
  sync();
  const Timing t = dlbench::TimeCommand(cmd);
  for (size_t i = 0; i < urls.size(); ++i) std::filesystem::remove(out + "." + std::to_string(i));
  return t;
}

}  // namespace

int main() {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string dir = qjbench::MakeFolder("bench_qj");
  qjbench::WriteSource(dir + "/www/big.bin", kBigSize);
  qjbench::WriteSource(dir + "/www/mid.bin", kMirrorSize);
  qjbench::WriteSource(dir + "/www/small.bin", kSmallSize);
  // The engine fetches the same file under a path of its own, so that the
  // access log tells its requests from the outside tools' (and the runs
  // with statistics use one more); each of the many tasks has a name of
  // its own.
  namespace fs = std::filesystem;
  const std::string big = dir + "/www/big.bin", small = dir + "/www/small.bin";
  fs::create_directories(dir + "/www/e");
  fs::create_hard_link(big, dir + "/www/e/big.bin");
  for (const char* own : {"s", "p"}) {
    fs::create_directories(dir + "/www/" + own);
    fs::create_hard_link(big, dir + "/www/" + own + "/big.bin");
  }
  fs::create_directories(dir + "/www/m");
  for (int i = 0; i < kManyTasks; ++i)
    fs::create_hard_link(small, dir + "/www/m/" + std::to_string(i) + ".bin");
  // The sources' dirty pages reach the disk before any tool runs: the first
  // tool would otherwise pay for their write-back.
  sync();
  const int origin = FreeLoopbackPort();
  {
    std::ofstream conf(dir + "/nginx.conf");
    conf << "worker_processes auto;\npid " << dir << "/nginx.pid;\nerror_log " << dir
         << "/error.log;\n"
         << "events { worker_connections 1024; }\nhttp {\n  " << dlbench::kBodyBytesLogFormat
         << "\n  access_log " << dir << "/access.log bodybytes; sendfile on;\n"
         << "  client_body_temp_path " << dir << "/t1; proxy_temp_path " << dir
         << "/t2; fastcgi_temp_path " << dir << "/t3; uwsgi_temp_path " << dir
         << "/t4; scgi_temp_path " << dir << "/t5;\n"
         << "  server { listen 127.0.0.1:" << origin << "; root " << dir << "/www; }\n}\n";
  }
  const pid_t nginx = SpawnNginx(dir);
  if (nginx <= 0 || !WaitLoopbackListening(origin)) {
    std::printf("nginx did not start\n");
    return 1;
  }
  auto url = [](const std::string& host, const std::string& file) {
    return "http://" + host + "/" + file;
  };
  const std::string local = "127.0.0.1:" + std::to_string(origin);

  if (!StartEngine(dir, false)) {
    std::printf("QJInit failed\n");
    return 1;
  }

  const std::string out = dir + "/out/big.bin", accessLog = dir + "/access.log";
  const char* only = std::getenv("BENCH_QJ_ONLY");
  const std::string onlyText = only != nullptr ? only : "";
  const bool all = onlyText.empty();
  std::vector<Timing> engineRuns, statRuns, plainRuns, manyRuns, manyCurl;
  std::vector<double> engineRss, manyRss;
  dlbench::Outside outside;
  for (int round = 0; round < kRounds && (all || onlyText == "engine"); ++round) {
    ResetPeakRss();
    engineRuns.push_back(TimeEngine(url(local, "e/big.bin"), {}, out, big, kBigSize));
    engineRss.push_back(PeakRssMb());
    fs::remove(out);
    dlbench::RunOutsideRound(url(local, "big.bin"), out, outside);
    if (!all) continue;
    // The statistics channel's cost: the same download with the channel
    // recording and without it, one right after the other, the order turning
    // each round (the first after the outside tools' writes pays for the
    // pages they freed).
    auto plainRun = [&] {
      plainRuns.push_back(TimeEngine(url(local, "p/big.bin"), {}, out, big, kBigSize));
      fs::remove(out);
    };
    auto statRun = [&] {
      QJUnInit();
      if (StartEngine(dir, true)) {
        statRuns.push_back(TimeEngine(url(local, "s/big.bin"), {}, out, big, kBigSize));
        FlushReports(dir);
      } else {
        std::printf("the statistics channel did not start\n");
      }
      fs::remove(out);
      QJUnInit();
      return StartEngine(dir, false);
    };
    if (round % 2 == 0) plainRun();
    if (!statRun()) {
      std::printf("QJInit failed\n");
      return 1;
    }
    if (round % 2 != 0) plainRun();
  }
  size_t engineDone = 0;
  for (const Timing& t : engineRuns) engineDone += t.ok() ? 1 : 0;
  const double received = engineDone == 0 ? 0
                                          : static_cast<double>(dlbench::BodyBytesSettled(
                                                accessLog, "/e/", engineDone * kBigSize)) /
                                                static_cast<double>(engineDone * kBigSize);

  std::vector<std::string> manyUrls;
  for (int i = 0; i < kManyTasks; ++i)
    manyUrls.push_back(url(local, "m/" + std::to_string(i) + ".bin"));
  const bool manyCurlToo = all || onlyText == "many-curl";
  for (int round = 0; round < kRounds && (manyCurlToo || onlyText == "many"); ++round) {
    ResetPeakRss();
    manyRuns.push_back(TimeManyEngine(manyUrls, dir + "/out", small, kSmallSize));
    manyRss.push_back(PeakRssMb());
    if (manyCurlToo) manyCurl.push_back(TimeManyCurl(manyUrls, dir + "/out", dir + "/curl.cfg"));
  }

  std::vector<Timing> threeRuns, threeCurls;
  bool rig = false;
  if (all || onlyText == "three") {
    CappedMirrors mirrors(dir + "/www", kMirrorRate, 3);
    rig = mirrors.addresses().size() == 3;
    if (!rig) std::printf("three capped mirrors: the namespace could not be made (root only)\n");
    std::vector<std::string> mirrorUrls;
    for (const std::string& a : mirrors.addresses()) mirrorUrls.push_back(url(a, "mid.bin"));
    for (int round = 0; round < kRounds && rig; ++round) {
      threeRuns.push_back(TimeEngine(mirrorUrls[0], {mirrorUrls[1], mirrorUrls[2]},
                                     dir + "/out/mid.bin", dir + "/www/mid.bin", kMirrorSize));
      threeCurls.push_back(TimeThreeCurls(mirrorUrls, dir + "/out/mid.bin", kMirrorSize));
    }
  }
  QJUnInit();
  std::error_code ec;
  const auto outboxBytes = fs::file_size(dir + "/stat_on/statstorage_v5.xml.outbox", ec);
  kill(nginx, SIGTERM);
  waitpid(nginx, nullptr, 0);
  fs::remove_all(dir);

  auto median = [](std::vector<double> v) {
    if (v.empty()) return -1.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const Timing engine = dlbench::Median(engineRuns), curl = dlbench::Median(outside.curl),
               aria = dlbench::Median(outside.aria), sha1 = dlbench::Median(outside.sha1);
  std::printf(
      "1 GiB, one server, medians of %d alternating rounds: engine wall %.2f s cpu %.2f s; curl -o "
      "wall %.2f s "
      "cpu %.2f s; aria2c -x16 wall %.2f s cpu %.2f s; openssl sha1 cpu %.2f s\n",
      kRounds, engine.wall, engine.cpu, curl.wall, curl.cpu, aria.wall, aria.cpu, sha1.cpu);
  for (size_t i = 0; i < engineRuns.size(); ++i) {
    std::printf("  engine round %zu: wall %.2f s cpu %.2f s, peak RSS %.0f MB\n", i + 1,
                engineRuns[i].wall, engineRuns[i].cpu, engineRss[i]);
  }
  if (engine.ok() && curl.ok()) {
    benchgoal::PrintGoal("qj_1gib wall / curl -o wall", engine.wall / curl.wall, "<= 0.75",
                         engine.wall / curl.wall <= 0.75);
  }
  if (engine.ok()) {
    const double rss = median(engineRss);
    std::printf("qj_1gib peak RSS %.0f MB (goal < 128 MB) %s\n", rss, rss < 128 ? "met" : "missed");
  }
  if (engine.ok() && aria.ok() && sha1.ok()) {
    const double r = engine.cpu / (aria.cpu + sha1.cpu);
    benchgoal::PrintGoal("qj_1gib cpu / (aria2c cpu + openssl sha1 cpu)", r, "<= 1.00", r <= 1.0);
    std::printf("ratio qj_1gib wall / aria2c wall = %.2f\n", engine.wall / aria.wall);
  }
  const Timing withStats = dlbench::Median(statRuns), withoutStats = dlbench::Median(plainRuns);
  if (withoutStats.ok() && curl.ok() && withStats.ok()) {
    std::printf(
        "1 GiB with the statistics channel: engine wall %.2f s cpu %.2f s, without it (beside "
        "it, the order turning) wall %.2f s cpu %.2f s; outbox %llu bytes\n",
        withStats.wall, withStats.cpu, withoutStats.wall, withoutStats.cpu,
        ec ? 0ull : static_cast<unsigned long long>(outboxBytes));
    const double r = (withStats.wall / curl.wall) / (withoutStats.wall / curl.wall);
    benchgoal::PrintGoal("qj_1gib_stat (wall / curl wall) / (wall / curl wall without statistics)",
                         r, "<= 1.03", r <= 1.03);
  }
  if (engineDone > 0) {
    benchgoal::PrintGoal("qj_1gib bytes received / file size", received, "<= 1.02",
                         received <= 1.02);
  }
  const Timing many = dlbench::Median(manyRuns), manyC = dlbench::Median(manyCurl);
  if (many.ok()) {
    std::printf(
        "%d tasks of 10 MiB at once, medians of %d alternating rounds: engine wall %.2f s cpu %.2f "
        "s; "
        "curl --parallel wall %.2f s cpu %.2f s\n",
        kManyTasks, kRounds, many.wall, many.cpu, manyC.wall, manyC.cpu);
    for (size_t i = 0; i < manyRuns.size(); ++i) {
      std::printf("  engine round %zu: wall %.2f s, peak RSS %.0f MB\n", i + 1, manyRuns[i].wall,
                  manyRss[i]);
    }
    if (manyC.ok()) {
      benchgoal::PrintGoal("qj_100x10mib wall / curl --parallel wall", many.wall / manyC.wall,
                           "<= 1.30", many.wall / manyC.wall <= 1.3);
    }
    const double rss = median(manyRss);
    std::printf("qj_100x10mib peak RSS %.0f MB (goal < 160 MB) %s\n", rss,
                rss < 160 ? "met" : "missed");
  } else if (manyCurlToo || onlyText == "many") {
    std::printf("ratio qj_100x10mib: the run failed\n");
  }
  const Timing three = dlbench::Median(threeRuns), threeC = dlbench::Median(threeCurls);
  if (three.ok()) {
    const double caps = 3.0 * static_cast<double>(kMirrorRate);
    const double rate = static_cast<double>(kMirrorSize) / three.wall;
    std::printf(
        "three mirrors capped by tc at %.1f MiB/s each, medians of %d alternating rounds: engine "
        "%.2f MiB/s, "
        "three curls %.2f MiB/s of %.1f MiB/s summed\n",
        static_cast<double>(kMirrorRate) / (1 << 20), kRounds, rate / (1 << 20),
        threeC.ok() ? static_cast<double>(kMirrorSize) / threeC.wall / (1 << 20) : 0.0,
        caps / (1 << 20));
    for (size_t i = 0; i < threeRuns.size(); ++i) {
      std::printf("  engine round %zu: %.2f s\n", i + 1, threeRuns[i].wall);
    }
    if (threeC.ok()) {
      std::printf("ratio three curls rate / summed caps = %.3f\n",
                  static_cast<double>(kMirrorSize) / threeC.wall / caps);
    }
    benchgoal::PrintGoal("qj_three_mirrors rate / summed caps", rate / caps, ">= 0.98",
                         rate / caps >= 0.98);
  } else if (rig) {
    std::printf("ratio qj_three_mirrors: the run failed\n");
  }
  benchgoal::PrintLoadAverage();
  return 0;
}
