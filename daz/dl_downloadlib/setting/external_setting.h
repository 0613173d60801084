// Settings that the host sets through the engine's API.
//
// The host may fix any setting by domain and key; such a value wins over the
// settings document. The getters answer with the host's text, converted the
// way the C library reads a leading number ("12abc" is 12, "abc" is 0), and
// otherwise fall back to the document (SingletonEx<Setting>) with the
// caller's default, or to the default alone while no document store exists.
//
// The map is changed by the command that the engine's API posts to the
// download main thread and read on that thread; nothing is locked. The
// process-wide instance is SingletonEx<ExternalSetting>.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class ExternalSetting {
 public:
  ExternalSetting() = default;
  ExternalSetting(const ExternalSetting&) = delete;
  ExternalSetting& operator=(const ExternalSetting&) = delete;

  // Stores or replaces the value. An empty domain or key stores nothing and
  // is logged as an error.
  void Set(const std::string& domain, const std::string& key, const std::string& value);

  // The stored text with found = true; else an empty text and found = false.
  std::string Get(const std::string& domain, const std::string& key, bool& found) const;

  std::string GetString(const std::string& domain, const std::string& key,
                        const std::string& def) const;
  int32_t GetInt32(const std::string& domain, const std::string& key, int32_t def) const;
  uint32_t GetUInt32(const std::string& domain, const std::string& key, uint32_t def) const;
  int64_t GetInt64(const std::string& domain, const std::string& key, int64_t def) const;
  uint64_t GetUInt64(const std::string& domain, const std::string& key, uint64_t def) const;
  // A host text is read as a 64-bit number; non-zero is true.
  bool GetBool(const std::string& domain, const std::string& key, bool def) const;

 private:
  const std::string* FindValue(const std::string& domain, const std::string& key) const;

  std::map<std::string, std::map<std::string, std::string>> m_values;
};
