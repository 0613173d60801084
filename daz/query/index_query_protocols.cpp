#include "query/index_query_protocols.h"

#include <cinttypes>

#include "hub_client/hub_client.h"
#include "query/hub_clients_manager.h"
#include "dl_downloadlib/utility/hub_constants.h"
#include "utility/global_info.h"
#include "utility/pal_socket.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/url_secret_parts.h"
#include "utility/qj_errno.h"

namespace {

SLogId s_logId("IndexQuery");

std::string PeerId() {
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  return info != nullptr ? info->GetPeerid() : std::string();
}

std::string AppName() {
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  return info != nullptr ? info->GetAppName() : std::string();
}

uint32_t ProductFlag() {
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  return info != nullptr ? info->GetProductFlag() : 0x80000001u;
}

std::string Hex(const std::string& bytes, size_t maxDigits = std::string::npos) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (out.size() >= maxDigits) break;
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

uint32_t Len(const std::string& s) { return static_cast<uint32_t>(s.size()); }

// The common fields of a reply, through the client that carried it (which
// notes a parse error in its state) or, without one, the shared check.
int32_t CommonFields(IHubClient* client, const uint8_t*& data, int32_t& length, uint32_t expected,
                     PlainPackCommonField* out) {
  const int32_t bits = kParseFramingA | kParseRetryFields;
  if (client != nullptr)
    return client->ParsePlainPackCommonField(data, length, expected, out, bits);
  return ParsePlainPackCommonField(data, length, expected, out, bits);
}

}  // namespace

// --- Resource info ---------------------------------------------------------

namespace {

// The hub learns which file is asked for, never the origin's login: a URL
// goes out without its user information (its query, which names the file
// on many origins, stays).
std::string WithoutUserInfo(const std::string& url) {
  UrlSecretParts parts = UrlSecretParts::Split(url);
  if (!parts.hasAt) return url;
  parts.hasAt = false;
  parts.userInfo.clear();
  return parts.Join();
}

}  // namespace

void ProtocolQueryResInfo::SetQuerySimilarStatus(bool on) {
  if (on) {
    m_statusOption |= 1u;
  } else {
    m_statusOption &= ~1u;
  }
  SLOG_INFO(s_logId, "m_queryResourcesStatusOption %u", m_statusOption);
}

int32_t ProtocolQueryResInfo::SendQueryByUrl(const std::string& url, const std::string& refUrl,
                                             const std::string& fileName,
                                             const std::string& traceId) {
  m_byWhat = kIndexByUrl;
  m_param = QueryResInfoParam();
  m_param.flags = 0;
  m_param.url = WithoutUserInfo(url);
  m_param.refUrl = WithoutUserInfo(refUrl);
  m_param.fileName = fileName;
  m_param.traceId = traceId;
  m_param.resourceStatusOption = m_statusOption;
  const int32_t ret = Query(&m_param);
  if (ret != 0) {
    SLOG_WARN(s_logId, "ProtocolQueryResInfo::QueryByUrl Query failed, PtlId=[%llu] ret=[%d]",
              static_cast<unsigned long long>(GetProtocolId()), ret);
  }
  return ret;
}

int32_t ProtocolQueryResInfo::SendQueryByCid(const std::string& cid, const std::string& gcid,
                                             uint64_t fileSize, uint8_t queryType,
                                             const std::string& url, const std::string& originUrl,
                                             const std::string& refUrl, const std::string& fileName,
                                             const std::string& traceId) {
  m_byWhat = kIndexByCid;
  m_param = QueryResInfoParam();
  m_param.flags = 1;
  m_param.cid = cid;
  m_param.fileSize = fileSize;
  m_param.queryType = queryType;
  m_param.url = WithoutUserInfo(url);
  m_param.originUrl = WithoutUserInfo(originUrl);
  m_param.refUrl = WithoutUserInfo(refUrl);
  m_param.fileName = fileName;
  m_param.traceId = traceId;
  m_param.resourceStatusOption = m_statusOption;
  if (queryType != 1 && !gcid.empty()) {
    m_param.url = gcid;
    m_param.flags |= 4;
  }
  const int32_t ret = Query(&m_param);
  if (ret != 0) {
    SLOG_WARN(s_logId, "ProtocolQueryResInfo::QueryByCid Query failed, PtlId=[%llu] ret=[%d]",
              static_cast<unsigned long long>(GetProtocolId()), ret);
  }
  return ret;
}

int32_t ProtocolQueryResInfo::SetQueryParam(ProtocolParam* param) {
  const auto* p = static_cast<QueryResInfoParam*>(param);
  // Each query fills a record of its own: one the receiver still holds
  // stays as it was.
  m_response = new QueryResInfoResponse;
  const bool byCid = (p->flags & 1) != 0;
  const std::string block = BuildReserve6x();
  const std::string peerId = PeerId();
  const uint32_t resourceLength =
      byCid ? Len(p->cid) + Len(p->url) + Len(p->originUrl) + Len(p->refUrl) + 37
            : Len(p->url) + Len(p->originUrl) + Len(p->refUrl) + 24;
  const uint32_t bodyLength =
      resourceLength + Len(block) + Len(peerId) + Len(p->fileName) + Len(p->traceId) + 45;
  std::string package(bodyLength + 12, '\0');
  PackageHelper wh(package.data(), static_cast<int32_t>(package.size()));
  const uint32_t seq = GetQuerySeq();
  m_response->sequence = seq;
  PushFramingAHeader(wh, kVersion, seq, bodyLength, block, kCommand);
  wh.PushValue(p->flags);
  wh.PushValue(resourceLength);
  if (byCid) {
    wh.PushString(p->cid);
    wh.PushValue(p->fileSize);
  }
  wh.PushString(p->url);
  wh.PushValue(int32_t{-1});
  wh.PushString(p->originUrl);
  wh.PushValue(int32_t{-1});
  wh.PushString(p->refUrl);
  wh.PushValue(int32_t{-1});
  if (byCid) wh.PushValue(p->queryType);
  wh.PushString(peerId);
  wh.PushValue(pal_get_local_ip());
  wh.PushValue(GetQuerySeq());
  wh.PushValue(uint32_t{0});
  wh.PushValue(uint32_t{0xFFFFFFFFu});
  wh.PushValue(p->resourceStatusOption);
  wh.PushString(p->fileName);
  wh.PushString(p->traceId);
  if (wh.ErrorOccur() || wh.Remaining() != 0) {
    SLOG_ERROR(s_logId, "ProtocolQueryResInfo::SetQueryParam wh.ErrorOccur, PtlId=[%llu]",
               static_cast<unsigned long long>(GetProtocolId()));
    return QJ_ERR_RQ_PACK_PLAIN_ERROR;
  }
  SetPlainPack(std::move(package));
  return 0;
}

IHubClient* ProtocolQueryResInfo::GetHubClient() {
  const std::string host = HubHost("query_res_info_host", hubconst::kIndexHubHost);
  const uint16_t port = HubPort("query_res_info_port", hubconst::kIndexHubPort);
  AddHostStatInfo(host, hubconst::kIndexHubHost, "ProtocolQueryResInfoHost", "MSHUB");
  return HubClientsManager::get(HUB_TYPE_SHUB, host, port, GetProtocolId());
}

void ProtocolQueryResInfo::InitSetClient(IHubClient* client) {
  SetUpIndexHubClient(client, kVersion);
}

int32_t ProtocolQueryResInfo::ParseReply(const uint8_t* data, int32_t length, bool byCid,
                                         QueryResInfoResponse& out) {
  PackageHelper r(const_cast<uint8_t*>(data), length);
  r.PopString(out.cid);
  r.PopValue(out.fileSize);
  r.PopString(out.gcid);
  r.PopValue(out.gcidPartSize);
  r.PopValue(out.gcidLevel);
  r.PopString(out.bcid);
  r.PopValue(out.controlFlag);
  r.PopValue(out.svrSpeedThreshold);
  r.PopValue(out.pubFileSizeThreshold);
  r.PopValue(out.resType);
  r.PopValue(out.dspiderControlFlag);
  r.PopString(out.fileSuffix);
  r.PopValue(out.downloadStrategy);
  r.PopValue(out.isBcidExist);
  r.PopValue(out.resStatus);
  r.PopValue(out.errorCode);
  out.extraData.clear();
  if (r.Remaining() >= 4) r.PopString(out.extraData);
  if (r.Remaining() > 0) {
    SLOG_INFO(s_logId,
              "ProtocolQueryResInfo::ParsePlainPackage RemainSize invalid, RemainSize=[%d]",
              r.Remaining());
  }
  // Only the resource status can make an answer found by CID authoritative.
  if (byCid && out.gcidLevel == 100) out.gcidLevel = 90;
  out.byWhat = byCid ? kIndexByCid : kIndexByUrl;
  if (r.ErrorOccur()) {
    SLOG_WARN(s_logId, "ProtocolQueryResInfo::ParsePlainPackage ErrorOccur, RemainSize=[%d]",
              r.Remaining());
    return QJ_ERR_RQ_PACK_PLAIN_ERROR;
  }
  return 0;
}

void ProtocolQueryResInfo::OnPlainPackage(const uint8_t* data, uint32_t length) {
  const uint8_t* walk = data;
  int32_t remain = static_cast<int32_t>(length);
  PlainPackCommonField common;
  const int32_t ret = CommonFields(GetAttachedClient(), walk, remain, kCommand + 1, &common);
  if (ret == 0 && remain > 0) {
    if (!m_response) m_response = new QueryResInfoResponse;
    const int32_t parsed = ParseReply(walk, remain, m_byWhat == kIndexByCid, *m_response);
    if (parsed == 0) {
      SLOG_INFO(s_logId,
                "QUERY P2sp Index RESP TaskId=[%llu] PtlId=[%llu] ReportId=[%u] cmd=[2021] "
                "ver=[67] seq=[%u] "
                "len=[%u] cid=[%s] gcid=[%s] size=[%" PRIu64
                "] level=[%u] bcid=[%s] ctrl=[%u] status=[%u] "
                "strategy=[%u] err=[%u]",
                static_cast<unsigned long long>(m_taskId),
                static_cast<unsigned long long>(GetProtocolId()), GetReportID(),
                m_response->sequence, length, Hex(m_response->cid).c_str(),
                Hex(m_response->gcid).c_str(), m_response->fileSize, m_response->gcidLevel,
                Hex(m_response->bcid, 64).c_str(), m_response->controlFlag, m_response->resStatus,
                m_response->downloadStrategy, m_response->errorCode);
      PostQuerySuccess(m_response.get());
    } else {
      SLOG_WARN(
          s_logId,
          "ProtocolQueryResInfo::OnPlainPackage ParsePlainPackage failed, PtlId=[%llu] ret=[%d] "
          "sizeRemain=[%d]",
          static_cast<unsigned long long>(GetProtocolId()), parsed, remain);
      PostQueryFailed(parsed);
    }
    return;
  }
  if (common.retryType == 1 && common.retryValue != 0) {
    SetRetryAfter(static_cast<int32_t>(common.retryValue));
    SetRetryDelaySeconds(common.retryValue);
  }
  const int32_t code =
      ret == QJ_ERR_RQ_SERVER_FAILED_WITH_CODE ? -static_cast<int32_t>(common.retryType) : ret;
  SLOG_WARN(s_logId,
            "ProtocolQueryResInfo::OnPlainPackage ParsePlainPackCommonField failed, PtlId=[%llu] "
            "ret=[%d] "
            "errcode=[%d]",
            static_cast<unsigned long long>(GetProtocolId()), ret, code);
  PostQueryFailed(code);
}

// --- Block ids -------------------------------------------------------------

int32_t ProtocolQueryBcid::QueryBcid(const std::string& gcid, uint64_t fileSize) {
  m_param.gcid = gcid;
  m_param.fileSize = fileSize;
  return Query(&m_param);
}

int32_t ProtocolQueryBcid::SetQueryParam(ProtocolParam* param) {
  const auto* p = static_cast<QueryBcidParam*>(param);
  m_response = new QueryBcidResponse;
  const std::string block = BuildReserve6x();
  const std::string peerId = PeerId();
  const std::string appName = AppName();
  const uint32_t bodyLength = Len(peerId) + Len(p->gcid) + Len(appName) + Len(block) + 32;
  std::string package(bodyLength + 12, '\0');
  PackageHelper wh(package.data(), static_cast<int32_t>(package.size()));
  const uint32_t seq = GetQuerySeq();
  m_response->sequence = seq;
  PushFramingAHeader(wh, kVersion, seq, bodyLength, block, kCommand);
  wh.PushString(peerId);
  wh.PushString(p->gcid);
  wh.PushValue(p->fileSize);
  wh.PushString(appName);
  wh.PushValue(ProductFlag());
  SLOG_INFO(s_logId,
            "QueryBcidParam PtlId=[%llu] ReportId=[%u] cmd=[2003] ver=[60] seq=[%u] gcid=[%s] "
            "size=[%" PRIu64 "]",
            static_cast<unsigned long long>(GetProtocolId()), GetReportID(), seq,
            Hex(p->gcid).c_str(), p->fileSize);
  if (wh.ErrorOccur() || wh.Remaining() != 0) {
    SLOG_ERROR(s_logId, "ProtocolQueryBcid::SetQueryParam wh.ErrorOccur, PtlId=[%llu]",
               static_cast<unsigned long long>(GetProtocolId()));
    return QJ_ERR_RQ_PACK_PLAIN_ERROR;
  }
  SetPlainPack(std::move(package));
  return 0;
}

IHubClient* ProtocolQueryBcid::GetHubClient() {
  const std::string host = HubHost("query_bcid_host", hubconst::kIndexHubHost);
  const uint16_t port = HubPort("query_bcid_port", hubconst::kIndexHubPort);
  AddHostStatInfo(host, hubconst::kIndexHubHost, "ProtocolQueryBcidHost", "MSHUB");
  return HubClientsManager::get(HUB_TYPE_SHUB, host, port, GetProtocolId());
}

void ProtocolQueryBcid::InitSetClient(IHubClient* client) { SetUpIndexHubClient(client, kVersion); }

int32_t ProtocolQueryBcid::ParseReply(const uint8_t* data, int32_t length, QueryBcidResponse& out) {
  PackageHelper r(const_cast<uint8_t*>(data), length);
  r.PopString(out.gcid);
  r.PopString(out.bcid);
  if (r.Remaining() > 0) SLOG_INFO(s_logId, "sizeRemain=%d > 0", r.Remaining());
  SLOG_INFO(s_logId, "QueryBcidResponse gcid=[%s] bcid size=[%zu]", Hex(out.gcid).c_str(),
            out.bcid.size());
  return r.ErrorOccur() ? QJ_ERR_RQ_PACK_PLAIN_ERROR : 0;
}

void ProtocolQueryBcid::OnPlainPackage(const uint8_t* data, uint32_t length) {
  const uint8_t* walk = data;
  int32_t remain = static_cast<int32_t>(length);
  PlainPackCommonField common;
  int32_t ret = CommonFields(GetAttachedClient(), walk, remain, kCommand + 1, &common);
  if (ret == 0 && remain > 0) {
    if (!m_response) m_response = new QueryBcidResponse;
    ret = ParseReply(walk, remain, *m_response);
    if (ret == 0) {
      PostQuerySuccess(m_response.get());
      return;
    }
  }
  PostQueryFailed(ret);
}

IIndexQueryProtocolFactory* IndexQueryProtocolFactory::Engine() {
  static IndexQueryProtocolFactory factory;
  return &factory;
}
