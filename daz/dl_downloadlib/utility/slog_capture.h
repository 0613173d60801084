// Test helper: collects every engine log line produced while it is alive.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "utility/slog.h"

class SLogCapture {
 public:
  SLogCapture() {
    // Under the lines' lock: a thread that took the last capture's watcher
    // before it was unset may still be adding a line.
    Clear();
    slog_set_watcher(&SLogCapture::Watch);
  }
  ~SLogCapture() { slog_set_watcher(nullptr); }

  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(Mutex());
    return Lines();
  }
  // Number of lines containing `needle`.
  int Count(const std::string& needle) const {
    int n = 0;
    for (const auto& l : lines())
      if (l.find(needle) != std::string::npos) ++n;
    return n;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(Mutex());
    Lines().clear();
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> v;
    return v;
  }
  static void Watch(const char* text, int length) {
    std::lock_guard<std::mutex> lock(Mutex());
    Lines().emplace_back(text, length);
  }
};
