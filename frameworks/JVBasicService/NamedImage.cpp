#include "JVBasicService/NamedImage.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <mutex>

namespace {

std::mutex& pathsMutex() {
  static std::mutex mutex;
  return mutex;
}

QStringList& paths() {
  static QStringList folders{QStringLiteral(":/images")};
  return folders;
}

}  // namespace

QImage NamedImage::named(const QString& name) {
  if (name.isEmpty() || name.contains(QLatin1Char('/'))) return {};
  for (const QString& folder : searchPaths()) {
    const QString file = QDir(folder).filePath(name + QStringLiteral(".png"));
    if (!QFileInfo::exists(file)) continue;
    // Read as PNG by Qt's own reader: a reader that detects the format
    // (even one told the format) first loads every image plug-in there is
    // to ask each whether it reads the file.
    QImageReader reader(file, "png");
    reader.setAutoDetectImageFormat(false);
    QImage image = reader.read();
    if (!image.isNull()) return image;
  }
  return {};
}

QStringList NamedImage::searchPaths() {
  std::lock_guard<std::mutex> guard(pathsMutex());
  return paths();
}

void NamedImage::setSearchPaths(const QStringList& folders) {
  std::lock_guard<std::mutex> guard(pathsMutex());
  paths() = folders;
}
