// The packages of the reports a P2SP task sends: the index report hub's
// insert, vote, URL-change and quality reports (framing A), the peer hub's
// held-resource insert (framing B) and the two invalid-peer reports.
#include <algorithm>

#include "hub_client/hub_client.h"
#include "qj_stat/stat_appid.h"
#include "query/hub_clients_manager.h"
#include "dl_downloadlib/utility/hub_constants.h"
#include "query/hub_messages.h"
#include "query/hub_package.h"
#include "query/p2sp_hub_commands.h"
#include "utility/global_info.h"
#include "utility/pal_number_hex.h"
#include "utility/pal_socket.h"
#include "utility/permission_control.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/qj_errno.h"

namespace {

SLogId s_logId("ReportCommands");

constexpr uint32_t kReportVersion = 61;
constexpr uint32_t kInsertRcVersion = 70;
constexpr uint8_t kInsertRcCommand = 55;
constexpr uint32_t kInvalidPeerVersion = 70;
constexpr uint8_t kInvalidPeerCommand = 21;
constexpr uint8_t kInvalidPeerIpv6Command = 19;
constexpr size_t kMaxQualityEntries = 5;
constexpr size_t kMaxChangeEntries = 10;
constexpr size_t kMaxInsertRanges = 128;
constexpr int32_t kNoCodePage = -1;

std::string PeerId() {
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  return info != nullptr ? info->GetPeerid() : std::string();
}

uint32_t ProductFlag() {
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  return info != nullptr ? info->GetProductFlag() : 0x80000001u;
}

std::string AppIdText() {
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  return std::to_string(info != nullptr ? qj_stat_get_appid(info->GetAppKey().c_str()) : 0);
}

// The report hub's reply: 0 success; a refusal with a retry type is posted
// as the negative type; every other check failure as it stands. Returns
// the check's result.
int32_t PostReportReply(IHubProtocol* self, const uint8_t* data, uint32_t length,
                        uint16_t expected) {
  const uint8_t* walk = data;
  int32_t remain = static_cast<int32_t>(length);
  PlainPackCommonField common;
  const int32_t bits = kParseFramingA | kParseRetryFields;
  const int32_t ret =
      ReplyCommonFields(self->GetAttachedClient(), walk, remain, expected, &common, bits);
  if (ret == 0) {
    self->PostQuerySuccess(nullptr);
  } else if (ret == QJ_ERR_RQ_SERVER_FAILED_WITH_CODE) {
    self->PostQueryFailed(-static_cast<int32_t>(common.retryType));
  } else {
    self->PostQueryFailed(ret);
  }
  return ret;
}

void SetUpReportClient(IHubClient* client) {
  client->SetParam(HUB_PARAM_PACKAGE_KEY, 1);
  client->SetParam(HUB_PARAM_RSA_KEY_WRAP, 0);
  client->SetParam(HUB_PARAM_PROTOCOL_VERSION, kReportVersion);
}

bool Finish(PackageHelper& wh) { return !wh.ErrorOccur() && wh.Remaining() == 0; }

// A report hub package (framing A, the client block in its header) of
// bodyLength bytes after the first 12: fill writes the fields after the
// header. 115016 (package left empty) unless they fill it exactly.
template <class Fill>
int32_t ReportPackage(uint32_t seq, size_t bodyLength, const std::string& block, uint16_t command,
                      std::string& package, Fill fill) {
  std::string out(bodyLength + 12, '\0');
  PackageHelper wh(out.data(), static_cast<int32_t>(out.size()));
  PushFramingAHeader(wh, kReportVersion, seq, static_cast<uint32_t>(bodyLength), block, command);
  fill(wh);
  if (!Finish(wh)) return QJ_ERR_RQ_PACK_PLAIN_ERROR;
  package = std::move(out);
  return 0;
}

}  // namespace

// --- ReportChg2 (2009/2010) ---

int32_t ProtocolReportChg2::ReportChg2(const std::vector<UrlChangeInfo>& list,
                                       const std::string& cid, uint64_t fileSize,
                                       const std::string& gcid) {
  m_param.list.assign(list.begin(), list.begin() + std::min(list.size(), kMaxChangeEntries));
  m_param.cid = cid;
  m_param.fileSize = fileSize;
  m_param.gcid = gcid;
  return Query(&m_param);
}

int32_t ProtocolReportChg2::SetQueryParam(ProtocolParam* param) {
  const auto* p = static_cast<ReportChg2Param*>(param);
  const std::string block = BuildReserve6x(), peerId = PeerId(), appId = AppIdText();
  size_t bodyLength =
      40 + peerId.size() + p->cid.size() + p->gcid.size() + appId.size() + block.size();
  for (const UrlChangeInfo& e : p->list) {
    bodyLength += 29 + e.downUrl.size() + e.referrerUrl.size() + e.originUrl.size();
  }
  std::string package;
  const int32_t ret =
      ReportPackage(GetQuerySeq(), bodyLength, block, 2009, package, [&](PackageHelper& wh) {
        wh.PushString(peerId);
        wh.PushValue(static_cast<uint32_t>(p->list.size()));
        for (const UrlChangeInfo& e : p->list) {
          wh.PushValue(static_cast<uint32_t>(25 + e.downUrl.size() + e.referrerUrl.size() +
                                             e.originUrl.size()));
          wh.PushString(e.downUrl);
          wh.PushValue(kNoCodePage);
          wh.PushString(e.referrerUrl);
          wh.PushValue(kNoCodePage);
          wh.PushValue(e.urlFlag);
          wh.PushString(e.originUrl);
          wh.PushValue(kNoCodePage);
        }
        wh.PushString(p->cid);
        wh.PushValue(p->fileSize);
        wh.PushString(p->gcid);
        wh.PushString(appId);
        wh.PushValue(ProductFlag());
      });
  if (ret != 0) return ret;
  SLOG_INFO(s_logId, "ReportChg2 PtlId=[%llu] count=[%zu] fileSize=[%llu]",
            static_cast<unsigned long long>(GetProtocolId()), p->list.size(),
            static_cast<unsigned long long>(p->fileSize));
  SetPlainPack(std::move(package));
  return 0;
}

IHubClient* ProtocolReportChg2::GetHubClient() {
  return HubClientsManager::get(HUB_TYPE_SHUB,
                                HubHost("report_insert_res_host", hubconst::kIndexHubHost),
                                HubPort("report_insert_res_port", 80), GetProtocolId());
}

void ProtocolReportChg2::InitSetClient(IHubClient* client) { SetUpReportClient(client); }

void ProtocolReportChg2::OnPlainPackage(const uint8_t* data, uint32_t length) {
  PostReportReply(this, data, length, 2010);
}

// --- ReportRcQuality (3019/3020) ---

int32_t ProtocolReportRcQuality::ReportRcQuality(uint32_t elapsedMs, uint64_t fileSize,
                                                 const std::string& cid, const std::string& gcid,
                                                 const std::vector<UseUrlInfo>& list,
                                                 uint32_t reserved) {
  m_param.elapsedMs = elapsedMs;
  m_param.fileSize = fileSize;
  m_param.cid = cid;
  m_param.gcid = gcid;
  m_param.list.assign(list.begin(), list.begin() + std::min(list.size(), kMaxQualityEntries));
  m_param.reserved = reserved;
  return Query(&m_param);
}

int32_t ProtocolReportRcQuality::SetQueryParam(ProtocolParam* param) {
  const auto* p = static_cast<ReportRcQualityParam*>(param);
  const std::string block = BuildReserve6x(), peerId = PeerId(), appId = AppIdText();
  size_t bodyLength =
      48 + peerId.size() + p->cid.size() + p->gcid.size() + appId.size() + block.size();
  for (const UseUrlInfo& e : p->list) {
    bodyLength +=
        44 + e.beforeRedirectUrl.size() + e.afterRedirectUrl.size() + e.referrerUrl.size();
  }
  std::string package;
  const int32_t ret =
      ReportPackage(GetQuerySeq(), bodyLength, block, 3019, package, [&](PackageHelper& wh) {
        wh.PushString(peerId);
        wh.PushValue(p->elapsedMs);
        wh.PushValue(p->fileSize);
        wh.PushString(p->cid);
        wh.PushString(p->gcid);
        wh.PushValue(static_cast<uint32_t>(p->list.size()));
        for (const UseUrlInfo& e : p->list) {
          wh.PushValue(static_cast<uint32_t>(40 + e.beforeRedirectUrl.size() +
                                             e.afterRedirectUrl.size() + e.referrerUrl.size()));
          wh.PushString(e.beforeRedirectUrl);
          wh.PushValue(kNoCodePage);
          wh.PushString(e.afterRedirectUrl);
          wh.PushValue(kNoCodePage);
          wh.PushString(e.referrerUrl);
          wh.PushValue(kNoCodePage);
          wh.PushValue(e.recvBytes);
          wh.PushValue(e.pipeAliveMs);
          wh.PushValue(e.avgConnectTime);
        }
        wh.PushValue(p->reserved);
        wh.PushString(appId);
        wh.PushValue(ProductFlag());
      });
  if (ret != 0) return ret;
  SLOG_INFO(s_logId, "ReportRcQuality PtlId=[%llu] count=[%zu] totalDownloadTime=[%u]",
            static_cast<unsigned long long>(GetProtocolId()), p->list.size(), p->elapsedMs);
  SetPlainPack(std::move(package));
  return 0;
}

IHubClient* ProtocolReportRcQuality::GetHubClient() {
  return HubClientsManager::get(HUB_TYPE_SHUB,
                                HubHost("report_insert_res_host", hubconst::kIndexHubHost),
                                HubPort("report_insert_res_port", 80), GetProtocolId());
}

void ProtocolReportRcQuality::InitSetClient(IHubClient* client) { SetUpReportClient(client); }

void ProtocolReportRcQuality::OnPlainPackage(const uint8_t* data, uint32_t length) {
  PostReportReply(this, data, length, 3020);
}

// --- ReportInsertRes (2005/2006) ---

int32_t ProtocolReportInsertRes::ReportInsertRes(const std::string& url, const std::string& refUrl,
                                                 const std::string& redirectUrl,
                                                 const std::string& suffix, const std::string& gcid,
                                                 const std::string& cid, uint64_t fileSize,
                                                 uint32_t blockSize, const std::string& bcid,
                                                 uint32_t insertCourse, uint32_t gcidLevel,
                                                 bool originNoData) {
  m_param.url = url;
  m_param.refUrl = refUrl;
  m_param.redirectUrl = redirectUrl;
  m_param.suffix = suffix;
  m_param.gcid = gcid;
  m_param.cid = cid;
  m_param.fileSize = fileSize;
  m_param.blockSize = blockSize;
  m_param.bcid = bcid;
  m_param.insertCourse = insertCourse;
  m_param.gcidLevel = gcidLevel;
  m_param.originNoData = originNoData;
  return Query(&m_param);
}

int32_t ProtocolReportInsertRes::SetQueryParam(ProtocolParam* param) {
  const auto* p = static_cast<ReportInsertResParam*>(param);
  const std::string block = BuildReserve6x(), peerId = PeerId();
  const size_t bodyLength = 85 + peerId.size() + p->url.size() + p->refUrl.size() +
                            p->redirectUrl.size() + p->cid.size() + p->gcid.size() +
                            p->bcid.size() + p->suffix.size() + block.size();
  std::string package;
  const int32_t ret =
      ReportPackage(GetQuerySeq(), bodyLength, block, 2005, package, [&](PackageHelper& wh) {
        wh.PushString(peerId);
        wh.PushString(p->url);
        wh.PushValue(kNoCodePage);
        wh.PushString(p->refUrl);
        wh.PushValue(kNoCodePage);
        wh.PushString(p->redirectUrl);
        wh.PushValue(kNoCodePage);
        wh.PushValue(p->fileSize);
        wh.PushString(p->cid);
        wh.PushString(p->gcid);
        wh.PushValue(p->gcidLevel);
        wh.PushValue(p->blockSize);
        wh.PushString(p->bcid);
        wh.PushString(p->suffix);
        wh.PushValue(uint32_t{p->originNoData ? 1u : 0u});
        wh.PushValue(uint8_t{0});
        wh.PushValue(pal_get_local_ip());
        wh.PushValue(uint32_t{0});
        wh.PushValue(p->insertCourse);
      });
  if (ret != 0) return ret;
  SetPlainPack(std::move(package));
  return 0;
}

IHubClient* ProtocolReportInsertRes::GetHubClient() {
  const std::string def = hubconst::kIndexHubHost;
  const std::string host = HubHost("report_insert_res_host", def);
  AddHostStatInfo(host, def, "ProtocolReportInsertResHost", "MSHUB");
  return HubClientsManager::get(HUB_TYPE_SHUB, host, HubPort("report_insert_res_port", 80),
                                GetProtocolId());
}

void ProtocolReportInsertRes::InitSetClient(IHubClient* client) { SetUpReportClient(client); }

void ProtocolReportInsertRes::OnPlainPackage(const uint8_t* data, uint32_t length) {
  const int32_t ret = PostReportReply(this, data, length, 2006);
  if (ret != 0) {
    SLOG_WARN(s_logId, "ReportInsertRes failed, PtlId=[%llu] ret=[%d]",
              static_cast<unsigned long long>(GetProtocolId()), ret);
  }
}

// --- VoteUrlInfo (2007/2008) ---

int32_t ProtocolVoteUrlInfo::VoteUrlInfo(const std::string& url, const std::string& gcid,
                                         const std::string& cid, uint64_t fileSize,
                                         uint32_t gcidLevel) {
  m_param.url = url;
  m_param.gcid = gcid;
  m_param.cid = cid;
  m_param.fileSize = fileSize;
  m_param.gcidLevel = gcidLevel;
  return Query(&m_param);
}

int32_t ProtocolVoteUrlInfo::SetQueryParam(ProtocolParam* param) {
  const auto* p = static_cast<VoteUrlInfoParam*>(param);
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  const std::string block = BuildReserve6x(), peerId = PeerId();
  const std::string appName = info != nullptr ? info->GetAppName() : std::string();
  const size_t bodyLength = 56 + peerId.size() + 2 * p->url.size() + p->cid.size() +
                            p->gcid.size() + appName.size() + block.size();
  std::string package;
  const int32_t ret =
      ReportPackage(GetQuerySeq(), bodyLength, block, 2007, package, [&](PackageHelper& wh) {
        wh.PushString(peerId);
        wh.PushString(p->url);
        wh.PushValue(kNoCodePage);
        wh.PushValue(p->fileSize);
        wh.PushString(p->cid);
        wh.PushString(p->gcid);
        wh.PushValue(p->gcidLevel);
        wh.PushString(p->url);
        wh.PushValue(kNoCodePage);
        wh.PushString(appName);
        wh.PushValue(ProductFlag());
      });
  if (ret != 0) return ret;
  SetPlainPack(std::move(package));
  return 0;
}

IHubClient* ProtocolVoteUrlInfo::GetHubClient() {
  const std::string host = HubHost("vote_url_info_host", "");
  AddHostStatInfo(host, "", "ProtocolVoteUrlInfoHost", "MSHUB");
  return HubClientsManager::get(HUB_TYPE_SHUB, host, HubPort("vote_url_info_port", 80),
                                GetProtocolId());
}

void ProtocolVoteUrlInfo::InitSetClient(IHubClient* client) { SetUpReportClient(client); }

void ProtocolVoteUrlInfo::OnPlainPackage(const uint8_t* data, uint32_t length) {
  PostReportReply(this, data, length, 2008);
}

// --- InsertRC (55/56) ---

int32_t HubInsertRC::InsertRC(const std::string& cid, uint64_t fileSize, const std::string& gcid,
                              const std::vector<range>& ranges) {
  m_param.cid = cid;
  m_param.fileSize = fileSize;
  m_param.gcid = gcid;
  m_param.ranges.assign(ranges.begin(), ranges.begin() + std::min(ranges.size(), kMaxInsertRanges));
  return Query(&m_param);
}

int32_t HubInsertRC::SetQueryParam(ProtocolParam* param) {
  const auto* p = static_cast<InsertRCParam*>(param);
  const std::string peerId = PeerId();
  // No ranges: the whole file.
  const bool part = !p->ranges.empty();
  const std::vector<range> ranges = part ? p->ranges : std::vector<range>{range(0, p->fileSize)};
  const size_t bodyLength =
      30 + peerId.size() + p->cid.size() + p->gcid.size() + 20 * ranges.size();
  std::string package(bodyLength + 12, '\0');
  PackageHelper wh(package.data(), static_cast<int32_t>(package.size()));
  wh.PushValue(kInsertRcVersion);
  wh.PushValue(GetQuerySeq());
  wh.PushValue(static_cast<uint32_t>(bodyLength));
  wh.PushValue(kInsertRcCommand);
  wh.PushString(peerId);
  wh.PushString(p->cid);
  wh.PushValue(p->fileSize);
  wh.PushString(p->gcid);
  wh.PushValue(P2pCapability_get_p2p_capability());
  wh.PushValue(uint8_t{part ? uint8_t{1} : uint8_t{0}});
  wh.PushValue(static_cast<uint32_t>(ranges.size()));
  for (const range& r : ranges) {
    wh.PushValue(uint32_t{16});
    wh.PushValue(r.pos);
    wh.PushValue(r.len);
  }
  if (!Finish(wh)) return QJ_ERR_RQ_PACK_PLAIN_ERROR;
  SetPlainPack(std::move(package));
  return 0;
}

IHubClient* HubInsertRC::GetHubClient() {
  // No default peer hub in this deployment: an empty host leaves it off.
  return HubClientsManager::get(HUB_TYPE_SHUB, HubHost("phub_host", ""), HubPort("phub_port", 80),
                                GetProtocolId());
}

void HubInsertRC::InitSetClient(IHubClient* client) {
  client->SetParam(HUB_PARAM_PACKAGE_KEY, 1);
  client->SetParam(HUB_PARAM_PROTOCOL_VERSION, kInsertRcVersion);
}

void HubInsertRC::OnPlainPackage(const uint8_t* data, uint32_t length) {
  const uint8_t* walk = data;
  int32_t remain = static_cast<int32_t>(length);
  PlainPackCommonField common;
  const int32_t ret = ReplyCommonFields(GetAttachedClient(), walk, remain, kInsertRcCommand + 1,
                                        &common, kParseZeroIsOk);
  if (ret != 0 || remain < 0) {
    PostQueryFailed(ret != 0 ? ret : QJ_ERR_RQ_PACK_PLAIN_ERROR);
    return;
  }
  SLOG_INFO(s_logId, "InsertRC PtlId=[%llu] version=[%u] result=[0]",
            static_cast<unsigned long long>(GetProtocolId()), common.version);
  if (!m_response) m_response = new ProtocolResponse;
  PostQuerySuccess(m_response.get());
}

// --- Invalid peers ---

int32_t ProtocolInvalidPeer::InvalidPeer(const std::string& cid, const std::string& gcid,
                                         const std::string& peerId, uint64_t fileSize,
                                         uint32_t ipv4, bool pcdn) {
  m_param.cid = cid;
  m_param.gcid = gcid;
  m_param.peerId = peerId;
  m_param.fileSize = fileSize;
  m_param.ipv4 = ipv4;
  m_param.pcdn = pcdn;
  return Query(&m_param);
}

int32_t ProtocolInvalidPeer::SetQueryParam(ProtocolParam* param) {
  const auto* p = static_cast<InvalidPeerParam*>(param);
  const size_t length = 35 + p->gcid.size() + p->peerId.size() + p->cid.size();
  std::string package(length, '\0');
  PackageHelper wh(package.data(), static_cast<int32_t>(package.size()));
  const uint32_t seq = GetQuerySeq();
  wh.PushValue(kInvalidPeerVersion);
  wh.PushValue(seq);
  wh.PushValue(kInvalidPeerCommand);
  wh.PushString(p->gcid);
  wh.PushValue(p->fileSize);
  wh.PushString(p->peerId);
  wh.PushValue(uint8_t{1});
  wh.PushValue(p->ipv4);
  wh.PushString(p->cid);
  wh.PushValue(uint8_t{p->pcdn ? uint8_t{1} : uint8_t{0}});
  if (!Finish(wh)) return QJ_ERR_RQ_PACK_PLAIN_ERROR;
  char ip[32] = {0};
  pal_inet_ntoa(p->ipv4, ip, sizeof(ip));
  SLOG_INFO(s_logId,
            "InvalidPeer PtlId=[%llu] seq=[%u] gcid=[%s] file_size=[%llu] peerid=[%s] reason=[1] "
            "invalid_peer_external_ip=[%s] tcid=[%s] state=[%u]",
            static_cast<unsigned long long>(GetProtocolId()), seq,
            cid_to_hex_string(p->gcid).c_str(), static_cast<unsigned long long>(p->fileSize),
            p->peerId.c_str(), ip, cid_to_hex_string(p->cid).c_str(), p->pcdn ? 1u : 0u);
  SetPlainPack(std::move(package));
  return 0;
}

IHubClient* ProtocolInvalidPeer::GetHubClient() {
  return HubClientsManager::get(HUB_TYPE_UDP, HubHost("phub_host", ""),
                                HubPort("phub_udp_port", 3076), GetProtocolId(), 2);
}

void ProtocolInvalidPeer::InitSetClient(IHubClient* client) {
  client->SetParam(HUB_PARAM_NO_RESPONSE, 1);
}

void ProtocolInvalidPeer::OnPlainPackage(const uint8_t*, uint32_t) { PostQuerySuccess(nullptr); }

void ProtocolInvalidPeer::OnQueryFailed(int32_t code) {
  SLOG_WARN(s_logId, "ProtocolInvalidPeer::OnQueryFailed PtlId=[%llu] errorCode:%d",
            static_cast<unsigned long long>(GetProtocolId()), code);
  PostQueryFailed(code);
}

int32_t ProtocolInvalidPeerIpv6::InvalidPeer(const std::string& gcid, const std::string& peerId,
                                             uint64_t fileSize) {
  m_param.gcid = gcid;
  m_param.peerId = peerId;
  m_param.fileSize = fileSize;
  return Query(&m_param);
}

int32_t ProtocolInvalidPeerIpv6::SetQueryParam(ProtocolParam* param) {
  const auto* p = static_cast<InvalidPeerParam*>(param);
  Phub__Gateway__InvalidPeerReq req = PHUB__GATEWAY__INVALID_PEER_REQ__INIT;
  req.peerid = const_cast<char*>(p->peerId.c_str());
  req.gcid.len = p->gcid.size();
  req.gcid.data = reinterpret_cast<uint8_t*>(const_cast<char*>(p->gcid.data()));
  req.filesize = p->fileSize;
  req.reason = 1;
  SetPlainPack(GatewayPackage(kInvalidPeerIpv6Command, GetQuerySeq(), hubmsg::Pack(&req.base)));
  return 0;
}

IHubClient* ProtocolInvalidPeerIpv6::GetHubClient() {
  return HubClientsManager::get(HUB_TYPE_PHUB_IPV6, HubHost("phub_ipv6_host", ""),
                                HubPort("phub_ipv6_port", 80), GetProtocolId());
}

void ProtocolInvalidPeerIpv6::InitSetClient(IHubClient* client) {
  client->SetParam(HUB_PARAM_PACKAGE_KEY, 1);
  client->SetParamText(HUB_PARAM_URL_PATH, "/invalid");
  client->SetParam(HUB_PARAM_IPV6_PREFERENCE, 2);
}

void ProtocolInvalidPeerIpv6::OnPlainPackage(const uint8_t*, uint32_t) {
  PostQuerySuccess(nullptr);
}

void ProtocolInvalidPeerIpv6::OnQueryFailed(int32_t code) {
  SLOG_WARN(s_logId, "ProtocolInvalidPeerIpv6::OnQueryFailed %d", code);
  PostQueryFailed(code);
}
