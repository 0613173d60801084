#include "data_pipe/http_response_header.h"

#include <cstring>

#include "data_pipe/http_request_info.h"
#include "utility/url_util.h"
#include "utility/base64.h"
#include "utility/basic_type_conversion.h"
#include "utility/pal_charset.h"
#include "utility/pal_string.h"

namespace {

// A raw value equals `want` with or without one leading space, ASCII case
// ignored.
bool ValueIs(const std::string* raw, const char* want) {
  if (raw == nullptr) return false;
  const std::string value = (!raw->empty() && (*raw)[0] == ' ') ? raw->substr(1) : *raw;
  return HttpResponseHeader::is_equalex(value, std::string(want));
}

uint64_t ReadNumber(const std::string& text) {
  return static_cast<uint64_t>(BasicTypeConversion::Str2LongLong(text));
}

std::string Lower(std::string text) {
  BasicTypeConversion::ToLower(text);
  return text;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

HttpResponseHeader::HttpResponseHeader(IHttpRequestInfo* info, const char* data, uint32_t len)
    : m_pRequestInfo(info) {
  if (data == nullptr) len = 0;
  const char* end = data + len;
  const char* lf = search_line_end(data, len);
  m_strStatusLine.assign(data, lf != nullptr ? lf : end);
  if (!m_strStatusLine.empty() && m_strStatusLine.back() == '\r') m_strStatusLine.pop_back();
  if (m_strStatusLine.empty() || lf == nullptr) return;

  const char* p = lf + 1;
  while (p < end) {
    const char* next = search_line_end(p, static_cast<uint32_t>(end - p));
    if (next == nullptr) break;  // no line end: not part of the header
    std::string line(p, next);
    p = next + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t colon = line.find(':');
    if (line.empty() || colon == std::string::npos || colon == 0 || colon + 1 == line.size()) {
      continue;
    }
    m_fields.emplace_back(line.substr(0, colon), line.substr(colon + 1));
  }
}

const char* HttpResponseHeader::search_line_end(const char* p, uint32_t len) {
  if (p == nullptr) return nullptr;
  return static_cast<const char*>(std::memchr(p, '\n', len));
}

bool HttpResponseHeader::is_equalex(const char* a, const char* b) { return pal_stricmp(a, b) == 0; }

bool HttpResponseHeader::is_equalex(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         pal_strnicmp(a.data(), b.data(), static_cast<int32_t>(a.size())) == 0;
}

const std::string* HttpResponseHeader::FindRaw(const char* name, const char* alt) const {
  for (const auto& field : m_fields) {
    if (is_equalex(field.first, name) || (alt != nullptr && is_equalex(field.first, alt))) {
      return &field.second;
    }
  }
  return nullptr;
}

uint32_t HttpResponseHeader::StatusCode() const {
  const size_t space = m_strStatusLine.find(' ');
  if (space == std::string::npos || space + 1 == m_strStatusLine.size()) return 0;
  size_t stop = m_strStatusLine.find(' ', space + 1);
  if (stop == std::string::npos) stop = m_strStatusLine.size();
  std::string code = m_strStatusLine.substr(space + 1, stop - space - 1).substr(0, 3);
  if (code.empty()) return 0;
  uint32_t value = 0;
  for (char c : code) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value;
}

bool HttpResponseHeader::SupportKeepAlive() const {
  if (const std::string* raw = FindRaw("Connection")) return ValueIs(raw, "Keep-Alive");
  return m_strStatusLine.find("HTTP/1.1") != std::string::npos;
}

bool HttpResponseHeader::SupportGzipEncoding() const {
  return ValueIs(FindRaw("Content-Encoding"), "gzip");
}

bool HttpResponseHeader::NoReferer() const {
  return ValueIs(FindRaw("Referrer-Policy"), "no-referrer");
}

int64_t HttpResponseHeader::ContentRange(range& out) const {
  out = range(0, 0);
  const std::string* raw = FindRaw("Content-Range", "Content-Ranges");
  if (raw == nullptr) return 0;
  const std::string& v = *raw;
  const size_t bytes = v.find("bytes");
  if (bytes == std::string::npos) return 0;
  const size_t space = v.find(' ', bytes + 5);
  if (space == std::string::npos) return 0;
  const size_t dash = v.find('-', space + 1);
  if (dash == std::string::npos) return 0;
  const uint64_t first = ReadNumber(v.substr(space + 1, dash - space - 1));
  uint64_t last = 0;
  uint64_t length = 0;
  int64_t complete = 0;
  const size_t slash = v.find('/', dash + 1);
  if (slash != std::string::npos) {
    last = ReadNumber(v.substr(dash + 1, slash - dash - 1));
    size_t stop = v.find_first_of("\r\n", slash + 1);
    if (stop == std::string::npos) stop = v.size();
    complete = BasicTypeConversion::Str2LongLong(v.substr(slash + 1, stop - slash - 1));
    length = last - first + 1;
  }
  if (last < first || first + length < first) return 0;
  out = range(first, length);
  return complete;
}

bool HttpResponseHeader::HasContentLength() const { return HasField("Content-Length"); }

int64_t HttpResponseHeader::ContentLength() const {
  const std::string* raw = FindRaw("Content-Length");
  return raw == nullptr ? 0 : BasicTypeConversion::Str2LongLong(BasicTypeConversion::Trim(*raw));
}

bool HttpResponseHeader::HasEntityLength() const {
  return HasField("Content-Range", "Content-Ranges");
}

int64_t HttpResponseHeader::EntityLength() const {
  const std::string* raw = FindRaw("Content-Range", "Content-Ranges");
  if (raw == nullptr) return 0;
  const size_t slash = raw->find('/');
  if (slash == std::string::npos) return 0;
  return BasicTypeConversion::Str2LongLong(raw->substr(slash + 1));
}

int64_t HttpResponseHeader::entity_pos() const {
  const std::string* raw = FindRaw("Content-Range", "Content-Ranges");
  if (raw == nullptr) return 0;
  const size_t dash = raw->find('-');
  if (dash == std::string::npos) return 0;
  const std::string head = raw->substr(0, dash);
  const size_t space = head.rfind(' ');
  if (space == std::string::npos) return 0;
  return BasicTypeConversion::Str2LongLong(head.substr(space + 1));
}

bool HttpResponseHeader::has_file_name() const { return HasField("Content-Disposition"); }

std::string HttpResponseHeader::file_name() const {
  const std::string* raw = FindRaw("Content-Disposition");
  if (raw == nullptr) return std::string();
  const std::string& v = *raw;
  const std::string l = Lower(v);
  std::string name;

  const size_t ext = l.find("filename*=");
  if (ext != std::string::npos) {
    // filename*=charset'language'encoded-name
    const size_t q1 = v.find('\'', ext + 10);
    const size_t q2 = q1 == std::string::npos ? q1 : v.find('\'', q1 + 1);
    if (q2 != std::string::npos) {
      size_t stop = v.find(';', q2 + 1);
      if (stop == std::string::npos) stop = v.size();
      name = v.substr(q2 + 1, stop - q2 - 1);
    }
  } else {
    size_t from = 0;
    for (size_t at; (at = l.find("filename", from)) != std::string::npos; from = at + 8) {
      size_t j = at + 8;
      while (j < v.size() && IsBlank(v[j])) ++j;
      if (j >= v.size() || v[j] != '=') continue;
      ++j;
      while (j < v.size() && (IsBlank(v[j]) || v[j] == '"')) ++j;
      if (j >= v.size() || v[j] == ';') break;
      size_t stop = v.find_first_of("\";", j);
      if (stop == std::string::npos) stop = v.size();
      while (stop > j && IsBlank(v[stop - 1])) --stop;
      name = v.substr(j, stop - j);
      ProcessFilenameByRFC2231(name);
    }
  }

  name = url::UrlDecode(name);
  const size_t backslash = name.rfind('\\');
  if (backslash != std::string::npos) name = name.substr(backslash + 1);
  name = BasicTypeConversion::Trim(name);
  name = pal_iconv::to_utf8(name);
  for (char& c : name) {
    if (c != '\0' && std::strchr("\"*/:<>?\\|", c) != nullptr) c = '_';
  }
  // "." and ".." name folders, not files.
  if (name == "." || name == "..") name.clear();
  return name;
}

bool HttpResponseHeader::has_file_type() const { return HasField("Content-Type"); }

std::string HttpResponseHeader::content_type() const {
  const std::string* raw = FindRaw("Content-Type");
  if (raw == nullptr) return std::string();
  return BasicTypeConversion::Trim(raw->substr(0, raw->find(';')));
}

bool HttpResponseHeader::IsChunked() const {
  const std::string* raw = FindRaw("Transfer-Encoding");
  return raw != nullptr && is_equalex(BasicTypeConversion::Trim(*raw), std::string("chunked"));
}

std::string HttpResponseHeader::Location() const { return GetValuebyName("Location"); }

std::string HttpResponseHeader::AcceptRanges() const {
  return Lower(GetValuebyName("Accept-Ranges"));
}

std::vector<HttpCookie> HttpResponseHeader::CookieSet() const {
  std::vector<HttpCookie> cookies;
  for (const auto& field : m_fields) {
    if (!is_equalex(field.first, std::string("Set-Cookie"))) continue;
    HttpCookie cookie(m_pRequestInfo != nullptr ? m_pRequestInfo->Domain() : std::string(),
                      std::string());
    if (HttpCookie::ConvertStringToCookie(field.second, cookie)) cookies.push_back(cookie);
  }
  return cookies;
}

std::string HttpResponseHeader::GetValuebyName(const std::string& name) const {
  for (const auto& field : m_fields) {
    if (is_equalex(field.first, name)) return BasicTypeConversion::Trim(field.second);
  }
  return std::string();
}

std::string HttpResponseHeader::to_string() const {
  std::string out = m_strStatusLine + "\r\n";
  for (const auto& field : m_fields) {
    out += field.first;
    out += ':';
    out += field.second;
    out += "\r\n";
  }
  out += "\r\n";
  return out;
}

void ProcessFilenameByRFC2231(std::string& s) {
  if (s.size() < 2 || s.compare(0, 2, "=?") != 0) return;
  const size_t q2 = s.find('?', 2);
  const size_t q3 = q2 == std::string::npos ? q2 : s.find('?', q2 + 1);
  if (q3 == std::string::npos) return;
  const std::string letter = s.substr(q2 + 1, q3 - q2 - 1);
  std::string text = s.substr(q3 + 1);
  // The closing "?=" of the word, when it is there, is no part of the text.
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "?=") == 0) text.resize(text.size() - 2);
  if (letter == "Q") {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      char byte;
      if (text[i] == '=' && i + 2 < text.size() &&
          BasicTypeConversion::HexToChar(&text[i + 1], &byte)) {
        out += byte;
        i += 2;
      } else {
        out += text[i];
      }
    }
    s = out;
  } else if (letter == "B") {
    s = Base64Decode(text);
  } else {
    s.clear();
  }
}
