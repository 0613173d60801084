// CidChecker: gathers the three CID samples of a file larger than 61440
// bytes (20480 bytes each at 0, size / 3 and size - 20480) into one buffer
// and hashes them once the GCID is known. A smaller file's CID is its single
// block's digest, which the BCID checker already yields.
//
// The sample bytes come from the buffers of the writes that took them to
// disk, as those writes complete (the last write of a byte wins, as on
// disk); a sample not wholly seen that way (data of an earlier run, a write
// of a part without its buffer) is read back from the file. Cancelling
// forgets what was kept.
#pragma once

#include "data_checker/checker.h"
#include "utility/pal_fs.h"

class CidChecker : public Checker {
 public:
  static constexpr uint64_t kSampleLength = 20480;
  static constexpr uint64_t kSamplesLength = 3 * kSampleLength;

  CidChecker(DownloadFile* file, uint32_t reportId, ICheckerEvent* event);
  ~CidChecker() override;

  using Checker::CancelCalc;
  void TryToCalc(bool force) override;
  void CancelCalc() override;
  void CancelCalcRelevant(const RangeQueue& ranges) override;
  void OnReadFileFinish(CompleteParam* param) override;

  // A write of [pos, pos + len) reached the file from these buffers (their
  // lengths in file order; a null buffer stands for a part not at hand).
  // The sample bytes it covers are kept; a CID under way is cancelled.
  void OnFileWrite(const PAL_FS_WRITEV_INFO* items, uint32_t count, uint64_t pos, uint64_t len);

  // Reads back the samples not kept from writes, then hashes the three.
  void ReadThreeCidData();
  // Releases the sample buffer and forgets what it kept.
  void Reset();
  // Writes go unseen from now on: what was kept may no longer be on disk.
  void ForgetKept() { m_kept.Clear(); }
  // The file ranges of sample bytes kept from writes.
  const RangeQueue& keptSamples() const { return m_kept; }
  void NotifyError(int error);

 private:
  // The CID ends in failure: the other sample reads go, and the buffer.
  void Fail(int error);
  // The three samples of a file of `size` bytes, in buffer order.
  static void SampleRanges(uint64_t size, range out[3]);
  // Hands the full buffer to the calculator.
  void HashSamples();

  char* m_samples = nullptr;
  RangeQueue m_kept;
};
