// The application's named images: an image is asked for by its name alone
// ("textlogo_dark") and found as "<name>.png" in the image folders, searched
// in order. By default the only folder is the application's Qt resource
// folder ":/images"; the application may add folders on disk at start-up.
//
// A name that no folder holds, an empty name, a name that is a path (it
// contains "/") and an unreadable file all give a null image. Nothing is
// cached: each call reads the file again.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

class NamedImage {
 public:
  static QImage named(const QString& name);

  static QStringList searchPaths();
  // Replaces the folders searched by later calls. Safe from any thread.
  static void setSearchPaths(const QStringList& folders);
};
