// The play server listens on 127.0.0.1 and any local program may connect:
// a session collects what arrives (bounded), cuts requests off it, refuses
// methods, hosts and paths it does not serve, and answers several requests
// on one connection. The server runs on an engine thread of its own, as in
// the engine; the fuzz thread is the client on a real loopback connection.
// The first byte picks the piece length the rest is written in; every
// "@HOST@" in the rest becomes the server's own Host value. After the last
// piece the client ends its side: the server must then answer what it
// understood and close.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <functional>
#include <mutex>
#include <string>

#include "vod_play/vod_client_session.h"
#include "vod_play/vod_play_server.h"
#include "support/fuzz_checks.h"
#include "support/loopback_client.h"
#include "utility/pal_msg.h"
#include "utility/thread_manager.h"

namespace {

struct NoTasks : IVodTaskSource {
  IVodTask* GetTaskFromFileName(const std::string&) override { return nullptr; }
  IVodTask* GetTaskById(uint64_t) const override { return nullptr; }
};

// Runs fn on the engine thread and waits for it.
void RunOn(pthread_t worker, std::function<void()> fn) {
  struct Job {
    std::function<void()> fn;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
  } job;
  job.fn = std::move(fn);
  TAG_MSG* msg = pal_msg_alloc();
  FUZZ_CHECK(msg != nullptr);
  msg->param = &job;
  msg->handler = [](TAG_MSG* m) {
    auto* j = static_cast<Job*>(m->param);
    pal_msg_free(m);
    j->fn();
    std::lock_guard<std::mutex> lock(j->m);
    j->done = true;
    j->cv.notify_all();
  };
  FUZZ_CHECK(post_message(worker, msg) == 0);
  std::unique_lock<std::mutex> lock(job.m);
  job.cv.wait(lock, [&] { return job.done; });
}

struct Server {
  Server() {
    FUZZ_CHECK(qj_thread_manager_init() == 0);
    TAG_THREAD* self = nullptr;
    FUZZ_CHECK(qj_precreate_thread(false, &self) == 0);
    qj_register_thread(self);
    FUZZ_CHECK(qj_create_thread(
                   nullptr, nullptr, [](void*) { qj_standard_thread_poll(nullptr); }, nullptr, true,
                   0, &worker) == 0);
    RunOn(worker, [this] {
      server = new VodPlayServer(&tasks);
      FUZZ_CHECK(server->Init() == 0);
      port = server->GetPort();
    });
  }
  pthread_t worker = 0;
  NoTasks tasks;
  VodPlayServer* server = nullptr;
  int port = 0;
};

bool SendAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A session holds at most a request head and its inbox; more is refused.
  if (size == 0 || size > VodClientSession::kMaxInbox + (1u << 16)) return 0;
  static Server* s = new Server;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string host = "127.0.0.1:" + std::to_string(s->port);
  for (size_t at = text.find("@HOST@"); at != std::string::npos;
       at = text.find("@HOST@", at + host.size()))
    text.replace(at, 6, host);
  const size_t piece = 1 + data[0] % 64;

  const int fd = ConnectLoopback(static_cast<uint16_t>(s->port));
  std::string answer;
  bool open = true;
  for (size_t at = 0; at < text.size() && open; at += piece) {
    open = SendAll(fd, text.data() + at, std::min(piece, text.size() - at));
  }
  ::shutdown(fd, SHUT_WR);
  // The server answers and closes once the client's side has ended.
  bool closed = false;
  for (int waits = 0; waits < 1000 && !closed; ++waits) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10) <= 0) continue;
    char buf[65536];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      closed = true;
    } else {
      answer.append(buf, static_cast<size_t>(n));
      waits = 0;
    }
  }
  CloseWithoutTimeWait(fd);
  FUZZ_CHECK(closed);
  FUZZ_CHECK(answer.empty() || answer.compare(0, 9, "HTTP/1.1 ") == 0);
  return 0;
}
