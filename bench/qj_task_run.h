// Pieces of the benchmarks that time whole downloads through the engine's
// C API: the status callback and a wait for a task's end, a monotonic
// seconds clock and the served test file.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "task_manager/qj_download_lib.h"

namespace qjbench {

// The last status event of the engine's tasks (the benchmarks run one task
// at a time).
class TaskEnd {
 public:
  static TaskEnd& Get() {
    static TaskEnd end;
    return end;
  }
  static int32_t Callback(uint64_t, int32_t, int32_t event, void*) {
    TaskEnd& e = Get();
    std::lock_guard<std::mutex> lock(e.lock_);
    e.event_ = event;
    e.cv_.notify_all();
    return 0;
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(lock_);
    event_ = 0;
  }
  // The event (1 success), or 0 when none came within `seconds`.
  int32_t Wait(int seconds) {
    std::unique_lock<std::mutex> lock(lock_);
    cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return event_ != 0; });
    return event_;
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  int32_t event_ = 0;
};

// A new folder under /tmp named from `prefix`, with `www/` (served; others
// may read, as nginx's workers run as another user) and `out/`.
inline std::string MakeFolder(const std::string& prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
  if (mkdtemp(tmpl.data()) == nullptr) return {};
  namespace fs = std::filesystem;
  fs::permissions(tmpl, fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);
  fs::create_directories(tmpl + "/www");
  fs::create_directories(tmpl + "/out");
  return tmpl;
}

inline double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// `size` bytes (a whole number of MiB) that differ at every position of a
// block, so that a misplaced range shows.
inline void WriteSource(const std::string& path, uint64_t size) {
  std::ofstream f(path, std::ios::binary);
  std::string block(1 << 20, '\0');
  for (uint64_t at = 0; at < size; at += block.size()) {
    for (size_t i = 0; i < block.size(); i += 8) {
      const uint64_t v = (at + i) * 0x9E3779B97F4A7C15ull;
      std::memcpy(&block[i], &v, 8);
    }
    f.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

}  // namespace qjbench
