// The engine's local-resource commands: what the local-resource store sends
// to the peer hub (framing B over the SHUB client), the cid-data hub (framing
// B over the SHUB client) and the IPv6 peer gateway (a phub.gateway message
// behind the 13-byte header, over the PHUB IPv6 client), and the factory
// that hands them to the store.
//
// The peer hub's host is "phub_host"/"phub_port", the cid-data hub's
// "cidstore_host"/"cidstore_port" and the gateway's
// "phub_ipv6_host"/"phub_ipv6_port" (section "server"). This deployment runs
// none of them by default: an empty host leaves the command off (115002,
// nothing sent). The cid-data hub's commands read their host once, when they
// are made, so that a redirect of the need-sync answer can replace it.
//
// Every reply parser is a static function over the plain reply, so that the
// fuzz targets drive the same code the commands run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "query/local_res_protocols.h"

// The record a local-resource query runs with: the command keeps the values
// it sends; the record carries their log line.
class LocalResParam : public CopyableParam<LocalResParam> {
 public:
  void OutputLog() override;
  std::string line;
};

// Framing B replies after the common fields. 0, or the failure the command
// posts.
namespace localres {
// The int32 shouldReportRCList: 0 with nothing left (a failure of code 0),
// 115016 cut short.
int32_t ParseIsRCOnlineBody(const uint8_t* data, int32_t length, IsRCOnlineResponse& out);
// controlFlag, host, port; 115016 cut short.
int32_t ParseNeedSyncBody(const uint8_t* data, int32_t length, NeedSyncLocalResResponse& out);
// peer id, list format, list data; 115016 cut short.
int32_t ParseQueryLocalResBody(const uint8_t* data, int32_t length, std::string& peerId,
                               QueryLocalResResponse& out);
// A gateway reply (header and message): 0 or 115010. For the need-report
// command `need` is filled (null for the others).
int32_t ParseGatewayReply(const uint8_t* data, uint32_t length, uint8_t command,
                          NeedReportIPv6RCListResponse* need);
}  // namespace localres

class HubNeedSyncLocalRes : public ProtocolNeedSyncLocalRes {
 public:
  static constexpr uint32_t kVersion = 68;
  static constexpr uint8_t kCommand = 101;
  explicit HubNeedSyncLocalRes(IQueryHubEvent* owner);
  int32_t NeedSyncLocalRes(uint32_t record_count) override;
  void OnPlainPackage(const uint8_t* data, uint32_t length) override;

 protected:
  int32_t SetQueryParam(ProtocolParam* param) override;
  IHubClient* GetHubClient() override;
  void InitSetClient(IHubClient* client) override;

 private:
  LocalResParam m_param;
  std::string m_host;
  uint16_t m_port;
  uint32_t m_count = 0;
  RCPtr<NeedSyncLocalResResponse> m_response;
};

class HubQueryLocalRes : public ProtocolQueryLocalRes {
 public:
  static constexpr uint32_t kVersion = 68;
  static constexpr uint8_t kCommand = 103;
  explicit HubQueryLocalRes(IQueryHubEvent* owner);
  void DoRedirect(const std::string& host, uint32_t port) override;
  int32_t QueryLocalRes() override;
  void OnPlainPackage(const uint8_t* data, uint32_t length) override;
  const std::string& Host() const { return m_host; }
  uint16_t Port() const { return m_port; }

 protected:
  int32_t SetQueryParam(ProtocolParam* param) override;
  IHubClient* GetHubClient() override;
  void InitSetClient(IHubClient* client) override;

 private:
  LocalResParam m_param;
  std::string m_host;
  uint16_t m_port;
  RCPtr<QueryLocalResResponse> m_response;
};

class HubReportLocalRes : public ProtocolReportLocalRes {
 public:
  static constexpr uint32_t kVersion = 68;
  static constexpr uint8_t kCommand = 105;
  explicit HubReportLocalRes(IQueryHubEvent* owner);
  void DoRedirect(const std::string& host, uint32_t port) override;
  int32_t ReportLocalRes(uint8_t format, const std::string& blob, uint32_t record_count) override;
  // The report awaits no answer: nothing is posted once it has gone out.
  void OnPlainPackage(const uint8_t* data, uint32_t length) override {}

 protected:
  int32_t SetQueryParam(ProtocolParam* param) override;
  IHubClient* GetHubClient() override;
  void InitSetClient(IHubClient* client) override;

 private:
  LocalResParam m_param;
  std::string m_host;
  uint16_t m_port;
  uint8_t m_format = 0;
  std::string m_blob;
  uint32_t m_count = 0;
};

class HubIsRCOnline : public ProtocolIsRCOnline {
 public:
  static constexpr uint32_t kVersion = 67;
  static constexpr uint8_t kCommand = 51;
  explicit HubIsRCOnline(IQueryHubEvent* owner) : ProtocolIsRCOnline(owner) {}
  int32_t IsRCOnline() override;
  void OnPlainPackage(const uint8_t* data, uint32_t length) override;

 protected:
  int32_t SetQueryParam(ProtocolParam* param) override;
  IHubClient* GetHubClient() override;
  void InitSetClient(IHubClient* client) override;

 private:
  LocalResParam m_param;
  RCPtr<IsRCOnlineResponse> m_response;
};

class HubReportRCList : public ProtocolReportRCList {
 public:
  static constexpr uint32_t kVersion = 67;
  static constexpr uint8_t kCommand = 53;
  explicit HubReportRCList(IQueryHubEvent* owner) : ProtocolReportRCList(owner) {}
  int32_t ReportRCList(const std::vector<PeerRC>& list) override;
  void OnPlainPackage(const uint8_t* data, uint32_t length) override;

 protected:
  int32_t SetQueryParam(ProtocolParam* param) override;
  IHubClient* GetHubClient() override;
  void InitSetClient(IHubClient* client) override;

 private:
  LocalResParam m_param;
  std::vector<PeerRC> m_list;
  RCPtr<ProtocolResponse> m_response;
};

class HubDeleteRC : public ProtocolDeleteRC {
 public:
  static constexpr uint32_t kVersion = 67;
  static constexpr uint8_t kCommand = 57;
  explicit HubDeleteRC(IQueryHubEvent* owner) : ProtocolDeleteRC(owner) {}
  int32_t DeleteRC(const std::string& cid, uint64_t file_size, const std::string& gcid) override;
  void OnPlainPackage(const uint8_t* data, uint32_t length) override;

 protected:
  int32_t SetQueryParam(ProtocolParam* param) override;
  IHubClient* GetHubClient() override;
  void InitSetClient(IHubClient* client) override;

 private:
  LocalResParam m_param;
  PeerRC m_rc;
  RCPtr<ProtocolResponse> m_response;
};

class HubReportIPv6RCList : public ProtocolReportIPv6RCList {
 public:
  static constexpr uint8_t kCommand = 13;
  explicit HubReportIPv6RCList(IQueryHubEvent* owner) : ProtocolReportIPv6RCList(owner) {}
  // 115003 for an empty peer id (nothing sent).
  int32_t ReportRCList(const std::string& peer_id, uint32_t p2p_capability,
                       const std::vector<PeerRC>& list, bool full) override;
  void OnPlainPackage(const uint8_t* data, uint32_t length) override;
  void OnQueryFailed(int32_t code) override;

 protected:
  int32_t SetQueryParam(ProtocolParam* param) override;
  IHubClient* GetHubClient() override;
  void InitSetClient(IHubClient* client) override;

 private:
  LocalResParam m_param;
  std::string m_peerId;
  uint32_t m_capability = 0;
  std::vector<PeerRC> m_list;
  bool m_full = false;
  RCPtr<ProtocolResponse> m_response;
};

class HubNeedReportIPv6RCList : public ProtocolNeedReportIPv6RCList {
 public:
  static constexpr uint8_t kCommand = 11;
  explicit HubNeedReportIPv6RCList(IQueryHubEvent* owner) : ProtocolNeedReportIPv6RCList(owner) {}
  int32_t NeedReportRCList(const std::string& peer_id) override;
  void OnPlainPackage(const uint8_t* data, uint32_t length) override;
  void OnQueryFailed(int32_t code) override;

 protected:
  int32_t SetQueryParam(ProtocolParam* param) override;
  IHubClient* GetHubClient() override;
  void InitSetClient(IHubClient* client) override;

 private:
  LocalResParam m_param;
  std::string m_peerId;
  RCPtr<NeedReportIPv6RCListResponse> m_response;
};

class HubDeleteIPv6RC : public ProtocolDeleteIPv6RC {
 public:
  static constexpr uint8_t kCommand = 15;
  explicit HubDeleteIPv6RC(IQueryHubEvent* owner) : ProtocolDeleteIPv6RC(owner) {}
  // 115003 for an empty peer id (nothing sent).
  int32_t DeleteRC(const std::string& peer_id, const PeerRC& rc) override;
  void OnPlainPackage(const uint8_t* data, uint32_t length) override;
  void OnQueryFailed(int32_t code) override;

 protected:
  int32_t SetQueryParam(ProtocolParam* param) override;
  IHubClient* GetHubClient() override;
  void InitSetClient(IHubClient* client) override;

 private:
  LocalResParam m_param;
  std::string m_peerId;
  PeerRC m_rc;
  RCPtr<ProtocolResponse> m_response;
};

// The commands the engine's store sends.
class HubLocalResProtocolFactory : public ILocalResProtocolFactory {
 public:
  ProtocolNeedSyncLocalRes* CreateNeedSyncLocalRes(IQueryHubEvent* owner) override;
  ProtocolQueryLocalRes* CreateQueryLocalRes(IQueryHubEvent* owner) override;
  ProtocolReportLocalRes* CreateReportLocalRes(IQueryHubEvent* owner) override;
  ProtocolIsRCOnline* CreateIsRCOnline(IQueryHubEvent* owner) override;
  ProtocolReportRCList* CreateReportRCList(IQueryHubEvent* owner) override;
  ProtocolInsertRC* CreateInsertRC(IQueryHubEvent* owner) override;
  ProtocolDeleteRC* CreateDeleteRC(IQueryHubEvent* owner) override;
  ProtocolReportIPv6RCList* CreateReportIPv6RCList(IQueryHubEvent* owner) override;
  ProtocolNeedReportIPv6RCList* CreateNeedReportIPv6RCList(IQueryHubEvent* owner) override;
  ProtocolDeleteIPv6RC* CreateDeleteIPv6RC(IQueryHubEvent* owner) override;
};
