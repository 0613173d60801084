#include "download_dispatcher/p2sp_task_stat_registration.h"

#include <iterator>
#include <string_view>
#include <vector>

#include "utility/uri.h"
#include "download_dispatcher/dispatch_setting.h"
#include "download_dispatcher/global_flow_regulation.h"
#include "resource/qsdn_wrapper.h"
#include "task_stat/task_stat_module.h"
#include "utility/global_info.h"
#include "utility/pal_time.h"
#include "utility/permission_control.h"
#include "utility/slog.h"

namespace {
SLogId s_logId("P2spTask");

// The keys of each group in registration order, by kind.
const char* const kTaskInts[] = {
    "AppSeqId",
    "ErrorCode",
    "FileSize",
    "DownloadSizeBegin",
    "DownloadSize",
    "StopReason",
    "StatusWhenGetHeader",
    "CanCheckBcid",
    "UnifyImproveSeconds",
    "UnifyStableSeconds",
    "UnifyStableEnter",
    "UnifyPassSeconds",
    "UnifyTarget",
    "OtherBytes",
    "RecvBytes",
    "IPv6PeerBytes",
    "DualStack",
    "QueryResourceError",
    "QueryIPv6ResourceError",
    "QueryHubError",
    "QueryHubResponeSuccTime",
    "QueryBcidError",
    "QueryBcidResult",
    "HasIndexInfo",
    "QueryHubIndexCount",
    "ServerSwitch",
    "ServerResQueryCost",
    "ServerIPv6ResQueryCost",
    "QueryIndexCost",
    "ServerMaxPipeCount",
    "QueryServerResCount",
    "QueryServerIPv6ResCount",
    "ServerIPv6Bytes",
    "P2pSwitch",
    "MaxPhubPipeCount",
    "PhubOfflineResCount",
    "QueryP2pResInfoCount",
    "QueryP2pResInfoResult",
    "QueryP2pResInfoSuccTime",
    "QueryP2pIPv6ResInfoResult",
    "QueryP2pIPv6ResInfoSuccTime",
    "QueryAllPeerError",
    "QueryAllPeerHubResult",
    "QueryAllPeerResInfoCount",
    "QueryAllPeerResInfoResult",
    "QueryAllPeerResInfoSuccTime",
    "QueryAllPeerIPv6ResInfoResult",
    "QueryAllPeerIPv6ResInfoSuccTime",
    "AllocDataBufferCount",
    "AllocDataBufferFailCount",
    "InvalidPeer",
    "FileThreadIdleNS",
    "CalcThreadIdleNS",
    "NetThreadIdleNS",
    "AssignedRangeServerResCount",
    "ServerResAssignBytes",
    "AllowUseResourceTypes",
    "CheckErrorNum",
    "CheckErrorBytes",
    "LoadErrorBytes",
    "SpiderControl",
    "QueryIndexResult",
    "QueryResourceResult",
    "QueryIPv6ResourceResult",
    "NetworkType",
    "NetworkCarrier",
    "TaskType",
    "DcdnSwitch",
    "DcdnQueryTimes",
    "DcdnReportTimes",
    "DcdnReporSuccessTimes",
    "DcdnReporFailureTimes",
    "DcdnReportedBytes",
    "DcdnAccPeerNum",
    "DcdnPipeDispatchedCount",
    "DcdnPipeLastFaileCode",
    "DcdnQueryTime",
    "DcdnOfflineResCount",
    "DcdnHubResNum",
    "DcdnResInsertTime",
    "PcdnResFirstInsertTime",
    "HighAccEnterTime",
    "HighTryEnterTime",
    "HighTryEndTime",
    "NormalAccEnterTime",
    "TaskFirstRecvTime",
    "PrefetchMode",
    "TaskSpeedInFirst5Sec",
    "LowSpeedThreshold",
    "LastLowSpeedSecond",
    "Last0SpeedSecond",
    "LastOpenPipeTime",
    "LastAssignRangeTime",
    "DcdnPipeOpenFailCount",
    "DcdnHubRespDownloadSize",
    "DcdnAssignBytes",
    "DcdnCanDownloadLength",
    "RunningTaskCount",
    "TaskSpeedLimit",
    "DownloadSpeedLimit",
    "DownloadPipeLimit",
    "AllTaskDownloadSpeed",
    "PreTryVipDownloadSpeed",
    "OnTryVipDownloadSpeed",
    "PostTryVipDownloadSpeed",
    "MaxGlobalDownloadSpeed",
    "MaxGlobalOriginDownloadSpeed",
    "MaxGlobalServerDownloadSpeed",
    "MaxGlobalDcdnDownloadSpeed",
    "MaxGlobalPcdnDownloadSpeed",
    "MaxGlobalP2pDownloadSpeed",
    "MaxGlobalBonusDownloadSpeed",
    "MaxGlobalSpeedStatDuration",
    "MaxGlobalSpeedDuringTask",
    "MaxGlobalOriginSpeedDuringTask",
    "MaxGlobalServerSpeedDuringTask",
    "MaxGlobalDcdnSpeedDuringTask",
    "MaxGlobalPcdnSpeedDuringTask",
    "MaxGlobalP2pSpeedDuringTask",
    "MaxGlobalBonusSpeedDuringTask",
    "MaxBufferUsed",
    "CheckCompleteCount",
    "CheckCompleteFileSizeInvalidCount",
    "CheckCompleteAlreadyFinCount",
    "CheckCompleteDataFileInvalidCount",
    "CheckCompleteDataFileClosedCount",
    "CheckCompleteDataFileIOBusyCount",
    "CheckCompleteRqWritedInvalidCount",
    "CheckCompleteRqWritedLengthInvalidCount",
    "CheckCompleteExtCheckAllCount",
    "CheckCompleteExtCheckNoBcidCount",
    "CheckCompleteExtCheckNoRealGcidCount",
    "CheckCompleteExtCheckRealGcidCount",
    "CheckCompleteExtCheckFailCount",
    "CheckCompleteBCIDNotFinCount",
    "CheckCompleteAllCount",
    "CheckCompleteNOBCIDCount",
    "CheckCompleteOtherFailCount",
    "TailFileWritedRangeList",
    "TokenFirstSetTime",
    "TokenSetTime",
    "TokenRemoveTime",
    "TokenSetCount",
    "TokenVipType",
    "TokenTryType",
    "TokenTryCount",
    "DataFileMode",
    "3CidMatchError",
    "UnifyGlobalFlow",
    "DNSInterfaceFlag",
    "TaskDNSInterfaceFlag",
    "P2pHandshakeSuccCount",
    "P2pHandshakeFailCount",
    "P2pHandshakeCost",
    "PcdnResOpenFailNum",
    "PcdnPipeLastFaileCode",
};
const char* const kTaskTexts[] = {
    "Mode",
    "Status",
    "Url",
    "RedirectUrl",
    "RefUrl",
    "Filename",
    "TraceId",
    "ControlStrategy",
    "QueryHubIndexBy",
    "HubGcid",
    "HubCid",
    "RealGcid",
    "RealCid",
    "PhubDeltaCount",
    "QueryAllPeerCodeGroup",
    "QueryAllPeerIncentive",
    "_QueryAllPeerLevelStrategy",
    "Seconds",
    "IndexExtraData",
    "DcdnHasQuery",
    "DcdnQueryCost",
    "DcdnQueryReturnCode",
    "DcdnPipeLastFailedCodeAndPeerid",
    "DcdnDeltaCount",
    "TaskOrigin",
    "ProtocolQueryResInfoHost",
    "ProtocolQueryBcidHost",
    "ProtocolQueryServerResHost",
    "ProtocolReportInsertResHost",
    "ProtocolVoteUrlInfoHost",
    "DcdnControl",
    "StrategyPipeCreatedCount",
    "StrategyPipeConnectedCount",
    "StrategyPipeHandshakenCount",
    "StrategyPipeTransferableCount",
    "StrategyPipeTransferringCount",
    "StrategyPipeAvailableCount",
    "StrategyPipeAvgLifeCycle",
    "StrategyPipeAvgConnectCost",
    "StrategyPipeAvgHandshakeCost",
    "StrategyPipeAvgTransferableDuration",
    "StrategyPipeAvgTransferringDuration",
    "StrategyPipeMaxConnectCost",
    "StrategyPipeMaxHandshakeCost",
    "StrategyPipeMaxTransferableDuration",
    "StrategyPipeMaxTransferringDuration",
    "StrategyPipeMinConnectCost",
    "StrategyPipeMinHandshakeCost",
    "StrategyPipeMinTransferableDuration",
    "StrategyPipeMinTransferringDuration",
    "StrategyPipeConcurrentCreated",
    "StrategyPipeConcurrentTransferable",
    "StrategyPipeConcurrentTransferring",
    "StrategyPipeRequestBytes",
    "StrategyPipeRequestCount",
    "StrategyPipeCancelBytes",
    "StrategyPipeCancelCount",
    "StrategyPipeAllocBytes",
    "StrategyPipeAllocCount",
    "StrategyPipeSingleAvgSpeed",
    "StrategyPipeAvgRTT",
    "TokenVerifyFail",
    "PcdnPipeLastFailedCodeAndPeerid",
};
const char* const kTaskAvgs[] = {
    "DcdnPipeOpenSuccessCost",
    "DcdnPipeDownloadSpeed",
};
const char* const kOriginInts[] = {
    "OriginChange",
    "OriginUrlChange",
    "OriginCantRange",
    "OriginNotStable",
    "OriginSizeShrink",
    "OriginStatusCode",
    "OriginBytes",
    "OriginIPv6Bytes",
    "OriginResourcePipeCount",
    "OriginResourceMaxPipeCount",
    "OriginResourceConnectTotalCount",
    "OriginResourceConnectFailCount",
    "OriginResourceConnectSuccessCount",
    "OriginResourceVerifyCertResult",
    "OriginDnsTimeMs",
    "OriginErrorTimes",
    "OrigionBytes",
    "HubChange",
    "WastBytesOnRecv",
    "InvalidSource",
    "IndexInfoChange",
    "IndexResStatus",
    "IndexGcidLevel",
    "LoadConfigFail",
    "TryFixMode",
};
const char* const kOriginTexts[] = {
    "OriginTextPage",
    "OriginCompressFormat",
    "OriginResourceServerIpAddress",
};
const char* const kCommonInts[] = {
    "SessionNum",
    "FirstDoPlayPeriod",
    "DplayTailFileEnable",
    "TailReqMergeCount",
    "HandleMergeFileCount",
    "HandleMergeReadFileFailCount",
    "HandleMergeReadFileLastErr",
    "PriorDispatcherClosePipeTotalNum",
    "DPlaySuspendDragTime",
    "DPlaySuspendDragCount",
    "DPlaySuspendNoDragTime",
    "DPlaySuspendNoDragCount",
    "DownloadStrategy",
    "CrucialInfo1",
    "TaskFinishCostMs",
    "UploadBytes",
    "P2pCanDownloadRangeBytes",
    "P2pNeedDownloadBytes",
    "TotalUploadPipeNum",
    "TotalUploadPipeRequestNum",
    "TotalUploadPipeRequestBlockNum",
    "TotalUploadPipeReadErrNum",
    "TotalUploadPipeSendRespNum",
    "TotalUploadPipeSendHandshakeRespNum",
    "TotalUploadPipeRecvInterestedNum",
    "TotalUploadPipeSendInterestedRespNum",
    "UploadSwitch",
    "UpnpSwitch",
    "PermissionLevel",
    "AbandonDcdnResCount",
    "QueryDcdnRangeSwitch",
    "P2pResourceIsNatedNum",
    "P2pResourceIsNotNatedNum",
    "NatType",
    "UPnPExternalIP",
    "LocalIP",
    "ExternalIP",
    "IsExternalSdCard",
    "FirstMediaSwitch",
    "FMSetMinFileSize",
    "FMSetMaxBlockCount",
    "FMSetMaxBlockSize",
    "FMServerBlockCount",
    "FMRecvedBlockCount",
    "FMMaxBlockSize",
    "FMStartAt",
    "FMStopAt",
    "FMDisposeError",
    "FMDone",
    "FMTotalSize",
    "FMExtErrcode",
    "StartFileSize",
    "RequeryUrlSwitch",
    "OfflineResCount",
    "IPv6Switch",
    "QueryP2pIPv6ResInfoCount",
    "QueryP2pIPv6ResInfoErr",
    "RequestReadDiskCalcCounts",
    "TryMemoryCalcCounts",
    "TryDiskCalcCounts",
    "MemoryCalcCounts",
    "DiskCalcCounts",
    "BCIDCalcCounts",
    "BTHashCalcCounts",
    "CheckedBcidLength",
    "CalcedBcidLength",
    "BcidCheckReadFileErr",
    "BcidCheckReadFileErrCount",
    "BcidCheckReadPartialFileCount",
    "BcidCheckBlockErrCount",
    "BcidCheckReqCalcErrCount",
    "BcidCheckReqCalcSuccCount",
    "RequestReadFileCounts",
    "RequestReadFileLastErrCode",
    "CheckBcidCorrectCount",
    "DiscardPhubpeerPercent",
    "TaskStartTime",
    "RunningTaskCount",
    "RunningUserTaskCount",
    "AllTaskDownloadSpeedAvg",
    "AllTaskOriginBytes",
    "AllTaskOriginIPv6Bytes",
    "AllTaskServerBytes",
    "AllTaskServerIPv6Bytes",
    "AllTaskDcdnDownloadBytes",
    "AllTaskPhubBytes",
    "AllTaskBonusBytes",
    "AllTaskRecvBytes",
    "AllTaskBtTrackerResBytes",
    "AllTaskPEXResBytes",
    "AllTaskDHTResBytes",
    "AllTaskOtherBytes",
    "TryQueryAllPeerErr",
    "UnifyFlowRegulationSwitch",
};
const char* const kCommonTexts[] = {
    "SystemErrInfo",   "IndexQueryStatus", "QueryDcdnHost",       "AccTokenPayload",
    "FileSizeInvalid", "HttpHeaderString", "RunningTaskCountAvg", "RunningUserTaskCountAvg",
};
const char* const kCommonAvgs[] = {
    "AverageFirstDisptacherRespPeriod",
    "AveragePriorDispatcherSize",
    "UploadSpeed",
    "DcdnResInsertAvgCount",
};
const char* const kRelayInts[] = {
    "RelaySwitch",           "RelayPeerNum",
    "RelayPeerUsed",         "RelayPeerConnected",
    "RelayPeerAccepted",     "RelayPeerOpened",
    "RelayPeerTransported",  "RelayPeerBytes",
    "RelayNatPeerNum",       "RelayNatPeerUsed",
    "RelayNatPeerConnected", "RelayNatPeerAccepted",
    "RelayNatPeerOpened",    "RelayNatPeerTransported",
    "RelayNatPeerBytes",
};
const char* const kQsdnKeys[] = {
    "IsSupportQsdn",
    "QsdnSwitch",
    "QsdnIsInit",
    "QsdnInnerSwitch",
    "DcdnTriedNum",
    "QsdnCapDcdnNum",
    "QsdnCapDcdnTriedNum",
    "QsdnCapDcdnPtlConnSuccNum",
    "QsdnCapDcdnPtlConnErrNum",
    "QsdnCapDcdnPtlConnUknNum",
    "QsdnDhPtlSuccNum",
    "QsdnDhNum",
    "QsdnTriednum",
    "QsdnChConnSuccNum",
    "QsdnChConnErrNum",
    "QsdnChConnUknNum",
    "QsdnChConnSuccPtlSuccessNum",
    "QsdnChConnErrPtlSuccessNum",
    "QsdnChConnUknPtlSuccessNum",
    "QsdnChErrMap",
    "QsdnFsConnSuccNum",
    "QsdnFsConnErrNum",
    "QsdnFsConnUknNum",
    "QsdnFsConnUknChConnSuccNum",
    "QsdnFsConnSuccPtlSuccessNum",
    "QsdnFsConnErrPtlSuccessNum",
    "QsdnFsConnUknChConnSuccPtlSuccessNum",
    "QsdnFsConnUknPtlSuccessNum",
    "QsdnFsErrMap",
    "QsdnAccPeerNum",
    "QsdnPeerBytes",
};

// Integer keys of the common group registered in mode 1 (adding 0), so that
// a value the record already holds survives.
bool IsModeOneKey(std::string_view key) {
  return key == "AbandonDcdnResCount" || key == "P2pResourceIsNatedNum" ||
         key == "P2pResourceIsNotNatedNum" || key == "CheckBcidCorrectCount";
}

// What each table key registers, worked out once from its name: a task's
// start walks the tables by position.
enum class TaskInt : uint8_t {
  kZero,
  kRegulation,      // UnifyImproveSeconds: the five regulation counters
  kWithRegulation,  // registered with UnifyImproveSeconds
  kAppSeqId,
  kServerSwitch,
  kP2pSwitch,
  kDcdnSwitch,
  kAllowUseResourceTypes,
  kNetworkType,
  kNetworkCarrier,
  kTaskType,
  kPrefetchMode,
  kMinusOne,
  kLowSpeedThreshold,
  kDataFileMode,
  kUnifyGlobalFlow,
  kDnsInterfaceFlag,
  kTaskDnsInterfaceFlag,
};

TaskInt TaskIntOf(std::string_view k) {
  if (k == "UnifyImproveSeconds") return TaskInt::kRegulation;
  if (k == "UnifyStableSeconds" || k == "UnifyStableEnter" || k == "UnifyPassSeconds" ||
      k == "UnifyTarget")
    return TaskInt::kWithRegulation;
  if (k == "AppSeqId") return TaskInt::kAppSeqId;
  if (k == "ServerSwitch") return TaskInt::kServerSwitch;
  if (k == "P2pSwitch") return TaskInt::kP2pSwitch;
  if (k == "DcdnSwitch") return TaskInt::kDcdnSwitch;
  if (k == "AllowUseResourceTypes") return TaskInt::kAllowUseResourceTypes;
  if (k == "NetworkType") return TaskInt::kNetworkType;
  if (k == "NetworkCarrier") return TaskInt::kNetworkCarrier;
  if (k == "TaskType") return TaskInt::kTaskType;
  if (k == "PrefetchMode") return TaskInt::kPrefetchMode;
  if (k == "TaskSpeedInFirst5Sec" || k == "TaskSpeedLimit" || k == "DownloadSpeedLimit")
    return TaskInt::kMinusOne;
  if (k == "LowSpeedThreshold") return TaskInt::kLowSpeedThreshold;
  if (k == "DataFileMode") return TaskInt::kDataFileMode;
  if (k == "UnifyGlobalFlow") return TaskInt::kUnifyGlobalFlow;
  if (k == "DNSInterfaceFlag") return TaskInt::kDnsInterfaceFlag;
  if (k == "TaskDNSInterfaceFlag") return TaskInt::kTaskDnsInterfaceFlag;
  return TaskInt::kZero;
}

enum class TaskText : uint8_t {
  kEmpty,
  kMode,
  kStatus,
  kUrl,
  kRefUrl,
  kFilename,
  kTraceId,
  kControlStrategy,
  kTaskOrigin,
  kZero,  // "0"
  kDash,  // "-"
};

TaskText TaskTextOf(std::string_view k) {
  if (k == "Mode") return TaskText::kMode;
  if (k == "Status") return TaskText::kStatus;
  if (k == "Url") return TaskText::kUrl;
  if (k == "RefUrl") return TaskText::kRefUrl;
  if (k == "Filename") return TaskText::kFilename;
  if (k == "TraceId") return TaskText::kTraceId;
  if (k == "ControlStrategy") return TaskText::kControlStrategy;
  if (k == "TaskOrigin") return TaskText::kTaskOrigin;
  if (k == "PhubDeltaCount" || k == "Seconds" || k == "DcdnHasQuery" || k == "DcdnQueryCost" ||
      k == "DcdnQueryReturnCode" || k == "DcdnDeltaCount")
    return TaskText::kZero;
  if (k == "TokenVerifyFail") return TaskText::kDash;
  return TaskText::kEmpty;
}

enum class CommonInt : uint8_t {
  kZero,
  kAddZero,  // mode 1, adding 0
  kMinusOne,
  kPermissionLevel,
  kRequeryUrlSwitch,
  kOne,
  kNinety,
  kStartTime,
  kUnifySwitch,
};

CommonInt CommonIntOf(std::string_view k) {
  if (IsModeOneKey(k)) return CommonInt::kAddZero;
  if (k == "TaskFinishCostMs" || k == "FMDisposeError") return CommonInt::kMinusOne;
  if (k == "PermissionLevel") return CommonInt::kPermissionLevel;
  if (k == "RequeryUrlSwitch") return CommonInt::kRequeryUrlSwitch;
  if (k == "IPv6Switch") return CommonInt::kOne;
  if (k == "DiscardPhubpeerPercent") return CommonInt::kNinety;
  if (k == "TaskStartTime") return CommonInt::kStartTime;
  if (k == "UnifyFlowRegulationSwitch") return CommonInt::kUnifySwitch;
  return CommonInt::kZero;
}

// The rule of every key of `keys`, by position.
template <class Rule, size_t N>
std::vector<Rule> RulesOf(const char* const (&keys)[N], Rule (*of)(std::string_view)) {
  std::vector<Rule> rules;
  rules.reserve(N);
  for (const char* key : keys) rules.push_back(of(key));
  return rules;
}

bool UnifySwitch() {
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  return info != nullptr && info->unify_global_flow_switch;
}

// A URL as the statistics may carry it: without its user information and
// without its query or fragment, where tokens and keys travel (a QSTP URL's
// hidden-server block among them).
std::string UrlForStatistics(const std::string& url) {
  if (url.empty()) return url;
  Uri uri;
  if (!Uri::ParseUrl(url, uri)) return std::string();
  const std::string text = uri.to_noauth_string();
  return text.substr(0, text.find_first_of("?#"));
}

class ModuleRegistrar : public ITaskStatRegistrar {
 public:
  static qjdownloadlib::TaskStatModule* Stats() {
    return SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
  }
  void Text(uint32_t id, const std::string& key, const std::string& value) override {
    if (auto* s = Stats()) s->AddTaskStatInfo(id, key, value);
  }
  void Int(uint32_t id, const std::string& key, int64_t value, int mode) override {
    if (auto* s = Stats()) s->AddTaskStatInfo(id, key, value, mode);
  }
  void Avg(uint32_t id, const std::string& key, uint64_t value, int flag) override {
    if (auto* s = Stats()) s->AddTaskStatAvgValue(id, key, value, flag);
  }
  void InitExt(uint32_t id) override {
    if (auto* s = Stats()) s->InitTaskStatExt(id);
  }
  void Seeds(uint32_t id, const std::vector<qjdownloadlib::StatSeed>& seeds) override {
    if (auto* s = Stats()) s->AddTaskStatSeeds(id, seeds);
  }
};
}  // namespace

void ITaskStatRegistrar::Seeds(uint32_t id, const std::vector<qjdownloadlib::StatSeed>& seeds) {
  for (const qjdownloadlib::StatSeed& seed : seeds) {
    switch (seed.kind) {
      case qjdownloadlib::StatSeed::kText:
        Text(id, seed.key, seed.text);
        break;
      case qjdownloadlib::StatSeed::kInt:
        Int(id, seed.key, seed.value, seed.mode);
        break;
      case qjdownloadlib::StatSeed::kAvg:
        Avg(id, seed.key, static_cast<uint64_t>(seed.value), seed.mode);
        break;
    }
  }
}

void P2spTaskStatRegistration::Flush() {
  if (m_seeds.empty()) return;
  m_out.Seeds(m_in.reportId, m_seeds);
  m_seeds.clear();
}

ITaskStatRegistrar& DefaultTaskStatRegistrar() {
  static ModuleRegistrar registrar;
  return registrar;
}

void InitP2spTaskStatData(const P2spTaskStatInputs& in, P2spTaskStatState& state,
                          ITaskStatRegistrar& out) {
  P2spTaskStatRegistration(in, state, out).InitTaskStatData();
}

void P2spTaskStatRegistration::InitTaskStatData() {
  if (m_in.reportId == 0) {
    SLOG_INFO(s_logId, "m_reportId=0, task_stat disabled.");
    return;
  }
  m_seeds.reserve(512);
  InitTaskGroup();
  Flush();
  if (m_in.pendingTexts != nullptr) {
    for (auto& entry : *m_in.pendingTexts) m_out.Text(m_in.reportId, entry.first, entry.second);
    m_in.pendingTexts->clear();
  }
  if (m_in.pendingInts != nullptr) {
    for (auto& entry : *m_in.pendingInts) m_out.Int(m_in.reportId, entry.first, entry.second, 0);
    m_in.pendingInts->clear();
  }
  InitOriginStat();
  InitCommonStat();
  InitQsdnStat();
  InitRelayStat();
  m_out.InitExt(m_in.reportId);
  InitBSSIDStat();
  InitBWEStat();
}

void P2spTaskStatRegistration::InitTaskGroup() {
  const Setting& setting = DispatchSetting();
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  static const std::vector<TaskInt> intRules = RulesOf(kTaskInts, &TaskIntOf);
  for (size_t i = 0; i < std::size(kTaskInts); ++i) {
    const char* key = kTaskInts[i];
    switch (intRules[i]) {
      case TaskInt::kRegulation: {
        // Negated now, added back at stop: the report holds what the group's
        // counters gained during the task.
        FlowRegulationInfo::ReguStat stat;
        if (const GlobalFlowRegulation* regulation =
                SingletonEx<GlobalFlowRegulation>::GetInstance())
          regulation->GetRegulationStatCount(m_in.task, stat);
        Int("UnifyImproveSeconds", -static_cast<int64_t>(stat.improve));
        Int("UnifyStableSeconds", -static_cast<int64_t>(stat.stable));
        Int("UnifyStableEnter", -static_cast<int64_t>(stat.stableEnter));
        Int("UnifyPassSeconds", -static_cast<int64_t>(stat.pass));
        Int("UnifyTarget", static_cast<int64_t>(stat.target));
        break;
      }
      case TaskInt::kWithRegulation:
        break;
      case TaskInt::kAppSeqId:
        Int(key, static_cast<int64_t>(m_in.appSeqId));
        break;
      case TaskInt::kServerSwitch:
        Int(key, setting.GetServerSwitch() ? 1 : 0);
        break;
      case TaskInt::kP2pSwitch:
        Int(key, setting.GetP2pSwitch() ? 1 : 0);
        break;
      case TaskInt::kDcdnSwitch:
        Int(key, setting.GetDcdnSwitch() ? 1 : 0);
        break;
      case TaskInt::kAllowUseResourceTypes:
        Int(key, static_cast<int64_t>(m_in.allowUseResourceTypes));
        break;
      case TaskInt::kNetworkType:
        Int(key, info != nullptr ? info->GetNetWorkType() : 0);
        break;
      case TaskInt::kNetworkCarrier:
        Int(key, info != nullptr ? info->GetNetWorkCarrier() : 0);
        break;
      case TaskInt::kTaskType:
        Int(key, m_in.taskType);
        break;
      case TaskInt::kPrefetchMode:
        Int(key, m_in.prefetch ? 1 : 0);
        break;
      case TaskInt::kMinusOne:
        Int(key, -1);
        break;
      case TaskInt::kLowSpeedThreshold:
        m_state.lowSpeedThreshold =
            setting.GetUInt32("task", "uint32_low_speed_threshold", m_state.lowSpeedThreshold);
        Int(key, m_state.lowSpeedThreshold);
        break;
      case TaskInt::kDataFileMode:
        Int(key, static_cast<int64_t>(m_in.dataFileMode));
        break;
      case TaskInt::kUnifyGlobalFlow:
        Int(key, UnifySwitch() ? 1 : 0);
        break;
      case TaskInt::kDnsInterfaceFlag:
        Int(key, m_in.dnsInterfaceFlag);
        break;
      case TaskInt::kTaskDnsInterfaceFlag:
        Int(key, m_in.taskDnsInterfaceFlag);
        break;
      case TaskInt::kZero:
        Int(key);
        break;
    }
  }
  static const std::vector<TaskText> textRules = RulesOf(kTaskTexts, &TaskTextOf);
  for (size_t i = 0; i < std::size(kTaskTexts); ++i) {
    const char* key = kTaskTexts[i];
    switch (textRules[i]) {
      case TaskText::kMode:
        Text(key, m_in.modeName);
        break;
      case TaskText::kStatus:
        Text(key, m_in.statusName);
        break;
      case TaskText::kUrl:
        Text(key, UrlForStatistics(m_in.originUrl));
        break;
      case TaskText::kRefUrl:
        Text(key, UrlForStatistics(m_in.refUrl));
        break;
      case TaskText::kFilename:
        Text(key, m_in.fileName);
        break;
      case TaskText::kTraceId:
        Text(key, m_in.traceId);
        break;
      case TaskText::kControlStrategy:
        Text(key, m_in.controlStrategy);
        break;
      case TaskText::kTaskOrigin:
        Text(key, m_in.taskOrigin);
        break;
      case TaskText::kZero:
        Text(key, "0");
        break;
      case TaskText::kDash:
        Text(key, "-");
        break;
      case TaskText::kEmpty:
        Text(key);
        break;
    }
  }
  for (const char* key : kTaskAvgs) Avg(key, 0, 1);
}

void P2spTaskStatRegistration::InitOriginStat() {
  const FlushOnReturn flush{*this};
  for (const char* key : kOriginInts) {
    const std::string_view k = key;
    Int(key, k == "OriginUrlChange" && m_in.originUrlChanged ? 1 : 0);
  }
  for (const char* key : kOriginTexts) {
    const std::string_view k = key;
    Text(key, k == "OriginResourceServerIpAddress" ? "0" : "");
  }
}

void P2spTaskStatRegistration::InitCommonStat() {
  const FlushOnReturn flush{*this};
  const PermissionCtrl* permission = SingletonEx<PermissionCtrl>::GetInstance();
  static const std::vector<CommonInt> rules = RulesOf(kCommonInts, &CommonIntOf);
  for (size_t i = 0; i < std::size(kCommonInts); ++i) {
    const char* key = kCommonInts[i];
    switch (rules[i]) {
      case CommonInt::kAddZero:
        Int(key, 0, 1);
        break;
      case CommonInt::kMinusOne:
        Int(key, -1);
        break;
      case CommonInt::kPermissionLevel:
        Int(key, permission != nullptr ? permission->GetPermissionLevel() : 0);
        break;
      case CommonInt::kRequeryUrlSwitch:
        Int(key, m_in.urlProcessSwitch ? 1 : 0);
        break;
      case CommonInt::kOne:
        Int(key, 1);
        break;
      case CommonInt::kNinety:
        Int(key, 90);
        break;
      case CommonInt::kStartTime:
        Int(key, static_cast<int64_t>(pal_current_time_ms()));
        break;
      case CommonInt::kUnifySwitch:
        Int(key, UnifySwitch() ? 1 : 0);
        break;
      case CommonInt::kZero:
        Int(key);
        break;
    }
  }
  // "AccTokenPayload" stays empty: the token is the user's right and is
  // never reported.
  for (const char* key : kCommonTexts) Text(key);
  for (const char* key : kCommonAvgs) {
    const std::string_view k = key;
    if (k == "AveragePriorDispatcherSize") {
      Avg(key, 4194304, 1);
    } else if (k == "UploadSpeed") {
      Avg(key, 0, 0);
    } else {
      Avg(key, 0, 1);
    }
  }
}

void P2spTaskStatRegistration::InitQsdnStat() {
  const FlushOnReturn flush{*this};
  const bool supported = QSDNWrapper::IsSupportQsdn();
  Int("IsSupportQsdn", supported ? 1 : 0);
  if (!supported) return;
  for (const char* key : kQsdnKeys) {
    const std::string_view k = key;
    if (k == "IsSupportQsdn") continue;
    if (k == "QsdnChErrMap" || k == "QsdnFsErrMap") {
      Text(key);
    } else if (k == "QsdnSwitch") {
      Int(key, QSDNWrapper::GetQsdnSwitch() ? 1 : 0);
    } else if (k == "QsdnIsInit") {
      Int(key, QSDNWrapper::IsQsdnInit() ? 1 : 0);
    } else {
      Int(key);
    }
  }
}

void P2spTaskStatRegistration::InitRelayStat() {
  const FlushOnReturn flush{*this};
  for (const char* key : kRelayInts) Int(key);
}

void P2spTaskStatRegistration::InitBSSIDStat() {
  const FlushOnReturn flush{*this};
  Text("WifiBSSID");
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  if (info == nullptr) return;
  m_state.bssid = info->GetWifiBssid(m_state.bssidId);
  if (m_state.bssid.empty() || !m_in.reportBssid) return;
  Text("WifiBSSID", m_in.reportBssid(m_state.bssid));
}

void P2spTaskStatRegistration::InitBWEStat() {
  const FlushOnReturn flush{*this};
  Int("BWESwitch");
  Int("BWEFullStatSwitch");
  Int("CongestionDuration");
  Int("HighRTTThres");
  Text("CongesThres");
  Int("LowRTTThres");
  Text("RTT");
  Text("GlobalSpeed");
  Text("CongesInfo");
  m_state.congestionDurationAtStart = m_in.congestionDuration ? m_in.congestionDuration() : 0;
}
