// Loop socket benchmark: bytes per second through one UvTcpSocket on
// loopback, against curl fetching the same file from the same local server
// in the same run.
//
// Workloads:
//   uv_tcp_socket   one GET of a 64 MiB file over one UvTcpSocket, received
//                   into a 256 KiB buffer with receives that complete on the
//                   first bytes (as the data pipes ask)
//   curl            `curl -s -o /dev/null` of the same URL
// Server: python3 http.server on 127.0.0.1, port 0, serving a temporary
// folder. The workloads take turns for kMinRuns rounds; the medians count.
// At the end the ratio uv_tcp_socket / curl of bytes per second is printed
// (above 1: the loop socket is faster), with the load average.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "curl_rate.h"
#include "run_stats.h"
#include "net_reactor/uv_tcp_socket.h"

extern char** environ;

namespace {

constexpr uint64_t kFileSize = 64ull << 20;
constexpr size_t kRecvBuffer = 256 << 10;

struct Fetch : UvTcpSocketEvent {
  UvTcpSocket* socket = nullptr;
  std::string request;
  std::vector<char> buffer = std::vector<char>(kRecvBuffer);
  uint64_t bytes = 0;
  bool done = false;
  bool failed = false;

  void OnUvTcpSocketAccept(UvTcpSocket*, int32_t, UvTcpSocket*, void*) override {}
  void OnUvTcpSocketConnect(UvTcpSocket* s, int32_t status, void*) override {
    if (status != 0 || s->Send(request.data(), request.size(), nullptr) != 0 ||
        s->Recv(buffer.data(), buffer.size(), 0, nullptr) != 0) {
      failed = true;
      s->Close(nullptr);
    }
  }
  void OnUvTcpSocketSend(UvTcpSocket*, int32_t, const char*, void*) override {}
  void OnUvTcpSocketRecv(UvTcpSocket* s, int32_t result, char*, void*) override {
    if (result < 0) {
      failed = result != UV_EOF;
      s->Close(nullptr);
      return;
    }
    bytes += static_cast<uint64_t>(result);
    if (s->Recv(buffer.data(), buffer.size(), 0, nullptr) != 0) s->Close(nullptr);
  }
  void OnUvTcpSocketShutDown(UvTcpSocket*, int32_t, void*) override {}
  void OnUvTcpSocketClose(UvTcpSocket* s, void*) override {
    done = true;
    delete s;
  }
};

double SocketRun(uint16_t port) {
  uv_loop_t loop;
  uv_loop_init(&loop);
  Fetch f;
  f.request = "GET /payload.bin HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  UvTcpSocket* s = UvTcpSocket::CreateInstance(&f, &loop);
  NetAddr a = MakeNetAddr(htonl(INADDR_LOOPBACK), port);
  auto start = std::chrono::steady_clock::now();
  if (s == nullptr || s->Connect(a, nullptr) != 0) return 0;
  uv_run(&loop, UV_RUN_DEFAULT);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  uv_loop_close(&loop);
  if (f.failed || f.bytes < kFileSize) return 0;
  return static_cast<double>(f.bytes) / secs;
}

double CurlRun(uint16_t port) {
  return CurlRate("http://127.0.0.1:" + std::to_string(port) + "/payload.bin", kFileSize);
}

}  // namespace

int main() {
#ifndef NDEBUG
  printf("WARNING: Assertions are enabled; benchmarks unnecessarily slow\n");
#endif
  std::string tmpl = (std::filesystem::temp_directory_path() / "bench_net_XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return 1;
  std::string dir = tmpl;
  {
    std::ofstream out(dir + "/payload.bin", std::ios::binary);
    std::vector<char> chunk(1 << 20, 'x');
    for (uint64_t i = 0; i < kFileSize / chunk.size(); ++i) out.write(chunk.data(), chunk.size());
  }
  // The server prints nothing useful on stdout, so find its port by binding
  // port 0 in a small wrapper.
  int fds[2];
  if (pipe(fds) != 0) return 1;
  std::string script =
      "import http.server,functools,sys\n"
      "h=functools.partial(http.server.SimpleHTTPRequestHandler,directory=sys.argv[1])\n"
      "h.func.log_message=lambda *a:None\n"
      "s=http.server.ThreadingHTTPServer(('127.0.0.1',0),h)\n"
      "print(s.server_address[1],flush=True)\n"
      "s.serve_forever()\n";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  char* argv[] = {const_cast<char*>("python3"), const_cast<char*>("-c"), script.data(), dir.data(),
                  nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, "python3", &actions, nullptr, argv, environ) != 0) return 1;
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  FILE* out = fdopen(fds[0], "r");
  unsigned port = 0;
  if (out == nullptr || fscanf(out, "%u", &port) != 1) return 1;

  printf("file: %llu MiB over 127.0.0.1:%u (python3 http.server), medians of %d\n",
         static_cast<unsigned long long>(kFileSize >> 20), port, kMinRuns);
  std::vector<double> socketRates, curlRates;
  for (int i = 0; i < kMinRuns; ++i) {
    socketRates.push_back(SocketRun(static_cast<uint16_t>(port)));
    curlRates.push_back(CurlRun(static_cast<uint16_t>(port)));
  }
  const double socketRate = medianOf(socketRates), curlRate = medianOf(curlRates);
  printf("uv_tcp_socket  %10.1f MB/s\n", socketRate / 1e6);
  printf("curl           %10.1f MB/s\n", curlRate / 1e6);
  if (curlRate > 0) {
    printf("ratio uv_tcp_socket/curl: %.2f (load %s)\n", socketRate / curlRate,
           loadAverageText().c_str());
  }

  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  fclose(out);
  std::filesystem::remove_all(dir);
  return socketRate > 0 && curlRate > 0 ? 0 : 1;
}
