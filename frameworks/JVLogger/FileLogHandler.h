// A log handler that appends formatted lines to an open file from a queue.
//
// Each line is
//   <medium date> <medium time> <file name>|<function>|line:<n>: [<level>] <message>\n
// where the file name is the last component of the caller's file path. The
// time and the file name are taken on the caller's thread; the write runs on
// `queue`, so the caller never waits for the disk, and with a serial queue
// the lines keep the order of the calls. The handler writes at the file's
// current position and never opens, seeks, truncates or closes it; a failed
// write loses its line. Metadata and source never reach the file.
//
// Copies share the file and the queue.
#pragma once

#include <memory>

#include "JVLogger/Logger.h"
#include "platform/DispatchQueue.h"
#include "platform/FileHandle.h"

class FileLogHandler : public LogHandler {
 public:
  FileLogHandler(std::shared_ptr<jv::FileHandle> fileHandler,
                 std::shared_ptr<jv::DispatchQueue> queue, Logger::Metadata metadata = {},
                 Logger::Level logLevel = Logger::Level::info);

  std::unique_ptr<LogHandler> clone() const override {
    return std::make_unique<FileLogHandler>(*this);
  }

  using LogHandler::log;
  void log(Logger::Level level, const QString& message, const Logger::Metadata* metadata,
           const QString& source, const QString& file, const QString& function,
           unsigned line) const override;

  // The last non-empty component of a "/"-separated path; empty if none.
  static QString lastPathComponent(const QString& file);

  const std::shared_ptr<jv::FileHandle> fileHandler;
  const std::shared_ptr<jv::DispatchQueue> queue;
};
