// HttpDecode: gathers the header of one HTTP message from the bytes a socket
// delivers, in pieces of any size, and parses it once the blank line that
// ends it has arrived.
//
// The start line becomes entries of the header table like any header: a
// response gives "VERSION", "STATUS-CODE" and "REASON", a request "METHOD",
// "URI" and "VERSION". Header names are kept and looked up in upper case;
// values lose the blanks around them. When a name repeats, the first value
// stays; a request with two Host headers is bad. Every line ends in CR LF: a lone CR or LF, or a
// NUL, anywhere in the header makes it bad, so no header can hide inside another's value.
//
// The decoder keeps no body: the bytes that came after the blank line in the
// write that completed the header are handed out by getBody(), and every
// later write until Reset() is taken as body in the same way. The caller
// counts and stores the body itself.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class HttpDecode {
 public:
  // Longest header accepted, blank line included.
  static constexpr uint32_t kMaxHeaderLength = 16384;
  // Negative results of Write (the event loop's codes for a protocol error
  // and an over-long message, so their texts read right in log lines).
  static constexpr int kErrBadHeader = -71;
  static constexpr int kErrHeaderTooLong = -90;

  // isRequest: the message starts with a request line, else a status line.
  explicit HttpDecode(bool isRequest);

  HttpDecode(const HttpDecode&) = delete;
  HttpDecode& operator=(const HttpDecode&) = delete;

  // Appends `length` bytes. Returns 0 while the header is incomplete; once it
  // is complete, the header's length (blank line included), and the bytes of
  // this write that follow the header are the body (getBody). A header that
  // cannot be parsed gives kErrBadHeader and one longer than kMaxHeaderLength
  // gives kErrHeaderTooLong; the decoder then keeps refusing until Reset().
  int Write(const char* data, int length);

  // The status code text of a parsed response; empty before that.
  std::string GetStatusCode() const;
  // Content-Length of the parsed header; -1 when it is absent (or the header
  // is not parsed yet). A value that is not a decimal number makes the whole
  // header bad, so a parsed header never reports a garbled length.
  int64_t GetContentLength() const;
  // The value of header `key` (any letter case), or null when it is absent.
  // The pointer stays valid until the next Write or Reset.
  const std::string* GetKeyValue(const std::string& key) const;
  // Body bytes that came with the last Write after the header.
  const std::string& getBody() const { return m_body; }

  // Forgets the gathered text, the header and the body, for the next
  // message.
  void Reset();

 private:
  enum class State { kHeader, kBody, kFailed };

  int ParseHeader(const char* text, size_t length);
  bool ParseStartLine(const std::string& line);

  const bool m_isRequest;
  State m_state = State::kHeader;
  int m_headerLength = 0;
  std::string m_text;  // the header gathered so far
  std::map<std::string, std::string> m_values;
  int64_t m_contentLength = -1;
  std::string m_body;
};
