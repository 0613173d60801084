// P2SP task benchmark: a whole 256 MiB download through the engine's C API
// (QJInit, QJCreateP2spTask, QJAddServerResource, QJStartTask, the status
// callback) from a local nginx, beside the outside tools in the same run:
//   1. the origin alone, against `curl -o` of the same URL;
//   2. the origin and two rate-capped mirrors (16 MiB/s per connection),
//      against `aria2c` given the same three URLs.
// The figure is the ratio of completion times, engine / tool (below 1: the
// engine is faster). Goals: 1.5 or less against curl (the engine opens
// pipes on its one-second dispatch tick and verifies nothing here, curl
// starts at once), 1.2 or less against aria2c. Each side runs twice; the
// better run counts.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "local_nginx.h"
#include "net_reactor/loopback_port.h"
#include "qj_task_run.h"
#include "task_manager/qj_download_lib.h"
#include "task_manager/qj_param_texts.h"

namespace {

constexpr uint64_t kSize = 256ull << 20;

using qjbench::Seconds;

// Seconds of the command, or -1 when it fails.
double TimeCommand(const std::string& cmd) {
  const auto t0 = std::chrono::steady_clock::now();
  if (system((cmd + " >/dev/null 2>&1").c_str()) != 0) return -1;
  return Seconds(t0);
}

// Seconds of one engine download into `out`, or -1.
double TimeEngine(const std::string& url, const std::vector<std::string>& mirrors, const std::string& out) {
  std::filesystem::remove(out);
  std::filesystem::remove(std::filesystem::path(out).parent_path() / ("." + std::filesystem::path(out).filename().string() + ".js"));
  const TaskParamTexts texts{url, std::filesystem::path(out).parent_path().string() + "/",
                             std::filesystem::path(out).filename().string(), "", 0};
  TAG_TASK_PARAM p = texts.Param();
  uint64_t id = 0;
  if (QJCreateP2spTask(&p, &id) != 9000) return -1;
  for (const std::string& m : mirrors) {
    QJAddServerResource(id, 0, static_cast<uint32_t>(m.size()), m.c_str(), 0, "", 0, "", 0, 0, 2);
  }
  qjbench::TaskEnd::Get().Reset();
  const auto t0 = std::chrono::steady_clock::now();
  if (QJStartTask(id) != 9000) return -1;
  const bool ok = qjbench::TaskEnd::Get().Wait(600) == 1;
  const double secs = Seconds(t0);
  QJReleaseTask(id);
  return ok && std::filesystem::file_size(out) == kSize ? secs : -1;
}

double Best(double a, double b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

void Report(const char* what, const char* tool, double engine, double outside, double goal) {
  std::printf("%s: engine %.2f s, %s %.2f s\n", what, engine, tool, outside);
  if (engine > 0 && outside > 0) {
    std::printf("ratio %s engine / %s (completion time) = %.2f (goal <= %.2f)\n", what, tool,
                engine / outside, goal);
  } else {
    std::printf("ratio %s: a run failed\n", what);
  }
}

}  // namespace

int main() {
  const std::string dir = qjbench::MakeFolder("bench_p2sp");
  qjbench::WriteSource(dir + "/www/big.bin", kSize);
  const int origin = FreeLoopbackPort(), m1 = FreeLoopbackPort(), m2 = FreeLoopbackPort();
  {
    std::ofstream conf(dir + "/nginx.conf");
    conf << "worker_processes auto;\npid " << dir << "/nginx.pid;\nerror_log " << dir << "/error.log;\n"
         << "events { worker_connections 1024; }\nhttp {\n  access_log off; sendfile on;\n"
         << "  client_body_temp_path " << dir << "/t1; proxy_temp_path " << dir << "/t2; fastcgi_temp_path "
         << dir << "/t3; uwsgi_temp_path " << dir << "/t4; scgi_temp_path " << dir << "/t5;\n"
         << "  server { listen 127.0.0.1:" << origin << "; root " << dir << "/www; }\n"
         << "  server { listen 127.0.0.1:" << m1 << "; root " << dir << "/www; limit_rate 16m; }\n"
         << "  server { listen 127.0.0.1:" << m2 << "; root " << dir << "/www; limit_rate 16m; }\n}\n";
  }
  const pid_t nginx = SpawnNginx(dir);
  if (nginx <= 0 ||
      !WaitLoopbackListening(origin) || !WaitLoopbackListening(m1) || !WaitLoopbackListening(m2)) {
    std::printf("nginx did not start\n");
    return 1;
  }
  auto url = [](int port) { return "http://127.0.0.1:" + std::to_string(port) + "/big.bin"; };
  const std::string out = dir + "/out/big.bin";

  InitTexts init(dir);
  init.appName = "bench";
  init.peerId = "BENCHPEER0000001";
  init.permission = 1;  // no outside queries at start
  TAG_QJ_DOWNLOAD_LIB_INIT_PARAM p = init.Param();
  if (QJInit(&p) != 9000) {
    std::printf("QJInit failed\n");
    return 1;
  }
  QJSetTaskStatusCallback(&qjbench::TaskEnd::Callback);

  double engine1 = -1, curl = -1, engine3 = -1, aria = -1;
  for (int run = 0; run < 2; ++run) {
    engine1 = Best(engine1, TimeEngine(url(origin), {}, out));
    curl = Best(curl, TimeCommand("curl -s -o '" + out + "' " + url(origin)));
    engine3 = Best(engine3, TimeEngine(url(origin), {url(m1), url(m2)}, out));
    std::filesystem::remove(out);
    aria = Best(aria, TimeCommand("aria2c -q --allow-overwrite=true --file-allocation=none -d '" + dir +
                                  "/out' -o big.bin " + url(origin) + " " + url(m1) + " " + url(m2)));
  }
  QJUnInit();
  kill(nginx, SIGTERM);
  waitpid(nginx, nullptr, 0);
  std::filesystem::remove_all(dir);

  Report("origin_only", "curl", engine1, curl, 1.5);
  Report("origin_two_mirrors", "aria2c", engine3, aria, 1.2);
  return 0;
}
