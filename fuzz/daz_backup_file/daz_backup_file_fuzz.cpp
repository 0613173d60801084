// A backup file of download records from anywhere: the first byte picks the
// plain or the Base64 form, the rest is the file. It is read into tasks,
// which are then handed to a manager without a store, twice (the second
// pass finds every task already there).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "task/daz_backup.h"
#include "task/daz_task.h"
#include "task/daz_task_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One scratch folder for the whole run, removed at exit (the name lives
  // on the heap, so it outlives the exit handler).
  static const std::string* scratch = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "daz_backup_fuzz_XXXXXX").string();
    auto* made = new std::string(mkdtemp(tmpl.data()));
    std::atexit([] { std::filesystem::remove_all(*scratch); });
    return made;
  }();
  const std::string& dir = *scratch;
  if (size == 0) return 0;
  bool base64 = data[0] & 1;
  std::string plain = dir + "/" + dazBackup::kPlainName;
  std::string encoded = dir + "/" + dazBackup::kBase64Name;
  unlink(plain.c_str());
  unlink(encoded.c_str());
  FILE* f = fopen((base64 ? encoded : plain).c_str(), "wb");
  if (!f) return 0;
  fwrite(data + 1, 1, size - 1, f);
  fclose(f);

  dazTaskManager manager;
  {
    dazBackup backup(&manager);
    backup.recovery(nullptr, 0, dir.c_str(), false);
    backup.recovery(nullptr, 0, dir.c_str(), true);
  }
  for (auto& e : manager.m_taskMap) delete e.second;
  for (auto& g : manager.m_groupMap)
    for (dazTask* t : g.second) delete t;
  manager.m_taskMap.clear();
  manager.m_groupMap.clear();
  return 0;
}
