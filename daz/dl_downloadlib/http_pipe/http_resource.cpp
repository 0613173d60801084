/*
 * Holds the state that the HTTP pipes of one download source share: its URLs as redirects move
 * them, the path spellings to try, cookies, file size, range support and whether the file exists.
 * SubCreateDataPipe builds and configures a pipe, and the On... methods then take that pipe
 * together with what happened on it. They check the news against the shared state, update it, and
 * mostly post events through the pipe instead of calling the owner directly. OnRecvHttpHeader,
 * OnRedirect and OnGetResourceSupportRangeStatus return 0 when they have no objection and a
 * nonzero code otherwise. Statistics are recorded only when the resource is the origin.
 */
#include "http_pipe/http_resource.h"

#include "resource/data_manager_write_data.h"
#include "utility/http_content_type.h"
#include "http_pipe/http_data_pipe.h"
#include "data_pipe/http_log_text.h"
#include "http_pipe/resource_dns_adapter.h"
#include "data_pipe/resource_pipe_events.h"
#include "utility/url_util.h"
#include "data_pipe/data_pipe_events.h"
#include "utility/data_memory_manager.h"
#include "utility/speed_controller_injector.h"
#include "task_stat/strategy_pipe_stat.h"
#include "utility/basic_type_conversion.h"
#include "utility/pal_time.h"
#include "utility/setting.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/qj_errno.h"

namespace {

SLogId s_logId("HttpResource");

constexpr int kTooManyRedirects = QJ_ERR_TOO_MANY_REDIRECTS;
constexpr int kRedirectRefused = QJ_ERR_REDIRECT_NOT_FOLLOWED;
constexpr int kRedirectUnusable = QJ_ERR_REDIRECT_UNUSABLE;
constexpr int kInconsistent = QJ_ERR_ANSWER_CONTRADICTS;
constexpr int kNotFoundForPipe = QJ_ERR_NOT_FOUND_FOR_PIPE;
constexpr int kTextPage = QJ_ERR_NOT_FOUND;
// Compared with ">" in OnRedirect, so a pipe whose redirect count is 19 may still go on, while a
// count of 20 ends in kTooManyRedirects.
constexpr int kMaxRedirects = 19;

using resource_events::BkdrHash;
using resource_events::SinkOf;
using HttpResourceOnCreatePipe = resource_events::OnCreatePipe;
using HttpResourceOnPipeOpen = resource_events::OnPipeOpen;
using HttpResourceFileNotExist = resource_events::FileNotExist;
using HttpResourceOnErrorEvent = resource_events::OnErrorEvent;
using HttpNotifyDataPipeRecvData = resource_events::NotifyDataPipeRecvData;
using HttpResourceOnAllDataRecved = resource_events::OnAllDataRecved;
using HttpResourceOutputData = resource_events::OutputData;
using HttpResourceOnFirstPipeResponse = resource_events::OnFirstPipeResponse;

// Tells the owner that a redirect left HTTP. The URL is copied into the event because the caller's
// string may be gone by the time the event runs; a null owner makes the event do nothing.
class HttpResourceOnChangeSchemaEvent : public IAsynEvent {
 public:
  HttpResourceOnChangeSchemaEvent(IResourceEvents* owner, IResource* resource,
                                  const std::string& url)
      : m_owner(owner), m_resource(resource), m_url(url) {}
  void do_execute() override {
    if (m_owner) m_owner->OnHttpResSchemaChange(m_resource, m_url);
  }

 private:
  IResourceEvents* m_owner;
  IResource* m_resource;
  std::string m_url;
};

// Carries one response head to the owner. The pipe is named by its id, not by a pointer, so the
// event can still be delivered after that pipe was deleted.
class HttpResourceOnHeaderGot : public IAsynEvent {
 public:
  HttpResourceOnHeaderGot(IResourceEvents* owner, HttpResource* resource, int status, int result,
                          RCPtr<HttpResponseHeader> header, uint64_t pipeId)
      : m_owner(owner),
        m_resource(resource),
        m_status(status),
        m_result(result),
        m_header(header),
        m_pipeId(pipeId) {}
  void do_execute() override {
    if (m_owner) m_owner->OnHttpGetHeader(m_resource, m_status, m_result, m_header, m_pipeId);
  }

 private:
  IResourceEvents* m_owner;
  HttpResource* m_resource;
  int m_status;
  int m_result;
  RCPtr<HttpResponseHeader> m_header;
  uint64_t m_pipeId;
};

class ResetFileSizeByCompress : public IAsynEvent {
 public:
  ResetFileSizeByCompress(IResourceEvents* owner, uint64_t size) : m_owner(owner), m_size(size) {}
  void do_execute() override {
    if (m_owner) m_owner->ResetFileSizeByCompress(m_size);
  }

 private:
  IResourceEvents* m_owner;
  uint64_t m_size;
};

}  // namespace

// The events pointer is borrowed: it may be null, and the destructor leaves it alone.
HttpResource::HttpResource(IDataMemoryManager* memory, IDataManagerWriteData* writer,
                           SpeedControllerInjector* injector, const Uri& uri,
                           IResourceEvents* events)
    : IResource(memory, writer, injector), m_pEvents(events) {
  Init(uri);
}

// The same adapter pointer was given to the pipes in SubCreateDataPipe, so no pipe may use it once
// the resource is destroyed.
HttpResource::~HttpResource() { delete m_pDnsAdapter; }

// The three URLs start out equal and drift apart in OnRedirect: m_currentUri follows each redirect
// of a listed pipe, m_permanentUri moves only on an accepted redirect of kind QJ_ERR_REDIRECTED,
// and m_initUri stays as the yardstick for the task's cookies and for the not-found decision.
void HttpResource::Init(const Uri& uri) {
  m_initUri = uri;
  m_currentUri = uri;
  m_permanentUri = uri;
  InitPathEncode(uri.full_path());
  // Exactly large enough for the longest id: "web:" takes 4 characters, a 32-bit number such as
  // 4294967295 takes 10, and the terminating NUL takes 1. A longer prefix needs a larger buffer,
  // or snprintf cuts the id short.
  char id[15];
  std::snprintf(id, sizeof(id), "web:%u", BkdrHash(uri.to_string()));
  m_strResourceId = id;
}

// Builds the list of path spellings in the order they are tried: as given, decoded, with
// sub-delimiters encoded, and encoded as arguments. A variant equal to the given path is left out,
// so a failed spelling is not simply repeated under the next index.
void HttpResource::InitPathEncode(const std::string& path) {
  m_encodePaths.push_back(path);
  const std::string decoded = url::UrlDecode(path);
  // A decoded variant that would put a line break or NUL into the request
  // line is never used.
  if (decoded != path && url::CheckUrlValid(decoded) && !HasLineBreakOrNul(decoded))
    m_encodePaths.push_back(decoded);
  if (path.size() >= 3 && path[0] == '/') {
    const std::string e1 = url::UrlEncodeSubDelims(path);
    if (e1 != path) m_encodePaths.push_back(e1);
    // The leading slash is kept away from the encoder and put back afterwards, so that it stays a
    // plain path separator.
    const std::string e2 = "/" + url::UrlEncodeArgs(path.substr(1));
    if (e2 != path) m_encodePaths.push_back(e2);
  }
}

// Empties the list altogether, after which GetCurrentEncodePath falls back to the path of
// m_permanentUri. ClearEncodePath, in contrast, keeps the first spelling.
void HttpResource::ClearPathEncode() {
  m_encodeIndex = 0;
  m_encodePaths.clear();
}

void HttpResource::TryOpenMultiIpSwitch() {
  // The wish is remembered because the DNS adapter does not exist before the first pipe is
  // created; SubCreateDataPipe applies it then.
  m_multiIpWanted = true;
  if (m_pDnsAdapter != nullptr) m_pDnsAdapter->TryOpenMultiIp();
}

// Drops the alternatives but keeps the path as given. The index is cut back to the list size,
// which still means "all tried": with 4 spellings and index 3, the list shrinks to 1, the index
// becomes 1, and HasEncodePathToTry answers false.
void HttpResource::ClearEncodePath() {
  if (m_encodePaths.size() > 1) m_encodePaths.resize(1);
  if (static_cast<size_t>(m_encodeIndex) > m_encodePaths.size())
    m_encodeIndex = static_cast<short>(m_encodePaths.size());
}

// An index equal to the list size means every spelling has failed. An empty list also gives false,
// although GetCurrentEncodePath can still supply a path in that case.
bool HttpResource::HasEncodePathToTry() {
  return static_cast<size_t>(m_encodeIndex) < m_encodePaths.size();
}

void HttpResource::GetCurrentEncodePath(std::string& out, short& index) {
  if (m_encodePaths.empty()) {
    out = m_permanentUri.full_path();
    index = 0;
    return;
  }
  // Once all spellings have failed, asking again starts over with the first one. This changes the
  // shared index, so a caller that wants to stop must ask HasEncodePathToTry before this method.
  if (static_cast<size_t>(m_encodeIndex) >= m_encodePaths.size()) m_encodeIndex = 0;
  out = m_encodePaths[static_cast<size_t>(m_encodeIndex)];
  index = m_encodeIndex;
}

void HttpResource::NotifyEncodeOk(short) {}

// The index passed in is the one GetCurrentEncodePath gave out, and the shared index only moves
// forward here. If two pipes both fail with spelling 0, the first call moves the index to 1 and
// the second changes nothing, so spelling 1 is not skipped.
void HttpResource::NotifyEncodeFail(short index, int) {
  if (index >= m_encodeIndex) m_encodeIndex = static_cast<short>(index + 1);
}

// Forgets what was learned from answers, and the cookies too, but leaves the three URLs and the
// DNS adapter as they are. With the spelling list empty, the next request path comes from
// m_permanentUri.
void HttpResource::ResetDownloadInfo() {
  m_fileSize = 0;
  m_totalRecvBytes = 0;
  m_bSizeKnown = false;
  m_bStable = false;
  m_fileExistState = 0;
  m_rangeSupport = RSS_UNKNOWN;
  m_validator.Forget();
  m_otherSizeKnown = false;
  m_encodeIndex = 0;
  m_encodePaths.clear();
  // These four containers describe one cookie jar and have to be cleared together: m_cookieIndex
  // holds positions in m_cookies, and m_cookieFromTask runs parallel to it.
  m_cookies.clear();
  m_cookieFromTask.clear();
  m_cookieIndex.clear();
  m_cookiesPerDomain.clear();
}

// Remembers the size that a contradicting answer stated, so that StartOver can adopt it later.
// With hasSize false, StartOver will refuse.
void HttpResource::NoteOtherVersion(bool hasSize, uint64_t size) {
  m_otherSizeKnown = hasSize;
  m_otherSize = size;
}

// The size is written even when the result is false; it has a meaning only when the result is
// true.
bool HttpResource::GetOtherVersionSize(uint64_t& size) const {
  size = m_otherSize;
  return m_otherSizeKnown;
}

// Switches to the other version of the file. If the known size is 1000 and an answer said 1200,
// OnRecvHttpHeader noted 1200 and returned kInconsistent; after this call 1200 is the known size
// and such answers match. The note is used up, so a second call returns false until another size
// is noted.
bool HttpResource::StartOver() {
  if (!m_otherSizeKnown) return false;
  m_fileSize = m_otherSize;
  m_bSizeKnown = true;
  m_otherSizeKnown = false;
  // The validator was learned from the version now given up, so it must not be held against the
  // new one.
  m_validator.Forget();
  return true;
}

// Scheme, host and port must all agree; the same host on another port or scheme counts as a
// different origin.
bool HttpResource::IsInitialOrigin(const Uri& uri) const {
  return uri.schema_type() == m_initUri.schema_type() && uri.host() == m_initUri.host() &&
         uri.port() == m_initUri.port();
}

void HttpResource::SetCookie(const std::string& text) {
  if (text.empty()) return;
  std::vector<std::string> pieces;
  BasicTypeConversion::DivideString(text, ';', pieces);
  for (const std::string& piece : pieces) {
    // The task's cookies belong to the host it named.
    HttpCookie cookie(m_initUri.host(), "");
    // A piece that does not parse as a cookie is skipped, and the rest of the text is still taken.
    if (!HttpCookie::ConvertStringToCookie(piece, cookie)) continue;
    cookie.set_domain(m_initUri.host());
    const size_t before = m_cookies.size();
    // The last flag belongs to this cookie only if the jar grew. When the cookie was refused or
    // replaced an older one, back() would mark some other entry.
    if (SetCookie(cookie) && m_cookies.size() > before) m_cookieFromTask.back() = true;
  }
}

// Stores a cookie, or replaces the one with the same key, and returns false if it was refused.
// Whether the domain fits the sending host is not checked here; OnGetCookies does that before
// calling.
bool HttpResource::SetCookie(const HttpCookie& cookie) {
  // A CR, LF or NUL would end or split the Cookie field of the next
  // request head (a bare one can survive a response line ended by CR LF).
  static const std::string kLineBreaks("\r\n\0", 3);
  if (cookie.name().find_first_of(kLineBreaks) != std::string::npos ||
      cookie.value().find_first_of(kLineBreaks) != std::string::npos) {
    SLOG_WARN(s_logId, "refusing a cookie holding a line break, ResId=[%llu]",
              static_cast<unsigned long long>(m_ullResId));
    return false;
  }
  if (cookie.name().size() + cookie.value().size() > kMaxCookieBytes) {
    SLOG_WARN(s_logId, "refusing a cookie of %zu bytes, ResId=[%llu]",
              cookie.name().size() + cookie.value().size(),
              static_cast<unsigned long long>(m_ullResId));
    return false;
  }
  // RFC 6265 5.3 step 11: a cookie of the same name, domain and path is the
  // same cookie, whatever its value now is.
  std::string key;
  // The extra 2 is for the two NUL separators. Without them, name "a" with domain "bc" and name
  // "ab" with domain "c" would both give "abc" and overwrite each other.
  key.reserve(cookie.name().size() + cookie.domain().size() + cookie.path().size() + 2);
  key.append(cookie.name())
      .append(1, '\0')
      .append(cookie.domain())
      .append(1, '\0')
      .append(cookie.path());
  const auto found = m_cookieIndex.find(key);
  if (found != m_cookieIndex.end()) {
    // Replacing in place keeps the position, the per-domain count and the from-task flag, so a
    // server that renews one of the task's cookies does not widen where it is sent. It also works
    // when the jar is full, as the limits apply to new cookies only.
    m_cookies[found->second] = cookie;
    return true;
  }
  size_t& inDomain = m_cookiesPerDomain[cookie.domain()];
  if (inDomain >= kMaxCookiesPerDomain || m_cookies.size() >= kMaxCookies) {
    SLOG_WARN(s_logId, "cookie jar full, refusing a new cookie, ResId=[%llu]",
              static_cast<unsigned long long>(m_ullResId));
    return false;
  }
  ++inDomain;
  // Has to come before the push_back: the size at this moment is the position the new cookie is
  // about to take.
  m_cookieIndex.emplace(std::move(key), m_cookies.size());
  m_cookies.push_back(cookie);
  m_cookieFromTask.push_back(false);
  return true;
}

// Appends the matching cookies to whatever the string already holds; text already there counts
// towards the size limit and gets a separator after it.
void HttpResource::GetCookie(const Uri& uri, std::string& out) {
  const bool https = uri.schema_type() == SCHEMA_HTTPS;
  const bool initial = IsInitialOrigin(uri);
  for (size_t i = 0; i < m_cookies.size(); ++i) {
    const HttpCookie& c = m_cookies[i];
    // Cookies given by the task go only to the scheme, host and port the task named, so a redirect
    // elsewhere does not carry them along.
    if (m_cookieFromTask[i] && !initial) continue;
    if (!c.DomainMatch(uri.host())) continue;
    if (c.secure() && !https) continue;
    // Counts the separator, the name, the "=" and the value. With "a=1" already present, adding
    // "bb=22" costs 1 + 2 + 1 + 2 = 6 and gives the 9 characters of "a=1;bb=22". A cookie that
    // does not fit is passed over, and a smaller one after it may still be added.
    const size_t grow = (out.empty() ? 0 : 1) + c.name().size() + 1 + c.value().size();
    // Past this size servers refuse the request head; later cookies stay
    // home.
    if (out.size() + grow > kMaxCookieFieldBytes) continue;
    if (!out.empty()) out += ";";
    out += c.name();
    out += '=';
    out += c.value();
  }
}

void HttpResource::OnGetCookies(const std::vector<HttpCookie>& cookies, const Uri& requestUri) {
  for (const HttpCookie& c : cookies) {
    // RFC 6265 5.3: a Domain the request host does not domain-match is not
    // taken.
    if (!c.DomainMatch(requestUri.host())) {
      SLOG_WARN(s_logId, "ignoring Set-Cookie for a foreign domain, ResId=[%llu]",
                static_cast<unsigned long long>(m_ullResId));
      continue;
    }
    SetCookie(c);
  }
}

// The result says whether the size is known; without it, the number written to the parameter means
// nothing.
bool HttpResource::GetResTargetSize(uint64_t& size) {
  size = m_fileSize;
  return m_bSizeKnown;
}

namespace {
HttpResource::RangeSupportForm g_rangeSupportForm = nullptr;
}  // namespace

// One pointer serves all HttpResource objects in the process. While it is set, it replaces the
// decision in IsSupportRange; null brings back the built-in one.
void HttpResource::SetRangeSupportForm(RangeSupportForm form) { g_rangeSupportForm = form; }

// The default counts only as long as no answer has told anything. After that, a stated or a proven
// support gives true and the remaining states give false.
bool HttpResource::IsSupportRange(bool def) {
  if (g_rangeSupportForm != nullptr) return g_rangeSupportForm(m_rangeSupport, def);
  switch (m_rangeSupport) {
    case RSS_UNKNOWN:
      return def;
    case RSS_SUPPORTED:
    case RSS_RANGE_MATCHED:
      return true;
    default:
      return false;
  }
}

bool HttpResource::GetCanDownloadRanges(RangeQueue& ranges) {
  return resource_events::AddWholeFileRange(ranges);
}

uint64_t HttpResource::GetAvgConnectTime() {
  // The check for zero avoids a division by zero before the first connect time has arrived.
  return m_connectCount == 0 ? 0 : m_connectTimeTotal / m_connectCount;
}

void HttpResource::GetTransferInfo(uint64_t* total, uint64_t* other) {
  resource_events::TransferInfoOf(*this, total, other);
}

void HttpResource::ResetRequestFailCount(IDataPipe*) {
  resource_events::ResetFailCountEverySixSeconds(*this);
}

// Must run before the first 200 or 206 answer, because OnRecvHttpHeader then hands m_decryptor to
// the pipe. Resources other than the origin leave it untouched.
void HttpResource::InitDataDecryptor() {
  if (!IsOrigin()) return;
  m_decryptor.Init(m_initUri, std::string(), true);
  AddOriginStat("OriginKeyType", static_cast<int64_t>(m_decryptor.KeyType()), 0);
}

int HttpResource::SubCreateDataPipe(IDataPipe** out, DataPipeContext context) {
  // State 2 is set by OnResourceNotExist. Further pipes are refused while it lasts;
  // ResetDownloadInfo puts it back to 0.
  if (m_fileExistState == 2) {
    SLOG_ERROR(s_logId,
               "HttpResource::SubCreateDataPipe end failed FES_NonExist == m_eFileExistState, "
               "ResId=[%llu]",
               static_cast<unsigned long long>(m_ullResId));
    return -1;
  }
  // The adapter is made along with the first pipe and shared by later ones, so the outcome of one
  // pipe's connect can guide the others. When both a proxy host and port are set, the proxy's name
  // is the one to resolve, as that is where the connection goes.
  if (m_pDnsAdapter == nullptr) {
    const std::string host =
        m_proxyPort != 0 && !m_proxyHost.empty() ? m_proxyHost : m_permanentUri.host();
    m_pDnsAdapter = ResourceDnsAdapter::Make(host, IsOrigin(), m_dnsOption);
    if (m_multiIpWanted) m_pDnsAdapter->TryOpenMultiIp();
  }
  auto* pipe = new HttpDataPipe(this, context.memoryManager, context.memoryFree, context.writeData,
                                m_pDnsAdapter);
  pipe->m_reportId = m_reportId;
  pipe->m_resourceId = m_strResourceId;
  pipe->m_socketNativeProp = m_socketNativeProp;
  pipe->m_proxyPort = m_proxyPort;
  pipe->m_proxyHost = m_proxyHost;
  if (m_pSpeedControllerInjector != nullptr) {
    pipe->AddSpeedController(m_pSpeedControllerInjector->GetDataPipeSpeedController(pipe));
    // A strategy id of 0 means that no strategy controller applies.
    if (m_strategyId != 0)
      pipe->AddSpeedController(
          m_pSpeedControllerInjector->GetStrategySpeedController(m_strategyId));
    // Origin pipes also run under the task's origin controllers once the
    // task has them.
    if (IsOrigin())
      pipe->AddSpeedController(m_pSpeedControllerInjector->GetOriginTaskSpeedController());
  }
  if (IsOrigin()) {
    pipe->SetConnectTimeout(30000);
    // A receive that waits this long is a failed attempt of the origin
    // (the setting lets an operator, or a test, shorten the wait).
    const Setting* setting = SingletonEx<Setting>::GetInstance();
    const uint32_t recvMs =
        setting != nullptr ? setting->GetUInt32("origin", "origin_recv_timeout_ms", 30000) : 30000;
    // A lower bound of one second applies whatever the setting says: 200 becomes 1000, while 5000
    // stays 5000.
    pipe->SetRecvTimeout(recvMs >= 1000 ? recvMs : 1000);
  }
  *out = pipe;
  // The output pointer is filled in before this event is posted, so the creator can already know
  // the pipe when it hears about it.
  pipe->PostSdAsynEvent(new HttpResourceOnCreatePipe(context.pipeEvents, pipe));
  SLOG_INFO(s_logId, "end, ResId=[%llu] PipeId=[%llu] m_currentPipeCount=[%hu] resid=[%s]",
            static_cast<unsigned long long>(m_ullResId),
            static_cast<unsigned long long>(pipe->m_ullPipeId), m_currentPipeCount,
            UrlForLog(m_currentUri).c_str());
  return 0;
}

// The cast relies on every pipe of this resource coming from SubCreateDataPipe, which makes
// HttpDataPipe objects only. The pipe is destroyed here, so its statistics and id have to be read
// first.
void HttpResource::SubDeleteDataPipe(IDataPipe* pipe) {
  auto* http = static_cast<HttpDataPipe*>(pipe);
  if (IsOrigin()) {
    if (m_originStats.size() < kMaxOriginStats) {
      ReportOriginPipeStat(http->GetOriginResConnectionStat());
    } else {
      // The oldest record makes room for the new one, which keeps the list at kMaxOriginStats
      // entries at most.
      m_originStats.pop_front();
    }
    m_originStats.push_back(http->GetOriginResConnectionStat());
  }
  SLOG_INFO(s_logId, "ResId=[%llu] PipeId=[%llu]", static_cast<unsigned long long>(m_ullResId),
            static_cast<unsigned long long>(pipe->m_ullPipeId));
  delete http;
}

void HttpResource::ReportOriginPipeStat(const OriginResConnectionStat& stat) {
  // The record's texts were written for logs already: no credentials, no
  // user information or query. Sending it waits for the statistics channel.
  (void)stat;
}

// Does nothing unless this is the origin, so callers need no check of their own.
void HttpResource::AddOriginStat(const std::string& key, int64_t value, int add) {
  if (IsOrigin()) StrategyPipeStat::AddTaskStat(m_reportId, key, value, add);
}

void HttpResource::AddOriginStat(const std::string& key, const std::string& value) {
  if (IsOrigin()) StrategyPipeStat::AddTaskStat(m_reportId, key, value);
}

// Reports the open pipe to its sink and marks the server address as good in the shared DNS
// adapter. A pipe that is no longer listed does neither.
void HttpResource::OnConnectSuccess(HttpDataPipe* pipe) {
  if (!HasPipe(pipe)) {
    SLOG_ERROR(
        s_logId,
        "HttpResource::OnConnectSuccess end failed not find pipe, ResId=[%llu] PipeId=[%llu]",
        static_cast<unsigned long long>(m_ullResId),
        static_cast<unsigned long long>(pipe->m_ullPipeId));
    return;
  }
  pipe->PostSdAsynEvent(new HttpResourceOnPipeOpen(SinkOf(this, pipe), pipe));
  if (m_pDnsAdapter != nullptr) {
    const std::string host = pipe->request_uri().host();
    m_pDnsAdapter->NotifyPipeAddressValid(pipe, pipe->server_address(), true, &host);
  }
}

// Records the failure and marks the address as bad for the pipes that share the adapter. It posts
// no event; the sink learns of an error through OnError.
void HttpResource::OnConnectFailure(HttpDataPipe* pipe, int error) {
  m_flags |= kFlagConnectFailed;
  OnConnectFailureDetails(error);
  if (m_pDnsAdapter != nullptr) {
    const std::string host = pipe->request_uri().host();
    m_pDnsAdapter->NotifyPipeAddressValid(pipe, pipe->server_address(), false, &host);
  }
}

bool HttpResource::IsDomainMultiIp() const {
  return m_pDnsAdapter != nullptr && m_pDnsAdapter->IsDnsMultiIp();
}

void HttpResource::OnDnsParseError() {
  m_failureState = kFailDns;
  m_flags |= kFlagConnectFailed;
}

void HttpResource::OnConnectTimeMs(uint64_t ms) {
  m_connectTimeTotal += ms;
  ++m_connectCount;
}

// The first address reported is the one that statistics follow from then on, while the owner is
// told about each address. If a second pipe connects to another address, the owner hears of it,
// but the three connect counters below ignore it because they compare with m_originAddress.
void HttpResource::ReportOriginResourceServerIpAddress(const PAL_IPADDR& address, uint64_t dnsMs) {
  if (!IsOrigin()) return;
  if (!m_bOriginAddressReported) {
    AddOriginStat("OriginResourceServerIpAddress", address.toString());
    AddOriginStat("OriginDnsTimeMs", static_cast<int64_t>(dnsMs), 0);
    m_originAddress = address;
    m_bOriginAddressReported = true;
  }
  if (m_pEvents != nullptr) m_pEvents->OnOriginResGetIpAddress(address);
}

void HttpResource::ReportOriginResourceConnectTotalCount(const PAL_IPADDR& address) {
  if (IsOrigin() && address == m_originAddress)
    AddOriginStat("OriginResourceConnectTotalCount", 1, 1);
}

void HttpResource::ReportOriginResourceConnectSuccessCount(const PAL_IPADDR& address) {
  if (IsOrigin() && address == m_originAddress)
    AddOriginStat("OriginResourceConnectSuccessCount", 1, 1);
}

void HttpResource::ReportOriginResourceConnectFailCount(const PAL_IPADDR& address) {
  if (IsOrigin() && address == m_originAddress)
    AddOriginStat("OriginResourceConnectFailCount", 1, 1);
}

// Checks a response head against what earlier answers said. A fileSize of -1 stands for an answer
// without a size. The return value is 0, kInconsistent for a size that contradicts the known one,
// or kTextPage when a web page came in place of the file.
int HttpResource::OnRecvHttpHeader(HttpDataPipe* pipe, int status, int result, int64_t fileSize,
                                   RCPtr<HttpResponseHeader> header) {
  if (IsOrigin() && (status == 200 || status == 206)) {
    pipe->SetDataDecryptor(m_decryptor);
    const std::string type = header->content_type();
    // Catches servers that answer 200 with an error page: a URL ending in "setup.zip" that yields
    // text/html is treated as not found. A name without an extension gives no hint and passes, as
    // does one whose own type is text/html.
    if (m_bTextPageCheck && type.size() >= 9 && type.compare(0, 9, "text/html") == 0) {
      std::string name;
      url::GetFileNameByUrl(m_initUri.to_string(), name);
      const size_t dot = name.rfind('.');
      const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
      const std::string extType = http_content_type::get_content_type(ext);
      if (!ext.empty() && extType.compare(0, 9, "text/html") != 0) {
        AddOriginStat("OriginTextPage", type);
        OnResourceNotExist(pipe);
        // Leaves before the size is looked at, so the length of the error page cannot become the
        // size of the file.
        return kTextPage;
      }
    }
  }
  int answer = 0;
  if (result == 0) {
    if (fileSize == -1) {
      if (m_bSizeKnown) {
        // An answer without a size after one that had it is taken as a contradiction, not as
        // missing detail.
        answer = kInconsistent;
      } else if (!m_bStable) {
        // m_bStable keeps this notice from being repeated by later answers without a size. If a
        // later answer does state one, the branch at the end still posts a second notice carrying
        // it.
        pipe->PostSdAsynEvent(
            new HttpResourceOnFirstPipeResponse(m_pEvents, this, false, false, 0));
        m_bStable = true;
      }
    } else if (m_bSizeKnown) {
      if (static_cast<uint64_t>(fileSize) != m_fileSize) {
        SLOG_ERROR(s_logId,
                   "[OnPipeGetFileSize]recv two file size not eq  current: %llu, new: %lld",
                   static_cast<unsigned long long>(m_fileSize), static_cast<long long>(fileSize));
        // The known size stays in force; the new one is only noted, and it takes effect if
        // StartOver is called.
        NoteOtherVersion(true, static_cast<uint64_t>(fileSize));
        answer = kInconsistent;
      } else {
        m_bStable = true;
      }
    } else {
      m_fileSize = static_cast<uint64_t>(fileSize);
      m_bSizeKnown = true;
      pipe->PostSdAsynEvent(
          new HttpResourceOnFirstPipeResponse(m_pEvents, this, true, false, m_fileSize));
      m_bStable = true;
    }
  }
  // Posted for contradicting answers too, since the owner may need the head to judge them.
  pipe->PostSdAsynEvent(
      new HttpResourceOnHeaderGot(m_pEvents, this, status, result, header, pipe->m_ullPipeId));
  // State 2 marks that a good answer has been recorded, and later heads are then ignored. Error
  // heads leave the state alone, so a 503 followed by a 206 records both.
  if (IsOrigin() && m_pDownloadHeaders != nullptr && m_pDownloadHeaders->state != 2) {
    AddOriginStat("OriginStatusCode", status, 0);
    const std::string text = RedactHeaderText(header->to_string());
    if (status == 200 || status == 206) {
      m_pDownloadHeaders->state = 2;
      m_pDownloadHeaders->headers.push_back(text);
    } else if (status >= 400) {
      m_failureState = kFailStatus;
      m_pDownloadHeaders->headers.push_back(text);
    } else if (result == QJ_ERR_REDIRECTED || result == QJ_ERR_REDIRECTED_TEMPORARY) {
      m_pDownloadHeaders->headers.push_back(text);
    } else if (m_oddResponseCountdown != 0 || m_pDownloadHeaders->state != 0) {
      --m_oddResponseCountdown;
    } else {
      m_failureState = kFailOther;
      m_pDownloadHeaders->headers.push_back(text);
    }
  }
  return answer;
}

// Merges one more piece of evidence on range support. The plain statuses fill in an unknown state
// only, while a matched or mismatched range replaces them, as it shows what the server really did.
// Matched and mismatched do not replace each other: the first stays and the second returns
// kInconsistent. For example, matched after not-supported is accepted without conflict, but
// supported after not-supported is a conflict.
int HttpResource::OnGetResourceSupportRangeStatus(RangeSupportStatus status) {
  if (status == RSS_NOT_SUPPORTED || status == RSS_RANGE_MISMATCHED)
    AddOriginStat("OriginCantRange", status, 0);
  // Relies on the order of the enum values: the four known statuses have to lie between these two.
  if (status < RSS_NOT_SUPPORTED || status > RSS_RANGE_MISMATCHED) return 0;
  // The old value is kept because the switch may overwrite the member before the conflict is
  // tested and logged.
  const RangeSupportStatus s = m_rangeSupport;
  bool conflict = false;
  switch (status) {
    case RSS_NOT_SUPPORTED:
      if (s == RSS_UNKNOWN) m_rangeSupport = status;
      conflict = s == RSS_SUPPORTED;
      break;
    case RSS_SUPPORTED:
      if (s == RSS_UNKNOWN) m_rangeSupport = status;
      conflict = s == RSS_NOT_SUPPORTED;
      break;
    case RSS_RANGE_MATCHED:
      if (s != RSS_RANGE_MISMATCHED) m_rangeSupport = status;
      conflict = s == RSS_RANGE_MISMATCHED;
      break;
    case RSS_RANGE_MISMATCHED:
      if (s != RSS_RANGE_MATCHED) m_rangeSupport = status;
      conflict = s == RSS_RANGE_MATCHED;
      break;
    default:
      break;
  }
  if (!conflict) return 0;
  SLOG_ERROR(s_logId,
             "[OnGetResourceSupportRangeStatus]recv two status not eq                  current: "
             "%d, new: %d",
             s, status);
  return kInconsistent;
}

int HttpResource::OnRedirect(HttpDataPipe* pipe, const Uri& target) {
  AddOriginStat("RedirectUrl", UrlForLog(target));
  if (!HasPipe(pipe)) return -1;
  // Set before the checks below, so even a refused redirect makes the current URL differ from the
  // initial one, which OnResourceNotExist takes into account.
  m_currentUri = target;
  if (pipe->redirect_count() > kMaxRedirects) return kTooManyRedirects;
  const SCHEMA_TYPE type = target.schema_type();
  if ((type == SCHEMA_HTTP || type == SCHEMA_HTTPS) && !target.host().empty() &&
      target.host() != "0.0.0.0") {
    // The spellings were derived from the path before the redirect and do not fit the target.
    // Until a new list is built, GetCurrentEncodePath uses the path of m_permanentUri.
    m_encodePaths.clear();
    m_encodeIndex = 0;
    if (pipe->redirect_kind() == QJ_ERR_REDIRECTED) m_permanentUri = target;
    return 0;
  }
  // An FTP target causes two events: the owner gets the new URL first, and then the pipe's sink
  // gets the error, because this pipe cannot follow it.
  if (type == SCHEMA_FTP)
    pipe->PostSdAsynEvent(new HttpResourceOnChangeSchemaEvent(m_pEvents, this, target.to_string()));
  pipe->PostSdAsynEvent(new HttpResourceOnErrorEvent(SinkOf(this, pipe), pipe, kRedirectUnusable));
  return kRedirectRefused;
}

void HttpResource::OnResourceNotExist(HttpDataPipe* pipe) {
  if (!HasPipe(pipe)) return;
  ++m_requestFailCount;
  // The whole resource is declared missing only if its state is still open and the answer speaks
  // for it: no redirect has moved it, or this is its only pipe. With two pipes and a redirect to a
  // mirror, a not-found answer ends just the one pipe. Once data has arrived the state is 1, and a
  // late not-found no longer condemns the file.
  if (m_fileExistState == 0 && (m_currentUri == m_initUri || Pipes().size() == 1)) {
    m_fileExistState = 2;
    pipe->PostSdAsynEvent(new HttpResourceFileNotExist(SinkOf(this, pipe), pipe));
    return;
  }
  pipe->PostSdAsynEvent(new HttpResourceOnErrorEvent(SinkOf(this, pipe), pipe, kNotFoundForPipe));
}

void HttpResource::OnError(HttpDataPipe* pipe, int error) {
  if (!HasPipe(pipe)) {
    SLOG_ERROR(s_logId, "HttpResource::OnError end not find pipe, ResId=[%llu] PipeId=[%llu]",
               static_cast<unsigned long long>(m_ullResId),
               static_cast<unsigned long long>(pipe->m_ullPipeId));
    return;
  }
  ++m_requestFailCount;
  pipe->PostSdAsynEvent(new HttpResourceOnErrorEvent(SinkOf(this, pipe), pipe, error));
}

// Takes over the buffer. It either goes to the output event or, for a pipe no longer listed, is
// freed here, so the caller must not touch it afterwards.
void HttpResource::OnRecvData(HttpDataPipe* pipe, char* data, const range& r) {
  if (!HasPipe(pipe)) {
    SLOG_ERROR(s_logId, "HttpResource::OnRecvData end not find pipe, ResId=[%llu] PipeId=[%llu]",
               static_cast<unsigned long long>(m_ullResId),
               static_cast<unsigned long long>(pipe->m_ullPipeId));
    if (pipe->m_pDataMemoryFree != nullptr) pipe->m_pDataMemoryFree->FreeDataBuffer(data);
    return;
  }
  m_fileExistState = 1;
  m_bStable = true;
  // Posted ahead of the receive notice, so that the data is on its way to the writer before the
  // sink is told about the range.
  pipe->PostSdAsynEvent(new HttpResourceOutputData(pipe->m_pDataManagerWriteData,
                                                   pipe->m_pDataMemoryFree, this, data, r));
  pipe->PostSdAsynEvent(new HttpNotifyDataPipeRecvData(SinkOf(this, pipe), pipe, r));
  m_speedCalculator.AddBytes(r.len);
  m_totalRecvBytes += r.len;
}

// For a chunked body the size is known only at its end, so the length of the range becomes the
// file size: a body of 5000 bytes sets 5000. This expects the range to cover the whole body. The
// size notice is posted before the completion event, so the owner knows the size when the sink
// hears that all is received.
void HttpResource::OnAllDataRecved(HttpDataPipe* pipe, const range& r, bool chunked) {
  if (!m_bSizeKnown && chunked) {
    m_fileSize = r.len;
    m_bSizeKnown = true;
    pipe->PostSdAsynEvent(
        new HttpResourceOnFirstPipeResponse(m_pEvents, this, true, true, m_fileSize));
  }
  if (HasPipe(pipe))
    pipe->PostSdAsynEvent(new HttpResourceOnAllDataRecved(SinkOf(this, pipe), pipe, r));
}

void HttpResource::ResetFilesizeByCompress(HttpDataPipe* pipe, uint64_t size) {
  m_bSizeKnown = true;
  pipe->PostSdAsynEvent(new ResetFileSizeByCompress(m_pEvents, size));
}

// The result tells whether this is the origin and so entitled to ask; it is true even when there
// is no owner to pass the request to.
bool HttpResource::AbandonResourceExceptOrigin() {
  if (!IsOrigin()) return false;
  if (m_pEvents != nullptr) m_pEvents->AbandonResourceExceptOrigin();
  return true;
}

// Returns the first pipe found that is connected or idle, or null if there is none. The pipe still
// belongs to the resource and is not reserved, so a second call may return the same one.
IDataPipe* HttpResource::GetStrategyIdlePipe() {
  for (const auto& entry : Pipes()) {
    const DATA_PIPE_STATE s = entry.first->GetPipeState();
    if (s == DPS_CONNECTED || s == DPS_IDLE) return entry.first;
  }
  return nullptr;
}

uint64_t HttpResource::GetSpeed() { return m_speedCalculator.GetSpeed(0); }
