// Media file lists and the searches for the files beside the one playing.
//
// Extensions compare exactly as stored, so "MKV" is not "mkv". Names are
// compared as user-perceived characters (grapheme clusters), canonically
// equivalent characters counting as equal.
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

#include "JVBasicService/StringExtension.h"
#include "JVPublic/Common.h"

namespace {

// The text's characters, each in its canonical composed form.
std::vector<QString> characters(const QString& text) {
  const QString composed = text.normalized(QString::NormalizationForm_C);
  std::vector<QString> result;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, composed);
  qsizetype start = 0;
  while (finder.toNextBoundary() != -1) {
    const qsizetype end = finder.position();
    if (end > start) result.push_back(composed.mid(start, end - start));
    start = end;
  }
  return result;
}

// Levenshtein distance with a full (m + 1) by (n + 1) table.
double levenshteinCompare(const std::vector<QString>& a, const std::vector<QString>& b) {
  const size_t m = a.size();
  const size_t n = b.size();
  if (m == 0) return static_cast<double>(n);
  if (n == 0) return static_cast<double>(m);
  std::vector<std::vector<size_t>> d(m + 1, std::vector<size_t>(n + 1, 0));
  for (size_t i = 0; i <= m; ++i) d[i][0] = i;
  for (size_t j = 0; j <= n; ++j) d[0][j] = j;
  for (size_t i = 1; i <= m; ++i) {
    for (size_t j = 1; j <= n; ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j - 1] + cost, d[i][j - 1] + 1, d[i - 1][j] + 1});
    }
  }
  return static_cast<double>(d[m][n]);
}

double similarity(const QString& a, const QString& b) {
  const std::vector<QString> ca = characters(a);
  const std::vector<QString> cb = characters(b);
  const double longer = static_cast<double>(std::max(ca.size(), cb.size()));
  if (longer == 0) return std::numeric_limits<double>::quiet_NaN();
  return 1.0 - levenshteinCompare(ca, cb) / longer;
}

bool hasListedExtension(const QString& name, const QStringList& extensions) {
  const QString extension = StringExtension::fileExtension(name);
  return !extension.isEmpty() && extensions.contains(extension, Qt::CaseSensitive);
}

// Code-point order, which for UTF-16 differs from code-unit order above
// U+FFFF.
bool codePointLess(const QString& a, const QString& b) {
  const QList<uint> ua = a.toUcs4();
  const QList<uint> ub = b.toUcs4();
  return std::lexicographical_compare(ua.cbegin(), ua.cend(), ub.cbegin(), ub.cend());
}

}  // namespace

const QStringList& Common::supportVideoExtension() {
  static const QStringList list = {
      "avi", "vfw", "divx", "dv",    "dif",  "flv", "swf",  "mkv",  "mpg",  "mpe", "mpeg", "mpeg4",
      "m1v", "m2v", "wtv",  "mpeg2", "m2ts", "m2t", "mts",  "ts",   "tp",   "trp", "mp4",  "mpg4",
      "mqv", "m4v", "m4b",  "ogm",   "mov",  "qt",  "qtl",  "rm",   "rmvb", "ram", "vob",  "asf",
      "asx", "wm",  "wmv",  "3gp",   "3gpp", "3g2", "3gp2", "webm", "dat",  "skm", "wmp",  "wmx",
      "wvx", "amv", "bik",  "csf",   "evo",  "f4v", "flic", "hlv",  "ivm",  "m1a", "m2p",  "mpv2",
      "mod", "nsv", "pmp",  "pva",   "smk",  "tod", "vp6",  "wm",   "qjmv", "bhd", "ogv"};
  return list;
}

const QStringList& Common::supportAudioExtension() {
  static const QStringList list = {"aac", "ac3", "aiff", "aif", "amr", "ape", "au",
                                   "dss", "dts", "flac", "m2a", "m4a", "mp2", "mp3",
                                   "mpa", "ogg", "tak",  "tta", "wav", "wma", "m3u"};
  return list;
}

const QStringList& Common::supportPlaylistExtension() {
  static const QStringList list = {"m3u", "m3u8"};
  return list;
}

const QStringList& Common::supportSubtitleExtension() {
  static const QStringList list = {"ass", "srt", "ssa"};
  return list;
}

const QStringList& Common::torrentFileExtension() {
  static const QStringList list = {"torrent"};
  return list;
}

const QStringList& Common::needToDownloadExtension() {
  static const QStringList list = {"ed2k://", "magnet:?", "skarvel://"};
  return list;
}

const QStringList& Common::supportProtocolPlayOnline() {
  static const QStringList list = {"http://", "https://", "rtsp://", "rtmp://", "ftp://"};
  return list;
}

QStringList Common::sortForArray(const QStringList& texts) {
  std::vector<std::pair<QString, QString>> keyed;
  keyed.reserve(static_cast<size_t>(texts.size()));
  for (const QString& text : texts)
    keyed.emplace_back(text.normalized(QString::NormalizationForm_C), text);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return codePointLess(a.first, b.first); });
  QStringList sorted;
  sorted.reserve(texts.size());
  for (auto& [key, text] : keyed) sorted.append(text);
  return sorted;
}

QStringList Common::getFilesFromFloder(const QString& folder) const {
  if (folder.isEmpty()) return {};
  QDir dir(folder);
  if (!dir.exists()) return {};
  return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDir::Unsorted);
}

QStringList Common::getFilesFromPath(const QString& folder, const QStringList& extensions) const {
  const QFileInfo info(folder);
  if (folder.isEmpty() || !info.isDir() || !info.isReadable()) {
    std::fprintf(stderr, "The folder \"%s\" could not be listed.\n", qPrintable(folder));
    return {};
  }
  // The whole listing first, then the filter.
  QStringList relative;
  const QDir base(folder);
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) relative.append(base.relativeFilePath(it.next()));
  QStringList result;
  for (const QString& r : relative) {
    const QString full = folder + QLatin1Char('/') + r;
    if (StringExtension::isFileExists(full) && hasListedExtension(r, extensions))
      result.append(full);
  }
  return result;
}

QStringList Common::searchSimilarFiles(const QString& path, const QStringList& extensions) const {
  const QString name = StringExtension::pathFileName(path);
  if (name.isEmpty()) return {};
  const QString folder = StringExtension::directory(path);
  QStringList result;
  for (const QString& entry : getFilesFromFloder(folder)) {
    if (!hasListedExtension(entry, extensions)) continue;
    if (similarity(name, entry) >= 0.7) result.append(folder + QLatin1Char('/') + entry);
  }
  return result;
}

QStringList Common::searchFilesInCurrentFolder(const QString& path,
                                               const QStringList& extensions) const {
  const QString name = StringExtension::pathFileName(path);
  if (name.isEmpty()) return {};
  const QString folder = StringExtension::directory(path);
  QStringList result;
  for (const QString& entry : getFilesFromFloder(folder)) {
    if (hasListedExtension(entry, extensions)) result.append(folder + QLatin1Char('/') + entry);
  }
  return result;
}

QStringList Common::searchFilesInRecursiveFolder(const QString& path,
                                                 const QStringList& extensions) const {
  const QString name = StringExtension::pathFileName(path);
  if (name.isEmpty()) return {};
  const QString folder = StringExtension::directory(path);
  QStringList result;
  for (const QString& full :
       getFilesFromPath(folder, supportVideoExtension() + supportAudioExtension())) {
    if (hasListedExtension(full, extensions)) result.append(full);
  }
  return result;
}

double Common::getSimilarity(const QString& a, const QString& b) const { return similarity(a, b); }
