#include "JVBasicService/StringsTable.h"

#include <QFile>
#include <QStringDecoder>

namespace {

class Parser {
 public:
  explicit Parser(const QString& text) : text_(text) {}

  std::optional<QHash<QString, QString>> run() {
    QHash<QString, QString> entries;
    for (;;) {
      if (!skipBlanksAndComments()) return std::nullopt;
      if (atEnd()) return entries;
      std::optional<QString> key = token();
      if (!key || !skipBlanksAndComments() || atEnd()) return std::nullopt;
      if (peek() == ';') {
        ++pos_;
        entries.insert(*key, *key);
        continue;
      }
      if (peek() != '=') return std::nullopt;
      ++pos_;
      if (!skipBlanksAndComments()) return std::nullopt;
      std::optional<QString> value = token();
      if (!value || !skipBlanksAndComments() || atEnd() || peek() != ';') return std::nullopt;
      ++pos_;
      entries.insert(*key, *value);
    }
  }

 private:
  bool atEnd() const { return pos_ >= text_.size(); }
  QChar peek() const { return text_.at(pos_); }

  // False on an unterminated block comment.
  bool skipBlanksAndComments() {
    while (!atEnd()) {
      if (peek().isSpace()) {
        ++pos_;
      } else if (text_.mid(pos_, 2) == QLatin1String("//")) {
        const qsizetype end = text_.indexOf('\n', pos_);
        pos_ = end < 0 ? text_.size() : end + 1;
      } else if (text_.mid(pos_, 2) == QLatin1String("/*")) {
        const qsizetype end = text_.indexOf(QLatin1String("*/"), pos_ + 2);
        if (end < 0) return false;
        pos_ = end + 2;
      } else {
        break;
      }
    }
    return true;
  }

  static bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == '_' || c == '.' || c == '-' || c == '/' || c == ':' ||
           c == '$';
  }

  std::optional<QString> token() {
    if (atEnd()) return std::nullopt;
    if (peek() == '"') return quoted();
    const qsizetype start = pos_;
    while (!atEnd() && isWordChar(peek())) ++pos_;
    if (pos_ == start) return std::nullopt;
    return text_.mid(start, pos_ - start);
  }

  std::optional<QString> quoted() {
    ++pos_;  // opening quote
    QString out;
    while (!atEnd()) {
      const QChar c = text_.at(pos_++);
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (atEnd()) return std::nullopt;
      const QChar e = text_.at(pos_++);
      switch (e.unicode()) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case '0':
          out += QChar(0);
          break;
        case 'u':
        case 'U': {
          bool ok = false;
          const ushort unit = text_.mid(pos_, 4).toUShort(&ok, 16);
          if (!ok || text_.mid(pos_, 4).size() != 4) return std::nullopt;
          out += QChar(unit);
          pos_ += 4;
          break;
        }
        default:
          out += e;
          break;  // \" \' \\ and any other character as itself
      }
    }
    return std::nullopt;  // unterminated text
  }

  const QString& text_;
  qsizetype pos_ = 0;
};

QString decode(const QByteArray& bytes) {
  if (bytes.startsWith("\xFF\xFE")) {
    return QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
  }
  if (bytes.startsWith("\xFE\xFF")) {
    return QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(2));
  }
  if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
  return QString::fromUtf8(bytes);
}

}  // namespace

std::optional<StringsTable> StringsTable::parse(const QByteArray& bytes) {
  const QString text = decode(bytes);
  std::optional<QHash<QString, QString>> entries = Parser(text).run();
  if (!entries) return std::nullopt;
  StringsTable table;
  table.entries_ = std::move(*entries);
  return table;
}

std::optional<StringsTable> StringsTable::load(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  std::optional<StringsTable> table = parse(file.readAll());
  if (!table) qWarning("strings table %s does not parse; its texts are not used", qPrintable(path));
  return table;
}

std::optional<QString> StringsTable::value(const QString& key) const {
  auto it = entries_.constFind(key);
  if (it == entries_.constEnd()) return std::nullopt;
  return *it;
}
