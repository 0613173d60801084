/*
 * Reads the colour looks from disk anew on each call, turning their relative image names into full
 * paths, and keeps the name of the last chosen look in the user defaults. List and name share no
 * state here.
 */
#include "Setting/StyleFilterList.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonValue>
#include <QVariantMap>

#include "JVPublic/PlistFile.h"
#include "platform/DefaultsStore.h"

namespace style_filter {

QString resourcesPath() { return QCoreApplication::applicationDirPath(); }

QVector<StyleFilterEntry> loadFilterList(const QString& resources) {
  QVector<StyleFilterEntry> out;
  const std::optional<QVariantList> list =
      PlistFile::readList(resources + QStringLiteral("/FilterImage.plist"));
  if (!list) return out;
  for (const QVariant& element : *list) {
    if (element.typeId() != QMetaType::QVariantMap) continue;
    const QVariantMap entry = element.toMap();
    const QVariant name = entry.value(QStringLiteral("name"));
    const QVariant color = entry.value(QStringLiteral("color"));
    // Types are compared, not converted: QVariant would turn the number 3 into the text "3" and
    // pass it on as a path.
    if (name.typeId() != QMetaType::QString || color.typeId() != QMetaType::QString) continue;
    if (name.toString().isEmpty()) continue;
    StyleFilterEntry look;
    look.name = name.toString();
    const QVariant title = entry.value(QStringLiteral("title"));
    look.titleKey = title.typeId() == QMetaType::QString ? title.toString() : look.name;
    // An empty colour stays empty; with the folder put in front, the unfiltered look would seem to
    // have a lookup image.
    if (!color.toString().isEmpty()) look.color = resources + color.toString();
    const QVariant image = entry.value(QStringLiteral("image"));
    if (image.typeId() == QMetaType::QString && !image.toString().isEmpty()) {
      const QString path = resources + QStringLiteral("/filters/") + image.toString();
      if (QFileInfo(path).isFile()) look.image = path;
    }
    out.push_back(look);
  }
  return out;
}

std::optional<QString> currentFilterName() {
  const QJsonValue value =
      jv::DefaultsStore::standard().value(QString::fromLatin1(kCurrentFilterNameKey));
  // Keeps "nothing remembered" apart from an empty name, which toString alone would not.
  if (!value.isString()) return std::nullopt;
  return value.toString();
}

void rememberFilterName(const QString& name) {
  jv::DefaultsStore& defaults = jv::DefaultsStore::standard();
  defaults.set(QString::fromLatin1(kCurrentFilterNameKey), name);
  defaults.synchronize();
}

}  // namespace style_filter
