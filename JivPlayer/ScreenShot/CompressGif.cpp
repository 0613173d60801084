/*
 * Turns a map of named arguments into a command line for gifsicle or apngopt, runs the tool and
 * judges the result by its exit status and output file. The two builders return nothing when a
 * required path is missing, and then no process starts. Both put the output path last, and the
 * callers take it from there to tell runTask which file to check. Calls block until the tool has
 * ended.
 */
#include "ScreenShot/CompressGif.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "JVPublic/Common.h"

namespace {
// A number argument; a value that is not a number counts as missing.
std::optional<qlonglong> numberOf(const QVariantMap& arguments, const char* key) {
  const auto it = arguments.constFind(QLatin1String(key));
  if (it == arguments.cend()) return std::nullopt;
  bool ok = false;
  const qlonglong value = it->toLongLong(&ok);
  // A string is refused even when it holds digits: the number 480 is taken, the text "480" counts
  // as missing.
  if (!ok || it->typeId() == QMetaType::QString) return std::nullopt;
  return value;
}

QString textOf(const QVariantMap& arguments, const char* key) {
  const auto it = arguments.constFind(QLatin1String(key));
  // A missing key, a value of another type and an empty string all come back empty, which the
  // builders treat as no path.
  return it != arguments.cend() && it->typeId() == QMetaType::QString ? it->toString() : QString();
}
}  // namespace

CompressGif& CompressGif::share() {
  // Created on the first call and never deleted, so the reference stays valid until the process
  // ends.
  static CompressGif* instance = new CompressGif();
  return *instance;
}

CompressGif::CompressGif(QString toolFolder) : toolFolder_(std::move(toolFolder)) {}

std::optional<QStringList> CompressGif::compressArguments(const QVariantMap& arguments) {
  const QString input = textOf(arguments, kInputPath);
  // The suffix test is case-sensitive, so "a.GIF" is refused while "a.gif" passes.
  if (input.isEmpty() || !input.endsWith(QLatin1String(".gif"))) return std::nullopt;
  QStringList list = {QStringLiteral("-i"), input};
  const auto width = numberOf(arguments, kWidth);
  const auto height = numberOf(arguments, kHeight);
  // One dimension alone adds no resize option; the picture then keeps its size.
  if (width && height)
    list << QStringLiteral("--resize") << QStringLiteral("%1x%2").arg(*width).arg(*height);
  if (const auto op = numberOf(arguments, kOptimize); op && *op >= 1 && *op <= 3)
    list << QStringLiteral("-O%1").arg(*op);
  if (const auto colors = numberOf(arguments, kColors); colors && *colors != 0)
    list << QStringLiteral("--colors") << QString::number(*colors);
  const QString output = textOf(arguments, kOutputPath);
  // The output is required and must stay the last element, because compress reads it back with
  // last().
  if (output.isEmpty()) return std::nullopt;
  list << QStringLiteral("--output") << output;
  return list;
}

std::optional<QStringList> CompressGif::gifToapngArguments(const QVariantMap& arguments) {
  const QString input = textOf(arguments, kInputPath);
  if (input.isEmpty()) return std::nullopt;
  QStringList list = {input};
  if (const auto z = numberOf(arguments, kZ); z && *z != 0) list << QStringLiteral("-z%1").arg(*z);
  const QString output = textOf(arguments, kOutputPath);
  if (output.isEmpty()) return std::nullopt;
  list << output;
  return list;
}

QString CompressGif::toolPath(const QString& name) const {
  return toolFolder_ + QLatin1Char('/') + name;
}

bool CompressGif::compress(const QVariantMap& arguments) {
  const auto list = compressArguments(arguments);
  return list && runTask(*list, toolPath(gifsicleName), list->last());
}

bool CompressGif::gifToapng(const QVariantMap& arguments) {
  auto list = gifToapngArguments(arguments);
  if (!list) return false;
  // Kept before the loop rewrites the list, since runTask checks the file from this process's own
  // folder, not from the tool's.
  const QString output = list->last();
  // apngopt takes every argument that starts with "/" or "-" for an option,
  // so an absolute path is handed over relative to the folder it runs in.
  const QDir folder(QFileInfo(toolPath(apngoptName)).absolutePath());
  for (QString& argument : *list) {
    // A file named "-in.gif" becomes "./-in.gif", while "-z2" is left alone as the real option.
    if (argument.startsWith(QLatin1Char('-')) && !argument.startsWith(QLatin1String("-z"))) {
      argument.prepend(QLatin1String("./"));
    } else if (QDir::isAbsolutePath(argument)) {
      // With the tool in /usr/bin, "/tmp/a.png" becomes "../../tmp/a.png". This holds only because
      // runTask sets the tool's folder as the working directory.
      argument = folder.relativeFilePath(argument);
      if (argument.startsWith(QLatin1Char('-'))) argument.prepend(QLatin1String("./"));
    }
  }
  return runTask(*list, toolPath(apngoptName), output);
}

bool CompressGif::runTask(const QStringList& arguments, const QString& toolPath,
                          const QString& outputPath) {
  const QFileInfo tool(toolPath);
  if (!tool.isFile() || !tool.isExecutable()) return false;
  // An output file left from before must not pass for this run's.
  const QFileInfo before(outputPath);
  const QDateTime beforeTime = before.exists() ? before.lastModified() : QDateTime();
  // A size of -1 marks that no output existed before the run.
  const qint64 beforeSize = before.exists() ? before.size() : -1;

  QProcess process;
  process.setProgram(tool.absoluteFilePath());
  process.setArguments(arguments);
  process.setWorkingDirectory(tool.absolutePath());
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.setInputChannelMode(QProcess::ForwardedInputChannel);
  process.start();
  if (!process.waitForStarted(-1)) return false;
  // Standard output is read as it comes, so a talkative tool never blocks
  // on a full pipe.
  QByteArray printed;
  while (!process.waitForFinished(100)) {
    printed += process.readAllStandardOutput();
    // waitForFinished also returns false when the process has already ended, so without this check
    // the loop could go on forever.
    if (process.state() == QProcess::NotRunning) break;
  }
  printed += process.readAllStandardOutput();
  if (!printed.isEmpty())
    Common::trace(QStringLiteral("runTask(_:_:) ") + QString::fromUtf8(printed.left(4096)));

  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return false;
  const QFileInfo after(outputPath);
  if (!after.isFile() || after.size() <= 0) return false;
  // A file that is new is enough; one that was there before must differ in time or size.
  return beforeSize < 0 || after.lastModified() != beforeTime || after.size() != beforeSize;
}
