// A task-store row read back from disk: the first byte picks the task kind,
// the rest up to the first NUL is the create_param text, what follows is the
// sub_task_info text. Both are decoded into a task as the store's loader
// does, protected credential values included.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "support/scratch_folder.h"
#include "task/daz_sqlite.h"
#include "task/daz_task.h"
#include "task/daz_task_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // No key file can be made under a missing folder: protected values then
  // take the "cannot be unprotected" path; the key itself is fuzzed below.
  static dazTaskManager manager;
  static dazSqlite store(&manager, "/nonexistent-daz-fuzz/daz_map.db");
  static dazCredentialKey key;
  static bool keyed =
      key.loadOrCreate(FuzzScratchFolder("daz_store_row_XXXXXX") + "/daz_store_row_fuzz.key");
  (void)keyed;
  if (size == 0) return 0;
  int32_t kind = data[0] % 5;
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t split = rest.find('\0');
  std::string create = rest.substr(0, split);
  std::string sub = split == std::string::npos ? std::string() : rest.substr(split + 1);

  dazTask task(&manager);
  task.m_create_param =
      static_cast<daz_create_task_param*>(calloc(1, sizeof(daz_create_task_param)));
  store.json2Create(task.m_create_param, create.c_str(), kind);
  dazSqlite::json2Sub(&task, sub.c_str());
  (void)task.isDummyUrl();
  (void)store.sub2JsonByRapidJson(&task);
  (void)key.unprotect(create);
  (void)key.unprotect(std::string(dazCredentialKey::kMarker) + sub);
  return 0;
}
