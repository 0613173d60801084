// An old binary task state from anywhere: the first byte picks the body
// parser (appended or separate form), the rest is the body. Every third
// input also goes through the whole reading of a data file that carries it
// with its trailer.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Corvekit/framework/old_task_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t* body = data + 1;
  size_t len = size - 1;
  tagConfigEntity entity;
  if (data[0] & 1) {
    corvekit::ParseSeparateOldConfig(body, len, entity);
  } else {
    corvekit::ParseAppendedOldConfig(body, len, entity);
  }
  if (data[0] % 3 == 0) {
    static const std::string* path = [] {
      std::string tmpl =
          (std::filesystem::temp_directory_path() / "old_task_config_fuzz_XXXXXX").string();
      int fd = mkstemp(tmpl.data());
      if (fd >= 0) close(fd);
      auto* made = new std::string(tmpl);
      std::atexit([] { unlink(path->c_str()); });
      return made;
    }();
    if (FILE* f = std::fopen(path->c_str(), "wb")) {
      std::fwrite(body, 1, len, f);
      uint32_t n = static_cast<uint32_t>(len);
      uint64_t magic = corvekit::kOldConfigMagic;
      std::fwrite(&n, 4, 1, f);
      std::fwrite(&magic, 8, 1, f);
      std::fclose(f);
      tagConfigEntity read;
      corvekit::ReadOldTaskConfig(*path, read);
    }
  }
  return 0;
}
