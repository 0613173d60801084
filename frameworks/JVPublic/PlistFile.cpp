#include "JVPublic/PlistFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimeZone>
#include <QVariantList>
#include <QVariantMap>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cmath>
#include <string_view>
#include <vector>

#include "utility/xml_bounds.h"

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
      out.writeTextElement(QStringLiteral("data"),
                           QString::fromLatin1(value.toByteArray().toBase64()));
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

// An element of the document as read: its name, the characters directly
// inside it and its child elements. Reading builds the whole tree first
// without recursion, refusing documents nested deeper than kMaxDepth, so
// turning it into values afterwards recurses a bounded number of times.
struct Node {
  QString name;
  QString text;
  std::vector<Node> children;
};

bool isBlank(const QString& text) { return text.trimmed().isEmpty(); }

// The <plist> element of the document, or none when the XML is malformed,
// nested too deep or holds something else than one <plist>.
std::optional<Node> readTree(const QByteArray& xml) {
  XmlBounds bounds;
  bounds.max_bytes = size_t(PlistFile::kMaxBytes);
  bounds.max_depth = size_t(PlistFile::kMaxDepth) + 2;
  if (!XmlWithinBounds(std::string_view(xml.constData(), size_t(xml.size())), bounds))
    return std::nullopt;
  QXmlStreamReader in(xml);
  Node document;
  // Every node on the stack but the top one has its children complete up to
  // the top, so the pointers stay valid while children are appended there.
  std::vector<Node*> stack{&document};
  while (!in.atEnd()) {
    in.readNext();
    if (in.isStartElement()) {
      // The document node and <plist> sit below the values' own levels.
      if (stack.size() >= static_cast<size_t>(PlistFile::kMaxDepth) + 2) return std::nullopt;
      Node* parent = stack.back();
      parent->children.push_back(Node{in.name().toString(), QString(), {}});
      stack.push_back(&parent->children.back());
    } else if (in.isEndElement()) {
      stack.pop_back();
    } else if (in.isCharacters()) {
      stack.back()->text += in.text();
    }
  }
  if (in.hasError() || document.children.size() != 1 || !isBlank(document.text))
    return std::nullopt;
  Node& plist = document.children.front();
  if (plist.name != QLatin1String("plist") || plist.children.size() != 1 || !isBlank(plist.text)) {
    return std::nullopt;
  }
  return std::move(plist);
}

// The value of one element; none when it has no property-list form.
std::optional<QVariant> valueOf(const Node& node) {
  const QString& name = node.name;
  if (name == QLatin1String("dict")) {
    if (!isBlank(node.text) || node.children.size() % 2 != 0) return std::nullopt;
    QVariantMap map;
    for (size_t i = 0; i < node.children.size(); i += 2) {
      const Node& key = node.children[i];
      if (key.name != QLatin1String("key") || !key.children.empty()) return std::nullopt;
      std::optional<QVariant> element = valueOf(node.children[i + 1]);
      if (!element) return std::nullopt;
      map.insert(key.text, *element);
    }
    return QVariant(map);
  }
  if (name == QLatin1String("array")) {
    if (!isBlank(node.text)) return std::nullopt;
    QVariantList list;
    for (const Node& child : node.children) {
      std::optional<QVariant> element = valueOf(child);
      if (!element) return std::nullopt;
      list.append(*element);
    }
    return QVariant(list);
  }
  // Every other element holds text only.
  if (!node.children.empty()) return std::nullopt;
  if (name == QLatin1String("true") || name == QLatin1String("false")) {
    return QVariant(name == QLatin1String("true"));
  }
  const QString& text = node.text;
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
    if (t == QLatin1String("+infinity") || t == QLatin1String("infinity") ||
        t == QLatin1String("inf")) {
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

}  // namespace

std::optional<QByteArray> PlistFile::serialize(const QVariant& root) {
  QByteArray xml;
  QXmlStreamWriter out(&xml);
  out.setAutoFormatting(true);
  out.setAutoFormattingIndent(-1);  // one tab per level
  out.writeStartDocument();
  out.writeDTD(
      QStringLiteral("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                     "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"));
  out.writeStartElement(QStringLiteral("plist"));
  out.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
  if (!writeValue(out, root)) return std::nullopt;
  out.writeEndElement();
  out.writeEndDocument();
  if (out.hasError()) return std::nullopt;
  return xml;
}

std::optional<QVariant> PlistFile::parse(const QByteArray& xml) {
  const std::optional<Node> plist = readTree(xml);
  if (!plist) return std::nullopt;
  return valueOf(plist->children.front());
}

std::optional<QVariantList> PlistFile::parseList(const QByteArray& xml, int* skipped) {
  if (skipped != nullptr) *skipped = 0;
  const std::optional<Node> plist = readTree(xml);
  if (!plist) return std::nullopt;
  const Node& root = plist->children.front();
  if (root.name != QLatin1String("array") || !isBlank(root.text)) return std::nullopt;
  QVariantList list;
  for (const Node& child : root.children) {
    std::optional<QVariant> element = valueOf(child);
    if (element) {
      list.append(*element);
    } else if (skipped != nullptr) {
      ++*skipped;
    }
  }
  return list;
}

std::optional<QVariant> PlistFile::read(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxBytes) return std::nullopt;
  return parse(file.readAll());
}

std::optional<QVariantList> PlistFile::readList(const QString& path, int* skipped) {
  if (skipped != nullptr) *skipped = 0;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxBytes) return std::nullopt;
  return parseList(file.readAll(), skipped);
}

namespace {

// Whether the regular file at `path` holds `bytes` already, with the mode a
// private file must have when `privateFile`.
bool holdsAlready(const QString& path, const QByteArray& bytes, bool privateFile) {
  const QFileInfo info(path);
  if (!info.isFile() || info.isSymLink() || info.size() != bytes.size()) return false;
  if (privateFile) {
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (info.permissions() & others) return false;
  }
  QFile file(path);
  return file.open(QIODevice::ReadOnly) && file.readAll() == bytes;
}

}  // namespace

bool PlistFile::writeAtomically(const QVariant& root, const QString& path, bool privateFile) {
  const std::optional<QByteArray> xml = serialize(root);
  if (!xml) return false;
  // The same text again: the file is left as it is. Each write waits for
  // the disk, and the player writes some of its lists again unchanged on
  // the way to opening a media (the play history of a file played before).
  if (holdsAlready(path, *xml, privateFile)) return true;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  // The temporary file becomes the file: its mode is the file's mode.
  if (privateFile && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
    file.cancelWriting();
    return false;
  }
  if (file.write(*xml) != xml->size()) {
    file.cancelWriting();
    return false;
  }
  if (beforeRename) beforeRename(path);
  return file.commit();
}
