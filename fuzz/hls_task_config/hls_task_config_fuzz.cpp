// An HLS task's hls.cfg lies in the task's folder under the user's
// download folder: it is read as base64 of JSON or as plain JSON, its
// "task_url" must name the task's playlist, and its totals go back to the
// task. The input is the whole file.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/fuzz_checks.h"
#include "support/scratch_folder.h"
#include "hls_task/hls_task_cfg.h"

namespace {

struct Totals : HLSConfigEvents {
  void GetTaskSummaryInfo(uint64_t&, uint64_t&, uint64_t&, uint64_t&, uint64_t&, double&) override {
  }
  void SetTaskSummaryInfo(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                          double duration) override {
    ++calls;
    (void)std::isfinite(duration);
  }
  int calls = 0;
};

const std::string& Folder() {
  static const std::string folder = FuzzScratchFolder("fuzz_hls_cfg_XXXXXX") + "/";
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string path = Folder() + "hls.cfg";
  WriteFuzzInput(path, data, size);
  Totals totals;
  HLSTaskConfig config;
  const int32_t rc = config.InitConfig(
      false, 3, "https://video.example.net/live/master.m3u8?token=abc", Folder(), &totals);
  // The totals are taken only from a file that loaded and names the task.
  FUZZ_CHECK(totals.calls == (rc == 0 ? 1 : 0));
  ::unlink(path.c_str());
  return 0;
}
