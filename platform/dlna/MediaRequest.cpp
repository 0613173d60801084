/*
 * Turns received bytes into a request and a Range header into an offset and a length. takeHead
 * cuts a head off a connection's buffer, parseMediaRequest reads it and hands a Range value to
 * parseRange, and resolveRange later fits that range to the size of a file. The functions keep no
 * state between calls.
 */
#include "platform/dlna/MediaRequest.h"

#include <QList>

namespace dlna {
namespace {

// Takes capital letters only, so "get" is refused, and so is an empty method.
bool isToken(const QByteArray& text) {
  if (text.isEmpty()) return false;
  for (char c : text) {
    if (!(c >= 'A' && c <= 'Z')) return false;
  }
  return true;
}

std::optional<uint64_t> decimal(const QByteArray& text) {
  // 19 digits reach at most 9999999999999999999, below the uint64_t maximum of
  // 18446744073709551615, so the sum below cannot overflow.
  if (text.isEmpty() || text.size() > 19) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + uint64_t(c - '0');
  }
  return value;
}

}  // namespace

std::optional<ByteRange> parseRange(const QByteArray& value, bool* multiple) {
  if (multiple) *multiple = false;
  QByteArray text = value.trimmed();
  if (!text.startsWith("bytes=")) return std::nullopt;
  text = text.mid(6);
  // The flag lets the caller tell a list of ranges from a malformed header; both return nothing.
  if (text.contains(',')) {
    if (multiple) *multiple = true;
    return std::nullopt;
  }
  text = text.trimmed();
  const int dash = text.indexOf('-');
  if (dash < 0) return std::nullopt;
  const QByteArray a = text.left(dash).trimmed();
  const QByteArray b = text.mid(dash + 1).trimmed();
  ByteRange range;
  // "bytes=-10" has its dash at the front, so 10 is a count from the end. "bytes=-" fails, as
  // decimal() refuses empty text.
  if (a.isEmpty()) {
    const auto n = decimal(b);
    if (!n) return std::nullopt;
    range.suffix = *n;
    return range;
  }
  range.first = decimal(a);
  if (!range.first) return std::nullopt;
  if (!b.isEmpty()) {
    range.last = decimal(b);
    if (!range.last || *range.last < *range.first) return std::nullopt;
  }
  return range;
}

std::optional<Span> resolveRange(const ByteRange& range, uint64_t size) {
  if (range.suffix) {
    if (*range.suffix == 0 || size == 0) return std::nullopt;
    // Asking for the last 5000 bytes of a 1000-byte file gives the whole file: offset 0, length
    // 1000.
    const uint64_t length = std::min(*range.suffix, size);
    return Span{size - length, length};
  }
  // This also refuses every start in an empty file, so size - 1 below cannot wrap.
  if (!range.first || *range.first >= size) return std::nullopt;
  uint64_t last = size - 1;
  if (range.last && *range.last < last) last = *range.last;
  // Both ends are inclusive. "bytes=999-2000" of 1000 bytes has its end cut to 999 and gives a
  // length of 1.
  return Span{*range.first, last - *range.first + 1};
}

HeadCut takeHead(QByteArray& buffer, QByteArray& head) {
  const qsizetype end = buffer.indexOf("\r\n\r\n");
  if (end >= 0) {
    head = buffer.left(end);
    buffer.remove(0, end + 4);
    return HeadCut::complete;
  }
  return buffer.size() > kMaxRequestHead ? HeadCut::tooLong : HeadCut::needMore;
}

std::optional<MediaRequest> parseMediaRequest(const QByteArray& head) {
  // takeHead hands over a complete head whatever its length, so the limit is checked again here.
  if (head.size() > kMaxRequestHead) return std::nullopt;
  const QList<QByteArray> lines = head.split('\n');
  if (lines.isEmpty()) return std::nullopt;
  QByteArray requestLine = lines.first();
  if (requestLine.endsWith('\r')) requestLine.chop(1);
  const QList<QByteArray> parts = requestLine.split(' ');
  // split keeps empty parts, so a doubled space is refused as well.
  if (parts.size() != 3) return std::nullopt;
  MediaRequest request;
  request.method = parts[0];
  if (!isToken(request.method)) return std::nullopt;
  const QByteArray& target = parts[1];
  if (!target.startsWith('/')) return std::nullopt;
  const int query = target.indexOf('?');
  request.path = query < 0 ? target : target.left(query);
  const QByteArray& version = parts[2];
  // HTTP/1.0 closes after the answer unless a Connection header below asks otherwise; HTTP/1.1
  // starts from the default of staying open.
  if (version == "HTTP/1.0") {
    request.keepAlive = false;
  } else if (version != "HTTP/1.1") {
    return std::nullopt;
  }
  int ranges = 0;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    QByteArray line = lines[i];
    if (line.endsWith('\r')) line.chop(1);
    if (line.isEmpty()) continue;
    const int colon = line.indexOf(':');
    // Refuses a line without a colon and one with nothing before it.
    if (colon <= 0) return std::nullopt;
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "range") {
      if (++ranges > 1) return std::nullopt;
      request.rangeHeader = value;
      bool multiple = false;
      // A value that does not parse leaves range empty but does not refuse the request.
      request.range = parseRange(value, &multiple);
      request.multipleRanges = multiple;
    } else if (name == "connection") {
      const QByteArray lower = value.toLower();
      if (lower.contains("close")) request.keepAlive = false;
      if (lower.contains("keep-alive")) request.keepAlive = true;
    }
  }
  return request;
}

}  // namespace dlna
