// A task store read from disk: the engine's own daz_map.db, or another
// store imported from a folder the user picks. Its rows may hold any value
// of any type in any column (NULL texts, blobs, reals, out-of-range
// integers). The input describes the rows: each value is a type byte (NULL,
// integer, text, blob, real) and its bytes, sixteen values to a row, in the
// column order the loader selects. The rows go into a fresh store file,
// which is then loaded both as the main store and as an imported one.
#include <sqlite3.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "support/fuzz_checks.h"
#include "support/scratch_folder.h"
#include "task/daz_sqlite.h"
#include "task/daz_task.h"
#include "task/daz_task_manager.h"

namespace {

constexpr int kColumns = 16;
// The store's table, as the engine creates it.
const char kCreate[] =
    "create table daz_task (taskid interger primary key,state interger default 0,create_time "
    "interger default "
    "0,update_time interger default 0,finish_time interger default 0,type interger default "
    "0,create_param text "
    "default '',sub_task_info text default '',in_rubbish interger default 0,favour interger "
    "default 0,group_task "
    "interger default 0,platform interger default 0,origin_bytes interger default 0,server_bytes "
    "interger default "
    "0,p2p_Bytes interger default 0,dcdn_Bytes interger default 0);";
const char kInsert[] =
    "insert or replace into daz_task (taskid, state, create_time, update_time, finish_time, "
    "in_rubbish, favour, "
    "group_task, type, create_param, sub_task_info, platform, origin_bytes, server_bytes, "
    "p2p_Bytes, dcdn_Bytes) "
    "values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);";

struct Reader {
  const uint8_t* p;
  const uint8_t* end;
  bool more() const { return p < end; }
  uint8_t byte() { return p < end ? *p++ : 0; }
  std::string bytes(size_t n) {
    if (n > static_cast<size_t>(end - p)) n = static_cast<size_t>(end - p);
    std::string out(reinterpret_cast<const char*>(p), n);
    p += n;
    return out;
  }
};

// One value into parameter `index`; text and blob lengths take two bytes.
void BindValue(sqlite3_stmt* stmt, int index, Reader& in) {
  const uint8_t type = in.byte() % 5;
  if (type == 0) {
    sqlite3_bind_null(stmt, index);
  } else if (type == 1) {
    int64_t v = 0;
    const std::string b = in.bytes(8);
    std::memcpy(&v, b.data(), b.size());
    sqlite3_bind_int64(stmt, index, v);
  } else if (type == 4) {
    double v = 0;
    const std::string b = in.bytes(8);
    std::memcpy(&v, b.data(), b.size());
    sqlite3_bind_double(stmt, index, v);
  } else {
    size_t n = in.byte();
    n = n << 8 | in.byte();
    const std::string b = in.bytes(n);
    if (type == 2) {
      sqlite3_bind_text(stmt, index, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_blob(stmt, index, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
    }
  }
}

// The last input's store stays until the next one; at exit it goes before
// its folder does (exit handlers run in reverse order).
const std::string& StorePath() {
  static const std::string path = FuzzScratchFolder("fuzz_daz_task_db_XXXXXX") + "/daz_map.db";
  static const int cleanup = std::atexit([] { ::unlink(StorePath().c_str()); });
  (void)cleanup;
  return path;
}

void Free(std::map<uint64_t, dazTask*>& map) {
  for (auto& entry : map) delete entry.second;
  map.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  static dazTaskManager manager;
  static dazSqlite store(&manager, "/nonexistent-daz-fuzz/daz_map.db");
  const std::string& path = StorePath();
  ::unlink(path.c_str());
  sqlite3* db = nullptr;
  FUZZ_CHECK(sqlite3_open(path.c_str(), &db) == SQLITE_OK);
  sqlite3_exec(db, "pragma journal_mode=off; pragma synchronous=off;", nullptr, nullptr, nullptr);
  FUZZ_CHECK(sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr) == SQLITE_OK);
  sqlite3_stmt* insert = nullptr;
  FUZZ_CHECK(sqlite3_prepare_v2(db, kInsert, -1, &insert, nullptr) == SQLITE_OK);
  Reader in{data, data + size};
  for (int rows = 0; in.more() && rows < 64; ++rows) {
    for (int c = 1; c <= kColumns; ++c) BindValue(insert, c, in);
    (void)sqlite3_step(insert);
    sqlite3_reset(insert);
    sqlite3_clear_bindings(insert);
  }
  sqlite3_finalize(insert);

  std::map<uint64_t, dazTask*> loaded;
  (void)store.loadAllTask(db, loaded);
  for (const auto& entry : loaded)
    FUZZ_CHECK(entry.second != nullptr && entry.first == entry.second->m_taskid);
  Free(loaded);
  for (auto& group : manager.m_groupMap) {
    for (dazTask* task : group.second) delete task;
  }
  manager.m_groupMap.clear();
  sqlite3_close(db);

  std::map<uint64_t, dazTask*> imported;
  FUZZ_CHECK(store.loadTaskFromExtraDB(imported, path) == 1);
  for (const auto& entry : imported)
    FUZZ_CHECK(entry.second->m_create_param->type != DAZ_TASK_TYPE_GROUP);
  Free(imported);
  return 0;
}
