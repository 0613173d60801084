// A folder of the fuzz run's own for the files a target reads back: made at
// the first call from a mkdtemp template, removed at exit.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "support/fuzz_checks.h"

// One folder per run, named by the template of the first call: under the
// temporary directory ($TMPDIR, else /tmp), or where an absolute template
// says. It goes at exit with whatever the
// target left in it (the homes and plug-in folders some targets keep for the
// whole run).
inline const std::string& FuzzScratchFolder(const char* name_template) {
  static const std::string folder = [name_template] {
    std::string name = (std::filesystem::temp_directory_path() / name_template).string();
    FUZZ_CHECK(mkdtemp(name.data()) != nullptr);
    return name;
  }();
  static const int cleanup = std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  });
  (void)cleanup;
  return folder;
}

// Writes the fuzz input as the whole of the file at `path`.
inline void WriteFuzzInput(const std::string& path, const uint8_t* data, size_t size) {
  FILE* out = std::fopen(path.c_str(), "wb");
  FUZZ_CHECK(out != nullptr);
  if (size != 0) FUZZ_CHECK(std::fwrite(data, 1, size, out) == size);
  std::fclose(out);
}
