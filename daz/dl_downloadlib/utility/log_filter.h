// Log filter: the process-wide table of log levels by module name.
//
// The table is filled once from a small key=value text (a file, or the
// built-in text that makes every module DEBUG). Each module caches its level
// in its SLogId; the logger fills that cache from here the first time the
// module logs, and later changes of the table do not reach ids that already
// hold a level.
//
// Configuration keys (searched as plain text anywhere in the file):
//   logger.default.level = off|error|warn|info|debug|trace
//   logger.trace.level / debug / info / warn / error / off = module, module, ...
//   logger.filesize = MiB (1-1023; anything else means 256 MiB)
//
// The table is one SingletonEx<LogFilter>, created by the engine's start and
// deleted by its end. Init runs before the engine's threads log; afterwards
// the table is only read. Threads that log look modules up through
// log_filter_update_level, which holds the singleton's lock, so a lookup can
// never meet a table that the engine's end is deleting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "utility/singleton_ex.h"
#include "utility/slog.h"

// A host build's form of the module levels. Without one the table's own
// lookup gives each module its level.
class ILogLevelForm {
 public:
  virtual ~ILogLevelForm() = default;
  // A configuration was applied: the default level and the named modules'.
  virtual void Configured(int32_t defaultLevel,
                          const std::unordered_map<std::string, int32_t>& levels) = 0;
  // The level of a module asking for the first time.
  virtual int32_t LevelOf(const char* name) = 0;
};
// Set once before the engine starts (null: the table's lookup).
void SetLogLevelForm(ILogLevelForm* form);

class LogFilter {
 public:
  // Used when no configuration file can be read.
  static const char kBuiltinConfig[];
  // Longest configuration text read from a file, its last byte dropped when
  // the file is at least this long.
  static constexpr size_t kMaxConfigBytes = 32768;
  // Longest value taken from a line.
  static constexpr size_t kMaxValueChars = 16383;
  static constexpr uint32_t kDefaultMaxFileSize = 268435456;  // 256 MiB

  LogFilter() = default;

  // Reads the configuration file at `path` (resolved against the working or
  // preset directory) and applies it; with no path, or a file that cannot be
  // read or is empty, the default level becomes DEBUG and the built-in text
  // applies. Returns 0.
  int32_t Init(const char* path);

  // Applies a configuration text (the part of Init after reading).
  void ApplyConfig(const char* text);

  // If the id's level is negative, sets it to the module's level, or to the
  // default level for a module the table does not name.
  void UpdateLogLevel(SLogId& id) const;

  uint32_t LogMaxFileSize() const { return m_maxFileSize; }
  int32_t DefaultLevel() const { return m_defaultLevel; }

  // Returns 0; there is nothing to release before the table is deleted.
  int32_t Uninit() { return 0; }

  // Applies a level name ("off", "error", "warn", "info", "debug", "trace",
  // case and surrounding blanks ignored) to the default level; any other
  // value leaves it unchanged.
  void HandleDefaultLevel(const std::string& value);

  // Enters every non-empty, trimmed item of the comma-separated list with
  // `level`, replacing an earlier entry.
  void HandleSubLevel(int32_t level, const std::string& value);

  // Copies the value starting at `text` (blanks and tabs skipped, up to the
  // end of the line, at most `max` characters, trailing blanks and tabs
  // removed) into `out`, which must hold max + 1 bytes. Returns its length.
  static size_t ExtractString(const char* text, char* out, size_t max);

  // Reads the first run of decimal digits in `text` (at most 10 digits) into
  // *out. False, *out untouched, when there is no digit.
  static bool ExtractInt(const char* text, int64_t* out);

  // Position just after the first '=' of the line that starts at `text`, or
  // the line's end (carriage return, line feed or end of text).
  static const char* FindValue(const char* text);

 private:
  std::unordered_map<std::string, int32_t> m_levels;
  uint32_t m_maxFileSize = kDefaultMaxFileSize;
  int32_t m_defaultLevel = SLOG_LEVEL_NOLOG;
};

// Looks the id's module up in the process-wide table when the table exists
// (under the singleton's lock); does nothing without a table.
void log_filter_update_level(SLogId& id);
