#include "query/p2sp_hub_commands.h"

namespace {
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
  SetProtocolType(ipv6 ? kProtocolQueryServerIPv6Res : kProtocolQueryServerRes);
  return Query(&m_param);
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
