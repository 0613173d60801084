#include "Corvekit/framework/log_module_registry.h"

#include <cctype>

namespace corvekit {

LogModuleRegistry& LogModuleRegistry::shared() {
  static LogModuleRegistry registry;
  return registry;
}

int LogModuleRegistry::GetLogId(const char* name) {
  std::string lower = name ? name : "";
  for (char& c : lower) c = (char)std::tolower((unsigned char)c);
  std::lock_guard<std::mutex> lock(m_mutex);
  for (size_t i = 0; i < m_names.size(); ++i)
    if (m_names[i] == lower) return (int)i;
  m_names.push_back(lower);
  m_levels.push_back(0);
  return (int)m_names.size() - 1;
}

std::string LogModuleRegistry::GetLogModuleName(int id) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (id < 0 || (size_t)id >= m_names.size()) return "null";
  return m_names[(size_t)id];
}

int LogModuleRegistry::GetLogLevel(int id) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (id < 0 || (size_t)id >= m_levels.size()) return 0;
  return m_levels[(size_t)id];
}

void LogModuleRegistry::SetAllLevels(int level) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (int& l : m_levels) l = level;
}

void LogModuleRegistry::SetLevel(int id, int level) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (id >= 0 && (size_t)id < m_levels.size()) m_levels[(size_t)id] = level;
}

}  // namespace corvekit
