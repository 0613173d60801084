// AdaptiveTaskConfig: the adaptive task's configuration file.
//
// The file records which sub-files of an adaptive task are complete (size,
// URL, full path and content hash) and the task's counters, so that a task
// created again in continue mode skips the sub-files already on disk. It
// holds one compact JSON object, Base64-encoded as a whole; a file of plain
// JSON is read too. Saving replaces the file atomically (JsonHelper::Save),
// so a crash leaves the old or the new document, never a mixture.
//
// The configuration knows nothing of the task: it exchanges the content
// through AdaptiveConfigEvents, which the task implements.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

#include "utility/file_list_config_format.h"

class AdaptiveConfigEvents {
 public:
  // One completed sub-file.
  struct SubInfo {
    SubInfo(uint64_t s, const std::string& u, const std::string& n, const std::string& h)
        : size(s), url(u), name(n), hash(h) {}
    uint64_t size;
    std::string url;
    std::string name;  // the full path
    std::string hash;
  };
  // The counters, and the completed files.
  struct ConfigInfo : file_list_config::Counters {
    // Not owned: the task keeps the entries it hands out, and takes over
    // those it is handed (SetTaskConfigInfo).
    std::vector<SubInfo*> subInfos;
  };

  virtual void GetTaskConfigInfo(ConfigInfo& info) = 0;
  virtual void SetTaskConfigInfo(const ConfigInfo& info) = 0;
  // Whether a recorded sub-file must be deleted instead of reused.
  virtual bool NeedRemoveExistFile(const std::string& hash, const std::string& path) = 0;

 protected:
  ~AdaptiveConfigEvents() = default;
};

class AdaptiveTaskConfig {
 public:
  // With `remove` (every create mode but continue) an existing file is
  // deleted and 0 returned; without it an existing file is loaded (its
  // error is the answer), a missing one gives 0.
  int32_t InitConfig(bool remove, uint32_t reportId, const std::string& taskUrl,
                     const std::string& path, const std::string& name,
                     AdaptiveConfigEvents* events);
  // 0, or the JsonHelper error of a file that is neither Base64-wrapped nor
  // plain JSON.
  int32_t LoadConfig();
  // 0, or the JsonHelper error; the old file is then untouched.
  int32_t SaveConfig();
  void DeleteConfig();

  const std::string& GetConfigPath() const { return m_configPath; }

  // The document for a record, and the record for a document (the task
  // side is left out: entries to be removed are reported through `events`).
  static Json::Value ToJson(const AdaptiveConfigEvents::ConfigInfo& info);
  // Fills `info` (SubInfo entries newly allocated, owned by the caller)
  // from an object; false when `root` is no object.
  static bool FromJson(const Json::Value& root, AdaptiveConfigEvents* events,
                       AdaptiveConfigEvents::ConfigInfo& info);

 private:
  uint32_t m_reportId = 0;
  std::string m_taskUrl;
  std::string m_configPath;
  AdaptiveConfigEvents* m_events = nullptr;
};
