#include "resource_builder/resource_builder.h"

#include "http_pipe/ftp_resource.h"
#include "data_pipe/http_log_text.h"
#include "http_pipe/http_resource.h"
#include "utility/pal_socket.h"
#include "utility/slog.h"

namespace {
SLogId s_logId("ResourceBuilder");

// Parses a source's URL; a text that is no URL is logged and refused.
bool ParseSourceUrl(const std::string& url, Uri& uri) {
  if (Uri::ParseUrl(url, uri)) return true;
  SLOG_WARN(s_logId, "url formate error %s", UrlForLog(url).c_str());
  return false;
}
}  // namespace

IResource* ResourceBuilder::BuildServerResource(const std::string& url, const std::string& refUrl,
                                                const std::string& cookie,
                                                const std::string& userName,
                                                const std::string& password,
                                                const std::string& userAgent,
                                                std::vector<StrKeyValue>& headers) {
  Uri uri;
  if (!ParseSourceUrl(url, uri)) return nullptr;
  if (!userName.empty()) {
    uri.set_user(userName);
    uri.set_password(password);
  }
  const std::string& scheme = uri.schema();
  IResource* res = nullptr;
  HttpResource* http = nullptr;
  if (scheme == "http://" || scheme == "https://") {
    http = new HttpResource(m_memoryManager, m_dataWriter, m_speedInjector, uri, m_events);
    res = http;
  } else if (scheme == "ftp://" || scheme == "ftps://") {
    // Refuses ftps:// (no FTPS yet: login and data would go in the clear).
    res = FtpResource::Create(m_memoryManager, m_dataWriter, m_speedInjector, uri, m_events);
    if (res == nullptr) return nullptr;
  } else {
    SLOG_WARN(s_logId, "Error Res Url : %s", UrlForLog(uri).c_str());
    return nullptr;
  }
  if (http != nullptr) {
    http->SetCookie(cookie);
    Uri referer;
    if (!Uri::ParseUrl(refUrl, referer) || refUrl.empty()) {
      SLOG_WARN(s_logId, "AddServerResource invalid refUrl=%s", UrlForLog(refUrl).c_str());
      referer = Uri();
    }
    http->m_refererUri = referer;
    if (referer.port() != 0) http->m_savedRefererUri = referer;
    http->m_strUserAgent = userAgent;
    http->m_customHeaders = headers;
  }
  SLOG_INFO(s_logId, "res mgr: %p, res: %p %s", static_cast<void*>(this), static_cast<void*>(res),
            res->GetResourceId().c_str());
  // A literal address ranks below a host name; an IPv6 literal keeps its
  // brackets in the URL's host.
  std::string host = uri.host();
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  if (http != nullptr && !pal_is_domain(host.c_str())) res->m_weight -= 10;
  return res;
}

QstpResource* ResourceBuilder::BuildQSTPResource(const std::string& url) {
  Uri uri;
  if (!ParseSourceUrl(url, uri)) return nullptr;
  auto* res = new QstpResource(m_memoryManager, m_dataWriter, m_speedInjector, url, uri, m_events);
  SLOG_INFO(s_logId, "res mgr: %p, res: %p %s", static_cast<void*>(this), static_cast<void*>(res),
            UrlForLog(url).c_str());
  return res;
}

P2pResource* ResourceBuilder::BuildP2pResource(P2PResourceInfo* info, uint32_t kind,
                                               const std::string& gcid, uint64_t fileSize,
                                               ResourceExtraData* extra, uint64_t value,
                                               RelayPeerManager* relays) {
  if (info == nullptr) return nullptr;
  P2P_RESOURCE record;
  record.peerId = info->peerId.substr(0, 16);
  record.contentId = gcid.substr(0, 20);
  record.fileSize = fileSize;
  record.capabilityFlag = info->capabilityFlag;
  record.ipv4 = info->ipv4;
  record.ipv6 = info->ipv6;
  record.tcpPortV4 = info->tcpPortV4;
  record.udpPortV4 = info->udpPortV4;
  record.tcpPortV6 = info->tcpPortV6;
  record.udpPortV6 = info->udpPortV6;
  record.filePos = info->filePos;
  record.filePosLen = info->filePosLen;
  record.extraData = extra;
  record.value = value;
  record.resComeFrom = kind;
  record.dcdnPeerType = info->dcdnPeerType;
  record.phubPeerSubType = info->phubPeerSubType;
  record.resLevel = info->resLevel;
  record.resPriority = info->resPriority;
  record.levelStrategyLevel = info->strategyFlag;
  record.hubType = info->hubType;
  record.peerFlag = info->peerFlag;
  record.family = 2;
  if (record.peerId.size() < 16) return nullptr;
  auto* res =
      new P2pResource(m_memoryManager, m_dataWriter, m_speedInjector, relays, record, m_events);
  res->m_peerId = record.peerId;
  res->m_strategyFlag = record.levelStrategyLevel;
  SLOG_INFO(s_logId, "res mgr: %p, res: %p %s comefrom:%d", static_cast<void*>(this),
            static_cast<void*>(res), res->GetResourceId().c_str(), static_cast<int>(kind));
  return res;
}

P2pResource* ResourceBuilder::BuildP2pResource(P2PResourceInfo* info, uint32_t kind,
                                               const std::string& gcid, uint64_t fileSize,
                                               const std::string& jmpKey,
                                               const std::string& vipCdnAuth, uint64_t value,
                                               RelayPeerManager* relays) {
  if (info == nullptr || info->peerId.size() != 16) return nullptr;
  P2pResource* res = BuildP2pResource(info, kind, gcid, fileSize, nullptr, value, relays);
  if (res == nullptr) return nullptr;
  if (!jmpKey.empty()) res->SetJmpKey(jmpKey);
  if (!vipCdnAuth.empty()) res->SetVipCdnAuth(vipCdnAuth);
  return res;
}

bool ResourceBuilder::P2pResourceFilter(P2P_RESOURCE* peer) {
  return peer == nullptr || peer->peerId.size() != 16;
}
