/*
 * Decides what address a renderer is given and how it is handed over. choose() branches on the
 * kind of play address, asks castAddress() for the text to send, then picks the call, the enhanced
 * flag and the report line. castAddress() leaves the URL alone for other renderers and may swap in
 * the enhanced link for the TV application.
 */
#include "CastScreen/CastAddress.h"

#include <QUrl>

namespace cast_address {

// For example "/v/a-b c.mp4" becomes "/v/a%2Db%20c.mp4". The result is plain ASCII, so reading it
// back as Latin-1 loses nothing.
QString encodeLocalPath(const QString& path) {
  // Letters, digits, ".", "_" and "~" stay by default; "-" is escaped too.
  const QByteArray encoded =
      QUrl::toPercentEncoding(path, QByteArrayLiteral("!$&'()*+,/:=@"), QByteArrayLiteral("-"));
  if (encoded.isEmpty() && !path.isEmpty()) return path;
  return QString::fromLatin1(encoded);
}

QString castAddress(const QString& url, bool deviceIsQJTV, BrenoxTVCastMediaType mediaType,
                    const QString& trengthCastURL, bool trengthenChosen) {
  if (!deviceIsQJTV) return url;
  QString base;
  switch (mediaType) {
    case BrenoxTVCastMediaType::cloudFileAndDiffAccount:
    case BrenoxTVCastMediaType::vorl:
    case BrenoxTVCastMediaType::localFile:
      // The enhanced link is used only when it is both present and chosen; otherwise the play URL
      // stays.
      base = !trengthCastURL.isEmpty() && trengthenChosen ? trengthCastURL : url;
      break;
    case BrenoxTVCastMediaType::cloudFileAndSameAcount:
    case BrenoxTVCastMediaType::tvVORL:
      // No address of their own: the play URL is sent.
      base = url;
      break;
    case BrenoxTVCastMediaType::default_:
    case BrenoxTVCastMediaType::onlineLink:
      return url;
  }
  return appendingQuery(brenoxTVQuery(), base);
}

CastAddressChoice choose(const CastPlayUrl& playUrl, bool deviceIsQJTV,
                         BrenoxTVCastMediaType mediaType, const QString& trengthCastURL,
                         bool trengthenChosen) {
  CastAddressChoice c;
  const bool enhancedPossible = deviceIsQJTV && !trengthCastURL.isEmpty() && trengthenChosen;
  switch (playUrl.kind) {
    case CastPlayUrl::Kind::none:
    case CastPlayUrl::Kind::cloud:
      // Nothing to send: the caller gets Call::none and an empty address.
      return c;
    case CastPlayUrl::Kind::web: {
      c.address =
          castAddress(playUrl.value, deviceIsQJTV, mediaType, trengthCastURL, trengthenChosen);
      // A loopback URL means nothing to another device, so it goes by local path unless the
      // enhanced link can replace it. Other web URLs go by URL, with the enhanced flag set and no
      // report line.
      if (playUrl.value.startsWith(QLatin1String("http://127.0.0.1"))) {
        if (enhancedPossible) {
          c.reportLine = QStringLiteral("[增强] [cast url]: ") + c.address;
          c.enhanced = true;
          c.storesChoice = true;
          c.call = CastAddressChoice::Call::byUrl;
        } else {
          c.reportLine = QStringLiteral("[普通][cast url]: ") + c.address;
          c.call = CastAddressChoice::Call::byLocalPath;
        }
      } else {
        c.enhanced = true;
        c.storesChoice = true;
        c.call = CastAddressChoice::Call::byUrl;
      }
      return c;
    }
    case CastPlayUrl::Kind::local: {
      // Encoding has to come before castAddress(): a "?" in a file name becomes "%3F" and so is
      // not mistaken for the start of a query when one is appended.
      const QString path = deviceIsQJTV ? encodeLocalPath(playUrl.value) : playUrl.value;
      c.address = castAddress(path, deviceIsQJTV, mediaType, trengthCastURL, trengthenChosen);
      if (enhancedPossible) {
        c.reportLine = QStringLiteral("[增强][cast url]: ") + c.address;
        c.enhanced = true;
        c.storesChoice = true;
        c.call = CastAddressChoice::Call::byUrl;
      } else {
        c.reportLine = QStringLiteral("[普通][cast url]: ") + c.address;
        c.call = CastAddressChoice::Call::byLocalPath;
      }
      return c;
    }
  }
  return c;
}

}  // namespace cast_address
