// FileListTask: what a task that downloads a list of files as one engine
// task (type 20) keeps and answers alike, whichever build's task it is (the
// adaptive task, the framework's small-file task): the request its
// sub-tasks carry, the list's stand-in URL and statistics key, the file and
// source-byte counters, the hub query's factory and token, and the request
// headers the host sets before the start.
//
// Engine main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data_pipe/http_request_message.h"
#include "data_pipe/key_value_collection.h"
#include "query/index_query_protocols.h"
#include "task_manager/task.h"
#include "utility/qj_errno.h"

class FileListTask : public Task {
 public:
  static constexpr int32_t kTaskType = 20;
  // The task's end when some file failed for good.
  static constexpr int32_t kNotAllFinished = QJ_ERR_NOT_ALL_FINISHED;

  // The URL parses and its scheme is http:// or https:// (any case).
  static bool IsUriSchemaSupport(const std::string& url);

  void SetProtocolFactory(IIndexQueryProtocolFactory* factory) { m_queryFactory = factory; }
  uint32_t GetRetryLimit() const { return m_retryLimit; }
  uint32_t GetMainKey() const { return m_mainKey; }
  uint64_t GetDownloadedFileCount() const { return m_downloadedFileCount; }

  // --- Task ---
  int32_t UnInitManager() override { return kOk; }
  int32_t SetFileNameLater(const char*, uint32_t) override { return kOk; }
  // Before the start only: Cookie, Referer and User-Agent (any case)
  // replace their part, any other header is added for every sub-task.
  int32_t SetHttpHeaderProperty(KeyValue<std::string, std::string>& pair) override;

 protected:
  // The retry limit comes from "uint32_hls_subtask_retry_time" (3).
  explicit FileListTask(uint64_t taskId);

  void StatText(const std::string& key, const std::string& value);
  void StatInt(const std::string& key, int64_t value, int add = 0);

  std::string m_user, m_password, m_cookie, m_refUrl, m_userAgent;
  std::vector<StrKeyValue> m_extraHeaders;
  std::string m_taskUrl;
  uint32_t m_mainKey = 0;
  uint32_t m_retryLimit = 3;
  uint64_t m_selectedFileCount = 0;
  uint64_t m_downloadedFileCount = 0;
  // Bytes of ended sub-tasks by source (origin, P2S, P2P) and their sum.
  uint64_t m_sourceBytes[3] = {0, 0, 0};
  uint64_t m_sourceBytesSum = 0;
  std::string m_token;
  IIndexQueryProtocolFactory* m_queryFactory = nullptr;
};
