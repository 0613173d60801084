// Play-cache marks. A play task stores its media in the cache folder the
// playback engine names, in a data file called after the media's GCID (the
// "g" of the play URL). Each launched media gets an empty mark ".v<gcid>"
// beside it, so media left behind by a process that died mid-play can be
// found and cleared by the next launch into that folder.
//
// The GCID comes from a URL the playback engine passes on, and the engine's
// clearing call deletes whole folders: marks are made, cleared and swept only
// for a GCID of exactly 40 hex digits, so nothing outside the cache folder is
// ever named.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvekit {

// Deletes a task's data file and its side files (the engine's
// QJClearTaskFile); tests pass a recording stand-in.
using ClearTaskFileFn = int32_t (*)(const char* path);

// The value of the query parameter "g", taken unchanged. A parameter
// without "=" hides the ones after it, as the engine's own reader does.
bool ParseUrlGcid(std::string_view url, std::string* gcid);

// True for exactly 40 hex digits: the only GCID a path is built from.
bool IsSafeGcid(std::string_view gcid);

// Creates (or empties) a file with mode 0644; 0 or the system error number.
int GenerateFile(const std::string& path);
// Deletes a file; 0 or the system error number.
int RemoveFile(const std::string& path);

// "<folder>/.v<gcid>" (no second "/" when the folder ends with one).
std::string MarkPath(const std::string& folder, const std::string& gcid);

// Marks the media of `url` in `folder`. Gives back the URL's GCID (empty
// when it has none) for the report, whether or not a mark was made.
std::string MakeVodFileMark(const std::string& folder, const std::string& url);

// Clears the media of `url` in `folder`: its data and side files through
// `clear`, then its mark.
void ClearVodTaskFile(const std::string& folder, const std::string& url, ClearTaskFileFn clear);

// At a launch into `folder` (one trailing "/" stripped): when it differs
// from the folder of the last sweep, clears every marked media whose data
// file is an empty regular file. Marks whose data file has bytes stay.
// Returns true when it swept.
bool TryCleanCachePath(const std::string& folder, ClearTaskFileFn clear);

// Forgets the folder of the last sweep (tests).
void ResetCleanCachePathForTest();

}  // namespace corvekit
