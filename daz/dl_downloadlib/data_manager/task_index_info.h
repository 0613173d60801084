// TaskIndexInfo: a download task's index values (CID, GCID, BCID, GCID
// level, file sizes), where they came from, and the hub queries that fill
// them.
//
// The values come from the task's config file (priority 1), the hub's answers
// (priority 2) or the caller (priority 3). A config file that contradicts
// what is held is refused; a caller's values win over everything; the hub's
// answers are weighed by their GCID level against the origin's size. In
// origin-only mode only the origin's size is trusted and the id accessors
// answer empty.
//
// The queries go by URL, by CID, for the BCID by GCID, again with the URL in
// another encoding, and by a CID computed from three samples of the file.
// The hub may ask for a retry later (the retry timer); a complete index is
// declared ready on the next loop turn (the ready timer). The commands come
// from an IIndexQueryProtocolFactory; without one nothing can be sent.
//
// Main thread only: the task's calls, the hub's answers, the three-sample CID
// and both timers (the thread's timer set).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "data_manager/three_cid_event.h"
#include "query/index_query_protocols.h"

enum IndexSourcePriority { kIndexFromConfig = 1, kIndexFromHub = 2, kIndexFromCaller = 3 };

// What the task hears in NotifyIndexInfoChange.
enum IndexChangeType {
  kIndexReady = 1,
  kIndexChanged = 2,
  kIndexOriginOnly = 3,          // the origin's size contradicts the index
  kIndexOriginContradicted = 4,  // the hub contradicts a task whose origin was changed
};

// Why a query ended without an index (OnIndexInfoFromHubFail).
enum QueryIndexFailReason {
  kQueryFailed = 1,
  kQueryNoRecordByUrl = 2,
  kQueryNoRecordOrBcid = 4,
  kQueryContradicts = 5,
  kQueryHubError115023 = 6,
  kQueryHubError115024 = 7,
  kQueryHubError115025 = 8,
};

// The query states; GetQueryStateInfo names them.
enum IndexQueryState : uint32_t {
  IQIS_UnQuery = 0,
  IQIS_QueryAllByUrl = 1,
  IQIS_QueryAllByCid = 2,
  IQIS_QueryBcidByGcid = 3,
  IQIS_QueryAllBy3Cid = 4,
  IQIS_QueryAlreadyStopped = 5,
  IQIS_HubWithNoRecord = 6,
  IQIS_IndexWithoutBcid = 7,
  IQIS_QueryNetFail = 8,
  IQIS_ServerNeedYouRetry = 9,
  IQIS_InternalError = 10,
  IQIS_HubInfoNotAccept = 11,
  IQIS_ConflictStop = 12,
  IQIS_ForceStop = 13,
  IQIS_QueryDone = 14,
  IQIS_QueryDoneSuccess = 15,
};

// What the task hears of its index (the task implements it).
class ITaskIndexInfoEvent {
 public:
  // One of IndexChangeType.
  virtual void NotifyIndexInfoChange(int kind) = 0;
  // A hub answer was taken.
  virtual void OnIndexInfoFromHub(const std::string& suffix, uint32_t resStatus, uint32_t errorCode,
                                  uint32_t controlFlag, uint8_t dspiderControlFlag,
                                  IndexQueryByWhat byWhat) = 0;
  // One of QueryIndexFailReason.
  virtual void OnIndexInfoFromHubFail(int reason) = 0;
  // A by-URL answer lacked values: 8 no CID, 4 no GCID, 2 no BCID.
  virtual void OnUrlHubIndexIncomplete(int flags) = 0;
  // An authoritative answer contradicts the origin's size.
  virtual void NotifyLoseFaithInOrigin() = 0;
  // The hub's download strategy; false when the task is left without an
  // allowed resource (it has then ended).
  virtual bool SetDownloadStrategy(uint32_t strategy, uint32_t code) = 0;
  virtual void OnQueryByCID(const std::string& cid) = 0;
  // Whether the caller changed the task's origin URL.
  virtual bool IsOriginChanged() const = 0;
  virtual uint64_t GetTaskId() const = 0;

 protected:
  ~ITaskIndexInfoEvent() = default;
};

class TaskIndexInfo : public IQueryHubEvent, public IThreeCIDEvent {
 public:
  explicit TaskIndexInfo(ITaskIndexInfoEvent* event = nullptr);
  ~TaskIndexInfo() override;
  TaskIndexInfo(const TaskIndexInfo&) = delete;
  TaskIndexInfo& operator=(const TaskIndexInfo&) = delete;

  // --- Identity for the queries ---
  void SetTaskCreateMode(int mode) { mIsTaskContinueMode = mode == 1; }
  void SetTaskType(uint32_t type) { mTaskType = type; }
  bool IsTaskContinueMode() const { return mIsTaskContinueMode; }
  uint32_t GetTaskType() const { return mTaskType; }
  void SetTaskUrl(const std::string& url, const std::string& refUrl) {
    mTaskUrl = url;
    mRefUrl = refUrl;
  }
  void SetFileName(const std::string& name) { m_fileName = name; }
  void SetTraceId(const std::string& id) { m_traceId = id; }
  void SetReportId(uint32_t id) { m_reportId = id; }
  void SetEvent(ITaskIndexInfoEvent* event) { m_pP2spTask = event; }
  // Also handed to the queries that exist.
  void SetTaskToken(const std::string& token);
  // Where the hub commands come from (not owned; null: none can be sent).
  void SetProtocolFactory(IIndexQueryProtocolFactory* factory) { m_factory = factory; }

  // --- Values ---
  // False when refused (a contradicting config file, an unknown priority).
  bool SetIndexInfo(int priority, const std::string& cid, bool hasSize, uint64_t size,
                    const std::string& gcid, uint32_t level, const std::string& bcid);

  const std::string& CID() const { return m_originOnly ? m_emptyId : m_cid; }
  const std::string& GCID() const { return m_originOnly ? m_emptyId : m_gcid; }
  const std::string& BCID() const { return m_originOnly ? m_emptyId : m_bcid; }
  uint32_t GCIDLevel() const { return m_originOnly ? 0 : m_gcidLevel; }
  // Origin-only: the origin size; else the index size when known, else the
  // origin size. False when the chosen size is not known.
  bool FileSize(uint64_t& out) const;
  bool HasFileSize() const {
    uint64_t s = 0;
    return FileSize(s);
  }
  uint64_t GetFileSize() const {
    uint64_t s = 0;
    FileSize(s);
    return s;
  }

  uint32_t GetControlFlag() const { return m_controlFlag; }
  // Only while no flag is held.
  void SetControlFlag(uint32_t flag) {
    if (m_controlFlag == 0) m_controlFlag = flag;
  }
  bool IsNeedVote() const { return (m_controlFlag & 2) != 0; }
  bool IsOriginOnly() const { return m_originOnly; }
  // Turning it on stops the queries.
  void SetOriginOnly(bool on);
  // The origin's size. When it contradicts a held index size: at GCID
  // level 100 the index wins (false, the origin's size is dropped); below
  // it the task turns origin-only and hears NotifyIndexInfoChange(3).
  bool SetOriginFileSize(uint64_t size);
  bool IsExternalSet() const { return mIsExternalSet; }
  bool IsAllReady() const { return mIsIndexInfoAllReady; }
  // Declares the index ready without telling the task.
  void SetAllReady(IndexQueryByWhat by = kIndexByNone) {
    m_readyBy = by;
    mIsIndexInfoAllReady = true;
  }
  IndexQueryByWhat ReadyBy() const { return m_readyBy; }

  // --- Query state ---
  bool GetUrlProcessSwitch() const { return m_urlRequerySwitch; }
  bool GetQueryBy3CIDSwitch() const { return m_query3CidSwitch; }
  uint32_t QueryState() const { return mQueryState; }
  // 0 not queried, 1 busy, 2 done, 3 failed.
  int GetIndexQueryState() const;
  const char* GetQueryStateInfo() const;
  const char* GetQueryIndexDetail() const;
  std::string GetQueryFailDetailSpDesc() const;
  // The index query, made when missing (null without a factory).
  ProtocolQueryResInfo* GetProtocolQueryResInfo();

  // --- Query control ---
  bool TryDoIndexQuery();
  // The task's requery: nothing while a query runs.
  void ActiveIndexQuery();
  void ResetQueryState() { mQueryState = IQIS_UnQuery; }
  void StopIndexQuery();
  void TryNameCheckIndexQuery();
  void StopNameCheckIndexQuery() { m_nameCheckQuery.reset(); }
  // False when origin-only or incomplete; else ready now, or on the next
  // loop turn.
  bool CheckIndexInfoAllReady(bool now);
  void Reset();

  // --- IQueryHubEvent ---
  void OnQuerySuccess(IHubProtocol* protocol, ProtocolResponse* response) override;
  void OnQueryFailed(IHubProtocol* protocol, int code) override;

  // --- IThreeCIDEvent ---
  void OnGetCidError(int code) override;
  void OnGetCidSuccess(char* cid) override;

 private:
  struct IncompleteInfo {
    std::string cid;
    std::string gcid;
    std::string bcid;
    uint64_t size = 0;
  };
  enum TimerKind { kReadyTimer = 1, kRetryTimer = 2 };

  bool IndexComplete() const {
    return m_cid.size() == 20 && m_gcid.size() == 20 && !m_bcid.empty() && m_hasIndexSize;
  }
  bool QueryRunning() const {
    return mQueryState >= IQIS_QueryAllByUrl && mQueryState <= IQIS_QueryAllBy3Cid;
  }

  // A new resource-info query with the report id and token (null without
  // a factory).
  ProtocolQueryResInfo* MakeResInfoQuery();
  bool DoQueryAllByUrl(const std::string& url, const std::string& refUrl,
                       const std::string& fileName, const std::string& traceId);
  bool DoQueryAllByCID(const std::string& cid, uint64_t size, const std::string& gcid,
                       uint32_t taskType, const std::string& url, const std::string& refUrl,
                       const std::string& fileName, const std::string& traceId);
  int DoQueryBcidByGcid(const std::string& gcid, uint64_t size);
  bool TryEnDeUrlRequery();
  void MarkSendFailed();
  void MarkSent(const char* by, uint32_t state);

  void HandleQueryIndexSuccess(IHubProtocol* protocol, ProtocolResponse* response);
  void HandleQueryIndexFailed(IHubProtocol* protocol, int code);
  bool HandleIndexInfoByQuery(const std::string& cid, const std::string& gcid,
                              const std::string& bcid, uint32_t level, uint64_t size,
                              IndexQueryByWhat byWhat);
  bool AcceptHubAnswer(const std::string& cid, const std::string& gcid, const std::string& bcid,
                       uint32_t level, uint64_t size, IndexQueryByWhat byWhat, uint32_t change);
  bool HandleIncompleteAnswer(const std::string& cid, const std::string& gcid,
                              const std::string& bcid, uint32_t level, uint64_t size,
                              IndexQueryByWhat byWhat);
  uint32_t CheckHubIndexChange(const std::string& cid, const std::string& gcid,
                               const std::string& bcid, uint64_t size) const;
  void Fail(int reason);

  void StartReadyTimer();
  void CancelTimer(uint64_t& id);
  static void sHandleTimeOut(uint64_t timerId, void* self, void* kind);
  void HandleTimeOut(int kind);

  void StatSet(const char* key, int64_t value);
  void StatSet(const char* key, const std::string& value);
  void StatAdd(const char* key, int64_t value);
  void StatQueryCost();

  std::string mTaskUrl;
  std::string mRefUrl;
  std::string m_fileName;
  std::string m_traceId;
  ITaskIndexInfoEvent* m_pP2spTask;
  uint32_t m_reportId = 0;
  bool mIsTaskContinueMode = false;
  uint32_t mTaskType = 1;
  std::string m_token;
  std::string m_emptyId;
  std::string m_cid;
  std::string m_gcid;
  std::string m_bcid;
  uint64_t m_indexSize = 0;
  bool m_hasIndexSize = false;
  uint32_t m_gcidLevel = 0;
  uint64_t m_originSize = 0;
  bool m_hasOriginSize = false;
  bool m_originOnly = false;
  bool mIsIndexInfoAllReady = false;
  uint32_t mQueryState = IQIS_UnQuery;
  std::unique_ptr<ProtocolQueryResInfo> m_nameCheckQuery;
  std::unique_ptr<ProtocolQueryResInfo> qResInfo;
  std::unique_ptr<ProtocolQueryBcid> qQueryBcid;
  uint64_t m_readyTimerId = 0;
  uint64_t m_retryTimerId = 0;
  IndexQueryByWhat m_readyBy = kIndexByNone;
  uint32_t m_requeryStage = 0;
  bool mIsExternalSet = false;
  IncompleteInfo m_incomplete;
  int32_t mStartState = 0;
  int32_t mResultState = 0;
  uint32_t m_controlFlag = 0;
  uint32_t m_resStatus = 0;
  uint32_t m_downloadStrategy = 0;
  std::string m_fileSuffix;
  bool m_bcidRequeryWanted = true;
  bool m_urlRequerySwitch = false;
  bool m_query3CidSwitch = false;
  int64_t m_queryStartMs = 0;
  IIndexQueryProtocolFactory* m_factory = nullptr;
};
