// The framework build's logger module registry: module names (lower case)
// get small integer ids in registration order; each id keeps a level. One
// process-wide object, made on first use. Any thread may ask.
//
// The engine's modules register lazily, when they first log, which is
// mostly after the filter's configuration. So the configuration's rule (the
// default level for every module, then the per-level module lists) is
// applied both to the modules registered when it comes and to every module
// registered after it: the order of registration never loses a level.
// Before any configuration a new module gets level 0.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "utility/log_filter.h"

namespace corvekit {

class LogModuleRegistry : public ILogLevelForm {
 public:
  static LogModuleRegistry& shared();

  // The id of the name, compared in lower case; a new name is registered
  // with the configured level (0 before any configuration).
  int GetLogId(const char* name);
  // The registered name, or "null" for a negative or unknown id.
  std::string GetLogModuleName(int id) const;
  // The module's level; 0 for an unknown id.
  int GetLogLevel(int id) const;
  // Gives every module registered so far `level`.
  void SetAllLevels(int level);
  void SetLevel(int id, int level);

  // The filter's configuration: the default level for every module, then
  // the named modules' levels (names compared in lower case); also for the
  // modules registered later.
  void Configured(int32_t defaultLevel,
                  const std::unordered_map<std::string, int32_t>& levels) override;
  // The level of an engine module: its registered id's.
  int32_t LevelOf(const char* name) override { return GetLogLevel(GetLogId(name)); }

 private:
  int ConfiguredLevel(const std::string& lower) const;

  mutable std::mutex m_mutex;
  std::vector<int> m_levels;
  std::vector<std::string> m_names;
  bool m_configured = false;
  int m_defaultLevel = 0;
  std::unordered_map<std::string, int> m_namedLevels;  // lower-case names
};

// The engine's module levels come from the registry.
void InstallLogModuleRegistry();

}  // namespace corvekit
