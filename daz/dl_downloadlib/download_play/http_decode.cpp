#include "download_play/http_decode.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

constexpr char kHeaderEnd[] = "\r\n\r\n";
constexpr size_t kHeaderEndLength = 4;
constexpr char kForbiddenInLine[3] = {'\r', '\n', '\0'};

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// A header name: visible ASCII without separators that would make it
// ambiguous (blanks, colons, control bytes).
bool IsValidName(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c <= 32 || c >= 127 || c == ':') return false;
  }
  return true;
}

// A Content-Length: decimal digits only, within the signed 64-bit range.
bool ParseLength(const std::string& text, int64_t& out) {
  if (text.empty() || text.size() > 18) return false;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  out = value;
  return true;
}

}  // namespace

HttpDecode::HttpDecode(bool isRequest) : m_isRequest(isRequest) {}

int HttpDecode::Write(const char* data, int length) {
  if (m_state == State::kFailed) return kErrBadHeader;
  if (data == nullptr || length < 0) length = 0;
  if (m_state == State::kBody) {
    m_body.assign(data != nullptr ? data : "", static_cast<size_t>(length));
    return m_headerLength;
  }
  m_body.clear();
  // The blank line may straddle two writes: look from three bytes back.
  const size_t from =
      m_text.size() >= kHeaderEndLength - 1 ? m_text.size() - (kHeaderEndLength - 1) : 0;
  m_text.append(data != nullptr ? data : "", static_cast<size_t>(length));
  const size_t end = m_text.find(kHeaderEnd, from);
  if (end == std::string::npos) {
    if (m_text.size() > kMaxHeaderLength) {
      m_state = State::kFailed;
      return kErrHeaderTooLong;
    }
    return 0;
  }
  const size_t header_length = end + kHeaderEndLength;
  if (header_length > kMaxHeaderLength) {
    m_state = State::kFailed;
    return kErrHeaderTooLong;
  }
  const int ret = ParseHeader(m_text.data(), end);
  if (ret != 0) {
    m_values.clear();
    m_contentLength = -1;
    m_state = State::kFailed;
    return ret;
  }
  m_body.assign(m_text, header_length, std::string::npos);
  m_text.resize(header_length);
  m_headerLength = static_cast<int>(header_length);
  m_state = State::kBody;
  return m_headerLength;
}

// `length` bytes of header lines, each but the last ended by CR LF.
int HttpDecode::ParseHeader(const char* text, size_t length) {
  size_t pos = 0;
  bool first = true;
  while (pos <= length) {
    const char* eol = static_cast<const char*>(memmem(text + pos, length - pos, "\r\n", 2));
    const size_t line_end = eol != nullptr ? static_cast<size_t>(eol - text) : length;
    const std::string line(text + pos, line_end - pos);
    pos = line_end + 2;
    // Lines end only in CR LF: a lone CR or LF, or a NUL, would let a reader
    // that splits lines differently see a header hidden in another's value.
    if (line.find_first_of(kForbiddenInLine, 0, sizeof(kForbiddenInLine)) != std::string::npos) {
      return kErrBadHeader;
    }
    if (first) {
      if (!ParseStartLine(line)) return kErrBadHeader;
      first = false;
      continue;
    }
    // Folded continuation lines are obsolete and a way to smuggle headers.
    if (line.empty() || IsBlank(line[0])) return kErrBadHeader;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return kErrBadHeader;
    const std::string name = Upper(line.substr(0, colon));
    if (!IsValidName(name)) return kErrBadHeader;
    const std::string value = Trim(line.substr(colon + 1));
    if (name == "CONTENT-LENGTH") {
      int64_t parsed = 0;
      if (!ParseLength(value, parsed)) return kErrBadHeader;
      // Two different lengths leave the body's end open to either reading.
      if (m_contentLength >= 0 && parsed != m_contentLength) return kErrBadHeader;
      m_contentLength = parsed;
    }
    // A request names one Host: with two, a check of the first and a use of
    // the second could disagree (RFC 9112 3.2 asks for 400).
    if (m_isRequest && name == "HOST" && m_values.count(name) != 0) return kErrBadHeader;
    m_values.emplace(name, value);
  }
  return 0;
}

bool HttpDecode::ParseStartLine(const std::string& line) {
  const size_t first_space = line.find(' ');
  if (first_space == std::string::npos || first_space == 0) return false;
  const size_t second_space = line.find(' ', first_space + 1);
  const std::string first = line.substr(0, first_space);
  const std::string second = line.substr(first_space + 1, second_space == std::string::npos
                                                              ? std::string::npos
                                                              : second_space - first_space - 1);
  const std::string rest = second_space == std::string::npos ? "" : line.substr(second_space + 1);
  if (m_isRequest) {
    if (second.empty() || rest.compare(0, 5, "HTTP/") != 0) return false;
    m_values["METHOD"] = first;
    m_values["URI"] = second;
    m_values["VERSION"] = rest;
    return true;
  }
  if (first.compare(0, 5, "HTTP/") != 0) return false;
  if (second.size() != 3 ||
      !std::all_of(second.begin(), second.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  m_values["VERSION"] = first;
  m_values["STATUS-CODE"] = second;
  m_values["REASON"] = rest;
  return true;
}

std::string HttpDecode::GetStatusCode() const {
  const std::string* value = GetKeyValue("STATUS-CODE");
  return value != nullptr ? *value : std::string();
}

int64_t HttpDecode::GetContentLength() const { return m_contentLength; }

const std::string* HttpDecode::GetKeyValue(const std::string& key) const {
  auto it = m_values.find(Upper(key));
  return it != m_values.end() ? &it->second : nullptr;
}

void HttpDecode::Reset() {
  m_state = State::kHeader;
  m_headerLength = 0;
  m_text.clear();
  m_values.clear();
  m_contentLength = -1;
  m_body.clear();
}
