// HttpResource: the source of a file's data at one HTTP or HTTPS URL.
//
// The resource keeps what its pipes learn about the URL (size, range
// support, existence, cookies, redirects, the working encoded form of the
// path, the server address), turns the pipes' callbacks into events for the
// dispatcher and the data manager, and records the origin's statistics.
//
// Credentials stay with the origin they were given for: the task's own
// cookies and the custom Authorization and Cookie headers go only to
// requests whose scheme, host and port are the initial URI's, and a
// Set-Cookie whose Domain the request host does not domain-match is
// ignored. Everything runs on the engine's main thread.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "data_pipe/http_cookie.h"
#include "data_pipe/http_request_message.h"
#include "data_pipe/http_response_header.h"
#include "http_pipe/http_stream.h"
#include "http_pipe/origin_validator.h"
#include "data_pipe/qstp_decryptor.h"
#include "utility/uri.h"
#include "resource/resource.h"

class HttpDataPipe;
class ResourceDnsAdapter;

// What one origin pipe measured (reported as "OriginPipeStat").
struct OriginResConnectionStat {
  std::string schema;
  std::string host;
  uint16_t port = 0;
  std::string path;
  std::string exception;
  int32_t result = 0;
  int32_t networkType = 0;
  std::string ip;
  uint64_t reqTime = 0;
  uint64_t dnsDuration = 0;
  uint64_t connectDuration = 0;
  uint64_t handshakeDuration = 0;
  uint64_t downloadDuration = 0;
  uint64_t downloadBytes = 0;
  std::string wyCDNProvider;
  std::string wyCacheStatus;
  std::string wyRemoteAddress;
};

struct TAG_DOWNLOAD_HEADERS {
  int32_t state = 0;
  std::vector<std::string> headers;
};

class HttpResource : public IResource {
 public:
  static constexpr size_t kMaxOriginStats = 100;

  HttpResource(IDataMemoryManager* memory, IDataManagerWriteData* writer,
               SpeedControllerInjector* injector, const Uri& uri, IResourceEvents* events);
  ~HttpResource() override;

  void InitDataDecryptor() override;
  std::string GetInitUrl() override { return m_initUri.to_string(); }
  int GetResourceType() override { return 2; }
  bool GetResTargetSize(uint64_t& size) override;
  bool IsStatble() override { return m_bStable; }
  bool IsSupportRange(bool def) override;
  // How the range-support state answers IsSupportRange (the caller's
  // default, the state); null: the engine's own rule.
  using RangeSupportForm = bool (*)(RangeSupportStatus state, bool def);
  static void SetRangeSupportForm(RangeSupportForm form);
  bool GetCanDownloadRanges(RangeQueue& ranges) override;
  uint64_t GetAvgConnectTime() override;
  void GetTransferInfo(uint64_t* total, uint64_t* other) override;
  void ResetRequestFailCount(IDataPipe* pipe) override;
  int SubCreateDataPipe(IDataPipe** out, DataPipeContext context) override;
  void SubDeleteDataPipe(IDataPipe* pipe) override;

  // The task's cookie text: pieces between ';', each a cookie of the
  // initial host.
  void SetCookie(const std::string& text);
  // Stores a cookie: one of the same name, domain and path is replaced in
  // place; a new one is appended while the jar has room (kMaxCookiesPerDomain
  // for its domain, kMaxCookies in all) and is at most kMaxCookieBytes long.
  // False when it was refused.
  bool SetCookie(const HttpCookie& cookie);
  // The Cookie field for a request to `uri` ("" when no cookie goes there),
  // at most kMaxCookieFieldBytes long.
  void GetCookie(const Uri& uri, std::string& out);

  // The jar's bounds (RFC 6265 6.1 asks for at least 50 cookies per domain,
  // 3000 in all and 4096 bytes per cookie; a server that sets more gets no
  // more, so no response can make the jar or the next request grow without
  // end).
  static constexpr size_t kMaxCookiesPerDomain = 50;
  static constexpr size_t kMaxCookies = 3000;
  static constexpr size_t kMaxCookieBytes = 4096;
  static constexpr size_t kMaxCookieFieldBytes = 16384;
  bool HasEncodePathToTry();
  void GetCurrentEncodePath(std::string& out, short& index);
  void NotifyEncodeOk(short index);
  void NotifyEncodeFail(short index, int code);

  void Init(const Uri& uri);
  void InitPathEncode(const std::string& path);
  void ClearPathEncode();
  // Keeps only the first candidate path encoding.
  void ClearEncodePath();
  // The pipes spread over all of the host's addresses where the address
  // provider can (now, or once the first pipe has made the provider).
  void TryOpenMultiIpSwitch();
  bool MultiIpWanted() const { return m_multiIpWanted; }
  void ResetDownloadInfo();

  // The version of the file this source serves (the If-Range of its
  // pipes' range requests).
  OriginValidator& validator() { return m_validator; }
  // A pipe saw another version of the file, of `size` when `hasSize`; the
  // size is kept for StartOver.
  void NoteOtherVersion(bool hasSize, uint64_t size);
  // The download starts over with the file as it is now: the size is the
  // other version's, and the next answer names the version. False when
  // that size is not known.
  bool StartOver();
  bool GetOtherVersionSize(uint64_t& size) const;

  // From the pipes.
  void OnConnectSuccess(HttpDataPipe* pipe);
  void OnConnectFailure(HttpDataPipe* pipe, int error);
  void OnDnsParseError();
  void OnConnectTimeMs(uint64_t ms);
  void ReportOriginResourceServerIpAddress(const PAL_IPADDR& address, uint64_t dnsMs);
  void ReportOriginResourceConnectTotalCount(const PAL_IPADDR& address);
  void ReportOriginResourceConnectSuccessCount(const PAL_IPADDR& address);
  void ReportOriginResourceConnectFailCount(const PAL_IPADDR& address);
  int OnRecvHttpHeader(HttpDataPipe* pipe, int status, int result, int64_t fileSize,
                       RCPtr<HttpResponseHeader> header);
  int OnGetResourceSupportRangeStatus(RangeSupportStatus status);
  // Cookies a response to `requestUri` set.
  void OnGetCookies(const std::vector<HttpCookie>& cookies, const Uri& requestUri);
  int OnRedirect(HttpDataPipe* pipe, const Uri& target);
  void OnResourceNotExist(HttpDataPipe* pipe);
  void OnRecvData(HttpDataPipe* pipe, char* data, const range& r);
  void OnAllDataRecved(HttpDataPipe* pipe, const range& r, bool chunked);
  void OnError(HttpDataPipe* pipe, int error);
  void ResetFilesizeByCompress(HttpDataPipe* pipe, uint64_t size);
  bool AbandonResourceExceptOrigin();

  IDataPipe* GetStrategyIdlePipe();
  uint64_t GetSpeed();
  const std::list<OriginResConnectionStat>& GetOriginResConnectionStatList() const {
    return m_originStats;
  }

  // Whether a request to `uri` may carry the task's own credentials.
  bool IsInitialOrigin(const Uri& uri) const;
  bool IsOrigin() const { return (m_resComeFrom & RCF_ORIGIN) != 0; }
  // The host's several addresses take the pipes in turn (false before the
  // first pipe).
  bool IsDomainMultiIp() const;

  const Uri& initial_uri() const { return m_initUri; }
  const Uri& current_uri() const { return m_currentUri; }
  const Uri& permanent_uri() const { return m_permanentUri; }
  const std::vector<std::string>& encode_paths() const { return m_encodePaths; }
  const std::vector<HttpCookie>& cookies() const { return m_cookies; }
  int32_t file_exist_state() const { return m_fileExistState; }
  RangeSupportStatus range_support() const { return m_rangeSupport; }

  Uri m_refererUri;
  Uri m_savedRefererUri;
  IResourceEvents* m_pEvents;
  bool m_bSocketOptionFlag = false;
  void* m_pSocketOptionContext = nullptr;
  bool m_bChunkedResponse = false;
  bool m_bTextPageCheck = true;
  std::string m_strUserAgent;
  std::vector<StrKeyValue> m_customHeaders;
  uint16_t m_proxyPort = 0;
  std::string m_proxyHost;
  std::string m_proxyUser;
  std::string m_proxyPassword;
  // The task's header buffer (the base's m_headerBuf).
  TAG_DOWNLOAD_HEADERS*& m_pDownloadHeaders = m_headerBuf;

 private:
  void ReportOriginPipeStat(const OriginResConnectionStat& stat);
  void AddOriginStat(const std::string& key, int64_t value, int add);
  void AddOriginStat(const std::string& key, const std::string& value);

  RangeSupportStatus m_rangeSupport = RSS_UNKNOWN;
  OriginValidator m_validator;
  bool m_otherSizeKnown = false;
  uint64_t m_otherSize = 0;
  bool m_bSizeKnown = false;
  uint64_t m_fileSize = 0;
  int32_t m_fileExistState = 0;
  ResourceDnsAdapter* m_pDnsAdapter = nullptr;
  bool m_multiIpWanted = false;
  QstpDecryptor m_decryptor;
  bool m_bStable = false;
  uint32_t m_connectCount = 0;
  uint64_t m_connectTimeTotal = 0;
  std::list<OriginResConnectionStat> m_originStats;
  PAL_IPADDR m_originAddress;
  bool m_bOriginAddressReported = false;
  Uri m_currentUri;
  Uri m_initUri;
  Uri m_permanentUri;
  std::vector<std::string> m_encodePaths;
  short m_encodeIndex = 0;
  std::vector<HttpCookie> m_cookies;
  // Parallel to m_cookies: the cookie came from the task, not a server.
  std::vector<bool> m_cookieFromTask;
  // Name, domain and path of each stored cookie -> its index in m_cookies.
  std::unordered_map<std::string, size_t> m_cookieIndex;
  std::unordered_map<std::string, size_t> m_cookiesPerDomain;
};
