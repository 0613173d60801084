// QstpDataPipe: one connection of a QstpResource to the hidden data server
// of a QSTP URL, asking it for the byte ranges its dispatcher assigns.
//
// Cycle: resolve the hidden host through the resource's ResourceDnsAdapter,
// connect (TCP), then per range send a RangeReq (the first one behind the
// RSA-wrapped connection key, all scrambled with the send cipher) and read
// frames of RangeResp and data, unscrambled with the receive cipher. A range
// can be changed, shortened or cancelled without reconnecting. Data blocks
// are taken only where the server's piece position meets the pipe's next
// position. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "data_pipe/data_pipe.h"
#include "data_pipe/qstp_decryptor.h"
#include "data_pipe/qstp_wire.h"
#include "http_pipe/resource_dns_adapter.h"
#include "net_reactor/connection_wrapper.h"
#include "utility/qj_errno.h"

class QstpResource;

class QstpDataPipe : public IDataPipe, public IDnsParserListener, public ConnectionListener {
 public:
  enum State : uint8_t {
    kInit = 0,
    kParsingDns = 1,
    kParsedDns = 2,
    kConnecting = 3,
    kConnected = 4,
    kTransferring = 5,
    kIdle = 6,
    kError = 7,
    kClosed = 8,
  };
  static constexpr int kWrongState = QJ_ERR_NOT_ALLOWED_NOW;
  static constexpr int kBadRanges = QJ_ERR_PIPE_RANGE;
  static constexpr int kNoKeyHeader = QJ_ERR_QSTP_NO_KEY_HEADER;
  static constexpr const char* kClientVersion = "5.1020.7310.4";

  QstpDataPipe(QstpResource* resource, IDataMemoryManager* memory, IDataMemoryFree* memoryFree,
               IDataManagerWriteData* writer, ResourceDnsAdapter* dnsAdapter);
  ~QstpDataPipe() override;

  DATA_PIPE_TYPE GetPipeType() const override { return DPT_QSTP; }
  DATA_PIPE_STATE GetPipeState() const override;
  uint16_t GetPipeFamily() const override { return m_serverAddr.isIpV6() ? 30 : 2; }
  int Close() override;
  int SubOpen() override;
  int SubChangeRanges(const RangeQueue* ranges) override;
  int UncompleteRanges(range* out) override;
  int RecvedRanges(RangeQueue* out) override;
  // Another pipe took the bytes from `end` on: the request is shortened
  // there with a Reset (same start, new length) on the same connection, and
  // ends at once when its bytes up to `end` have all come.
  bool CutRequestEnd(uint64_t end) override;
  // Drops the current request without closing the connection.
  bool Cancel() override;

  void OnDnsParseFinish(int result, const PAL_IPADDR& address,
                        const std::string& exceptionInfo) override;
  void HandleConnect(int result) override;
  void HandleSend(int result, unsigned long length, const void* data) override;
  void HandleRecv(int result, unsigned long length, void* data) override;
  void HandleListen(int) override {}
  void HandleAccept(int, IConnection*) override {}
  void OnConnectTimeOut() override;
  void OnSendTimeOut() override;
  void OnRecvTimeOut() override;
  void OnAcceptTimeOut() override {}
  int64_t GetDownloadLimit() override;
  void UpdateDownloadLimit(long long used) override;

  static const char* GetStateName(uint32_t state);
  State state() const { return m_state; }
  const std::string& url_id() const { return m_urlId; }
  void SetConnectTimeout(unsigned ms) { m_connectTimeoutMs = ms; }
  void SetRecvTimeout(unsigned ms) { m_recvTimeoutMs = ms; }
  unsigned GetConnectTimeout() const { return m_connectTimeoutMs; }
  unsigned GetRecvTimeout() const { return m_recvTimeoutMs; }

 private:
  void Fail(int code);
  bool SetState(State next);
  void Connect();
  int SendRangeReq(bool reset, bool cancel);
  int Recv();
  void ReportAllReceived();

  QstpResource* m_resource;
  State m_state = kInit;
  qstp::QstpReceiver m_receiver;
  QstpDecryptor m_sendCipher;
  QstpDecryptor m_recvCipher;
  std::string m_urlId;
  ResourceDnsAdapter* m_dnsAdapter;
  PAL_IPADDR m_serverAddr;
  RangeQueue m_received;
  range m_request;
  DOWNLOADLIB::TcpConnection* m_connection = nullptr;
  unsigned m_connectTimeoutMs = 13000;
  unsigned m_recvTimeoutMs = 20000;
  uint64_t m_connectStartMs = 0;
  uint64_t m_dnsStartMs = 0;
};
