// The transport's log lines: one engine logger id for every line
// (module "ptl_sdk"), built up field by field as
//   "[function:line] message"            from free functions,
//   "[function:line][object] message"    from member functions.
// A line below the module's level costs one test and allocates nothing.
#pragma once

#include <string>

#include "utility/slog.h"

extern SLogId g_ptlSDKExternalLoggerID;

namespace PTL {

class PtlLogLine {
 public:
  PtlLogLine(int level, const char* tag, const char* prettyFunction, int line, const void* object);
  PtlLogLine(const PtlLogLine&) = delete;
  PtlLogLine& operator=(const PtlLogLine&) = delete;

  PtlLogLine& operator<<(const char* text);
  PtlLogLine& operator<<(const std::string& text);
  PtlLogLine& operator<<(int value);
  PtlLogLine& operator<<(unsigned int value);
  PtlLogLine& operator<<(long value) { return *this << static_cast<long long>(value); }
  PtlLogLine& operator<<(unsigned long value) {
    return *this << static_cast<unsigned long long>(value);
  }
  PtlLogLine& operator<<(long long value);
  PtlLogLine& operator<<(unsigned long long value);
  PtlLogLine& operator<<(unsigned short value) { return *this << static_cast<unsigned int>(value); }
  PtlLogLine& operator<<(short value) { return *this << static_cast<int>(value); }
  PtlLogLine& operator<<(unsigned char value) { return *this << static_cast<unsigned int>(value); }
  PtlLogLine& operator<<(bool value) { return *this << static_cast<unsigned int>(value); }
  PtlLogLine& operator<<(const void* value);

 private:
  SLogFileStreamImp m_imp;
};

}  // namespace PTL

#define PTL_LOG_AT(lvl, tag, object)                    \
  if (!slog_enabled(g_ptlSDKExternalLoggerID, (lvl))) { \
  } else                                                \
    ::PTL::PtlLogLine((lvl), (tag), __PRETTY_FUNCTION__, __LINE__, (object))

// Free functions.
#define PTL_INFO PTL_LOG_AT(SLOG_LEVEL_INFO, "INFO", nullptr)
#define PTL_WARN PTL_LOG_AT(SLOG_LEVEL_WARN, "WARN", nullptr)
#define PTL_ERROR PTL_LOG_AT(SLOG_LEVEL_ERROR, "ERROR", nullptr)
// Member functions: the object's address follows the site.
#define PTL_INFO_THIS PTL_LOG_AT(SLOG_LEVEL_INFO, "INFO", static_cast<const void*>(this))
#define PTL_WARN_THIS PTL_LOG_AT(SLOG_LEVEL_WARN, "WARN", static_cast<const void*>(this))
#define PTL_ERROR_THIS PTL_LOG_AT(SLOG_LEVEL_ERROR, "ERROR", static_cast<const void*>(this))
