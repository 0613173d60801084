// HTTP pipe benchmark: one HttpDataPipe fetching a 1 GiB file from a local
// nginx into a sink that frees each buffer at once, against
// `curl -s -o /dev/null` of the same URL in the same run.
//
// The file is sparse (nginx and curl read it as zeros from the page cache,
// so the disk does not take part). Each side runs twice; the better run
// counts. Printed: MB/s of both and the ratio pipe / curl (above 1: the pipe
// is faster). Goal: 0.8 or more (the pipe's receive buffers come from task
// data memory and every piece travels as an event, where curl writes into
// one reused buffer).
#include <arpa/inet.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>

#include "curl_rate.h"
#include "engine_run_on.h"
#include "local_nginx.h"
#include "run_stats.h"
#include "resource/data_manager_write_data.h"
#include "http_pipe/http_data_pipe.h"
#include "http_pipe/http_resource.h"
#include "data_pipe/data_pipe_events.h"
#include "net_reactor/loopback_port.h"
#include "net_reactor/net_reactor.h"
#include "net_reactor/reusable_tcp_connection.h"
#include "utility/data_memory_manager.h"
#include "utility/pal_msg.h"
#include "utility/pal_timer.h"
#include "utility/thread_manager.h"

namespace {

constexpr uint64_t kFileSize = 1ull << 30;

class Sink : public IDataPipeEvents,
             public IDataManagerWriteData,
             public IDataMemoryManager,
             public IDataMemoryFree {
 public:
  bool CanAllocDataBuffer(unsigned) override { return true; }
  int32_t AllocDataBuffer(char** out, unsigned size, int, const char*, int) override {
    *out = static_cast<char*>(std::malloc(size == 0 ? 1 : size));
    return *out != nullptr ? 0 : 111026;
  }
  void RegisterDataMemoryEvent(IDataMemoryEvent*) override {}
  void UnregisterDataMemoryEvent(IDataMemoryEvent*) override {}
  void FreeDataBuffer(char* buffer) override { std::free(buffer); }
  void OutputDataAndReleaseBuffer(IResource*, char** buffer, uint64_t, uint32_t length) override {
    bytes += length;
    std::free(*buffer);
    *buffer = nullptr;
  }
  void OnOpen(IDataPipe* p) override {
    RangeQueue q(range(0, range::nlength));
    p->ChangeRanges(&q);
  }
  void OnFailed(IDataPipe*, int error) override { Finish(false); }
  void OnAllDataRecved(IDataPipe*, const range&) override { Finish(true); }

  void Finish(bool ok) {
    std::lock_guard<std::mutex> lock(m);
    done = true;
    good = ok;
    cv.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return done; });
  }

  uint64_t bytes = 0;
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  bool good = false;
};

double PipeRun(pthread_t worker, int port) {
  Sink sink;
  HttpResource* resource = nullptr;
  IDataPipe* pipe = nullptr;
  auto start = std::chrono::steady_clock::now();
  RunOn(worker, [&] {
    Uri uri;
    Uri::ParseUrl("http://127.0.0.1:" + std::to_string(port) + "/payload.bin", uri);
    resource = new HttpResource(&sink, &sink, nullptr, uri, nullptr);
    resource->CreateDataPipe(&pipe, DataPipeContext{&sink, &sink, &sink, &sink});
    if (pipe != nullptr) pipe->Open();
  });
  sink.Wait();
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  RunOn(worker, [&] {
    if (pipe != nullptr) resource->DeleteDataPipe(pipe);
    delete resource;
  });
  return sink.good && sink.bytes == kFileSize ? static_cast<double>(sink.bytes) / secs : 0;
}

double CurlRun(int port) {
  return CurlRate("http://127.0.0.1:" + std::to_string(port) + "/payload.bin", kFileSize);
}

}  // namespace

int main() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "bench_http_XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return 1;
  const std::string dir = tmpl;
  std::filesystem::permissions(dir, std::filesystem::perms(0755));
  std::filesystem::resize_file((std::ofstream(dir + "/payload.bin"), dir + "/payload.bin"),
                               kFileSize);
  const int port = FreeLoopbackPort();
  const pid_t nginx = StartUsersNginx(dir, port);
  if (nginx < 0) return 1;

  TAG_THREAD* self = nullptr;
  pthread_t worker = 0;
  qj_thread_manager_init();
  qj_precreate_thread(false, &self);
  qj_register_thread(self);
  qj_net_reactor_init();
  qj_create_thread([](void*) { qj_init_thread_timer(); }, nullptr,
                   [](void*) { qj_standard_thread_poll(nullptr); }, nullptr, true, 0, &worker);

  printf("file: 1 GiB (sparse) from nginx on 127.0.0.1:%d, medians of %d\n", port, kMinRuns);
  std::vector<double> pipeRates, curlRates;
  for (int i = 0; i < kMinRuns; ++i) {
    pipeRates.push_back(PipeRun(worker, port));
    curlRates.push_back(CurlRun(port));
  }
  const double pipeRate = medianOf(pipeRates), curlRate = medianOf(curlRates);
  printf("http_data_pipe  %.1f MB/s\n", pipeRate / 1e6);
  printf("curl            %.1f MB/s\n", curlRate / 1e6);
  printGoal("http_data_pipe / curl", curlRate > 0 ? pipeRate / curlRate : 0, GoalKind::atLeast,
            0.8);

  RunOn(worker, [] { ConnectionPoolMgr::DestroyInstance(); });
  qj_net_reactor_uninit();
  RunOn(worker, [] { qj_uninit_thread_timer(); });
  qj_stop_thread(worker);
  qj_thread_manager_uninit();
  StopLocalNginx(nginx);
  std::filesystem::remove_all(dir);
  return pipeRate > 0 && curlRate > 0 ? 0 : 1;
}
