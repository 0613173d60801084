/*
 * Builds metadata from a title full of markup and reads it back with Qt's XML reader, to show that
 * the values survive the escaping.
 */
#include "platform/dlna/DidlLite.h"

#include <gtest/gtest.h>

#include <QXmlStreamReader>

namespace dlna {
namespace {

TEST(DidlLite, TheTitleIsEscapedAndReadsBackAsGiven) {
  // The closing tag would end the title early if it went in raw. XML 1.0 cannot carry \x01, so it
  // is missing from the title read back.
  const QString title = QStringLiteral("a<b>&\"c'</dc:title><x>\x01");
  const QString xml =
      didlLiteMetadata(title, QStringLiteral("http://h/p?a=1&b=2"), QStringLiteral("video/ogg"));
  QXmlStreamReader reader(xml);
  QString readTitle, readRes, protocol;
  while (!reader.atEnd()) {
    if (reader.readNext() != QXmlStreamReader::StartElement) continue;
    if (reader.name() == u"title") readTitle = reader.readElementText();
    if (reader.name() == u"res") {
      protocol = reader.attributes().value(QStringLiteral("protocolInfo")).toString();
      readRes = reader.readElementText();
    }
  }
  // A parse error also ends the loop above, so it is told apart here from a document read to its
  // end.
  ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
  EXPECT_EQ(readTitle, QStringLiteral("a<b>&\"c'</dc:title><x>"));
  EXPECT_EQ(readRes, "http://h/p?a=1&b=2");
  EXPECT_EQ(protocol, "http-get:*:video/ogg:*");
}

}  // namespace
}  // namespace dlna
