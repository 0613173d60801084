// UDT stream against iperf3 TCP between two network namespaces: the rows
// and their ratios come from udt_stream_bench.py, run here with the peer
// program of this build.
#include <unistd.h>

#include <cstdio>

int main() {
  const char* argv[] = {"python3", UDT_BENCH_SCRIPT, "--peer", UDT_BENCH_PEER, "--out", UDT_BENCH_OUT, nullptr};
  execvp("python3", const_cast<char* const*>(argv));
  perror("python3");
  return 1;
}
