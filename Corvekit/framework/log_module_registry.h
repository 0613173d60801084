// The framework build's logger module registry: module names (lower case)
// get small integer ids in registration order; each id keeps a level. One
// process-wide object, made on first use. Any thread may ask.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace corvekit {

class LogModuleRegistry {
 public:
  static LogModuleRegistry& shared();

  // The id of the name, compared in lower case; a new name is registered
  // with level 0.
  int GetLogId(const char* name);
  // The registered name, or "null" for a negative or unknown id.
  std::string GetLogModuleName(int id) const;
  // The module's level; 0 for an unknown id.
  int GetLogLevel(int id) const;
  // Gives every module registered so far `level` (the filter's configuration).
  void SetAllLevels(int level);
  void SetLevel(int id, int level);

 private:
  mutable std::mutex m_mutex;
  std::vector<int> m_levels;
  std::vector<std::string> m_names;
};

}  // namespace corvekit
