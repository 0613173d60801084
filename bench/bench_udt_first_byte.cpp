// UDT first-byte time under 1 % loss against curl over TCP between two
// network namespaces: the row and its ratio come from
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
