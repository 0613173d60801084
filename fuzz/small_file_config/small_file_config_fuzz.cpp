// A small-file task's progress file is read back at a continued start; a
// damaged disk or another program may have written it. Whatever it holds,
// loading either fails cleanly or yields a record the task can take over,
// and saving that record gives a file that loads the same.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Corvekit/framework/small_file_task_config.h"
#include "support/fuzz_checks.h"
#include "support/scratch_folder.h"

namespace {

using corvekit::SmallFileConfigEvents;
using corvekit::SmallFileTaskConfig;

class Events : public SmallFileConfigEvents {
 public:
  ~Events() {
    for (auto* s : subs) delete s;
  }
  void GetTaskConfigInfo(ConfigInfo& info) override {
    info = kept;
    info.subInfos = subs;
  }
  void SetTaskConfigInfo(const ConfigInfo& info) override {
    kept = info;
    kept.subInfos.clear();
    subs = info.subInfos;
    ++loads;
  }
  ConfigInfo kept;
  std::vector<SubInfo*> subs;
  int loads = 0;
};

// Each run writes the file, and the task loads it and saves it with a
// synced replace: on a journaled disk shared with other busy programs, the
// next run's truncating open() then waited for the journal, for seconds at
// a time. The files live in memory (/dev/shm) where there is one, where the
// sync costs nothing and no run waits on the disk.
const char* ScratchDir() {
  static const std::string dir = FuzzScratchFolder(
      ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/jv_fuzz_sfcfg_XXXXXX" : "jv_fuzz_sfcfg_XXXXXX");
  return dir.c_str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(std::string(ScratchDir()) + "/.sf.cfg", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const std::string url = "https://0.com/0/0";
  Events ev;
  SmallFileTaskConfig cfg;
  const int32_t ret = cfg.InitConfig(false, 1, url, ScratchDir(), &ev);
  FUZZ_CHECK(ret == 0 ? ev.loads == 1 : ev.loads == 0);
  if (ret == 0) {
    FUZZ_CHECK(cfg.SaveConfig() == 0);
    Events again;
    FUZZ_CHECK(cfg.InitConfig(false, 1, url, ScratchDir(), &again) == 0);
    FUZZ_CHECK(again.kept.downloadedFileCount == ev.kept.downloadedFileCount);
    FUZZ_CHECK(again.kept.mainKey == ev.kept.mainKey);
    FUZZ_CHECK(again.subs.size() == ev.subs.size());
  }
  ::unlink((std::string(ScratchDir()) + "/.sf.cfg").c_str());
  return 0;
}
