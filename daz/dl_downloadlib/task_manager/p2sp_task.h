// P2spTask: the engine's main download. One file from its origin URL (HTTP,
// HTTPS or FTP), from mirror servers and from the CDN/DCDN nodes and peers
// the hubs name. It owns the task's data manager, its download dispatcher,
// the resource builder and the relay-peer manager; runs the task's periodic
// work on engine timers; hears the data manager's notices, the index
// information's and the hubs' answers; and tells the task manager and its
// listeners when it starts, stops, succeeds or fails.
//
// p2sp_task.cpp holds the lifecycle, p2sp_task_origin.cpp the timers,
// origin and control, p2sp_task_token.cpp the acceleration tokens and the
// information getters, p2sp_task_admission.cpp the resources handed in by
// the caller and the hubs, and the index notices.
//
// Everything runs on the engine main thread; nothing is locked.
#pragma once

#include <cstdint>
#include <functional>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data_manager/data_manager_interface.h"
#include "resource/data_manager_write_data.h"
#include "data_manager/task_index_info.h"
#include "http_pipe/http_resource.h"
#include "download_dispatcher/dispatcher_task.h"
#include "download_dispatcher/p2sp_task_stat_registration.h"
#include "query/hub_protocol.h"
#include "query/p2sp_hub_commands.h"
#include "resource/resource.h"
#include "query/p2sp_hub_records.h"
#include "specail_logic/p2sp_task_events.h"
#include "task_manager/task.h"

class P2spDownloadDispatcher;
class ResourceBuilder;
class RelayPeerManager;
class SpecialLogicManager;
class Uri;

// The task-control value of the URL's "qjtc" query parameter; 3 when the
// URL carries none.
uint32_t GetControlInfo(const Uri& uri);

// One response header for the caller.
struct TAG_DOWNLOAD_HEADER {
  char text[262144];
  uint32_t state;
};

// How a P2SP task takes the result of its config load; the defaults are
// the engine's.
struct P2spLoadCfgRules {
  // An origin-only task drops the try-fix flag (the caller's too).
  bool originOnlyEndsTryFix = true;
  // Under try-fix the dispatcher waits for the hub's index.
  bool tryFixWaitsForIndex = true;
  // The "TryFixMode" statistic is written.
  bool countTryFixMode = true;
};

class P2spTask : public Task,
                 public IDataManagerWriteData,
                 public IDataManagerEvent,
                 public IQueryHubEvent,
                 public DcdnEvent,
                 public IP2spDispatcherTask,
                 public ITaskIndexInfoEvent {
 public:
  // Origin kinds (ResComeFrom bits).
  static constexpr uint32_t kFromOrigin = 1;
  static constexpr uint32_t kFromMirror = 2;
  static constexpr uint32_t kFromPhub = 16;
  static constexpr uint32_t kFromDcdn = 128;
  static constexpr uint32_t kFromAddPeer = 256;
  static constexpr uint32_t kFromAddServer = 512;
  static constexpr uint32_t kFromLan = 1024;

  // Timer ids.
  enum : uint32_t {
    kTickTimer = 15,
    kServerRetryTimer = 25,
    kHeaderTimer = 35,
    kSpeedMaxTimer = 55,
    kFirstSpeedTimer = 56,
    kFileNameTimer = 108,
  };

  P2spTask(uint64_t taskId, int32_t taskType = 1);
  ~P2spTask() override;

  // --- What the creator fills before InitManager ---
  void SetOriginUrl(const std::string& url) {
    m_originUrl = url;
    m_initialUrl = url;
  }
  void SetRefUrl(const std::string& url) { m_refUrl = url; }
  void SetCookie(const std::string& cookie) { m_cookie = cookie; }
  void SetUserPassword(const std::string& user, const std::string& password) {
    m_user = user;
    m_password = password;
  }
  void SetUserAgent(const std::string& ua) { m_userAgent = ua; }
  void SetParentTaskId(uint64_t id) { m_parentTaskId = id; }
  void SetNoTick(bool on) { m_noTick = on; }
  const std::string& GetCookie() const { return m_cookie; }
  const std::string& GetRefUrl() const { return m_refUrl; }
  const std::string& GetUserAgent() const { return m_userAgent; }
  const std::vector<StrKeyValue>& GetExtraHeaders() const { return m_extraHeaders; }

  // --- Task ---
  int32_t InitManager() override;
  int32_t UnInitManager() override;
  int32_t StartTask() override;
  int32_t StopTask(uint32_t reason) override;
  int32_t GetTaskInfo(TAG_QJ_TASK_INFO_EX* info) override;
  int32_t GetTaskInfoEx(TAG_QJ_TASK_INFO_EEX* info) override;
  // The dispatcher's counts; 9112 without a record, 9102 before there are
  // resources.
  int32_t GetDownloadResInfoEx(DownloadInfo::DOWNLOAD_RES_INFO_EX* info) override;
  // The data's CID and GCID (zeros until known) and the verified bytes;
  // 9112 for a null record, 9119 without a data manager.
  int32_t GetTaskCheckInfo(TAG_QJ_TASK_CHECK_INFO* info) override;
  int32_t SetFileNameLater(const char* name, uint32_t length) override;
  int32_t SetAllowUseResource(int32_t mask) override;
  int32_t AddServerResource(const std::string& url, const std::string& refUrl,
                            const std::string& cookie, uint32_t appType, int32_t strategy,
                            int32_t comeFrom, int32_t fileIndex) override;
  void SetIndexDirect(const std::string& cid, const std::string& gcid, const std::string& bcid,
                      bool hasFileSize, uint64_t fileSize, uint32_t value) override;
  int32_t GetGcid(std::string& gcid) override;
  int32_t SetHttpHeaderProperty(KeyValue<std::string, std::string>& pair) override;
  Json::Value GetTaskDownloadInfo(int32_t fileIndex) override;
  int32_t SetAccelerateToken(TAG_ACCELERATE_TOKEN_PARAM* token, int32_t subIndex) override;
  int32_t RemoveAccelerateToken(int32_t subIndex) override;
  // The special-logic manager's answer: 9119 before the task started (or
  // after it stopped), 9303 when nothing is known, else 9000.
  int32_t GetFirstMediaState(_FirstMediaState* state, int32_t fileIndex) override;
  int32_t SetOriginStrategy(uint32_t count) override;
  int32_t RemoveSpecialResources(uint32_t kind, int32_t flags) override;
  int64_t GetTaskRecvBytes() override;
  int32_t RemoveTaskCfg() override;
  int32_t SetDataFileMode(int32_t mode) override;
  // Passed to the data file (1: sparse once it is open); 9112 before the
  // task has its data manager.
  int32_t SetFileAlloc(uint32_t mode) override;
  int32_t GetP2spOriginRedirectUrl(char* buffer, int32_t size) override;
  int32_t GetDownFileForRead(DownloadFile*& out) override;
  int32_t UpdateVodConsumerSet(IDataConsumer* consumer) override;
  int32_t SetDataConsumer(IDataConsumer* consumer, bool remove) override;

  // The local play server reads the task's file while it downloads.
  std::string GetFileFullPath() const override { return m_path + m_fileName; }
  void SetPlayDataConsumer(IDataConsumer* consumer, bool remove) override;
  void NoticePriorRangeChanged() override;
  void SetTaskToken(const std::string& token) override;
  int32_t GetUrlQuickInfo(std::string& name, std::string& type, long long& size) override;

  // --- Added virtual operations ---
  virtual const std::string& GetUrl() const { return m_originUrl; }
  virtual int32_t ChangeOriginResource(const std::string& url);
  bool SetDownloadStrategy(uint32_t restrictMask, uint32_t reason) override;
  // Records the finished file in the local-resource store, so that the
  // engine offers it to peers once the task is gone; unless the task does
  // not allow it, or its content ids were not computed.
  virtual void AddResInCidStore();
  void SetAddResInCidStore(bool allowed) { m_addResInCidStore = allowed; }
  virtual std::string getFinalName();
  virtual void OnTaskStopStat(uint32_t reason);
  void StatTaskUploadInfo(const UploadPipeStatSource& pipe) override;
  virtual void InitTaskStatData();
  virtual void PeriodGetDownloadingInfo();
  virtual IResource* CreateOriginResource();
  virtual void InitOriginResource(bool again);
  virtual void LoadCfg();
  virtual void CreateDataManager();
  virtual bool IsRestrictAllResource() const;
  // A batch of DCDN peers was offered to the dispatcher (before the task
  // dispatches again).
  virtual void OnDcdnPeersInserted(const std::vector<P2PResourceInfo*>& peers) {}
  // The two target speeds (KiB/s) of a DCDN answer with peers that the task
  // accepts, just before they are inserted.
  virtual void OnDcdnTargetSpeeds(uint32_t zorezARIRKiBps, uint32_t globalKiBps) {}
  // An HTTP origin before it enters the dispatcher: a VOD task's origin
  // asks for its path in no other encoding.
  virtual void PrepareHttpOrigin(HttpResource* http);
  // The trace id as JSON (member "TraceID"): the peers' extra data carries
  // it.
  virtual void KeepTraceInfo(const std::string& json) { m_extraData.SetTraceInfo(json); }
  // Whether the three-sample CID lookup reads from the origin just given to
  // the dispatcher (insert: its answer): a new HTTP origin.
  virtual bool ThreeCidReadsOrigin(IResource* origin, int insert);

  // --- IDataManagerWriteData ---
  void OutputDataAndReleaseBuffer(IResource* resource, char** buffer, uint64_t position,
                                  uint32_t length) override;

  // --- IDataManagerEvent and IDispatcherTask ---
  void NotifyTaskFinish(int code, const std::string& text) override;
  void NotifyLoadCfg(int code, bool& tryFix) override { LoadCfgDone(code, tryFix); }
  // The config of a continued task was read: the code passed, or 9107.
  int32_t LoadCfgDone(int code, bool& tryFix, const P2spLoadCfgRules& rules = P2spLoadCfgRules());
  void NotifyErrorBlock(IResource* res, const range& r) override;
  void NotifyWholeOriginBlockError() override;
  void NotifyHasErrorBlock() override;
  void NotifyOriginErrorTooMuch() override;
  void NotifyCheck3CidBlockFinish() override;

  void OnRecvBytes(IResource* res, const range& r) override;
  void OnOriginFirstResponse(IResource* res, bool hasSize, uint64_t size,
                             bool allDataReceived) override;
  void OnHttpGetHeader(uint64_t size, HttpResource* res, int status) override {}
  // The origin's last answer as an origin code (0 for a good answer; 10001
  // once the origin was dropped for too many errors): the task record's
  // nOriginErrCode.
  void OnOriginResourceResponse(IResource* res, int code) override { m_originErrCode = code; }
  void AbandonResourceExceptOrigin() override;
  void ResetFileSizeByCompress(uint64_t size) override;
  uint64_t GetTaskStartTick() override { return m_startTick; }
  void OnNeedMoreResource() override;
  void OnOriginResGetIpAddress(const PAL_IPADDR& address) override;
  void OnHttpResSchemaChange(IResource* res, const std::string& url) override;
  bool IsOriginResNeedVerifyPeer() override { return m_verifyPeer; }
  SpeedControllerInjector* GetDispatcherSpeedInjector() override {
    return &GetSpeedControllerInjector();
  }
  void TryReportInvalidPeer(const std::string& cid, const std::string& gcid,
                            const std::string& peerId, uint64_t fileSize, uint32_t ipv4,
                            bool pcdn) override;
  int32_t TryReportInvalidPeerIPv6(const std::string& gcid, const std::string& peerId,
                                   uint64_t fileSize) override;
  SpeedCalculator* GetSpeedCalculator() override { return &m_speedCalculator; }
  bool MaySourcesArrive() override;
  bool StartOverWithChangedOrigin(uint64_t size) override;

  // --- ITaskIndexInfoEvent ---
  void NotifyIndexInfoChange(int kind) override;
  void OnIndexInfoFromHub(const std::string& suffix, uint32_t resStatus, uint32_t errorCode,
                          uint32_t controlFlag, uint8_t dspiderControlFlag,
                          IndexQueryByWhat byWhat) override;
  void OnIndexInfoFromHubFail(int reason) override;
  void OnUrlHubIndexIncomplete(int flags) override;
  void NotifyLoseFaithInOrigin() override;
  void OnQueryByCID(const std::string& cid) override;
  bool IsOriginChanged() const override { return m_urlChanged; }
  uint64_t GetTaskId() const override { return Task::GetTaskId(); }

  // --- IQueryHubEvent: the answers of the task's hub queries, routed by
  // command type to the callbacks below (p2sp_task_hub.cpp).
  void OnQuerySuccess(IHubProtocol* protocol, ProtocolResponse* response) override;
  void OnQueryFailed(IHubProtocol* protocol, int code) override;

  // --- Hub queries and reports (p2sp_task_hub.cpp); now 0 reads the clock ---
  int32_t TryQueryServerRes(uint64_t now);
  void TryQueryP2pRes(uint64_t now);
  void TryQueryAllPeer(uint64_t now, bool quick);
  bool TryQueryDcdn(uint64_t now, bool quick);
  int32_t DoQueryServerRes(const std::string& url, const std::string& refUrl,
                           const std::string& cid, const std::string& gcid, uint64_t fileSize);
  void DoQueryP2pRes(uint64_t now, const std::string& url, const std::string& cid,
                     const std::string& gcid, uint64_t fileSize);
  void DoQueryAllPeerRes(uint64_t now, const std::string& cid, const std::string& gcid,
                         uint64_t fileSize, const std::vector<range>& ranges,
                         const std::string& requestUrl, uint32_t rangeFlag, const std::string& jwt,
                         uint64_t appTaskId, bool canUsePhub, bool canUseDcdn,
                         const std::string& traceId);
  void GetDcdnQueryRangeQueue(std::vector<range>& out);
  // The ranges a DCDN or all-peer query asks for: the uncompleted play
  // ranges first, then the other uncompleted ranges longest first, at most
  // 50.
  static void BuildDcdnQueryRanges(const RangeQueue& uncomplete, const RangeQueue& prior,
                                   int session, std::vector<range>& out);
  void InitQueryDcdnParam(DcdnPeerQueryParam& param);
  void CheckForDcdnZeroSpeed(uint64_t now);
  void OnTryQueryAllPeerFail(int32_t code);
  void DiscardPhubPeers();
  void DoInsertRc(const std::string& cid, const std::string& gcid, uint64_t fileSize,
                  const RangeQueue& written);
  void ReportUrlChg2WhenStop();
  void ReportRcQualityWhenStop();
  void ReportSHubAfterDownload();
  int32_t DoReportVoteUrlInfo(const std::string& url, const std::string& gcid,
                              const std::string& cid, uint64_t fileSize, uint32_t gcidLevel);
  void TryInsertRc();
  // The held-resource report is due: more than 1048575 bytes written, or a
  // tenth of the file.
  static bool InsertRcDue(uint64_t written, uint64_t fileSize);
  // The after-download report is sent unless the file is a text of at most
  // 1048576 bytes.
  static bool AfterDownloadReportWanted(const std::string& fileName, uint64_t fileSize);
  // Schedule read by tests and the task-info operations.
  uint64_t GetNextP2pQueryTick() const { return m_nextP2pQueryTick; }
  uint64_t GetNextP2pIPv6QueryTick() const { return m_nextP2pIPv6QueryTick; }
  uint64_t GetNextAllPeerQueryTick() const { return m_nextAllPeerQueryTick; }
  uint64_t GetNextDcdnQueryTick() const { return m_nextDcdnQueryTick; }
  int32_t GetAllPeerError() const { return m_allPeerErr; }
  bool IsInsertRcSent() const { return m_insertRcSent; }

  // --- Hub answers (resource admission) ---
  void OnQueryServerResCallBack(int32_t errorCode, std::vector<ServerResInfo>& servers,
                                bool isIPv6);
  void OnQueryP2pResCallBack(int32_t errorCode, std::vector<P2PResourceInfo*>& peers, uint32_t tag);
  void OnQueryAllPeerSuccCallBack(QueryAllPeerResp& resp, bool isIPv6);
  void OnQueryDcdnCallBack(int32_t errorCode, std::vector<P2PResourceInfo*>& peers,
                           const std::string& gcid, uint64_t fileSize, uint64_t value,
                           uint32_t reportTime, uint32_t delta, uint32_t zorezARIRTargetKBSpeed,
                           uint32_t globalTargetKBSpeed) override;
  void InsertDcdnPeerList(std::vector<P2PResourceInfo*>& peers, const std::string& gcid,
                          uint64_t fileSize, uint64_t value, uint32_t type);
  virtual int32_t AddPeerResource(P2PResourceInfo* info, uint32_t comeFrom, uint32_t type,
                                  uint64_t value, const std::string& vipCdnAuth);
  int32_t AddBatchDcdnPeerRes(int32_t kind, uint64_t value, std::vector<P2PResourceInfo*>& peers);
  int32_t AddRelayPeer(const RelayPeerInfo& info, int32_t flags);
  void RequeryIndex();
  // 127.0.0.0/8, 10.0.0.0/8, 172.16.0.0/12 and 192.168.0.0/16 hosts.
  static bool IsLocalUrl(const std::string& url);
  int32_t GetDcdnResState() const { return m_dcdnResState; }

  // --- Timers, origin and control ---
  void HandleTimeOut(uint32_t id);
  void StartTimerAndDispatcher();
  void HandleControlInfo();
  static bool IsUriHostInSpecialSet(const Uri& uri, const char* key);
  void SetStrategyType(uint32_t type);
  int32_t SwitchOriginToAllResDownload();
  static bool IsUriSchemaSupport(const std::string& url);
  int32_t GetHttpHeadersInfo(uint32_t index, TAG_DOWNLOAD_HEADER* header);
  void SetOriginResNeedVerifyPeer(void* context) {
    m_verifyPeer = true;
    m_verifyContext = context;
  }
  // Only a plain file name (no folder part, not "." or "..") is taken.
  int32_t SetExpectName(const std::string& name);
  void SetDownloadTaskOrigin(const std::string& text);
  const std::string& DownloadTaskOrigin() const { return m_taskOrigin; }
  std::string GetSuffixName();
  bool IsTaskFinished() const { return m_status == 2 || m_status == 3; }
  bool IsOnlyUseOrigin() const;
  uint64_t GetTaskMaxGlobalResSpeed(uint32_t type) const;
  uint32_t GetDownloadStrategy() const { return m_downloadStrategy; }
  uint32_t GetControlMask() const { return m_controlMask; }
  uint32_t GetRestrictMask() const { return m_restrictMask; }
  uint64_t GetDeferredFileSize() const { return m_deferredFileSize; }

  // --- Tokens and information ---
  void ApplyAccelerateTokenSet();
  bool TryTokenVerify();
  // The check of a token text against the engine's peer and user ids and
  // the task's GCID: "A" no two dots, "B" no Base64 payload, "C" no JSON
  // object, "Z" all good, else the failed checks ("p;", "u;", "r;", "g;").
  static std::string CheckTokenText(const std::string& token, const std::string& peerId,
                                    const std::string& userId, const std::string& gcid);
  void TryStopVipAccelerate();
  void TryStartVipAccelerate();
  uint32_t GetTokenType() const { return m_tokenType; }
  bool HasToken() const { return !m_token.empty(); }
  uint32_t GetLanPeerResState();
  static void GetReportBssid(const std::string& bssid, std::string& out);
  static void GetStringMD5(const std::string& text, std::string& out);
  void DoStatBSSID();
  // DoStatBSSID unless the task has succeeded or failed.
  void StatBSSIDOnStopTask();
  // The BSSID id recorded at the start differs from `id`.
  bool IsBSSIDChanged(uint32_t id) const { return m_statState.bssidId != id; }
  // The four last query results (9000; 9112 for a null record).
  int32_t GetProtocolErrcode(_PROTOCOL_ERRCODE* out) const;
  // The origin's connection statistics: 1 without origin, 9113 for an
  // origin that is not HTTP, 9301 (with the needed count) when the caller's
  // array is too small, else 9000.
  int32_t GetOriginResStat(P2SP_TASK_ORIGIN_RES_STAT* stat);
  // Peer order: unnatted before natted, then the higher priority first.
  static bool CompareResourceByPeerCapability(const P2PResourceInfo* a, const P2PResourceInfo* b);
  // By file position, then by length, both ascending.
  static bool CompareResourceByFilePosAndLength(const P2PResourceInfo* a, const P2PResourceInfo* b);

  // --- Listeners ---
  void AttachEvents(IP2spTaskEvents* events) { m_listeners.push_back(events); }
  void DetachEvents(IP2spTaskEvents* events);
  void EachP2spTaskListener(const char* label, const std::function<void(IP2spTaskEvents*)>& f);

  P2spDownloadDispatcher* GetDispatcher() { return m_dispatcher; }
  IDataManager* GetDataManager() { return m_dataManager; }
  TaskIndexInfo& GetIndexInfo() { return m_indexInfo; }
  ResourceExtraData& GetExtraData() { return m_extraData; }
  RelayPeerManager* GetRelayPeerManager() { return m_relayManager; }
  SpecialLogicManager* GetSpecialLogicManager() { return m_specialLogic; }

 protected:
  void InnerStop();
  // Totals over the upload pipes that served this task's file.
  uint32_t m_uploadPipeNum = 0;
  UploadPipeStatCounters m_uploadTotals;
  bool HubIdsKnown() const;
  bool IsCidCheckState() const;
  bool KindAllowed(uint32_t bit) const;
  bool AllowQuickRequery(uint64_t now);
  void OnServerQueryFailed(bool isIPv6);
  void StatDcdnQuery(const std::string& host);
  void ScheduleNextDcdnQuery(int32_t errorCode, uint32_t reportTime);
  bool StopReportGate() const;
  // A plain P2SP task that received data of a known size, unless the file
  // is a text of at most 1 MiB.
  bool WantsAfterDownloadReport();
  void StopHubQueries();
  // 9000 while idle, else the code of the task's state (9106, 9118, 9105).
  int32_t NotIdleCode() const;
  // Every resource but the origin is dropped with its data.
  void DropAllButOrigin();
  // Inserts a resource the caller built: 9000 (also when merged into a
  // known one), 9122 when refused, `noDispatcherCode` without a dispatcher;
  // `onNew` runs for a new resource, and the task dispatches.
  int32_t AdmitCallerResource(IResource* res, int32_t noDispatcherCode,
                              const std::function<void()>& onNew);
  void StartTimer(uint32_t periodMs, uint32_t id, uint64_t& slot);
  void CancelTimer(uint64_t& slot);
  void CancelAllTimers();
  void ReleaseSpecialLogic();
  static void HandleTimeOutStatic(uint64_t timerId, void* task, void* id);
  void UpdateOriginResInfoForExtraData();
  // The origin URL as statistics and logs may carry it: without user
  // information.
  std::string OriginForLog() const;
  void StatText(const std::string& key, const std::string& value);
  void StatInt(const std::string& key, int64_t value, int add = 0);
  void StartDispatcherIfIdle(int tryFixMode);
  void RefreshDownloadFigures();
  bool IsIndexUsable() const;
  void TickUrlQuickInfo();
  void SynthesizeHeaders();
  void SampleSpeedMaxima();

  // Request properties.
  std::string m_originUrl;
  int32_t m_originErrCode = 0;
  std::string m_initialUrl;
  std::string m_refUrl;
  std::string m_cookie;
  std::string m_user;
  std::string m_password;
  std::string m_userAgent;
  std::vector<StrKeyValue> m_extraHeaders;
  uint64_t m_parentTaskId = 0;
  bool m_verifyPeer = false;
  void* m_verifyContext = nullptr;
  bool m_noTick = false;

  // Owned machinery.
  TaskIndexInfo m_indexInfo;
  IDataManager* m_dataManager = nullptr;
  P2spDownloadDispatcher* m_dispatcher = nullptr;
  ResourceBuilder* m_builder = nullptr;
  RelayPeerManager* m_relayManager = nullptr;
  // Built by StartTask, gone with StopTask; one of the listeners.
  SpecialLogicManager* m_specialLogic = nullptr;
  bool m_dispatcherStarted = false;

  // Timers.
  uint64_t m_tickTimer = 0;
  uint64_t m_serverRetryTimer = 0;
  uint64_t m_headerTimer = 0;
  uint64_t m_fileNameTimer = 0;
  uint64_t m_speedMaxTimer = 0;
  uint64_t m_firstSpeedTimer = 0;

  uint64_t m_deferredFileSize = 0;
  bool m_needMoreResource = true;
  bool m_addResInCidStore = true;
  uint64_t m_nextP2pQueryTick = 0;
  uint64_t m_nextAllPeerQueryTick = 0;
  uint64_t m_nextP2pIPv6QueryTick = 0;
  uint64_t m_nextAllPeerIPv6QueryTick = 0;
  uint64_t m_nextDcdnQueryTick = 0;
  uint64_t m_serverSendTick = 0, m_p2pSendTick = 0, m_p2pIPv6SendTick = 0;
  uint64_t m_allPeerSendTick = 0, m_dcdnSendTick = 0;
  int32_t m_allPeerErr = 0;
  uint32_t m_zeroSpeedRequeryCount = 0;
  std::deque<uint64_t> m_quickRequeryTicks;  // at most 6, oldest first
  bool m_insertRcSent = false;
  uint64_t m_insertRcStartTick = 0;
  std::unique_ptr<ProtocolQueryServerRes> m_serverQuery;
  std::unique_ptr<ProtocolQueryP2pRes> m_p2pQuery;
  std::unique_ptr<ProtocolQueryP2pIPv6Res> m_p2pIPv6Query;
  std::unique_ptr<ProtocolQueryAllPeer> m_allPeerQuery;
  std::unique_ptr<DcdnManger> m_dcdnManager;
  std::unique_ptr<HubInsertRC> m_insertRcQuery;
  uint32_t m_reportCourseFlags = 0;
  std::list<IP2spTaskEvents*> m_listeners;
  TAG_DOWNLOAD_HEADERS m_downloadHeaders;
  uint32_t m_downloadStrategy = 0;
  std::string m_controlStrategy;
  uint64_t m_allDataRecvTick = 0;
  bool m_vipActive = false;
  // Set at every start; the first player to arrive records how long after
  // the start it came ("FirstDoPlayPeriod").
  bool m_firstPlayPending = true;
  bool m_vipStopped = false;
  int32_t m_dcdnResState = -1;
  uint64_t m_lastDcdnRecvTick = 0;
  uint64_t m_firstPcdnTime = 0;
  std::string m_token;
  uint32_t m_tokenType = 0;
  uint64_t m_tokenOwnerId = 0;
  bool m_tokenBytesOpen = false;
  uint64_t m_trialStartTick = 0, m_trialEndTick = 0;
  uint64_t m_trialBytesBefore = 0, m_trialBytesDuring = 0;
  uint64_t m_zeroSpeedSince = 0;
  uint64_t m_lowSpeedSince = 0;
  uint32_t m_protocolErr[4] = {~0u, ~0u, ~0u, ~0u};  // index, server, peer, DCDN
  uint32_t m_indexFailReason = 0;
  int32_t m_indexResult = 0;
  ResourceExtraData m_extraData;
  uint64_t m_tokenSetTime = 0, m_firstTokenSetTime = 0;
  bool m_queryAllSwitch = false;
  bool m_pendingOriginSizeSet = false;
  uint64_t m_pendingOriginSize = 0;
  PAL_IPADDR m_originIPv4;
  PAL_IPADDR m_originIPv6;
  bool m_haveIPv4 = false, m_haveIPv6 = false;
  bool m_urlChanged = false;
  uint64_t m_recvBytesAtCfgLoad = 0;
  std::map<uint32_t, uint64_t> m_maxSpeeds;
  uint64_t m_maxAllTaskSpeed = 0;
  P2spTaskStatState m_statState;
};
