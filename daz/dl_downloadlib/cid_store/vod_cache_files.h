// File names and folder scan of the play (VOD) cache.
//
// A stash data file is named by its file's GCID in 40 hexadecimal digits
// (either case) and has no extension; its task configuration file lies
// beside it under the name the download file gives it. A folder scan pairs
// the two kinds by that pure name, deletes the unpaired halves at once and
// hands back the paired data paths.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

// Maps a data file's path to the path of its task configuration file ("" when
// there is none).
using ConfigNameFunction = std::function<std::string(const std::string& path)>;

// The configuration file kept beside the data file: dir + "." + name + ".js";
// "" for an empty path or one without a separator.
std::string HiddenConfigName(const std::string& path);

// Exactly 40 hexadecimal digits, either case.
bool IsValidStashFilePureName(const char* name, size_t length);
bool IsDataFile(const std::string& name);

// At least 4 characters, beginning with "." and ending with ".js".
bool IsCfgFile(const std::string& name);
// A configuration file name less its leading "." and cut at its next ".".
std::string CfgPureName(const std::string& name);

// Splits at the last "/" or "\": the directory keeps the separator. Without
// a separator both parts are empty.
void SplitStorePath(const std::string& path, std::string* dir, std::string* name);
// The name up to its first "." (the whole name without one).
std::string PureName(const std::string& name);

// Scans one folder (ending with its separator; "" does nothing): deletes a
// stash configuration file without its data file and a data file without its
// configuration file, whatever their age, and adds the folder + name of every
// pair to `out`. Only regular files count.
void FilterFile(const std::string& folder, std::set<std::string>& out,
                const ConfigNameFunction& config_name);
