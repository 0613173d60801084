// The process's two loggers.
//
//   logger()      label "com.jivcloud.jivplayer.general"
//   statLogger()  label "com.jivcloud.jivplayer.statistics"
//
// Both write through a ConsoleLogHandler to the system log (subsystem
// "com.jivcloud.jivplayer", categories "general" and "statistics") at level
// error: trace to warning messages are dropped, error and critical ones are
// kept. Each is created on first use, once even under concurrent first use.
// Reading from any thread is safe; a caller that changes one (nothing does)
// must provide its own exclusion.
#pragma once

#include "JVLogger/Logger.h"

Logger& logger();
Logger& statLogger();
