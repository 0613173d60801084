// GcidChecker: hashes the finished BCID into the file's GCID, once every
// block is verified against the hub's BCID, or, when the hub's BCID cannot
// be compared, once every block is hashed.
#pragma once

#include "data_checker/checker.h"

class GcidChecker : public Checker {
 public:
  GcidChecker(DownloadFile* file, uint32_t reportId, ICheckerEvent* event);
  // The host build's form: ready once the verified blocks cover the file,
  // or once the hashed blocks do, unless `gcidAfterBcid` is set and the
  // blocks can still be verified against the hub's BCID (then the GCID
  // waits for those checks). Externally checked ranges play no part.
  GcidChecker(DownloadFile* file, uint32_t reportId, ICheckerEvent* event, bool gcidAfterBcid);
  ~GcidChecker() override;

  void TryToCalc(bool force) override;
  // Any change of data invalidates a whole-file id: cancels everything.
  void CancelCalcRelevant(const RangeQueue& ranges) override;
  bool CanCalcGcid();

 private:
  // -1: the engine's own rule; 0 / 1: the host build's, without / with
  // waiting for the BCID checks.
  int m_gcidAfterBcid = -1;
};
