/*
 * Splits a log call in two: the caller's thread captures what the line needs, and a queued task
 * builds the text and writes it as UTF-8.
 */
#include "JVLogger/FileLogHandler.h"

#include <QDateTime>
#include <QStringList>

#include "platform/DateFormat.h"

FileLogHandler::FileLogHandler(std::shared_ptr<jv::FileHandle> fileHandler,
                               std::shared_ptr<jv::DispatchQueue> queue, Logger::Metadata metadata,
                               Logger::Level logLevel)
    : LogHandler(logLevel), fileHandler(std::move(fileHandler)), queue(std::move(queue)) {
  setMetadata(std::move(metadata));
}

QString FileLogHandler::lastPathComponent(const QString& file) {
  // Empty parts are skipped, so "folder/sub/" gives "sub", while "/" gives an empty list, on which
  // last() must not be called.
  const QStringList parts = file.split('/', Qt::SkipEmptyParts);
  return parts.isEmpty() ? QString() : parts.last();
}

void FileLogHandler::log(Logger::Level level, const QString& message, const Logger::Metadata*,
                         const QString&, const QString& file, const QString& function,
                         unsigned line) const {
  using Style = jv::DateFormat::Style;
  // Taken before queueing, so the line shows when the call was made, not when the queue reached
  // it.
  QString time = jv::DateFormat::format(QDateTime::currentDateTime(), Style::Medium, Style::Medium);
  QString fileName = lastPathComponent(file);
  // The task holds its own references to the file and the queue's work.
  queue->async([time = std::move(time), fileName = std::move(fileName), function, line, level,
                message, handle = fileHandler] {
    QString text = time + ' ' + fileName + '|' + function + "|line:" + QString::number(line) +
                   ": [" + Logger::levelName(level) + "] " + message + '\n';
    handle->write(text.toUtf8());  // a failed write loses only this line
  });
}
