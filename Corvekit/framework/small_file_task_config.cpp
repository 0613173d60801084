#include "Corvekit/framework/small_file_task_config.h"

#include <sys/stat.h>
#include <unistd.h>

#include "utility/err_names.h"
#include "utility/json_helper.h"
#include "utility/slog.h"

namespace corvekit {
namespace {

SLogId g_log("small_file_task_config");

const std::string CONFIG_MAGIC = "task_url";
const std::string CONFIG_SELECTED_FILE_COUNT = "selected_file_count";
const std::string CONFIG_DOWNLOADED_FILE_COUNT = "downloaded_file_count";
const std::string CONFIG_DOWNLOADED_DATA_SIZE = "downloaded_data_size";
const std::string CONFIG_DOWNLOADED_FILE_SIZE = "downloaded_file_size";
const std::string CONFIG_SMALL_FILE_MAIN_KEY = "main_key";
const std::string CONFIG_SUB_FILE_INFO = "sub_file_info";
const std::string CONFIG_SUB_FILE_URL = "sub_file_url";
const std::string CONFIG_SUB_FILE_NAME = "sub_file_name";
const std::string CONFIG_SUB_FILE_SIZE = "sub_file_size";

// JsonHelper's "Base64 decoding gave nothing" and "not JSON".
constexpr int kBase64Failed = 111138;
constexpr int kNotJson = 111135;
// The magic word and the five counters.
constexpr size_t kFixedMembers = 6;

bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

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
  info.selectedFileCount = JsonHelper::GetUInt64(root, CONFIG_SELECTED_FILE_COUNT, 0);
  info.downloadedFileCount = JsonHelper::GetUInt64(root, CONFIG_DOWNLOADED_FILE_COUNT, 0);
  info.downloadedDataSize = JsonHelper::GetUInt64(root, CONFIG_DOWNLOADED_DATA_SIZE, 0);
  info.downloadedFileSize = JsonHelper::GetUInt64(root, CONFIG_DOWNLOADED_FILE_SIZE, 0);
  info.mainKey = static_cast<uint32_t>(JsonHelper::GetUInt64(root, CONFIG_SMALL_FILE_MAIN_KEY, 0));
  if (root.size() < kFixedMembers) return true;
  const size_t last = root.size() - kFixedMembers;
  for (size_t i = 0; i <= last; ++i) {
    const std::string key = CONFIG_SUB_FILE_INFO + std::to_string(i);
    if (!root.isMember(key)) continue;
    const Json::Value& sub = root[key];
    if (!sub.isObject()) continue;
    // A negative size is no size.
    const int64_t size = JsonHelper::GetInt64(sub, CONFIG_SUB_FILE_SIZE, 0);
    info.subInfos.push_back(new SmallFileConfigEvents::SubInfo(
        size > 0 ? static_cast<uint64_t>(size) : 0, JsonHelper::GetString(sub, CONFIG_SUB_FILE_URL, ""),
        JsonHelper::GetString(sub, CONFIG_SUB_FILE_NAME, "")));
  }
  return true;
}

int32_t SmallFileTaskConfig::LoadConfig() {
  if (m_path.empty()) return 0;
  Json::Value root;
  int ret = JsonHelper::Load(m_path, root, true);
  if (ret == kBase64Failed || ret == kNotJson) ret = JsonHelper::Load(m_path, root, false);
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
  root[CONFIG_SELECTED_FILE_COUNT] = Json::UInt64(info.selectedFileCount);
  root[CONFIG_DOWNLOADED_FILE_COUNT] = Json::UInt64(info.downloadedFileCount);
  root[CONFIG_DOWNLOADED_DATA_SIZE] = Json::UInt64(info.downloadedDataSize);
  root[CONFIG_DOWNLOADED_FILE_SIZE] = Json::UInt64(info.downloadedFileSize);
  root[CONFIG_SMALL_FILE_MAIN_KEY] = Json::UInt(info.mainKey);
  for (size_t i = 0; i < info.subInfos.size(); ++i) {
    const SmallFileConfigEvents::SubInfo* s = info.subInfos[i];
    Json::Value sub(Json::objectValue);
    sub[CONFIG_SUB_FILE_URL] = s->url;
    sub[CONFIG_SUB_FILE_SIZE] = Json::UInt64(s->size);
    sub[CONFIG_SUB_FILE_NAME] = s->name;
    root[CONFIG_SUB_FILE_INFO + std::to_string(i)] = sub;
  }
  return root;
}

int32_t SmallFileTaskConfig::SaveConfig() {
  if (m_path.empty()) return 0;
  SmallFileConfigEvents::ConfigInfo info;
  if (m_events != nullptr) m_events->GetTaskConfigInfo(info);
  const int ret = JsonHelper::Save(m_path, ToJson(m_taskUrl, info), true, false);
  if (ret != 0) SLOG_ERROR(g_log, "save config failed, errcode: %s", eng_errCodeString(ret).c_str());
  return ret;
}

}  // namespace corvekit
