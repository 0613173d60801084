// dazBackupReader: walks the JSON text of a backup file record by record,
// without building the document. Each record of the "records" array that is
// an object is handed over as a small Json::Value holding only the members
// an import reads (scalars, and "group_subtask" as an array of such
// objects), so memory grows with the record being read, not with the file:
// a file's tree took some fifty times its text.
//
// The text is read as the engine's permissive JSON reader reads it:
// comments and trailing commas allowed, a UTF-8 byte-order mark skipped,
// anything after the document ignored, nesting deeper than kJsonMaxDepth
// refused. Where a key repeats, the last one counts, also for "records"
// and "group_subtask" (whose earlier records the reset callback drops).
#pragma once

#include <json/value.h>

#include <cstddef>
#include <functional>
#include <string>

class dazBackupReader {
 public:
  struct Callbacks {
    // A record; false stops the walk (the text then counts as unread).
    std::function<bool(const Json::Value& record)> onRecord;
    // A later "records" member replaces what an earlier one gave.
    std::function<void()> onReset;
  };
  enum class Result { kRead, kNotJson, kTooManyTasks, kStopped };

  // `maxTasks` bounds the records plus the group sub-tasks they list; past
  // it the walk stops with kTooManyTasks. They are counted as they are read:
  // a list that a later key replaces counts until it is replaced. version and platform are the
  // root's string members ("" when absent or not strings).
  static Result Read(const char* text, size_t length, size_t maxTasks, const Callbacks& callbacks,
                     std::string& version, std::string& platform);
};
