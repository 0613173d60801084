#include "data_pipe/ftp_reply.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The code of a line: its first three characters read as atoi reads them;
// 0 for a line shorter than that.
uint32_t LineCode(const char* line, size_t length) {
  if (length < 3) return 0;
  char digits[4] = {line[0], line[1], line[2], '\0'};
  const int code = std::atoi(digits);
  return code >= 100 && code <= 999 ? static_cast<uint32_t>(code) : 0;
}

bool Repeats(uint32_t code) { return code == 450 || code == 550; }

// Calls `fn(lineStart, code)` for every complete line of text with a code;
// answers where the bytes after the last complete line begin.
template <typename Fn>
size_t ScanLines(const std::string& text, Fn fn) {
  size_t lineStart = 0;
  size_t pos = 0;
  while (true) {
    const size_t crlf = text.find("\r\n", pos);
    if (crlf == std::string::npos) break;
    // A line shorter than a code is no line of its own: its bytes begin
    // the next one.
    if (crlf - lineStart >= 3) {
      const uint32_t code = LineCode(text.data() + lineStart, crlf - lineStart);
      if (code != 0) fn(lineStart, code);
      lineStart = crlf + 2;
    }
    pos = crlf + 2;
  }
  return lineStart;
}

}  // namespace

void FtpReplyQueue::Feed(const char* data, size_t length, uint32_t lastReplyCode) {
  if (length > kMaxReplyBytes) length = kMaxReplyBytes;
  std::string text = m_partial;
  text.append(data, length);
  // Bytes after a NUL are not part of a reply.
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  uint32_t previous = m_nodes.empty() ? 0 : m_nodes.back().code;
  const size_t rest = ScanLines(text, [&](size_t lineStart, uint32_t code) {
    if (code == previous && !Repeats(code)) return;
    if (code != previous && code == lastReplyCode && !Repeats(code)) return;
    FtpReplyNode node;
    node.code = code;
    node.text = text.substr(lineStart, kMaxReplyBytes);
    m_nodes.push_back(std::move(node));
    previous = code;
  });
  m_partial = text.substr(rest);
  // A line longer than any reply line is not kept waiting for its end.
  if (m_partial.size() >= kMaxReplyBytes) m_partial.clear();
}

FtpReplyNode FtpReplyQueue::Pop() {
  FtpReplyNode node = std::move(m_nodes.front());
  m_nodes.pop_front();
  return node;
}

void FtpReplyQueue::Clear() {
  m_nodes.clear();
  m_partial.clear();
}

std::deque<uint32_t> FtpReplyQueue::LineCodes(const char* data, size_t length) {
  if (length > kMaxReplyBytes) length = kMaxReplyBytes;
  std::string text(data, length);
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  std::deque<uint32_t> codes;
  ScanLines(text, [&](size_t, uint32_t code) { codes.push_back(code); });
  return codes;
}

uint64_t FtpParseSize(const std::string& text) {
  if (text.size() <= 4) return 0;
  const std::string number = text.substr(4, 31);
  uint64_t size = 0;
  for (char c : number) {
    if (c < '0' || c > '9') break;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (size > (UINT64_MAX - digit) / 10) return 0;
    size = size * 10 + digit;
  }
  return size;
}

bool FtpParsePasvPort(const std::string& text, uint16_t& port) {
  const size_t open = text.find('(');
  if (open == std::string::npos) return false;
  unsigned v[6];
  if (std::sscanf(text.c_str() + open + 1, "%u,%u,%u,%u,%u,%u", &v[0], &v[1], &v[2], &v[3], &v[4],
                  &v[5]) != 6)
    return false;
  for (unsigned x : v)
    if (x > 255) return false;
  if (v[4] == 0 && v[5] == 0) return false;
  port = static_cast<uint16_t>(v[4] * 256 + v[5]);
  return true;
}

bool FtpParseEpsvPort(const std::string& text, uint16_t& port) {
  const size_t open = text.find('(');
  if (open == std::string::npos) return false;
  unsigned value = 0;
  if (std::sscanf(text.c_str() + open + 1, "|||%u|", &value) != 1 || value == 0 || value > 65535)
    return false;
  port = static_cast<uint16_t>(value);
  return true;
}
