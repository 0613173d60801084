// Bytes one clean origin sends for one download through the engine's C API:
// nginx's logged body bytes ($body_bytes_sent, whatever became of each
// connection) over the file's size, beside `curl -o` of the same URL (which
// asks once and reads every byte once). nginx sends with sendfile and runs a
// worker per CPU. Sizes 2, 4, 8, 64 and 256 MiB and 1 GiB (`--small`: up to
// 64 MiB), the median of 5 runs each; goal: at most 1.02 of the file at
// every size. It reports and never fails.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "local_nginx.h"
#include "run_stats.h"
#include "net_reactor/loopback_port.h"
#include "net_reactor/net_test_util.h"
#include "qj_task_run.h"
#include "task_manager/qj_download_lib.h"
#include "task_manager/qj_param_texts.h"

namespace {

// The body bytes of every line of the log ("<bytes>" per line), and empties it.
uint64_t TakeSent(const std::string& log) {
  uint64_t sum = 0;
  {
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) sum += std::strtoull(line.c_str(), nullptr, 10);
  }
  std::ofstream(log, std::ios::trunc);
  return sum;
}

// One engine download; false when it failed.
bool Engine(const std::string& url, const std::string& out) {
  namespace fs = std::filesystem;
  fs::remove(out);
  const TaskParamTexts texts{url, fs::path(out).parent_path().string() + "/", fs::path(out).filename().string(), "",
                             0};
  TAG_TASK_PARAM p = texts.Param();
  uint64_t id = 0;
  if (QJCreateP2spTask(&p, &id) != 9000) return false;
  qjbench::TaskEnd::Get().Reset();
  if (QJStartTask(id) != 9000) return false;
  const bool ok = qjbench::TaskEnd::Get().Wait(900) == 1;
  QJReleaseTask(id);
  return ok && fs::file_size(out) > 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool small = argc > 1 && std::string(argv[1]) == "--small";
  constexpr int kRuns = 5;
  const std::string dir = qjbench::MakeFolder("bench_origin_bytes");
  std::vector<std::pair<std::string, uint64_t>> files = {
      {"2m.bin", 2ull << 20}, {"4m.bin", 4ull << 20}, {"8m.bin", 8ull << 20}, {"64m.bin", 64ull << 20}};
  if (!small) {
    files.push_back({"256m.bin", 256ull << 20});
    files.push_back({"1g.bin", 1ull << 30});
  }
  for (const auto& f : files) qjbench::WriteSource(dir + "/www/" + f.first, f.second);
  const int origin = FreeLoopbackPort();
  const std::string log = dir + "/sent.log";
  {
    std::ofstream conf(dir + "/nginx.conf");
    conf << "worker_processes auto;\npid " << dir << "/nginx.pid;\nerror_log " << dir << "/error.log;\n"
         << "events { worker_connections 512; }\nhttp {\n  log_format sent '$body_bytes_sent';\n"
         << "  access_log " << log << " sent; sendfile on;\n"
         << "  client_body_temp_path " << dir << "/t1; proxy_temp_path " << dir << "/t2; fastcgi_temp_path "
         << dir << "/t3; uwsgi_temp_path " << dir << "/t4; scgi_temp_path " << dir << "/t5;\n"
         << "  server { listen 127.0.0.1:" << origin << "; root " << dir << "/www; }\n}\n";
  }
  const pid_t nginx = SpawnNginx(dir);
  if (nginx <= 0 || !WaitLoopbackListening(origin)) {
    std::printf("nginx did not start\n");
    return 1;
  }
  InitTexts init(dir);
  init.appName = "bench";
  init.peerId = "BENCHPEER0000003";
  TAG_QJ_DOWNLOAD_LIB_INIT_PARAM p = init.Param();
  if (QJInit(&p) != 9000) {
    std::printf("QJInit failed\n");
    return 1;
  }
  QJSetTaskStatusCallback(&qjbench::TaskEnd::Callback);
  // nginx logs a request once it has answered it.
  auto settle = [] { usleep(1500000); };
  for (const auto& f : files) {
    const std::string url = "http://127.0.0.1:" + std::to_string(origin) + "/" + f.first;
    const std::string out = dir + "/out/" + f.first;
    const double size = static_cast<double>(f.second);
    std::vector<double> engineRatios, curlRatios;
    for (int run = 0; run < kRuns; ++run) {
      settle();
      TakeSent(log);
      const bool ok = Engine(url, out);
      settle();
      const uint64_t engine = TakeSent(log);
      std::filesystem::remove(out);
      const bool curlOk = system(("exec curl -s -o '" + out + "' " + url + " >/dev/null 2>&1").c_str()) == 0;
      settle();
      const uint64_t curl = TakeSent(log);
      std::filesystem::remove(out);
      if (!ok || !curlOk) {
        std::printf("%s: the %s download failed\n", f.first.c_str(), ok ? "curl" : "engine");
        continue;
      }
      engineRatios.push_back(static_cast<double>(engine) / size);
      curlRatios.push_back(static_cast<double>(curl) / size);
    }
    if (engineRatios.empty()) continue;
    const Stats e = statsOf(engineRatios);
    const Stats c = statsOf(curlRatios);
    const double mib = size / (1 << 20);
    std::printf("%.0f MiB, one origin, %d runs: engine worst %.4f\n", mib, e.runs,
                *std::max_element(engineRatios.begin(), engineRatios.end()));
    std::printf("ratio qj_origin_%.0fmib bytes / file size = %.4f (goal <= 1.02; curl %.4f) %s\n",
                mib, e.median, c.median, e.median <= 1.02 ? "met" : "missed");
  }
  QJUnInit();
  kill(nginx, SIGTERM);
  waitpid(nginx, nullptr, 0);
  std::filesystem::remove_all(dir);
  return 0;
}
