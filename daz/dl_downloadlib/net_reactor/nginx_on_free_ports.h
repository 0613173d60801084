// nginx started by a test on loopback ports chosen for it at run time.
//
// The ports are free when chosen, but another program may take one before
// nginx binds it; nginx then gives up, and a connection to that port reaches
// the other program. nginx writes its pid file only once it has bound every
// port, and exits when it cannot bind one: it is waited for until either
// (without reaping it, so its owner still can), and when it exited new ports
// are chosen and it is started again, up to five times.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net_reactor/free_port_server.h"
#include "net_reactor/net_test_util.h"

namespace nettest {

// The head of a test nginx's configuration with `d` as its folder: one
// worker, its pid file and error log there, `connections` per worker, and
// the opened http block with every temporary path inside `d`.
inline std::string NginxConfHead(const std::string& d, int connections = 256) {
  return "worker_processes 1;\npid " + d + "/nginx.pid;\nerror_log " + d +
         "/error.log;\nevents { worker_connections " + std::to_string(connections) +
         "; }\nhttp {\n  client_body_temp_path " + d + "/t1; proxy_temp_path " + d +
         "/t2; fastcgi_temp_path " + d + "/t3; uwsgi_temp_path " + d + "/t4; scgi_temp_path " + d +
         "/t5;\n";
}

// nginx over the prefix folder `dir` (its error log dir/error.log) on
// `count` loopback ports: `writeConf(ports)` writes the configuration it
// is started with, dir/nginx.conf, whose pid file is dir/nginx.pid. Null
// when nginx could not be started on any of five sets of ports; `ports`
// holds those it runs on.
inline std::unique_ptr<ChildServer> StartNginxOnFreePorts(
    const std::string& dir, size_t count,
    const std::function<void(const std::vector<int>& ports)>& writeConf, std::vector<int>& ports) {
  std::unique_ptr<ChildServer> server;
  ports = StartOnFreeLoopbackPorts(
      count, dir + "/nginx.pid",
      [&](const std::vector<int>& chosen) {
        writeConf(chosen);
        server = std::make_unique<ChildServer>(
            std::vector<std::string>{"nginx", "-e", dir + "/error.log", "-p", dir, "-c",
                                     dir + "/nginx.conf", "-g", "daemon off;"},
            false);
        return server->pid();
      },
      [&](pid_t) { server.reset(); });
  if (ports.empty()) server.reset();
  return server;
}

}  // namespace nettest
