// The hub-info query's wire side: QueryResHubClient builds the index hub's
// resource-info request for one URL, encrypts it (QjDatagramUtils), posts it
// through dazHttpClient, decodes the answer into a QueryResResponseInfo and
// reports that it has finished to its query task manager by a message on
// the query thread (never from inside the HTTP client's call).
//
// The hub's host and port are settings (dazHubSettings); request fields and
// client information are fixed by the hub's protocol.
#pragma once

#include <cstdint>
#include <string>

#include "common/daz_http_client.h"

struct dazHubSettings {
  std::string indexHubHost = "indexhub.jivcloud.com";
  uint16_t indexHubPort = 80;
};
dazHubSettings& daz_hub_settings();

// Request handed to StartQueryResInfo; pointers borrowed for the call.
struct TAGQueryResParam {
  uint32_t structLength;  // URL length + 24
  uint32_t urlLength;
  const char* url;
  uint32_t peerIdLength;
  const char* peerId;
};

struct QueryResResponse {
  int32_t errCode;
  uint8_t result;
  uint64_t fileSize;
  char text[2048];
};

class queryResponseInfo {
 public:
  virtual ~queryResponseInfo() = default;
  virtual QueryResResponse* getResp() = 0;
  virtual void DestoryResponseInfo() = 0;
};

class QueryResResponseInfo : public queryResponseInfo {
 public:
  QueryResResponseInfo() : m_resp{1, 0, 0, {}} {}
  QueryResResponse* getResp() override { return &m_resp; }
  void DestoryResponseInfo() override {}
  // Copies the URL, cut to 2047 bytes, into the text.
  void setText(const std::string& url);

 private:
  QueryResResponse m_resp;
};

class queryHubClient;
class queryHubClientEvent {
 public:
  virtual ~queryHubClientEvent() = default;
  virtual void OnHubTaskFinish(queryHubClient* client, unsigned long long queryTaskId) = 0;
};

class queryHubClient {
 public:
  queryHubClient(unsigned long long id, queryHubClientEvent* owner)
      : m_nPtlId(id), m_owner(owner) {}
  virtual queryResponseInfo* GetResponsInfo() = 0;
  virtual ~queryHubClient();
  virtual unsigned ProtocolWrappPackage(char* buffer, unsigned size) = 0;
  virtual void EncodeHttpHeader(uint32_t length, std::string& out) {}
  virtual void Close() {}
  virtual void EncodeHttpContend(std::string& out);

  dazHttpClient* httpClient() const { return m_httpClient; }
  uint64_t sendTime() const { return m_sendTime; }
  unsigned long long id() const { return m_nPtlId; }
  const std::string& url() const { return m_url; }

 protected:
  std::string m_peerId;
  std::string m_url;
  uint32_t m_paramLength = 0;
  unsigned long long m_nPtlId;
  queryHubClientEvent* m_owner;
  dazHttpClient* m_httpClient = nullptr;
  uint64_t m_sendTime = 0;
};

class QueryResHubClient : public queryHubClient, public dazHubClientHttpEvent {
 public:
  static constexpr unsigned kBufferSize = 8096;
  static uint32_t ms_seq;

  QueryResHubClient(unsigned long long id, queryHubClientEvent* owner,
                    const TAGQueryResParam& param, uv_loop_t* loop);
  ~QueryResHubClient() override;

  queryResponseInfo* GetResponsInfo() override { return m_response; }
  unsigned ProtocolWrappPackage(char* buffer, unsigned size) override;
  void EncodeHttpHeader(uint32_t length, std::string& out) override;
  void Close() override;

  // 0 when the connection was started, 1 when not.
  int QueryResource();
  void ProtocolDecodePackage(const std::string& body);
  // Marks the answer as timed out: file size 0 and the URL.
  void prepareTimeout();

  void OnFailed(dazHttpClient* client, int error) override;
  void OnRecvPackage(dazHttpClient* client, char* body, unsigned length) override;
  void OnClose(dazHttpClient* client) override;

 private:
  void postFinish();
  uv_loop_t* m_loop;
  QueryResResponseInfo* m_response;
  std::string m_recvBuffer;
};
