// GcidChecker: hashes the finished BCID into the file's GCID, once every
// block is verified against the hub's BCID, or, when the hub's BCID cannot
// be compared, once every block is hashed.
#pragma once

#include "data_checker/checker.h"

class GcidChecker : public Checker {
 public:
  GcidChecker(DownloadFile* file, uint32_t reportId, ICheckerEvent* event);
  ~GcidChecker() override;

  void TryToCalc(bool force) override;
  // Any change of data invalidates a whole-file id: cancels everything.
  void CancelCalcRelevant(const RangeQueue& ranges) override;
  bool CanCalcGcid();
};
