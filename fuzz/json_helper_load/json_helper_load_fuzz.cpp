// Task and engine state files are read back with JsonHelper::Load, in both
// its plain and Base64 forms; a damaged disk or another program may have
// written them. A loaded object is then read as a task config is, through
// the typed getters the config loader uses.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/fuzz_checks.h"
#include "support/json_depth.h"
#include "utility/json_helper.h"
#include "utility/json_text.h"
#include "utility/range_queue.h"

namespace {

// The task config's keys, read as the config loader reads them.
void ReadAsTaskConfig(const Json::Value& root) {
  (void)JsonHelper::GetString(root, "Magic", "");
  (void)JsonHelper::GetInt64(root, "Version", 0);
  (void)JsonHelper::GetUInt64(root, "FileSize", ~0ULL);
  (void)JsonHelper::GetString(root, "ExpectFileName", "");
  (void)JsonHelper::GetBool(root, "OnlyUseOrigin", false);
  (void)JsonHelper::GetUrlDecodeString(root, "Url", "");
  for (const char* key : {"Cid", "Gcid", "Bcid", "CalcBcid"}) {
    const std::string hex = JsonHelper::GetHexString(root, key, "");
    (void)hex;
  }
  for (const char* key :
       {"rqWrited", "rqCheckedBcid", "rqCheckedBT", "rqMediaHead", "rqCalcedBcid"}) {
    RangeQueue ranges;
    JsonHelper::GetRangeQueue(root, key, ranges);
    (void)ranges.AllRangeLength();
  }
}

// One scratch file for the whole run, removed at exit.
// The name lives on the heap: a static string would be destroyed before
// the exit handler registered while it was being made runs.
const std::string& ScratchPath() {
  static const std::string* path = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "jv_fuzz_json_XXXXXX").string();
    const int fd = mkstemp(tmpl.data());
    if (fd >= 0) close(fd);
    auto* name = new std::string(tmpl);
    std::atexit([] { unlink(ScratchPath().c_str()); });
    return name;
  }();
  return *path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(ScratchPath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  for (bool base64 : {false, true}) {
    Json::Value value("untouched");
    if (JsonHelper::Load(ScratchPath(), value, base64) == 0) {
      FUZZ_CHECK(JsonDepth(value) <= kJsonMaxDepth);
      if (value.isObject()) ReadAsTaskConfig(value);
    } else {
      FUZZ_CHECK(value == Json::Value("untouched"));
    }
  }
  return 0;
}
