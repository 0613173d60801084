// The hub commands of the local-resource store: what the store sends to the
// peer hub (IPv4), the IPv6 peer gateway and the cid-data hub about the files
// this peer holds, and the answer fields it reads.
//
// Each command is an IHubProtocol whose type number the store dispatches on.
// The store obtains its commands from an ILocalResProtocolFactory, so that
// the packets, servers and sessions behind each command stay with the hub
// clients, and tests hand the store recording commands instead.
//
// Every send operation answers 0 when the command went out; the owner then
// hears exactly once, later, through OnQuerySuccess (with the command's
// response record) or OnQueryFailed. Any other answer means nothing was sent
// and nothing will be heard.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "utility/rc_info.h"
#include "query/hub_protocol.h"
#include "utility/range_queue.h"

// Type numbers of the local-resource commands.
enum LocalResProtocolType : int32_t {
  kProtocolNeedSyncLocalRes = 14,
  kProtocolQueryLocalRes = 15,
  kProtocolReportLocalRes = 16,
  kProtocolIsRCOnline = 17,
  kProtocolReportRCList = 18,
  kProtocolInsertRC = 19,
  kProtocolDeleteRC = 20,
  kProtocolReportIPv6RCList = 25,
  kProtocolNeedReportIPv6RCList = 26,
  kProtocolDeleteIPv6RC = 27,
};

// --- The cid-data hub ---

// Asks whether the local list is to be exchanged (with this peer's id and
// the product's release id).
class ProtocolNeedSyncLocalRes : public IHubProtocol {
 public:
  explicit ProtocolNeedSyncLocalRes(IQueryHubEvent* owner)
      : IHubProtocol(kProtocolNeedSyncLocalRes, owner) {}
  virtual int32_t NeedSyncLocalRes(uint32_t record_count) = 0;
};

class NeedSyncLocalResResponse : public ProtocolResponse {
 public:
  uint8_t result = 0;          // 1 when the answer parsed
  uint32_t m_controlFlag = 0;  // bit 0: report wanted; bit 1: query offered
  std::string m_host;          // where to send the query and the report ("" : as before)
  uint32_t m_port = 0;
};

// Fetches the hub's list of this peer's resources.
class ProtocolQueryLocalRes : public IHubProtocol {
 public:
  explicit ProtocolQueryLocalRes(IQueryHubEvent* owner)
      : IHubProtocol(kProtocolQueryLocalRes, owner) {}
  // Later queries go to that server.
  virtual void DoRedirect(const std::string& host, uint32_t port) = 0;
  virtual int32_t QueryLocalRes() = 0;
};

class QueryLocalResResponse : public ProtocolResponse {
 public:
  uint8_t result = 0;  // 1 when the answer parsed
  uint8_t format = 0;  // 0 plain, 2 gzip
  std::string blob;    // the store transfer blob
};

// Sends the store's whole list (a store transfer blob) with this peer's id.
class ProtocolReportLocalRes : public IHubProtocol {
 public:
  explicit ProtocolReportLocalRes(IQueryHubEvent* owner)
      : IHubProtocol(kProtocolReportLocalRes, owner) {}
  virtual void DoRedirect(const std::string& host, uint32_t port) = 0;
  virtual int32_t ReportLocalRes(uint8_t format, const std::string& blob,
                                 uint32_t record_count) = 0;
};

// --- The peer hub (IPv4) ---

// Asks, with this peer's id, whether its resources are online.
class ProtocolIsRCOnline : public IHubProtocol {
 public:
  explicit ProtocolIsRCOnline(IQueryHubEvent* owner) : IHubProtocol(kProtocolIsRCOnline, owner) {}
  virtual int32_t IsRCOnline() = 0;
};

class IsRCOnlineResponse : public ProtocolResponse {
 public:
  int32_t shouldReportRCList = 0;  // > 0: the hub wants the full list
};

// Sends this peer's whole list.
class ProtocolReportRCList : public IHubProtocol {
 public:
  explicit ProtocolReportRCList(IQueryHubEvent* owner)
      : IHubProtocol(kProtocolReportRCList, owner) {}
  virtual int32_t ReportRCList(const std::vector<PeerRC>& list) = 0;
};

// Reports one held resource; an empty range list stands for the whole file.
class ProtocolInsertRC : public IHubProtocol {
 public:
  explicit ProtocolInsertRC(IQueryHubEvent* owner) : IHubProtocol(kProtocolInsertRC, owner) {}
  virtual int32_t InsertRC(const std::string& cid, uint64_t file_size, const std::string& gcid,
                           const std::vector<range>& ranges) = 0;
};

// Withdraws one resource.
class ProtocolDeleteRC : public IHubProtocol {
 public:
  explicit ProtocolDeleteRC(IQueryHubEvent* owner) : IHubProtocol(kProtocolDeleteRC, owner) {}
  virtual int32_t DeleteRC(const std::string& cid, uint64_t file_size, const std::string& gcid) = 0;
};

// --- The IPv6 peer gateway ---

// Sends a full or an incremental list.
class ProtocolReportIPv6RCList : public IHubProtocol {
 public:
  explicit ProtocolReportIPv6RCList(IQueryHubEvent* owner)
      : IHubProtocol(kProtocolReportIPv6RCList, owner) {}
  virtual int32_t ReportRCList(const std::string& peer_id, uint32_t p2p_capability,
                               const std::vector<PeerRC>& list, bool full) = 0;
};

// Asks whether the gateway wants the full list.
class ProtocolNeedReportIPv6RCList : public IHubProtocol {
 public:
  explicit ProtocolNeedReportIPv6RCList(IQueryHubEvent* owner)
      : IHubProtocol(kProtocolNeedReportIPv6RCList, owner) {}
  virtual int32_t NeedReportRCList(const std::string& peer_id) = 0;
};

class NeedReportIPv6RCListResponse : public ProtocolResponse {
 public:
  int32_t errcode = 0;       // 0 for success
  int32_t isfullreport = 0;  // not 0: the gateway wants the full list
};

// Withdraws one resource.
class ProtocolDeleteIPv6RC : public IHubProtocol {
 public:
  explicit ProtocolDeleteIPv6RC(IQueryHubEvent* owner)
      : IHubProtocol(kProtocolDeleteIPv6RC, owner) {}
  virtual int32_t DeleteRC(const std::string& peer_id, const PeerRC& rc) = 0;
};

// --- Where the store gets its commands ---

// Makes one command object for `owner`; the caller owns it. Null when the
// command cannot be made (nothing is then sent).
class ILocalResProtocolFactory {
 public:
  virtual ~ILocalResProtocolFactory() = default;

  virtual ProtocolNeedSyncLocalRes* CreateNeedSyncLocalRes(IQueryHubEvent* owner) = 0;
  virtual ProtocolQueryLocalRes* CreateQueryLocalRes(IQueryHubEvent* owner) = 0;
  virtual ProtocolReportLocalRes* CreateReportLocalRes(IQueryHubEvent* owner) = 0;
  virtual ProtocolIsRCOnline* CreateIsRCOnline(IQueryHubEvent* owner) = 0;
  virtual ProtocolReportRCList* CreateReportRCList(IQueryHubEvent* owner) = 0;
  virtual ProtocolInsertRC* CreateInsertRC(IQueryHubEvent* owner) = 0;
  virtual ProtocolDeleteRC* CreateDeleteRC(IQueryHubEvent* owner) = 0;
  virtual ProtocolReportIPv6RCList* CreateReportIPv6RCList(IQueryHubEvent* owner) = 0;
  virtual ProtocolNeedReportIPv6RCList* CreateNeedReportIPv6RCList(IQueryHubEvent* owner) = 0;
  virtual ProtocolDeleteIPv6RC* CreateDeleteIPv6RC(IQueryHubEvent* owner) = 0;
};
