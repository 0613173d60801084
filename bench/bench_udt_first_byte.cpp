// UDT first-byte time under 1 % loss between two network namespaces, whole
// process from fork to first byte, the clients pinned to 2 and to 4 CPUs,
// curl over TCP from nginx beside it: the rows come from
// udt_first_byte_bench.py, run here with the peer program of this build.
#include <unistd.h>

#include <cstdio>

int main() {
  const char* argv[] = {"python3", UDT_FIRST_BYTE_SCRIPT, "--peer", UDT_BENCH_PEER,
                        "--out",   UDT_FIRST_BYTE_OUT,    nullptr};
  execvp("python3", const_cast<char* const*>(argv));
  perror("python3");
  return 1;
}
