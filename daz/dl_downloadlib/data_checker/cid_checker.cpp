#include "data_checker/cid_checker.h"

#include <algorithm>
#include <cstring>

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
  m_kept.Clear();
}

void CidChecker::SampleRanges(uint64_t size, range out[3]) {
  out[0] = range(0, kSampleLength);
  out[1] = range(size / 3, kSampleLength);
  out[2] = range(size - kSampleLength, kSampleLength);
}

void CidChecker::TryToCalc(bool) {
  if (FileSize() <= kSamplesLength || m_pFile->m_realGcid.empty() || !m_pFile->m_realCid.empty() ||
      IsChecking()) {
    return;
  }
  ReadThreeCidData();
}

void CidChecker::OnFileWrite(const PAL_FS_WRITEV_INFO* items, uint32_t count, uint64_t pos,
                             uint64_t len) {
  const uint64_t S = FileSize();
  if (items == nullptr || len == 0 || S <= kSamplesLength || !m_pFile->m_realCid.empty()) return;
  range samples[3];
  SampleRanges(S, samples);
  const range written(pos, range::clamp_len(pos, len));
  bool touched = false;
  for (const range& r : samples)
    touched = touched || (r.pos < written.end() && written.pos < r.end());
  if (!touched) return;
  // The samples' data changed under a CID being read or hashed.
  if (IsChecking()) CancelCalc();
  if (m_samples == nullptr) {
    void* buf = nullptr;
    if (pal_malloc(kSamplesLength, &buf) != 0 || buf == nullptr) return;
    m_samples = static_cast<char*>(buf);
  }
  for (uint32_t k = 0; k < 3; ++k) {
    const range& r = samples[k];
    const uint64_t lo = std::max(r.pos, written.pos), hi = std::min(r.end(), written.end());
    if (lo >= hi) continue;
    // What this write covers is kept only where its buffer is at hand.
    m_kept -= range::from_to(lo, hi);
    uint64_t at = pos;
    for (uint32_t i = 0; i < count && at < hi; ++i) {
      const uint64_t end = at + items[i].length;
      const uint64_t a = std::max(lo, at), b = std::min(hi, end);
      if (a < b && items[i].buffer != nullptr) {
        std::memcpy(m_samples + k * kSampleLength + (a - r.pos), items[i].buffer + (a - at), b - a);
        m_kept += range::from_to(a, b);
      }
      at = end;
    }
  }
}

void CidChecker::ReadThreeCidData() {
  if (m_samples == nullptr) {
    void* buf = nullptr;
    if (pal_malloc(kSamplesLength, &buf) != 0 || buf == nullptr) return;
    m_samples = static_cast<char*>(buf);
    m_kept.Clear();
  }
  range samples[3];
  SampleRanges(FileSize(), samples);
  uint64_t offset = 0;
  for (const range& r : samples) {
    if (!m_pFile->m_rqReqWrite.IsContain(RangeQueue(r))) {
      SLOG_ERROR(s_logId,
                 "reportid: [%u] cid data not received, cidRange:%s, fileReceivedRanges:%s",
                 m_reportId, r.to_string().c_str(), m_pFile->m_rqReqWrite.ToStringLine().c_str());
      CancelCalc();
      return;
    }
    if (!m_kept.IsContain(RangeQueue(r))) {
      int ret = RequestReadFile(m_samples + offset, r);
      if (ret < 0) {
        SLOG_ERROR(s_logId, "reportid: [%u] RequestReadFile failed:%d, cidRange:%s", m_reportId,
                   ret, r.to_string().c_str());
        CancelCalc();
        return;
      }
    }
    offset += r.len;
  }
  if (m_reading.empty()) HashSamples();
}

void CidChecker::HashSamples() {
  // The buffer passes to the calculator, which releases it in every case.
  char* samples = m_samples;
  m_samples = nullptr;
  m_kept.Clear();
  int ret = RequestCalc(kCheckCidSamples, range(0, kSamplesLength), samples, kSamplesLength,
                        DataCalculator::kAdoptedMalloc);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "reportid: [%u] RequestCalc failed:%d", m_reportId, ret);
    NotifyError(ret);
  }
}

void CidChecker::Fail(int error) {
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
  HashSamples();
}

void CidChecker::CancelCalc() {
  Checker::CancelCalc();
  Reset();
}

void CidChecker::CancelCalcRelevant(const RangeQueue&) { CancelCalc(); }

void CidChecker::NotifyError(int error) {
  m_pEvent->OnCheckerCalcFinish(error, kCheckerCid, range(0, 0), 0, std::string());
}
