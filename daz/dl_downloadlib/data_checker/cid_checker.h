// CidChecker: reads the three CID samples of a file larger than 61440 bytes
// (20480 bytes each at 0, size / 3 and size - 20480) into one buffer and
// hashes them once the GCID is known. A smaller file's CID is its single
// block's digest, which the BCID checker already yields.
#pragma once

#include "data_checker/checker.h"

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

  void ReadThreeCidData();
  // Releases the sample buffer.
  void Reset();
  void NotifyError(int error);

 private:
  // The CID ends in failure: the other sample reads go, and the buffer.
  void Fail(int error);

  char* m_samples = nullptr;
};
