// daz download benchmark: one 256 MiB file fetched from a local nginx
// through the daz_ API (daz_init, daz_create_task, daz_start_task, the
// success event) over the real engine, beside `curl -o /dev/null` of the same
// URL in the same run. The figure is the ratio of rates, daz / curl; goal
// 0.8 or more (the layer adds its worker thread, its once-a-second refresh
// and the task store, and the engine writes the file, curl does not). Each
// side runs twice; the better run counts.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "curl_rate.h"
#include "local_nginx.h"
#include "task/daz.h"
#include "task/daz_real_engine_test_util.h"

namespace {

constexpr uint64_t kSize = 256ull << 20;
constexpr double kGoal = 0.8;

bool WriteServedFile(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(1 << 20);
  for (uint64_t done = 0; done < kSize; done += block.size()) {
    for (size_t i = 0; i < block.size(); i += 8) {
      const uint64_t v = (done + i) * 0x9E3779B97F4A7C15ull;
      std::copy(reinterpret_cast<const char*>(&v), reinterpret_cast<const char*>(&v) + 8, block.data() + i);
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  return static_cast<bool>(out);
}

// Bytes per second of one download of `url` through the daz_ API into
// `dir` as `name`, or 0.
double DazRate(const std::string& dir, const std::string& url, const std::string& name) {
  daz_create_task_param req = DazUrlRequest(dir, url, name);
  uint64_t id = 0;
  if (daz_create_task(&req, &id) != 0) return 0;
  // Creation may already have started it (the automatic start); the clock
  // runs from the request on.
  const auto t0 = std::chrono::steady_clock::now();
  daz_start_task(&id, 1, 0);
  if (!DazEventLog::Get().Wait(id, DAZ_EVENT_TASK_SUCCESS, 600)) return 0;
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  daz_destroy_task(&id, 1, 0);
  return secs > 0 ? static_cast<double>(kSize) / secs : 0;
}

}  // namespace

int main() {
  DazTempDir dir;
  chmod(dir.path().c_str(), 0755);
  const std::string www = dir.path() + "/www", out = dir.path() + "/out";
  mkdir(www.c_str(), 0755);
  mkdir(out.c_str(), 0700);
  if (!WriteServedFile(www + "/big.bin")) {
    std::printf("cannot write the served file\n");
    return 1;
  }
  const int port = FreeLoopbackPort();
  const pid_t nginx = StartLocalNginx(www, port, "sendfile on;");
  if (nginx <= 0) {
    std::printf("nginx did not start\n");
    return 1;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/big.bin";

  double curl = 0;
  for (int i = 0; i < 2; ++i) curl = std::max(curl, CurlRate(url, kSize));

  DazCloseOutsideHosts();
  daz_init_param p = DazEngineInit(dir.path(), out);
  double daz = 0;
  if (daz_init(&p) == 0) {
    daz_set_event_callback(&DazEventLog::Callback, DAZ_CALLBACK_TASK_EVENT);
    for (int i = 0; i < 2; ++i) daz = std::max(daz, DazRate(out, url, "big" + std::to_string(i) + ".bin"));
    daz_uninit();
  }
  StopLocalNginx(nginx);

  std::printf("curl: %.1f MiB/s\n", curl / (1 << 20));
  std::printf("daz:  %.1f MiB/s\n", daz / (1 << 20));
  if (curl <= 0 || daz <= 0) {
    std::printf("a run failed\n");
    return 1;
  }
  std::printf("ratio daz_download / curl = %.2f (goal: %.2f or more)\n", daz / curl, kGoal);
  return 0;
}
