// Checker: one kind of content id computed over a download file, and the
// calculation budget every data checker shares.
//
// A checker posts buffers to the hash thread through its DataCalculator and
// reads blocks back from the download file for it; each outstanding piece of
// work is a CheckInfo in one of two maps (calculating: posted for hashing,
// reading: a file read under way). Results go to the ICheckerEvent (the task
// checker) as OnCheckerCalcFinish.
//
// Budget: data in flight to the hash thread (buffers posted for hashing plus
// buffers of outstanding file reads) is counted per checker and for the
// whole process. The checkers may always hold the guarantee (setting
// "uint32_calculating_can_use" of domain "task", 16 MiB by default, read by
// the first checker constructed); beyond it they draw on half of what the
// shared buffer pool has free, and what they hold beyond the guarantee is
// reported to the task memory manager so that tasks see the pool shrink.
//
// Task thread only: the counters are plain process-wide values.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data_checker/data_calculator.h"
#include "utility/range_queue.h"

class DownloadFile;
struct CompleteParam;

// Which id a checker computes; 4 (BT hash) has no checker here.
enum CHECKER_TYPE : uint32_t {
  kCheckerBcid = 1,
  kCheckerGcid = 2,
  kCheckerCid = 3,
  kCheckerBt = 4
};

// Origin of a calculation.
enum CheckKind : uint32_t {
  kCheckRead = 0,
  kCheckBlockFromMemory = 1,
  kCheckBlockFromDisk = 2,
  kCheckGcidInput = 3,
  kCheckCidSamples = 4,
};

// One outstanding calculation or file read.
struct CheckInfo {
  range r;
  char* buffer = nullptr;
  uint64_t length = 0;  // bytes counted against the budget
  uint32_t kind = kCheckRead;
};

class ICheckerEvent {
 public:
  // error 0, or the failure; an empty range and digest with a failure.
  virtual void OnCheckerCalcFinish(int error, uint32_t type, const range& r, uint64_t size,
                                   const std::string& digest) = 0;

 protected:
  ~ICheckerEvent() = default;
};

class Checker : public DataCalculatorEvent {
 public:
  Checker(DownloadFile* file = nullptr, uint32_t reportId = 0, ICheckerEvent* event = nullptr,
          uint32_t type = 0);
  // Cancels all work, then deletes the calculator.
  virtual ~Checker();
  Checker(const Checker&) = delete;
  Checker& operator=(const Checker&) = delete;

  void OnCalculatorCalcFinish(uint64_t msgId, int error, const char* data, uint32_t length,
                              const uint8_t* digest, uint32_t digestLength) override;
  // While anything is posted for hashing or being read.
  virtual bool IsChecking() const { return !m_calculating.empty() || !m_reading.empty(); }
  virtual void TryToCalc(bool force) = 0;
  virtual void CancelCalc();
  virtual void CancelCalcRelevant(const RangeQueue& ranges);
  virtual void OnReadFileFinish(CompleteParam* /*param*/) {}
  virtual void OnReadFileCancel(char* /*buffer*/, const range& /*r*/) {}

  // 0, 111041 for an empty request, or the calculator's error.
  int RequestCalc(uint32_t kind, const range& r, char* buffer, uint64_t length,
                  DataCalculator::BufferMode mode);
  // The same over parts of the download's data buffers, hashed in place.
  int RequestCalcParts(uint32_t kind, const range& r, const std::vector<DataBufferPart>& parts);
  // The read id (>= 0) or the download file's negative error.
  int RequestReadFile(char* buffer, const range& r);
  static void OnDownloadFileReadCallback(CompleteParam* param);
  void CancelCalc(uint64_t msgId);
  void CancelReadFile(int64_t readId);

  void GetPendingRanges(RangeQueue& out) const;
  void GetCalculatingRanges(RangeQueue& out) const;
  void GetReadingRanges(RangeQueue& out) const;
  void SubPendingRanges(RangeQueue& out) const;
  void SubCalculatingRanges(RangeQueue& out) const;
  void SubReadingRanges(RangeQueue& out) const;

  static const char* GetName(uint32_t type);

  // Budget. Bytes posted for hashing or read for it, and bytes back or
  // cancelled; neither count goes below 0.
  void AddCalculatingSize(uint64_t bytes);
  void SubCalculatingSize(uint64_t bytes);
  // Over the elastic limit while this checker itself holds bytes.
  bool IsCalculatingSizeOverMax() const;
  // guarantee + half the free shared pool (a pool below 2 bytes counts as 0).
  static uint64_t GetElasticCalculatingLimit();
  // Whether new work may start: above the elastic limit only when forced and
  // this checker holds nothing; otherwise when forced or while at most half
  // the elastic limit is in use.
  bool NeedTryCalcFromMomory(bool force) const;
  bool NeedTryCalcFromDisk(bool force) const;

  uint64_t calculatingSize() const { return m_calculatingSize; }
  size_t calculatingCount() const { return m_calculating.size(); }
  size_t readingCount() const { return m_reading.size(); }

  static uint64_t m_guaranteeCalculatingCanUse;
  static uint64_t m_globalCalculatingInUse;

 protected:
  void addStat(const char* key, int64_t value, int mode) const;
  // The file's size, or 0 while it is not set.
  uint64_t FileSize() const;

  DownloadFile* m_pFile;
  uint32_t m_reportId;
  ICheckerEvent* m_pEvent;
  uint32_t m_type;
  std::unique_ptr<DataCalculator> m_pCalculator;
  std::map<uint64_t, CheckInfo> m_calculating;
  std::map<uint64_t, CheckInfo> m_reading;

 private:
  bool NeedTryCalc(bool force) const;
  static void ReportShareUse();

  uint64_t m_calculatingSize = 0;
};
