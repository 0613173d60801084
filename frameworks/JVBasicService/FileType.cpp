/*
 * Sorts files into kinds by their extension and derives icon, report name and playability from the
 * kind. `fileType` searches the static extension lists and builds the object through the
 * constructor, which decides whether the extension is kept. `iconName` then works from the kind
 * and the kept extension, and `image` loads the picture of that name. `MIMEType` stands apart: it
 * asks Qt's MIME database and uses neither the kinds nor the lists.
 */
#include "JVBasicService/FileType.h"

#include <QMimeDatabase>

#include "JVBasicService/NamedImage.h"

namespace {

using Kind = FileType::Kind;

// Decides what the constructor stores, and through it what equality means. Videos from "mp4" and
// "mkv" compare equal because neither keeps its extension, while images from "png" and "jpg"
// differ.
bool carriesExtension(Kind kind) {
  return kind == Kind::app || kind == Kind::document || kind == Kind::image;
}

}  // namespace

// An extension given with a kind that does not carry one is dropped silently, so
// `FileType(Kind::video, "mp4")` equals `FileType(Kind::video)`. A kept extension is stored with
// its case unchanged.
FileType::FileType(Kind kind, QString extension)
    : kind_(kind), extension_(carriesExtension(kind) ? std::move(extension) : QString()) {}

// This list and the ones below are built on the first call, which C++ makes thread-safe, and the
// returned reference stays valid until the program's static clean-up. Entries must be lower case,
// because `fileType` lower-cases its input and then compares exactly. "key", "numbers" and "pages"
// stand here, so such files become documents and not the kinds `keynote`, `numbers` or `pages`.
const QStringList& FileType::documentTypes() {
  static const QStringList list = {"txt", "doc",  "docx", "xls", "xlsx",    "pdf",
                                   "ppt", "pptx", "epub", "key", "numbers", "pages"};
  return list;
}
const QStringList& FileType::compressedTypes() {
  static const QStringList list = {"zip", "rar", "7z", "tar", "gzip", "bz", "bz2", "jar"};
  return list;
}
const QStringList& FileType::imageTypes() {
  static const QStringList list = {"png", "jpg", "jpeg", "gif", "bmp"};
  return list;
}
// `canPlay` is true for kinds found through this list or the audio list, so adding an entry here
// also makes such files count as playable.
const QStringList& FileType::videoTypes() {
  static const QStringList list = {"rmvb", "3gp", "mkv", "mp4", "flv", "avi", "wmv",  "rm",  "mpg",
                                   "ts",   "mov", "xv",  "asf", "f4v", "m4v", "mpeg", "rmv", "ram"};
  return list;
}
const QStringList& FileType::audioTypes() {
  // Both "aac" and "acc" are listed.
  static const QStringList list = {"mp3", "wma", "ape", "aac",  "acc", "wav",
                                   "pcm", "ogg", "mid", "flac", "m4a"};
  return list;
}
const QStringList& FileType::webTypes() {
  static const QStringList list = {"html"};
  return list;
}
// Of these, "pkg" and "iso" have no icon of their own in `iconName` and show the default
// application icon.
const QStringList& FileType::appTypes() {
  static const QStringList list = {"ipa", "apk", "dmg", "exe", "ipsw", "pkg", "iso"};
  return list;
}
const QStringList& FileType::subtitleTypes() {
  static const QStringList list = {"srt", "ass", "ssa", "smi", "psb", "pjs"};
  return list;
}
const QStringList& FileType::torrentTypes() {
  static const QStringList list = {"torrent"};
  return list;
}

// "JPG" becomes "jpg", misses the document and archive lists, and is found among the images,
// giving an image that carries "jpg". An empty text, or one with its dot such as ".mp4", matches
// no entry and ends as `other`.
FileType FileType::fileType(const QString& pathExtension) {
  const QString ext = pathExtension.toLower();
  if (documentTypes().contains(ext)) return FileType(Kind::document, ext);
  if (compressedTypes().contains(ext)) return FileType(Kind::archive);
  if (imageTypes().contains(ext)) return FileType(Kind::image, ext);
  if (videoTypes().contains(ext)) return FileType(Kind::video);
  if (audioTypes().contains(ext)) return FileType(Kind::audio);
  if (webTypes().contains(ext)) return FileType(Kind::web);
  if (appTypes().contains(ext)) return FileType(Kind::app, ext);
  if (subtitleTypes().contains(ext)) return FileType(Kind::subtitle);
  if (torrentTypes().contains(ext)) return FileType(Kind::torrent);
  return FileType(Kind::other);
}

bool FileType::canPlay() const { return kind_ == Kind::video || kind_ == Kind::audio; }
bool FileType::isFolder() const { return kind_ == Kind::folder; }
bool FileType::isAudio() const { return kind_ == Kind::audio; }
bool FileType::isVideo() const { return kind_ == Kind::video; }
bool FileType::isSubtitle() const { return kind_ == Kind::subtitle; }
bool FileType::isImage() const { return kind_ == Kind::image; }

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a kind is added. Extensions are compared exactly: an image set directly with "GIF" gets the
// general image icon, one looked up from "GIF" carries "gif" and gets the gif icon.
QString FileType::iconName() const {
  const QString& ext = extension_;
  switch (kind_) {
    case Kind::app:
      // The matched extension is itself the end of the icon name: "apk" gives "filetype.app.apk".
      // A new entry therefore needs an image of that name.
      for (const char* known : {"exe", "apk", "dmg", "ipa", "ipsw"}) {
        if (ext == QLatin1String(known)) return QStringLiteral("filetype.app.") + known;
      }
      return QStringLiteral("filetype.app.default");
    case Kind::document:
      if (ext == QLatin1String("pdf")) return QStringLiteral("filetype.doc.pdf");
      if (ext == QLatin1String("txt")) return QStringLiteral("filetype.doc.txt");
      if (ext == QLatin1String("xls") || ext == QLatin1String("xlsx")) {
        return QStringLiteral("filetype.doc.xls");
      }
      if (ext == QLatin1String("ppt")) return QStringLiteral("filetype.doc.ppt");
      if (ext == QLatin1String("doc") || ext == QLatin1String("docx")) {
        return QStringLiteral("filetype.doc.word");
      }
      if (ext == QLatin1String("key")) return QStringLiteral("filetype.doc.keynote");
      if (ext == QLatin1String("numbers")) return QStringLiteral("filetype.doc.numbers");
      if (ext == QLatin1String("pages")) return QStringLiteral("filetype.doc.pages");
      // Documents without a branch of their own end here, for example "pptx" and "epub".
      return QStringLiteral("filetype.doc.default");
    case Kind::image:
      return ext == QLatin1String("gif") ? QStringLiteral("filetype.image.gif")
                                         : QStringLiteral("filetype.image");
    case Kind::folder:
      return QStringLiteral("filetype.folder.default");
    case Kind::archive:
      return QStringLiteral("filetype.archive");
    case Kind::video:
      return QStringLiteral("filetype.video");
    case Kind::audio:
      return QStringLiteral("filetype.audio");
    // This case and the next two serve kinds that callers set directly. A file ending in "numbers"
    // is a document and gets "filetype.doc.numbers" above.
    case Kind::numbers:
      return QStringLiteral("filetype.numbers");
    case Kind::pages:
      return QStringLiteral("filetype.pages");
    case Kind::keynote:
      return QStringLiteral("filetype.keynote");
    case Kind::web:
      return QStringLiteral("filetype.web");
    case Kind::other:
    case Kind::all:
      return QStringLiteral("filetype.other");
    case Kind::subtitle:
      return QStringLiteral("filetype.subtitle");
    case Kind::torrent:
      return QStringLiteral("filetype.bt");
  }
  // No enumerator gets this far; it gives a defined result for a `Kind` value cast from some other
  // integer.
  return QStringLiteral("filetype.other");
}

// A null image is turned into an empty optional, so a caller who finds a value here has a picture
// that is not null.
std::optional<QImage> FileType::image() const {
  QImage image = NamedImage::named(iconName());
  if (image.isNull()) return std::nullopt;
  return image;
}

// Kinds without a case, such as app, folder, web and subtitle, share "other". Because of the
// default, a newly added kind also lands there without a compiler warning.
QString FileType::reportName() const {
  switch (kind_) {
    case Kind::document:
      return QStringLiteral("word");
    case Kind::image:
      return QStringLiteral("photo");
    case Kind::archive:
      return QStringLiteral("zar");
    case Kind::video:
      return QStringLiteral("video");
    case Kind::audio:
      return QStringLiteral("music");
    default:
      return QStringLiteral("other");
  }
}

QString MIMEType(const QString& pathExtension) {
  static const QString fallback = QStringLiteral("application/octet-stream");
  // A slash would turn the made-up name below into a path whose last part decides: "a/b.mp4" would
  // become "x.a/b.mp4" and pass as a video.
  if (pathExtension.isEmpty() || pathExtension.contains('/')) return fallback;
  // QMimeDatabase is safe to use from several threads.
  const QMimeDatabase database;
  // The database matches file names, so the extension gets a dummy base name: "mp4" is looked up
  // as "x.mp4". `MatchExtension` judges by the name alone, so no such file has to exist.
  const QMimeType type =
      database.mimeTypeForFile(QStringLiteral("x.") + pathExtension, QMimeDatabase::MatchExtension);
  if (!type.isValid() || type.isDefault()) return fallback;
  return type.name();
}
