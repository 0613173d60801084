/*
 * Decides what becomes of bytes taken over from a data file whose config failed to load.
 * FrameworkFailedConfigLoad rewrites the loaded state so that the bytes on disk count as written,
 * and OnLoadCfg then turns the mode on; nothing here turns it off again. After that a write, a
 * stop or a new task size can each lead to the one drop routine, guarded by MayDrop. The mode
 * keeps only a flag and works directly on the ranges of the manager's DownloadFile.
 */
#include "Corvekit/framework/framework_try_fix_mode.h"

#include <algorithm>

#include "data_manager/task_index_info.h"
#include "utility/err_names.h"
#include "utility/slog.h"
#include "utility/qj_errno.h"

namespace corvekit {
namespace {

SLogId s_logId("P2spDataManager");

}  // namespace

void FrameworkTryFixMode::OnLoadCfg(int /*code*/, bool tryFix) {
  if (!tryFix) return;
  SLOG_INFO(s_logId, "[TFix]enter try fix mode ReportId=%u TaskId=%llu", m_manager.ReportId(),
            static_cast<unsigned long long>(m_manager.TaskId()));
  m_tryFix = true;
}

// With a BCID the taken-over blocks can still be verified, so they are kept. A missing index
// counts as having no BCID.
bool FrameworkTryFixMode::MayDrop() const {
  if (!m_tryFix) return false;
  TaskIndexInfo* index = m_manager.IndexInfo();
  return index == nullptr || index->BCID().empty();
}

void FrameworkTryFixMode::DropUntrustDataAtTryFixMode() {
  DownloadFile* file = m_manager.File();
  const uint64_t block = file->m_blockSize;
  // A size of ~0 means unknown. Without a size or a block size the rounding to blocks below has no
  // meaning, so nothing is dropped.
  if (file->m_fileSize == ~0ULL || block == 0) return;
  RangeQueue untrusted;
  file->m_rqWritten.SubTo(m_manager.OriginRanges(), untrusted);
  if (untrusted.RangeQueueSize() == 0) return;
  const uint64_t end = untrusted.Bound().end();
  // The logged number is the distance from the end of the untrusted data to the next block border:
  // with 256 KiB blocks and an end 4096 bytes into a block it is 258048.
  if (end % block != 0) {
    SLOG_INFO(s_logId, "[TFix]for task checker reason ReportId=%u TaskId=%llu justify=%llu",
              m_manager.ReportId(), static_cast<unsigned long long>(m_manager.TaskId()),
              static_cast<unsigned long long>(block - end % block));
  }
  SLOG_INFO(s_logId,
            "[TFix]part of writed will be DROPPED ReportId=%u TaskId=%llu writed=%s length=%llu",
            m_manager.ReportId(), static_cast<unsigned long long>(m_manager.TaskId()),
            RangeQueue::ToString(untrusted).c_str(),
            static_cast<unsigned long long>(untrusted.AllRangeLength()));
  // All three ranges lose the same bytes, so that none still claims data the others treat as
  // missing.
  file->m_rqWritten -= untrusted;
  file->m_rqReqWrite -= untrusted;
  file->m_rqSynced -= untrusted;
  // Verification works on whole blocks: a block the drop only cuts into is
  // no longer checked or hashed either, so that it is verified again once
  // its bytes are back.
  RangeQueue blocks;
  // Each range grows outwards to block borders, cut at the file size. With blocks of 100 and a
  // file of 380 bytes, 150 to 320 becomes 100 to 400 and then 100 to 380.
  for (const range& r : untrusted.Ranges()) {
    const uint64_t start = r.pos - r.pos % block;
    const uint64_t end = r.end() % block == 0 ? r.end() : r.end() - r.end() % block + block;
    blocks += range::from_to(start, std::min(end, file->m_fileSize));
  }
  file->m_rqCheckedBcid -= blocks;
  file->m_rqCheckedBT -= blocks;  // the reliable ranges are checked ∪ these
  file->m_rqCalcedBcid -= blocks;
  if (TaskChecker* checker = m_manager.TaskCheckerOf()) checker->CancelCalcRelevant(blocks);
}

void FrameworkTryFixMode::OnFileWrite() {
  if (!MayDrop()) return;
  DownloadFile* file = m_manager.File();
  const RangeQueue& written = file->m_rqWritten;
  // Full means a single range as long as the file; a file with a gap has at least two ranges or a
  // shorter one.
  if (written.RangeQueueSize() == 1 && written.Ranges(0).len == file->m_fileSize) {
    SLOG_INFO(s_logId, "[TFix]try drop when (case1) full write but can't check");
    DropUntrustDataAtTryFixMode();
  }
}

void FrameworkTryFixMode::OnStop() {
  if (!MayDrop()) return;
  SLOG_INFO(s_logId, "[TFix]try drop when (case2) try-fix task stop or pause.");
  DropUntrustDataAtTryFixMode();
}

// True tells the caller that the new size has been dealt with here, false leaves it to the usual
// handling.
bool FrameworkTryFixMode::OnSetTaskSize(uint64_t size) {
  TaskChecker* checker = m_manager.TaskCheckerOf();
  if (m_tryFix) {
    DownloadFile* file = m_manager.File();
    const RangeQueue& written = file->m_rqWritten;
    const uint64_t writtenEnd = written.RangeQueueSize() != 0 ? written.Bound().end() : 0;
    TaskIndexInfo* index = m_manager.IndexInfo();
    // MayDrop accepts a missing index, but this case also reads the query state and so needs one.
    // Example: 5000 bytes taken over and a new size of 4000.
    if (MayDrop() && index != nullptr && index->GetIndexQueryState() == 3 &&
        written.RangeQueueSize() != 0 && size < writtenEnd) {
      SLOG_INFO(s_logId, "[TFix]try drop when (case3) setfilesize less then writed0.");
      DropUntrustDataAtTryFixMode();
    } else if (written.RangeQueueSize() == 1 && size == writtenEnd) {
      SLOG_INFO(s_logId, "[TFix]direct finish task (case4) setfilesize equal writed0.");
      // Without a BCID this returns before any calculation is started; with one, the data stays
      // and goes on to TryToCalc.
      if (MayDrop()) {
        DropUntrustDataAtTryFixMode();
        return true;
      }
    }
    if (checker != nullptr) checker->TryToCalc(false);
    return true;
  }
  return false;  // the usual end: finish when complete, else calculate
}

// If the origin wrote the first block only, a range from the middle of block one to the middle of
// block two yields RCF_FILE, while block one alone yields 0.
uint32_t FrameworkTryFixMode::ErrorBlockExtraSource(const range& block) {
  // Part of a block the origin did not write in this run may be bytes
  // taken over from the data file.
  if (!m_tryFix || m_manager.OriginRanges().IsInnerRange(block)) return 0;
  SLOG_INFO(s_logId, "[TFix]Error block part from file load");
  return RCF_FILE;
}

std::unique_ptr<ITryFixMode> MakeFrameworkTryFixMode(P2spDataManager& manager) {
  return std::make_unique<FrameworkTryFixMode>(manager);
}

// False leaves the entity as it was loaded. True is also returned when the data file is not open,
// again with the entity unchanged.
bool FrameworkFailedConfigLoad(DownloadFile& file, int code, tagConfigEntity& e) {
  if (code == QJ_ERR_NO_MEMORY || code == QJ_ERR_OLD_CFG_OPEN || code == QJ_ERR_FILE_CFG_URL_CHANGE)
    return false;
  if (file.m_pDataFile == nullptr || !file.m_pDataFile->IsOpened()) return true;
  uint64_t disk = 0;
  file.m_pDataFile->FileSize(&disk);
  tagConfigEntity reset;
  reset.FileSize = ~0ULL;
  reset.Suffix = e.Suffix;
  reset.Url = e.Url;
  // A file of 5000 bytes gives the one range 0 to 5000. An empty file, or a size that was not
  // filled in, leaves the written ranges empty.
  if (disk > 0) reset.rqWrited = RangeQueue(range(0, disk));
  e = reset;
  return true;
}

}  // namespace corvekit
