// Whole downloads through the engine's C API alone (QJInit,
// QJCreateP2spTask, QJAddServerResource, QJStartTask, the status callback)
// from a local nginx, beside the outside tools in the same run:
//   1. 1 GiB from one server: wall time against `curl -o` and CPU time
//      (user + system) against `aria2c -x16` of the same URL. Goals: wall
//      at most 0.5x curl's, CPU below aria2c's.
//   2. 256 MiB from three mirrors, each capped over all its connections at
//      the same rate (capped_mirror.py: one token bucket per server; nginx's
//      limit_rate holds per request only): the engine's rate as a fraction
//      of the three caps summed. Goal: at least 0.95.
// Every engine result is checked on disk (size and 64 sampled 64 KiB
// pieces against the source). It reports and never fails.
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "net_reactor/loopback_port.h"
#include "net_reactor/net_test_util.h"
#include "qj_task_run.h"
#include "task_manager/qj_download_lib.h"
#include "task_manager/qj_param_texts.h"

extern char** environ;

namespace {

constexpr uint64_t kBigSize = 1ull << 30;
constexpr uint64_t kMirrorSize = 256ull << 20;
constexpr uint64_t kMirrorRate = 8ull << 20;  // bytes per second per server

using qjbench::Seconds;

double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Timing {
  double wall = -1;
  double cpu = -1;
};

// A tool run: wall and CPU (its own, from the children's usage) time.
Timing TimeCommand(const std::string& cmd) {
  const double cpu0 = CpuSeconds(RUSAGE_CHILDREN);
  const auto t0 = std::chrono::steady_clock::now();
  // exec: the shell does not stay between, its usage is not counted twice.
  if (system(("exec " + cmd + " >/dev/null 2>&1").c_str()) != 0) return {};
  return {Seconds(t0), CpuSeconds(RUSAGE_CHILDREN) - cpu0};
}

// Same size and the same bytes at 64 seeded places.
bool SameOnDisk(const std::string& a, const std::string& b, uint64_t size) {
  std::error_code ec;
  if (std::filesystem::file_size(a, ec) != size || std::filesystem::file_size(b, ec) != size) return false;
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::mt19937_64 random(1);
  std::string x(64 << 10, '\0'), y(64 << 10, '\0');
  for (int i = 0; i < 64; ++i) {
    const uint64_t at = i == 63 ? size - x.size() : random() % (size - x.size());
    fa.seekg(static_cast<std::streamoff>(at));
    fb.seekg(static_cast<std::streamoff>(at));
    fa.read(x.data(), static_cast<std::streamsize>(x.size()));
    fb.read(y.data(), static_cast<std::streamsize>(y.size()));
    if (!fa || !fb || x != y) return false;
  }
  return true;
}

// One engine download into `out`: its wall and CPU time (this process; the
// engine is the only thing running in it meanwhile), or -1 on failure.
Timing TimeEngine(const std::string& url, const std::vector<std::string>& mirrors, const std::string& out,
                  const std::string& source, uint64_t size) {
  namespace fs = std::filesystem;
  fs::remove(out);
  fs::remove(fs::path(out).parent_path() / ("." + fs::path(out).filename().string() + ".js"));
  const TaskParamTexts texts{url, fs::path(out).parent_path().string() + "/", fs::path(out).filename().string(), "",
                             0};
  TAG_TASK_PARAM p = texts.Param();
  uint64_t id = 0;
  if (QJCreateP2spTask(&p, &id) != 9000) return {};
  for (const std::string& m : mirrors) {
    QJAddServerResource(id, 0, static_cast<uint32_t>(m.size()), m.c_str(), 0, "", 0, "", 0, 0, 2);
  }
  qjbench::TaskEnd::Get().Reset();
  const double cpu0 = CpuSeconds(RUSAGE_SELF);
  const auto t0 = std::chrono::steady_clock::now();
  if (QJStartTask(id) != 9000) return {};
  const bool ok = qjbench::TaskEnd::Get().Wait(900) == 1;
  const Timing t{Seconds(t0), CpuSeconds(RUSAGE_SELF) - cpu0};
  QJReleaseTask(id);
  if (!ok || !SameOnDisk(out, source, size)) {
    std::printf("engine download from %s: %s\n", url.c_str(), ok ? "differs from the source" : "failed");
    return {};
  }
  return t;
}

Timing Best(const Timing& a, const Timing& b) {
  if (a.wall < 0) return b;
  if (b.wall < 0) return a;
  return {std::min(a.wall, b.wall), std::min(a.cpu, b.cpu)};
}

}  // namespace

int main() {
  const std::string dir = qjbench::MakeFolder("bench_qj");
  qjbench::WriteSource(dir + "/www/big.bin", kBigSize);
  qjbench::WriteSource(dir + "/www/mid.bin", kMirrorSize);
  const int origin = FreeLoopbackPort();
  {
    std::ofstream conf(dir + "/nginx.conf");
    conf << "worker_processes 2;\npid " << dir << "/nginx.pid;\nerror_log " << dir << "/error.log;\n"
         << "events { worker_connections 512; }\nhttp {\n  access_log off; sendfile on;\n"
         << "  client_body_temp_path " << dir << "/t1; proxy_temp_path " << dir << "/t2; fastcgi_temp_path "
         << dir << "/t3; uwsgi_temp_path " << dir << "/t4; scgi_temp_path " << dir << "/t5;\n"
         << "  server { listen 127.0.0.1:" << origin << "; root " << dir << "/www; }\n}\n";
  }
  const std::string conf = dir + "/nginx.conf", errlog = dir + "/error.log";
  std::vector<char*> argv = {const_cast<char*>("nginx"), const_cast<char*>("-e"), const_cast<char*>(errlog.c_str()),
                             const_cast<char*>("-p"),    const_cast<char*>(dir.c_str()),
                             const_cast<char*>("-c"),    const_cast<char*>(conf.c_str()),
                             const_cast<char*>("-g"),    const_cast<char*>("daemon off;"), nullptr};
  pid_t nginx = 0;
  const bool up = posix_spawnp(&nginx, "nginx", nullptr, nullptr, argv.data(), environ) == 0 &&
                  WaitLoopbackListening(origin);
  std::vector<std::unique_ptr<nettest::ChildServer>> capped;
  std::vector<int> mirrors;
  for (int i = 0; i < 3; ++i) {
    capped.push_back(std::make_unique<nettest::ChildServer>(std::vector<std::string>{
        "/usr/bin/python3", BENCH_SOURCE_DIR "/capped_mirror.py", dir + "/www/mid.bin", std::to_string(kMirrorRate)}));
    mirrors.push_back(capped.back()->port());
  }
  if (!up || mirrors[0] == 0 || mirrors[1] == 0 || mirrors[2] == 0) {
    std::printf("nginx did not start\n");
    return 1;
  }
  auto url = [](int port, const char* file) {
    return "http://127.0.0.1:" + std::to_string(port) + "/" + file;
  };

  InitTexts init(dir);
  init.appName = "bench";
  init.peerId = "BENCHPEER0000002";
  TAG_QJ_DOWNLOAD_LIB_INIT_PARAM p = init.Param();
  if (QJInit(&p) != 9000) {
    std::printf("QJInit failed\n");
    return 1;
  }
  QJSetTaskStatusCallback(&qjbench::TaskEnd::Callback);

  const std::string out = dir + "/out/big.bin", big = dir + "/www/big.bin";
  Timing engine, curl, aria;
  for (int run = 0; run < 2; ++run) {
    engine = Best(engine, TimeEngine(url(origin, "big.bin"), {}, out, big, kBigSize));
    std::filesystem::remove(out);
    curl = Best(curl, TimeCommand("curl -s -o '" + out + "' " + url(origin, "big.bin")));
    std::filesystem::remove(out);
    aria = Best(aria, TimeCommand("aria2c -q -x16 -s16 --allow-overwrite=true --file-allocation=none -d '" + dir +
                                  "/out' -o big.bin " + url(origin, "big.bin")));
    std::filesystem::remove(out);
  }
  std::vector<std::string> mirrorUrls;
  for (size_t i = 1; i < mirrors.size(); ++i) mirrorUrls.push_back(url(mirrors[i], "mid.bin"));
  const Timing three = TimeEngine(url(mirrors[0], "mid.bin"), mirrorUrls, dir + "/out/mid.bin",
                                  dir + "/www/mid.bin", kMirrorSize);
  QJUnInit();
  capped.clear();
  kill(nginx, SIGTERM);
  waitpid(nginx, nullptr, 0);
  std::filesystem::remove_all(dir);

  std::printf("1 GiB, one server: engine wall %.2f s cpu %.2f s; curl wall %.2f s cpu %.2f s; "
              "aria2c -x16 wall %.2f s cpu %.2f s\n",
              engine.wall, engine.cpu, curl.wall, curl.cpu, aria.wall, aria.cpu);
  if (engine.wall > 0 && curl.wall > 0) {
    std::printf("ratio qj_1gib wall / curl = %.2f (goal <= 0.50)\n", engine.wall / curl.wall);
  }
  if (engine.wall > 0 && aria.wall > 0) {
    std::printf("ratio qj_1gib wall / aria2c = %.2f\n", engine.wall / aria.wall);
    std::printf("ratio qj_1gib cpu / aria2c cpu = %.2f (goal < 1.00)\n", engine.cpu / aria.cpu);
  }
  if (engine.cpu > 0 && curl.cpu > 0) std::printf("ratio qj_1gib cpu / curl cpu = %.2f\n", engine.cpu / curl.cpu);
  if (three.wall > 0) {
    const double rate = static_cast<double>(kMirrorSize) / three.wall;
    std::printf("three capped mirrors: engine %.1f MiB/s of %.1f MiB/s summed\n", rate / (1 << 20),
                3.0 * kMirrorRate / (1 << 20));
    std::printf("ratio qj_three_mirrors rate / summed caps = %.2f (goal >= 0.95)\n", rate / (3.0 * kMirrorRate));
  } else {
    std::printf("ratio qj_three_mirrors: the run failed\n");
  }
  return 0;
}
