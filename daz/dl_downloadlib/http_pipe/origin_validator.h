// OriginValidator: which version of its file an HTTP source serves.
//
// The first answer of a source names the version with its strong validator
// (its ETag unless that is weak, else its Last-Modified). Every later range
// request carries it as If-Range, so that a source whose file changed
// answers with the whole new file (200) instead of a piece of it; a later
// answer that names another version, or a 200 to an If-Range request that
// does not name ours, tells that the file changed under the download. A source that names no
// version cannot be told apart this way. Main thread only.
#pragma once

#include <cstdint>
#include <string>

class HttpResponseHeader;

class OriginValidator {
 public:
  // The strong validator of an answer (its ETag when strong, else its
  // Last-Modified), empty when it has none; `etag` tells which it is.
  static std::string Of(const HttpResponseHeader& header, bool& etag);

  // Judges a 200 or 206 answer. The first one judged names the version;
  // true when a later one shows that the file is no longer that version:
  // it names another, or it is the whole file in answer to If-Range and
  // does not name ours. `ifRangeSent`: the request asked a range and
  // carried If-Range.
  bool Changed(const HttpResponseHeader& header, uint32_t status, bool ifRangeSent);

  // The If-Range value for later requests; empty when none is known.
  const std::string& value() const { return m_value; }
  // Whether an answer was judged yet.
  bool taken() const { return m_taken; }

  // Takes the version of another judge of the same file.
  void Adopt(const OriginValidator& other);
  // The next answer judged names the version again (the download starts
  // over with the file as it is now).
  void Forget();

 private:
  // The answer's validator of the kind this judge keeps (its ETag's opaque
  // tag, or its Last-Modified); empty when it has none.
  std::string Named(const HttpResponseHeader& header) const;

  bool m_taken = false;
  bool m_etag = false;
  std::string m_value;
};
