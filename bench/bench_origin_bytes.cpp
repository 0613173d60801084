// Bytes one clean origin sends for one download through the engine's C API:
// nginx's logged body bytes ($body_bytes_sent, whatever became of each
// connection) over the file's size, beside `curl -o` of the same URL (which
// asks once and reads every byte once). Sizes 256 MiB and 1 GiB; goal: at
// most 1.02 of the file. It reports and never fails.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "local_nginx.h"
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

int main() {
  const std::string dir = qjbench::MakeFolder("bench_origin_bytes");
  const std::vector<std::pair<std::string, uint64_t>> files = {{"mid.bin", 256ull << 20}, {"big.bin", 1ull << 30}};
  for (const auto& f : files) qjbench::WriteSource(dir + "/www/" + f.first, f.second);
  const int origin = FreeLoopbackPort();
  const std::string log = dir + "/sent.log";
  {
    std::ofstream conf(dir + "/nginx.conf");
    conf << "worker_processes 2;\npid " << dir << "/nginx.pid;\nerror_log " << dir << "/error.log;\n"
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
    const double mib = static_cast<double>(f.second) / (1 << 20);
    if (!ok || !curlOk) {
      std::printf("%s: the %s download failed\n", f.first.c_str(), ok ? "curl" : "engine");
      continue;
    }
    std::printf("%.0f MiB, one origin: engine received %llu bytes, curl %llu\n", mib,
                static_cast<unsigned long long>(engine), static_cast<unsigned long long>(curl));
    std::printf("ratio qj_origin_%.0fmib bytes / file size = %.4f (goal <= 1.02; curl %.4f)\n", mib,
                static_cast<double>(engine) / static_cast<double>(f.second),
                static_cast<double>(curl) / static_cast<double>(f.second));
  }
  QJUnInit();
  kill(nginx, SIGTERM);
  waitpid(nginx, nullptr, 0);
  std::filesystem::remove_all(dir);
  return 0;
}
