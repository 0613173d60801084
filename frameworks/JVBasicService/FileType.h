// File kinds by extension: what can be played, what is a subtitle or a
// torrent, which icon a file shows and under which short name a kind is
// reported. Only the extension counts, never the contents.
//
// fileType(with:) lower-cases the extension and looks it up in the lists
// below in the order document, archive, image, video, audio, web, app,
// subtitle, torrent; the first list that holds it decides, none gives
// `other`. folder, numbers, pages, keynote and all are never produced by the
// look-up; callers set them directly. Pass the extension alone: "movie.mp4"
// is no extension and classifies as `other`.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <optional>

class FileType {
 public:
  enum class Kind {
    app,       // carries the extension
    document,  // carries the extension
    image,     // carries the extension
    folder,
    archive,
    video,
    audio,
    numbers,
    pages,
    keynote,
    web,
    other,
    all,
    subtitle,
    torrent,
  };

  // A kind without an extension; for app, document and image the extension
  // is empty.
  explicit FileType(Kind kind, QString extension = {});

  static FileType fileType(const QString& pathExtension);

  static const QStringList& documentTypes();
  static const QStringList& compressedTypes();
  static const QStringList& imageTypes();
  static const QStringList& videoTypes();
  static const QStringList& audioTypes();
  static const QStringList& webTypes();
  static const QStringList& appTypes();
  static const QStringList& subtitleTypes();
  static const QStringList& torrentTypes();

  Kind kind() const { return kind_; }
  // The extension that app, document and image carry; empty for the others.
  const QString& extension() const { return extension_; }

  bool canPlay() const;
  bool isFolder() const;
  bool isAudio() const;
  bool isVideo() const;
  bool isSubtitle() const;
  bool isImage() const;

  // The name of the kind's icon. The carried extension is compared as it
  // is, without lower-casing.
  QString iconName() const;
  // The icon among the application's named images (see NamedImage); none
  // when the application has no such image.
  std::optional<QImage> image() const;
  // The short name under which the kind is reported.
  QString reportName() const;

  bool operator==(const FileType&) const = default;

 private:
  Kind kind_;
  QString extension_;
};

// The kind of a text taken as an extension.
inline FileType fileTypeOf(const QString& text) { return FileType::fileType(text); }

// The MIME type of an extension from the system's shared MIME database;
// "application/octet-stream" when the database does not know it.
QString MIMEType(const QString& pathExtension);
