// content_ids_once FILE: the CID and GCID of FILE through the engine's
// public call, in a process of its own, printed as "CID GCID" in hex; for
// the whole-process benchmark to time from exec to exit beside
// `openssl sha1 FILE`. Exits 1 when the call fails.
#include <cstdio>

#include "task_manager/qj_download_lib.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: content_ids_once FILE\n");
    return 2;
  }
  uint8_t cid[20], gcid[20];
  if (QJCalcFileContentIds(argv[1], cid, gcid) != QJ_API_SUCCESS) return 1;
  for (uint8_t b : cid) std::printf("%02x", b);
  std::printf(" ");
  for (uint8_t b : gcid) std::printf("%02x", b);
  std::printf("\n");
  return 0;
}
