/*
 * Forwards the message text alone; no check of the level is made here.
 */
#include "JVLogger/ConsoleLogHandler.h"

void ConsoleLogHandler::log(Logger::Level, const QString& message, const Logger::Metadata*,
                            const QString&, const QString&, const QString&, unsigned) const {
  oslog.write(jv::SystemLog::Type::Debug, message);
}
