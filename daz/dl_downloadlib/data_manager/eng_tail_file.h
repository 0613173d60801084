// engTailFile: the ".tail" side file of a large download.
//
// Writes that fall into the last part of the file (the tail region, which a
// player needs early) go to a hidden side file instead of the data file, so
// that they are on disk before the main download reaches them. Once the main
// download passes the finish position the side file is merged into the data
// file (read back through the stored file in chunks of at most 2 MiB and
// handed to its write queue) and deleted.
//
// States: 0 initial, 1 deciding, 2 active, 3 merging, 4 merged, 5 failed,
// 6 not used for this download. Every failure (side file not openable, a
// write refused or failed, no memory, a merge read failed) enters state 5:
// what is still cached goes to the data file, the ranges only the side file
// held leave the owner's accepted ranges (they are fetched again), the side
// file is deleted and the object starts afresh in state 0.
//
// Main thread only. At most one side-file write and one merge read at a time.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "data_manager/asyn_file.h"
#include "data_manager/data_file.h"
#include "data_manager/data_file_owner.h"

class engTailFile : public IDataFileTail {
 public:
  enum EState {
    kInit = 0,
    kDeciding = 1,
    kActive = 2,
    kMerging = 3,
    kMerged = 4,
    kFailed = 5,
    kUnused = 6
  };

  engTailFile(DataFileOwner* downloadFile, DataFile* dataFile, uint64_t taskId, int reportId);
  ~engTailFile() override;

  bool check(int64_t pos, int64_t len) override;
  void cacheWrite(char* buf, uint64_t pos, uint64_t len) override;
  void reqWrite() override;
  void CancelData(const range& r) override;
  RangeQueue getCacheRange() override;
  RangeQueue getCacheData(char* buf, uint64_t pos, uint64_t len) override;
  void clear(bool removeFile) override;
  const RangeQueue& GetWritedRanges() const override { return m_rqWrited; }
  void SetWritedRanges(const RangeQueue& r) override { m_rqWrited = r; }
  int64_t GetTailPos() const override { return m_tailPos; }
  void SetTailPos(int64_t pos) override { m_tailPos = pos; }
  int64_t GetFinishPos() const override { return m_finishPos; }
  void SetFinishPos(int64_t pos) override { m_finishPos = pos; }

  void setState(EState s);
  void reqMerge();
  void handleFile();
  void respWrite(int result, TAG_FS_OPERATE_DATA* data);
  int handleMergeCache(RangeQueue& failed);
  void handleMergeFile();
  void handleMergeReadFile(CompleteParam* param);
  static void HandleMergeReadFile(CompleteParam* param);

  EState state() const { return m_state; }
  size_t cacheCount() const { return m_cache.size(); }

 private:
  struct Entry {
    char* buffer = nullptr;
    uint64_t pos = 0;
    uint64_t length = 0;
  };

  std::string sideFileName() const;
  void addStat(const char* key, int64_t value, int mode);
  // Copies [from, to) of an entry into a new cached entry at `from`.
  bool keepPart(const Entry& e, uint64_t from, uint64_t to);

  int64_t m_readMsgId = 0;
  char* m_readBuffer = nullptr;
  range m_readChunk;
  RangeQueue m_rqWrited;
  int64_t m_tailPos = -1;
  int64_t m_finishPos = -1;
  AsynFile* m_pAsynFile = nullptr;
  uint64_t m_writeMsgId = 0;
  int64_t m_writingPos = -1;
  std::map<int64_t, Entry> m_cache;
  EState m_state = kInit;
  uint64_t m_taskId;
  uint32_t m_reportId;
  DataFileOwner* m_pDownloadFile;
  DataFile* m_pDataFile;
};
