/*
 * Turns the text of an answer into a map of argument names to values, and that map into typed
 * results. parseSoapAnswer comes first: it checks the text against a bound, then walks it token by
 * token, handing a fault to readFault. Its result goes to transportInfo, positionInfo or volume,
 * each of which gives nothing when ok is false or a value it needs is missing or unreadable.
 */
#include "platform/dlna/SoapAnswer.h"

#include <QRegularExpression>
#include <QXmlStreamReader>
#include <cmath>
#include <string_view>

#include "utility/xml_bounds.h"

namespace dlna {
namespace {

// Arguments past the 64th and values longer than 65536 characters are dropped without failing the
// answer. The bound on the text follows from both: 64 * 64 KiB + 64 KiB = 4160 KiB.
constexpr int kMaxArguments = 64;
constexpr int kMaxArgumentLength = 64 * 1024;
// What the arguments can fill, and some room for the envelope.
constexpr size_t kMaxAnswerBytes = size_t(kMaxArguments) * kMaxArgumentLength + 64 * 1024;

// Expects the reader on the Fault start tag, which is why depth begins at 1, and stops after the
// matching end tag. An errorCode is found at any depth; one that is not a number reads as 0.
// Malformed text also ends the loop, since atEnd() is then true.
void readFault(QXmlStreamReader& xml, SoapAnswer& answer) {
  int depth = 1;
  while (depth > 0 && !xml.atEnd()) {
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::StartElement) {
      // readElementText moves past the element's own end tag, so depth must not be raised here, or
      // the loop would run on beyond the fault.
      if (xml.name() == u"errorCode") {
        answer.errorCode =
            xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed().toInt();
      } else {
        ++depth;
      }
    } else if (token == QXmlStreamReader::EndElement) {
      --depth;
    }
  }
}

}  // namespace

SoapAnswer parseSoapAnswer(const QByteArray& text, const QString& action) {
  SoapAnswer answer;
  XmlBounds bounds;
  bounds.max_bytes = kMaxAnswerBytes;
  if (!XmlWithinBounds(std::string_view(text.constData(), size_t(text.size())), bounds))
    return answer;
  QXmlStreamReader xml(text);
  const QString responseName = action + QStringLiteral("Response");
  bool inResponse = false;
  // Stays true after the response element closes. An empty response element is thus a success
  // without arguments.
  bool found = false;
  while (!xml.atEnd()) {
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::StartElement) {
      if (inResponse) {
        const QString name = xml.name().toString();
        // Leaves the reader behind the child's end tag, so the next start tag is a sibling; text
        // in nested elements is left out.
        QString value = xml.readElementText(QXmlStreamReader::SkipChildElements);
        if (xml.hasError()) break;
        if (int(answer.arguments.size()) < kMaxArguments && value.size() <= kMaxArgumentLength) {
          // emplace keeps the first value when a name occurs twice.
          answer.arguments.emplace(name, value);
        }
      } else if (xml.name() == responseName) {
        inResponse = true;
        found = true;
      } else if (xml.name() == u"Fault") {
        // A fault ends the parse: the result carries its code and no arguments, and what follows
        // is not read.
        readFault(xml, answer);
        return SoapAnswer{false, answer.errorCode, {}};
      }
    } else if (token == QXmlStreamReader::EndElement && inResponse && xml.name() == responseName) {
      inResponse = false;
    }
  }
  // Checked after the whole text, so an error behind a complete response still discards the
  // arguments.
  if (xml.hasError() || !found) return SoapAnswer{};
  answer.ok = true;
  return answer;
}

// The groups are sign, hours, minutes, seconds, fraction and denominator. "1:02:03" gives 3600 +
// 120 + 3 = 3723, "0:00:01.1/2" gives 1 + 1/2 = 1.5, and a plain ".25" adds 0.25.
std::optional<double> parseUpnpTime(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral(
      "^\\s*([+-]?)(\\d{1,9}):(\\d{1,2}):(\\d{1,2})(?:\\.(\\d{1,9})(?:/(\\d{1,9}))?)?\\s*$"));
  const auto match = pattern.match(text);
  if (!match.hasMatch()) return std::nullopt;
  const double hours = match.captured(2).toDouble();
  const int minutes = match.captured(3).toInt();
  const int seconds = match.captured(4).toInt();
  if (minutes > 59 || seconds > 59) return std::nullopt;
  double value = hours * 3600 + minutes * 60 + seconds;
  if (match.hasCaptured(5) && !match.captured(5).isEmpty()) {
    if (match.hasCaptured(6) && !match.captured(6).isEmpty()) {
      const double denominator = match.captured(6).toDouble();
      // With a denominator of 0 the fraction is left out rather than divided.
      if (denominator > 0) value += match.captured(5).toDouble() / denominator;
    } else {
      value += (QStringLiteral("0.") + match.captured(5)).toDouble();
    }
  }
  if (match.captured(1) == u"-") return std::nullopt;
  return value;
}

QString formatUpnpTime(double seconds) {
  // Written as a negation so that NaN becomes 0 too. The upper limit keeps the conversion to
  // qint64 in range, even for infinity.
  if (!(seconds > 0)) seconds = 0;
  if (seconds > 1e9) seconds = 1e9;
  const qint64 whole = static_cast<qint64>(std::floor(seconds));
  return QString::asprintf("%lld:%02lld:%02lld", whole / 3600, (whole / 60) % 60, whole % 60);
}

std::optional<TransportInfo> transportInfo(const SoapAnswer& answer) {
  if (!answer.ok) return std::nullopt;
  TransportInfo info{answer.argument(QStringLiteral("CurrentTransportState")).trimmed(),
                     answer.argument(QStringLiteral("CurrentTransportStatus")).trimmed()};
  if (info.state.isEmpty()) return std::nullopt;
  return info;
}

std::optional<PositionInfo> positionInfo(const SoapAnswer& answer) {
  if (!answer.ok) return std::nullopt;
  PositionInfo info;
  const auto rel = parseUpnpTime(answer.argument(QStringLiteral("RelTime")));
  // RelTime is required, but an unreadable TrackDuration becomes 0, which callers cannot tell from
  // a real zero.
  if (!rel) return std::nullopt;
  info.relTime = *rel;
  info.trackDuration = parseUpnpTime(answer.argument(QStringLiteral("TrackDuration"))).value_or(0);
  info.trackUri = answer.argument(QStringLiteral("TrackURI"));
  return info;
}

std::optional<int> volume(const SoapAnswer& answer) {
  if (!answer.ok) return std::nullopt;
  bool ok = false;
  const int value = answer.argument(QStringLiteral("CurrentVolume")).trimmed().toInt(&ok);
  if (!ok || value < 0 || value > 100) return std::nullopt;
  return value;
}

}  // namespace dlna
