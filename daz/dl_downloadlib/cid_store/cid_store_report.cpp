// The store's reports to the hubs: the peer hub (IPv4) and the IPv6 peer
// gateway hear every added and deleted record and, when they ask for it, the
// whole list; the cid-data hub exchanges the whole list once per start-up.
// There is no timer and no resend: work moves on only with the store's own
// events and the hubs' answers.
#include <algorithm>

#include "cid_store/cid_store.h"
#include "cid_store/cid_store_transfer.h"
#include "task_stat/task_stat_module.h"
#include "utility/global_info.h"
#include "utility/pal_time.h"
#include "utility/permission_control.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace {

SLogId s_logId("CidStore");

// The limit is inclusive: 1000 records still go plain, 1001 go as gzip.
constexpr size_t kPlainReportMaxRecords = 1000;

// The report counters, in the order InitStat creates them.
const char* const kStatKeys[] = {
    "QueryIsRCOnlineCount",       "QueryIsRCOnlineResult",     "QueryIsRCOnlineSuccTime",
    "ReportRCListCount",          "ReportRCListResult",        "ReportRCListSuccTime",
    "ReportInsertRCCount",        "ReportInsertRCResult",      "ReportInsertRCSuccTime",
    "ReportDeleteRCCount",        "ReportDeleteRCResult",      "ReportDeleteRCSuccTime",
    "ReportTaskInsertRCCount",    "ReportTaskInsertRCResult",  "ReportTaskInsertRCSuccTime",
    "NeedReportIPv6RCListResult", "NeedReportIPv6RCListCount", "NeedReportIPv6RCListSuccTime",
    "ReportIPv6RCListResult",     "ReportIPv6RCListCount",     "ReportIPv6RCListSuccTime",
    "DeleteIPv6RCResult",         "DeleteIPv6RCCount",         "DeleteIPv6RCSuccTime",
};

// Empty when there is no GlobalInfo instance.
std::string PeerId() {
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  return info != nullptr ? info->GetPeerid() : std::string();
}

// Milliseconds since start_ms, held at 0 if the clock has not moved on: 1000 to 1040 gives 40,
// while 1000 to 990 gives 0 and not a huge unsigned number.
uint64_t Since(int64_t start_ms) {
  int64_t now = pal_current_tick_ms();
  return now > start_ms ? static_cast<uint64_t>(now - start_ms) : 0;
}

}  // namespace

// Creates the command on first use and returns the same object from then on. The result is null
// without a factory or when the factory makes nothing, so callers must check it. A filled slot
// also carries meaning: SetUploadSwitch() reads it as "this hub has been asked".
template <class T>
T* CidStoreDBManager::Command(std::unique_ptr<T>& slot,
                              T* (ILocalResProtocolFactory::*create)(IQueryHubEvent*)) {
  if (slot == nullptr && m_factory != nullptr) {
    slot.reset((m_factory->*create)(this));
    // The command gets the report id in force when it is created.
    if (slot != nullptr) slot->SetReportID(m_reportId);
  }
  return slot.get();
}

// With the slots empty, the next switch from off to on asks both peer hubs again whether they want
// the list. The in-flight flags are not touched here.
void CidStoreDBManager::DestroyCommands() {
  m_needSync.reset();
  m_queryLocal.reset();
  m_reportLocal.reset();
  m_isOnline.reset();
  m_reportList.reset();
  m_insert.reset();
  m_delete.reset();
  m_reportIPv6List.reset();
  m_needReportIPv6.reset();
  m_deleteIPv6.reset();
}

// Adds to the counter, or with add false sets it. Does nothing until InitStat() has given a report
// id other than 0.
void CidStoreDBManager::Stat(const char* key, uint64_t value, bool add) {
  auto* stat = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
  if (stat != nullptr && m_reportId != 0)
    stat->AddTaskStatInfo(m_reportId, key, value, add ? 1 : 0);
}

// The id is stored first because Stat() ignores calls without one. Writing 0 to each key makes a
// counter exist even if its event never happens, so it reads as 0 and not as missing.
void CidStoreDBManager::InitStat(uint32_t report_id) {
  m_reportId = report_id;
  for (const char* key : kStatKeys) Stat(key, 0, false);
}

void CidStoreDBManager::AddTaskReportInsertRCCount() { Stat("ReportTaskInsertRCCount", 1); }

// The time counters are sums: two inserts of 30 and 50 ms leave a count of 2 and a time of 80.
void CidStoreDBManager::AddTaskReportInsertRCResult(uint64_t elapsed_ms) {
  Stat("ReportTaskInsertRCResult", 1);
  Stat("ReportTaskInsertRCSuccTime", elapsed_ms);
}

// Sends something only on a change from off to on in an initialised store; switching on twice just
// tells the statistics form again. For each hub the list question comes first, or the full list if
// the hub already asked for it, and then the queued adds.
void CidStoreDBManager::SetUploadSwitch(bool on) {
  bool was = m_uploadSwitch;
  // Set before the calls below, as each of them returns at once while the switch is off.
  m_uploadSwitch = on;
  if (CidStoreUploadStatForm* form = GetUploadStatForm(); form != nullptr && m_inited)
    form->OnUploadSwitch(this, on);
  if (!on || was || !m_inited) return;
  if (m_isOnline == nullptr) {
    QueryNeedReportIPv4RcList();
  } else if (m_peerHubWantsList) {
    TryReportAllRcIPv4();
  }
  // If the full list has just gone out, it emptied the queue and this call does nothing.
  TryReportAddRcIPv4();
  if (m_needReportIPv6 == nullptr) {
    QueryNeedReportIPv6RcList();
  } else if (m_ipv6WantsList) {
    TryReportAllRcIPv6();
  }
  TryReportAddRcIPv6();
}

// Follows the map's order, not the order of adding. The IPv6 gateway gets records without a CID,
// hence the flag.
std::vector<PeerRC> CidStoreDBManager::AllPeerRC(bool with_cid) const {
  std::vector<PeerRC> list;
  list.reserve(m_rcMap.size());
  for (const auto& [gcid, info] : m_rcMap) {
    list.emplace_back(with_cid ? info.Cid() : std::string(), info.m_file_size, gcid);
  }
  return list;
}

// --- The peer hub (IPv4) ---

void CidStoreDBManager::QueryNeedReportIPv4RcList() {
  if (!m_uploadSwitch) return;
  ProtocolIsRCOnline* cmd = Command(m_isOnline, &ILocalResProtocolFactory::CreateIsRCOnline);
  // Time and count are taken only for a send that was accepted, so the count is of questions
  // really on their way.
  if (cmd != nullptr && cmd->IsRCOnline() == 0) {
    m_isOnlineTime = pal_current_tick_ms();
    Stat("QueryIsRCOnlineCount", 1);
  }
}

// The full list goes when four things meet: uploading is on, a report is due, the hub asked for it
// and no list is unanswered. They come true in varying order, so each event that changes one
// simply calls this again.
void CidStoreDBManager::TryReportAllRcIPv4() {
  if (!m_uploadSwitch || !m_ipv4AllDue || !m_peerHubWantsList || m_ipv4ListInFlight) return;
  std::vector<PeerRC> list = AllPeerRC(true);
  if (list.empty()) {
    // With no records there is nothing to tell, so the report stops being due. Adopting records
    // makes it due again.
    m_ipv4AllDue = false;
    return;
  }
  ProtocolReportRCList* cmd = Command(m_reportList, &ILocalResProtocolFactory::CreateReportRCList);
  int32_t ret = cmd != nullptr ? cmd->ReportRCList(list) : -1;
  if (ret != 0) {
    SLOG_ERROR(s_logId, "Report failed, result:%d", ret);
    // A refused send keeps the report due and the queue intact, so the next event can try again.
    return;
  }
  // Cleared on sending and not on the answer, so a list that fails later is not sent again by
  // itself.
  m_ipv4AllDue = false;
  m_ipv4AddQueue.clear();  // the whole list covers them
  m_ipv4ListInFlight = true;
  m_reportListTime = pal_current_tick_ms();
  Stat("ReportRCListCount", 1);
}

// Sends one record per call and waits for its answer. With three queued, the first goes now, and
// each answer, good or bad, brings the next from the handlers below.
void CidStoreDBManager::TryReportAddRcIPv4() {
  if (!m_uploadSwitch || m_ipv4AddQueue.empty() || m_ipv4InsertInFlight) return;
  CRcInfo info = m_ipv4AddQueue.front();
  m_ipv4AddQueue.pop_front();  // gone whatever happens next
  ProtocolInsertRC* cmd = Command(m_insert, &ILocalResProtocolFactory::CreateInsertRC);
  // If the send is refused, no answer will come to move the queue on; the remaining records wait
  // for the next call from elsewhere.
  if (cmd != nullptr && cmd->InsertRC(info.Cid(), info.m_file_size, info.Gcid(), {}) == 0) {
    m_ipv4InsertInFlight = true;
    m_insertTime = pal_current_tick_ms();
    Stat("ReportInsertRCCount", 1);
  }
}

// --- The IPv6 peer gateway ---

void CidStoreDBManager::QueryNeedReportIPv6RcList() {
  if (!m_uploadSwitch) return;
  ProtocolNeedReportIPv6RCList* cmd =
      Command(m_needReportIPv6, &ILocalResProtocolFactory::CreateNeedReportIPv6RCList);
  if (cmd != nullptr && cmd->NeedReportRCList(PeerId()) == 0) {
    m_needReportIPv6Time = pal_current_tick_ms();
    Stat("NeedReportIPv6RCListCount", 1);
  }
}

void CidStoreDBManager::TryReportAllRcIPv6() {
  if (!m_uploadSwitch || !m_ipv6AllDue || !m_ipv6WantsList || m_ipv6ListInFlight) return;
  std::vector<PeerRC> list = AllPeerRC(false);
  // Relies on short-circuiting: an empty list ends the report without a send, and a refused send
  // leaves it due.
  if (list.empty() || DoReportIPv6RcList(list, true)) m_ipv6AllDue = false;
}

// Unlike IPv4, the whole queue goes in one message. Full and added lists share one command and one
// in-flight flag, so neither is sent while the other is unanswered.
void CidStoreDBManager::TryReportAddRcIPv6() {
  if (!m_uploadSwitch || m_ipv6AddQueue.empty() || m_ipv6ListInFlight) return;
  std::vector<PeerRC> list;
  for (const CRcInfo& info : m_ipv6AddQueue) list.emplace_back("", info.m_file_size, info.Gcid());
  // The result can be ignored, because a refused send leaves the queue as it was.
  DoReportIPv6RcList(list, false);
}

bool CidStoreDBManager::DoReportIPv6RcList(const std::vector<PeerRC>& list, bool full) {
  ProtocolReportIPv6RCList* cmd =
      Command(m_reportIPv6List, &ILocalResProtocolFactory::CreateReportIPv6RCList);
  int32_t ret = cmd != nullptr
                    ? cmd->ReportRCList(PeerId(), P2pCapability_get_p2p_capability(), list, full)
                    : -1;
  if (ret != 0) {
    SLOG_ERROR(s_logId, "Report failed, result:%d", ret);
    return false;
  }
  // Right for both kinds of list: an added list was built from this very queue, and a full list
  // from the map. It must come after the check above, or a refused send would lose the records.
  m_ipv6AddQueue.clear();
  m_ipv6ListInFlight = true;
  m_reportIPv6ListTime = pal_current_tick_ms();
  Stat("ReportIPv6RCListCount", 1);
  return true;
}

// --- Deletions, to both ---

void CidStoreDBManager::TryReportDeleteRes(uint64_t file_size, const std::string& cid,
                                           const std::string& gcid) {
  // Checked before the switch, so an invalid record is logged even while uploading is off.
  if (file_size == 0 || cid.size() != kRcInfoHashLength || gcid.size() != kRcInfoHashLength) {
    SLOG_ERROR(s_logId, "CidStoreDBManager::TryReportDeleteRes, report info error");
    return;
  }
  // A deletion made while the switch is off is dropped, not queued as an addition would be.
  if (!m_uploadSwitch) return;
  ProtocolDeleteRC* del = Command(m_delete, &ILocalResProtocolFactory::CreateDeleteRC);
  if (del != nullptr && del->DeleteRC(cid, file_size, gcid) == 0) {
    m_deleteTime = pal_current_tick_ms();
    Stat("ReportDeleteRCCount", 1);
  }
  // Sent whatever became of the IPv4 message, as the two hubs are told independently. Deletions
  // have no in-flight flag and do not wait for each other.
  ProtocolDeleteIPv6RC* del6 = Command(m_deleteIPv6, &ILocalResProtocolFactory::CreateDeleteIPv6RC);
  if (del6 != nullptr && del6->DeleteRC(PeerId(), PeerRC("", file_size, gcid)) == 0) {
    m_deleteIPv6Time = pal_current_tick_ms();
    Stat("DeleteIPv6RCCount", 1);
  }
}

// --- The cid-data hub ---

void CidStoreDBManager::QueryNeedSyncCidStore() {
  // Not tied to the upload switch. The hub is told just the number of records in the map, and its
  // answer decides what follows.
  ProtocolNeedSyncLocalRes* cmd =
      Command(m_needSync, &ILocalResProtocolFactory::CreateNeedSyncLocalRes);
  if (cmd != nullptr) cmd->NeedSyncLocalRes(static_cast<uint32_t>(m_rcMap.size()));
}

void CidStoreDBManager::QueryNeedSyncCidStoreCallBack() {
  // When both are wanted the query goes first, and QueryCidStoreCallBack() sends the report once
  // the hub's records have been dealt with.
  if (m_needQuery) {
    QueryCidStore();
  } else if (m_needReport) {
    ReportCidStore();
  }
}

void CidStoreDBManager::QueryCidStore() {
  ProtocolQueryLocalRes* cmd =
      Command(m_queryLocal, &ILocalResProtocolFactory::CreateQueryLocalRes);
  if (cmd == nullptr) return;
  // Must precede the query so that it goes to the host named in the need-sync answer. Without such
  // a host the command keeps the address it has.
  if (!m_redirectHost.empty()) cmd->DoRedirect(m_redirectHost, m_redirectPort);
  cmd->QueryLocalRes();
}

// Also runs when the query failed, with an empty blob: that does not unmarshal, nothing is
// adopted, and the report that was asked for still goes out.
void CidStoreDBManager::QueryCidStoreCallBack(const std::string& blob, uint8_t format) {
  std::vector<CRcInfo> records;
  int32_t ret = CidStoreTransfer::UnMarshal(format, blob, records);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "CidStoreDBManager::QueryCidStoreCallBack, UnMarshal Failed, ret=%d", ret);
  } else if (!records.empty()) {
    CheckLocalFileByServerInfo(records);
  }
  if (!m_needReport) return;
  // The report carries what the hub's list proves to be here: it waits for
  // the files being checked.
  if (PendingAdoptionCount() != 0) {
    // FinishAdoption() sends the report when the last file is done. If no hash could be started,
    // the count is already 0 and the report goes from the branch below, so it is sent once either
    // way.
    m_reportAfterAdoption = true;
  } else {
    ReportCidStore();
  }
}

void CidStoreDBManager::ReportCidStore() {
  // An empty store reports nothing, and not even a command is created.
  if (m_rcMap.empty()) return;
  ProtocolReportLocalRes* cmd =
      Command(m_reportLocal, &ILocalResProtocolFactory::CreateReportLocalRes);
  if (cmd == nullptr) return;
  if (!m_redirectHost.empty()) cmd->DoRedirect(m_redirectHost, m_redirectPort);
  std::vector<CRcInfo> records;
  records.reserve(m_rcMap.size());
  for (const auto& [gcid, info] : m_rcMap) records.push_back(info);
  uint8_t format = records.size() <= kPlainReportMaxRecords ? CidStoreTransfer::kFormatPlain
                                                            : CidStoreTransfer::kFormatGzip;
  std::string blob;
  int32_t ret = CidStoreTransfer::Marshal(format, records, blob);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "CidStoreDBManager::ReportCidStore, Marshal Failed, ret=%d", ret);
    // A marshalling error takes the same path as a failed answer, which for this type comes down
    // to a log line.
    OnQueryFailed(cmd, ret);
    return;
  }
  cmd->ReportLocalRes(format, blob, static_cast<uint32_t>(records.size()));
}

// --- Answers ---

void CidStoreDBManager::OnQuerySuccess(IHubProtocol* protocol, ProtocolResponse* response) {
  // The command's type decides which response class is assumed. The casts are unchecked, so each
  // case must name the class that belongs to its type.
  const int32_t type = protocol->GetProtocolType();
  switch (type) {
    case kProtocolNeedSyncLocalRes: {
      auto* r = static_cast<NeedSyncLocalResResponse*>(response);
      if (r == nullptr || r->result != 1) return;
      // Bit 0 asks for a report and bit 1 for a query: a flag of 3 means query and then report, 1
      // means report only, 0 means nothing to do.
      m_needReport = (r->m_controlFlag & 1) != 0;
      m_needQuery = (r->m_controlFlag & 2) != 0;
      m_redirectHost = r->m_host;
      m_redirectPort = r->m_port;
      QueryNeedSyncCidStoreCallBack();
      return;
    }
    case kProtocolQueryLocalRes: {
      auto* r = static_cast<QueryLocalResResponse*>(response);
      if (r == nullptr || r->result != 1) return;
      QueryCidStoreCallBack(r->blob, r->format);
      return;
    }
    case kProtocolReportLocalRes:
      SLOG_WARN(s_logId, "Unexpected ReportLocalResResponse");
      return;
    case kProtocolIsRCOnline: {
      Stat("QueryIsRCOnlineResult", 1);
      Stat("QueryIsRCOnlineSuccTime", Since(m_isOnlineTime));
      auto* r = static_cast<IsRCOnlineResponse*>(response);
      // A missing response counts as "no". The wish is remembered, so a list that becomes due
      // later goes without asking again.
      m_peerHubWantsList = r != nullptr && r->shouldReportRCList > 0;
      if (m_peerHubWantsList) TryReportAllRcIPv4();
      return;
    }
    case kProtocolReportRCList:
      Stat("ReportRCListResult", 1);
      Stat("ReportRCListSuccTime", Since(m_reportListTime));
      // Released before the next attempt, which would otherwise return at once. The same order
      // holds for the other in-flight flags.
      m_ipv4ListInFlight = false;
      TryReportAllRcIPv4();
      return;
    case kProtocolInsertRC:
      Stat("ReportInsertRCResult", 1);
      Stat("ReportInsertRCSuccTime", Since(m_insertTime));
      m_ipv4InsertInFlight = false;
      TryReportAddRcIPv4();
      return;
    case kProtocolDeleteRC:
      Stat("ReportDeleteRCResult", 1);
      Stat("ReportDeleteRCSuccTime", Since(m_deleteTime));
      return;
    case kProtocolReportIPv6RCList:
      Stat("ReportIPv6RCListResult", 1);
      Stat("ReportIPv6RCListSuccTime", Since(m_reportIPv6ListTime));
      m_ipv6ListInFlight = false;
      // The full list has precedence: if it goes, it empties the add queue and sets the in-flight
      // flag, so the second call does nothing. Swapped, the added records would go first and hold
      // the full list back by one answer.
      TryReportAllRcIPv6();
      TryReportAddRcIPv6();
      return;
    case kProtocolNeedReportIPv6RCList: {
      Stat("NeedReportIPv6RCListResult", 1);
      Stat("NeedReportIPv6RCListSuccTime", Since(m_needReportIPv6Time));
      auto* r = static_cast<NeedReportIPv6RCListResponse*>(response);
      // An error answer leaves the earlier wish unchanged.
      if (r == nullptr || r->errcode != 0) return;
      m_ipv6WantsList = r->isfullreport != 0;
      TryReportAllRcIPv6();
      return;
    }
    case kProtocolDeleteIPv6RC:
      Stat("DeleteIPv6RCResult", 1);
      Stat("DeleteIPv6RCSuccTime", Since(m_deleteIPv6Time));
      return;
    default:
      SLOG_ERROR(s_logId, "Unexpected querier->Type=%d", type);
      return;
  }
}

void CidStoreDBManager::OnQueryFailed(IHubProtocol* protocol, int code) {
  const int32_t type = protocol->GetProtocolType();
  SLOG_ERROR(s_logId, "querier->Type=%d, errorCode:%d", type, code);
  switch (type) {
    case kProtocolQueryLocalRes:
      // Continues as if the hub had no usable list, so that a report it asked for is not lost with
      // the query.
      QueryCidStoreCallBack(std::string(), CidStoreTransfer::kFormatPlain);
      return;
    case kProtocolReportRCList:
      m_ipv4ListInFlight = false;
      return;
    case kProtocolInsertRC:
      // The failed record left the queue before it was sent, so the next one follows and the
      // failed one is not repeated.
      m_ipv4InsertInFlight = false;
      TryReportAddRcIPv4();
      return;
    case kProtocolReportIPv6RCList:
      m_ipv6ListInFlight = false;
      TryReportAllRcIPv6();
      TryReportAddRcIPv6();
      return;
    default:
      return;
  }
}

// --- Adoption of the cid-data hub's records ---

void CidStoreDBManager::CheckLocalFileByServerInfo(const std::vector<CRcInfo>& records) {
  for (const CRcInfo& r : records) {
    // Comes first, so a GCID already in the map costs neither a disk check nor a hash.
    if (m_rcMap.count(r.Gcid()) != 0) continue;  // the local record stands
    // A hub's play cache record would put a path of its choosing into the
    // cache scan and trim: never taken.
    if (r.m_hub_type != kRcHubTypeComplete) {
      SLOG_WARN(s_logId, "hub record not adopted, hubtype:%d, path:%s", r.m_hub_type,
                r.m_path.c_str());
      continue;
    }
    // A look at the file on disk weeds out missing files and wrong sizes before the costly hash.
    if (!CheckLocalFile(r.m_path, r.m_file_size, r.m_hub_type)) continue;
    m_adoptQueue.push_back(r);
  }
  if (m_gcidCalculator == nullptr && !m_adoptQueue.empty()) {
    SLOG_WARN(s_logId, "no GCID calculator, %u hub records not adopted",
              static_cast<unsigned>(m_adoptQueue.size()));
    // Must happen before CheckNextAdoption(), which calls the calculator without a null check
    // whenever the queue holds something.
    m_adoptQueue.clear();
  }
  // If a hash is already running, its answer carries on with the enlarged queue; starting here
  // would overwrite the current record and request id.
  if (m_adoptRequest == 0) CheckNextAdoption();
}

// Starts a hash for the first record the calculator accepts and returns, so at most one file is
// hashed at a time. Refused records are logged and passed over, and an exhausted queue ends the
// round.
void CidStoreDBManager::CheckNextAdoption() {
  while (!m_adoptQueue.empty()) {
    m_adoptCurrent = m_adoptQueue.front();
    m_adoptQueue.pop_front();
    uint64_t id = 0;
    if (m_gcidCalculator->CalcFileGcid(m_adoptCurrent.m_path, m_adoptCurrent.m_file_size, this,
                                       &id) == 0 &&
        id != 0) {
      // Known only after CalcFileGcid() has returned, so the calculator must answer later: an
      // answer from inside the call would not match and be ignored.
      m_adoptRequest = id;
      return;
    }
    SLOG_WARN(s_logId, "GCID of %s not computed, hub record not adopted",
              m_adoptCurrent.m_path.c_str());
  }
  FinishAdoption();
}

void CidStoreDBManager::OnFileGcid(uint64_t request_id, int32_t result, const std::string& gcid) {
  // Drops answers to requests that are no longer current, such as one arriving after a cancel. The
  // test for 0 keeps an id of 0 from matching the idle state.
  if (request_id != m_adoptRequest || m_adoptRequest == 0) return;
  m_adoptRequest = 0;
  const CRcInfo& r = m_adoptCurrent;
  // The hub's claim counts only if the file's own content yields the same GCID. The record is set
  // aside here and enters the map when the whole queue is done.
  if (result == 0 && gcid == r.Gcid()) {
    m_adopted.push_back(r);
  } else {
    SLOG_WARN(s_logId, "hub record not adopted, the file's GCID differs, result:%d, path:%s",
              result, r.m_path.c_str());
  }
  CheckNextAdoption();
}

// Takes over the proven records in one go, so the database gets a single batch and the hubs one
// full list, not one message per file. Also runs when nothing was proven, because a waiting report
// must still go.
void CidStoreDBManager::FinishAdoption() {
  std::vector<CRcInfo> adopted;
  for (CRcInfo& r : m_adopted) {
    // The map may have gained the GCID while the file was hashed.
    if (m_rcMap.emplace(r.Gcid(), r).second) adopted.push_back(std::move(r));
  }
  m_adopted.clear();
  if (!adopted.empty()) {
    // Without an open database the records live in the map until the store ends.
    if (IsOpened()) m_db->Insert(adopted);
    // The peer hubs have not heard of these records, so both full lists become due. Each goes now
    // or stays due until its other conditions hold.
    m_ipv4AllDue = m_ipv6AllDue = true;
    TryReportAllRcIPv4();
    TryReportAllRcIPv6();
  }
  if (m_reportAfterAdoption) {
    m_reportAfterAdoption = false;
    ReportCidStore();
  }
}
