/*
 * Moves a file's blocks from hashed to compared and its digests to the listener. Passes come from
 * the timer, from file writes, from finished calculations and from notices that have run; each
 * starts whatever the data allows by then. A finished block digest is stored in the download file,
 * and CompareBlocks sets it against the hub's and posts one notice per run of equal results. The
 * listener acts on a notice, and AfterNotice then carries on from the new state. The checked
 * ranges are read here but not updated, so progress depends on the listener recording them.
 */
#include "data_checker/p2sp_task_checker.h"

#include <cstring>

#include "data_manager/download_file.h"
#include "task_stat/task_stat_module.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/string_helper.h"

namespace {

SLogId s_logId("TaskChecker");

constexpr uint32_t kTimerInterval = 300;
constexpr uint64_t kWholeFileCidLimit = 61440;
}  // namespace

// --- TaskChecker ---

TaskChecker::TaskChecker(DownloadFile* file, ITaskCheckerEvent* event, uint32_t reportId)
    : m_pFile(file), m_pEvent(event), m_reportId(reportId) {}

TaskChecker::~TaskChecker() {
  // The timer's callback holds a bare pointer to this object, so it must not outlive it.
  CancelTimer();
  m_asynEvents.Clear();
}

void TaskChecker::Start() {
  TryToCalc(false);
  StartTimer();
}

void TaskChecker::StartTimer() {
  // Starting twice replaces the timer, so one checker never has two running; an id of 0 means
  // none.
  CancelTimer();
  if (QJTimer* timers = qj_get_thread_timer()) {
    m_timerId = timers->StartTimer(
        kTimerInterval, true,
        [](uint64_t, void* self, void*) { static_cast<TaskChecker*>(self)->OnTimer(); }, this,
        nullptr);
  }
}

void TaskChecker::CancelTimer() {
  if (m_timerId == 0) return;
  if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(m_timerId);
  m_timerId = 0;
}

void TaskChecker::OnTimer() {
  TryToCalc(true);
  TryToCheck();
}

void TaskChecker::Stop() {
  CancelTimer();
  CancelCalc();
  m_stopped = true;
  m_asynEvents.Clear();
}

void TaskChecker::ResetCheckInfo() {
  // Waiting notices name ranges of the old size and must not reach the listener after the reset.
  m_asynEvents.Clear();
  CancelCalc();
  m_pFile->ClearCheckInfo();
}

// --- P2spTaskChecker ---

P2spTaskChecker::P2spTaskChecker(DownloadFile* file, ITaskCheckerEvent* event, uint32_t reportId,
                                 bool needDataCalc)
    : TaskChecker(file, event, reportId), m_needDataCalc(needDataCalc) {
  if (m_needDataCalc) CreateCheckers();
}

P2spTaskChecker::P2spTaskChecker(DownloadFile* file, ITaskCheckerEvent* event, uint32_t reportId,
                                 bool gcidAfterBcid, bool withCheckers)
    : TaskChecker(file, event, reportId),
      m_needDataCalc(withCheckers),
      m_gcidAfterBcid(gcidAfterBcid ? 1 : 0) {
  if (m_needDataCalc) CreateCheckers();
}

P2spTaskChecker::~P2spTaskChecker() {
  if (m_needDataCalc) {
    m_bcid.reset();
    m_gcid.reset();
    m_cid.reset();
  }
}

void P2spTaskChecker::CreateCheckers() {
  // The three checkers are made together, so m_bcid stands for all of them elsewhere. Switching
  // calculation off and on again keeps the existing ones.
  if (m_bcid) return;
  m_bcid = std::make_unique<BcidChecker>(m_pFile, m_reportId, this);
  m_gcid = m_gcidAfterBcid < 0
               ? std::make_unique<GcidChecker>(m_pFile, m_reportId, this)
               : std::make_unique<GcidChecker>(m_pFile, m_reportId, this, m_gcidAfterBcid == 1);
  m_cid = std::make_unique<CidChecker>(m_pFile, m_reportId, this);
}

void P2spTaskChecker::SetNeedDataCalc(bool on) {
  m_needDataCalc = on;
  if (on) CreateCheckers();
}

void P2spTaskChecker::SetLimitedBcidCheckRange(bool limited, const RangeQueue& ranges) {
  if (m_bcid) m_bcid->SetLimitedBcidCheckRange(limited, ranges);
}

bool P2spTaskChecker::IsChecking() {
  return m_needDataCalc && m_bcid &&
         (m_bcid->IsChecking() || m_gcid->IsChecking() || m_cid->IsChecking());
}

void P2spTaskChecker::TryToCalc(bool force) {
  // A size of ~0 means it is not known yet, and without it neither the last block nor the whole
  // file can be told.
  if (!m_needDataCalc || !m_bcid || m_pFile->m_fileSize == ~0ULL || m_stopped) return;
  m_bcid->TryToCalc(force);
  m_gcid->TryToCalc(force);
  m_cid->TryToCalc(force);
}

void P2spTaskChecker::OnFileWrite(PAL_FS_WRITEV_INFO* items, uint32_t count, uint64_t pos,
                                  uint64_t len) {
  if (!m_needDataCalc || !m_bcid || m_stopped) return;
  // The written buffers are still there: their blocks are hashed from them
  // rather than read back from disk later.
  m_bcid->TryToCalcBcidFromWrite(items, count, pos, len);
  m_bcid->TryToCalcBcidFromMemory(false);
}

void P2spTaskChecker::TryToCheck() {
  if (m_needDataCalc) CheckBcidCorrect();
}

void P2spTaskChecker::CancelCalc() {
  if (!m_needDataCalc || !m_bcid) return;
  m_bcid->CancelCalc();
  m_gcid->CancelCalc();
  m_cid->CancelCalc();
}

void P2spTaskChecker::CancelCalcRelevant(const RangeQueue& ranges) {
  if (!m_needDataCalc || !m_bcid) return;
  m_bcid->CancelCalcRelevant(ranges);
  m_gcid->CancelCalcRelevant(ranges);
  m_cid->CancelCalcRelevant(ranges);
  // A waiting notice that touches the changed ranges is dropped whole, since its result was drawn
  // from the old data.
  m_asynEvents.Cancel([&ranges](IAsynEvent* event) {
    auto* notice = dynamic_cast<AsynNotifyCheckResult*>(event);
    return notice != nullptr && ranges.IsRangeRelevant(notice->Range());
  });
}

void P2spTaskChecker::OnCheckerCalcFinish(int error, uint32_t type, const range& r, uint64_t size,
                                          const std::string& digest) {
  // A failed calculation stores nothing and starts nothing here; its range stays unhashed, so a
  // later timer pass can take it up again.
  if (error != 0) {
    SLOG_ERROR(s_logId,
               "reportid: [%u] errorCode:%d, checkerType:%s fileRange:%s, dataSize:%llu, "
               "calcedResult:%s",
               m_reportId, error, Checker::GetName(type), r.to_string().c_str(),
               static_cast<unsigned long long>(size), StringHelper::ToHex(digest).c_str());
    return;
  }
  uint64_t S = m_pFile->m_fileSize;
  if (type == kCheckerBcid && S != ~0ULL && S <= kWholeFileCidLimit && r.pos == 0 && r.len == S) {
    // The single block of a small file is the whole file: its digest is the
    // CID as well.
    m_pEvent->OnCalcedCid(digest);
  }
  if (type == kCheckerCid) {
    m_pEvent->OnCalcedCid(digest);
  } else if (type == kCheckerGcid) {
    m_pEvent->OnCalcedGcid(digest);
  } else if (type == kCheckerBcid) {
    // The digest has to be stored first, because the comparison takes its work from the file's
    // hashed ranges.
    m_pFile->AddCalcedBcid(r, digest.data(), static_cast<unsigned>(digest.size()));
    CheckBcidCorrect();
  }
  TryToCalc(false);
}

void P2spTaskChecker::AfterNotice() {
  // Only the last waiting notice gets past this test, so blocks hashed in the meantime are
  // compared in one go.
  if (m_recheck && m_asynEvents.EventCount() == 0) {
    m_recheck = false;
    // Only what the notices just run did not cover.
    const RangeQueue noticed = m_noticed;
    // Without the skip, a block whose notice left it hashed but unchecked would be reported again
    // at once, and again after each notice. The timer's pass skips nothing and still looks at it.
    CompareBlocks(noticed);
  }
  TryToCalc(false);
}

void P2spTaskChecker::CheckBcidCorrect() { CompareBlocks(RangeQueue()); }

void P2spTaskChecker::CompareBlocks(const RangeQueue& skip) {
  if (!m_needDataCalc || !m_bcid || m_stopped || !m_pFile->CanCheckBcid()) return;
  // The blocks already noticed are not yet marked as checked, so comparing now would report them
  // twice. The flag makes AfterNotice catch up.
  if (m_asynEvents.EventCount() != 0) {
    m_recheck = true;
    return;
  }
  // What is left is hashed, inside the limit if one is set, not yet verified and not just
  // reported. With blocks 0 to 4 hashed and 0 and 1 verified, blocks 2 to 4 remain.
  RangeQueue work = m_pFile->m_rqCalcedBcid;
  RangeQueue limited;
  if (m_bcid->GetLimitedBcidCheckRange(limited)) work.Same(limited);
  work -= m_pFile->m_rqCheckedBcid;
  work -= skip;
  if (work.RangeQueueSize() == 0) return;
  m_noticed = work;
  if (auto* stat = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance()) {
    stat->AddTaskStatInfo(m_reportId, "CheckBcidCorrectCount", uint64_t{1}, 1);
  }
  const std::string& hub = m_pFile->GetShubBcid();
  const std::string& mine = m_pFile->m_calcedBcid;
  uint64_t B = m_pFile->m_blockSize;
  // Block 3's digest is bytes 60 to 79 of both strings. A digest missing from either string counts
  // as a mismatch.
  auto same = [&](uint64_t block) {
    uint64_t at = block * 20;
    return at + 20 <= hub.size() && at + 20 <= mine.size() &&
           std::memcmp(hub.data() + at, mine.data() + at, 20) == 0;
  };
  auto notify = [&](uint64_t from, uint64_t to, bool match) {
    m_asynEvents.BindEvent(
        new AsynNotifyCheckResult(this, m_pEvent, match ? 1 : 0, range::from_to(from, to)));
  };
  for (const range& r : work.Ranges()) {
    if (r.len == 0) continue;
    uint64_t first = r.pos / B;
    // Rounded up so that a short last block counts: a range of 5 * B - 100 bytes from 0 gives 5
    // blocks.
    uint64_t count = (r.len + B - 1) / B;
    uint64_t runStart = first;
    bool runMatch = same(first);
    for (uint64_t i = first + 1; i < first + count; ++i) {
      bool match = same(i);
      // A run is closed when the result changes. If blocks 2 and 3 of five differ from the hub's,
      // the notices are 0 to 2B matching, 2B to 4B not, and 4B to the end matching.
      if (match != runMatch) {
        notify(runStart * B, i * B, runMatch);
        runStart = i;
        runMatch = match;
      }
    }
    // The last run is still open after the loop. It ends at the range's own end, not at a block
    // multiple, so it never reaches past a short last block.
    notify(runStart * B, r.end(), runMatch);
  }
}
