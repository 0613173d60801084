// The hub queries of TaskIndexInfo: sending, answers, failures, the retry
// and ready timers, the re-encoded URL and the three-sample CID.
#include <algorithm>
#include <cinttypes>

#include "data_manager/task_index_info.h"
#include "data_pipe/http_log_text.h"
#include "utility/uri.h"
#include "utility/url_util.h"
#include "task_stat/task_stat_module.h"
#include "utility/pal_charset.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/string_helper.h"
#include "utility/qj_errno.h"

namespace {

SLogId s_logId("TaskIndexInfo");

// Indexed by the numeric value of IndexQueryState, so the order and number of entries must follow
// that enum.
const char* const kStateNames[] = {
    "UnQuery",         "QueryAllByUrl",
    "QueryAllByCid",   "QueryBcidByGcid",
    "QueryAllBy3Cid",  "QueryAlreadyStopped",
    "HubWithNoRecord", "IndexWithoutBcid",
    "QueryNetFail",    "IQIS_ServerNeedYouRetry",
    "InternalError",   "HubInfoNotAccept",
    "ConflictStop",    "ForceStop",
    "QueryDone",       "QueryDoneSuccess",
};

// Indexed by mStartState + mResultState. The start state picks a row of five (0, 5 or 10) and the
// result state the column: 1 sent, 2 failed, 3 no record, 4 answered. A three-sample CID query
// that has been sent gives 5 + 1 = 6, "TWORK".
const char* const kDetailNames[] = {
    "XIDLE", "XWORK", "XFAIL", "XNORC", "XSUCC", "UNKNOW", "TWORK", "TFAIL",
    "TNORC", "TSUCC", "OIDLE", "OWORK", "OFAIL", "ONORC",  "OSUCC",
};

const char* StateName(uint32_t state) {
  return state < sizeof(kStateNames) / sizeof(kStateNames[0]) ? kStateNames[state] : "unknown";
}

// Text made up of blanks alone gives an empty string; without that check the substr below would
// start at npos and throw.
std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n";
  size_t begin = text.find_first_not_of(blanks);
  if (begin == std::string::npos) return std::string();
  size_t end = text.find_last_not_of(blanks);
  return text.substr(begin, end - begin + 1);
}

// May be null, so the callers test the result before using it.
qjdownloadlib::TaskStatModule* Stats() {
  return SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
}

}  // namespace

// --- Statistics ---

void TaskIndexInfo::StatSet(const char* key, int64_t value) {
  if (auto* stats = Stats()) stats->AddTaskStatInfo(m_reportId, key, value, 0);
}
void TaskIndexInfo::StatSet(const char* key, const std::string& value) {
  if (auto* stats = Stats()) stats->AddTaskStatInfo(m_reportId, key, value);
}
// Differs from the numeric StatSet only in the last argument, 1 instead of 0.
void TaskIndexInfo::StatAdd(const char* key, int64_t value) {
  if (auto* stats = Stats()) stats->AddTaskStatInfo(m_reportId, key, value, 1);
}
// Measured from the latest MarkSent, so after a follow-up query the cost covers that query alone
// and not the whole chain.
void TaskIndexInfo::StatQueryCost() {
  StatSet("QueryIndexCost", pal_current_tick_ms() - m_queryStartMs);
}

// --- States ---

int TaskIndexInfo::GetIndexQueryState() const {
  if (mQueryState == IQIS_UnQuery) return 0;
  // Waiting for the retry timer counts as busy although no command is out, because the query goes
  // on by itself.
  if (QueryRunning() || mQueryState == IQIS_ServerNeedYouRetry) return 1;
  if (mQueryState == IQIS_QueryDone || mQueryState == IQIS_QueryDoneSuccess) return 2;
  return 3;
}

const char* TaskIndexInfo::GetQueryStateInfo() const { return StateName(mQueryState); }

const char* TaskIndexInfo::GetQueryIndexDetail() const {
  int index = mStartState + mResultState;
  return index >= 0 && index < 15 ? kDetailNames[index] : "UNKNOW";
}

std::string TaskIndexInfo::GetQueryFailDetailSpDesc() const {
  if (mQueryState == IQIS_HubWithNoRecord || mQueryState == IQIS_IndexWithoutBcid) {
    return "SHUB: HAS_NO_INDEX";
  }
  // The description lives in the query object, so it can be given only while that object exists;
  // otherwise the text falls back to the state's number, such as "IDX-QState: 8".
  if (mQueryState == IQIS_QueryNetFail && qResInfo) return qResInfo->GetCurStateDescription();
  return "IDX-QState: " + std::to_string(mQueryState) + "\n";
}

void TaskIndexInfo::SetTaskToken(const std::string& token) {
  m_token = token;
  // Queries made later get the token from MakeResInfoQuery; these two lines reach the ones already
  // made.
  if (qResInfo) qResInfo->SetTaskToken(token);
  if (m_nameCheckQuery) m_nameCheckQuery->SetTaskToken(token);
}

// The caller takes ownership; both callers put the result into a unique_ptr.
ProtocolQueryResInfo* TaskIndexInfo::MakeResInfoQuery() {
  if (m_factory == nullptr) return nullptr;
  uint64_t taskId = m_pP2spTask != nullptr ? m_pP2spTask->GetTaskId() : 0;
  ProtocolQueryResInfo* query = m_factory->CreateQueryResInfo(this, m_reportId, taskId);
  if (query != nullptr) {
    query->SetReportID(m_reportId);
    query->SetTaskToken(m_token);
  }
  return query;
}

// The by-URL and by-CID queries share this one object, which stays until StopIndexQuery deletes
// it.
ProtocolQueryResInfo* TaskIndexInfo::GetProtocolQueryResInfo() {
  if (!qResInfo) qResInfo.reset(MakeResInfoQuery());
  return qResInfo.get();
}

// --- Starting ---

bool TaskIndexInfo::TryDoIndexQuery() {
  SLOG_INFO(s_logId,
            "TryDoIndexQuery beg,mIsTaskContinueMode=%d,mTaskType=%u,mTaskUrl=%s,mRefUrl=%s,"
            "mIsIndexInfoAllReady=%d,m_pP2spTask=%p,mStartState=%d",
            mIsTaskContinueMode, mTaskType, UrlForLog(mTaskUrl).c_str(), UrlForLog(mRefUrl).c_str(),
            mIsIndexInfoAllReady, static_cast<void*>(m_pP2spTask), mStartState);
  if (!mIsIndexInfoAllReady && mQueryState == IQIS_UnQuery) {
    // A complete index is declared ready by the timer without waiting for the hub. Values from the
    // caller end the matter here; values from elsewhere are still checked by the query below,
    // whose answer is then compared with them.
    if (!m_originOnly && IndexComplete()) {
      StartReadyTimer();
      mStartState = 10;
      if (mIsExternalSet) {
        mQueryState = IQIS_QueryDoneSuccess;
        SLOG_INFO(s_logId, "mIsExternalSet end,ret=false");
        return false;
      }
    } else {
      mStartState = 0;
    }
  }
  if (mQueryState != IQIS_UnQuery) {
    SLOG_INFO(s_logId, "mQueryState isn't IQIS_UnQuery end,ret=false");
    return false;
  }
  // The URL is the normal key. The ids serve instead when there is no URL, or when the caller
  // supplied the index and its level is 100.
  if (mTaskUrl.empty() || (mIsExternalSet && m_gcidLevel == 100)) {
    // In origin-only mode the accessors answer empty, so no query by id can start from here.
    const std::string& cid = CID();
    uint64_t size = 0;
    bool hasSize = FileSize(size);
    if (cid.size() == 20 && hasSize) {
      // With CID, GCID and size known, the BCID is the one value missing, so the narrower query is
      // enough.
      if (GCID().size() == 20 && BCID().empty()) {
        DoQueryBcidByGcid(GCID(), size);
      } else {
        DoQueryAllByCID(cid, size, GCID(), mTaskType, mTaskUrl, mRefUrl, m_fileName, m_traceId);
      }
    } else if (mTaskType == 1 || mTaskType == 14) {
      SLOG_ERROR(s_logId, "can't index-query by p2sp,mTaskType=%u", mTaskType);
      return false;
    }
  } else {
    DoQueryAllByUrl(mTaskUrl, mRefUrl, m_fileName, m_traceId);
  }
  SLOG_INFO(s_logId, "mQueryState success end,state=%s", StateName(mQueryState));
  return true;
}

void TaskIndexInfo::ActiveIndexQuery() {
  // This numeric range covers the running states and IQIS_QueryAlreadyStopped, so it depends on
  // the enum's order. Finished, failed and retry-waiting states start afresh. The ready flag is
  // left alone: for an index already ready, the new answer is handled as a possible change.
  if (mQueryState >= IQIS_QueryAllByUrl && mQueryState <= IQIS_QueryAlreadyStopped) return;
  mQueryState = IQIS_UnQuery;
  TryDoIndexQuery();
}

// Runs beside the index query and leaves mQueryState alone. It needs a URL and an index query that
// has left IQIS_UnQuery; of its answer, OnQuerySuccess uses only the download strategy.
void TaskIndexInfo::TryNameCheckIndexQuery() {
  if (mTaskUrl.empty() || mQueryState == IQIS_UnQuery) return;
  if (!m_nameCheckQuery) m_nameCheckQuery.reset(MakeResInfoQuery());
  if (m_nameCheckQuery) m_nameCheckQuery->QueryByUrl(mTaskUrl, mRefUrl, m_fileName, m_traceId);
}

void TaskIndexInfo::MarkSendFailed() {
  mQueryState = IQIS_InternalError;
  mResultState = 2;
}

// Called after a send was accepted. It restarts the clock for StatQueryCost and puts the result
// state back to 1, so a follow-up query shows as working again even though the previous answer had
// set 3 or 4.
void TaskIndexInfo::MarkSent(const char* by, uint32_t state) {
  m_queryStartMs = pal_current_tick_ms();
  StatSet("QueryHubIndexBy", std::string(by));
  StatAdd("QueryHubIndexCount", 1);
  mQueryState = state;
  mResultState = 1;
}

bool TaskIndexInfo::DoQueryAllByUrl(const std::string& url, const std::string& refUrl,
                                    const std::string& fileName, const std::string& traceId) {
  SLOG_INFO(s_logId, "DoQueryAllByUrl beg,url=%s", UrlForLog(url).c_str());
  ProtocolQueryResInfo* query = GetProtocolQueryResInfo();
  // Zero from the query means accepted. The URL may be a re-encoded form of mTaskUrl, so it is
  // passed in and not read from the member.
  bool sent = query != nullptr && query->QueryByUrl(url, refUrl, fileName, traceId) == 0;
  if (sent) {
    MarkSent("url", IQIS_QueryAllByUrl);
  } else {
    MarkSendFailed();
  }
  SLOG_INFO(s_logId, "DoQueryAllByUrl end,sent=%d", sent);
  return sent;
}

bool TaskIndexInfo::DoQueryAllByCID(const std::string& cid, uint64_t size, const std::string& gcid,
                                    uint32_t taskType, const std::string& url,
                                    const std::string& refUrl, const std::string& fileName,
                                    const std::string& traceId) {
  ProtocolQueryResInfo* query = GetProtocolQueryResInfo();
  bool sent = query != nullptr && query->QueryByCid(cid, gcid, size, static_cast<uint8_t>(taskType),
                                                    url, url, refUrl, fileName, traceId) == 0;
  if (!sent) {
    MarkSendFailed();
    return false;
  }
  MarkSent("cid", IQIS_QueryAllByCid);
  // Copied: the task may reset this object's values while it hears this.
  std::string sentCid = cid;
  if (m_pP2spTask != nullptr) m_pP2spTask->OnQueryByCID(sentCid);
  return true;
}

// Returns 1 when sent and 2 when not. The query object is made on first use and kept for later
// calls until StopIndexQuery.
int TaskIndexInfo::DoQueryBcidByGcid(const std::string& gcid, uint64_t size) {
  if (!qQueryBcid && m_factory != nullptr) {
    qQueryBcid.reset(m_factory->CreateQueryBcid(this));
    if (qQueryBcid) qQueryBcid->SetReportID(m_reportId);
  }
  if (!qQueryBcid || qQueryBcid->QueryBcid(gcid, size) != 0) {
    MarkSendFailed();
    return 2;
  }
  MarkSent("gcid", IQIS_QueryBcidByGcid);
  return 1;
}

// Walks through other spellings of the URL, one per call, and m_requeryStage remembers the
// position until Reset. An encoded URL goes 0, 1, 3: decoded, then decoded and converted to UTF-8.
// A plain one goes 0, 2, 3: encoded, then the plain form in UTF-8. At stage 3 nothing is left,
// which bounds the number of requeries.
bool TaskIndexInfo::TryEnDeUrlRequery() {
  if (!m_urlRequerySwitch) return false;
  std::string candidate;
  std::string compared;
  switch (m_requeryStage) {
    case 0:
      compared = mTaskUrl;
      if (url::CheckIsEncode(mTaskUrl)) {
        // For example, "/a%20b" is asked again as "/a b" if it is taken as encoded.
        candidate = Trim(url::UrlDecode(mTaskUrl));
        m_requeryStage = 1;
      } else {
        candidate = url::UrlEncode(mTaskUrl);
        m_requeryStage = 2;
      }
      break;
    case 1:
      compared = Trim(url::UrlDecode(mTaskUrl));
      candidate = pal_iconv::to_utf8(compared);
      m_requeryStage = 3;
      break;
    case 2:
      compared = mTaskUrl;
      candidate = pal_iconv::to_utf8(mTaskUrl);
      m_requeryStage = 3;
      break;
    default:
      return false;
  }
  // A conversion that changed nothing would repeat a question already asked. The stage has moved
  // on all the same, so the next call tries the next form.
  if (candidate == compared) return false;
  DoQueryAllByUrl(candidate, mRefUrl, m_fileName, m_traceId);
  return true;
}

// --- Answers ---

void TaskIndexInfo::OnQuerySuccess(IHubProtocol* protocol, ProtocolResponse* response) {
  if (protocol == nullptr || response == nullptr) return;
  if (protocol == qResInfo.get() || protocol == qQueryBcid.get()) {
    HandleQueryIndexSuccess(protocol, response);
  } else if (protocol == m_nameCheckQuery.get()) {
    // The cast relies on the name-check query being made by MakeResInfoQuery, like the index
    // query.
    auto* answer = static_cast<QueryResInfoResponse*>(response);
    m_downloadStrategy = answer->downloadStrategy;
    if (m_pP2spTask != nullptr)
      m_pP2spTask->SetDownloadStrategy(answer->downloadStrategy, answer->errorCode);
  }
}

void TaskIndexInfo::HandleQueryIndexSuccess(IHubProtocol* protocol, ProtocolResponse* response) {
  SLOG_INFO(s_logId, "HandleQueryIndexSuccess,type=%d,state=%s", protocol->GetProtocolType(),
            StateName(mQueryState));
  // Provisional: an incomplete answer lowers it to 3, and a follow-up query sets it to 1 when
  // sent.
  mResultState = 4;
  StatQueryCost();
  // Handling may delete the query, which holds a reference to its answer.
  RCPtr<ProtocolResponse> hold(response);
  if (protocol->GetProtocolType() == kProtocolQueryResInfo) {
    const auto& answer = *static_cast<QueryResInfoResponse*>(response);
    StatSet("QueryIndexResult", 1);
    StatSet("IndexResStatus", static_cast<int64_t>(answer.resStatus));
    StatSet("IndexGcidLevel", static_cast<int64_t>(answer.gcidLevel));
    StatSet("IndexExtraData", answer.extraData);
    // Bit 2 of the status lifts the level to 100, the one level at which the hub's size beats the
    // origin's. Status 3 with level 60 is therefore handled as 100.
    uint32_t level = (answer.resStatus & 2) != 0 ? 100 : answer.gcidLevel;
    // Overwrites the flag on each resource-info answer, unlike SetControlFlag, which fills it only
    // while it is 0.
    m_controlFlag = answer.controlFlag;
    m_resStatus = answer.resStatus;
    m_downloadStrategy = answer.downloadStrategy;
    m_fileSuffix = answer.fileSuffix;
    if (m_pP2spTask != nullptr) {
      m_pP2spTask->SetDownloadStrategy(answer.downloadStrategy, answer.errorCode);
    }
    // A BCID not flagged as existing is treated as missing, which sends the answer down the
    // incomplete path.
    std::string bcid = answer.isBcidExist != 0 ? answer.bcid : std::string();
    IndexQueryByWhat by = answer.byWhat == kIndexByCid ? kIndexByCid : kIndexByUrl;
    if (HandleIndexInfoByQuery(answer.cid, answer.gcid, bcid, level, answer.fileSize, by) &&
        m_pP2spTask != nullptr) {
      m_pP2spTask->OnIndexInfoFromHub(answer.fileSuffix, answer.resStatus, answer.errorCode,
                                      answer.controlFlag, answer.dspiderControlFlag, by);
    }
  } else if (protocol->GetProtocolType() == kProtocolQueryBcid) {
    const auto& answer = *static_cast<QueryBcidResponse*>(response);
    StatSet("QueryIndexResult", 1);
    // The strategy kept from the last resource-info answer is applied again. After false the task
    // has ended, so the BCID is not stored.
    if (m_pP2spTask != nullptr && !m_pP2spTask->SetDownloadStrategy(m_downloadStrategy, 0)) {
      return;
    }
    // Copied so that the argument does not refer to m_cid itself, which the handling may assign.
    std::string cid = m_cid;
    // Only GCID and BCID come from this answer; CID, level and size are the held ones.
    if (HandleIndexInfoByQuery(cid, answer.gcid, answer.bcid, m_gcidLevel, m_indexSize,
                               kIndexBcidByGcid) &&
        m_pP2spTask != nullptr) {
      // Suffix and status are those of the last resource-info answer, since the BCID answer
      // supplies neither here; the error code and flags are passed as 0.
      m_pP2spTask->OnIndexInfoFromHub(m_fileSuffix, m_resStatus, 0, 0, 0, kIndexBcidByGcid);
    }
    if (!answer.bcid.empty()) StatSet("QueryBcidResult", 1);
  } else {
    SLOG_ERROR(s_logId, "error query type,type=%d", protocol->GetProtocolType());
  }
}

// Builds a bit mask of held values that the answer contradicts: 8 CID, 4 GCID, 2 BCID, 1 size. A
// value not held yet sets no bit. A different CID together with a different size gives 8 + 1 = 9.
uint32_t TaskIndexInfo::CheckHubIndexChange(const std::string& cid, const std::string& gcid,
                                            const std::string& bcid, uint64_t size) const {
  uint32_t h = 0;
  if (!m_cid.empty() && (m_cid.size() != 20 || m_cid != cid)) h |= 8;
  if (!m_gcid.empty() && (m_gcid.size() != 20 || m_gcid != gcid)) h |= 4;
  if (!m_bcid.empty() && m_bcid != bcid) h |= 2;
  if (m_hasIndexSize && m_indexSize != size) h |= 1;
  return h;
}

void TaskIndexInfo::Fail(int reason) {
  if (m_pP2spTask != nullptr) m_pP2spTask->OnIndexInfoFromHubFail(reason);
}

// Sorts an answer into one of three paths: BCID only, incomplete, or complete. True lets
// HandleQueryIndexSuccess pass the answer's details on to the task; false means it was refused,
// failed, or led to another query.
bool TaskIndexInfo::HandleIndexInfoByQuery(const std::string& cid, const std::string& gcid,
                                           const std::string& bcid, uint32_t level, uint64_t size,
                                           IndexQueryByWhat byWhat) {
  SLOG_INFO(s_logId,
            "HandleIndexInfo,cid=%s,gcid=%s,gcidLevel=%u,filesize=%" PRIu64
            ",bcid.size=%zu,byWhat=%u",
            StringHelper::ToHex(cid).c_str(), StringHelper::ToHex(gcid).c_str(), level, size,
            bcid.size(), static_cast<uint32_t>(byWhat));
  if (m_originOnly) {
    SLOG_ERROR(s_logId, "OnlyTrushOrigin and queryHubIndex??");
    mQueryState = IQIS_InternalError;
    return false;
  }
  if (byWhat == kIndexBcidByGcid) {
    if (bcid.empty()) {
      mQueryState = IQIS_IndexWithoutBcid;
      mResultState = 3;
      Fail(kQueryNoRecordOrBcid);
      return false;
    }
    // The BCID query follows an answer that lacked only the BCID, and that answer's other values
    // were parked in m_incomplete. They fill gaps here and do not replace held values.
    if (m_cid.empty() && m_incomplete.cid.size() == 20) m_cid = m_incomplete.cid;
    if (m_gcid.empty() && m_incomplete.gcid.size() == 20) m_gcid = m_incomplete.gcid;
    if (m_indexSize == 0 && m_incomplete.size != 0) {
      m_indexSize = m_incomplete.size;
      m_hasIndexSize = true;
    }
    m_gcidLevel = std::max(m_gcidLevel, level);
    m_bcid = bcid;
    m_readyBy = kIndexBcidByGcid;
    // Set before the task is told, so that IsAllReady already answers true inside the
    // notification.
    mIsIndexInfoAllReady = true;
    if (auto* stats = Stats()) {
      StatSet("QueryHubResponeSuccTime",
              static_cast<int64_t>(stats->GetTaskEnduranceTime(m_reportId)));
    }
    mQueryState = IQIS_QueryDoneSuccess;
    if (m_pP2spTask != nullptr) m_pP2spTask->NotifyIndexInfoChange(kIndexReady);
    return true;
  }
  if (cid.size() != 20 || gcid.size() != 20 || bcid.empty()) {
    return HandleIncompleteAnswer(cid, gcid, bcid, level, size, byWhat);
  }
  uint32_t h = CheckHubIndexChange(cid, gcid, bcid, size);
  bool originDiffers = m_hasOriginSize && m_originSize != size;
  // Once the caller has changed the origin URL, a mismatch is reported to the task and the hub's
  // values are not taken. An index already ready stays in use; one not ready fails.
  if (m_pP2spTask != nullptr && m_pP2spTask->IsOriginChanged() && (h > 0 || originDiffers)) {
    m_pP2spTask->NotifyIndexInfoChange(kIndexOriginContradicted);
    if (!mIsIndexInfoAllReady) {
      Fail(kQueryContradicts);
      return false;
    }
    StatSet("HubChange", static_cast<int64_t>(h));
    mQueryState = IQIS_QueryDone;
    return true;
  }
  // The change code carries the mask plus marks: 5000 when the index was not ready yet, 10000 when
  // the held level is higher or the task type is neither 1 nor 14. A mask of 9 can thus be
  // recorded as 9, 5009, 10009 or 15009.
  uint32_t m = h;
  if (!mIsIndexInfoAllReady && h > 0) m = h + 5000;
  if (m_gcidLevel > level) {
    SLOG_INFO(s_logId, "hub return low-gcid-level,gcidLevel=%u,old=%u,isAllReady=%d", level,
              m_gcidLevel, mIsIndexInfoAllReady);
    if (m > 0) m += 10000;
  } else if (mTaskType == 1 || mTaskType == 14) {
    return AcceptHubAnswer(cid, gcid, bcid, level, size, byWhat, m);
  } else if (m > 0) {
    m += 10000;
  }
  // A ready index is kept and the difference only goes into the statistics. Without a ready index,
  // even an answer of lower level is accepted below.
  if (mIsIndexInfoAllReady) {
    StatSet("HubChange", static_cast<int64_t>(m));
    mQueryState = IQIS_QueryDone;
    return true;
  }
  return AcceptHubAnswer(cid, gcid, bcid, level, size, byWhat, m);
}

bool TaskIndexInfo::AcceptHubAnswer(const std::string& cid, const std::string& gcid,
                                    const std::string& bcid, uint32_t level, uint64_t size,
                                    IndexQueryByWhat byWhat, uint32_t change) {
  StatSet("HubChange", static_cast<int64_t>(change));
  // The origin's size is compared before anything is stored. With origin 1200 and hub 1000, a
  // level below 100 leaves the index unused and the task origin-only, while level 100 forgets 1200
  // and goes on with the hub's values.
  if (m_hasOriginSize && m_originSize != size) {
    if (level != 100) {
      m_originOnly = true;
      mIsIndexInfoAllReady = false;
      // This state lies outside the range that StopIndexQuery rewrites to IQIS_ForceStop, so it
      // survives the stop below.
      mQueryState = IQIS_QueryDoneSuccess;
      m_gcidLevel = 0;
      StopIndexQuery();
      Fail(kQueryContradicts);
      return false;
    }
    m_originSize = 0;
    m_hasOriginSize = false;
    m_originOnly = false;
    mQueryState = IQIS_QueryDoneSuccess;
    if (m_pP2spTask != nullptr) m_pP2spTask->NotifyLoseFaithInOrigin();
  }
  mQueryState = IQIS_QueryDoneSuccess;
  if (auto* stats = Stats()) {
    StatSet("QueryHubResponeSuccTime",
            static_cast<int64_t>(stats->GetTaskEnduranceTime(m_reportId)));
  }
  // The hub priority is not refused by SetIndexInfo, so its result needs no check.
  SetIndexInfo(kIndexFromHub, cid, true, size, gcid, level, bcid);
  if (mIsIndexInfoAllReady) {
    // Codes of 10000 and more stay silent. For a ready index a mask such as 9 reaches the task as
    // a change, and 0 means the hub agreed.
    if (change >= 1 && change <= 9999 && m_pP2spTask != nullptr) {
      m_pP2spTask->NotifyIndexInfoChange(kIndexChanged);
    }
    return true;
  }
  m_readyBy = byWhat;
  mIsIndexInfoAllReady = true;
  if (m_pP2spTask != nullptr) m_pP2spTask->NotifyIndexInfoChange(kIndexReady);
  return true;
}

// Parks whatever parts arrived and, while no index is ready, picks the next attempt: BCID by GCID,
// the URL in another encoding, a query by CID, and last the three-sample CID. A by-CID answer ends
// the chain.
bool TaskIndexInfo::HandleIncompleteAnswer(const std::string& cid, const std::string& gcid,
                                           const std::string& bcid, uint32_t level, uint64_t size,
                                           IndexQueryByWhat byWhat) {
  SLOG_INFO(s_logId, "no index-record from hub,isAllReady=%d,byWhat=%u", mIsIndexInfoAllReady,
            static_cast<uint32_t>(byWhat));
  // A record that differs from the parked one earns one new BCID query. The comparison must come
  // before the parts are stored below, or it would find no difference.
  if (bcid.empty() && cid.size() == 20 && gcid.size() == 20 && size != 0 &&
      (m_incomplete.cid != cid || m_incomplete.gcid != gcid || m_incomplete.size != size)) {
    m_bcidRequeryWanted = true;
  }
  // Starts as "no CID" and is cleared before the other bits are added. An answer with just a CID
  // gives 4 + 2 = 6, an empty one 8 + 4 + 2 = 14.
  int flags = 8;
  if (cid.size() == 20) {
    m_incomplete.cid = cid;
    flags = 0;
  }
  if (gcid.size() == 20) {
    m_incomplete.gcid = gcid;
  } else {
    flags |= 4;
  }
  if (!bcid.empty()) {
    m_incomplete.bcid = bcid;
  } else {
    flags |= 2;
  }
  if (size != 0) m_incomplete.size = size;
  if (byWhat == kIndexByUrl && flags != 0 && m_pP2spTask != nullptr) {
    m_pP2spTask->OnUrlHubIndexIncomplete(flags);
  }
  // Set ahead of the follow-up queries, whose sending overwrites it with 1 or 2.
  mResultState = 3;
  if (mIsIndexInfoAllReady) {
    mQueryState = IQIS_QueryDone;
    return true;
  }
  if (byWhat == kIndexByCid) {
    mQueryState = IQIS_HubWithNoRecord;
    Fail(kQueryNoRecordOrBcid);
    return false;
  }
  if (m_bcidRequeryWanted && cid.size() == 20 && size != 0 && gcid.size() == 20 && bcid.empty()) {
    m_gcidLevel = std::max(m_gcidLevel, level);
    // Cleared before sending, so the same record coming back without a BCID moves on to the next
    // attempt and does not loop.
    m_bcidRequeryWanted = false;
    DoQueryBcidByGcid(gcid, size);
  } else if (TryEnDeUrlRequery()) {
    // The URL in its other encoding is being asked.
  } else if (m_incomplete.cid.size() == 20 && m_incomplete.size != 0) {
    // A copy, so the arguments do not refer into m_incomplete while the query is sent and the task
    // is told.
    IncompleteInfo record = m_incomplete;
    DoQueryAllByCID(record.cid, record.size, record.gcid, mTaskType, mTaskUrl, mRefUrl, m_fileName,
                    m_traceId);
  } else {
    // With the switch on, the state stays among the running ones and waits for OnGetCidSuccess,
    // which sends a query in this state only. The task hears the failure reason in both cases.
    mQueryState = m_query3CidSwitch ? IQIS_QueryAllBy3Cid : IQIS_HubWithNoRecord;
    Fail(kQueryNoRecordByUrl);
  }
  return false;
}

// --- Failures ---

void TaskIndexInfo::OnQueryFailed(IHubProtocol* protocol, int code) {
  if (protocol == nullptr) return;
  if (protocol == qResInfo.get() || protocol == qQueryBcid.get()) {
    HandleQueryIndexFailed(protocol, code);
  }
}

// Tries the remedies in order: the three hub index errors are final, then a delay set by the hub
// starts the retry timer, then another URL encoding is asked. Only when none applies does the task
// hear kQueryFailed.
void TaskIndexInfo::HandleQueryIndexFailed(IHubProtocol* protocol, int code) {
  SLOG_INFO(s_logId, "HandleQueryIndexFailed,errorCode=%d", code);
  StatQueryCost();
  StatSet("QueryHubError", static_cast<int64_t>(code));
  mResultState = 2;
  if (protocol->GetProtocolType() == kProtocolQueryResInfo) {
    if (code >= QJ_ERR_HUB_INDEX_ERROR_1 && code <= QJ_ERR_HUB_INDEX_ERROR_3) {
      mQueryState = IQIS_QueryNetFail;
      // Relies on both the error codes and the reasons being consecutive: QJ_ERR_HUB_INDEX_ERROR_2
      // gives 6 + 1 = 7, kQueryHubError115024.
      Fail(kQueryHubError115023 + (code - QJ_ERR_HUB_INDEX_ERROR_1));
      return;
    }
    uint32_t delay = qResInfo ? qResInfo->GetRetryDelaySeconds() : 0;
    // Only one retry may be pending. The delay is in seconds and the timer takes milliseconds, so
    // 5 becomes 5000.
    if (m_retryTimerId == 0 && delay != 0) {
      QJTimer* timers = qj_get_thread_timer();
      uint64_t id = timers != nullptr
                        ? timers->StartTimer(delay * 1000, false, &TaskIndexInfo::sHandleTimeOut,
                                             this, reinterpret_cast<void*>(kRetryTimer))
                        : 0;
      // Without a timer nobody would resume the query, so the waiting state is entered only once
      // the timer exists; otherwise the failure is handled at once below.
      if (id != 0) {
        mQueryState = IQIS_ServerNeedYouRetry;
        m_retryTimerId = id;
        return;
      }
      SLOG_ERROR(s_logId, "retry timer not started");
    }
    // Re-encoding can help only a query that was keyed by the URL; a failed by-CID query goes
    // straight to the failure.
    if (mQueryState == IQIS_QueryAllByUrl && TryEnDeUrlRequery()) return;
    mQueryState = IQIS_QueryNetFail;
    Fail(kQueryFailed);
  } else if (protocol->GetProtocolType() == kProtocolQueryBcid) {
    if (mQueryState == IQIS_QueryBcidByGcid && !mTaskUrl.empty() && TryEnDeUrlRequery()) return;
    mQueryState = IQIS_QueryNetFail;
    Fail(kQueryFailed);
    StatSet("QueryBcidError", 1);
  } else {
    SLOG_ERROR(s_logId, "error query type,type=%d", protocol->GetProtocolType());
  }
}

// --- The three-sample CID ---

void TaskIndexInfo::OnGetCidSuccess(char* cid) {
  // The CID is 20 raw bytes that may include zeros, so the length is given explicitly and the
  // pointer must have 20 readable bytes.
  std::string value(cid, 20);
  if (m_cid.size() == 20 && m_cid != value) SLOG_ERROR(s_logId, "cid conflict!");
  // The computed CID is kept in any state and replaces a conflicting one; only the query below
  // depends on the state.
  m_cid = value;
  if (mQueryState != IQIS_QueryAllBy3Cid) return;
  // Selects the second row of kDetailNames and is set before sending, so that the result state
  // adds to it.
  mStartState = 5;
  // The hub had no record, so the index size is rarely known here: the
  // origin's size stands in for it.
  DoQueryAllByCID(m_cid, GetFileSize(), m_gcid, mTaskType, mTaskUrl, mRefUrl, m_fileName,
                  m_traceId);
  // Must follow the send, because MarkSent has just written "cid" under this key. The other three
  // entries clear what the earlier query left.
  StatSet("QueryHubIndexBy", std::string("3cid"));
  StatSet("QueryIndexResult", 0);
  StatSet("QueryHubResponeSuccTime", 0);
  StatSet("QueryHubError", 0);
}

void TaskIndexInfo::OnGetCidError(int code) {
  SLOG_ERROR(s_logId, "OnGetCidError error=%d", code);
  mQueryState = IQIS_ForceStop;
}

// --- Timers and stopping ---

void TaskIndexInfo::StartReadyTimer() {
  if (m_readyTimerId != 0) return;
  QJTimer* timers = qj_get_thread_timer();
  if (timers == nullptr) {
    SLOG_ERROR(s_logId, "no timer set: index ready timer not started");
    return;
  }
  m_readyTimerId = timers->StartTimer(0, false, &TaskIndexInfo::sHandleTimeOut, this,
                                      reinterpret_cast<void*>(kReadyTimer));
}

// Takes the id by reference so that the member itself returns to 0, the mark for no timer;
// cancelling twice is harmless.
void TaskIndexInfo::CancelTimer(uint64_t& id) {
  if (id == 0) return;
  if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(id);
  id = 0;
}

// The timer hands back the raw object pointer and the kind packed into a pointer. The object must
// cancel its timers before it goes away, which the destructor does through Reset.
void TaskIndexInfo::sHandleTimeOut(uint64_t /*timerId*/, void* self, void* kind) {
  static_cast<TaskIndexInfo*>(self)->HandleTimeOut(
      static_cast<int>(reinterpret_cast<intptr_t>(kind)));
}

void TaskIndexInfo::HandleTimeOut(int kind) {
  if (kind == kReadyTimer) {
    // The timer has fired, so its id is cleared before the task is told; the task may then cause a
    // new one to be started.
    m_readyTimerId = 0;
    // Checked again because the values may have changed between starting the timer and this turn.
    if (!m_originOnly && IndexComplete()) {
      m_readyBy = kIndexByNone;
      mIsIndexInfoAllReady = true;
      if (m_pP2spTask != nullptr) m_pP2spTask->NotifyIndexInfoChange(kIndexReady);
    }
  } else if (kind == kRetryTimer) {
    m_retryTimerId = 0;
    SLOG_INFO(s_logId, "retry do index query,state=%s", StateName(mQueryState));
    // Resumes only from a failed or waiting state. If another query has started or finished in the
    // meantime, the late retry leaves it alone.
    if (mQueryState >= IQIS_HubWithNoRecord && mQueryState <= IQIS_ForceStop) {
      mQueryState = IQIS_UnQuery;
      TryDoIndexQuery();
    }
  }
}

bool TaskIndexInfo::CheckIndexInfoAllReady(bool now) {
  if (m_originOnly || !IndexComplete()) return false;
  // With now set, the task hears the notification inside this call; otherwise it arrives through
  // the ready timer.
  if (now) {
    m_readyBy = kIndexByNone;
    mIsIndexInfoAllReady = true;
    if (m_pP2spTask != nullptr) m_pP2spTask->NotifyIndexInfoChange(kIndexReady);
  } else {
    StartReadyTimer();
  }
  return true;
}

// Cancels both timers and deletes both query objects, so references into an answer stay valid only
// if the answer is held elsewhere, as HandleQueryIndexSuccess does. The name-check query is not
// touched.
void TaskIndexInfo::StopIndexQuery() {
  SLOG_INFO(s_logId, "Stop index query,qResInfo=%p,qQueryBcid=%p,mQueryState=%u",
            static_cast<void*>(qResInfo.get()), static_cast<void*>(qQueryBcid.get()), mQueryState);
  CancelTimer(m_readyTimerId);
  CancelTimer(m_retryTimerId);
  // Folds the failed and waiting states, 6 to 13, into one, so a pending retry (9) becomes 13.
  // Unqueried and finished states keep their value.
  if (mQueryState >= IQIS_HubWithNoRecord && mQueryState <= IQIS_ForceStop) {
    mQueryState = IQIS_ForceStop;
  }
  qResInfo.reset();
  qQueryBcid.reset();
}
