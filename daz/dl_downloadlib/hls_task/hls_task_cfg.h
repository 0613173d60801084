// The resume file "hls.cfg" of an HLS task.
//
// It keeps the chosen variant bandwidth and the task's progress totals, so
// that a task created again in "continue" mode starts from them. The file is
// the Base64 text of one compact JSON object (a plain JSON file of older
// builds is read too) and is guarded by the task URL: a file written for
// another URL is not used. Writing goes through JsonHelper, which replaces
// the file atomically (temporary file, flush, rename) and creates it private
// to the user, since it carries the task URL.
//
// All calls come from the engine thread that runs the task.
#pragma once

#include <cstdint>
#include <string>
#include "utility/qj_errno.h"

extern const char* const CONFIG_NAME;
extern const char* const CONFIG_MAGIC;
extern const char* const CONFIG_SELECTED_BANDWIDTH;
extern const char* const CONFIG_SELECTED_FILE_COUNT;
extern const char* const CONFIG_DOWNLOADED_FILE_COUNT;
extern const char* const CONFIG_DOWNLOADED_DATA_SIZE;
extern const char* const CONFIG_DOWNLOADED_FILE_SIZE;
extern const char* const CONFIG_DOWNLOADED_DURATION;

// Error of LoadConfig when the file belongs to another task URL.
constexpr int32_t kHlsConfigMagicMismatch = QJ_ERR_FILE_CFG_MAGIC_ERROR;

// Implemented by the task: supplies and receives the saved totals.
class HLSConfigEvents {
 public:
  virtual ~HLSConfigEvents() = default;
  virtual void GetTaskSummaryInfo(uint64_t& bandwidth, uint64_t& selectedFileCount,
                                  uint64_t& downloadedFileCount, uint64_t& downloadedDataSize,
                                  uint64_t& downloadedFileSize, double& duration) = 0;
  virtual void SetTaskSummaryInfo(uint64_t bandwidth, uint64_t selectedFileCount,
                                  uint64_t downloadedFileCount, uint64_t downloadedDataSize,
                                  uint64_t downloadedFileSize, double duration) = 0;
};

class HLSTaskConfig {
 public:
  HLSTaskConfig() = default;

  // Remembers the task; taskDirectory ends with "/". With `discard` an
  // existing file is removed at once (result 0); otherwise an existing file
  // is loaded and the result is LoadConfig's.
  int32_t InitConfig(bool discard, uint32_t reportId, const std::string& taskUrl,
                     const std::string& taskDirectory, HLSConfigEvents* events);
  // 0 after handing the six totals to the events; the JsonHelper code or
  // kHlsConfigMagicMismatch otherwise, with nothing applied.
  int32_t LoadConfig();
  // 0, or the JsonHelper code; a failed save leaves the previous file whole.
  int32_t SaveConfig();
  // Removes the file when there is one.
  void DeleteConfig();

  const std::string& path() const { return m_path; }

  // Whether the file keeps the downloaded duration (the default). A host
  // library whose files have only the five totals turns it off; its files
  // then read with duration 0.
  static void SetKeepsDuration(bool keep);
  static bool KeepsDuration();

 private:
  uint32_t m_reportId = 0;
  std::string m_taskUrl;
  std::string m_path;
  HLSConfigEvents* m_events = nullptr;
};
