/*
 * Builds the DIDL-Lite document for one media item as a single string. didlLiteMetadata fills a
 * fixed template and passes the title, type and URL through xmlEscaped first, so their text cannot
 * open an element or end an attribute.
 */
#include "platform/dlna/DidlLite.h"

namespace dlna {

QString xmlEscaped(const QString& text) {
  QString out;
  out.reserve(text.size());
  // Goes by UTF-16 units; the two halves of a surrogate pair pass through unchanged.
  for (QChar c : text) {
    switch (c.unicode()) {
      case '&':
        out += QStringLiteral("&amp;");
        break;
      case '<':
        out += QStringLiteral("&lt;");
        break;
      case '>':
        out += QStringLiteral("&gt;");
        break;
      case '"':
        out += QStringLiteral("&quot;");
        break;
      case '\'':
        out += QStringLiteral("&apos;");
        break;
      default:
        // Characters XML 1.0 cannot carry are left out.
        if (c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') continue;
        if (c.unicode() == 0xFFFE || c.unicode() == 0xFFFF) continue;
        out += c;
    }
  }
  return out;
}

QString didlLiteMetadata(const QString& title, const QString& url, const QString& mimeType) {
  // An empty type, like anything else without the "audio/" prefix, becomes a videoItem.
  const QString cls = mimeType.startsWith(u"audio/")
                          ? QStringLiteral("object.item.audioItem.musicTrack")
                          : QStringLiteral("object.item.videoItem");
  // One arg() call fills all four places at once, so a title that itself holds "%2" is not filled
  // in by a later value.
  return QStringLiteral(
             "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
             "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
             "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">"
             "<item id=\"0\" parentID=\"-1\" restricted=\"1\">"
             "<dc:title>%1</dc:title><upnp:class>%2</upnp:class>"
             "<res protocolInfo=\"http-get:*:%3:*\">%4</res>"
             "</item></DIDL-Lite>")
      .arg(xmlEscaped(title), cls, xmlEscaped(mimeType.isEmpty() ? QStringLiteral("*") : mimeType),
           xmlEscaped(url));
}

}  // namespace dlna
