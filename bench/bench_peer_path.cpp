// Peer download over a long and a lossy path through the impairment relay:
// the rows and their ratios come from peer_path_bench.py, run here with the
// engine program of this build.
#include <unistd.h>

#include <cstdio>

int main() {
  const char* argv[] = {"python3", PEER_PATH_BENCH_SCRIPT, "--engine", PEER_ENGINE, nullptr};
  execvp("python3", const_cast<char* const*>(argv));
  perror("python3");
  return 1;
}
