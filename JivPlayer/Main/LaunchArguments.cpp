/*
 * Sorts command-line arguments into player links, network media and local files, and recognises
 * the options that end the program early. The classifier and the hand-over share localPath(), so
 * both agree on what counts as a local file. These functions keep no state: results depend on the
 * arguments and working directory passed in, and for the version text on the build information.
 */
#include "Main/LaunchArguments.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "platform/BuildInfo.h"

namespace {

bool isJivplayerUrl(const QString& argument) {
  return argument.startsWith(QLatin1String("jivplayer:"), Qt::CaseInsensitive);
}

// The local path an argument names, or empty text when it names none.
QString localPath(const QString& argument, const QString& workingDirectory) {
  // absolutized() calls this without sorting out player links first, so they are refused here too.
  if (argument.isEmpty() || isJivplayerUrl(argument)) return {};
  if (argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
    const QUrl url(argument);
    // "file:a/b" names no place of its own: it would be read relative to
    // whichever player receives it.
    const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    return QDir::isAbsolutePath(path) ? path : QString();
  }
  if (argument.contains(QLatin1String("://")) || argument.startsWith('-')) return {};
  return QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(argument));
}

}  // namespace

bool LaunchArguments::isMediaUrl(const QString& argument) {
  const QUrl url(argument, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

LaunchArguments LaunchArguments::classify(const QStringList& arguments,
                                          const QString& workingDirectory) {
  LaunchArguments result;
  // An argument lands in at most one list, and one that fits none is dropped from the result.
  for (const QString& argument : arguments) {
    if (isJivplayerUrl(argument)) {
      result.urls << argument;
    } else if (isMediaUrl(argument)) {
      result.mediaUrls << argument;
    } else if (const QString path = localPath(argument, workingDirectory); !path.isEmpty()) {
      result.files << path;
    }
  }
  return result;
}

QStringList LaunchArguments::absolutized(const QStringList& arguments,
                                         const QString& workingDirectory) {
  QStringList out;
  for (const QString& argument : arguments) {
    const QString path = localPath(argument, workingDirectory);
    // Anything that is not a local path passes through untouched, so the output keeps the count
    // and order of the input. Paths must be resolved before the hand-over, as the receiving player
    // may run in another directory.
    out << (path.isEmpty() ? argument : path);
  }
  return out;
}

LaunchArguments::Command LaunchArguments::command(const QStringList& arguments) {
  // The first option recognised or refused decides: "--bogus --help" reports the unknown option.
  // Single-dash arguments other than "-h" are passed over, so "-platform xcb" still means run.
  for (const QString& argument : arguments) {
    // "--" ends the options: what follows are media, even when they begin
    // with a dash.
    if (argument == QLatin1String("--")) break;
    if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
      return {Request::help, {}};
    if (argument == QLatin1String("--version")) return {Request::version, {}};
    if (argument.startsWith(QLatin1String("--"))) return {Request::unknownOption, argument};
  }
  return {};
}

QString LaunchArguments::usage(const QString& program) {
  const QString name = QFileInfo(program).fileName();
  return QStringLiteral(
             "Usage: %1 [MEDIA...]\n"
             "Plays local media files, http(s) URLs and jivplayer:// links.\n"
             "One player runs per session: a later start hands its media to the running player.\n"
             "\n"
             "  -h, --help     print this help and exit\n"
             "      --version  print the version and exit\n")
      .arg(name);
}

QString LaunchArguments::versionText() {
  const jv::BuildInfo info = jv::BuildInfo::shared();
  QString text = QStringLiteral("JivPlayer ") + info.version.value_or(QStringLiteral("unknown"));
  // Version 1.2 with build 34 reads "JivPlayer 1.2 (34)"; without a build number the parentheses
  // are left out.
  if (info.buildNumber) text += QStringLiteral(" (") + *info.buildNumber + QLatin1Char(')');
  return text + QLatin1Char('\n');
}

QString LaunchArguments::unknownOptionText(const QString& program, const QString& option) {
  const QString name = QFileInfo(program).fileName();
  // The two-argument arg() substitutes both in one pass, so a "%1" typed inside the option is
  // printed as it is.
  return QStringLiteral("%1: unknown option %2\nTry '%1 --help' for more information.\n")
      .arg(name, option);
}
