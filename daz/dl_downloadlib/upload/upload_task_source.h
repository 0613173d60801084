// UploadTaskSource: the engine's tasks as the upload side sees them. The
// engine main thread installs the task manager's view while it runs; tests
// install their own.
#pragma once

#include <cstdint>
#include <string>

class IUploadTask;

class UploadTaskSource {
 public:
  virtual ~UploadTaskSource() = default;
  // The first task downloading or seeding the GCID (20 bytes), or null.
  virtual IUploadTask* GetTaskByGcid(const std::string& gcid) = 0;
  virtual uint32_t GetTaskCount() = 0;
  // Tasks that are not VOD tasks.
  virtual uint32_t GetDownloadTaskCount() = 0;
  virtual uint32_t GetVodFetchTaskCount() = 0;
  // The engine's current download speed (bytes per second).
  virtual uint64_t GetEngineDownloadSpeed() { return 0; }
  // The engine-wide upload limit in bytes per second, -1 unlimited.
  virtual int64_t GetEngineUploadLimit() { return -1; }

  static UploadTaskSource* Current() { return Slot(); }
  static void SetCurrent(UploadTaskSource* source) { Slot() = source; }

 private:
  static UploadTaskSource*& Slot() {
    static UploadTaskSource* source = nullptr;
    return source;
  }
};
