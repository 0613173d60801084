#include "task_manager/adaptive_task_config.h"

#include <sys/stat.h>
#include <algorithm>
#include <unistd.h>

#include "utility/err_names.h"
#include "utility/json_helper.h"
#include "utility/slog.h"

namespace {

SLogId g_log("adaptive_task_config");

const std::string CONFIG_SELECTED_FILE_COUNT = "selected_file_count";
const std::string CONFIG_DOWNLOADED_FILE_COUNT = "downloaded_file_count";
const std::string CONFIG_DOWNLOADED_DATA_SIZE = "downloaded_data_size";
const std::string CONFIG_DOWNLOADED_FILE_SIZE = "downloaded_file_size";
const std::string CONFIG_SMALL_FILE_MAIN_KEY = "main_key";
const std::string CONFIG_SUB_FILE_INFO = "sub_file_info";
const std::string CONFIG_SUB_FILE_URL = "sub_file_url";
const std::string CONFIG_SUB_FILE_SIZE = "sub_file_size";
const std::string CONFIG_SUB_FILE_NAME = "sub_file_name";
const std::string CONFIG_SUB_FILE_HASH = "sub_file_hash";

// JsonHelper's "Base64 decoding gave nothing" and "not JSON".
constexpr int kBase64Failed = 111138;
constexpr int kNotJson = 111135;

bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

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
  int ret = JsonHelper::Load(m_configPath, root, true);
  if (ret == kBase64Failed || ret == kNotJson) ret = JsonHelper::Load(m_configPath, root, false);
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
  info.selectedFileCount = JsonHelper::GetUInt64(root, CONFIG_SELECTED_FILE_COUNT, 0);
  info.downloadedFileCount = JsonHelper::GetUInt64(root, CONFIG_DOWNLOADED_FILE_COUNT, 0);
  info.downloadedDataSize = JsonHelper::GetUInt64(root, CONFIG_DOWNLOADED_DATA_SIZE, 0);
  info.downloadedFileSize = JsonHelper::GetUInt64(root, CONFIG_DOWNLOADED_FILE_SIZE, 0);
  const uint64_t mainKey = JsonHelper::GetUInt64(root, CONFIG_SMALL_FILE_MAIN_KEY, 0);
  info.mainKey = mainKey <= UINT32_MAX ? static_cast<uint32_t>(mainKey) : 0;
  // Every member that is not one of the five counters may be a sub-file
  // entry; a file that lacks a counter still has all its entries read.
  size_t counters = 0;
  for (const std::string* key :
       {&CONFIG_SELECTED_FILE_COUNT, &CONFIG_DOWNLOADED_FILE_COUNT, &CONFIG_DOWNLOADED_DATA_SIZE,
        &CONFIG_DOWNLOADED_FILE_SIZE, &CONFIG_SMALL_FILE_MAIN_KEY}) {
    if (root.isMember(*key)) ++counters;
  }
  const size_t entries = root.size() - counters;
  for (size_t i = 0; i < entries; ++i) {
    const Json::Value& sub = root[CONFIG_SUB_FILE_INFO + std::to_string(i)];
    if (!sub.isObject()) continue;
    const int64_t signedSize = JsonHelper::GetInt64(sub, CONFIG_SUB_FILE_SIZE, 0);
    const uint64_t size = signedSize > 0 ? static_cast<uint64_t>(signedSize) : 0;
    const std::string url = JsonHelper::GetString(sub, CONFIG_SUB_FILE_URL, "");
    const std::string name = JsonHelper::GetString(sub, CONFIG_SUB_FILE_NAME, "");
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
  root[CONFIG_SELECTED_FILE_COUNT] = Json::UInt64(info.selectedFileCount);
  root[CONFIG_DOWNLOADED_FILE_COUNT] = Json::UInt64(info.downloadedFileCount);
  root[CONFIG_DOWNLOADED_DATA_SIZE] = Json::UInt64(info.downloadedDataSize);
  root[CONFIG_DOWNLOADED_FILE_SIZE] = Json::UInt64(info.downloadedFileSize);
  root[CONFIG_SMALL_FILE_MAIN_KEY] = Json::UInt(info.mainKey);
  for (size_t i = 0; i < info.subInfos.size(); ++i) {
    const AdaptiveConfigEvents::SubInfo* s = info.subInfos[i];
    Json::Value sub(Json::objectValue);
    sub[CONFIG_SUB_FILE_URL] = s->url;
    sub[CONFIG_SUB_FILE_SIZE] = Json::UInt64(s->size);
    sub[CONFIG_SUB_FILE_NAME] = s->name;
    sub[CONFIG_SUB_FILE_HASH] = s->hash;
    root[CONFIG_SUB_FILE_INFO + std::to_string(i)] = sub;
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
