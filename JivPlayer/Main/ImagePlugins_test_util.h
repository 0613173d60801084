// How many of Qt's image plug-ins (the objects under an "imageformats"
// folder) this process has loaded: for the tests that check a build of
// icons reads its pictures without them.
#pragma once

#include <link.h>

#include <cstring>

inline int ImagePluginsLoaded() {
  int count = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        if (info->dlpi_name && std::strstr(info->dlpi_name, "/imageformats/"))
          ++*static_cast<int*>(data);
        return 0;
      },
      &count);
  return count;
}
