// The engine's log lines that tell why a task ended, gathered through the
// slog watcher for the tests that drive tasks to their end through the
// engine's C API. Each test file names the lines it keeps with a type of its
// own, which also keeps each file's gathered lines apart.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace p2sptest {

inline bool LineHas(const std::string& line, const char* words) {
  return line.find(words) != std::string::npos;
}

// Kept::Keeps(line) says whether a log line is gathered.
template <typename Kept>
class EndLines {
 public:
  static void Watch(const char* text, int length) {
    const std::string line(text, static_cast<size_t>(length));
    if (!Kept::Keeps(line)) return;
    std::lock_guard<std::mutex> lock(mutex());
    lines().push_back(line);
  }
  // The "task ends" line of the task, empty when none came.
  static std::string For(uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex());
    const std::string tag = "TaskId=[" + std::to_string(id) + "]";
    for (const std::string& line : lines()) {
      if (LineHas(line, "task ends:") && LineHas(line, tag.c_str())) return line;
    }
    return "";
  }
  static std::string All() {
    std::lock_guard<std::mutex> lock(mutex());
    std::string all;
    for (const std::string& line : lines()) all += line + "\n";
    return all;
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> l;
    return l;
  }
};

}  // namespace p2sptest
