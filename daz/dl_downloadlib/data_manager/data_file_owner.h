// What a stored data file needs of the download file that owns it and of
// its tail file, as two narrow interfaces.
//
// DataFileOwner holds the owner's state the stored file reads (data-file
// mode, task and report ids, size, block size, accepted and written ranges)
// and the calls through which the stored file reports opens, writes and
// dropped cache ranges and borrows data buffers. IDataFileTail is the tail
// file as the stored file routes writes to it, consults it on reads, cancels
// data in it and saves its state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "utility/pal_fs.h"
#include "utility/range_queue.h"

class DataFile;

class IDataFileTail {
 public:
  virtual ~IDataFileTail() = default;
  // Whether a received piece belongs to the tail file.
  virtual bool check(int64_t pos, int64_t len) = 0;
  // Takes the buffer over.
  virtual void cacheWrite(char* buf, uint64_t pos, uint64_t len) = 0;
  virtual void reqWrite() = 0;
  virtual void CancelData(const range& r) = 0;
  virtual RangeQueue getCacheRange() = 0;
  virtual RangeQueue getCacheData(char* buf, uint64_t pos, uint64_t len) = 0;
  virtual void clear(bool removeFile) = 0;
  // Ranges of the data file whose bytes are on disk in the tail file.
  virtual const RangeQueue& GetWritedRanges() const = 0;
  virtual void SetWritedRanges(const RangeQueue& ranges) = 0;
  // First data-file byte the tail file holds at its offset 0 (-1 unset).
  virtual int64_t GetTailPos() const = 0;
  virtual void SetTailPos(int64_t pos) = 0;
  virtual int64_t GetFinishPos() const = 0;
  virtual void SetFinishPos(int64_t pos) = 0;
};

class DataFileOwner {
 public:
  virtual ~DataFileOwner() = default;

  // 0 a data file, 1 a data file without tail, 2 no data file (memory only).
  uint32_t m_dataFileMode = 0;
  uint64_t m_taskId = 0;
  uint32_t m_reportId = 0;
  uint64_t m_fileSize = ~0ULL;  // all ones while unknown
  uint64_t m_blockSize = 0;
  RangeQueue m_rqReqWrite;  // every range accepted from the network
  RangeQueue m_rqWritten;   // ranges on disk

  // An asynchronous open finished: 0 opened, 1 failed.
  virtual void respOpenDataFile(int result, std::string sysErr) = 0;
  // A disk write finished: 0, 2 disk full, 1 other failure. The items are the
  // written buffers, valid during the call only.
  virtual void respDataFileWrite(int result, PAL_FS_WRITEV_INFO* items, unsigned count,
                                 uint64_t pos, uint64_t len, std::string sysErr) = 0;
  // Ranges dropped from the stored file's memory cache.
  virtual void dropRangeOnlyFromDataFile(const range& r) = 0;
  virtual void dropRangeOnlyFromDataFile(const RangeQueue& q) = 0;
  // The current data file name (a reader opens it).
  virtual std::string getDataFileName() const = 0;
  // Saves the task config: at once with `now`, else when the owner's
  // throttle allows.
  virtual void saveCfg(bool /*now*/) {}
  // The tail file of a stored file, or null when the owner has none.
  virtual std::unique_ptr<IDataFileTail> CreateTailFile(DataFile* /*dataFile*/) { return nullptr; }

  // Data buffers from the thread's task memory pool, accounted to m_taskId.
  virtual int32_t AllocMemory(char** out, unsigned len, int flag, const char* file, int line);
  virtual void FreeMemory(char* buffer);

  // dir + "." + name + ".tail"; empty for an empty path or one without a
  // separator.
  static std::string GetTailFileName(const std::string& path);
  // path + ".tail", the older name; empty for an empty path.
  static std::string GetTailFileNameWithoutDot(const std::string& path);
};
