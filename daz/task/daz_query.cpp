/*
 * Carries a size query from the daz thread to the query thread and its answer back.
 * reqQueryResInfo hands the URL and peer id to StartQueryResInfo; the static callback copies the
 * response into a message and posts it; the message then finds the live object through ms_pQuery
 * and calls respResInfoQuery, which fills the record for the callback.
 */
#include "task/daz_query.h"

#include <string.h>

#include "common/daz_thread_helper.h"
#include "common/query_interface.h"
#include "utility/slog.h"

namespace {
SLogId g_log("DAZ");

// Owns a copy of the text, since it runs after the callback that received the response has
// returned.
class ResInfoQueryMsg : public dazThreadHelper::Msg {
 public:
  ResInfoQueryMsg(unsigned long long id, int32_t errCode, uint64_t fileSize, const char* text)
      : m_id(id), m_errCode(errCode), m_fileSize(fileSize), m_text(text) {}
  void exec() override {
    // An answer may still be queued when the dazQuery is destroyed; it is then logged and dropped.
    if (!dazQuery::ms_pQuery) {
      SLOG_ERROR(g_log, "dazQuery::reqQueryResInfoCallback ms_pQuery is null, resInfoId=[%llu]",
                 m_id);
      return;
    }
    dazQuery::ms_pQuery->respResInfoQuery(m_id, (uint32_t)m_errCode, m_fileSize, m_text.c_str());
  }

 private:
  unsigned long long m_id;
  int32_t m_errCode;
  uint64_t m_fileSize;
  std::string m_text;
};
}  // namespace

dazQuery* dazQuery::ms_pQuery = nullptr;

dazQuery::dazQuery(void* owner) : m_owner(owner) {
  ms_pQuery = this;
  query_init();
}

dazQuery::~dazQuery() {
  query_uninit();
  ms_pQuery = nullptr;
}

int dazQuery::reqQueryResInfo(daz_query_callback callback, const std::string& url,
                              const std::string& peerId) {
  // A null callback keeps the one set before, which serves every later answer.
  if (callback) m_callback = callback;
  m_url = url;
  m_peerId = peerId;
  // The pointers refer to the members, not to the arguments. A URL of 17 bytes gives a
  // structLength of 41.
  TAGQueryResParam param{(uint32_t)m_url.size() + 24, (uint32_t)m_url.size(), m_url.data(),
                         (uint32_t)m_peerId.size(), m_peerId.data()};
  SLOG_DEBUG(g_log,
             "dazQuery::reqQueryResInfo  =========== Req Query ==========\n  structLength=[%u]\n  "
             "url=[%u]\n",
             param.structLength, param.urlLength);
  unsigned long long id = 0;
  int rc = StartQueryResInfo(&param, &reqQueryResInfoCallback, &id);
  if (rc != 0) {
    SLOG_WARN(g_log, "dazQuery::reqQueryResInfo StartQueryResInfo failed, err=[%d]", rc);
    return -1;
  }
  SLOG_DEBUG(g_log, "dazQuery::reqQueryResInfo end success resInfoId=[%llu]", id);
  return 1;
}

int dazQuery::reqQueryResInfoCallback(unsigned long long queryTaskId, void* response) {
  auto* r = static_cast<QueryResResponse*>(response);
  // strnlen stops at the array's end if the text fills it without a terminator.
  dazThreadHelper::MsgPtr msg(
      new ResInfoQueryMsg(queryTaskId, r->errCode, r->fileSize,
                          std::string(r->text, strnlen(r->text, sizeof(r->text))).c_str()));
  g_dazThreadHelper.POST(msg, __FILE__, __LINE__);
  return 0;
}

int dazQuery::respResInfoQuery(unsigned long long, uint32_t errCode, uint64_t fileSize,
                               const char* text) {
  SLOG_DEBUG(g_log, "dazQuery::respResInfoQuery: errCode=[%u], filesize=[%llu]", errCode,
             (unsigned long long)fileSize);
  daz_query_info info;
  // Zeroing first and copying one byte less than the array keeps url terminated.
  memset(&info, 0, sizeof(info));
  info.file_size = fileSize;
  strncpy(info.url, text ? text : "", sizeof(info.url) - 1);
  info.user_data = m_owner;
  if (m_callback) m_callback(&info);
  return 1;
}
