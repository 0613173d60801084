#include "JVBasicService/StringExtension.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cstring>
#include <vector>

#include "JVBasicService/NSByteCountFormatter.h"

namespace {

// UTF-16 positions of the character boundaries: 0, ..., text.size().
std::vector<qsizetype> boundaries(const QString& text) {
  std::vector<qsizetype> result{0};
  if (text.isEmpty()) return result;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
    result.push_back(next);
  }
  if (result.back() != text.size()) result.push_back(text.size());
  return result;
}

bool sameCharacter(const QString& a, const QString& b) {
  return a == b ||
         a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

// The characters a to b-1 after clamping both into [0, count].
QString between(const QString& text, const std::vector<qsizetype>& bounds, qsizetype a,
                qsizetype b) {
  const auto count = static_cast<qsizetype>(bounds.size()) - 1;
  a = std::clamp<qsizetype>(a, 0, count);
  b = std::clamp<qsizetype>(b, 0, count);
  if (a >= b) return QString();
  return text.mid(bounds[a], bounds[b] - bounds[a]);
}

QStringList splitPieces(const QString& text, const QString& separator) {
  QStringList pieces;
  const std::vector<qsizetype> bounds = boundaries(text);
  qsizetype pieceStart = 0;
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    const QString c = text.mid(bounds[i], bounds[i + 1] - bounds[i]);
    if (!sameCharacter(c, separator)) continue;
    if (bounds[i] > pieceStart) pieces << text.mid(pieceStart, bounds[i] - pieceStart);
    pieceStart = bounds[i + 1];
  }
  if (text.size() > pieceStart) pieces << text.mid(pieceStart);
  return pieces;
}

// Repeated separators count as one; a trailing one is dropped unless the
// path is just "/".
QString fixSlashes(const QString& path) {
  QString fixed;
  fixed.reserve(path.size());
  for (QChar c : path) {
    if (c == '/' && fixed.endsWith('/')) continue;
    fixed += c;
  }
  if (fixed.size() > 1 && fixed.endsWith('/')) fixed.chop(1);
  return fixed;
}

qsizetype startOfLastComponent(const QString& fixed) { return fixed.lastIndexOf('/') + 1; }

// The position just after the extension's dot in a fixed path; none when
// the last component has no extension (".bashrc", "..", "name").
std::optional<qsizetype> startOfExtension(const QString& fixed) {
  const qsizetype start = startOfLastComponent(fixed);
  const qsizetype dot = fixed.lastIndexOf('.');
  if (dot < start || dot == start) return std::nullopt;
  return dot + 1;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<QString> removingPercentEncoding(const QString& text) {
  const QByteArray in = text.toUtf8();
  QByteArray bytes;
  bytes.reserve(in.size());
  for (qsizetype i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      bytes += in[i];
      continue;
    }
    const int high = i + 2 < in.size() ? hexValue(in[i + 1]) : -1;
    const int low = i + 2 < in.size() ? hexValue(in[i + 2]) : -1;
    if (high < 0 || low < 0) return std::nullopt;
    const int value = high * 16 + low;
    bytes += static_cast<char>(value);
    i += 2;
  }
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString decoded = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return decoded;
}

QString percentEncode(const QString& text, const char* allowedPunctuation) {
  if (!QStringView(text).isValidUtf16()) return text;
  static const char kHex[] = "0123456789ABCDEF";
  QString out;
  for (char byte : text.toUtf8()) {
    const auto b = static_cast<unsigned char>(byte);
    const bool alnum = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9');
    if (alnum || (b < 0x80 && b != 0 && std::strchr(allowedPunctuation, b))) {
      out += QChar(b);
    } else {
      out += '%';
      out += QChar(kHex[b >> 4]);
      out += QChar(kHex[b & 0xF]);
    }
  }
  return out;
}

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard Base64 with padding, nothing else accepted.
std::optional<QByteArray> strictBase64Decode(const QByteArray& in) {
  if (in.size() % 4 != 0) return std::nullopt;
  QByteArray out;
  out.reserve(in.size() / 4 * 3);
  for (qsizetype i = 0; i < in.size(); i += 4) {
    const bool last = i + 4 == in.size();
    int values[4];
    int pads = 0;
    for (int j = 0; j < 4; ++j) {
      const char c = in[i + j];
      if (c == '=') {
        // Padding only at the end of the last group, at most two.
        if (!last || j < 2) return std::nullopt;
        values[j] = 0;
        ++pads;
      } else {
        if (pads > 0) return std::nullopt;
        values[j] = base64Value(c);
        if (values[j] < 0) return std::nullopt;
      }
    }
    const quint32 group = (quint32(values[0]) << 18) | (quint32(values[1]) << 12) |
                          (quint32(values[2]) << 6) | quint32(values[3]);
    out += static_cast<char>(group >> 16);
    if (pads < 2) out += static_cast<char>((group >> 8) & 0xFF);
    if (pads < 1) out += static_cast<char>(group & 0xFF);
  }
  return out;
}

}  // namespace

QString StringExtension::firstWithSplist(const QString& text, const QString& separator) {
  const QStringList pieces = splitPieces(text, separator);
  return pieces.isEmpty() ? text : pieces.first();
}

QString StringExtension::lastWithSplist(const QString& text, const QString& separator) {
  const QStringList pieces = splitPieces(text, separator);
  return pieces.isEmpty() ? text : pieces.last();
}

std::optional<QString> StringExtension::substring(const QString& text, qsizetype location,
                                                  qsizetype length) {
  if (location < 0 || length < 0 || location > text.size() || length > text.size() - location) {
    return std::nullopt;
  }
  const qsizetype end = location + length;
  auto cutsPair = [&](qsizetype at) {
    return at > 0 && at < text.size() && text.at(at).isLowSurrogate() &&
           text.at(at - 1).isHighSurrogate();
  };
  if (cutsPair(location) || cutsPair(end)) return std::nullopt;
  return text.mid(location, length);
}

QString StringExtension::slice(const QString& text, qsizetype a, qsizetype b) {
  return between(text, boundaries(text), a, b);
}

QString StringExtension::sliceThrough(const QString& text, qsizetype a, qsizetype b) {
  return between(text, boundaries(text), a, b + 1);
}

QString StringExtension::sliceFrom(const QString& text, qsizetype a) {
  const std::vector<qsizetype> bounds = boundaries(text);
  return between(text, bounds, a, static_cast<qsizetype>(bounds.size()) - 1);
}

QString StringExtension::slicePrefixThrough(const QString& text, qsizetype b) {
  return between(text, boundaries(text), 0, b + 1);
}

QString StringExtension::slicePrefixUpTo(const QString& text, qsizetype b) {
  return between(text, boundaries(text), 0, b);
}

QString StringExtension::sliceOrEmpty(const QString& text, qsizetype a, qsizetype b) {
  const std::vector<qsizetype> bounds = boundaries(text);
  const auto count = static_cast<qsizetype>(bounds.size()) - 1;
  if (a > count || b > count) return QString();
  return between(text, bounds, a, b);
}

std::optional<QString> StringExtension::character(const QString& text, qsizetype offset) {
  const std::vector<qsizetype> bounds = boundaries(text);
  const auto count = static_cast<qsizetype>(bounds.size()) - 1;
  if (offset >= count || offset < -count) return std::nullopt;
  if (offset < 0) offset += count;
  return text.mid(bounds[offset], bounds[offset + 1] - bounds[offset]);
}

qsizetype StringExtension::index(const QString& text, qsizetype offset) {
  const std::vector<qsizetype> bounds = boundaries(text);
  const auto count = static_cast<qsizetype>(bounds.size()) - 1;
  if (offset < 0) offset += count;
  return bounds[std::clamp<qsizetype>(offset, 0, count)];
}

std::optional<qsizetype> StringExtension::firstIndex(const QString& text,
                                                     const QString& different) {
  const std::vector<qsizetype> a = boundaries(text);
  const std::vector<qsizetype> b = boundaries(different);
  const auto countA = static_cast<qsizetype>(a.size()) - 1;
  const auto countB = static_cast<qsizetype>(b.size()) - 1;
  const qsizetype n = std::max(countA, countB);
  if (n == 0) return std::nullopt;
  for (qsizetype i = 0;; ++i) {
    if (i >= countA || i >= countB) return i;
    if (!sameCharacter(text.mid(a[i], a[i + 1] - a[i]), different.mid(b[i], b[i + 1] - b[i]))) {
      return i;
    }
    if (i + 1 >= n) return std::nullopt;
  }
}

qsizetype StringExtension::characterCount(const QString& text) {
  return static_cast<qsizetype>(boundaries(text).size()) - 1;
}

QString StringExtension::pathFileName(const QString& path) {
  const QString fixed = fixSlashes(path);
  if (fixed.size() <= 1) return fixed;
  return fixed.mid(startOfLastComponent(fixed));
}

QString StringExtension::fileExtension(const QString& path) {
  const QString fixed = fixSlashes(path);
  if (fixed.size() <= 1) return QString();
  const std::optional<qsizetype> start = startOfExtension(fixed);
  return start ? fixed.mid(*start) : QString();
}

QString StringExtension::deletingPathExtension(const QString& path) {
  const QString fixed = fixSlashes(path);
  if (fixed.size() <= 1) return fixed;
  const std::optional<qsizetype> start = startOfExtension(fixed);
  return start ? fixed.left(*start - 1) : fixed;
}

QString StringExtension::directory(const QString& path) {
  const QString fixed = fixSlashes(path);
  if (fixed == QLatin1String("/") || fixed.isEmpty()) return fixed;
  const qsizetype start = startOfLastComponent(fixed);
  if (start == 0) return QString();            // one relative component
  if (start == 1) return QStringLiteral("/");  // one absolute component
  return fixed.left(start - 1);
}

QString StringExtension::urlFileName(const QString& text) {
  const std::optional<QString> decoded = removingPercentEncoding(text);
  if (!decoded) return text;
  const QStringList pieces = decoded->split('/', Qt::SkipEmptyParts);
  return pieces.isEmpty() ? text : pieces.last();
}

bool StringExtension::isFileExists(const QString& path) {
  if (path.isEmpty()) return false;
  const QFileInfo info(path);
  return info.exists() && !info.isDir();
}

bool StringExtension::deleteItem(const QString& path) {
  if (path.isEmpty()) return false;
  const QFileInfo info(path);
  if (info.isSymLink() || (info.exists() && !info.isDir())) return QFile::remove(path);
  if (info.isDir()) return QDir(path).removeRecursively();
  return false;
}

QString StringExtension::urlEncode(const QString& text) {
  return percentEncode(text, "!$&'()*+,./:=@_~");
}

QString StringExtension::encodeString(const QString& text) { return percentEncode(text, "-._~"); }

QString StringExtension::decodeURL(const QString& text) {
  return removingPercentEncoding(text).value_or(text);
}

std::optional<QString> StringExtension::noPaddingBase64EncodeString(const QString& text) {
  if (!QStringView(text).isValidUtf16()) return std::nullopt;
  return QString::fromLatin1(
      text.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<QByteArray> StringExtension::noPaddingBase64DecodeData(const QString& text) {
  QString standard = text;
  standard.replace('-', '+').replace('_', '/');
  const qsizetype r = standard.size() % 4;
  if (r != 0) standard += QString(4 - r, '=');
  // Anything outside Latin-1 is outside the alphabet anyway.
  for (QChar c : standard) {
    if (c.unicode() > 0x7F) return std::nullopt;
  }
  return strictBase64Decode(standard.toLatin1());
}

std::optional<QString> StringExtension::noPaddingBase64DecodeString(const QString& text) {
  const std::optional<QByteArray> bytes = noPaddingBase64DecodeData(text);
  if (!bytes) return std::nullopt;
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString decoded = decoder.decode(*bytes);
  if (decoder.hasError()) return std::nullopt;
  return decoded;
}

QString StringExtension::appendUrlQuery(const QString& text, const QueryParams& param) {
  QString out = text;
  if (out.endsWith('&')) out.chop(1);
  for (const auto& [key, value] : param) {
    if (value.isEmpty()) continue;
    out += out.contains('?') ? QLatin1Char('&') : QLatin1Char('?');
    out += key + QLatin1Char('=') + value;
  }
  return out;
}

bool StringExtension::isPurnInt(const QString& text) {
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n && text.at(i).isSpace()) ++i;
  if (i < n && (text.at(i) == '+' || text.at(i) == '-')) ++i;
  const qsizetype digits = i;
  while (i < n && text.at(i) >= '0' && text.at(i) <= '9') ++i;
  if (i == digits) return false;
  while (i < n && text.at(i).isSpace()) ++i;
  return i == n;
}

QString StringExtension::fileSize_1024(const QString& text) {
  return NSByteCountFormatter::convertToBytesUnit(std::optional<QString>(text), 1, true).sizeStr();
}
