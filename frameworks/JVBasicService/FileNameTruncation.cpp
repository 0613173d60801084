/*
 * Takes the height limit from a probe text, puts the mark into the decoded name, then shortens the
 * part before the mark until the measured height is within the limit.
 */
#include "JVBasicService/FileNameTruncation.h"

#include <algorithm>

#include "JVBasicService/StringExtension.h"

namespace {

const QString kMark = QStringLiteral("...");

// For 3 lines this is "A\nA\nA", with no trailing break that could add a line to the height.
QString lineProbe(int numberOfLines) {
  if (numberOfLines <= 0) return {};
  QString probe;
  for (int line = 1; line < numberOfLines; ++line) probe += QStringLiteral("A\n");
  return probe + QLatin1Char('A');
}

}  // namespace

QString FileNameTruncation::truncatedFileNameText(const QString& receiver, qreal width,
                                                  int numberOfLines, int tailLengthAfterDot,
                                                  const TextHeightMeasurer& measureHeight) {
  const QString name = StringExtension::decodeURL(receiver);
  if (name.isEmpty()) return {};

  const qreal limit = measureHeight(lineProbe(numberOfLines), width);
  auto fits = [&](const QString& text) { return measureHeight(text, width) <= limit; };
  if (fits(name)) return name;

  QString shortened = name;
  const QString extension = QLatin1Char('.') + StringExtension::fileExtension(name);
  const qsizetype dot = shortened.lastIndexOf(extension);
  if (dot < 0) {
    shortened += kMark;
  } else {
    // For "holiday.mp4" with a tail of 2, the dot is at 7 and the cut at 5, giving
    // "holid...ay.mp4"; the first removal then makes it "holi...ay.mp4".
    const qsizetype cut = dot - std::max(tailLengthAfterDot, 0);
    if (cut <= 0) return name;
    shortened.insert(cut, kMark);
  }

  // The last "..." counts as the mark, also when the name's own dots run
  // into the one just placed.
  qsizetype mark = shortened.lastIndexOf(kMark);
  // The loop removes the unit at mark - 1, so at least one must stand before the mark.
  if (mark <= 0) return name;
  for (;;) {
    shortened.remove(mark - 1, 1);
    --mark;
    if (fits(shortened) || mark < 2) return shortened;
  }
}
