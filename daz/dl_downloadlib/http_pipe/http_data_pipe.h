// HttpDataPipe: one HTTP or HTTPS connection of an HttpResource, downloading
// the byte ranges its dispatcher assigns.
//
// Cycle: resolve the host through the resource's ResourceDnsAdapter, connect
// (TLS always verifies the server's chain and name; through an HTTP proxy
// with CONNECT; pooled keep-alive sockets when reusable), send one GET per
// range, judge the response header, receive the body (chunked decoding and
// inflating in pieces no larger than one body read) and hand it to the
// resource, then wait on the kept connection for the next range or connect
// again. Every result goes to the resource. Main thread only.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "data_pipe/gzip_body_form.h"
#include "data_pipe/data_pipe.h"
#include "data_pipe/http_chunked_decoder.h"
#include "http_pipe/http_resource.h"
#include "http_pipe/http_stream.h"
#include "data_pipe/qstp_decryptor.h"
#include "http_pipe/resource_dns_adapter.h"
#include "utility/uri.h"
#include "net_reactor/connection_wrapper.h"

enum HttpDataPipeState {
  HDPS_INITIAL = 1,
  HDPS_PARSING_DNS = 2,
  HDPS_PARSED_DNS = 3,
  HDPS_CONNECTING = 4,
  HDPS_CONNECTED = 5,
  HDPS_REQUESTING = 6,
  HDPS_RECVING_HEADER = 7,
  HDPS_RECVED_HEADER = 8,
  HDPS_DOWNLOADING = 9,
  HDPS_IDLE = 10,
  HDPS_CLOSED = 11,
  HDPS_FAILED = 12,
};

class HttpDataPipe : public IDataPipe, public IDnsParserListener, public ConnectionListener {
 public:
  struct Data4PipeReconnect {
    bool reconnecting = false;
    PAL_IPADDR address;
  };

  // The form of every gzip body of pipes made afterwards (null: inflated
  // as it arrives).
  static void SetGzipBodyFormFactory(GzipBodyFormFactory factory);

  HttpDataPipe(HttpResource* resource, IDataMemoryManager* memory, IDataMemoryFree* memoryFree,
               IDataManagerWriteData* writer, ResourceDnsAdapter* dnsAdapter);
  ~HttpDataPipe() override;

  DATA_PIPE_TYPE GetPipeType() const override { return DPT_HTTP; }
  DATA_PIPE_STATE GetPipeState() const override;
  uint16_t GetPipeFamily() const override { return m_reconnect.address.isIpV6() ? 30 : 2; }
  int Open() override;
  int Close() override;
  int SubOpen() override;
  int SubChangeRanges(const RangeQueue* ranges) override;
  int UncompleteRanges(range* out) override;
  bool CutRequestEnd(uint64_t end) override;
  int RecvedRanges(RangeQueue* out) override;
  void OnReadStop() override;

  void OnDnsParseFinish(int result, const PAL_IPADDR& address,
                        const std::string& exceptionInfo) override;
  void HandleConnect(int result) override;
  void HandleSend(int result, unsigned long length, const void* data) override;
  void HandleRecv(int result, unsigned long length, void* data) override;
  void OnConnectTimeOut() override;
  void OnSendTimeOut() override;
  void OnRecvTimeOut() override;
  int64_t GetDownloadLimit() override;
  void UpdateDownloadLimit(long long delta) override;
  static void HandleTimeout(uint64_t timerId, void* user, void* data);

  static const char* GetStateName(int state);
  const char* GetStateName() const { return GetStateName(m_state); }
  void SetConnectTimeout(uint32_t ms) { m_connectTimeoutMs = ms; }
  void SetRecvTimeout(uint32_t ms) { m_recvTimeoutMs = ms; }
  uint32_t GetConnectTimeout() const { return m_connectTimeoutMs; }
  uint32_t GetRecvTimeout() const { return m_recvTimeoutMs; }
  void SelectTcpConnection(bool reusable);
  void SetReuseStatus();
  int ResetConnect();
  int DoRedirect(const std::string& location, bool sameHost);
  void SetDataDecryptor(const QstpDecryptor& decryptor) { m_decryptor = decryptor; }
  const OriginResConnectionStat& GetOriginResConnectionStat() const { return m_stat; }
  const range& GetLastRequestRange() const { return m_lastRequestRange; }
  void MemDelegated();
  bool IsAllDataRecved(range* out);
  int64_t GetAvgRTT() const;

  const Uri& request_uri() const { return m_requestUri; }
  int32_t redirect_kind() const { return m_redirectKind; }
  int state() const { return m_state; }
  uint32_t status_code() const { return m_statusCode; }
  int redirect_count() const { return m_redirectCount; }
  int count_redirect() { return ++m_redirectCount; }
  const PAL_IPADDR& server_address() const { return m_reconnect.address; }
  HttpStream& stream() { return m_stream; }
  uint32_t compression() const { return m_compression; }

  uint16_t m_proxyPort = 0;
  std::string m_proxyHost;

 private:
  void setState(int state, int code = 0);
  void Fail(int code);
  int reqDnsParse();
  int reqConnect();
  int reconnect();
  void newTcpConnect();
  int rangeStep(const range& r);
  bool respRangeForPrefetch(const range& r);
  int reqSend();
  int reqRecvHead();
  int handleHead(char* data, uint32_t length);
  // Judges the response header by its status class; 0 when the body
  // follows, else what the header asks of the pipe.
  int HandleHttpStatus(const RCPtr<HttpResponseHeader>& header);
  void TakeResponseHeader(const HttpResponseHeader& header);
  void ChooseBodyEncoding(const std::string& encoding);
  int HandleSuccessStatus(const RCPtr<HttpResponseHeader>& header, uint32_t status);
  // An answer of another version of the file than the one being fetched.
  int HandleOtherVersion(const RCPtr<HttpResponseHeader>& header, uint32_t status);
  // What the resource makes of the answer's range; 0 when it fits.
  int JudgeRangeSupport(uint32_t status);
  int HandleRedirectStatus(const RCPtr<HttpResponseHeader>& header, uint32_t status);
  int HandleFailureStatus(const RCPtr<HttpResponseHeader>& header, uint32_t status);
  // Fits the request to an answer that does not hold what was asked: a
  // range cut at the end of the file, or the whole file from an origin that
  // ignored the range of its first request.
  void FitRequestToAnswer(const HttpResponseHeader& header, uint32_t status);
  void SetRequestRange(const range& r);
  void TryGetCompressFormat(const std::string& value);
  void EndInflater();
  int reqRecvBody(int factor);
  void HandleRecvBody(char* data, uint32_t length);
  int OnRecvUncompressData(const char* data, uint32_t length, uint32_t pieceLimit);
  // Hands already decoded body bytes on in pieces of at most one body read,
  // as the inflation does; 1 when the pipe failed.
  int OnRecvDecodedData(const char* data, uint32_t length, uint32_t pieceLimit);
  // What the gzip body form decided; 1 when the pipe failed.
  int HandleGzipVerdict(int verdict, uint32_t pieceLimit);
  void FreeBuffer(char* data);
  bool TakeRttSample();
  void CloseSegment(uint64_t& start, int64_t& total);
  void BodyComplete();
  // The request reached the end another pipe cut it to: the rest of the
  // body is not wanted, so the connection goes and the range is done.
  void CutComplete();
  bool CloseEndsBody() const;
  uint64_t Now() const;

  HttpResource* m_pResource;
  int m_state = HDPS_INITIAL;
  HttpStream m_stream;
  IConnection* m_pTcpConnection = nullptr;
  std::unique_ptr<HttpChunkedDecoder> m_pChunkedDecoder;
  QstpDecryptor m_decryptor;
  bool m_bKeepAlive = true;
  bool m_bReusable = true;
  uint32_t m_statusCode = 0;
  Data4PipeReconnect m_reconnect;
  uint16_t m_port = 0;  // host order here; the connection takes host order
  range m_lastRequestRange{range::nlength, 0};
  // Where the current request stops delivering (kNoCut: its own end).
  static constexpr uint64_t kNoCut = ~0ull;
  uint64_t m_cutEnd = kNoCut;
  ResourceDnsAdapter* m_pDnsAdapter;
  bool m_bNoRefererRetry = false;
  bool m_bRefused = false;
  // The answer being judged is the whole file sent for a range from byte 0.
  bool m_rangeIgnored = false;
  RangeQueue m_rqRecved;
  uint32_t m_connectTimeoutMs = 13000;
  uint32_t m_recvTimeoutMs = 20000;
  uint64_t m_connectStartTick = 0;
  uint64_t m_dnsStartTick = 0;
  OriginResConnectionStat m_stat;
  char* m_pPrefetchStash = nullptr;
  int32_t m_prefetchStashLen = 0;
  bool m_bPrefetch = false;
  uint32_t m_compression = 0;
  std::unique_ptr<z_stream> m_inflater;
  uint64_t m_decompressedPos = 0;
  std::unique_ptr<IGzipBodyForm> m_gzipForm;
  bool m_gzipRaw = false;  // a gzip body too large to hold, stored as sent
  uint32_t m_lastBodyRead = 0;
  Uri m_requestUri;
  int32_t m_redirectKind = 0;
  int m_redirectCount = 0;
  uint64_t m_createTick;
  int64_t m_connectedTime = -1;
  int64_t m_transferTime = -1;
  uint64_t m_connectedStart = 0;
  uint64_t m_transferStart = 0;
  uint64_t m_rttTimerId = 0;
  std::deque<int64_t> m_rttSamples;
};
