// HttpResponseHeader: the parsed header of one HTTP response.
//
// Fields are kept exactly as received, in order and with duplicates: the name
// is the text before the first colon, the value everything after it (the usual
// leading space included). Each accessor interprets them when asked; unless
// it says otherwise it looks at the first field of the wanted name, names
// compared without regard to ASCII case. Nothing fails: malformed lines are
// skipped, missing fields give 0, false or "".
//
// Shared by counted reference (RefBase): created with a count of 0, the
// creator takes the first reference. Immutable after construction.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "data_pipe/http_cookie.h"
#include "utility/pal_asyn_event.h"
#include "utility/range_queue.h"

class IHttpRequestInfo;

class HttpResponseHeader : public RefBase {
 public:
  // Parses `len` bytes; `info` (not owned, may be null) gives the default
  // domain of the cookies.
  HttpResponseHeader(IHttpRequestInfo* info, const char* data, uint32_t len);
  ~HttpResponseHeader() override = default;

  // The three-digit code after the first space of the status line; 0 when
  // there is none or it holds a non-digit.
  uint32_t StatusCode() const;
  // Connection: Keep-Alive, or no Connection field and an HTTP/1.1 status.
  bool SupportKeepAlive() const;
  bool SupportGzipEncoding() const;
  // Referrer-Policy: no-referrer.
  bool NoReferer() const;
  // The complete length of "Content-Range" ("Content-Ranges"), 0 when it is
  // missing or not usable; `out` = (first byte, length), or (0, 0) when the
  // range is malformed.
  int64_t ContentRange(range& out) const;
  bool HasContentLength() const;
  int64_t ContentLength() const;
  bool HasEntityLength() const;
  int64_t EntityLength() const;
  int64_t entity_pos() const;
  bool has_file_name() const;
  // The file name of Content-Disposition: decoded, the part after the last
  // backslash, trimmed, in UTF-8, with " * / : < > ? \\ | replaced by '_'.
  // Never "." or "..": such a name comes back empty.
  std::string file_name() const;
  bool has_file_type() const;
  // Content-Type without its parameters, trimmed.
  std::string content_type() const;
  bool IsChunked() const;
  std::string Location() const;
  // Trimmed, lower case.
  std::string AcceptRanges() const;
  // Every Set-Cookie that parses, in order, with the request's domain as
  // default domain.
  std::vector<HttpCookie> CookieSet() const;
  // The first field of that name, value trimmed; "" when absent.
  std::string GetValuebyName(const std::string& name) const;
  // Status line and fields ("Name:" + raw value), each ended by CR LF, and
  // an empty line.
  std::string to_string() const;

  const std::string& status_line() const { return m_strStatusLine; }
  const std::vector<std::pair<std::string, std::string>>& fields() const { return m_fields; }

  // Case-insensitive equality of two names.
  static bool is_equalex(const char* a, const char* b);
  static bool is_equalex(const std::string& a, const std::string& b);
  // The first LF within `len` bytes, or null.
  static const char* search_line_end(const char* p, uint32_t len);

 private:
  // The raw value of the first field named `name` (one of `alt`), or null.
  const std::string* FindRaw(const char* name, const char* alt = nullptr) const;
  bool HasField(const char* name, const char* alt = nullptr) const {
    return FindRaw(name, alt) != nullptr;
  }

  std::string m_strStatusLine;
  std::vector<std::pair<std::string, std::string>> m_fields;
  IHttpRequestInfo* m_pRequestInfo;
};

// Decodes one RFC 2047 encoded word ("=?charset?Q?text" or "...?B?...") in
// place; text not of that form is left as it is, a word with another letter
// becomes empty.
void ProcessFilenameByRFC2231(std::string& s);
