// Peer download through emulated NATs against nginx on the same path: the
// rows and their ratios come from peer_nat_bench.py, run here with the
// engine program of this build.
#include <unistd.h>

#include <cstdio>

int main() {
  const char* argv[] = {"python3", PEER_NAT_BENCH_SCRIPT, "--engine", PEER_ENGINE, nullptr};
  execvp("python3", const_cast<char* const*>(argv));
  perror("python3");
  return 1;
}
