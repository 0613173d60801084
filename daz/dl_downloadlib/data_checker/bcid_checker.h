// BcidChecker: hashes the file's blocks, taking them from the data file's
// memory cache (or from a write just done, before its buffers go) while they
// are still there, in place, and reading the rest back from disk. Each digest goes to the task
// checker, which stores it in the download file and compares it with the hub's BCID. A write that
// fills a block only in part leaves its buffers pinned for the block until the write that completes
// it, so such blocks are not read back either. A block whose writes come in
// file order, one after another, is hashed as it is written instead: each
// write's part continues the block's digest on the hash thread (see
// DataCalculator::ContinueParts), and the write that completes the block
// finishes it. Nothing waits in memory for the rest of the block then;
// parts written ahead of the block's digest (by another connection) are
// held, and join the digest when it reaches them.
//
// Limited mode hashes only blocks inside the limited ranges (widened to
// block borders); unless the BT switch ("bt_task_calc_bcid" of domain
// "task") is on, it then also skips the memory path.
#pragma once

#include <map>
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
  void OnCalculatorCalcFinish(uint64_t msgId, int error, const char* data, uint32_t length,
                              const uint8_t* digest, uint32_t digestLength) override;
  // Also while a piece of a block hashed as it is written is on the hash
  // thread.
  bool IsChecking() const override;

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
  void CancelCalc() override;
  void CancelCalcRelevant(const RangeQueue& ranges) override;

  // At most this many bytes of written buffers are held for blocks whose
  // rest has not been written yet, and only while what all checkers hold
  // together stays within half the task memory pool's shared pool; beyond,
  // such blocks are read back.
  static constexpr uint64_t kHeldLimit = 8ull << 20;

 private:
  // The written parts of a block, by file position, pinned until the write
  // that completes the block hashes them with its own buffers.
  using HeldParts = std::map<uint64_t, DataBufferPart>;
  void ReleaseHeld(std::map<uint64_t, HeldParts>::iterator it);

  // A block hashed as it is written: its bytes up to `next` are hashed, on
  // the hash thread or waiting (pinned) for the piece there, `job`, to be
  // answered.
  struct Running {
    range block;
    RunningSha1 sha;
    uint64_t next = 0;
    uint64_t job = 0;
    std::vector<DataBufferPart> waiting;
  };
  // Continues the block's digest with [in0, in1) of the write (its parts in
  // `mine`), and with the parts held for the block that follow on; false
  // when these are not the block's next bytes: later ones are for the
  // caller to hold (or, where it cannot, to give the digest up); on any
  // other the digest is given up here.
  bool ContinueBlock(const range& block, uint64_t in0, uint64_t in1,
                     const std::vector<DataBufferPart>& mine);
  // Posts the waiting parts; false (the block dropped) when that fails.
  bool PostRunning(std::map<uint64_t, Running>::iterator it, const range& block,
                   const std::vector<DataBufferPart>& parts);
  void DropRunning(std::map<uint64_t, Running>::iterator it);
  void DropRunning(uint64_t blockPos);

  std::map<uint64_t, HeldParts> m_held;        // by block start
  std::map<uint64_t, Running> m_running;       // by block start
  std::map<uint64_t, uint64_t> m_runningJobs;  // job -> block start
  uint64_t m_heldBytes = 0;
  bool m_btSwitchRead = false;
  bool m_btSwitch = false;
  bool m_limited = false;
  RangeQueue m_rqLimited;
};
