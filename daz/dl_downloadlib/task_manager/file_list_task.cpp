/*
 * Keeps the request data and headers of a list download until its sub-tasks need them, and passes
 * statistics on under the task's report id.
 */
#include "task_manager/file_list_task.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

#include "utility/uri.h"
#include "task_manager/file_list_task_util.h"
#include "task_stat/task_stat_module.h"

FileListTask::FileListTask(uint64_t taskId) : Task(taskId, kTaskType) {
  m_retryLimit = file_list_task::SettingU32("hls", "uint32_hls_subtask_retry_time", 3);
}

bool FileListTask::IsUriSchemaSupport(const std::string& url) {
  Uri uri;
  if (!Uri::ParseUrl(url, uri)) return false;
  std::string scheme = uri.schema();
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme == "http://" || scheme == "https://";
}

int32_t FileListTask::SetHttpHeaderProperty(KeyValue<std::string, std::string>& pair) {
  // Headers are taken only while idle; the other states map to their own refusal codes.
  switch (m_status) {
    case QJ_TASK_IDLE:
      break;
    case QJ_TASK_RUNNING:
      return QJ_API_TASK_RUNNING;
    case QJ_TASK_STOPPED:
      return QJ_API_TASK_STOPPED;
    default:
      return QJ_API_TASK_FINISHED;
  }
  if (strcasecmp(pair.key.c_str(), "Cookie") == 0) {
    m_cookie = pair.value;
  } else if (strcasecmp(pair.key.c_str(), "Referer") == 0) {
    m_refUrl = pair.value;
  } else if (strcasecmp(pair.key.c_str(), "User-Agent") == 0) {
    m_userAgent = pair.value;
  } else {
    // Appended without a duplicate check: sending the same extra header twice keeps both.
    m_extraHeaders.push_back(pair);
  }
  return kOk;
}

void FileListTask::StatText(const std::string& key, const std::string& value) {
  // Without a statistics module the value is dropped silently.
  if (auto* s = file_list_task::Stats()) s->AddTaskStatInfo(m_reportId, key, value);
}

void FileListTask::StatInt(const std::string& key, int64_t value, int add) {
  if (auto* s = file_list_task::Stats()) s->AddTaskStatInfo(m_reportId, key, value, add);
}
