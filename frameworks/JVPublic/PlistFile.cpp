#include "JVPublic/PlistFile.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QTimeZone>
#include <QVariantList>
#include <QVariantMap>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cmath>

namespace {

// XML 1.0 cannot carry most control characters, not even escaped; a text
// holding one has no property-list form here. Refusing it keeps a file that
// every reader can still parse.
bool isXmlText(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text.at(i).unicode();
    if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') return false;
    if (c == 0xFFFE || c == 0xFFFF) return false;
    if (QChar::isHighSurrogate(c)) {
      if (i + 1 >= text.size() || !QChar::isLowSurrogate(text.at(i + 1).unicode())) return false;
      ++i;
    } else if (QChar::isLowSurrogate(c)) {
      return false;
    }
  }
  return true;
}

bool writeValue(QXmlStreamWriter& out, const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::QString:
      if (!isXmlText(value.toString())) return false;
      out.writeTextElement(QStringLiteral("string"), value.toString());
      return true;
    case QMetaType::Double:
    case QMetaType::Float: {
      const double number = value.toDouble();
      QString text;
      if (std::isnan(number)) {
        text = QStringLiteral("nan");
      } else if (std::isinf(number)) {
        text = number > 0 ? QStringLiteral("+infinity") : QStringLiteral("-infinity");
      } else {
        // The shortest text that reads back as the same double.
        text = QString::number(number, 'g', QLocale::FloatingPointShortest);
      }
      out.writeTextElement(QStringLiteral("real"), text);
      return true;
    }
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
      out.writeTextElement(QStringLiteral("integer"), QString::number(value.toLongLong()));
      return true;
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
      out.writeTextElement(QStringLiteral("integer"), QString::number(value.toULongLong()));
      return true;
    case QMetaType::Bool:
      out.writeEmptyElement(value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
      return true;
    case QMetaType::QByteArray:
      out.writeTextElement(QStringLiteral("data"), QString::fromLatin1(value.toByteArray().toBase64()));
      return true;
    case QMetaType::QDateTime: {
      const QDateTime moment = value.toDateTime();
      if (!moment.isValid()) return false;
      out.writeTextElement(QStringLiteral("date"),
                           moment.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")));
      return true;
    }
    case QMetaType::QVariantList: {
      out.writeStartElement(QStringLiteral("array"));
      for (const QVariant& element : value.toList()) {
        if (!writeValue(out, element)) return false;
      }
      out.writeEndElement();
      return true;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
      // QVariantMap keeps its keys sorted, as property-list writers do.
      const QVariantMap map = value.toMap();
      out.writeStartElement(QStringLiteral("dict"));
      for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!isXmlText(it.key())) return false;
        out.writeTextElement(QStringLiteral("key"), it.key());
        if (!writeValue(out, it.value())) return false;
      }
      out.writeEndElement();
      return true;
    }
    default:
      return false;
  }
}

class Parser {
 public:
  explicit Parser(const QByteArray& xml) : in_(xml) {}

  std::optional<QVariant> run() {
    if (!nextStart() || in_.name() != QLatin1String("plist")) return std::nullopt;
    if (!nextStart()) return std::nullopt;
    std::optional<QVariant> root = value();
    if (!root) return std::nullopt;
    // Nothing but the closing </plist> may follow.
    while (!in_.atEnd()) {
      in_.readNext();
      if (in_.isStartElement()) return std::nullopt;
    }
    if (in_.hasError()) return std::nullopt;
    return root;
  }

 private:
  // Moves to the next start element; false at an end element or the end.
  bool nextStart() {
    while (!in_.atEnd()) {
      in_.readNext();
      if (in_.isStartElement()) return true;
      if (in_.isEndElement()) return false;
      if (in_.isCharacters() && !in_.isWhitespace()) return false;
    }
    return false;
  }

  // Parses the element the reader stands on, leaving it on its end.
  std::optional<QVariant> value() {
    const QString name = in_.name().toString();
    if (name == QLatin1String("dict")) {
      QVariantMap map;
      while (nextStart()) {
        if (in_.name() != QLatin1String("key")) return std::nullopt;
        const QString key = in_.readElementText();
        if (in_.hasError() || !nextStart()) return std::nullopt;
        std::optional<QVariant> element = value();
        if (!element) return std::nullopt;
        map.insert(key, *element);
      }
      if (in_.hasError()) return std::nullopt;
      return QVariant(map);
    }
    if (name == QLatin1String("array")) {
      QVariantList list;
      while (nextStart()) {
        std::optional<QVariant> element = value();
        if (!element) return std::nullopt;
        list.append(*element);
      }
      if (in_.hasError()) return std::nullopt;
      return QVariant(list);
    }
    if (name == QLatin1String("true") || name == QLatin1String("false")) {
      in_.readElementText();
      if (in_.hasError()) return std::nullopt;
      return QVariant(name == QLatin1String("true"));
    }
    const QString text = in_.readElementText();
    if (in_.hasError()) return std::nullopt;
    if (name == QLatin1String("string")) return QVariant(text);
    if (name == QLatin1String("integer")) {
      bool ok = false;
      const qint64 number = text.trimmed().toLongLong(&ok);
      if (ok) return QVariant(number);
      const quint64 big = text.trimmed().toULongLong(&ok);
      if (ok) return QVariant(big);
      return std::nullopt;
    }
    if (name == QLatin1String("real")) {
      const QString t = text.trimmed().toLower();
      if (t == QLatin1String("nan")) return QVariant(std::nan(""));
      if (t == QLatin1String("+infinity") || t == QLatin1String("infinity") || t == QLatin1String("inf")) {
        return QVariant(HUGE_VAL);
      }
      if (t == QLatin1String("-infinity") || t == QLatin1String("-inf")) return QVariant(-HUGE_VAL);
      bool ok = false;
      const double number = t.toDouble(&ok);
      if (!ok) return std::nullopt;
      return QVariant(number);
    }
    if (name == QLatin1String("data")) {
      QByteArray base64 = text.toLatin1();
      base64.replace(' ', "").replace('\n', "").replace('\t', "").replace('\r', "");
      auto decoded = QByteArray::fromBase64Encoding(base64);
      if (!decoded) return std::nullopt;
      return QVariant(decoded.decoded);
    }
    if (name == QLatin1String("date")) {
      QDateTime moment = QDateTime::fromString(text.trimmed(), Qt::ISODate);
      if (!moment.isValid()) return std::nullopt;
      return QVariant(moment.toUTC());
    }
    return std::nullopt;
  }

  QXmlStreamReader in_;
};

}  // namespace

std::optional<QByteArray> PlistFile::serialize(const QVariant& root) {
  QByteArray xml;
  QXmlStreamWriter out(&xml);
  out.setAutoFormatting(true);
  out.setAutoFormattingIndent(-1);  // one tab per level
  out.writeStartDocument();
  out.writeDTD(QStringLiteral(
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"));
  out.writeStartElement(QStringLiteral("plist"));
  out.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
  if (!writeValue(out, root)) return std::nullopt;
  out.writeEndElement();
  out.writeEndDocument();
  if (out.hasError()) return std::nullopt;
  return xml;
}

std::optional<QVariant> PlistFile::parse(const QByteArray& xml) { return Parser(xml).run(); }

std::optional<QVariant> PlistFile::read(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return parse(file.readAll());
}

bool PlistFile::writeAtomically(const QVariant& root, const QString& path) {
  const std::optional<QByteArray> xml = serialize(root);
  if (!xml) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(*xml) != xml->size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}
