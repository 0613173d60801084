// An adaptive task's configuration file is read back at a continued start;
// a damaged disk or another program may have written it. Whatever it holds,
// loading either fails cleanly or yields a record whose entries the task
// can take over, and saving that record gives a file that loads the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/fuzz_checks.h"
#include "support/scratch_folder.h"
#include "task_manager/adaptive_task_config.h"

namespace {

class Events : public AdaptiveConfigEvents {
 public:
  void GetTaskConfigInfo(ConfigInfo& info) override { info = kept; }
  void SetTaskConfigInfo(const ConfigInfo& info) override {
    kept = info;
    kept.subInfos.clear();
    ++loads;
  }
  // Never delete: the fuzzer must not remove files named by its input.
  bool NeedRemoveExistFile(const std::string&, const std::string&) override { return false; }
  ConfigInfo kept;
  int loads = 0;
};

// One scratch folder for the whole run, removed at exit.
const char* ScratchDir() { return FuzzScratchFolder("jv_fuzz_adaptive_XXXXXX").c_str(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(std::string(ScratchDir()) + "/a.cfg", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  Events ev;
  AdaptiveTaskConfig cfg;
  const int32_t ret = cfg.InitConfig(false, 1, "https://0.com/0/0", ScratchDir(), "a.cfg", &ev);
  FUZZ_CHECK(ret == 0 ? ev.loads == 1 : ev.loads == 0);
  if (ret == 0) {
    FUZZ_CHECK(cfg.SaveConfig() == 0);
    Events again;
    FUZZ_CHECK(cfg.InitConfig(false, 1, "", ScratchDir(), "a.cfg", &again) == 0);
    FUZZ_CHECK(again.kept.downloadedFileCount == ev.kept.downloadedFileCount);
    FUZZ_CHECK(again.kept.mainKey == ev.kept.mainKey);
  }
  return 0;
}
