// Task and engine state files are read back with JsonHelper::Load, in both
// its plain and Base64 forms; a damaged disk or another program may have
// written them.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/fuzz_checks.h"
#include "support/json_depth.h"
#include "utility/json_helper.h"
#include "utility/json_text.h"

namespace {

// One scratch file for the whole run, removed at exit.
const std::string& ScratchPath() {
  static const std::string path = [] {
    char tmpl[] = "/tmp/jv_fuzz_json_XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    std::atexit([] { unlink(ScratchPath().c_str()); });
    return std::string(tmpl);
  }();
  return path;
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
    } else {
      FUZZ_CHECK(value == Json::Value("untouched"));
    }
  }
  return 0;
}
