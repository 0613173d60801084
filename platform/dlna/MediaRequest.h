// The media server's reading of a renderer's HTTP request: the request line,
// the headers it uses and one byte range. Requests are outside input; a head
// that is not well formed reads as nothing (the server answers 400).
#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>

namespace dlna {

// Longest request head the server reads.
constexpr int kMaxRequestHead = 16 * 1024;

struct ByteRange {
  // "bytes=a-b": first a, last b; "bytes=a-": last absent;
  // "bytes=-n": suffix n (first absent).
  std::optional<uint64_t> first;
  std::optional<uint64_t> last;
  std::optional<uint64_t> suffix;
};

struct MediaRequest {
  QByteArray method;               // "GET", "HEAD", anything else is refused later
  QByteArray path;                 // the target as sent, without query
  QByteArray rangeHeader;          // the Range header as sent, empty when none
  std::optional<ByteRange> range;  // one range of bytes, when Range holds exactly one
  bool multipleRanges = false;
  bool keepAlive = true;
};

// Cuts one head (a request's, or an upstream answer's) off the front of
// what a connection has received: complete sets `head` to the bytes before
// the blank line and leaves what follows it in `buffer`; tooLong when more
// than kMaxRequestHead bytes came without one; else needMore.
enum class HeadCut { complete, needMore, tooLong };
HeadCut takeHead(QByteArray& buffer, QByteArray& head);

// `head` is the request up to and without the blank line.
std::optional<MediaRequest> parseMediaRequest(const QByteArray& head);

// One range; nothing for a header that is not a single bytes range.
std::optional<ByteRange> parseRange(const QByteArray& value, bool* multiple = nullptr);

struct Span {
  uint64_t offset = 0;
  uint64_t length = 0;
};
// The bytes a range covers of a file of `size` bytes; nothing when the range
// cannot be satisfied (416).
std::optional<Span> resolveRange(const ByteRange& range, uint64_t size);

}  // namespace dlna
