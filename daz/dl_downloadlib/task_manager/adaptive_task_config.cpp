#include "task_manager/adaptive_task_config.h"

#include <algorithm>
#include <unistd.h>

#include "utility/file_list_config_format.h"
#include "utility/err_names.h"
#include "utility/json_helper.h"
#include "utility/slog.h"

namespace {

SLogId g_log("adaptive_task_config");

const std::string CONFIG_SUB_FILE_HASH = "sub_file_hash";

constexpr int kNotJson = file_list_config::kNotJson;

using file_list_config::FileExists;

}  // namespace

int32_t AdaptiveTaskConfig::InitConfig(bool remove, uint32_t reportId, const std::string& taskUrl,
                                       const std::string& path, const std::string& name,
                                       AdaptiveConfigEvents* events) {
  m_reportId = reportId;
  m_taskUrl = taskUrl;
  m_events = events;
  m_configPath = path;
  if (!m_configPath.empty() && m_configPath.back() != '/') m_configPath += '/';
  m_configPath += name;
  if (!remove) return FileExists(m_configPath) ? LoadConfig() : 0;
  if (!path.empty()) DeleteConfig();
  return 0;
}

void AdaptiveTaskConfig::DeleteConfig() {
  if (FileExists(m_configPath)) ::unlink(m_configPath.c_str());
}

int32_t AdaptiveTaskConfig::LoadConfig() {
  Json::Value root;
  int ret = file_list_config::Load(m_configPath, root);
  AdaptiveConfigEvents::ConfigInfo info;
  if (ret == 0 && !FromJson(root, m_events, info)) ret = kNotJson;
  if (ret != 0) {
    SLOG_WARN(g_log, "load config failed, path: %s, errcode: %s", m_configPath.c_str(),
              eng_errCodeString(ret).c_str());
    return ret;
  }
  if (m_events != nullptr) m_events->SetTaskConfigInfo(info);
  // The task has taken over the entries it wanted; it copies, so free ours.
  for (auto* sub : info.subInfos) delete sub;
  return 0;
}

bool AdaptiveTaskConfig::FromJson(const Json::Value& root, AdaptiveConfigEvents* events,
                                  AdaptiveConfigEvents::ConfigInfo& info) {
  if (!root.isObject()) return false;
  file_list_config::ReadCounts(root, info);
  const uint64_t mainKey = JsonHelper::GetUInt64(root, file_list_config::kMainKey, 0);
  info.mainKey = mainKey <= UINT32_MAX ? static_cast<uint32_t>(mainKey) : 0;
  // Every member that is not one of the five counters may be a sub-file
  // entry; a file that lacks a counter still has all its entries read.
  size_t counters = 0;
  for (const char* key :
       {file_list_config::kSelectedFileCount, file_list_config::kDownloadedFileCount,
        file_list_config::kDownloadedDataSize, file_list_config::kDownloadedFileSize,
        file_list_config::kMainKey}) {
    if (root.isMember(key)) ++counters;
  }
  const size_t entries = root.size() - counters;
  for (size_t i = 0; i < entries; ++i) {
    const Json::Value& sub = root[std::string(file_list_config::kSubFileInfo) + std::to_string(i)];
    if (!sub.isObject()) continue;
    uint64_t size = 0;
    std::string url, name;
    file_list_config::ReadSubFile(sub, size, url, name);
    const std::string hash = JsonHelper::GetString(sub, CONFIG_SUB_FILE_HASH, "");
    if (events != nullptr && events->NeedRemoveExistFile(hash, name)) {
      info.downloadedFileCount -= info.downloadedFileCount > 0 ? 1 : 0;
      info.downloadedDataSize -= std::min(info.downloadedDataSize, size);
      info.downloadedFileSize -= std::min(info.downloadedFileSize, size);
      if (!name.empty()) ::unlink(name.c_str());
      continue;
    }
    info.subInfos.push_back(new AdaptiveConfigEvents::SubInfo(size, url, name, hash));
  }
  return true;
}

Json::Value AdaptiveTaskConfig::ToJson(const AdaptiveConfigEvents::ConfigInfo& info) {
  Json::Value root(Json::objectValue);
  file_list_config::WriteCounters(info, root);
  for (size_t i = 0; i < info.subInfos.size(); ++i) {
    const AdaptiveConfigEvents::SubInfo* s = info.subInfos[i];
    Json::Value& sub = file_list_config::WriteSubFile(root, i, s->size, s->url, s->name);
    sub[CONFIG_SUB_FILE_HASH] = s->hash;
  }
  return root;
}

int32_t AdaptiveTaskConfig::SaveConfig() {
  AdaptiveConfigEvents::ConfigInfo info;
  if (m_events != nullptr) m_events->GetTaskConfigInfo(info);
  const int ret = JsonHelper::Save(m_configPath, ToJson(info), true, false);
  if (ret != 0) {
    SLOG_WARN(g_log, "save config failed, errcode: %s", eng_errCodeString(ret).c_str());
  }
  return ret;
}
