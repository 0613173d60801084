// BlockCacheFile: a stored file that stores nothing. Every operation answers
// at once with a fixed value and changes nothing: it is never open and always
// busy, so a download file given one never starts a write and never
// completes.
#pragma once

#include "data_manager/data_file.h"

class BlockCacheFile : public IDataFile {
 public:
  int reqOpen(int, int) override { return 0; }
  int SyncCloseFile() override { return 0; }
  int SyncTruncFile(uint64_t) override { return 0; }
  bool setSparse() override { return true; }
  uint64_t getFileDiskSize() override { return 0; }
  // The buffer stays with the caller.
  void cacheWrite(char*, uint64_t, uint64_t) override {}
  int reqWrite() override { return 0; }
  bool IsOpened() override { return false; }
  bool IsIOBusy() override { return true; }
  bool IsOnReqReading(const range&) override { return false; }
  int FileSize(uint64_t*) override { return -1; }
  void ClearReset() override {}
  void CancelIOAndData() override {}
  void CancelData(const range&) override {}
  void SetFileName(const std::string&) override {}
  void GetCacheRange(RangeQueue&) override {}
  RangeQueue getCacheData(char*, uint64_t, uint64_t) override { return RangeQueue(); }
  const std::string& GetLastSystemErrInfo() override { return EmptyText(); }
  RangeQueue tryDropCacheOverweight(const RangeQueue&, int64_t, int64_t, int) override {
    return RangeQueue();
  }
  void extraSaveCfg(Json::Value&) override {}
  void extraParseCfg(Json::Value&) override {}
  // The completion is never called.
  int64_t reqRead(char*, int64_t, int64_t, void (*)(CompleteParam*), void*) override { return 0; }
  void cancelRead(int64_t) override {}
  void clearAllRead() override {}
  virtual void preAllocFileSize(uint64_t) {}
};
