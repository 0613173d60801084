// A log handler that writes to the system log.
//
// Every message it is handed goes to its system-log handle as one text of
// the debug type, whatever its level; metadata, source, file, function and
// line are not written. It runs on the caller's thread.
#pragma once

#include "JVLogger/Logger.h"
#include "platform/SystemLog.h"

class ConsoleLogHandler : public LogHandler {
 public:
  ConsoleLogHandler(jv::SystemLogHandle logger, Logger::Level logLevel)
      : LogHandler(logLevel), oslog(std::move(logger)) {}

  std::unique_ptr<LogHandler> clone() const override {
    return std::make_unique<ConsoleLogHandler>(*this);
  }

  using LogHandler::log;
  void log(Logger::Level level, const QString& message, const Logger::Metadata* metadata,
           const QString& source, const QString& file, const QString& function,
           unsigned line) const override;

  const jv::SystemLogHandle oslog;
};
