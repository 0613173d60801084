// A folder of resources: the framework's own resource folder, or one of the
// localisation folders ("<language>.lproj") inside it.
//
// Text look-ups read the strings table "<table>.strings" of the folder. For a
// folder that is not itself a localisation, the table is looked for first in
// the folder and then in the localisation folder of the first preferred
// language that has one (trying "zh-Hans-CN", then "zh-Hans", then "zh"),
// finally in "en.lproj". Tables are read once per bundle object and kept.
//
// The framework's folder is, in this order: the one set with
// setBasicServicePath(); "../share/JivPlayer/JVBasicService" beside the
// running program; the installed one; the sources' "resources" folder (for a
// player run from its build folder). The first that exists is taken.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <optional>

#include "JVBasicService/StringsTable.h"

class ResourceBundle {
 public:
  explicit ResourceBundle(QString path, QStringList preferredLanguages = {});
  ResourceBundle(const ResourceBundle&) = delete;
  ResourceBundle& operator=(const ResourceBundle&) = delete;

  const QString& path() const { return path_; }

  // The path of the item `name` directly inside the folder; none when `name`
  // is empty or nothing of that name exists.
  std::optional<QString> pathForResource(const QString& name) const;

  // The text of `key` in `table`; `key` itself when the table lacks it or
  // there is no such table.
  QString localizedString(const QString& key, const QString& table) const;

  // The framework's resource folder (see above).
  static QString basicServicePath();
  // Points the framework's resource folder elsewhere; an empty path restores
  // the search.
  static void setBasicServicePath(const QString& path);

 private:
  std::optional<QString> tablePath(const QString& table) const;

  const QString path_;
  const QStringList preferredLanguages_;
  mutable std::mutex mutex_;
  mutable QHash<QString, std::shared_ptr<const std::optional<StringsTable>>> tables_;
};
