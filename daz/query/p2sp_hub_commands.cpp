#include "query/p2sp_hub_commands.h"

#include "hub_client/hub_client.h"
#include "query/hub_clients_manager.h"
#include "query/hub_constants.h"
#include "query/hub_package.h"
#include "utility/global_info.h"
#include "utility/pal_socket.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace {
SLogId s_logId("P2spHubCommands");

template <class T>
std::vector<P2PResourceInfo*> Pointers(std::vector<T>& peers) {
  std::vector<P2PResourceInfo*> out;
  out.reserve(peers.size());
  for (auto& p : peers) out.push_back(&p);
  return out;
}
}  // namespace

std::vector<P2PResourceInfo*> QueryP2pResResponse::PeerPointers() { return Pointers(peers); }
std::vector<P2PResourceInfo*> QueryP2pIPv6ResResponse::PeerPointers() { return Pointers(peers); }
std::vector<P2PResourceInfo*> DcdnPeerQueryResponse::PeerPointers() { return Pointers(peers); }
void QueryAllPeerResponse::Seal() { resp.peers = Pointers(peerStore); }

int32_t ProtocolQueryServerRes::QueryServerRes(const std::string& url, const std::string& refUrl,
                                               const std::string& cid, const std::string& gcid,
                                               uint64_t fileSize, uint32_t gcidLevel, uint8_t flag,
                                               bool ipv6) {
  m_param.url = url;
  m_param.refUrl = refUrl;
  m_param.cid = cid;
  m_param.gcid = gcid;
  m_param.fileSize = fileSize;
  m_param.gcidLevel = gcidLevel;
  m_param.flag = flag;
  m_param.ipv6 = ipv6;
  if (ipv6) SetProtocolType(kProtocolQueryServerIPv6Res);
  return Query(&m_param);
}

int32_t ProtocolQueryServerRes::SetQueryParam(ProtocolParam* param) {
  const auto* p = static_cast<QueryServerResParam*>(param);
  m_response = new QueryServerResResponse;
  const std::string block = BuildReserve6x();
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  const std::string peerId = info != nullptr ? info->GetPeerid() : std::string();
  const std::string original, suffix;  // never filled here
  const uint32_t bodyLength = static_cast<uint32_t>(p->cid.size() + p->gcid.size() + p->url.size() + original.size() +
                                                    p->refUrl.size() + peerId.size() + suffix.size() + block.size() + 74);
  std::string package(bodyLength + 12, '\0');
  PackageHelper wh(package.data(), static_cast<int32_t>(package.size()));
  const uint32_t seq = GetQuerySeq();
  m_response->sequence = seq;
  m_serverLimit = p->maxServerRes + p->bonusResNum;
  PushFramingAHeader(wh, kVersion, seq, bodyLength, block, kCommand);
  wh.PushString(p->cid);
  wh.PushValue(p->fileSize);
  wh.PushString(p->gcid);
  wh.PushValue(p->gcidLevel);
  wh.PushString(p->url);
  wh.PushValue(uint32_t{0xFFFFFFFFu});
  wh.PushString(original);
  wh.PushValue(uint32_t{0xFFFFFFFFu});
  wh.PushString(p->refUrl);
  wh.PushValue(uint32_t{0xFFFFFFFFu});
  wh.PushValue(p->flag);
  wh.PushValue(p->maxServerRes);
  wh.PushValue(p->bonusResNum);
  wh.PushString(peerId);
  wh.PushValue(pal_get_local_ip());
  wh.PushValue(GetQuerySeq());
  wh.PushString(suffix);
  if (wh.ErrorOccur() || wh.Remaining() != 0) {
    SLOG_ERROR(s_logId, "ProtocolQueryServerRes::SetQueryParam wh.ErrorOccur, PtlId=[%llu]",
               static_cast<unsigned long long>(GetProtocolId()));
    return 115016;
  }
  SetPlainPack(std::move(package));
  return 0;
}

IHubClient* ProtocolQueryServerRes::GetHubClient() {
  const bool v6 = m_param.ipv6;
  const std::string def = v6 ? std::string() : std::string(hubconst::kIndexHubHost);
  const std::string host = HubHost(v6 ? "query_server_res_ipv6_host" : "query_server_res_host", def);
  const uint16_t port = HubPort(v6 ? "query_server_res_ipv6_port" : "query_server_res_port", hubconst::kIndexHubPort);
  AddHostStatInfo(host, def, v6 ? "ProtocolQueryServerIPv6ResHost" : "ProtocolQueryServerResHost", "MSHUB");
  return HubClientsManager::get(HUB_TYPE_SHUB, host, port, GetProtocolId());
}

void ProtocolQueryServerRes::InitSetClient(IHubClient* client) {
  SetUpIndexHubClient(client, kVersion);
}

int32_t ProtocolQueryServerRes::ParseReply(const uint8_t* data, int32_t length, uint32_t limit,
                                           QueryServerResResponse& out) {
  PackageHelper r(const_cast<uint8_t*>(data), length);
  r.PopString(out.cid);
  r.PopValue(out.fileSize);
  r.PopString(out.gcid);
  r.PopValue(out.serverResNum);
  if (r.ErrorOccur()) return 115016;
  if (out.serverResNum > 1000 && out.serverResNum >= 10ull * limit) return 115004;
  // First pass: every announced entry lies within the reply.
  const int32_t entries = r.Remaining();
  for (uint32_t i = 0; i < out.serverResNum; ++i) {
    uint32_t entryLength = 0;
    if (!r.PopValue(entryLength) || entryLength > static_cast<uint32_t>(r.Remaining()) ||
        !r.IgnoreByte(static_cast<int32_t>(entryLength))) {
      return 115004;
    }
  }
  r.PopValue(out.bonusResNum);
  if (r.Remaining() > 0) {
    SLOG_INFO(s_logId, "parse QueryServerRes resp, but last %d bytes is unknowned how to extract", r.Remaining());
  }
  if (r.ErrorOccur()) return 115016;
  // Second pass: each entry read within its own length. A longer entry is
  // skipped to its end; one too short for its fields ends the list.
  r.Retreat(entries);
  out.servers.clear();
  for (uint32_t i = 0; i < out.serverResNum; ++i) {
    uint32_t entryLength = 0;
    r.PopValue(entryLength);
    PackageHelper e(r.Position(), static_cast<int32_t>(entryLength));
    ServerResInfo info;
    e.PopString(info.url);
    e.IgnoreByte(4);
    e.PopString(info.refUrl);
    e.IgnoreByte(4);
    e.IgnoreByte(21);
    e.PopValue(info.reserved);
    e.PopValue(info.rank);
    if (e.ErrorOccur()) break;
    out.servers.push_back(std::move(info));
    r.IgnoreByte(static_cast<int32_t>(entryLength));
  }
  SLOG_INFO(s_logId, "QueryServerRes resp cmd=[2023] ver=[61] seq=[%u] size=[%llu] announced=[%u] parsed=[%zu] bonus=[%u]",
            out.sequence, static_cast<unsigned long long>(out.fileSize), out.serverResNum, out.servers.size(),
            static_cast<unsigned>(out.bonusResNum));
  return r.ErrorOccur() ? 115016 : 0;
}

void ProtocolQueryServerRes::OnPlainPackage(const uint8_t* data, uint32_t length) {
  const uint8_t* walk = data;
  int32_t remain = static_cast<int32_t>(length);
  PlainPackCommonField common;
  const int32_t bits = kParseFramingA | kParseRetryFields;
  IHubClient* client = GetAttachedClient();
  const int32_t ret = client != nullptr ? client->ParsePlainPackCommonField(walk, remain, kCommand + 1, &common, bits)
                                        : ParsePlainPackCommonField(walk, remain, kCommand + 1, &common, bits);
  if (ret == 0 && remain > 0) {
    if (!m_response) m_response = new QueryServerResResponse;
    const int32_t parsed = ParseReply(walk, remain, m_serverLimit, *m_response);
    if (parsed == 0) {
      PostQuerySuccess(m_response.get());
    } else {
      PostQueryFailed(parsed);
    }
    return;
  }
  if (common.retryType == 1 && common.retryValue != 0) SetRetryAfter(static_cast<int32_t>(common.retryValue));
  PostQueryFailed(ret == 115015 ? -static_cast<int32_t>(common.retryType) : ret);
}

int32_t ProtocolQueryP2pRes::QueryP2pRes(const std::string& cid, const std::string& gcid, uint64_t fileSize,
                                         const std::string& token, const std::string& url,
                                         const std::string& originIPv4, const std::string& originIPv6) {
  m_param.cid = cid;
  m_param.gcid = gcid;
  m_param.fileSize = fileSize;
  m_param.token = token;
  m_param.url = url;
  m_param.originIPv4 = originIPv4;
  m_param.originIPv6 = originIPv6;
  return Query(&m_param);
}

int32_t ProtocolQueryP2pIPv6Res::QueryP2pRes(const std::string& gcid, uint64_t fileSize,
                                             const std::string& token) {
  m_param.gcid = gcid;
  m_param.fileSize = fileSize;
  m_param.jwt = token;
  return Query(&m_param);
}

int32_t ProtocolQueryAllPeer::QueryAllPeer(const std::string& cid, const std::string& gcid, uint64_t fileSize,
                                           const std::vector<range>& ranges, const std::string& requestUrl,
                                           uint32_t rangeFlag, const std::string& jwt, uint64_t appTaskId,
                                           bool canUsePhub, bool canUseDcdn, const std::string& traceId) {
  m_param.cid = cid;
  m_param.gcid = gcid;
  m_param.fileSize = fileSize;
  m_param.ranges = ranges;
  m_param.requestUrl = requestUrl;
  m_param.rangeFlag = rangeFlag;
  m_param.jwt = jwt;
  m_param.appTaskId = appTaskId;
  m_param.canUsePhub = canUsePhub;
  m_param.canUseDcdn = canUseDcdn;
  m_param.traceId = traceId;
  m_param.version = m_version;
  m_param.ipv6 = m_ipv6;
  return Query(&m_param);
}

int32_t ProtocolDcdnPeerQuery::PeerQuery(const DcdnPeerQueryParam& param) {
  m_param = param;
  return Query(&m_param);
}

DcdnManger::~DcdnManger() { StopQueryDcdn(); }

int32_t DcdnManger::StartQueryDcdn(const DcdnPeerQueryParam& param) {
  m_param.cid = param.cid;
  m_param.gcid = param.gcid;
  m_param.fileSize = param.fileSize;
  m_param.productType = param.productType;
  m_param.requestUrl = param.requestUrl;
  m_param.requestFilename = param.requestFilename;
  m_param.ranges = param.ranges;
  m_param.jwt = param.jwt;
  m_param.infoHash = param.infoHash;
  m_param.downloadID = param.downloadID;
  ++m_param.queryTimes;
  if (m_query == nullptr) {
    m_query = new ProtocolDcdnPeerQuery(this);
    m_query->SetReportID(m_reportId);
  }
  return m_query->PeerQuery(m_param);
}

void DcdnManger::StopQueryDcdn() {
  delete m_query;
  m_query = nullptr;
}

void DcdnManger::OnQuerySuccess(IHubProtocol* querier, ProtocolResponse* response) {
  if (querier == nullptr || querier->GetProtocolType() != kProtocolDcdnPeerQuery) return;
  // The answer must outlive the query object that holds it.
  RCPtr<ProtocolResponse> keep(response);
  auto* answer = static_cast<DcdnPeerQueryResponse*>(response);
  StopQueryDcdn();
  std::vector<P2PResourceInfo*> peers = answer->PeerPointers();
  m_event->OnQueryDcdnCallBack(0, peers, m_param.gcid, m_param.fileSize, answer->p2pID, answer->reportTime,
                               static_cast<uint32_t>(answer->deltaDcdnPeer), answer->zorezARIRTargetSpeed,
                               answer->globalTargetSpeed);
}

void DcdnManger::OnQueryFailed(IHubProtocol* querier, int code) {
  if (querier == nullptr || querier->GetProtocolType() != kProtocolDcdnPeerQuery) return;
  StopQueryDcdn();
  std::vector<P2PResourceInfo*> none;
  m_event->OnQueryDcdnCallBack(code, none, m_param.gcid, m_param.fileSize, 0, 0, 0, 0, 0);
}

int32_t ProtocolReportChg2::ReportChg2(const std::vector<UrlChangeInfo>& list, const std::string& cid,
                                       uint64_t fileSize, const std::string& gcid) {
  m_param.list = list;
  m_param.cid = cid;
  m_param.fileSize = fileSize;
  m_param.gcid = gcid;
  return Query(&m_param);
}

int32_t ProtocolReportRcQuality::ReportRcQuality(uint32_t elapsedMs, uint64_t fileSize, const std::string& cid,
                                                 const std::string& gcid, const std::vector<UseUrlInfo>& list,
                                                 uint32_t reserved) {
  m_param.elapsedMs = elapsedMs;
  m_param.fileSize = fileSize;
  m_param.cid = cid;
  m_param.gcid = gcid;
  m_param.list = list;
  m_param.reserved = reserved;
  return Query(&m_param);
}

int32_t ProtocolReportInsertRes::ReportInsertRes(const std::string& url, const std::string& refUrl,
                                                 const std::string& redirectUrl, const std::string& suffix,
                                                 const std::string& gcid, const std::string& cid,
                                                 uint64_t fileSize, uint32_t blockSize, const std::string& bcid,
                                                 uint32_t insertCourse, uint32_t gcidLevel, bool originNoData) {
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

int32_t ProtocolVoteUrlInfo::VoteUrlInfo(const std::string& url, const std::string& gcid, const std::string& cid,
                                         uint64_t fileSize, uint32_t gcidLevel) {
  m_param.url = url;
  m_param.gcid = gcid;
  m_param.cid = cid;
  m_param.fileSize = fileSize;
  m_param.gcidLevel = gcidLevel;
  return Query(&m_param);
}

int32_t HubInsertRC::InsertRC(const std::string& cid, uint64_t fileSize, const std::string& gcid,
                              const std::vector<range>& ranges) {
  m_param.cid = cid;
  m_param.fileSize = fileSize;
  m_param.gcid = gcid;
  m_param.ranges = ranges;
  return Query(&m_param);
}

int32_t ProtocolInvalidPeer::InvalidPeer(const std::string& cid, const std::string& gcid,
                                         const std::string& peerId, uint64_t fileSize, uint32_t ipv4,
                                         bool pcdn) {
  m_param.cid = cid;
  m_param.gcid = gcid;
  m_param.peerId = peerId;
  m_param.fileSize = fileSize;
  m_param.ipv4 = ipv4;
  m_param.pcdn = pcdn;
  return Query(&m_param);
}

int32_t ProtocolInvalidPeerIpv6::InvalidPeer(const std::string& gcid, const std::string& peerId,
                                             uint64_t fileSize) {
  m_param.gcid = gcid;
  m_param.peerId = peerId;
  m_param.fileSize = fileSize;
  return Query(&m_param);
}
