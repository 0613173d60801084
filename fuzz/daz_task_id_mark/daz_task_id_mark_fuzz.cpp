// The task id mark lies beside the task store, where a crash, a full disk or
// a hand may have left anything in it: it is read as a decimal number and
// otherwise taken as absent. The input is the whole file.
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/fuzz_checks.h"
#include "support/scratch_folder.h"
#include "task/daz_task_id_mark.h"

namespace {

const std::string& Folder() { return FuzzScratchFolder("fuzz_daz_task_id_XXXXXX"); }

bool g_written = false;
bool NoWrite(const std::string&, uint64_t) { return g_written = true; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string path = Folder() + "/daz_task_id";
  WriteFuzzInput(path, data, size);
  dazTaskIdMark::s_write = &NoWrite;
  dazTaskIdMark mark;
  mark.open(Folder());
  // A mark is only ever what its file spells in digits: no sign, no space.
  if (mark.mark() != 0) FUZZ_CHECK(size > 0 && std::isdigit(data[0]));
  // Ids up to the mark are covered without a write; the next one writes.
  g_written = false;
  FUZZ_CHECK(mark.cover(mark.mark()));
  FUZZ_CHECK(!g_written);
  if (mark.mark() < UINT64_MAX - dazTaskIdMark::kBlock) {
    FUZZ_CHECK(mark.cover(mark.mark() + 1));
    FUZZ_CHECK(g_written);
  }
  ::unlink(path.c_str());
  return 0;
}
