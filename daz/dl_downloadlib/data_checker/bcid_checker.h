// BcidChecker: hashes the file's blocks, taking them from the data file's
// memory cache (or from a write just done, before its buffers go) while they
// are still there, in place, and reading the rest back from disk. Each digest goes to the task checker, which stores it in the
// download file and compares it with the hub's BCID.
//
// Limited mode hashes only blocks inside the limited ranges (widened to
// block borders); unless the BT switch ("bt_task_calc_bcid" of domain
// "task") is on, it then also skips the memory path.
#pragma once

#include <vector>

#include "data_checker/checker.h"
#include "utility/pal_fs.h"

class BcidChecker : public Checker {
 public:
  BcidChecker(DownloadFile* file, uint32_t reportId, ICheckerEvent* event);
  ~BcidChecker() override;

  void TryToCalc(bool force) override;
  void OnReadFileFinish(CompleteParam* param) override;
  void OnReadFileCancel(char* buffer, const range& r) override;

  void TryToCalcBcidFromMemory(bool force);
  // The blocks that a write of `count` buffers at [pos, pos+len) completed
  // or touched, hashed from those buffers (and the cache for the rest of a
  // block) during the write's completion, before the buffers are freed.
  void TryToCalcBcidFromWrite(const PAL_FS_WRITEV_INFO* items, uint32_t count, uint64_t pos,
                              uint64_t len);
  void TryToCalcBcidFromDisk(bool force);
  bool NeedBtTaskCalcBcid();
  bool CanCalcBcid() const;
  // The whole blocks inside r, and the file's short last block when r
  // reaches the file's end.
  void GetContainedBcidRanges(const range& r, std::vector<range>& out) const;
  void RequestReadFileForCalculating(const std::vector<range>& blocks);
  void SetLimitedBcidCheckRange(bool limited, const RangeQueue& ranges);
  // The limited flag; fills `out` only when limited.
  bool GetLimitedBcidCheckRange(RangeQueue& out) const;
  void NotifyError(int error);

 private:
  bool m_btSwitchRead = false;
  bool m_btSwitch = false;
  bool m_limited = false;
  RangeQueue m_rqLimited;
};
