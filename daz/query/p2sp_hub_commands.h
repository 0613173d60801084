// The hub commands a P2SP task sends: the mirror, peer, IPv6 peer, all-peer
// and DCDN queries with their answer records, the four reports on a
// finished or stopped download, the invalid-peer reports and the insert
// report of a held resource; and the DCDN query driver (DcdnManger).
//
// Each command keeps the parameter record of its last call and queries
// through IHubProtocol::Query: the command client packs the record, sends it
// and fills the answer record. A call answers 0 when the query went out (the
// receiver then hears once, later) and an error otherwise (115002 while no
// command client is registered), and nothing follows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "query/hub_protocol.h"
#include "query/local_res_protocols.h"
#include "query/p2sp_hub_records.h"
#include "utility/range_queue.h"

enum P2spHubProtocolType : int32_t {
  kProtocolQueryServerRes = 3,
  kProtocolQueryServerIPv6Res = 4,
  kProtocolQueryP2pRes = 5,
  kProtocolQueryP2pIPv6Res = 6,
  kProtocolReportInsertRes = 7,
  kProtocolVoteUrlInfo = 8,
  kProtocolDcdnPeerQuery = 9,
  kProtocolReportChg2 = 12,
  kProtocolReportRcQuality = 13,
  kProtocolInvalidPeer = 21,
  kProtocolInvalidPeerIPv6 = 22,
  kProtocolQueryAllPeer = 28,
};

// --- Mirror servers ---

class QueryServerResParam : public CopyableParam<QueryServerResParam> {
 public:
  void OutputLog() override {}
  std::string url, refUrl, cid, gcid;  // url: the task's download URL
  uint64_t fileSize = 0;
  uint32_t gcidLevel = 90;
  uint8_t flag = 1;  // the query type
  bool ipv6 = false;
  uint32_t maxServerRes = 20;
  uint8_t bonusResNum = 20;
};

class QueryServerResResponse : public ProtocolResponse {
 public:
  uint32_t sequence = 0;
  std::string cid, gcid;
  uint64_t fileSize = 0;
  uint32_t serverResNum = 0;  // announced by the hub
  uint8_t bonusResNum = 0;
  std::vector<ServerResInfo> servers;  // parsed
};

struct PlainPackCommonField;

// A package to the IPv6 gateways: the 13-byte header (version 1, command,
// sequence and message length, little-endian) and the message.
std::string GatewayPackage(uint8_t command, uint32_t seq, const std::string& message);

// A reply's common fields, read by the client it came through (the base
// check when there is none, as in tests that hand replies in directly).
int32_t ReplyCommonFields(IHubClient* client, const uint8_t*& walk, int32_t& remain,
                          uint32_t expected, PlainPackCommonField* common, int32_t bits);

// Mirror servers of a file from the index hub (framing A, version 61,
// command 2023/2024; the IPv6 variant asks the IPv6 index hub, whose host is
// empty unless configured).
class ProtocolQueryServerRes : public IHubProtocol {
 public:
  static constexpr uint32_t kVersion = 61;
  static constexpr uint16_t kCommand = 2023;

  explicit ProtocolQueryServerRes(IQueryHubEvent* receiver)
      : IHubProtocol(kProtocolQueryServerRes, receiver) {}
  // The IPv6 variant reports type 4, for this and every later query.
  int32_t QueryServerRes(const std::string& url, const std::string& refUrl, const std::string& cid,
                         const std::string& gcid, uint64_t fileSize, uint32_t gcidLevel,
                         uint8_t flag, bool ipv6);
  bool IsIPv6() const { return m_param.ipv6; }

  // Reads a reply body (after the common fields). limit: the request's
  // maximum server count + bonus count. 0, 115004 (an implausible count or
  // an entry past the end) or 115016.
  static int32_t ParseReply(const uint8_t* data, int32_t length, uint32_t limit,
                            QueryServerResResponse& out);

  void OnPlainPackage(const uint8_t* data, uint32_t length) override;

 protected:
  int32_t SetQueryParam(ProtocolParam* param) override;
  IHubClient* GetHubClient() override;
  void InitSetClient(IHubClient* client) override;

 private:
  QueryServerResParam m_param;
  uint32_t m_serverLimit = 40;
  RCPtr<QueryServerResResponse> m_response;
};

// --- Peers of the peer hub ---

class QueryP2pResParam : public CopyableParam<QueryP2pResParam> {
 public:
  void OutputLog() override {}
  std::string cid, gcid;
  uint64_t fileSize = 0;
  std::string token;  // never logged
  std::string url;    // without user information
  std::string originIPv4, originIPv6;
};

class QueryP2pResResponse : public ProtocolResponse {
 public:
  std::vector<P2PResourceInfo> peers;
  uint16_t interval = 0;    // seconds until the next query (the reply's report time)
  uint32_t deltaCount = 0;  // the reply's delta peers
  int32_t originStrategy = -1;
  int32_t candidateResSpeed = -1;        // KiB/s, -1 none
  int32_t globalCandidateResSpeed = -1;  // KiB/s, -1 none
  uint32_t sequence = 0;
  std::string cid, gcid;
  uint64_t fileSize = 0;
  uint8_t levelResource = 0;
  uint32_t peerCount = 0;  // records announced
  uint32_t totalPeers = 0;
  // Pointers into `peers` for the task's callbacks.
  std::vector<P2PResourceInfo*> PeerPointers();
};

// Peers of a file from the peer hub (framing B, version 70, command 59/60,
// over the SHUB client; setting keys "phub_host" and "phub_port").
class ProtocolQueryP2pRes : public IHubProtocol {
 public:
  static constexpr uint32_t kVersion = 70;
  static constexpr uint8_t kCommand = 59;
  static constexpr uint32_t kMaxPeers = 1000000;

  explicit ProtocolQueryP2pRes(IQueryHubEvent* receiver)
      : IHubProtocol(kProtocolQueryP2pRes, receiver) {}
  int32_t QueryP2pRes(const std::string& cid, const std::string& gcid, uint64_t fileSize,
                      const std::string& token, const std::string& url,
                      const std::string& originIPv4, const std::string& originIPv6);

  // Reads a reply body (after the common fields). 0, 115004 (an
  // implausible peer count or a record past the end) or 115016 (the
  // trailer missing).
  static int32_t ParseReply(const uint8_t* data, int32_t length, QueryP2pResResponse& out);

  void OnPlainPackage(const uint8_t* data, uint32_t length) override;

 protected:
  int32_t SetQueryParam(ProtocolParam* param) override;
  IHubClient* GetHubClient() override;
  void InitSetClient(IHubClient* client) override;

 private:
  QueryP2pResParam m_param;
  RCPtr<QueryP2pResResponse> m_response;
};

class QueryP2pIPv6ResParam : public CopyableParam<QueryP2pIPv6ResParam> {
 public:
  void OutputLog() override {}
  std::string gcid;
  uint64_t fileSize = 0;
  std::string jwt;
};

class QueryP2pIPv6ResResponse : public ProtocolResponse {
 public:
  std::vector<P2PResourceInfo> peers;
  uint16_t interval = 0;  // seconds, the query interval held to 16 bits
  std::string gcid;
  uint64_t fileSize = 0;
  uint32_t queryInterval = 0;  // seconds
  int32_t levelRes = 0;
  uint32_t totalPeers = 0;
  std::vector<P2PResourceInfo*> PeerPointers();
};

// Peers with IPv6 addresses from the IPv6 peer gateway: a QueryReq behind
// the 13-byte header (command 17) to the path "/query" over the PHUB IPv6
// client, setting keys "phub_ipv6_host" (empty by default: no client,
// 115002) and "phub_ipv6_port". The reply's QueryResp gives one peer per
// PeerRscInfo whose PeerIP holds 16 address bytes (a shorter one is
// skipped); Code 3 to 5, a reply of 13 bytes or fewer and one that does not
// unpack fail with 115010. The JWT is never logged.
class ProtocolQueryP2pIPv6Res : public IHubProtocol {
 public:
  static constexpr uint32_t kVersion = 1;
  static constexpr uint8_t kCommand = 17;

  explicit ProtocolQueryP2pIPv6Res(IQueryHubEvent* receiver)
      : IHubProtocol(kProtocolQueryP2pIPv6Res, receiver) {}
  int32_t QueryP2pRes(const std::string& gcid, uint64_t fileSize, const std::string& token);

  // What one reply may hold, as for the all-peer reply: more is refused
  // whole before it is unpacked, which allocates a record for every listed
  // peer (an empty one takes two bytes).
  static constexpr uint32_t kMaxReplyBytes = 2u << 20;
  static constexpr uint32_t kMaxPeers = 10000;
  // Reads a plain reply package into `out`: 0; 115010 for fewer than 14
  // bytes; 115011 when the message does not unpack or is beyond the bounds
  // above; 115015 for Code 3-5.
  static int32_t ParsePlainPackage(const uint8_t* data, uint32_t length,
                                   QueryP2pIPv6ResResponse& out);

  void OnPlainPackage(const uint8_t* data, uint32_t length) override;
  void OnQueryFailed(int32_t code) override;

 protected:
  int32_t SetQueryParam(ProtocolParam* param) override;
  IHubClient* GetHubClient() override;
  void InitSetClient(IHubClient* client) override;

 private:
  QueryP2pIPv6ResParam m_param;
  RCPtr<QueryP2pIPv6ResResponse> m_response;
};

// --- The all-peer query ---

class QueryAllPeerReq : public CopyableParam<QueryAllPeerReq> {
 public:
  void OutputLog() override {}
  std::string cid, gcid;
  uint64_t fileSize = 0;
  std::vector<range> ranges;
  std::string requestUrl;
  uint32_t rangeFlag = 0;
  std::string jwt;
  uint64_t appTaskId = 0;
  bool canUsePhub = false, canUseDcdn = false;
  std::string traceId;
  uint32_t version = 2;
  bool ipv6 = false;
  uint32_t seq = 0;  // the header's Seq and the message's QueryTimes
};

// The answer: the task's record and the peers it points at. In the task's
// record the hub error codes go as: phubResult PHubErrorCode, xphubResult
// XPHubErrorCode, pcdnResult PcdnHubErrorCode, levelResult IdcHubErrorCode,
// relayResult SuperNodePoolErrorCode, incentive the P2P incentive hub's
// error code, total and delta; dcdnDelta is DeltaPCDNHubPeers and p2pID
// the decimal P2PID. The level strategies are in flag order, one per flag
// (the last of the reply wins). What the record has no room for is kept
// beside it.
class QueryAllPeerResponse : public ProtocolResponse {
 public:
  QueryAllPeerResp resp;
  std::vector<P2PResourceInfo> peerStore;
  bool ipv4Query = true;
  int32_t totalPcdnHubPeers = 0, deltaPcdnHubPeers = 0;
  int32_t priorityRatio = 0;
  uint64_t p2pId = 0;
  // Points resp.peers at peerStore (after peerStore is filled).
  void Seal();
};

class ProtocolQueryAllPeer : public IHubProtocol {
 public:
  ProtocolQueryAllPeer(IQueryHubEvent* receiver, bool ipv6)
      : IHubProtocol(kProtocolQueryAllPeer, receiver), m_ipv6(ipv6) {}
  // The header's version word (2 after construction).
  void SetProtocolVersion(uint32_t version) { m_version = version; }
  uint32_t GetProtocolVersion() const { return m_version; }
  int32_t QueryAllPeer(const std::string& cid, const std::string& gcid, uint64_t fileSize,
                       const std::vector<range>& ranges, const std::string& requestUrl,
                       uint32_t rangeFlag, const std::string& jwt, uint64_t appTaskId,
                       bool canUsePhub, bool canUseDcdn, const std::string& traceId);
  bool canUsePhub() const { return m_param.canUsePhub; }
  bool canUseDcdn() const { return m_param.canUseDcdn; }
  bool IsIPv6() const { return m_ipv6; }

  // What one reply may hold: more is refused whole before it is unpacked.
  // A full peer takes some 90 bytes, so 10,000 of them fit in about a
  // megabyte.
  static constexpr uint32_t kMaxReplyBytes = 2u << 20;
  static constexpr uint32_t kMaxPeers = 10000;
  static constexpr uint32_t kMaxLevelStrategies = 1000;
  static constexpr uint32_t kMaxSuperNodes = 1000;
  // Reads a plain reply package (the 20-byte header and a QueryPeerResp)
  // into `out`: 0; 115010 for fewer than 21 bytes; 115011 when the message
  // does not unpack, is beyond the bounds above or has a Result the schema
  // does not name; the hub's Result (1-3) when it is not 0. Enum fields
  // holding values the schema does not name read as 0.
  static int32_t ParsePlainPackage(const uint8_t* data, uint32_t length, QueryAllPeerResponse& out);
  // A level strategy's peer priority as a resource priority.
  static uint8_t ResourcePriority(uint32_t peerPriority);

  void OnPlainPackage(const uint8_t* data, uint32_t length) override;
  void OnQueryFailed(int32_t code) override;

 protected:
  // A QueryPeerReq behind the 20-byte header (command 1) to the path
  // "/querypeer" over the PHUB IPv6 client; setting keys "all_peer_host"
  // and "all_peer_port" (IPv4 object) or "all_peer_ipv6_host" and
  // "all_peer_ipv6_port" (IPv6 object), empty by default: no client,
  // 115002. The access token is never logged.
  int32_t SetQueryParam(ProtocolParam* param) override;
  IHubClient* GetHubClient() override;
  void InitSetClient(IHubClient* client) override;

 private:
  bool m_ipv6;
  uint32_t m_version = 2;
  QueryAllPeerReq m_param;
  RCPtr<QueryAllPeerResponse> m_response;
};

// --- DCDN ---

class DcdnPeerQueryParam : public CopyableParam<DcdnPeerQueryParam> {
 public:
  void OutputLog() override {}
  std::string cid, gcid;
  uint64_t fileSize = 0;
  std::string productType;
  std::string requestUrl;
  std::string requestFilename;
  std::vector<range> ranges;  // the uncompleted ranges asked for
  std::string jwt;            // the acceleration token; never logged
  std::string infoHash;
  std::string downloadID;  // the application task id, decimal
  uint32_t queryTimes = 0;
  std::string tpVersion = "5.1020.7310.4";
  // Filled by the query command for each query.
  uint32_t peerCapability = 0;
  uint32_t natType = 0;
  uint32_t p2pCapability = 0;
  uint32_t upnpIP = 0;  // only while UPnP reaches the WAN
  uint32_t upnpPort = 0;
  std::string userid;
  std::string productVersion;
  uint32_t clientIP = 0;  // the transport's external address
  std::string clientName;
  // Always 0 or empty.
  uint64_t reserved1 = 0, reserved2 = 0;
  std::string reserved3;
  uint8_t reserved4 = 0;
  std::string reserved5, reserved6, reserved7;
};

class DcdnPeerQueryResponse : public ProtocolResponse {
 public:
  std::vector<P2PResourceInfo> peers;
  uint64_t p2pID = 0;
  uint16_t reportTime = 0;
  int16_t deltaDcdnPeer = 0;
  uint32_t zorezARIRTargetSpeed = 0;
  uint32_t globalTargetSpeed = 0;
  uint32_t sequence = 0;
  std::string cid, gcid;
  uint64_t fileSize = 0;
  uint32_t dcdnPeerResNum = 0;  // records announced
  uint16_t totalDcdnPeer = 0;
  std::vector<P2PResourceInfo*> PeerPointers();
};

// Edge peers of a file from the DCDN hub (framing B, version 75, command
// 91/92, over the SHUB client; setting keys "dcdn_peer_query_host", empty by
// default: no client, 115002, and "dcdn_peer_query_port"). The access token
// is never logged.
class ProtocolDcdnPeerQuery : public IHubProtocol {
 public:
  static constexpr uint32_t kVersion = 75;
  static constexpr uint8_t kCommand = 91;

  explicit ProtocolDcdnPeerQuery(IQueryHubEvent* receiver)
      : IHubProtocol(kProtocolDcdnPeerQuery, receiver) {}
  int32_t PeerQuery(const DcdnPeerQueryParam& param);

  // Reads a reply body (after the common fields): 0, or 115016 when the
  // reply ends before its trailer. A record longer than its fields is
  // skipped to its end; one shorter than its fields ends the records, and
  // the trailer is read from where its fields ended.
  static int32_t ParseReply(const uint8_t* data, int32_t length, DcdnPeerQueryResponse& out);

  void OnPlainPackage(const uint8_t* data, uint32_t length) override;

 protected:
  int32_t SetQueryParam(ProtocolParam* param) override;
  IHubClient* GetHubClient() override;
  void InitSetClient(IHubClient* client) override;

 private:
  DcdnPeerQueryParam m_param;
  RCPtr<DcdnPeerQueryResponse> m_response;
};

// Runs a task's DCDN queries, one at a time, and hands each outcome to the
// task. The gcid and size given back are those of the manager's copy.
class DcdnManger : public IQueryHubEvent {
 public:
  DcdnManger(DcdnEvent* event, uint32_t reportId) : m_event(event), m_reportId(reportId) {}
  ~DcdnManger() override;
  // Copies the task's fields, counts the query and starts it (a query in
  // flight is replaced). The query's own result code.
  int32_t StartQueryDcdn(const DcdnPeerQueryParam& param);
  // Drops the query in flight; no callback follows.
  void StopQueryDcdn();
  bool IsQuerying() const { return m_query != nullptr; }
  const DcdnPeerQueryParam& Param() const { return m_param; }

  void OnQuerySuccess(IHubProtocol* querier, ProtocolResponse* response) override;
  void OnQueryFailed(IHubProtocol* querier, int code) override;

 private:
  DcdnEvent* m_event;
  uint32_t m_reportId;
  ProtocolDcdnPeerQuery* m_query = nullptr;
  DcdnPeerQueryParam m_param;
};

// --- Reports ---
//
// The reports of a finished or stopped download go to the index report hub
// ("report_insert_res_host"/"report_insert_res_port"; the vote
// "vote_url_info_host"/"vote_url_info_port") in framing A, version 61, over
// the SHUB client; the reply carries only the common fields. The held-
// resource insert goes to the peer hub in framing B (version 70, command
// 55); the invalid-peer reports go to the peer hub over UDP (command 21, no
// answer awaited) and to the IPv6 gateway's "/invalid".

// One bad mirror.
struct UrlChangeInfo {
  std::string downUrl;
  int32_t downCodePage = -1;
  std::string referrerUrl;
  int32_t referrerCodePage = -1;
  uint8_t urlFlag = 0;
  std::string originUrl;
  int32_t originCodePage = -1;
};

// One good mirror.
struct UseUrlInfo {
  std::string beforeRedirectUrl;
  int32_t beforeCodePage = -1;
  std::string afterRedirectUrl;
  int32_t afterCodePage = -1;
  std::string referrerUrl;
  int32_t referrerCodePage = -1;
  uint64_t recvBytes = 0;
  uint32_t pipeAliveMs = 0;
  uint32_t avgConnectTime = 0;
};

class ReportChg2Param : public CopyableParam<ReportChg2Param> {
 public:
  void OutputLog() override {}
  std::vector<UrlChangeInfo> list;
  std::string cid;
  uint64_t fileSize = 0;
  std::string gcid;
};

class ProtocolReportChg2 : public IHubProtocol {
 public:
  explicit ProtocolReportChg2(IQueryHubEvent* receiver = nullptr)
      : IHubProtocol(kProtocolReportChg2, receiver) {}
  int32_t ReportChg2(const std::vector<UrlChangeInfo>& list, const std::string& cid,
                     uint64_t fileSize, const std::string& gcid);

  void OnPlainPackage(const uint8_t* data, uint32_t length) override;

 protected:
  int32_t SetQueryParam(ProtocolParam* param) override;
  IHubClient* GetHubClient() override;
  void InitSetClient(IHubClient* client) override;

 private:
  ReportChg2Param m_param;
};

class ReportRcQualityParam : public CopyableParam<ReportRcQualityParam> {
 public:
  void OutputLog() override {}
  uint32_t elapsedMs = 0;
  uint64_t fileSize = 0;
  std::string cid, gcid;
  std::vector<UseUrlInfo> list;
  uint32_t reserved = 0;
};

class ProtocolReportRcQuality : public IHubProtocol {
 public:
  explicit ProtocolReportRcQuality(IQueryHubEvent* receiver = nullptr)
      : IHubProtocol(kProtocolReportRcQuality, receiver) {}
  int32_t ReportRcQuality(uint32_t elapsedMs, uint64_t fileSize, const std::string& cid,
                          const std::string& gcid, const std::vector<UseUrlInfo>& list,
                          uint32_t reserved);

  void OnPlainPackage(const uint8_t* data, uint32_t length) override;

 protected:
  int32_t SetQueryParam(ProtocolParam* param) override;
  IHubClient* GetHubClient() override;
  void InitSetClient(IHubClient* client) override;

 private:
  ReportRcQualityParam m_param;
};

class ReportInsertResParam : public CopyableParam<ReportInsertResParam> {
 public:
  void OutputLog() override {}
  std::string url, refUrl, redirectUrl, suffix, gcid, cid;
  uint64_t fileSize = 0;
  uint32_t blockSize = 0;
  std::string bcid;
  uint32_t insertCourse = 0;
  uint32_t gcidLevel = 0;
  bool originNoData = false;
};

class ProtocolReportInsertRes : public IHubProtocol {
 public:
  ProtocolReportInsertRes(IQueryHubEvent* receiver, uint32_t reportId)
      : IHubProtocol(kProtocolReportInsertRes, receiver) {
    SetReportID(reportId);
  }
  int32_t ReportInsertRes(const std::string& url, const std::string& refUrl,
                          const std::string& redirectUrl, const std::string& suffix,
                          const std::string& gcid, const std::string& cid, uint64_t fileSize,
                          uint32_t blockSize, const std::string& bcid, uint32_t insertCourse,
                          uint32_t gcidLevel, bool originNoData);

  void OnPlainPackage(const uint8_t* data, uint32_t length) override;

 protected:
  int32_t SetQueryParam(ProtocolParam* param) override;
  IHubClient* GetHubClient() override;
  void InitSetClient(IHubClient* client) override;

 private:
  ReportInsertResParam m_param;
};

class VoteUrlInfoParam : public CopyableParam<VoteUrlInfoParam> {
 public:
  void OutputLog() override {}
  std::string url, gcid, cid;
  uint64_t fileSize = 0;
  uint32_t gcidLevel = 0;
};

class ProtocolVoteUrlInfo : public IHubProtocol {
 public:
  explicit ProtocolVoteUrlInfo(IQueryHubEvent* receiver = nullptr)
      : IHubProtocol(kProtocolVoteUrlInfo, receiver) {}
  int32_t VoteUrlInfo(const std::string& url, const std::string& gcid, const std::string& cid,
                      uint64_t fileSize, uint32_t gcidLevel);

  void OnPlainPackage(const uint8_t* data, uint32_t length) override;

 protected:
  int32_t SetQueryParam(ProtocolParam* param) override;
  IHubClient* GetHubClient() override;
  void InitSetClient(IHubClient* client) override;

 private:
  VoteUrlInfoParam m_param;
};

// --- Held resources and invalid peers ---

class InsertRCParam : public CopyableParam<InsertRCParam> {
 public:
  void OutputLog() override {}
  std::string cid;
  uint64_t fileSize = 0;
  std::string gcid;
  std::vector<range> ranges;  // empty: the whole file
};

class HubInsertRC : public ProtocolInsertRC {
 public:
  explicit HubInsertRC(IQueryHubEvent* receiver) : ProtocolInsertRC(receiver) {}
  int32_t InsertRC(const std::string& cid, uint64_t fileSize, const std::string& gcid,
                   const std::vector<range>& ranges) override;

  void OnPlainPackage(const uint8_t* data, uint32_t length) override;

 protected:
  int32_t SetQueryParam(ProtocolParam* param) override;
  IHubClient* GetHubClient() override;
  void InitSetClient(IHubClient* client) override;

 private:
  InsertRCParam m_param;
  RCPtr<ProtocolResponse> m_response;
};

class InvalidPeerParam : public CopyableParam<InvalidPeerParam> {
 public:
  void OutputLog() override {}
  std::string cid, gcid, peerId;
  uint64_t fileSize = 0;
  uint32_t ipv4 = 0;
  bool pcdn = false;
};

class ProtocolInvalidPeer : public IHubProtocol {
 public:
  explicit ProtocolInvalidPeer(IQueryHubEvent* receiver = nullptr)
      : IHubProtocol(kProtocolInvalidPeer, receiver) {}
  int32_t InvalidPeer(const std::string& cid, const std::string& gcid, const std::string& peerId,
                      uint64_t fileSize, uint32_t ipv4, bool pcdn);

  // The report awaits no answer: once the package is out (or failed) the
  // outcome is posted only so that a delegating owner frees the command;
  // nothing of an answer is examined.
  void OnPlainPackage(const uint8_t* data, uint32_t length) override;
  void OnQueryFailed(int32_t code) override;

 protected:
  int32_t SetQueryParam(ProtocolParam* param) override;
  IHubClient* GetHubClient() override;
  void InitSetClient(IHubClient* client) override;

 private:
  InvalidPeerParam m_param;
};

class ProtocolInvalidPeerIpv6 : public IHubProtocol {
 public:
  explicit ProtocolInvalidPeerIpv6(IQueryHubEvent* receiver = nullptr)
      : IHubProtocol(kProtocolInvalidPeerIPv6, receiver) {}
  int32_t InvalidPeer(const std::string& gcid, const std::string& peerId, uint64_t fileSize);

  // The report awaits no answer: once the package is out (or failed) the
  // outcome is posted only so that a delegating owner frees the command;
  // nothing of an answer is examined.
  void OnPlainPackage(const uint8_t* data, uint32_t length) override;
  void OnQueryFailed(int32_t code) override;

 protected:
  int32_t SetQueryParam(ProtocolParam* param) override;
  IHubClient* GetHubClient() override;
  void InitSetClient(IHubClient* client) override;

 private:
  InvalidPeerParam m_param;
};
