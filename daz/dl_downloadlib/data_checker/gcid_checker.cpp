/*
 * Judges when the block digests held in the download file are final, then has that digest string
 * hashed into the GCID. A pass may ask as often as it likes: TryToCalc does nothing while a GCID
 * is known, a calculation runs or the blocks are not ready.
 */
#include "data_checker/gcid_checker.h"

#include "data_manager/download_file.h"
#include "utility/slog.h"

namespace {

SLogId s_logId("GcidChecker");

}  // namespace

GcidChecker::GcidChecker(DownloadFile* file, uint32_t reportId, ICheckerEvent* event)
    : Checker(file, reportId, event, kCheckerGcid) {
  m_pCalculator = std::make_unique<DataCalculator>(this);
}

GcidChecker::GcidChecker(DownloadFile* file, uint32_t reportId, ICheckerEvent* event,
                         bool gcidAfterBcid)
    : GcidChecker(file, reportId, event) {
  m_gcidAfterBcid = gcidAfterBcid ? 1 : 0;
}

GcidChecker::~GcidChecker() { CancelCalc(); }

bool GcidChecker::CanCalcGcid() {
  uint64_t S = FileSize();
  // True only for one unbroken run from 0 to the file's end, so an empty file never counts as
  // covered.
  auto whole = [S](const RangeQueue& q) {
    return S != 0 && q.RangeQueueSize() == 1 && q.Ranges(0).pos == 0 && q.Ranges(0).len == S;
  };
  if (whole(m_pFile->m_rqCheckedBcid)) return true;
  if (!whole(m_pFile->m_rqCalcedBcid)) return false;
  if (m_gcidAfterBcid >= 0) return !(m_gcidAfterBcid == 1 && m_pFile->CanCheckBcid());
  // Hashed throughout: final when it cannot be compared with the hub's.
  if (!m_pFile->m_externalCheck) return !m_pFile->CanCheckBcid();
  // Blocks checked by either means count together, but they must leave no gap between them.
  if (m_pFile->m_rqCheckedBT.RangeQueueSize() == 0) return false;
  RangeQueue both = m_pFile->m_rqCheckedBcid;
  both += m_pFile->m_rqCheckedBT;
  return whole(both);
}

void GcidChecker::TryToCalc(bool) {
  if (!m_pFile->m_realGcid.empty() || !CanCalcGcid() || IsChecking()) return;
  const std::string& bcid = m_pFile->m_calcedBcid;
  // The range counts bytes of the digest string, not of the file: three blocks of 20-byte digests
  // give range(0, 60).
  int ret = RequestCalc(kCheckGcidInput, range(0, bcid.size()), const_cast<char*>(bcid.data()),
                        bcid.size(), DataCalculator::kCopied);
  if (ret != 0) SLOG_ERROR(s_logId, "reportid: [%u] RequestCalc gcid failed:%d", m_reportId, ret);
}

void GcidChecker::CancelCalcRelevant(const RangeQueue&) { CancelCalc(); }
