// A store's write-ahead log is a file on disk that a crash, a full disk or
// another program may have left in any state; the room kept ahead of it
// reads the page size from its header. The input is the whole log.
#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/fuzz_checks.h"
#include "support/scratch_folder.h"
#include "task/daz_store_files.h"

namespace {

const std::string& Folder() { return FuzzScratchFolder("fuzz_daz_store_log_XXXXXX"); }

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (FILE* in = std::fopen(path.c_str(), "rb")) {
    uint8_t buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;)
      bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(in);
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  // A frame is its 24-byte header and a page SQLite can write, or nothing.
  const int64_t frame = dazStoreFiles::logFrameBytes(data, size);
  if (frame != 0) {
    const int64_t page = frame - 24;
    FUZZ_CHECK(size >= dazStoreFiles::kLogHeaderBytes);
    FUZZ_CHECK(page >= 512 && page <= 65536 && (page & (page - 1)) == 0);
  }
  // The room never touches what the log held: its bytes stay as they were
  // and the file only grows (by zeros), whatever the header says.
  const std::string store = Folder() + "/store.db";
  const std::string log = store + "-wal";
  WriteFuzzInput(log, data, size);
  sqlite3* db = nullptr;
  FUZZ_CHECK(sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                             nullptr) == SQLITE_OK);
  dazStoreFiles::LogRoom room;
  dazStoreFiles::keepLogRoom(db, "main", size > 0 ? data[0] % 8 : 0, &room);
  sqlite3_close(db);
  const std::vector<uint8_t> after = ReadAll(log);
  FUZZ_CHECK(after.size() >= size);
  FUZZ_CHECK(std::equal(data, data + size, after.begin()));
  for (size_t i = size; i < after.size(); ++i) FUZZ_CHECK(after[i] == 0);
  FUZZ_CHECK((frame == 0) == (room.frameBytes == 0));
  return 0;
}
