// What the player does with the arguments it was started with (or that a
// later start handed over): a "jivplayer:" URL is the URL event; local
// files, as paths or file:// URLs, are opened; anything else is only
// logged (and checked for "http" by the start-up).
#pragma once

#include <QString>
#include <QStringList>

struct LaunchArguments {
  QStringList urls;   // "jivplayer:" URLs, in order
  QStringList files;  // absolute local paths, in order

  // `arguments` without the program path; relative paths are taken
  // relative to `workingDirectory`.
  static LaunchArguments classify(const QStringList& arguments, const QString& workingDirectory);
  // The same arguments with local paths made absolute, for the hand-over.
  static QStringList absolutized(const QStringList& arguments, const QString& workingDirectory);
};
