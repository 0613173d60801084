// A thin structured-logging front end: a logger is a label and one handler.
//
// The front end owns the seven levels, the metadata types and the level test:
// a message reaches the handler only when its level is at or above the
// handler's logLevel. Handlers decide where a message goes and what of it is
// written (see ConsoleLogHandler and FileLogHandler).
//
// Logger is a value: a copy gets its own copy of the handler, so changing the
// level or metadata of a copy leaves the original alone. Whatever a handler
// shares between copies (a file, a queue) it holds by reference.
#pragma once

#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <source_location>

class LogHandler;

class Logger {
 public:
  // In increasing severity.
  enum class Level { trace, debug, info, notice, warning, error, critical };
  using MetadataValue = QString;
  using Metadata = std::map<QString, MetadataValue>;

  Logger(QString label, std::unique_ptr<LogHandler> handler);
  Logger(const Logger& other);
  Logger& operator=(const Logger& other);
  Logger(Logger&&) noexcept = default;
  Logger& operator=(Logger&&) noexcept = default;
  ~Logger();

  const QString& label() const { return label_; }
  LogHandler& handler() { return *handler_; }
  const LogHandler& handler() const { return *handler_; }

  Level logLevel() const;
  void setLogLevel(Level level);
  // One entry of the handler's metadata; writing none removes the key.
  std::optional<MetadataValue> metadataValue(const QString& key) const;
  void setMetadataValue(const QString& key, std::optional<MetadataValue> value);

  // Hands the message to the handler when `level` passes the level test.
  // The source is the name of the folder that holds the caller's file.
  void log(Level level, const QString& message, const Metadata& metadata = {},
           std::source_location where = std::source_location::current()) const;

  void trace(const QString& message, const Metadata& metadata = {},
             std::source_location where = std::source_location::current()) const {
    log(Level::trace, message, metadata, where);
  }
  void debug(const QString& message, const Metadata& metadata = {},
             std::source_location where = std::source_location::current()) const {
    log(Level::debug, message, metadata, where);
  }
  void info(const QString& message, const Metadata& metadata = {},
            std::source_location where = std::source_location::current()) const {
    log(Level::info, message, metadata, where);
  }
  void notice(const QString& message, const Metadata& metadata = {},
              std::source_location where = std::source_location::current()) const {
    log(Level::notice, message, metadata, where);
  }
  void warning(const QString& message, const Metadata& metadata = {},
               std::source_location where = std::source_location::current()) const {
    log(Level::warning, message, metadata, where);
  }
  void error(const QString& message, const Metadata& metadata = {},
             std::source_location where = std::source_location::current()) const {
    log(Level::error, message, metadata, where);
  }
  void critical(const QString& message, const Metadata& metadata = {},
                std::source_location where = std::source_location::current()) const {
    log(Level::critical, message, metadata, where);
  }

  // "trace", "debug", ... "critical".
  static QString levelName(Level level);
  // The module a source file belongs to: the name of its folder.
  static QString sourceOf(const QString& file);

 private:
  QString label_;
  std::unique_ptr<LogHandler> handler_;
};

// What a handler gives the front end.
class LogHandler {
 public:
  virtual ~LogHandler() = default;
  virtual std::unique_ptr<LogHandler> clone() const = 0;

  Logger::Level logLevel() const { return logLevel_; }
  void setLogLevel(Logger::Level level) { logLevel_ = level; }
  const Logger::Metadata& metadata() const { return metadata_; }
  void setMetadata(Logger::Metadata metadata) { metadata_ = std::move(metadata); }

  // Keyed access to `metadata`: none removes the key, a value inserts or
  // replaces it.
  std::optional<Logger::MetadataValue> metadataValue(const QString& key) const;
  void setMetadataValue(const QString& key, std::optional<Logger::MetadataValue> value);

  // Writes one message; `metadata` may be null. Called only for messages
  // that passed the level test.
  virtual void log(Logger::Level level, const QString& message, const Logger::Metadata* metadata,
                   const QString& source, const QString& file, const QString& function,
                   unsigned line) const = 0;
  // The older form without a source; behaves as the form with one.
  void log(Logger::Level level, const QString& message, const Logger::Metadata* metadata,
           const QString& file, const QString& function, unsigned line) const {
    log(level, message, metadata, QString(), file, function, line);
  }

 protected:
  explicit LogHandler(Logger::Level level) : logLevel_(level) {}
  LogHandler(const LogHandler&) = default;
  LogHandler& operator=(const LogHandler&) = default;

 private:
  Logger::Metadata metadata_;
  Logger::Level logLevel_;
};
