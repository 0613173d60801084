// HttpStream: the protocol half of one HTTP data pipe.
//
// It writes each request the pipe sends (a GET of a byte range, or a CONNECT
// to a proxy), collects response bytes until the header is complete, parses
// it, and accounts the body bytes that belong to the range asked for. An
// open-ended range is written "bytes=p-". The task's own credentials (the
// URI's user information, the custom Authorization and Cookie headers) go
// only to the resource's initial scheme, host and port.
#pragma once

#include <cstdint>
#include <string>

#include "data_pipe/http_request_info.h"
#include "data_pipe/http_request_message.h"
#include "data_pipe/http_response_header.h"
#include "utility/pal_asyn_event.h"
#include "utility/range_queue.h"

class HttpResource;
class HttpDataPipe;
class Uri;

enum RangeSupportStatus {
  RSS_UNKNOWN = 0,
  RSS_NOT_SUPPORTED = 1,
  RSS_SUPPORTED = 2,
  RSS_RANGE_MATCHED = 3,
  RSS_RANGE_MISMATCHED = 4,
};

class HttpStream : public IHttpRequestInfo {
 public:
  // Header bytes at which a response without a header end is refused.
  static constexpr size_t kMaxHeaderBytes = 0x40000;
  static constexpr const char* kDefaultUserAgent =
      "Mozilla/5.0 (Linux; Android) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/34.0.1847.131 "
      "Safari/537.36";

  explicit HttpStream(HttpResource* resource);
  ~HttpStream() = default;

  void set_pipe(HttpDataPipe* pipe) { m_pPipe = pipe; }
  void Reset();
  // 0, or 119233 when the request target holds CR, LF or NUL (such a
  // request is never written).
  int CreateRequestHeader(const range& r, std::string& out);
  int BuildRequestHeader(HttpRequestMessage* message, const range& r);
  int CreateConnectHeader(std::string& out);
  void BuildConnectHeader(HttpRequestMessage* message);
  // 0 (header parsed; *bodyStart set when body bytes came with it), 119201
  // (more needed) or 199200 (too long).
  int RecvHeaderData(const char* data, uint32_t len, char** bodyStart);
  static size_t FindHeaderEnd(const std::string& text);
  static const char* FindHeaderEnd(const char* text);
  // 0, or 119202 when more bytes came than the range asked for (the excess
  // is left out of `out`).
  int RecvData(uint32_t len, range& out);
  RCPtr<HttpResponseHeader> GetResponseHeader() const { return m_header; }
  bool IsDataAllRecved() const;
  range GetUncompleteRange() const;
  int64_t ContentLength() const { return m_header ? m_header->ContentLength() : 0; }
  bool HasContentLength() const { return m_header && m_header->HasContentLength(); }
  range GetReponseRange() const;
  RangeSupportStatus GetRangeSupportStatus() const;
  std::string Domain() override;

  const range& request_range() const { return m_requestRange; }
  // The last request asked a range and carried If-Range.
  bool if_range_sent() const { return m_ifRangeSent; }
  void set_request_range(const range& r) { m_requestRange = r; }
  short encode_index() const { return m_encodeIndex; }
  uint64_t received() const { return m_received; }
  const std::string& header_buffer() const { return m_headerBuffer; }
  bool no_referer() const { return m_bNoReferer; }

 private:
  bool WholeFile() const { return m_requestRange.pos == 0 && m_requestRange.len == range::nlength; }
  bool RangeAsked() const { return m_requestRange.len != 0 && !WholeFile(); }
  std::string UserAgent() const;

  std::string m_headerBuffer;
  // Header bytes already searched for the header's end without finding it.
  size_t m_scannedTo = 0;
  HttpResource* m_pResource;
  HttpDataPipe* m_pPipe = nullptr;
  RCPtr<HttpResponseHeader> m_header;
  bool m_bNoReferer = false;
  range m_requestRange;
  bool m_ifRangeSent = false;
  uint64_t m_received = 0;
  uint64_t m_lastAccepted = 0;
  short m_encodeIndex = 0;
};

// Whether a request target or header value holds CR, LF or NUL.
bool HasLineBreakOrNul(const std::string& text);
