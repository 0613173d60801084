// The outside server of the HTTP benchmarks: nginx serving a folder on
// 127.0.0.1, started in the foreground with its files in that folder.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>

#include <fstream>
#include <string>
#include <vector>

#include "net_reactor/free_port_server.h"
#include "net_reactor/loopback_port.h"

extern char** environ;

// nginx started in the foreground on `dir`/nginx.conf with `dir` as its
// prefix (error log, pid and temp folders there): its pid, or -1. It may
// not listen yet.
inline pid_t SpawnNginx(const std::string& dir) {
  const std::string errlog = dir + "/error.log", prefix = dir, conf = dir + "/nginx.conf";
  char* argv[] = {const_cast<char*>("nginx"),        const_cast<char*>("-e"),
                  const_cast<char*>(errlog.c_str()), const_cast<char*>("-p"),
                  const_cast<char*>(prefix.c_str()), const_cast<char*>("-c"),
                  const_cast<char*>(conf.c_str()),   const_cast<char*>("-g"),
                  const_cast<char*>("daemon off;"),  nullptr};
  pid_t nginx = -1;
  if (posix_spawnp(&nginx, "nginx", nullptr, nullptr, argv, environ) != 0) return -1;
  return nginx;
}

// Writes `dir`/nginx.conf: nginx serving `dir` on 127.0.0.1:`port`.
// `serverExtra` goes into the server block and `httpExtra` into the http
// block (directives ending in ';', e.g. a log_format that the server's
// access_log names). `workers` is nginx's worker_processes: one for the
// tests, "auto" (one per CPU) where a benchmark sets nginx up as its users
// run it (StartUsersNginx).
inline void WriteNginxConf(const std::string& dir, int port, const std::string& serverExtra = "",
                           const std::string& httpExtra = "", const std::string& workers = "1") {
  std::ofstream(dir + "/nginx.conf")
      << "worker_processes " << workers << ";\npid " << dir << "/nginx.pid;\nerror_log " << dir
      << "/error.log;\nevents { worker_connections " << (workers == "1" ? 64 : 1024)
      << "; }\nhttp {\n  access_log off;\n"
      << "  client_body_temp_path " << dir << "/t1; proxy_temp_path " << dir
      << "/t2; fastcgi_temp_path " << dir << "/t3; uwsgi_temp_path " << dir
      << "/t4; scgi_temp_path " << dir << "/t5;\n  " << httpExtra
      << "\n  server { listen 127.0.0.1:" << port << "; root " << dir << "; " << serverExtra
      << " }\n}\n";
}

// nginx's pid once it listens on `port`, or -1; its configuration as
// WriteNginxConf writes it.
inline pid_t StartLocalNginx(const std::string& dir, int port, const std::string& serverExtra = "",
                             const std::string& httpExtra = "", const std::string& workers = "1") {
  WriteNginxConf(dir, port, serverExtra, httpExtra, workers);
  const pid_t nginx = SpawnNginx(dir);
  if (nginx <= 0) return -1;
  if (!WaitLoopbackListening(port)) {
    kill(nginx, SIGTERM);
    waitpid(nginx, nullptr, 0);
    return -1;
  }
  return nginx;
}

// StartLocalNginx on a loopback port chosen at run time, which `port`
// receives. The port is free when chosen, but another program may take it
// before nginx binds it; nginx then exits, and a wait for the port to listen
// would succeed against the other program. nginx writes its pid file once
// it has bound the port: it is waited for until then or its exit, and when
// it exited another port is chosen, up to five times. -1 when none served.
inline pid_t StartLocalNginxOnFreePort(const std::string& dir, int& port,
                                       const std::string& serverExtra = "",
                                       const std::string& httpExtra = "",
                                       const std::string& workers = "1") {
  pid_t nginx = -1;
  const std::vector<int> ports = nettest::StartOnFreeLoopbackPorts(
      1, dir + "/nginx.pid",
      [&](const std::vector<int>& chosen) {
        WriteNginxConf(dir, chosen[0], serverExtra, httpExtra, workers);
        nginx = SpawnNginx(dir);
        return nginx;
      },
      [&](pid_t pid) {
        if (pid > 0) {
          kill(pid, SIGTERM);
          waitpid(pid, nullptr, 0);
        }
        nginx = -1;
      });
  if (ports.empty()) return -1;
  port = ports[0];
  if (!WaitLoopbackListening(port)) {
    kill(nginx, SIGTERM);
    waitpid(nginx, nullptr, 0);
    return -1;
  }
  return nginx;
}

// nginx as the servers a benchmark compares with are run: a worker per CPU,
// files sent with sendfile (as Debian's own nginx.conf has it), keep-alive
// connections that last the whole benchmark.
constexpr const char kUsersNginxHttp[] = "sendfile on; tcp_nopush on; keepalive_requests 100000;";
inline pid_t StartUsersNginx(const std::string& dir, int port,
                             const std::string& serverExtra = "") {
  return StartLocalNginx(dir, port, serverExtra, kUsersNginxHttp, "auto");
}

// The folder a benchmark's nginx serves: "<root>/www", made, with `root`
// opened to nginx's workers.
inline std::string MakeServedFolder(const std::string& root) {
  chmod(root.c_str(), 0755);
  const std::string www = root + "/www";
  mkdir(www.c_str(), 0755);
  return www;
}

// StartUsersNginx on a free loopback port (StartLocalNginxOnFreePort), which
// `port` receives; prints "nginx did not start" when it gives -1.
inline pid_t StartBenchNginx(const std::string& www, int& port, const std::string& serverExtra) {
  const pid_t nginx = StartLocalNginxOnFreePort(www, port, serverExtra, kUsersNginxHttp, "auto");
  if (nginx <= 0) std::printf("nginx did not start\n");
  return nginx;
}

inline void StopLocalNginx(pid_t nginx) {
  if (nginx <= 0) return;
  kill(nginx, SIGTERM);
  waitpid(nginx, nullptr, 0);
}
