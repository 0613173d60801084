#include "JVBasicService/ResourceBundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "BasicServiceResources.h"

namespace {

std::mutex overrideMutex;
QString overridePath;

bool isFolder(const QString& path) { return QFileInfo(path).isDir(); }

}  // namespace

ResourceBundle::ResourceBundle(QString path, QStringList preferredLanguages)
    : path_(std::move(path)), preferredLanguages_(std::move(preferredLanguages)) {}

std::optional<QString> ResourceBundle::pathForResource(const QString& name) const {
  if (name.isEmpty()) return std::nullopt;
  const QString candidate = QDir(path_).filePath(name);
  if (!QFileInfo::exists(candidate)) return std::nullopt;
  return candidate;
}

std::optional<QString> ResourceBundle::tablePath(const QString& table) const {
  const QString file = table + QStringLiteral(".strings");
  if (auto own = pathForResource(file)) return own;
  if (path_.endsWith(QLatin1String(".lproj"))) return std::nullopt;
  QStringList localisations;
  for (const QString& language : preferredLanguages_) {
    QStringList parts = language.split('-');
    while (!parts.isEmpty()) {
      localisations << parts.join('-');
      parts.removeLast();
    }
  }
  localisations << QStringLiteral("en");
  for (const QString& localisation : localisations) {
    const QString candidate = QDir(path_).filePath(localisation + ".lproj/" + file);
    if (QFileInfo::exists(candidate)) return candidate;
  }
  return std::nullopt;
}

QString ResourceBundle::localizedString(const QString& key, const QString& table) const {
  std::shared_ptr<const std::optional<StringsTable>> loaded;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = tables_.constFind(table);
    if (it != tables_.constEnd()) loaded = *it;
  }
  if (!loaded) {
    const std::optional<QString> file = tablePath(table);
    loaded = std::make_shared<const std::optional<StringsTable>>(file ? StringsTable::load(*file)
                                                                      : std::nullopt);
    std::lock_guard<std::mutex> guard(mutex_);
    tables_.insert(table, loaded);
  }
  if (*loaded) {
    if (std::optional<QString> text = (*loaded)->value(key)) return *text;
  }
  return key;
}

QString ResourceBundle::basicServicePath() {
  {
    std::lock_guard<std::mutex> guard(overrideMutex);
    if (!overridePath.isEmpty()) return overridePath;
  }
  QStringList candidates;
  if (QCoreApplication::instance()) {
    candidates << QDir(QCoreApplication::applicationDirPath())
                      .absoluteFilePath(QStringLiteral("../") +
                                        JV_BASIC_SERVICE_RESOURCES_RELATIVE);
  }
  candidates << QStringLiteral(JV_BASIC_SERVICE_RESOURCES_INSTALLED)
             << QStringLiteral(JV_BASIC_SERVICE_RESOURCES_SOURCE);
  for (const QString& candidate : candidates) {
    if (isFolder(candidate)) return QDir::cleanPath(candidate);
  }
  return candidates.last();
}

void ResourceBundle::setBasicServicePath(const QString& path) {
  std::lock_guard<std::mutex> guard(overrideMutex);
  overridePath = path;
}
