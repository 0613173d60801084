#include "Corvekit/framework/small_file_task_config.h"

#include <unistd.h>

#include "utility/file_list_config_format.h"
#include "utility/err_names.h"
#include "utility/json_helper.h"
#include "utility/slog.h"

namespace corvekit {
namespace {

SLogId g_log("small_file_task_config");

const std::string CONFIG_MAGIC = "task_url";
// JsonHelper's "not JSON".
constexpr int kNotJson = file_list_config::kNotJson;
// The magic word and the five counters.
constexpr size_t kFixedMembers = 6;

using file_list_config::FileExists;

}  // namespace

const char* const SmallFileTaskConfig::CONFIG_NAME = ".sf.cfg";

int32_t SmallFileTaskConfig::InitConfig(bool deleteOld, uint32_t reportId,
                                        const std::string& taskUrl, const std::string& folder,
                                        SmallFileConfigEvents* events) {
  m_reportId = reportId;
  m_taskUrl = taskUrl;
  m_events = events;
  // A task without a folder keeps no progress file (it would land in the
  // file system's root).
  m_path.clear();
  if (folder.empty()) return 0;
  m_path = folder;
  if (m_path.back() != '/') m_path += '/';
  m_path += CONFIG_NAME;
  if (!deleteOld) return FileExists(m_path) ? LoadConfig() : 0;
  DeleteConfig();
  return 0;
}

void SmallFileTaskConfig::DeleteConfig() {
  if (FileExists(m_path)) ::unlink(m_path.c_str());
}

bool SmallFileTaskConfig::FromJson(const Json::Value& root,
                                   SmallFileConfigEvents::ConfigInfo& info) {
  if (!root.isObject()) return false;
  file_list_config::ReadCounts(root, info);
  info.mainKey = static_cast<uint32_t>(JsonHelper::GetUInt64(root, file_list_config::kMainKey, 0));
  if (root.size() < kFixedMembers) return true;
  const size_t last = root.size() - kFixedMembers;
  for (size_t i = 0; i <= last; ++i) {
    const std::string key = std::string(file_list_config::kSubFileInfo) + std::to_string(i);
    if (!root.isMember(key)) continue;
    const Json::Value& sub = root[key];
    if (!sub.isObject()) continue;
    uint64_t size = 0;
    std::string url, name;
    file_list_config::ReadSubFile(sub, size, url, name);
    info.subInfos.push_back(new SmallFileConfigEvents::SubInfo(size, url, name));
  }
  return true;
}

int32_t SmallFileTaskConfig::LoadConfig() {
  if (m_path.empty()) return 0;
  Json::Value root;
  int ret = file_list_config::Load(m_path, root);
  if (ret == 0 && !root.isObject()) ret = kNotJson;
  if (ret != 0) {
    SLOG_ERROR(g_log, "load config failed, path: %s, errcode: %s", m_path.c_str(),
               eng_errCodeString(ret).c_str());
    return ret;
  }
  const std::string magic = JsonHelper::GetString(root, CONFIG_MAGIC, "");
  if (magic != m_taskUrl) {
    SLOG_ERROR(g_log, "config magic did not match, magicWord: %s, task url %s", magic.c_str(),
               m_taskUrl.c_str());
    return kMagicError;
  }
  SmallFileConfigEvents::ConfigInfo info;
  FromJson(root, info);
  if (m_events != nullptr) {
    m_events->SetTaskConfigInfo(info);
  } else {
    for (auto* sub : info.subInfos) delete sub;
  }
  return 0;
}

Json::Value SmallFileTaskConfig::ToJson(const std::string& taskUrl,
                                        const SmallFileConfigEvents::ConfigInfo& info) {
  Json::Value root(Json::objectValue);
  root[CONFIG_MAGIC] = taskUrl;
  file_list_config::WriteCounters(info, root);
  for (size_t i = 0; i < info.subInfos.size(); ++i) {
    const SmallFileConfigEvents::SubInfo* s = info.subInfos[i];
    file_list_config::WriteSubFile(root, i, s->size, s->url, s->name);
  }
  return root;
}

int32_t SmallFileTaskConfig::SaveConfig() {
  if (m_path.empty()) return 0;
  SmallFileConfigEvents::ConfigInfo info;
  if (m_events != nullptr) m_events->GetTaskConfigInfo(info);
  const int ret = JsonHelper::Save(m_path, ToJson(m_taskUrl, info), true, false);
  if (ret != 0)
    SLOG_ERROR(g_log, "save config failed, errcode: %s", eng_errCodeString(ret).c_str());
  return ret;
}

}  // namespace corvekit
