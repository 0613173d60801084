// FtpDataPipe: one FTP control connection of an FtpResource, downloading
// the one byte range its dispatcher assigns.
//
// Cycle: resolve the host through the resource's ResourceDnsAdapter,
// connect, log in (USER, PASS), TYPE I, SIZE (the next path candidate while
// the server refuses), report "connected"; for the range: a data connection
// in passive mode (PASV, or EPSV for an IPv6 server) or, once the server
// refused passive mode, in active mode (PORT or EPRT), REST, RETR, and
// reads of at most 64 KiB handed to the resource. The end of the range ends
// the pipe with 111175; every failure ends it too, and the dispatcher
// decides about a new pipe.
//
// The passive data connection always goes to the server's control address:
// only the port is taken from a 227 or 229 reply, so a reply cannot point
// the pipe at another host. A user name, password or path holding CR, LF or
// NUL fails the pipe before anything is sent. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "data_pipe/data_pipe.h"
#include "data_pipe/ftp_reply.h"
#include "data_pipe/ftp_resource_info.h"
#include "http_pipe/resource_dns_adapter.h"
#include "net_reactor/connection_wrapper.h"
#include "net_reactor/net_reactor.h"

class FtpDataPipe;

// What an FTP pipe tells its resource; called synchronously.
class IFtpDataPipeEventListener {
 public:
  virtual ~IFtpDataPipeEventListener() = default;
  virtual void OnDnsParseError() = 0;
  virtual void OnConnectSuccess(FtpDataPipe* pipe) = 0;
  virtual void OnConnectFailure(FtpDataPipe* pipe, int code) = 0;
  virtual void OnConnectTimeMs(uint64_t ms) = 0;
  virtual void OnGetUserName(std::string& out) = 0;
  virtual void OnGetPassWord(std::string& out) = 0;
  virtual void OnResourceNotExist(FtpDataPipe* pipe) = 0;
  virtual int OnPipeGetFileSize(FtpDataPipe* pipe, uint64_t size) = 0;
  virtual void OnReady(FtpDataPipe* pipe) = 0;
  // The buffer belongs to the listener from now on.
  virtual void OnRecvData(FtpDataPipe* pipe, char* buffer, range* r) = 0;
  virtual void OnAllDataRecved(FtpDataPipe* pipe, const range& r, bool complete) = 0;
  virtual void OnError(FtpDataPipe* pipe, int code) = 0;
};

enum FtpPipeState : uint32_t {
  FPS_INIT = 1,
  FPS_PARSED_DNS = 4,
  FPS_CONNECTING = 5,
  FPS_CONNECT_RECVING = 6,
  FPS_CTRL_CONNECTED = 7,
  FPS_SENDING_NAME = 8,
  FPS_RECVING_NAME = 9,
  FPS_SENDING_PASSWORD = 10,
  FPS_RECVING_PASSWORD = 11,
  FPS_SENDING_BINARY = 12,
  FPS_RECVING_BINARY = 13,
  FPS_CAN_RANGE = 14,
  FPS_SENDING_PASV = 15,
  FPS_RECVING_PASV = 16,
  FPS_SENDING_REST = 17,
  FPS_RECVING_REST = 18,
  FPS_SENDING_RETR = 19,
  FPS_RECVING_RETR = 20,
  FPS_WAITING_RESP = 27,
  FPS_WAITING_DATA = 28,
  FPS_CONNECTING_DATA = 29,
  FPS_GETTING_SIZE = 30,
  FPS_RECVING_SIZE = 31,
  FPS_RECVED = 32,
  FPS_STOP = 33,
  FPS_IDLE = 34,
  FPS_CLOSED = 35,
  FPS_ERROR = 36,
  FPS_SENDING_PORT = 37,
  FPS_RECVING_PORT = 38,
  FPS_LISTENING = 39,
  FPS_ACCEPTING = 40,
  FPS_SENDING_EPSV = 41,
  FPS_RECVING_EPSV = 42,
};

class FtpDataPipe : public IDataPipe, public IDnsParserListener, public ConnectionListener {
 public:
  struct FtpPipeInfo {
    PAL_IPADDR ctrlAddr;
    uint16_t ctrlPort = 0;  // network order
    PAL_IPADDR dataAddr;
    uint16_t dataPort = 0;  // network order
    std::string path;
  };

  FtpDataPipe(IFtpResourceInfo* info, IFtpDataPipeEventListener* listener,
              IDataMemoryManager* memory, IDataMemoryFree* memoryFree,
              IDataManagerWriteData* writer, ResourceDnsAdapter* dnsAdapter);
  ~FtpDataPipe() override;

  DATA_PIPE_TYPE GetPipeType() const override { return DPT_FTP; }
  DATA_PIPE_STATE GetPipeState() const override;
  uint16_t GetPipeFamily() const override { return m_pipeInfo.ctrlAddr.isIpV6() ? 30 : 2; }
  int Close() override;
  int SubOpen() override;
  int SubChangeRanges(const RangeQueue* ranges) override;
  int UncompleteRanges(range* out) override;
  int RecvedRanges(RangeQueue* out) override;

  void OnDnsParseFinish(int result, const PAL_IPADDR& address,
                        const std::string& exceptionInfo) override;

  void HandleConnect(int result) override;
  void HandleSend(int result, unsigned long length, const void* data) override;
  void HandleRecv(int result, unsigned long length, void* data) override;
  void HandleListen(int result) override;
  void HandleAccept(int result, IConnection* connection) override;
  void OnConnectTimeOut() override;
  void OnSendTimeOut() override;
  void OnRecvTimeOut() override;
  void OnAcceptTimeOut() override;
  int64_t GetDownloadLimit() override;
  void UpdateDownloadLimit(long long used) override;

  static const char* GetStateName(uint32_t state);
  uint32_t state() const { return m_ftpState; }
  bool active_mode() const { return m_bActiveMode; }
  uint64_t file_size() const { return m_fileSize; }

  // Time-outs of the control and data receives and of the connects, in ms;
  // tests shorten them.
  void SetTimeoutsForTest(unsigned connectMs, unsigned ctrlRecvMs, unsigned dataRecvMs);
  // Replaces the binding of the active-mode listener (tests make it fail).
  void SetBindForTest(std::function<int(IConnection*, const NetAddr&)> bind) {
    m_bindForTest = std::move(bind);
  }

 private:
  void Fail(int code);
  int SendCommand(const std::string& text);
  int PostCtrlRecv();
  // Processes a queued reply or, with none, posts a control receive.
  int ContinueCtrl();
  void WorkByCtrlCommand();
  void OnReplyRefused(uint32_t code);
  int ConnectData();
  int ActiveMode();
  void HandleRecvOnPort(int result, unsigned long length, void* data);
  void SendRest();
  int StartDataRecv();
  void HandleRecvDataOK(int result, unsigned long length, char* buffer);
  void CloseDataConnection();
  void SendAfterReply(const std::string& text, uint32_t nextState, const char* failLog);

  IFtpResourceInfo* m_pResourceInfo;
  IFtpDataPipeEventListener* m_pListener;
  uint32_t m_ftpState = FPS_INIT;
  bool m_bDataAccepted = false;
  DOWNLOADLIB::TcpConnection* m_pCtrlConnection = nullptr;
  DOWNLOADLIB::TcpConnection* m_pDataConnection = nullptr;
  FtpPipeInfo m_pipeInfo;
  uint64_t m_fileSize = 0;
  uint64_t m_restPos = 0;
  uint64_t m_rangeLength = 0;
  NetAddr m_listenAddr;
  ResourceDnsAdapter* m_pDnsAdapter;
  uint32_t m_lastReplyCode = 0;
  bool m_bActiveMode = false;
  uint64_t m_recvBytes = 0;
  int64_t m_remainBytes = 0;
  short m_encodeIndex = 0;
  bool m_bToFileEnd = false;
  // The range runs to the end of the file: the server's close ends it.
  bool m_bOpenEnded = false;
  bool m_bGotFileSize = false;
  RangeQueue m_rqRecved;
  FtpReplyQueue m_replyQueue;
  uint64_t m_connectStartMs = 0;

  unsigned m_connectTimeoutMs = 5000;
  unsigned m_sendTimeoutMs = 5000;
  unsigned m_ctrlRecvTimeoutMs = 9000;
  unsigned m_dataRecvTimeoutMs = 20000;
  unsigned m_acceptTimeoutMs = 20000;
  std::function<int(IConnection*, const NetAddr&)> m_bindForTest;
};
