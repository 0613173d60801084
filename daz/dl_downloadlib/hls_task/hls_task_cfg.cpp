/*
 * Keeps a task's progress totals in one small file and hands them back to the task that continues
 * it. InitConfig must come first, since it sets the path, URL and events object that loading,
 * saving and deleting work with. Totals travel through HLSConfigEvents in both directions, and a
 * load reaches the events only after the file has been read and its URL accepted.
 */
#include "hls_task/hls_task_cfg.h"

#include <sys/stat.h>
#include <unistd.h>

#include <json/value.h>

#include <atomic>

#include "data_pipe/http_log_text.h"
#include "utility/config_url.h"
#include "utility/err_names.h"
#include "utility/json_helper.h"
#include "utility/qj_errno.h"
#include "utility/slog.h"

const char* const CONFIG_NAME = "hls.cfg";
const char* const CONFIG_MAGIC = "task_url";
const char* const CONFIG_SELECTED_BANDWIDTH = "selected_bandwidth";
const char* const CONFIG_SELECTED_FILE_COUNT = "selected_file_count";
const char* const CONFIG_DOWNLOADED_FILE_COUNT = "downloaded_file_count";
const char* const CONFIG_DOWNLOADED_DATA_SIZE = "downloaded_data_size";
const char* const CONFIG_DOWNLOADED_FILE_SIZE = "downloaded_file_size";
const char* const CONFIG_DOWNLOADED_DURATION = "downloaded_duration";

static SLogId g_log_id("hls_task_cfg");

namespace {

// One switch for the whole process, shared by all HLSTaskConfig objects; being atomic, it may be
// set from another thread.
std::atomic<bool> g_keepsDuration{true};

bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

}  // namespace

int32_t HLSTaskConfig::InitConfig(bool discard, uint32_t reportId, const std::string& taskUrl,
                                  const std::string& taskDirectory, HLSConfigEvents* events) {
  m_reportId = reportId;
  m_taskUrl = taskUrl;
  // Joined without a separator: "/t/" gives "/t/hls.cfg".
  m_path = taskDirectory + CONFIG_NAME;
  // Not owned; it must outlive later loads and saves. Null is allowed.
  m_events = events;
  if (!FileExists(m_path)) return 0;
  if (!discard) return LoadConfig();
  ::unlink(m_path.c_str());
  return 0;
}

int32_t HLSTaskConfig::LoadConfig() {
  Json::Value root;
  int32_t rc = JsonHelper::Load(m_path, root, true);
  // Just these two codes lead to a second read without Base64; other errors return at once. If the
  // second read fails too, its code is the one reported.
  if (rc == QJ_ERR_BASE64_PARSE_FAIL || rc == QJ_ERR_CFG_RESOLVE) {
    rc = JsonHelper::Load(m_path, root, false);  // an older plain file
  }
  if (rc != 0) {
    SLOG_ERROR(g_log_id, "load config failed, path: %s, errcode: %s", m_path.c_str(),
               eng_errCodeString(rc).c_str());
    return rc;
  }
  const std::string magic = JsonHelper::GetString(root, CONFIG_MAGIC, "");
  // A mismatch returns before the events are called, so the task's totals stay as they were. The
  // path is kept, and the next SaveConfig replaces the other URL's file.
  if (!config_url::Matches(magic, m_taskUrl)) {
    SLOG_ERROR(g_log_id, "config magic did not match, magicWord: %s, task url %s",
               UrlForLog(magic).c_str(), UrlForLog(m_taskUrl).c_str());
    return kHlsConfigMagicMismatch;
  }
  if (m_events != nullptr) {
    m_events->SetTaskSummaryInfo(
        JsonHelper::GetUInt64(root, CONFIG_SELECTED_BANDWIDTH, 0),
        JsonHelper::GetUInt64(root, CONFIG_SELECTED_FILE_COUNT, 0),
        JsonHelper::GetUInt64(root, CONFIG_DOWNLOADED_FILE_COUNT, 0),
        JsonHelper::GetUInt64(root, CONFIG_DOWNLOADED_DATA_SIZE, 0),
        JsonHelper::GetUInt64(root, CONFIG_DOWNLOADED_FILE_SIZE, 0),
        KeepsDuration() ? JsonHelper::GetDouble(root, CONFIG_DOWNLOADED_DURATION, 0) : 0);
  }
  return 0;
}

int32_t HLSTaskConfig::SaveConfig() {
  uint64_t bandwidth = 0, selected = 0, downloaded = 0, dataSize = 0, fileSize = 0;
  double duration = 0;
  // Without events the file is still written, with totals of 0.
  if (m_events != nullptr) {
    m_events->GetTaskSummaryInfo(bandwidth, selected, downloaded, dataSize, fileSize, duration);
  }
  Json::Value root(Json::objectValue);
  root[CONFIG_MAGIC] = config_url::Record(m_taskUrl);  // tells the playlist without its tokens
  root[CONFIG_SELECTED_BANDWIDTH] = Json::UInt64(bandwidth);
  root[CONFIG_SELECTED_FILE_COUNT] = Json::UInt64(selected);
  root[CONFIG_DOWNLOADED_FILE_COUNT] = Json::UInt64(downloaded);
  root[CONFIG_DOWNLOADED_DATA_SIZE] = Json::UInt64(dataSize);
  root[CONFIG_DOWNLOADED_FILE_SIZE] = Json::UInt64(fileSize);
  if (KeepsDuration()) root[CONFIG_DOWNLOADED_DURATION] = duration;
  int32_t rc = JsonHelper::Save(m_path, root, true, false);
  if (rc != 0) {
    SLOG_ERROR(g_log_id, "save config failed, errcode: %s", eng_errCodeString(rc).c_str());
  }
  return rc;
}

void HLSTaskConfig::SetKeepsDuration(bool keep) { g_keepsDuration = keep; }

bool HLSTaskConfig::KeepsDuration() { return g_keepsDuration.load(); }

void HLSTaskConfig::DeleteConfig() {
  // An object that never saw InitConfig has an empty path, which FileExists reports as absent.
  if (FileExists(m_path)) ::unlink(m_path.c_str());
}
