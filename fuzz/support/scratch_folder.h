// A folder of the fuzz run's own under /tmp for the files a target reads
// back: made at the first call from a mkdtemp template, removed at exit.
// The target removes the files it writes after each input, so the folder is
// empty by then.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/fuzz_checks.h"

// One folder per run: the template of the first call names it.
inline const std::string& FuzzScratchFolder(const char* name_template) {
  static const std::string folder = [name_template] {
    std::string name = name_template;
    FUZZ_CHECK(mkdtemp(name.data()) != nullptr);
    return name;
  }();
  static const int cleanup = std::atexit([] { ::rmdir(folder.c_str()); });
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
