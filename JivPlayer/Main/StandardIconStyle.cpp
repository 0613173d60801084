/*
 * Builds a few standard icons from the PNG files Qt embeds as resources and leaves the others to
 * the base style. A table turns the request into resource names, and each file is decoded and
 * added to one icon. No table entry, or a single failed read, sends the whole request to the base
 * style.
 */
#include "Main/StandardIconStyle.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QStyleOption>

namespace {

struct IconFiles {
  QStyle::StandardPixmap which;
  const char* stem;
  const char* rightToLeftStem;
  QList<int> sizes;
};

// An icon with no mirrored drawing repeats its stem, so the lookup needs no special case.
const IconFiles kIcons[] = {
    {QStyle::SP_ToolBarHorizontalExtensionButton,
     "toolbar-ext-h-",
     "toolbar-ext-h-rtl-",
     {8, 16, 32}},
    {QStyle::SP_ToolBarVerticalExtensionButton, "toolbar-ext-v-", "toolbar-ext-v-", {5, 10, 20}},
    {QStyle::SP_LineEditClearButton, "cleartext-", "cleartext-", {16}},
};

}  // namespace

QStringList StandardIconStyle::files(StandardPixmap which, bool rightToLeft) {
  QStringList out;
  for (const IconFiles& icon : kIcons) {
    if (icon.which != which) continue;
    for (const int size : icon.sizes) {
      // The horizontal arrow, right to left, gives toolbar-ext-h-rtl-8.png, then the 16 and 32
      // files.
      out << QStringLiteral(":/qt-project.org/styles/commonstyle/images/") +
                 QLatin1String(rightToLeft ? icon.rightToLeftStem : icon.stem) +
                 QString::number(size) + QStringLiteral(".png");
    }
  }
  return out;
}

QIcon StandardIconStyle::standardIcon(StandardPixmap which, const QStyleOption* option,
                                      const QWidget* widget) const {
  // Without an option, the application's own layout direction decides.
  const bool rightToLeft =
      (option ? option->direction : QGuiApplication::layoutDirection()) == Qt::RightToLeft;
  const QStringList names = files(which, rightToLeft);
  if (names.isEmpty()) return QProxyStyle::standardIcon(which, option, widget);
  QIcon icon;
  for (const QString& name : names) {
    // Qt's own PNG reader, the format not detected.
    QImageReader reader(name, "png");
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    // Another Qt's files: its own style makes the icon.
    if (image.isNull()) return QProxyStyle::standardIcon(which, option, widget);
    icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}
