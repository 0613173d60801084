// QstpResource: the source of a file's data behind a QSTP URL (resource
// type 6). The URL's "xp" block names the hidden data server, which the
// resource's QstpDataPipes reach directly with the QSTP range protocol; the
// file size comes from the URL's "f". The resource turns its pipes' reports
// into events for the dispatcher, the data manager and its owner, always
// posted on the pipe concerned. Pipes are TCP. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "utility/uri.h"
#include "data_pipe/quic_tcp_adapter.h"
#include "resource/resource.h"
#include "utility/qj_errno.h"

class QstpDataPipe;
class ResourceDnsAdapter;

class QstpResource : public IResource {
 public:
  // The resource does not exist (a refusal before any data).
  static constexpr int kRefused = QJ_ERR_RQ_SERVER_RETURN_FAILED;
  // The resource failed after it had sent data.
  static constexpr int kFailedAfterData = QJ_ERR_NOT_FOUND_FOR_PIPE;

  QstpResource(IDataMemoryManager* memory, IDataManagerWriteData* writer,
               SpeedControllerInjector* injector, const std::string& url, const Uri& uri,
               IResourceEvents* events);
  ~QstpResource() override;

  void InitDataDecryptor() override;
  // The URL as composed again after parsing. The resource id is a hash of
  // it: ids go into log lines and statistics, and the URL's query carries
  // the hidden server's block.
  std::string GetInitUrl() override { return m_initUrl; }
  int GetResourceType() override { return 6; }
  bool GetResTargetSize(uint64_t& size) override;
  bool IsStatble() override { return true; }
  bool IsSupportRange(bool) override { return true; }
  bool GetCanDownloadRanges(RangeQueue& ranges) override;
  uint64_t GetAvgConnectTime() override;
  void GetTransferInfo(uint64_t* total, uint64_t* other) override;
  void ResetRequestFailCount(IDataPipe* pipe) override;
  int SubCreateDataPipe(IDataPipe** out, DataPipeContext context) override;
  void SubDeleteDataPipe(IDataPipe* pipe) override;

  // From the pipes.
  void OnDnsParseError();
  void OnConnectSuccess(QstpDataPipe* pipe, uint64_t connectMs);
  void OnConnectFailure(QstpDataPipe* pipe, int code);
  // The task's origin statistics: the first address resolved and its DNS
  // time, once; the connects to that address, counted.
  void ReportServerAddress(const PAL_IPADDR& address, uint64_t dnsMs);
  enum ConnectCount { kConnectTotal, kConnectSuccess, kConnectFail };
  void CountOriginConnect(const PAL_IPADDR& address, ConnectCount which);
  // The buffer belongs to the resource from now on.
  void OnRecvData(QstpDataPipe* pipe, char* buffer, const range& r);
  void OnAllDataRecved(QstpDataPipe* pipe, const range& r);
  void OnError(QstpDataPipe* pipe, int code);

  const std::string& url_text() const { return m_urlText; }
  // The URL whose host and port are the hidden server's.
  const Uri& server_uri() const { return m_uri; }
  uint64_t file_size() const { return m_fileSize; }
  uint32_t data_state() const { return m_dataState; }
  bool IsOrigin() const { return (m_resComeFrom & RCF_ORIGIN) != 0; }

 private:
  void FirstResponse(QstpDataPipe* pipe, bool complete);

  std::string m_urlText;
  std::string m_initUrl;
  Uri m_uri;
  IResourceEvents* m_events;
  bool m_quic = false;
  bool m_firstResponseSeen = false;
  uint64_t m_fileSize = 0;
  ResourceDnsAdapter* m_dnsAdapter = nullptr;
  uint64_t m_connectTimeTotalMs = 0;
  uint32_t m_connectCount = 0;
  bool m_serverAddressReported = false;
  PAL_IPADDR m_serverAddress;
  // The connect times behind "TcpAvgConnectTime" (every pipe is TCP here).
  uint64_t m_tcpConnectTotalMs = 0;
  uint32_t m_tcpConnectCount = 0;
  uint32_t m_dataState = 0;  // 0 nothing yet, 1 data received, 2 does not exist
  // Asked for every new pipe; every pipe is TCP here.
  QuicTcpAdapter m_quicTcp;
};
