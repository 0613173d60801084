// Checker: the calculation budget every data checker shares.
//
// Data in flight to the hash thread (buffers posted for hashing plus buffers
// of outstanding file reads) is counted per checker and for the whole
// process. The checkers may always hold the guarantee (setting
// "uint32_calculating_can_use" of domain "task", 16 MiB by default, read by
// the first checker constructed); beyond it they draw on half of what the
// shared buffer pool has free, and what they hold beyond the guarantee is
// reported to the task memory manager so that tasks see the pool shrink.
//
// Task thread only: the counters are plain process-wide values.
#pragma once

#include <cstdint>

class Checker {
 public:
  Checker();
  virtual ~Checker() = default;
  Checker(const Checker&) = delete;
  Checker& operator=(const Checker&) = delete;

  // Bytes posted for hashing or read for it, and bytes back or cancelled;
  // neither count goes below 0.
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

  static uint64_t m_guaranteeCalculatingCanUse;
  static uint64_t m_globalCalculatingInUse;

 private:
  bool NeedTryCalc(bool force) const;
  static void ReportShareUse();

  uint64_t m_calculatingSize = 0;
};
