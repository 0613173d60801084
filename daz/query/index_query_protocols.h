// The hub commands of a task's index information: the resource-info query
// (by URL or by CID) and the BCID query by GCID, and the answer fields the
// index information reads.
//
// Both go to the index hub (settings "query_res_info_host"/"_port" and
// "query_bcid_host"/"_port" of section "server") through the SHUB client,
// framing A: resource info is version 67, command 2021/2022; block ids
// version 60, command 2003/2004. The index information obtains its commands
// from an IIndexQueryProtocolFactory (the engine's makes these; tests hand
// it recording commands instead).
//
// Every send answers 0 when the query went out; the owner then hears exactly
// once, later and on the sending thread, through OnQuerySuccess (with the
// command's answer record) or OnQueryFailed. Any other answer means nothing
// was sent and nothing will be heard.
#pragma once

#include <cstdint>
#include <string>

#include "query/hub_package.h"
#include "query/hub_protocol.h"

// Type numbers of the index commands.
enum IndexQueryProtocolType : int32_t {
  kProtocolQueryResInfo = 0,
  kProtocolQueryBcid = 2,
};

// How an index answer was obtained.
enum IndexQueryByWhat : uint32_t {
  kIndexByUrl = 0,
  kIndexByCid = 1,
  kIndexBcidByGcid = 2,
  kIndexByNone = 3,
};

// The resource-info answer. A by-URL answer carries byWhat 0, a by-CID answer
// byWhat 1; the command delivers a by-CID answer's gcidLevel 100 as 90 (only
// the resource status can make such an answer authoritative).
class QueryResInfoResponse : public ProtocolResponse {
 public:
  uint32_t sequence = 0;  // the request's
  std::string cid;        // 20 bytes when the hub knows it
  uint64_t fileSize = 0;
  std::string gcid;  // 20 bytes when the hub knows it
  uint32_t gcidPartSize = 0;
  uint32_t gcidLevel = 0;
  std::string bcid;  // 20 bytes per block
  uint32_t controlFlag = 0;
  uint32_t svrSpeedThreshold = 0;
  uint32_t pubFileSizeThreshold = 0;
  uint8_t resType = 0;
  uint8_t dspiderControlFlag = 0;
  std::string fileSuffix;
  uint32_t downloadStrategy = 0;
  uint8_t isBcidExist = 0;
  uint32_t resStatus = 0;  // bit value 2: the record is authoritative
  uint32_t errorCode = 0;
  uint32_t byWhat = kIndexByUrl;
  std::string extraData;
};

// What a resource-info query sends.
class QueryResInfoParam : public CopyableParam<QueryResInfoParam> {
 public:
  void OutputLog() override {}
  uint8_t flags = 0;  // 0 by URL, 1 by CID, + 4 when the URL slot carries the GCID
  std::string url, refUrl, originUrl;
  std::string cid;
  uint64_t fileSize = 0;
  uint8_t queryType = 1;
  uint32_t resourceStatusOption = 0;
  std::string fileName, traceId;
};

// Asks the index hub for a file's ids, by URL or by CID. Every URL goes out
// without its user information ("user:password@").
class ProtocolQueryResInfo : public IHubProtocol {
 public:
  static constexpr uint32_t kVersion = 67;
  static constexpr uint16_t kCommand = 2021;

  ProtocolQueryResInfo(IQueryHubEvent* owner, uint32_t reportId, uint64_t taskId)
      : IHubProtocol(kProtocolQueryResInfo, owner), m_taskId(taskId) {
    SetReportID(reportId);
  }

  int32_t QueryByUrl(const std::string& url, const std::string& refUrl, const std::string& fileName,
                     const std::string& traceId) {
    m_retryDelaySeconds = 0;
    return SendQueryByUrl(url, refUrl, fileName, traceId);
  }
  int32_t QueryByCid(const std::string& cid, const std::string& gcid, uint64_t fileSize,
                     uint8_t queryType, const std::string& url, const std::string& originUrl,
                     const std::string& refUrl, const std::string& fileName,
                     const std::string& traceId) {
    m_retryDelaySeconds = 0;
    return SendQueryByCid(cid, gcid, fileSize, queryType, url, originUrl, refUrl, fileName,
                          traceId);
  }

  // Bit 0 of the resource status option sent with every request.
  void SetQuerySimilarStatus(bool on);

  // The delay, in seconds, after which the hub asked to be queried again
  // (0: it did not ask). Reset by each send.
  uint32_t GetRetryDelaySeconds() const { return m_retryDelaySeconds; }
  // A text describing the command's last state, for failure reports.
  virtual std::string GetCurStateDescription() const { return GetClientStateDescription(); }

  uint64_t GetTaskId() const { return m_taskId; }

  // Reads a reply body (after the common fields) into `out`; 0 or 115016.
  static int32_t ParseReply(const uint8_t* data, int32_t length, bool byCid,
                            QueryResInfoResponse& out);

  void OnPlainPackage(const uint8_t* data, uint32_t length) override;
  // Tests replace index commands through the factory.
  bool ViaCommandClient() const override { return false; }

 protected:
  virtual int32_t SendQueryByUrl(const std::string& url, const std::string& refUrl,
                                 const std::string& fileName, const std::string& traceId);
  virtual int32_t SendQueryByCid(const std::string& cid, const std::string& gcid, uint64_t fileSize,
                                 uint8_t queryType, const std::string& url,
                                 const std::string& originUrl, const std::string& refUrl,
                                 const std::string& fileName, const std::string& traceId);
  // Set by the command when the hub's answer asks for a later retry.
  void SetRetryDelaySeconds(uint32_t seconds) { m_retryDelaySeconds = seconds; }

  int32_t SetQueryParam(ProtocolParam* param) override;
  IHubClient* GetHubClient() override;
  void InitSetClient(IHubClient* client) override;

 private:
  uint64_t m_taskId;
  uint32_t m_retryDelaySeconds = 0;
  uint32_t m_byWhat = kIndexByUrl;
  uint32_t m_statusOption = 0;
  QueryResInfoParam m_param;
  RCPtr<QueryResInfoResponse> m_response;
};

// The BCID answer.
class QueryBcidResponse : public ProtocolResponse {
 public:
  uint32_t sequence = 0;
  std::string gcid;
  std::string bcid;  // 20 bytes per block; empty when the hub has none
};

class QueryBcidParam : public CopyableParam<QueryBcidParam> {
 public:
  void OutputLog() override {}
  std::string gcid;
  uint64_t fileSize = 0;
};

// Asks the hub for the block ids of a file known by its GCID.
class ProtocolQueryBcid : public IHubProtocol {
 public:
  static constexpr uint32_t kVersion = 60;
  static constexpr uint16_t kCommand = 2003;

  explicit ProtocolQueryBcid(IQueryHubEvent* owner) : IHubProtocol(kProtocolQueryBcid, owner) {}
  virtual int32_t QueryBcid(const std::string& gcid, uint64_t fileSize);

  // Reads a reply body (after the common fields); 0 or 115016.
  static int32_t ParseReply(const uint8_t* data, int32_t length, QueryBcidResponse& out);

  void OnPlainPackage(const uint8_t* data, uint32_t length) override;
  bool ViaCommandClient() const override { return false; }

 protected:
  int32_t SetQueryParam(ProtocolParam* param) override;
  IHubClient* GetHubClient() override;
  void InitSetClient(IHubClient* client) override;

 private:
  QueryBcidParam m_param;
  RCPtr<QueryBcidResponse> m_response;
};

// Makes one command for `owner`; the caller owns it. Null when the command
// cannot be made (nothing is then sent).
class IIndexQueryProtocolFactory {
 public:
  virtual ~IIndexQueryProtocolFactory() = default;
  virtual ProtocolQueryResInfo* CreateQueryResInfo(IQueryHubEvent* owner, uint32_t reportId,
                                                   uint64_t taskId) = 0;
  virtual ProtocolQueryBcid* CreateQueryBcid(IQueryHubEvent* owner) = 0;
};

// The engine's factory: the commands above.
class IndexQueryProtocolFactory : public IIndexQueryProtocolFactory {
 public:
  ProtocolQueryResInfo* CreateQueryResInfo(IQueryHubEvent* owner, uint32_t reportId,
                                           uint64_t taskId) override {
    return new ProtocolQueryResInfo(owner, reportId, taskId);
  }
  ProtocolQueryBcid* CreateQueryBcid(IQueryHubEvent* owner) override {
    return new ProtocolQueryBcid(owner);
  }
  // The one the engine installs.
  static IIndexQueryProtocolFactory* Engine();
};
