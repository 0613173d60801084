#include "Corvekit/framework/log_module_registry.h"

#include <cctype>

namespace corvekit {

LogModuleRegistry& LogModuleRegistry::shared() {
  // Never destroyed: the engine may log while the process exits.
  static LogModuleRegistry* registry = new LogModuleRegistry;
  return *registry;
}

int LogModuleRegistry::GetLogId(const char* name) {
  std::string lower = name ? name : "";
  for (char& c : lower) c = (char)std::tolower((unsigned char)c);
  std::lock_guard<std::mutex> lock(m_mutex);
  for (size_t i = 0; i < m_names.size(); ++i)
    if (m_names[i] == lower) return (int)i;
  m_levels.push_back(ConfiguredLevel(lower));
  m_names.push_back(std::move(lower));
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

int LogModuleRegistry::ConfiguredLevel(const std::string& lower) const {
  if (!m_configured) return 0;
  auto it = m_namedLevels.find(lower);
  return it != m_namedLevels.end() ? it->second : m_defaultLevel;
}

void LogModuleRegistry::Configured(int32_t defaultLevel,
                                   const std::unordered_map<std::string, int32_t>& levels) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_configured = true;
  m_defaultLevel = defaultLevel;
  m_namedLevels.clear();
  for (const auto& [name, level] : levels) {
    std::string lower = name;
    for (char& c : lower) c = (char)std::tolower((unsigned char)c);
    m_namedLevels[lower] = level;
  }
  for (size_t i = 0; i < m_names.size(); ++i) m_levels[i] = ConfiguredLevel(m_names[i]);
}

void InstallLogModuleRegistry() { SetLogLevelForm(&LogModuleRegistry::shared()); }

}  // namespace corvekit
