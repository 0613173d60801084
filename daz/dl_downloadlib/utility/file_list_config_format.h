// The progress file of a task that downloads a list of files (the adaptive
// task's configuration file, the framework's ".sf.cfg"): one JSON object
// with the task's counters and one member "sub_file_info<i>" per completed
// file (its URL, size and full path), kept Base64-wrapped; a plain JSON
// file is read too. What each file adds (a check value, a content hash) and
// how it reads its entries stay with the file's own class.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <json/value.h>
#include "utility/qj_errno.h"

namespace file_list_config {

inline constexpr char kSelectedFileCount[] = "selected_file_count";
inline constexpr char kDownloadedFileCount[] = "downloaded_file_count";
inline constexpr char kDownloadedDataSize[] = "downloaded_data_size";
inline constexpr char kDownloadedFileSize[] = "downloaded_file_size";
inline constexpr char kMainKey[] = "main_key";
// Followed by the entry's index.
inline constexpr char kSubFileInfo[] = "sub_file_info";

// JsonHelper's "not JSON".
constexpr int kNotJson = QJ_ERR_CFG_RESOLVE;

// The task's counters as the file keeps them.
struct Counters {
  uint64_t selectedFileCount = 0;
  uint64_t downloadedFileCount = 0;
  uint64_t downloadedDataSize = 0;
  uint64_t downloadedFileSize = 0;
  uint32_t mainKey = 0;
};

// The five counters into `root`.
void WriteCounters(const Counters& c, Json::Value& root);
// The four 64-bit counters of `root` (0 where missing); the main key is the
// caller's to read.
void ReadCounts(const Json::Value& root, Counters& c);

// The entry of the file at `index` into `root`; answers it, for members of
// the caller's own.
Json::Value& WriteSubFile(Json::Value& root, size_t index, uint64_t size, const std::string& url,
                          const std::string& name);
// An entry's size (a negative one is 0), URL and full path ("" where missing).
void ReadSubFile(const Json::Value& sub, uint64_t& size, std::string& url, std::string& name);

// Loads `path` Base64-wrapped, else as plain JSON: 0 or JsonHelper's error.
int Load(const std::string& path, Json::Value& root);
// A path is given and something stands there.
bool FileExists(const std::string& path);

}  // namespace file_list_config
