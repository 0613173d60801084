/*
 * Keeps each logger in a function-local static built by one helper, so the two differ only in
 * category.
 */
#include "JVLogger/GlobalLoggers.h"

#include "JVLogger/ConsoleLogHandler.h"

namespace {

constexpr const char* kSubsystem = "com.jivcloud.jivplayer";

// The category ends the label and names the log category: "general" gives
// "com.jivcloud.jivplayer.general".
Logger makeLogger(const char* category) {
  return Logger(QString(kSubsystem) + "." + category,
                std::make_unique<ConsoleLogHandler>(jv::SystemLogHandle(kSubsystem, category),
                                                    Logger::Level::error));
}

}  // namespace

Logger& logger() {
  static Logger instance = makeLogger("general");
  return instance;
}

Logger& statLogger() {
  static Logger instance = makeLogger("statistics");
  return instance;
}
