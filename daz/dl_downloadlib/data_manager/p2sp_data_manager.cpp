/*
 * Sits between the sources that deliver data, the DownloadFile that stores it, the checker that
 * verifies it and the consumers that play it. CommitWriteOperator passes a buffer to the file and
 * records which source the accepted bytes came from; OnFileWrite later reports them on disk to the
 * checker, whose results return through OnCheckBcidResult and the OnCalced methods. A failed block
 * leaves the accepted ranges and so shows up again as uncompleted. The source records let data of
 * a distrusted source be dropped later. Init must run before checking can take place, and Uninit
 * ends the checker ahead of the file.
 */
#include "data_manager/p2sp_data_manager.h"

#include <algorithm>

#include "data_manager/vod_dispatch_define.h"
#include "resource/resource.h"
#include "utility/setting.h"
#include "utility/speed_manager.h"
#include "data_manager/task_url_quick_info.h"
#include "task_stat/task_stat_module.h"
#include "utility/pal_number_hex.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace {

SLogId s_logId("P2spDataManager");
// All bits set marks a size that is not known; GetUncompleteRangeQueue treats it like 0.
constexpr uint64_t kUnsetSize = ~0ULL;
TryFixModeFactory s_tryFixFactory = nullptr;

}  // namespace

namespace {
// A negative value selects the checker's constructor without this argument; otherwise 1 passes
// true and other values pass false. It is read when Init creates the checker, so a later change
// does not reach a running one.
int s_gcidAfterBcidForm = -1;
}  // namespace

void P2spDataManager::SetGcidAfterBcidForm(int form) { s_gcidAfterBcidForm = form; }

// Constructors read the factory, so it has to be set before the managers that are to use it.
void P2spDataManager::SetTryFixModeFactory(TryFixModeFactory factory) { s_tryFixFactory = factory; }

P2spDataManager::P2spDataManager(IDataManagerEvent* event, uint64_t taskId, uint32_t reportId,
                                 SpeedCalculator& speed, TaskIndexInfo* indexInfo)
    : m_event(event),
      m_taskId(taskId),
      m_reportId(reportId),
      m_file(new DownloadFile(taskId, static_cast<int>(reportId), this, indexInfo)),
      m_ownsFile(true),
      m_consumers(1, nullptr),
      m_speed(speed),
      m_indexInfo(indexInfo) {
  // Stays true when there is no Setting instance.
  bool needDataCalc = true;
  if (const Setting* setting = SingletonEx<Setting>::GetInstance()) {
    needDataCalc = setting->GetBool("task", "bool_need_data_calc", true);
    m_originCheckMaxBlocks =
        setting->GetUInt32("download_play", "uint32_origin_check_max_block_count", 0);
  }
  m_needDataCalc = needDataCalc;
  m_file->SetNeedDataCalc(needDataCalc);
  if (s_tryFixFactory != nullptr) m_tryFix = s_tryFixFactory(*this);
}

// Works on a file that belongs to someone else: Uninit leaves it alone, and neither the settings
// nor the file's calculation flag are touched.
P2spDataManager::P2spDataManager(IDataManagerEvent* event, uint64_t taskId, uint32_t reportId,
                                 SpeedCalculator& speed, DownloadFile* file)
    : m_event(event),
      m_taskId(taskId),
      m_reportId(reportId),
      m_file(file),
      m_ownsFile(false),
      m_consumers(1, nullptr),
      m_speed(speed),
      m_indexInfo(nullptr) {
  if (s_tryFixFactory != nullptr) m_tryFix = s_tryFixFactory(*this);
}

P2spDataManager::~P2spDataManager() {
  // The file and the checker normally went in Uninit; a manager dropped
  // without it must not leak them nor leave the checker pointing at a
  // freed file.
  Uninit();
}

void P2spDataManager::Init() {
  CreateTaskCheckerAndStart();
  VodDispatchDefine::shared().loadFromSetting();
}

// May run twice, first by the owner and again from the destructor. The checker goes first because
// it was given m_file and must not outlive it. Afterwards an owned file is gone, and methods that
// use m_file must not be called.
void P2spDataManager::Uninit() {
  if (m_checker != nullptr) {
    m_checker->Stop();
    delete m_checker;
    m_checker = nullptr;
  }
  if (m_ownsFile && m_file != nullptr) {
    delete m_file;
    m_file = nullptr;
    m_ownsFile = false;
  }
}

void P2spDataManager::CreateTaskCheckerAndStart() {
  auto* checker =
      s_gcidAfterBcidForm < 0
          ? new P2spTaskChecker(m_file, this, m_reportId, m_needDataCalc)
          : new P2spTaskChecker(m_file, this, m_reportId, s_gcidAfterBcidForm == 1, m_needDataCalc);
  // Stored before Start, so that a callback into this manager already finds the checker.
  m_checker = checker;
  checker->Start();
}

// --- Statistics ---

void P2spDataManager::StatSet(const char* key, const std::string& value) {
  if (auto* stat = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance())
    stat->AddTaskStatInfo(m_reportId, key, value);
}

void P2spDataManager::StatAdd(const char* key, int64_t value) {
  if (auto* stat = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance())
    stat->AddTaskStatInfo(m_reportId, key, value, 1);
}

void P2spDataManager::StatSetNum(const char* key, int64_t value) {
  if (auto* stat = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance())
    stat->AddTaskStatInfo(m_reportId, key, value, 0);
}

// --- Ranges ---

int P2spDataManager::GetUncompleteRangeQueue(RangeQueue& out) {
  out.Clear();
  uint64_t size = m_file->m_fileSize;
  if (size == 0 || size == kUnsetSize) {
    StatSet("FileSizeInvalid", "1");
    return 0;
  }
  RangeQueue(range(0, size)).SubTo(m_file->m_rqReqWrite, out);
  return 0;
}

int P2spDataManager::GetRecvedRangeQueue(RangeQueue& out) {
  out = m_file->m_rqReqWrite;
  return 0;
}

int P2spDataManager::GetWritedRangeQueue(RangeQueue& out) {
  m_file->GetWritedRangeInfo(out);
  return 0;
}

int P2spDataManager::GetCheckedRangeQueue(RangeQueue& out) {
  // Verified by either way counts: the union of both sets is returned.
  m_file->m_rqCheckedBcid.AddTo(m_file->m_rqCheckedBT, out);
  return 0;
}

int P2spDataManager::GetDownFileForRead(DownloadFile*& out) {
  out = m_file;
  return 0;
}

bool P2spDataManager::IsDataAllRecved() const {
  const RangeQueue& got = m_file->m_rqReqWrite;
  // One range of the full length means no gaps. An empty queue, as for a file of size 0, gives
  // false.
  return got.RangeQueueSize() == 1 && got.Ranges(0).len == m_file->m_fileSize;
}

// --- The write path ---

int P2spDataManager::CommitWriteOperator(IResource* res, char** buf, uint64_t pos, uint64_t len) {
  // Counted first: the speed figures measure what arrived, used or not.
  m_speed.AddBytes(len, 0);
  if (auto* speed = SingletonEx<SpeedManager>::GetInstance()) speed->AddDownloadBytes(len);
  RangeQueue accepted;
  // A refused write is credited to no source and not announced to consumers.
  if (m_file->reqWrite(buf, pos, len, accepted) != 0) return 0;
  if (res != nullptr) {
    if (res->m_resComeFrom == RCF_ORIGIN) {
      // Only the accepted part is credited, so AbandonRecvedData does not later remove bytes that
      // came from another source. Origin data shares one queue, the other resources have one each.
      m_originRanges += accepted;
      m_lastOriginRes = res;
    } else {
      m_resourceRanges[res] += accepted;
    }
  }
  const range got(pos, len);
  // This walks the list itself and not a copy, so a consumer must not add or remove itself while
  // being told.
  for (IDataConsumer* consumer : m_consumers) {
    if (consumer != nullptr) consumer->NoticeNewData(got);
  }
  tryDropCacheOverweight();
  return 0;
}

// --- Checker results ---

void P2spDataManager::OnCheckBcidResult(const range& r, int result) {
  if (result == 1) {
    m_file->m_rqCheckedBcid += r;
    m_file->onCheckResult();
    OnCheck3CidBcid(true);
    return;
  }
  SLOG_ERROR(s_logId, "OnCheckBcidResult error,ReportId=%u,TaskId=%llu,result=%d,checkedRange=%s",
             m_reportId, static_cast<unsigned long long>(m_taskId), result, r.to_string().c_str());
  StatAdd("CheckErrorNum", 1);
  m_file->m_rqCalcedBcid -= r;
  m_file->m_rqCheckedBcid -= r;
  RangeQueue pieces(r);
  if (m_file->m_rqCheckedBT.RangeQueueSize() != 0) pieces -= m_file->m_rqCheckedBT;
  for (const range& p : pieces.Ranges()) {
    // Removed from both sets, so the bytes count as neither on disk nor accepted and are fetched
    // again. This is done before HandleCheckBlockError looks at the piece.
    m_file->m_rqWritten -= p;
    m_file->m_rqReqWrite -= p;
    HandleCheckBlockError(p);
  }
  m_file->onCheckResult();
  OnCheck3CidBcid(false);
}

void P2spDataManager::OnCalcedCid(const std::string& cid) {
  SLOG_INFO(s_logId, "calced cid sucess,ReportId=%u,TaskId=%llu,cid=%s", m_reportId,
            static_cast<unsigned long long>(m_taskId), cid_to_hex_string(cid).c_str());
  m_file->m_realCid = cid;
  StatSet("RealCid", cid_to_hex_string(cid));
  // The last missing piece may be this value and not a write, so completion is tested here as well
  // as in OnCalcedGcid.
  if (m_file->IsDownloadComplete()) {
    SLOG_INFO(s_logId, "task is finished.trigger is P2spDataManagerOnCalcedCid");
    m_file->SetDownloadFinished();
  }
}

void P2spDataManager::OnCalcedGcid(const std::string& gcid) {
  m_file->m_realGcid = gcid;
  StatSet("RealGcid", cid_to_hex_string(gcid));
  if (m_file->IsDownloadComplete()) {
    SLOG_INFO(s_logId, "task is finished.trigger is P2spDataManagerOnCalcedGcid");
    m_file->SetDownloadFinished();
  }
}

// Called once data has been written. The event and the checker hear of it before the consumers do.
void P2spDataManager::OnFileWrite(PAL_FS_WRITEV_INFO* items, unsigned count, uint64_t pos,
                                  uint64_t len) {
  if (m_tryFix) m_tryFix->OnFileWrite();
  if (m_event != nullptr) m_event->onFileWrite(m_file->m_rqWritten);
  if (m_checker != nullptr) m_checker->OnFileWrite(items, count, pos, len);
  // Clamped so that pos plus len cannot run past the end of the number range.
  const range written(pos, range::clamp_len(pos, len));
  for (IDataConsumer* consumer : LiveConsumers()) consumer->NoticeDataWritten(written);
}

// --- The end of the file ---

std::vector<IDataConsumer*> P2spDataManager::LiveConsumers() const {
  std::vector<IDataConsumer*> out;
  for (IDataConsumer* c : m_consumers) {
    if (c != nullptr) out.push_back(c);
  }
  return out;
}

void P2spDataManager::NoticeStop(TaskStopType type) {
  // A copy: a consumer may take itself off the list while being told.
  for (IDataConsumer* c : LiveConsumers()) c->NoticeTaskStop(type);
}

void P2spDataManager::OnFileOpFinish(int code, std::string text) {
  // This code is no end of the task, so neither the consumers nor the event are told of a finish.
  if (code == kDownloadFileErrToMemory) {
    // A failed disk write went back into memory: the task goes on without
    // a data file.
    SetDataFileMode(kDataFileModeNoData);
    return;
  }
  // Consumers learn of the end before the event does.
  NoticeStop(code != 0 ? kTaskStopFailed : kTaskStopSuccess);
  if (m_event != nullptr) m_event->NotifyTaskFinish(code, text);
}

// Ends writing and checking before the state is saved, so that what SaveAtStop records no longer
// changes under it; consumers are told last. The checker is stopped but kept, and Uninit deletes
// it.
void P2spDataManager::Stop() {
  m_file->StopWriteDataFile();
  if (m_checker != nullptr) m_checker->Stop();
  if (m_tryFix) m_tryFix->OnStop();
  if (!IsNoDataFileMode()) {
    // A stopped task may be continued or read by the play server: what it
    // wrote is synced now so the config claims all of it (or, when the
    // record cannot reach the disk, the task counts only what it claims).
    m_file->SaveAtStop();
  }
  if (!m_httpHeaderReport.empty()) {
    StatSet("HttpHeaderString", m_httpHeaderReport);
    // Cleared so that a second Stop does not report it again.
    m_httpHeaderReport.clear();
  }
  NoticeStop(kTaskStopUser);
}

void P2spDataManager::StopCheck() {
  if (m_checker != nullptr) m_checker->Stop();
}

// --- The 3-CID check ---

void P2spDataManager::SetNeedCheckByCid(bool on) {
  m_needCheckByCid = on;
  if (!on) {
    m_3cidVerifiedBlocks = 0;
  } else if (m_indexInfo == nullptr || !m_indexInfo->GetQueryBy3CIDSwitch()) {
    m_needCheckByCid = false;
  }
}

bool P2spDataManager::IsCidCheckState() {
  // With the default limit of 0 the count matches at once and the check is inactive. After a
  // mismatch the count holds ~0u, which normally differs from the limit, so this remains true.
  return m_needCheckByCid && m_3cidVerifiedBlocks != m_originCheckMaxBlocks;
}

// Counts verified blocks up to the limit. With a limit of 3, three good blocks lead to the
// notification. A bad second block sets the count to ~0u instead; later results are then ignored
// and no finish is announced.
void P2spDataManager::OnCheck3CidBcid(bool ok) {
  if (!IsCidCheckState() || m_3cidVerifiedBlocks == ~0u) return;
  uint32_t c = m_3cidVerifiedBlocks;
  m_3cidVerifiedBlocks = c + 1;
  if (!ok && c < m_originCheckMaxBlocks) {
    m_3cidVerifiedBlocks = ~0u;
    StatSetNum("3CidMatchError", 1);
  }
  if (m_3cidVerifiedBlocks == m_originCheckMaxBlocks && m_event != nullptr) {
    m_event->NotifyCheck3CidBlockFinish();
  }
}

// --- Size, config load and reset ---

void P2spDataManager::OnLoadCfg(int code, bool cfgError) {
  if (m_tryFix) {
    m_tryFix->OnLoadCfg(code, cfgError);
    if (m_event != nullptr) m_event->NotifyLoadCfg(code, cfgError);
    return;
  }
  m_cfgError = cfgError;
  if (m_event != nullptr) m_event->NotifyLoadCfg(code, m_cfgError);
}

void P2spDataManager::NotifyLoadCfgSucc() {
  SLOG_INFO(s_logId, "NotifyLoadCfgSucc,ReportId=%u,TaskId=%llu", m_reportId,
            static_cast<unsigned long long>(m_taskId));
  uint64_t size = 0;
  // The size is set ahead of TryToCalc, which then works with the known length.
  if (m_indexInfo != nullptr && m_indexInfo->FileSize(size)) m_file->SetFileSize(size);
  if (m_checker != nullptr) m_checker->TryToCalc(false);
}

// Applies a size, settles what to do with data loaded under a faulty config, and finishes the task
// if nothing is missing.
void P2spDataManager::SetTaskSize(uint64_t size) {
  if (m_file->SetFileSize(size) == kDownloadFileErrSizeChanged) {
    SLOG_ERROR(s_logId, "SetFileSize failed! filesize=%llu", static_cast<unsigned long long>(size));
    // Results gathered for the former size no longer fit the file's blocks.
    if (m_checker != nullptr) m_checker->ResetCheckInfo();
  }
  OnUrlQuickInfoGetFileSize(size);
  if (m_tryFix) {
    // A true result means that m_tryFix has dealt with the size and the usual steps are skipped.
    if (m_tryFix->OnSetTaskSize(size)) return;
  } else if (m_cfgError) {
    if (m_indexInfo != nullptr && !m_indexInfo->GCID().empty()) {
      // The loaded data is verified anew once the hub's index is complete.
      if (m_indexInfo->IsAllReady() && !m_indexInfo->IsOriginOnly()) {
        if (m_checker != nullptr) m_checker->TryToCalc(false);
        m_cfgError = false;
      }
    } else {
      // Nothing to verify the loaded data against: forget it.
      m_file->m_rqWritten.Clear();
      m_file->m_rqReqWrite.Clear();
      m_file->m_rqCalcedBcid.Clear();
      m_file->m_rqCheckedBcid.Clear();
      m_file->m_rqCheckedBT.Clear();
      m_file->m_rqSynced.Clear();
      m_cfgError = false;
    }
    // Data under doubt never finishes the task in this call, even if the ranges look complete.
    return;
  }
  if (m_file->IsDownloadComplete()) {
    // A file whose data was already complete when loaded finishes here, without another write.
    m_file->SetDownloadFinished();
  } else if (m_checker != nullptr) {
    m_checker->TryToCalc(false);
  }
}

// Drops the ranges, source records and block errors but keeps the file name, unlike
// ResetDownloadInfo.
void P2spDataManager::ResetTaskSize() {
  m_originRanges.Clear();
  m_resourceRanges.clear();
  m_errorMap.clear();
  if (m_checker != nullptr) m_checker->ResetCheckInfo();
  m_file->ClearReset();
}

void P2spDataManager::ResetDownloadInfo() {
  m_file->m_finished = 0;
  // SetFileName ignores a new name while one is set, so the old one must be cleared for the task
  // to take another.
  m_file->m_fileName.clear();
  m_originRanges.Clear();
  m_resourceRanges.clear();
  m_errorMap.clear();
  m_file->ClearReset();
  if (m_checker != nullptr) m_checker->ResetCheckInfo();
}

void P2spDataManager::SetTaskId(uint64_t taskId) {
  // The file keeps its own copy, and both have to change together.
  m_taskId = taskId;
  m_file->m_taskId = taskId;
}

// Reaches the file and checkers created later; a running checker keeps its setting. SetNoDataCalc
// also switches off the running one.
void P2spDataManager::SetNeedDataCalc(bool on) {
  m_needDataCalc = on;
  m_file->SetNeedDataCalc(on);
}

void P2spDataManager::SetNoDataCalc() {
  m_needDataCalc = false;
  m_file->SetNeedDataCalc(false);
  // The cast yields null when there is no checker or it is of another type, and the step is
  // skipped.
  if (auto* checker = dynamic_cast<P2spTaskChecker*>(m_checker)) checker->SetNeedDataCalc(false);
}

// --- Untrusted sources ---

void P2spDataManager::InvalidOrigin() {
  StatSetNum("InvalidSource", 1);
  m_file->RemoveNormalRanges(m_originRanges);
  if (m_checker != nullptr) m_checker->CancelCalcRelevant(m_originRanges);
}

void P2spDataManager::InvalidMultiSource() {
  StatSetNum("InvalidSource", 2);
  RangeQueue others;
  // Everything accepted that is not credited to the origin: with 0 to 100 accepted and 0 to 30
  // from the origin, 30 to 100 is dropped.
  m_file->m_rqReqWrite.SubTo(m_originRanges, others);
  // The marks go for the origin's bytes too, so those blocks have to pass the check again.
  m_file->m_rqCheckedBcid.Clear();
  m_errorMap.clear();
  m_file->RemoveNormalRanges(others);
  if (m_checker != nullptr) m_checker->CancelCalcRelevant(others);
}

void P2spDataManager::AbandonRecvedData(IResource* res) {
  AbandonRecvedData(std::vector<IResource*>{res});
}

// Gathers the ranges of all given resources first, so the file and the checker are each called
// once. Null entries are skipped.
void P2spDataManager::AbandonRecvedData(const std::vector<IResource*>& resources) {
  RangeQueue drop;
  for (IResource* res : resources) {
    if (res == nullptr) continue;
    if (res->m_resComeFrom == RCF_ORIGIN) {
      // Origin data is not recorded per resource, so naming one origin drops the data of all
      // origins.
      drop += m_originRanges;
      m_originRanges.Clear();
    } else {
      RangeQueue& mine = m_resourceRanges[res];
      drop += mine;
      mine.Clear();
    }
  }
  m_file->RemoveNormalRanges(drop);
  if (m_checker != nullptr) m_checker->CancelCalcRelevant(drop);
}

// --- Names, settings and simple passes ---

void P2spDataManager::SetFileName(const std::string& path) {
  // The first name wins; later calls do nothing until ResetDownloadInfo clears it.
  if (!m_file->m_fileName.empty()) return;
  m_file->SetFileName(path);
  StatSet("Filename", path);
}

void P2spDataManager::ChangeOriginalUrl(const std::string& url) {
  m_file->m_url = url;
  StatAdd("OriginUrlChange", 1);
}

void P2spDataManager::GetDownloadDataInfo(uint64_t& fileSize, uint64_t& recvBytes,
                                          uint64_t& writtenBytes, uint64_t& speed) {
  fileSize = m_file->m_fileSize;
  recvBytes = m_file->m_rqReqWrite.AllRangeLength();
  writtenBytes = m_file->m_rqWritten.AllRangeLength();
  speed = m_speed.GetSpeed(0);
}

void P2spDataManager::SetCheck(bool on) {
  if (on && m_checker != nullptr) m_checker->TryToCheck();
}

// The outputs are filled in either case; -1 says that at least one of them is still empty.
int P2spDataManager::GetCheckInfo(std::string& cid, std::string& gcid, std::string& bcid) {
  cid = m_file->m_realCid;
  gcid = m_file->m_realGcid;
  bcid = m_file->m_calcedBcid;
  return cid.empty() || gcid.empty() || bcid.empty() ? -1 : 0;
}

int P2spDataManager::GetCheckInfo(std::string& cid, std::string& gcid) {
  cid = m_file->m_realCid;
  gcid = m_file->m_realGcid;
  return cid.empty() || gcid.empty() ? -1 : 0;
}

void P2spDataManager::SetLimitedBcidCheckRange(bool limited, const RangeQueue& ranges) {
  SLOG_INFO(s_logId,
            "SetLimitedBcidCheckRange,ReportId=%u,TaskId=%llu,rangeList=%s,rangeSize=%u,"
            "rqAllRangeLength=%llu",
            m_reportId, static_cast<unsigned long long>(m_taskId),
            RangeQueue::ToString(ranges).c_str(), ranges.RangeQueueSize(),
            static_cast<unsigned long long>(ranges.AllRangeLength()));
  if (auto* checker = dynamic_cast<P2spTaskChecker*>(m_checker)) {
    checker->SetLimitedBcidCheckRange(limited, ranges);
  }
  // Set even if the checker did not take the limit, so the file follows the caller's wish in any
  // case.
  m_file->m_fullCheck = !limited;
}

int P2spDataManager::OpenFile() {
  // Having no name yet is not an error: 0 is returned and nothing is opened.
  if (m_file->m_fileName.empty()) return 0;
  return m_file->reqOpenDataFile(true);
}

void P2spDataManager::GetTaskLocalFileInfo(uint64_t& size, std::string& cid, std::string& gcid,
                                           std::string& path) {
  size = m_file->m_fileSize;
  cid = m_file->m_realCid;
  gcid = m_file->m_realGcid;
  path = m_file->m_fileName;
  if (!m_needDataCalc) {
    cid = "00000000000000000000";
    gcid = "00000000000000000000";
  }
}

void P2spDataManager::UpdateExternalChecked(const RangeQueue& ranges) {
  // Replaces the former set, so ranges must hold everything verified so far and not just the news.
  m_file->m_rqCheckedBT = ranges;
  if (m_file->IsDownloadComplete()) {
    SLOG_INFO(s_logId, "reportid: [%u] task is finished.trigger:UpdateExternalChecked ,taskid:%llu",
              m_reportId, static_cast<unsigned long long>(m_taskId));
    m_file->SetDownloadFinished();
  }
}

void P2spDataManager::SetDataFileMode(DataFileMode mode) {
  m_dataFileMode = mode;
  m_file->SetDataFileMode(mode);
}

void P2spDataManager::SetAllowChangeToNoData() {
  // Only 0 is changed, so a switch that has already moved on is not set back.
  if (m_file->m_noDataSwitch == 0) m_file->m_noDataSwitch = 1;
}

// --- Consumers and dropping cache ---

void P2spDataManager::UpdateVodConsumerSet(IDataConsumer* consumer) {
  m_consumers.front() = consumer;
  // A new player brings a new range to keep, so the memory is trimmed against it at once.
  if (consumer != nullptr) tryDropCacheOverweight();
}

void P2spDataManager::SetDataConsumer(IDataConsumer* consumer, bool remove) {
  // The search starts behind slot 0, so the play consumer is never removed here. Taking out an
  // earlier entry before adding keeps a consumer from being listed twice.
  auto further = std::next(m_consumers.begin());
  m_consumers.erase(std::remove(further, m_consumers.end(), consumer), m_consumers.end());
  if (!remove) m_consumers.push_back(consumer);
}

// Without a player the queue is empty and the session id is -1; the result is 0 in both cases.
int P2spDataManager::GetPriorRangeQueue(RangeQueue& out, int& sessionId) {
  out.Clear();
  IDataConsumer* play = m_consumers.front();
  if (play == nullptr) {
    sessionId = -1;
    return 0;
  }
  out += play->PriorRange();
  sessionId = play->PriorSessionId();
  return 0;
}

uint64_t P2spDataManager::GetPlayDuration() {
  IDataConsumer* play = m_consumers.front();
  return play == nullptr ? 0 : play->Duration();
}

// Trims data held in memory, so it does nothing while there is a data file. What the player needs
// next is passed along as the part to keep.
void P2spDataManager::tryDropCacheOverweight() {
  if (!IsNoDataFileMode()) return;
  RangeQueue keep;
  int session = -1;
  GetPriorRangeQueue(keep, session);
  uint64_t duration = GetPlayDuration();
  // The average rate from size and duration: 1200000 bytes over a duration of 600 give 2000. A
  // duration of 0 falls back to the default and avoids a division by zero.
  uint64_t rate = duration != 0 ? m_file->m_fileSize / duration
                                : VodDispatchDefine::shared().defaultMediaByteRate;
  RangeQueue dropped = m_file->tryDropCacheOverweight(keep, static_cast<int>(rate));
  if (dropped.RangeQueueSize() == 0) return;
  // This empties dropped as it goes, so the test for an empty result has to come before it.
  DropResourceRangeQueue(dropped);
  for (IDataConsumer* c : m_consumers) {
    if (c != nullptr) c->NoticeDataDrop();
  }
}

// Takes the dropped bytes out of the source records, so a source is not credited with data that is
// gone. The origin is matched first, and what was found there is not looked for again: of 0 to 100
// dropped with 0 to 30 from the origin, only 30 to 100 is sought among the resources.
void P2spDataManager::DropResourceRangeQueue(RangeQueue& dropped) {
  RangeQueue x;
  m_originRanges.SameTo(dropped, x);
  if (x.RangeQueueSize() != 0) {
    dropped -= x;
    m_originRanges -= x;
  }
  for (auto& entry : m_resourceRanges) {
    // Once all bytes are accounted for, the remaining resources need no look.
    if (dropped.RangeQueueSize() == 0) break;
    entry.second.SameTo(dropped, x);
    dropped -= x;
    entry.second -= x;
  }
}
