#include "ptl/transport/core/ptl_log.h"

#include <cstring>

SLogId g_ptlSDKExternalLoggerID("ptl_sdk");

namespace PTL {

PtlLogLine::PtlLogLine(int level, const char* tag, const char* prettyFunction, int line,
                       const void* object)
    : m_imp(level, tag, g_ptlSDKExternalLoggerID) {
  if (!m_imp.enabled()) return;
  if (object == nullptr) {
    slog_stream_feed_site(m_imp, prettyFunction, line);
    return;
  }
  m_imp.FeedString("[", 1);
  size_t length = 0;
  if (const char* name = StripPrettyFunName(prettyFunction, &length)) {
    m_imp.FeedString(name, static_cast<uint32_t>(length));
  }
  m_imp.FeedString(":", 1);
  m_imp.FeedFormatData("%d", line);
  m_imp.FeedString("][", 2);
  m_imp.FeedFormatData("%p", object);
  m_imp.FeedString("] ", 2);
}

PtlLogLine& PtlLogLine::operator<<(const char* text) {
  if (text != nullptr) m_imp.FeedString(text, static_cast<uint32_t>(std::strlen(text)));
  return *this;
}
PtlLogLine& PtlLogLine::operator<<(const std::string& text) {
  m_imp.FeedString(text.data(), static_cast<uint32_t>(text.size()));
  return *this;
}
PtlLogLine& PtlLogLine::operator<<(int value) {
  m_imp.FeedFormatData("%d", value);
  return *this;
}
PtlLogLine& PtlLogLine::operator<<(unsigned int value) {
  m_imp.FeedFormatData("%u", value);
  return *this;
}
PtlLogLine& PtlLogLine::operator<<(long long value) {
  m_imp.FeedFormatData("%lld", value);
  return *this;
}
PtlLogLine& PtlLogLine::operator<<(unsigned long long value) {
  m_imp.FeedFormatData("%llu", value);
  return *this;
}
PtlLogLine& PtlLogLine::operator<<(const void* value) {
  m_imp.FeedFormatData("%p", value);
  return *this;
}

}  // namespace PTL
