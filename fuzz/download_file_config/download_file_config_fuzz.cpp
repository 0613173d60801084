// A download's config file lies beside the file in the user's download
// folder, where anything may have changed it: it is read as base64 of JSON
// or as plain JSON, its magic and version are checked, and its sizes, hex
// ids and range lists are taken. The input is the whole file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "data_manager/download_file.h"
#include "support/fuzz_checks.h"
#include "support/scratch_folder.h"

namespace {

struct Listener : IFileEventListener {
  void OnFileWrite(PAL_FS_WRITEV_INFO*, unsigned, uint64_t, uint64_t) override {}
  void OnFileOpFinish(int, std::string) override {}
  void OnLoadCfg(int code, bool) override {
    ++loads;
    last = code;
  }
  int loads = 0;
  int last = 0;
};

const std::string& Folder() { return FuzzScratchFolder("fuzz_download_cfg_XXXXXX"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string path = Folder() + "/film.mkv";
  const std::string cfg = DownloadFile::GetConfigName(path);
  WriteFuzzInput(cfg, data, size);
  Listener listener;
  TaskIndexInfo index;
  {
    DownloadFile file(7, 0, &listener, &index);
    file.SetFileName(path);
    file.loadCfg(true);
  }
  // Without its data file the download reports one result, never success.
  FUZZ_CHECK(listener.loads <= 1);
  FUZZ_CHECK(listener.last != 0 || listener.loads == 0);
  ::unlink(cfg.c_str());
  return 0;
}
