#include "http_pipe/http_stream.h"

#include <string_view>

#include "http_pipe/http_data_pipe.h"
#include "http_pipe/http_resource.h"
#include "utility/uri.h"
#include "utility/base64.h"
#include "utility/global_info.h"
#include "utility/singleton_ex.h"
#include "utility/qj_errno.h"

namespace {

constexpr int kNeedMoreHeader = QJ_ERR_RESPONSE_HEADER_INCOMPLETE;
constexpr int kTooMuchBody = QJ_ERR_HTTP_TOO_MUCH_BODY;
constexpr int kHeaderTooLong = QJ_ERR_RESPONSE_HEADER_TO_BIG;
constexpr int kBadRequestTarget = QJ_ERR_BAD_REQUEST_TARGET;

bool IsCredentialHeader(const std::string& name) {
  return HttpResponseHeader::is_equalex(name, std::string("Authorization")) ||
         HttpResponseHeader::is_equalex(name, std::string("Cookie"));
}

}  // namespace

bool HasLineBreakOrNul(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

HttpStream::HttpStream(HttpResource* resource) : m_pResource(resource) {}

void HttpStream::Reset() {
  m_header.reset();
  m_requestRange = range(0, 0);
  m_headerBuffer.clear();
  m_scannedTo = 0;
  m_received = 0;
  m_lastAccepted = 0;
}

std::string HttpStream::UserAgent() const {
  if (!m_pResource->m_strUserAgent.empty()) return m_pResource->m_strUserAgent;
  if (GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance()) {
    if (!info->GetUserAgent().empty()) return info->GetUserAgent();
  }
  return kDefaultUserAgent;
}

int HttpStream::CreateRequestHeader(const range& r, std::string& out) {
  HttpRequestMessage message;
  int rc = BuildRequestHeader(&message, r);
  if (rc != 0) {
    out.clear();
    return rc;
  }
  message.ToString(out);
  return 0;
}

int HttpStream::BuildRequestHeader(HttpRequestMessage* message, const range& r) {
  m_requestRange = r;
  const Uri uri = m_pPipe->request_uri();
  std::string target;
  if (m_pPipe->redirect_kind() == QJ_ERR_REDIRECTED_TEMPORARY) {
    target = uri.full_path();
  } else {
    m_pResource->GetCurrentEncodePath(target, m_encodeIndex);
  }
  message->SetRequestLine("GET", target, "HTTP/1.1");
  if (HasLineBreakOrNul(target)) return kBadRequestTarget;

  message->InsertOneHeader({"User-Agent", UserAgent()});
  message->InsertOneHeader({"Accept-Encoding", "identity"});
  std::string host = uri.host();
  if (!uri.is_default_port()) host += ":" + std::to_string(uri.port());
  message->InsertOneHeader({"Host", host});
  message->InsertOneHeader({"Connection", "Keep-Alive"});
  if (RangeAsked()) {
    // An open-ended range is written without a last byte (RFC 9110 14.1.2).
    std::string value = "bytes=" + std::to_string(r.pos) + "-";
    if (r.len != range::nlength && r.end() != range::nlength)
      value += std::to_string(r.pos + r.len - 1);
    message->InsertOneHeader({"Range", value});
  }
  // A range of another version of the file would mix two versions: the
  // server sends the whole file instead when it changed.
  const std::string& version = m_pResource->validator().value();
  m_ifRangeSent = RangeAsked() && !version.empty() && !HasLineBreakOrNul(version);
  if (m_ifRangeSent) message->InsertOneHeader({"If-Range", version});
  if (!m_bNoReferer && m_pResource->m_refererUri.port() != 0) {
    message->InsertOneHeader({"Referer", m_pResource->m_refererUri.to_noauth_string()});
  }
  std::string cookie;
  m_pResource->GetCookie(uri, cookie);
  if (!cookie.empty()) message->InsertOneHeader({"Cookie", cookie});
  const bool initialOrigin = m_pResource->IsInitialOrigin(uri);
  if (!uri.user().empty()) {
    message->InsertOneHeader(
        {"Authorization", "Basic " + Base64Encode(uri.user() + ":" + uri.password())});
  }
  for (const StrKeyValue& kv : m_pResource->m_customHeaders) {
    // The task's own credentials are for its own server only.
    if (!initialOrigin && IsCredentialHeader(kv.key)) continue;
    message->InsertOneHeader(kv);
  }
  return 0;
}

int HttpStream::CreateConnectHeader(std::string& out) {
  HttpRequestMessage message;
  BuildConnectHeader(&message);
  message.ToString(out);
  return 0;
}

void HttpStream::BuildConnectHeader(HttpRequestMessage* message) {
  const Uri uri = m_pResource->current_uri();
  const std::string authority = uri.host() + ":" + std::to_string(uri.port());
  message->SetRequestLine("CONNECT", authority, "HTTP/1.1");
  message->InsertOneHeader({"User-Agent", UserAgent()});
  message->InsertOneHeader({"Host", authority});
  message->InsertOneHeader({"Connection", "Keep-Alive"});
  message->InsertOneHeader({"Proxy-Connection", "Keep-Alive"});
  if (!m_pResource->m_proxyUser.empty()) {
    message->InsertOneHeader(
        {"Proxy-Authorization",
         "Basic " + Base64Encode(m_pResource->m_proxyUser + ":" + m_pResource->m_proxyPassword)});
  }
}

size_t HttpStream::FindHeaderEnd(const std::string& text) {
  size_t p = text.find("\r\n\r\n");
  if (p != std::string::npos) return p + 3;
  size_t q = text.find("\n\n");
  if (q != std::string::npos) return q + 1;
  return std::string::npos;
}

const char* HttpStream::FindHeaderEnd(const char* text) {
  if (text == nullptr) return nullptr;
  std::string s(text);
  size_t e = FindHeaderEnd(s);
  return e == std::string::npos ? nullptr : text + e;
}

int HttpStream::RecvHeaderData(const char* data, uint32_t len, char** bodyStart) {
  m_headerBuffer.append(data, len);
  // A header may come a byte at a time: only the bytes that came since the
  // last look are searched, with the end marker's length less one of the
  // bytes before them, so the whole header is looked through once.
  // CR LF CR LF wins over an earlier LF LF, as in FindHeaderEnd: both are
  // searched for from where the last look stopped.
  const std::string_view text(m_headerBuffer);
  size_t e = std::string_view::npos;
  const size_t crlf = text.find("\r\n\r\n", m_scannedTo < 3 ? 0 : m_scannedTo - 3);
  if (crlf != std::string_view::npos) {
    e = crlf + 3;
  } else {
    const size_t lf = text.find("\n\n", m_scannedTo < 1 ? 0 : m_scannedTo - 1);
    if (lf != std::string_view::npos) e = lf + 1;
  }
  if (e == std::string_view::npos) {
    m_scannedTo = m_headerBuffer.size();
    return m_headerBuffer.size() < kMaxHeaderBytes ? kNeedMoreHeader : kHeaderTooLong;
  }
  m_header = new HttpResponseHeader(this, m_headerBuffer.data(), static_cast<uint32_t>(e + 1));
  m_bNoReferer = m_header->NoReferer();
  const size_t surplus = m_headerBuffer.size() - (e + 1);
  if (surplus > 0 && bodyStart != nullptr) *bodyStart = const_cast<char*>(data) + len - surplus;
  return 0;
}

int HttpStream::RecvData(uint32_t len, range& out) {
  out.pos = m_requestRange.pos + m_received;
  out.len = range::clamp_len(out.pos, len);
  if (m_requestRange.len != range::nlength && m_received + len > m_requestRange.len) {
    const uint64_t accepted = m_requestRange.len - m_received;
    m_lastAccepted = accepted;
    out.len = range::clamp_len(out.pos, accepted);
    m_received = m_requestRange.len;
    return kTooMuchBody;
  }
  m_received += len;
  m_lastAccepted = len;
  return 0;
}

bool HttpStream::IsDataAllRecved() const {
  // An open-ended range ends where its body's length says, like the whole
  // file does.
  if (!WholeFile() && !m_requestRange.open_ended()) return m_received >= m_requestRange.len;
  if (!m_header || !m_header->HasContentLength()) return false;
  const int64_t length = m_header->ContentLength();
  return length >= 0 && m_received >= static_cast<uint64_t>(length);
}

range HttpStream::GetUncompleteRange() const {
  if (!m_header) return m_requestRange;
  if (!WholeFile()) {
    const uint64_t pos = m_requestRange.pos + m_received;
    const uint64_t len =
        m_requestRange.len == range::nlength ? range::nlength : m_requestRange.len - m_received;
    return range(pos, range::clamp_len(pos, len));
  }
  if (m_header->HasContentLength() && m_header->ContentLength() >= 0) {
    const uint64_t length = static_cast<uint64_t>(m_header->ContentLength());
    const uint64_t left = length > m_received ? length - m_received : 0;
    return range(m_received, range::clamp_len(m_received, left));
  }
  return range(0, range::nlength);
}

range HttpStream::GetReponseRange() const {
  if (!m_header) return range(0, 0);
  return range(m_requestRange.pos, m_received);
}

RangeSupportStatus HttpStream::GetRangeSupportStatus() const {
  if (!m_header) return RSS_UNKNOWN;
  if (RangeAsked()) {
    range got;
    const int64_t complete = m_header->ContentRange(got);
    if (complete != 0 && got.pos == m_requestRange.pos &&
        (got.len == m_requestRange.len || (m_requestRange.open_ended() && complete > 0 &&
                                           got.pos + got.len == static_cast<uint64_t>(complete)))) {
      return RSS_RANGE_MATCHED;
    }
    return RSS_RANGE_MISMATCHED;
  }
  const std::string accept = m_header->AcceptRanges();
  if (accept == "none") return RSS_NOT_SUPPORTED;
  if (accept == "bytes") return RSS_SUPPORTED;
  return m_header->IsChunked() ? RSS_NOT_SUPPORTED : RSS_UNKNOWN;
}

std::string HttpStream::Domain() {
  if (m_pPipe == nullptr) return std::string();
  Uri copy = m_pPipe->request_uri();
  return copy.domain();
}
