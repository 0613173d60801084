#include "platform/orbplayer/OrbSubtitleText.h"

#include <QStringView>

namespace orb_subtitle_text {

namespace {

// The place code of a line's leading override block, if it names one.
std::uint32_t leadingAlignment(QStringView line) {
  if (!line.startsWith(u'{')) return 2;
  const qsizetype close = line.indexOf(u'}');
  if (close < 0) return 2;
  const QStringView block = line.mid(1, close - 1);
  std::uint32_t code = 2;
  // A block may set the place more than once; the last one counts, as in
  // the subtitle renderer.
  for (qsizetype at = block.indexOf(u"\\an"); at >= 0; at = block.indexOf(u"\\an", at + 3)) {
    if (at + 3 < block.size()) {
      const QChar digit = block.at(at + 3);
      if (digit >= u'1' && digit <= u'9') code = static_cast<std::uint32_t>(digit.unicode() - u'0');
    }
  }
  return code;
}

QString plainText(QStringView line) {
  QString out;
  out.reserve(line.size());
  bool inTags = false;
  // A "{" opens an override block only when a "}" follows somewhere after
  // it: one look for the last "}" answers that for every "{" of the line.
  const qsizetype lastClose = line.lastIndexOf(u'}');
  for (qsizetype i = 0; i < line.size(); ++i) {
    const QChar c = line.at(i);
    if (inTags) {
      if (c == u'}') inTags = false;
      continue;
    }
    if (c == u'{' && lastClose > i) {
      inTags = true;
      continue;
    }
    if (c == u'\\' && i + 1 < line.size()) {
      const QChar next = line.at(i + 1);
      if (next == u'N') {
        out += u'\n';
        ++i;
        continue;
      }
      if (next == u'h') {
        out += QChar(0x00A0);
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

}  // namespace

QList<OrbSubtitle> itemsFromAss(const QString& assText) {
  QList<OrbSubtitle> items;
  for (QStringView line : QStringView(assText).split(u'\n')) {
    if (line.endsWith(u'\r')) line.chop(1);
    OrbSubtitle item;
    item.text = plainText(line);
    if (item.text.trimmed().isEmpty()) continue;
    item.aligment = leadingAlignment(line);
    items.append(item);
  }
  return items;
}

}  // namespace orb_subtitle_text
