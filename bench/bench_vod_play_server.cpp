// Play server benchmark: random 1 MiB ranges of a finished 512 MiB file over
// 8 keep-alive connections, from the play server and from nginx serving the
// same file to the same client in the same run.
//
// The client: 8 threads, one blocking keep-alive connection each, 64
// requests per connection ("Range: bytes=a-b" at 1 MiB-aligned random
// offsets, the same sequence for both servers), each body read whole. The
// file is written once, so both servers read it from the page cache.
// Printed: requests/s and MB/s of both, and the ratio play server / nginx
// (above 1: the play server is faster). Goal: 0.9 or more (a finished
// file's ranges go out with sendfile from the file sender's threads, as
// nginx's do; the engine thread only starts each piece and hears its end).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "data_checker/data_calculator.h"
#include "engine_run_on.h"
#include "local_nginx.h"
#include "data_manager/asyn_file.h"
#include "download_play/vod_play_server.h"
#include "file_system/file_system.h"
#include "net_reactor/loopback_port.h"
#include "task_stat/task_stat_module.h"
#include "utility/pal_msg.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/task_data_memory.h"
#include "utility/thread_manager.h"

namespace {

constexpr uint64_t kFileSize = 512ull << 20;
constexpr uint64_t kPiece = 1ull << 20;
constexpr int kConnections = 8;
constexpr int kRequestsPerConnection = 64;

// One connection's requests; false on any fault (status, length, close).
bool Connection(int port, const std::string& path, uint32_t seed, uint64_t* bytes) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return false;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::mt19937 rng(seed);
  std::vector<char> buf(256 * 1024);
  bool ok = true;
  for (int i = 0; i < kRequestsPerConnection && ok; ++i) {
    const uint64_t at = (rng() % (kFileSize / kPiece)) * kPiece;
    const std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                            "\r\nRange: bytes=" + std::to_string(at) + "-" +
                            std::to_string(at + kPiece - 1) + "\r\n\r\n";
    if (send(fd, req.data(), req.size(), 0) != static_cast<ssize_t>(req.size())) return false;
    std::string head;
    size_t end = std::string::npos;
    while ((end = head.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = recv(fd, buf.data(), buf.size(), 0);
      if (n <= 0) {
        close(fd);
        return false;
      }
      head.append(buf.data(), static_cast<size_t>(n));
    }
    ok = head.compare(0, 12, "HTTP/1.1 206") == 0;
    uint64_t left = kPiece - (head.size() - end - 4);
    while (ok && left > 0) {
      ssize_t n = recv(fd, buf.data(), std::min<uint64_t>(buf.size(), left), 0);
      if (n <= 0) ok = false;
      else left -= static_cast<uint64_t>(n);
    }
    if (ok) *bytes += kPiece;
  }
  close(fd);
  return ok;
}

struct Rate {
  double requests = 0, bytes = 0;
};

Rate Run(int port, const std::string& path) {
  std::vector<std::thread> threads;
  std::vector<uint64_t> bytes(kConnections, 0);
  std::atomic<bool> ok{true};
  auto start = std::chrono::steady_clock::now();
  for (int c = 0; c < kConnections; ++c) {
    threads.emplace_back([&, c] {
      if (!Connection(port, path, 1000 + c, &bytes[c])) ok = false;
    });
  }
  for (auto& t : threads) t.join();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!ok) return Rate{};
  double total = 0;
  for (uint64_t b : bytes) total += static_cast<double>(b);
  return Rate{kConnections * kRequestsPerConnection / secs, total / secs};
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/bench_vod_XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const std::string dir = tmpl;
  std::filesystem::permissions(dir, std::filesystem::perms(0755));
  const std::string file = dir + "/film.mp4";
  {
    std::ofstream out(file, std::ios::binary);
    std::vector<char> block(kPiece);
    for (uint64_t at = 0; at < kFileSize; at += kPiece) {
      for (size_t i = 0; i < block.size(); i += 4096) block[i] = static_cast<char>(at >> 20);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  const int nginxPort = FreeLoopbackPort();
  const pid_t nginx = StartLocalNginx(dir, nginxPort, "sendfile on; keepalive_requests 1000;");
  if (nginx < 0) return 1;

  // eng_main as the engine sets it up for the play server: eng_fs, timers,
  // task data memory, the hash thread and statistics.
  TAG_THREAD* self = nullptr;
  pthread_t worker = 0;
  qj_thread_manager_init();
  qj_precreate_thread(false, &self);
  qj_register_thread(self);
  SingletonEx<qjdownloadlib::TaskStatModule>::CreateInstance();
  SingletonEx<DataCalculatorThread>::CreateInstance()->Init();
  SingletonEx<OCFP>::CreateInstance();
  static TAG_FILE_SYSTEM* fs = qj_alloc_file_system();
  qj_create_thread(
      [](void*) {
        qj_set_thread_file_system(fs);
        qj_start_file_system_thread(fs);
        qj_init_thread_timer();
        qj_init_thread_task_memory_manager();
      },
      nullptr, [](void*) { qj_standard_thread_poll(nullptr); }, nullptr, true, 0, &worker);
  VodPlayServer* server = nullptr;
  std::string url;
  RunOn(worker, [&] {
    server = new VodPlayServer(nullptr);
    if (server->Init() == 0) url = server->GetLocalUrl(file);
  });
  if (url.empty()) return 1;
  const std::string playPath = url.substr(url.find('/', 7));
  const int playPort = std::atoi(url.c_str() + std::string("http://127.0.0.1:").size());

  printf("file: 512 MiB, random 1 MiB ranges, %d keep-alive connections x %d requests, best of 2\n",
         kConnections, kRequestsPerConnection);
  Rate play, web;
  for (int i = 0; i < 2; ++i) {
    Rate p = Run(playPort, playPath);
    Rate n = Run(nginxPort, "/film.mp4");
    if (p.bytes > play.bytes) play = p;
    if (n.bytes > web.bytes) web = n;
  }
  printf("vod_play_server  %.1f requests/s  %.1f MB/s\n", play.requests, play.bytes / 1e6);
  printf("nginx            %.1f requests/s  %.1f MB/s\n", web.requests, web.bytes / 1e6);
  if (web.bytes > 0) {
    printf("ratio vod_play_server / nginx = %.2f (goal >= 0.90)\n", play.bytes / web.bytes);
  }

  RunOn(worker, [&] {
    delete server;
  });
  RunOn(worker, [] { qj_uninit_thread_timer(); });
  qj_stop_thread(worker);
  SingletonEx<DataCalculatorThread>::GetInstance()->Uninit();
  SingletonEx<DataCalculatorThread>::DestroyInstance();
  qj_thread_manager_uninit();
  StopLocalNginx(nginx);
  std::filesystem::remove_all(dir);
  return play.bytes > 0 && web.bytes > 0 ? 0 : 1;
}
