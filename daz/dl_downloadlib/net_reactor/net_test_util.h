// Test helpers for the loop sockets: a loop on the test thread that runs
// until a condition holds (bounded by an unreferenced guard timer, so an
// idle loop still ends), loopback peers started as child processes, a CA
// and server certificate made with the openssl command at test time, and a
// listener that records every socket event in order.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <uv.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "net_reactor/net_reactor.h"
#include "net_reactor/uv_tcp_socket.h"
#include "TestPaths.h"

extern char** environ;

namespace nettest {

inline std::string SourceDir() { return jv::testing::SourcePath("daz/dl_downloadlib/net_reactor"); }

// A loop owned by the test thread.
class TestLoop {
 public:
  TestLoop() {
    uv_loop_init(&loop_);
    uv_timer_init(&loop_, &guard_);
    guard_.data = this;
    uv_unref(reinterpret_cast<uv_handle_t*>(&guard_));
  }
  ~TestLoop() {
    uv_close(reinterpret_cast<uv_handle_t*>(&guard_), nullptr);
    uv_run(&loop_, UV_RUN_DEFAULT);
    EXPECT_EQ(uv_loop_close(&loop_), 0) << "a handle was left open";
  }
  uv_loop_t* get() { return &loop_; }

  // Runs the loop until done() holds or the loop has nothing left to do.
  // Returns done(); a 30-second guard ends a loop that never settles.
  bool RunUntil(const std::function<bool()>& done) {
    timed_out_ = false;
    uv_timer_start(
        &guard_,
        [](uv_timer_t* t) {
          auto* self = static_cast<TestLoop*>(t->data);
          self->timed_out_ = true;
          uv_stop(t->loop);
        },
        30000, 0);
    while (!done() && !timed_out_) {
      if (uv_run(&loop_, UV_RUN_ONCE) == 0 && !done()) break;
    }
    uv_timer_stop(&guard_);
    EXPECT_FALSE(timed_out_) << "the loop did not settle";
    return done();
  }
  // Runs until nothing is active any more.
  void Settle() {
    RunUntil([] { return false; });
  }

 private:
  uv_loop_t loop_;
  uv_timer_t guard_;
  bool timed_out_ = false;
};

// A child process whose first stdout line is its port; stopped on
// destruction, and killed by the kernel when the test process ends without
// stopping it (a crashed test leaves no server holding CTest's output).
class ChildServer {
 public:
  // With `readPort`, the child's first output line is its port; without it
  // the child's output is left alone.
  explicit ChildServer(const std::vector<std::string>& args, bool readPort = true) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int fds[2] = {-1, -1};
    if (readPort && pipe(fds) != 0) return;
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // Only calls that are safe between fork and exec.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);  // the test is gone already
      if (readPort) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
      }
      execvp(argv[0], argv.data());
      _exit(127);
    }
    if (!readPort) return;
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return;
    }
    out_ = fdopen(fds[0], "r");
    char line[64] = {};
    if (out_ != nullptr && fgets(line, sizeof(line), out_) != nullptr)
      port_ = static_cast<uint16_t>(atoi(line));
  }
  ~ChildServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ != nullptr) fclose(out_);
  }
  uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  uint16_t port_ = 0;
};

inline ChildServer* StartPeer(const std::vector<std::string>& args) {
  std::vector<std::string> full = {"python3", SourceDir() + "/net_test_servers.py"};
  full.insert(full.end(), args.begin(), args.end());
  return new ChildServer(full);
}

// A CA and a server certificate for localhost, 127.0.0.1 and ::1, made in a
// private temporary folder.
class TestCa {
 public:
  TestCa() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "net_ca_XXXXXX").string();
    dir_ = mkdtemp(tmpl.data()) != nullptr ? tmpl : "";
    std::string d = dir_;
    std::string cmd =
        "cd " + d + " && " +
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 "
        "-subj /CN=NetTestCA -keyout ca.key -out ca.pem && "
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=localhost "
        "-keyout server.key -out server.csr && "
        "printf 'subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\\n' > ext.cnf && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
        "-extfile ext.cnf -out server.pem";
    cmd += " >/dev/null 2>&1";
    ok_ = !d.empty() && system(cmd.c_str()) == 0;
  }
  ~TestCa() {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  bool ok() const { return ok_; }
  std::string ca() const { return dir_ + "/ca.pem"; }
  std::string cert() const { return dir_ + "/server.pem"; }
  std::string key() const { return dir_ + "/server.key"; }

 private:
  std::string dir_;
  bool ok_ = false;
};

inline NetAddr Loopback(int family, uint16_t port) {
  NetAddr a;
  if (family == AF_INET6) {
    a.v6.sin6_family = AF_INET6;
    a.v6.sin6_port = htons(port);
    a.v6.sin6_addr = in6addr_loopback;
  } else {
    a.v4.sin_family = AF_INET;
    a.v4.sin_port = htons(port);
    a.v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }
  return a;
}

inline bool HasIpv6Loopback() {
  int fd = socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) return false;
  NetAddr a = Loopback(AF_INET6, 0);
  bool ok = bind(fd, &a.sa, sizeof(sockaddr_in6)) == 0;
  close(fd);
  return ok;
}

// Records every event of the sockets it listens to and deletes a socket on
// its close event.
struct Recorder : UvTcpSocketEvent {
  struct Event {
    std::string kind;
    UvTcpSocket* socket;
    int32_t result;
    void* context;
  };
  std::vector<Event> events;
  std::vector<UvTcpSocket*> accepted;
  std::function<void(const Event&)> on_event;

  void Add(const std::string& kind, UvTcpSocket* s, int32_t r, void* c) {
    events.push_back({kind, s, r, c});
    if (on_event) on_event(events.back());
  }
  int Count(const std::string& kind) const {
    int n = 0;
    for (const auto& e : events) n += e.kind == kind;
    return n;
  }
  // The latest event of `kind`. Without one the test fails and gets a
  // stand-in (result INT32_MIN), so that a slow peer ends the test with a
  // failure rather than a crash that skips the leak check.
  const Event* Last(const std::string& kind) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it)
      if (it->kind == kind) return &*it;
    ADD_FAILURE() << "no " << kind << " event";
    static const Event missing{"missing", nullptr, INT32_MIN, nullptr};
    return &missing;
  }
  void OnUvTcpSocketAccept(UvTcpSocket* l, int32_t status, UvTcpSocket* a, void* c) override {
    if (a != nullptr) accepted.push_back(a);
    Add("accept", l, status, c);
  }
  void OnUvTcpSocketConnect(UvTcpSocket* s, int32_t status, void* c) override {
    Add("connect", s, status, c);
  }
  void OnUvTcpSocketSend(UvTcpSocket* s, int32_t r, const char*, void* u) override {
    Add("send", s, r, u);
  }
  void OnUvTcpSocketRecv(UvTcpSocket* s, int32_t r, char*, void* u) override {
    Add("recv", s, r, u);
  }
  void OnUvTcpSocketShutDown(UvTcpSocket* s, int32_t status, void* c) override {
    Add("shutdown", s, status, c);
  }
  void OnUvTcpSocketClose(UvTcpSocket* s, void* c) override {
    Add("close", s, 0, c);
    delete s;
  }
};

// Results a listener records on the reactor's side, as (kind, result) in
// arrival order; the test thread waits for them.
struct ResultLog {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<std::string, int>> events;

  void Add(const std::string& k, int r) {
    std::lock_guard<std::mutex> lock(m);
    events.push_back({k, r});
    cv.notify_all();
  }
  int Count(const std::string& k) {
    std::lock_guard<std::mutex> lock(m);
    int n = 0;
    for (auto& e : events) n += e.first == k;
    return n;
  }
  // Waits (bounded) for the n-th result of kind k and returns it; -1 and a
  // test failure when it does not come.
  int WaitFor(const std::string& k, int n = 1) {
    std::unique_lock<std::mutex> lock(m);
    int result = -1;
    bool ok = cv.wait_for(lock, std::chrono::seconds(30), [&] {
      int c = 0;
      for (auto& e : events)
        if (e.first == k && ++c == n) result = e.second;
      return c >= n;
    });
    EXPECT_TRUE(ok) << "no " << k;
    return result;
  }
};

}  // namespace nettest
