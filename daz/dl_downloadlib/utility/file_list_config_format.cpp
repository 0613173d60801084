/*
 * Converts between a file-list task's counters and entries and the JSON members that store them,
 * and loads such a file in either of its two encodings. The functions keep no state: the caller
 * owns the JSON root and passes it from call to call. Missing members read as zero or empty text,
 * so an incomplete file still gives usable values.
 */
#include "utility/file_list_config_format.h"

#include <sys/stat.h>

#include "utility/json_helper.h"
#include "utility/qj_errno.h"

namespace file_list_config {

namespace {

constexpr char kSubFileUrl[] = "sub_file_url";
constexpr char kSubFileSize[] = "sub_file_size";
constexpr char kSubFileName[] = "sub_file_name";
// JsonHelper's "Base64 decoding gave nothing".
constexpr int kBase64Failed = QJ_ERR_BASE64_PARSE_FAIL;

}  // namespace

void WriteCounters(const Counters& c, Json::Value& root) {
  root[kSelectedFileCount] = Json::UInt64(c.selectedFileCount);
  root[kDownloadedFileCount] = Json::UInt64(c.downloadedFileCount);
  root[kDownloadedDataSize] = Json::UInt64(c.downloadedDataSize);
  root[kDownloadedFileSize] = Json::UInt64(c.downloadedFileSize);
  root[kMainKey] = Json::UInt(c.mainKey);
}

void ReadCounts(const Json::Value& root, Counters& c) {
  c.selectedFileCount = JsonHelper::GetUInt64(root, kSelectedFileCount, 0);
  c.downloadedFileCount = JsonHelper::GetUInt64(root, kDownloadedFileCount, 0);
  c.downloadedDataSize = JsonHelper::GetUInt64(root, kDownloadedDataSize, 0);
  c.downloadedFileSize = JsonHelper::GetUInt64(root, kDownloadedFileSize, 0);
}

Json::Value& WriteSubFile(Json::Value& root, size_t index, uint64_t size, const std::string& url,
                          const std::string& name) {
  Json::Value sub(Json::objectValue);
  sub[kSubFileUrl] = url;
  sub[kSubFileSize] = Json::UInt64(size);
  sub[kSubFileName] = name;
  // Index 3 gives the member "sub_file_info3"; an entry already there is replaced. The returned
  // reference points into root, so it is good only while root keeps that member.
  Json::Value& entry = root[std::string(kSubFileInfo) + std::to_string(index)];
  entry = sub;
  return entry;
}

void ReadSubFile(const Json::Value& sub, uint64_t& size, std::string& url, std::string& name) {
  // Read as signed so that a stored -1 becomes 0 and not a huge unsigned size.
  const int64_t signedSize = JsonHelper::GetInt64(sub, kSubFileSize, 0);
  size = signedSize > 0 ? static_cast<uint64_t>(signedSize) : 0;
  url = JsonHelper::GetString(sub, kSubFileUrl, "");
  name = JsonHelper::GetString(sub, kSubFileName, "");
}

int Load(const std::string& path, Json::Value& root) {
  int ret = JsonHelper::Load(path, root, true);
  // Plain JSON can fail at the decoding or decode into something that is not JSON, so both errors
  // lead to a second try. Other errors are returned at once.
  if (ret == kBase64Failed || ret == kNotJson) ret = JsonHelper::Load(path, root, false);
  return ret;
}

bool FileExists(const std::string& path) {
  struct stat st;
  // stat follows links, so a dangling link counts as absent, while a folder counts as present.
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

}  // namespace file_list_config
