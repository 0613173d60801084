#include "Main/LaunchArguments.h"

#include <QDir>
#include <QUrl>

namespace {

bool isJivplayerUrl(const QString& argument) {
  return argument.startsWith(QLatin1String("jivplayer:"), Qt::CaseInsensitive);
}

// The local path an argument names, or empty text when it names none.
QString localPath(const QString& argument, const QString& workingDirectory) {
  if (argument.isEmpty() || isJivplayerUrl(argument)) return {};
  if (argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
    const QUrl url(argument);
    return url.isLocalFile() ? url.toLocalFile() : QString();
  }
  if (argument.contains(QLatin1String("://")) || argument.startsWith('-')) return {};
  return QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(argument));
}

}  // namespace

LaunchArguments LaunchArguments::classify(const QStringList& arguments, const QString& workingDirectory) {
  LaunchArguments result;
  for (const QString& argument : arguments) {
    if (isJivplayerUrl(argument)) {
      result.urls << argument;
    } else if (const QString path = localPath(argument, workingDirectory); !path.isEmpty()) {
      result.files << path;
    }
  }
  return result;
}

QStringList LaunchArguments::absolutized(const QStringList& arguments, const QString& workingDirectory) {
  QStringList out;
  for (const QString& argument : arguments) {
    const QString path = localPath(argument, workingDirectory);
    out << (path.isEmpty() ? argument : path);
  }
  return out;
}
