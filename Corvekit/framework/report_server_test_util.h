// A python3 report server on 127.0.0.1 for the statistics transport's
// tests, on a port chosen at run time; stopped when the object goes.
#pragma once

#include <signal.h>
#include <stdio.h>

#include <cstdint>
#include <string>

namespace corvekit {

// It answers every packet as told:
// ok (reply value 0), refuse (value 1), close (hangs up after 2 bytes) or
// silent (reads and never answers).
inline const char* kReportServer = R"PY(
import socket, sys, threading, time
mode = sys.argv[1]
s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(8)
print(s.getsockname()[1], flush=True)
def serve(c):
    data = c.recv(65536)
    if mode == 'ok': c.sendall(b'\x07\x00\x00\x00')
    elif mode == 'refuse': c.sendall(b'\x07\x00\x01\x00')
    elif mode == 'close': c.sendall(b'\x07\x00'); c.close(); return
    time.sleep(30)
while True:
    c, _ = s.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
)PY";

struct ReportServer {
  explicit ReportServer(const std::string& mode) {
    // The shell prints its own id and becomes the server.
    std::string cmd = "echo $$; exec python3 -c \"$(cat <<'EOF'\n" + std::string(kReportServer) +
                      "\nEOF\n)\" " + mode;
    pipe = popen(cmd.c_str(), "r");
    if (pipe && fscanf(pipe, "%d %hu", &pid, &port) != 2) port = 0;
  }
  ~ReportServer() {
    if (!pipe) return;
    if (pid > 0) kill(pid, SIGTERM);
    pclose(pipe);
  }
  FILE* pipe = nullptr;
  int pid = 0;
  uint16_t port = 0;
};

}  // namespace corvekit
