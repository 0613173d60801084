// File name advice: while a task has no definite name, its quick-info record
// holds the best name and content type found so far with a weight saying
// how far they are trusted. URLs, redirects and response headers propose
// names; a proposal replaces the current one only at a high enough weight,
// and the record settles once the weight is high enough and the size known.
// On the same header path a compact report of response headers is gathered
// for one task type.
#include "data_manager/p2sp_data_manager.h"
#include "utility/http_content_type.h"
#include "data_pipe/http_log_text.h"
#include "http_pipe/http_resource.h"
#include "data_pipe/http_response_header.h"
#include "utility/uri.h"
#include "utility/url_util.h"
#include "resource/resource.h"
#include "utility/setting.h"
#include "data_manager/task_url_quick_info.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/qj_errno.h"

namespace {

SLogId s_logId("P2spDataManager");

constexpr int kStateSought = 1;
constexpr int kStateSettled = 2;
constexpr int kWeightScriptOrPage = 10;
constexpr int kSettleWeight = 40;
constexpr size_t kShortestUrl = 7;
constexpr uint32_t kHeaderReportTaskType = 13;
constexpr int kResultRedirected = QJ_ERR_REDIRECTED;
constexpr int kResultRedirectedPermanent = QJ_ERR_REDIRECTED_TEMPORARY;

void FillContentType(TaskUrlQuickInfo& info) {
  if (info.contentType.empty()) {
    info.contentType = http_content_type::get_content_type_by_name(info.fileName);
  }
}

}  // namespace

void P2spDataManager::SetOriginalUrl(const std::string& url) {
  m_file->m_url = url;
  if (m_quickInfo != nullptr) TryGetFileNameBy(url, 10);
}

void P2spDataManager::TryGetFileNameBy(const std::string& url, int bonus) {
  SLOG_INFO(s_logId, "TryGetFileNameBy,ReportId=%u,bonus=%d,url=%s", m_reportId, bonus,
            UrlForLog(url).c_str());
  if (m_quickInfo == nullptr || m_quickInfo->state != kStateSought) return;
  if (url.size() < kShortestUrl) return;
  std::string name;
  int weight = url::GetFileNameByUrl(url, name);
  SLOG_INFO(s_logId, "ByUrl,ReportId=%u,name=%s,weight=%d", m_reportId, name.c_str(), weight);
  if (name.empty()) return;
  std::string type = http_content_type::get_content_type_by_name(name);
  // A page or a script names the link, seldom the file behind it.
  if (type == "text/html" || type == "text/script") weight = kWeightScriptOrPage;
  int total = weight + bonus;
  if (total < m_quickInfo->weight) return;
  m_quickInfo->weight = total;
  m_quickInfo->fileName = name;
  m_quickInfo->contentType = type;
  if (m_quickInfo->weight > kSettleWeight && m_quickInfo->sizeKnown) {
    m_quickInfo->state = kStateSettled;
  }
}

bool P2spDataManager::HandleAdviceNameWithType(const std::string& name,
                                               const std::string& contentType, bool fromOrigin) {
  if (m_quickInfo == nullptr || contentType.empty()) return false;
  std::string current = m_quickInfo->fileName;
  size_t dot = current.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : current.substr(dot);
  std::string ft = http_content_type::get_file_type(contentType);
  const bool usableFt = !ft.empty() && ft != ".FUZZY_TYPE";
  int w = 0;
  std::string edited = current;
  if (!ext.empty() && http_content_type::get_content_type(ext) == contentType) {
    w = fromOrigin ? 80 : 50;
  } else if (!ext.empty()) {
    w = fromOrigin ? 70 : 20;
    if (usableFt) edited = current.substr(0, dot) + ft;
  } else if (ft.empty()) {
    w = 20;
  } else {
    w = fromOrigin ? 70 : 40;
    if (usableFt) edited = current + ft;
  }
  // A tie keeps the current advice.
  if (w <= m_quickInfo->weight) return false;
  if (!name.empty()) {
    m_quickInfo->fileName = name;
    m_quickInfo->contentType = contentType;
  } else {
    m_quickInfo->fileName = edited;
  }
  m_quickInfo->weight = w;
  return true;
}

void P2spDataManager::OnHttpGetHeader(HttpResource* res, int httpStatus, int result,
                                      RCPtr<HttpResponseHeader> header) {
  if (res == nullptr) return;
  const bool fromOrigin = res->m_resComeFrom == RCF_ORIGIN;
  bool report = false;
  if (const Setting* setting = SingletonEx<Setting>::GetInstance()) {
    report = setting->GetBool("download_play", "b_report_http_responds", false);
  }
  if (result != 0 && report && res->m_resComeFrom == RCF_MIRROR && m_indexInfo != nullptr &&
      m_indexInfo->GetTaskType() == kHeaderReportTaskType) {
    ReportHttpRespondsHeader(res, httpStatus, result, header);
  }

  if (m_quickInfo == nullptr) return;
  if (m_quickInfo->state != kStateSought && !(fromOrigin && m_quickInfo->state != 0)) return;
  if (httpStatus == 200 || httpStatus == 206) {
    uint64_t target = 0;
    if (m_file->m_fileSize != ~0ULL && res->GetResTargetSize(target) &&
        target != m_file->m_fileSize) {
      return;  // the resource serves another file
    }
    std::string name = header.get() != nullptr ? header->file_name() : std::string();
    std::string type = header.get() != nullptr ? header->content_type() : std::string();
    bool taken = HandleAdviceNameWithType(name, type, fromOrigin);
    if (!taken && !fromOrigin && res->current_uri() == res->initial_uri()) {
      TryGetFileNameBy(res->GetInitUrl(), -5);
    }
    if (m_quickInfo->sizeKnown && m_quickInfo->weight > (fromOrigin ? 0 : 50)) {
      m_quickInfo->state = kStateSettled;
      FillContentType(*m_quickInfo);
    }
    return;
  }
  if ((result == kResultRedirected || result == kResultRedirectedPermanent) &&
      header.get() != nullptr) {
    TryGetFileNameBy(header->Location(), fromOrigin ? 10 : -10);
  }
}

void P2spDataManager::ReportHttpRespondsHeader(HttpResource* res, int httpStatus, int result,
                                               RCPtr<HttpResponseHeader> header) {
  auto value = [&](const char* name) {
    return header.get() != nullptr ? header->GetValuebyName(name) : std::string();
  };
  std::string piece = std::to_string(httpStatus) + ";" + std::to_string(result) + ";" +
                      value("Content-Range") + ";" + value("Transfer-Encoding") + ";" +
                      value("Content-Length") + ";" + res->GetResourceId() + ";" + "|";
  // A piece that does not fit is dropped whole; a later, shorter one may.
  if (m_httpHeaderReport.size() + piece.size() <= kHttpHeaderReportMax) m_httpHeaderReport += piece;
}

void P2spDataManager::OnUrlQuickInfoGetFileSize(uint64_t size) {
  (void)size;
  if (m_quickInfo == nullptr) return;
  m_quickInfo->sizeKnown = true;
  if (m_quickInfo->weight > kSettleWeight) {
    m_quickInfo->state = kStateSettled;
    FillContentType(*m_quickInfo);
  }
}
