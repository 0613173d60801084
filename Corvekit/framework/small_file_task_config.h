// SmallFileTaskConfig: the progress file of a small-file task.
//
// The file ".sf.cfg" in the task's folder records which files of the list
// are complete (size, URL, full path), the task's counters and its
// statistics key, so that the task created again in continue mode skips
// what is already on disk. Its content is one compact JSON object,
// Base64-encoded as a whole; a file of plain JSON is read too. The member
// "task_url" is the file's check value: a file written by a task with
// another file list is refused (111131). Saving replaces the file atomically
// (JsonHelper::Save), so a crash leaves the old or the new file.
//
// The configuration knows nothing of the task: it exchanges the content
// through SmallFileConfigEvents, which the task implements. Engine main
// thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

#include "utility/file_list_config_format.h"
#include "utility/qj_errno.h"

namespace corvekit {

class SmallFileConfigEvents {
 public:
  // One completed file.
  struct SubInfo {
    SubInfo(uint64_t s, const std::string& u, const std::string& n) : size(s), url(u), name(n) {}
    uint64_t size;
    std::string url;
    std::string name;  // the full path
  };
  // The counters, and the completed files.
  struct ConfigInfo : file_list_config::Counters {
    // Handed out: owned by the task. Handed in: the task takes them over.
    std::vector<SubInfo*> subInfos;
  };

  virtual void GetTaskConfigInfo(ConfigInfo& info) = 0;
  virtual void SetTaskConfigInfo(const ConfigInfo& info) = 0;

 protected:
  ~SmallFileConfigEvents() = default;
};

class SmallFileTaskConfig {
 public:
  static const char* const CONFIG_NAME;
  // The error of a file that belongs to another task.
  static constexpr int32_t kMagicError = QJ_ERR_FILE_CFG_MAGIC_ERROR;

  // `deleteOld` (every create mode but continue) removes an existing file
  // and answers 0; otherwise an existing file is loaded (its error is the
  // answer) and a missing one gives 0. Without a folder there is no file:
  // loading and saving do nothing.
  int32_t InitConfig(bool deleteOld, uint32_t reportId, const std::string& taskUrl,
                     const std::string& folder, SmallFileConfigEvents* events);
  // 0, a JsonHelper load error, or 111131.
  int32_t LoadConfig();
  // 0 or the JsonHelper save error (the old file is then untouched).
  int32_t SaveConfig();
  void DeleteConfig();

  const std::string& GetConfigPath() const { return m_path; }

  // The document of a record (members "sub_file_info0", "sub_file_info1",
  // ... in list order).
  static Json::Value ToJson(const std::string& taskUrl,
                            const SmallFileConfigEvents::ConfigInfo& info);
  // Fills `info` (SubInfo entries newly allocated, owned by the caller)
  // from an object; false when `root` is no object.
  static bool FromJson(const Json::Value& root, SmallFileConfigEvents::ConfigInfo& info);

 private:
  uint32_t m_reportId = 0;
  std::string m_taskUrl;
  std::string m_path;
  SmallFileConfigEvents* m_events = nullptr;
};

}  // namespace corvekit
