#include "setting/external_setting.h"

#include "utility/setting.h"
#include "utility/basic_type_conversion.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace {

SLogId s_logId("ExternalSetting");

const Setting* Document() { return SingletonEx<Setting>::GetInstance(); }

void LogInvalid(const std::string& domain, const std::string& key) {
  std::string text = "Invalid domain or key, domain:" + domain + ", key:" + key;
  SLOG_ERROR(s_logId, "%s", text.c_str());
}

}  // namespace

void ExternalSetting::Set(const std::string& domain, const std::string& key,
                          const std::string& value) {
  if (domain.empty() || key.empty()) {
    LogInvalid(domain, key);
    return;
  }
  std::string text = "Set domain:" + domain + ", key:" + key + ", value:" + value;
  SLOG_INFO(s_logId, "%s", text.c_str());
  m_values[domain][key] = value;
}

const std::string* ExternalSetting::FindValue(const std::string& domain,
                                              const std::string& key) const {
  if (domain.empty() || key.empty()) {
    LogInvalid(domain, key);
    return nullptr;
  }
  auto section = m_values.find(domain);
  if (section == m_values.end()) return nullptr;
  auto item = section->second.find(key);
  if (item == section->second.end()) return nullptr;
  return &item->second;
}

std::string ExternalSetting::Get(const std::string& domain, const std::string& key,
                                 bool& found) const {
  const std::string* value = FindValue(domain, key);
  found = value != nullptr;
  return found ? *value : std::string();
}

std::string ExternalSetting::GetString(const std::string& domain, const std::string& key,
                                       const std::string& def) const {
  if (const std::string* value = FindValue(domain, key)) return *value;
  const Setting* doc = Document();
  return doc != nullptr ? doc->GetString(domain, key, def) : def;
}

int32_t ExternalSetting::GetInt32(const std::string& domain, const std::string& key,
                                  int32_t def) const {
  if (const std::string* value = FindValue(domain, key)) {
    return static_cast<int32_t>(BasicTypeConversion::Str2Long(*value));
  }
  const Setting* doc = Document();
  return doc != nullptr ? doc->GetInt32(domain, key, def) : def;
}

uint32_t ExternalSetting::GetUInt32(const std::string& domain, const std::string& key,
                                    uint32_t def) const {
  if (const std::string* value = FindValue(domain, key)) {
    return static_cast<uint32_t>(BasicTypeConversion::Str2ULong(*value));
  }
  const Setting* doc = Document();
  return doc != nullptr ? doc->GetUInt32(domain, key, def) : def;
}

int64_t ExternalSetting::GetInt64(const std::string& domain, const std::string& key,
                                  int64_t def) const {
  if (const std::string* value = FindValue(domain, key)) {
    return BasicTypeConversion::Str2LongLong(*value);
  }
  const Setting* doc = Document();
  return doc != nullptr ? doc->GetInt64(domain, key, def) : def;
}

uint64_t ExternalSetting::GetUInt64(const std::string& domain, const std::string& key,
                                    uint64_t def) const {
  if (const std::string* value = FindValue(domain, key)) {
    return BasicTypeConversion::Str2ULongLong(*value);
  }
  const Setting* doc = Document();
  return doc != nullptr ? doc->GetUInt64(domain, key, def) : def;
}

bool ExternalSetting::GetBool(const std::string& domain, const std::string& key, bool def) const {
  if (const std::string* value = FindValue(domain, key)) {
    return BasicTypeConversion::Str2LongLong(*value) != 0;
  }
  const Setting* doc = Document();
  return doc != nullptr ? doc->GetBool(domain, key, def) : def;
}
