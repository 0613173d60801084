/*
 * Passes each message that meets the handler's level on to that handler, together with the
 * caller's position. The level and metadata live in the handler, so the accessors here only
 * forward to it. Copying a logger clones its handler, which keeps later changes to either one
 * separate.
 */
#include "JVLogger/Logger.h"

#include <QStringList>

Logger::Logger(QString label, std::unique_ptr<LogHandler> handler)
    : label_(std::move(label)), handler_(std::move(handler)) {}

// `other` must still own a handler: a moved-from logger holds none and cannot be copied.
Logger::Logger(const Logger& other) : label_(other.label_), handler_(other.handler_->clone()) {}

Logger& Logger::operator=(const Logger& other) {
  if (this != &other) {
    label_ = other.label_;
    handler_ = other.handler_->clone();
  }
  return *this;
}

Logger::~Logger() = default;

Logger::Level Logger::logLevel() const { return handler_->logLevel(); }

void Logger::setLogLevel(Level level) { handler_->setLogLevel(level); }

std::optional<Logger::MetadataValue> Logger::metadataValue(const QString& key) const {
  return handler_->metadataValue(key);
}

void Logger::setMetadataValue(const QString& key, std::optional<MetadataValue> value) {
  handler_->setMetadataValue(key, std::move(value));
}

void Logger::log(Level level, const QString& message, const Metadata& metadata,
                 std::source_location where) const {
  // Relies on the order of the enumerators: with the handler at info, debug is dropped and notice
  // passes. Testing first spares dropped messages the string conversions below.
  if (level < handler_->logLevel()) return;
  const QString file = QString::fromUtf8(where.file_name());
  // Empty metadata is passed as null, so a handler has one way to see "none". The pointer refers
  // to the caller's map and is good only during the call.
  handler_->log(level, message, metadata.empty() ? nullptr : &metadata, sourceOf(file), file,
                QString::fromUtf8(where.function_name()), where.line());
}

QString Logger::levelName(Level level) {
  switch (level) {
    case Level::trace:
      return QStringLiteral("trace");
    case Level::debug:
      return QStringLiteral("debug");
    case Level::info:
      return QStringLiteral("info");
    case Level::notice:
      return QStringLiteral("notice");
    case Level::warning:
      return QStringLiteral("warning");
    case Level::error:
      return QStringLiteral("error");
    case Level::critical:
      return QStringLiteral("critical");
  }
  return {};
}

// For "/src/frameworks/JVPublic/Common.cpp" the parts are src, frameworks, JVPublic and
// Common.cpp, and the last but one is taken. A bare file name has one part and gives an empty
// string.
QString Logger::sourceOf(const QString& file) {
  QStringList parts = file.split('/', Qt::SkipEmptyParts);
  return parts.size() >= 2 ? parts[parts.size() - 2] : QString();
}

std::optional<Logger::MetadataValue> LogHandler::metadataValue(const QString& key) const {
  auto found = metadata_.find(key);
  if (found == metadata_.end()) return std::nullopt;
  return found->second;
}

void LogHandler::setMetadataValue(const QString& key, std::optional<Logger::MetadataValue> value) {
  if (value) {
    metadata_[key] = std::move(*value);
  } else {
    metadata_.erase(key);
  }
}
