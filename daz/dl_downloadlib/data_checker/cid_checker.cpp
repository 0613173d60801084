/*
 * Reads three samples of the file into one buffer and posts them as a single hash job. TryToCalc
 * starts the reads, and the completion that leaves no read outstanding posts the job, whose result
 * goes to m_pEvent through the base class. The buffer belongs to m_samples until the calculator
 * adopts it.
 */
#include "data_checker/cid_checker.h"

#include "data_manager/download_file.h"
#include "utility/mempool.h"
#include "utility/slog.h"
#include "utility/qj_errno.h"

namespace {

SLogId s_logId("CidChecker");

}  // namespace

CidChecker::CidChecker(DownloadFile* file, uint32_t reportId, ICheckerEvent* event)
    : Checker(file, reportId, event, kCheckerCid) {
  m_pCalculator = std::make_unique<DataCalculator>(this);
}

CidChecker::~CidChecker() { CancelCalc(); }

void CidChecker::Reset() {
  pal_free(m_samples);
  m_samples = nullptr;
}

void CidChecker::TryToCalc(bool) {
  // An unknown size counts as 0 and stops here too. IsChecking keeps a second start from replacing
  // the buffer under running reads.
  if (FileSize() <= kSamplesLength || m_pFile->m_realGcid.empty() || !m_pFile->m_realCid.empty() ||
      IsChecking()) {
    return;
  }
  ReadThreeCidData();
}

void CidChecker::ReadThreeCidData() {
  void* buf = nullptr;
  if (pal_malloc(kSamplesLength, &buf) != 0 || buf == nullptr) return;
  Reset();
  m_samples = static_cast<char*>(buf);
  uint64_t S = FileSize();
  // Above 61440 bytes the samples cannot overlap, so their lengths add up to the buffer's size.
  // For S = 90000 they start at 0, 30000 and 69520.
  RangeQueue samples;
  samples += range(0, kSampleLength);
  samples += range(S / 3, kSampleLength);
  samples += range(S - kSampleLength, kSampleLength);
  uint64_t offset = 0;
  for (const range& r : samples.Ranges()) {
    if (!m_pFile->m_rqReqWrite.IsContain(RangeQueue(r))) {
      SLOG_ERROR(s_logId,
                 "reportid: [%u] cid data not received, cidRange:%s, fileReceivedRanges:%s",
                 m_reportId, r.to_string().c_str(), m_pFile->m_rqReqWrite.ToStringLine().c_str());
      // Takes back the reads already requested. No error is reported, so a later TryToCalc can
      // start again.
      CancelCalc();
      return;
    }
    int ret = RequestReadFile(m_samples + offset, r);
    if (ret < 0) {
      SLOG_ERROR(s_logId, "reportid: [%u] RequestReadFile failed:%d, cidRange:%s", m_reportId, ret,
                 r.to_string().c_str());
      CancelCalc();
      return;
    }
    offset += r.len;
  }
}

void CidChecker::Fail(int error) {
  // Cancelling comes first, or the last remaining read would post samples with a gap.
  CancelCalc();
  NotifyError(error);
}

void CidChecker::OnReadFileFinish(CompleteParam* param) {
  range want(static_cast<uint64_t>(param->pos), static_cast<uint64_t>(param->len));
  if (param->result != 0 || param->gotRanges.RangeQueueSize() == 0) {
    SLOG_ERROR(s_logId, "reportid: [%u] OnReadFileFinish errno:%d, ", m_reportId, param->result);
    Fail(QJ_ERR_CHECK_READ_FAILED);
    return;
  }
  if (param->gotRanges.Ranges(0) != want) {
    SLOG_ERROR(s_logId,
               "reportid: [%u] OnReadFileFinish with partial data, req:(%llu,%llu), real:%s",
               m_reportId, static_cast<unsigned long long>(want.pos),
               static_cast<unsigned long long>(want.len), param->gotRanges.ToStringLine().c_str());
    Fail(QJ_ERR_CHECK_READ_FAILED);
    return;
  }
  if (!m_reading.empty()) return;
  // The buffer passes to the calculator, which releases it in every case.
  char* samples = m_samples;
  // Cleared so that a later Reset does not free the adopted buffer. The range posted below is
  // nominal, not the samples' file positions.
  m_samples = nullptr;
  int ret = RequestCalc(kCheckCidSamples, range(0, kSamplesLength), samples, kSamplesLength,
                        DataCalculator::kAdoptedMalloc);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "reportid: [%u] RequestCalc failed:%d", m_reportId, ret);
    NotifyError(ret);
  }
}

void CidChecker::CancelCalc() {
  // The reads write into m_samples, so they are cancelled before it is freed.
  Checker::CancelCalc();
  Reset();
}

// The digest needs all three samples, so the ranges are ignored and everything is dropped.
void CidChecker::CancelCalcRelevant(const RangeQueue&) { CancelCalc(); }

void CidChecker::NotifyError(int error) {
  m_pEvent->OnCheckerCalcFinish(error, kCheckerCid, range(0, 0), 0, std::string());
}
