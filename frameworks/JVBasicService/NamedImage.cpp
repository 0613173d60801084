#include "JVBasicService/NamedImage.h"

#include <QDir>
#include <QFileInfo>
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
    QImage image(file);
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
