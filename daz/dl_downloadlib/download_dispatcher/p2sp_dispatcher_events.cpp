// What P2spDownloadDispatcher does with the reports of its pipes and
// resources: keeps the dispatch record current, accounts received data by
// source, decides what a failed pipe means for its resource and the task,
// keeps the origin-first pipe, and turns origin HTTP answers into the
// task's response codes.
#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <vector>

#include "data_manager/task_index_info.h"
#include "data_pipe/data_pipe.h"
#include "http_pipe/http_resource.h"
#include "data_pipe/http_response_header.h"
#include "download_dispatcher/dispatch_evaluator.h"
#include "download_dispatcher/dispatcher_books.h"
#include "download_dispatcher/global_flow_regulation.h"
#include "download_dispatcher/origin_failure.h"
#include "download_dispatcher/origin_response_code.h"
#include "download_dispatcher/p2sp_download_dispatcher.h"
#include "download_dispatcher/recv_data_form.h"
#include "net_reactor/uv_ssl_socket.h"
#include "resource/p2p_resource.h"
#include "task_stat/strategy_pipe_stat.h"
#include "task_stat/task_crucial_info.h"
#include "task_stat/task_stat_module.h"
#include "utility/global_stat_info.h"
#include "utility/pal_time.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/qj_errno.h"

namespace {
SLogId s_logId("P2spDownloadDispatcher");

constexpr int kServerClosed = QJ_ERR_NET_NORMAL_CLOSE;
// A failure with this code costs the resource nothing: OnFailed leaves weight, counters and
// statistics alone, and the rules that give up a peer or the origin are skipped.
constexpr int kIgnoredFailure = 11322;
constexpr int kCertificateFailure = QJ_ERR_CERTIFICATE_FAILURE;
constexpr int kOriginNotStable = QJ_ERR_ORIGIN_NOT_STABLE;
constexpr int kFileNotExist = QJ_ERR_FILE_NOT_EXIST;
constexpr uint32_t kOriginNotStableLimit = 3;
constexpr int kSizeChanged = QJ_ERR_ANSWER_CONTRADICTS;
constexpr int kFileChanged = QJ_ERR_ORIGIN_FILE_CHANGED;
constexpr int kGone = QJ_ERR_HTTP_GONE;
constexpr int kConnectTimeout = QJ_ERR_CONNECT_TIMEOUT;
constexpr int kBadRequestTarget = QJ_ERR_BAD_REQUEST_TARGET;
constexpr int kTooManyRedirects = QJ_ERR_TOO_MANY_REDIRECTS;
// Shared by two rules: giving up a peer that was never reached, and calling an origin's failure
// definitive when it never opened.
constexpr uint32_t kNeverReachedTries = 3;
// Why a resource was given up: its peer was never reached.
constexpr int32_t kAbandonUnreachable = 4;
constexpr uint32_t kVodTaskType = 14;
constexpr uint32_t kUnregulatedTaskType = 15;
constexpr uint16_t kIpv6Family = 30;

uint64_t NowMs() { return static_cast<uint64_t>(pal_current_tick_ms()); }

bool IsOffline(int code) { return code == QJ_ERR_PTL_PEER_OFFLINE || code == QJ_ERR_PEER_OFFLINE; }

// Tells which resources are worth casting to P2pResource; the callers still check the cast for
// null.
bool IsPeerKind(uint32_t kind) {
  return kind == RCF_PHUB || kind == RCF_DCDN || kind == RCF_ADD_P2P || kind == RCF_LAN;
}

qjdownloadlib::TaskStatModule* Stats() {
  return SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
}

// The received-data kinds a block of a pipe of `kind` counts under.
void AddRecvByKind(GlobalStatInfo* stats, uint64_t len, IDataPipe* pipe, bool vod, uint64_t taskId,
                   uint64_t parentId) {
  const bool v6 = pipe->GetPipeFamily() == kIpv6Family;
  auto add = [&](RecvDataType type) { stats->AddRecvBytesByType(len, type, taskId, parentId); };
  // Null for a pipe that is not P2P, so the cases below then see no bonus flag and peer kind 0.
  const auto* peer =
      pipe->GetPipeType() == DPT_P2P ? dynamic_cast<BaseP2pDataPipe*>(pipe) : nullptr;
  // The kinds overlap, so they must not be summed. One video-on-demand block from a PHUB peer with
  // a special flag is added four times: as PHUB, BONUS, VOD_PHUB and VOD_BONUS.
  switch (pipe->m_resComeFrom) {
    case RCF_ORIGIN:
      add(RECV_DATA_ORIGIN);
      if (v6) add(RECV_DATA_ORIGIN_IPV6);
      if (vod) add(RECV_DATA_VOD_ORIGIN);
      break;
    case RCF_MIRROR:
      add(RECV_DATA_SERVER);
      if (v6) add(RECV_DATA_SERVER_IPV6);
      if (vod) add(RECV_DATA_VOD_SERVER);
      break;
    case RCF_PHUB: {
      const bool bonus = peer != nullptr && peer->m_peer.specialFlag != 0;
      add(RECV_DATA_PHUB);
      if (bonus) add(RECV_DATA_BONUS);
      if (vod) add(RECV_DATA_VOD_PHUB);
      if (vod && bonus) add(RECV_DATA_VOD_BONUS);
      break;
    }
    case RCF_DCDN: {
      add(RECV_DATA_DCDN);
      const uint32_t peerKind = peer != nullptr ? peer->m_peer.dcdnPeerType : 0;
      if (peerKind == 12) add(RECV_DATA_DCDN_OTHER);
      if (peerKind == 2) add(RECV_DATA_PCDN);
      if (vod) add(RECV_DATA_VOD_DCDN);
      break;
    }
    // LAN bytes count under no source kind here, not even under RECV_DATA_OTHER.
    case RCF_LAN:
      break;
    default:
      add(RECV_DATA_OTHER);
      break;
  }
}
}  // namespace

void P2spDownloadDispatcher::DispatchAtPipe(IDataPipe* pipe) {
  const DATA_PIPE_STATE state = pipe->GetPipeState();
  if (state != DPS_CONNECTED && state != DPS_IDLE) return;
  // Refreshed before the question below, so that both the decision and the strategy work from the
  // current record.
  UpdateDispatchInfo();
  if (!IsNeedDispatch()) return;
  if (IDispatchStrategy* strategy = GetDispatchStrategy()) strategy->DispatchAtPipe(pipe);
}

void P2spDownloadDispatcher::StatOnPipeOpen(IResource* res, IDataPipe* pipe) {
  m_dispatchInfo.IncreaseConnSuccResCount(res, pipe->m_resComeFrom);
  if (auto* stats = Stats()) stats->StatPipeOnOpenSucc(m_reportId, res, pipe);
}

// Notes that the source was reached, and may make this pipe the origin-first pipe before any work
// is given to it. The dispatch comes last so that the strategy already sees that choice.
void P2spDownloadDispatcher::OnOpen(IDataPipe* pipe) {
  SLOG_INFO(s_logId, "OnOpen ReportId=[%u] TaskId=[%llu] pPipe=%p PipeId=[%llu]", m_reportId,
            static_cast<unsigned long long>(m_taskId), static_cast<void*>(pipe),
            static_cast<unsigned long long>(pipe->m_ullPipeId));
  IResource* res = m_dispatchInfo.GetPipeResourcePtr(pipe);
  if (res == nullptr) return;
  // The old value is kept because the flag is set right away, while the test below needs to know
  // whether this is the resource's first open.
  const bool everOpened = res->m_everOpened;
  res->m_everOpened = true;
  const bool origin = pipe->m_resComeFrom == RCF_ORIGIN;
  // Only the very first open of an origin that has not brought a byte qualifies; later origin
  // pipes leave the choice as it is.
  if (origin && !everOpened && m_dispatchInfo.GetResInfo(res).recvBytes == 0) {
    SLOG_INFO(s_logId, "OriginFirst change to first-conn PipeId=[%llu]",
              static_cast<unsigned long long>(pipe->m_ullPipeId));
    m_dispatchInfo.m_pOriginFirstPipe = pipe;
  }
  SetCrucial(origin ? 1 : 4);
  StatOnPipeOpen(res, pipe);
  DispatchAtPipe(pipe);
}

void P2spDownloadDispatcher::StatOnPipeFailed(IResource* res, IDataPipe* pipe, int code) {
  auto* peer = IsPeerKind(res->m_resComeFrom) ? dynamic_cast<P2pResource*>(res) : nullptr;
  auto record = [&](const char* failCount, const char* lastCode, const char* mapKey,
                    DcdnCodeStat& codes) {
    // Open failures are counted only for pipes that brought no bytes, while the last code is kept
    // for any nonzero code, however much the pipe delivered.
    if (pipe->m_totalRecvBytes == 0) SetStat(failCount, 1, 1);
    if (code == 0) return;
    SetStat(lastCode, code);
    if (peer == nullptr) return;
    codes.Set(peer->m_peerId, code);
    const std::string text = codes.Context();
    if (!text.empty()) SetStat(mapKey, text);
  };
  // The two blocks are independent: a DCDN pipe whose peer has source kind 4 is recorded in both
  // sets of statistics.
  if (pipe->m_resComeFrom == RCF_DCDN)
    record("DcdnPipeOpenFailCount", "DcdnPipeLastFaileCode", "DcdnPipeLastFailedCodeAndPeerid",
           m_dcdnFailCodes);
  if (peer != nullptr && peer->m_sourceKind == 4)
    record("PcdnResOpenFailNum", "PcdnPipeLastFaileCode", "PcdnPipeLastFailedCodeAndPeerid",
           m_pcdnFailCodes);
}

// Works through a fixed order: failures that end the task at once, a changed file, charging the
// resource, closing the pipe, and last whether to keep the resource. A path that does not end the
// task finishes by posting a dispatch, so that the ranges of the lost pipe can be handed out
// again.
void P2spDownloadDispatcher::OnFailed(IDataPipe* pipe, int code) {
  SLOG_INFO(s_logId,
            "ClosePipe reason is onFailed ReportId=[%u] TaskId=[%llu] pDataPipe=%p code=[%d]",
            m_reportId, static_cast<unsigned long long>(m_taskId), static_cast<void*>(pipe), code);
  IResource* res = m_dispatchInfo.GetPipeResourcePtr(pipe);
  if (res == nullptr) return;
  // The pipe is gone once closed: what is needed of it is taken now.
  const DATA_PIPE_TYPE type = pipe->GetPipeType();
  // The kind is taken from the pipe but the origin test from the resource; the rules below use the
  // first for statistics and the second for decisions.
  const uint32_t kind = pipe->m_resComeFrom;
  const bool origin = res->m_resComeFrom == RCF_ORIGIN;
  // A certificate failure is final only if the task demands verification of the origin. Otherwise
  // it runs through the rules below like any other failure.
  if (origin && type == DPT_HTTP && m_pTask != nullptr && m_pTask->IsOriginResNeedVerifyPeer() &&
      UvSslSocket::IsUserSslX509VerifyCertErrors(code)) {
    EndTask(kCertificateFailure, code, res);
    return;
  }
  // A true result means the failure is fully dealt with, pipe and dispatch included, so nothing
  // below may run. On false nothing has been touched and the usual rules apply.
  if ((code == kSizeChanged || code == kFileChanged) && type == DPT_HTTP &&
      HandleChangedFile(res, pipe, code))
    return;
  const uint64_t pipeBytes = pipe->m_totalRecvBytes;
  const bool reached = pipe->ReachedSource();
  bool counted = false;
  // A server closing an FTP pipe is not held against the resource. What is skipped here also
  // leaves counted false, which keeps the give-up rules further down from firing.
  if (code != kIgnoredFailure && !(code == kServerClosed && type == DPT_FTP)) {
    --res->m_weight;
    StatOnPipeFailed(res, pipe, code);
    ResDispatchInfo& info = m_dispatchInfo.GetResInfo(res);
    ++info.failCount;
    info.lastFailTime = NowMs();
    info.lastFailCode = code;
    // Counts fruitless attempts in a row: one that brought 256 KiB or more sets the count back to
    // 0, as a finished request does in OnAllDataRecved. failCount is not reset with it.
    if (IsFruitlessAttempt(pipeBytes)) {
      ++info.fruitlessFails;
    } else {
      info.fruitlessFails = 0;
    }
    counted = true;
  }
  IConnectDispatcher* connect = GetConnectDispatcher();
  // Closed only now because StatOnPipeFailed still reads the pipe's byte count and kind.
  if (connect != nullptr) connect->ClosePipe(pipe);
  bool remove = false;
  // The server hung up and the resource cannot resume, so a new request would begin from the
  // start. An origin is forgiven twice and judged at the third time; any other source is dropped
  // at once.
  if (code == kServerClosed && type == DPT_HTTP && !res->IsSupportRange(true)) {
    if (origin) {
      ++m_nOriginNotStableCount;
      SetStat("OriginNotStable", 1, 1);
      if (m_nOriginNotStableCount >= kOriginNotStableLimit) {
        const bool ready = m_pIndexInfo != nullptr && m_pIndexInfo->IsAllReady();
        const bool originOnly = m_pIndexInfo != nullptr && m_pIndexInfo->IsOriginOnly();
        // Without complete index information, or when the task uses the origin alone, no other
        // source can take over and the task ends. Otherwise just the origin is dropped and the
        // task goes on.
        if (!ready || originOnly) {
          EndTask(kOriginNotStable, code, res);
          return;
        }
        res->m_abandonReason = 3;
        remove = true;
      }
    } else {
      res->m_abandonReason = 3;
      remove = true;
    }
  } else {
    auto* http = origin ? dynamic_cast<HttpResource*>(res) : nullptr;
    IDataPipe* idle = nullptr;
    // With no first pipe set, an idle pipe of an origin that opened but has not delivered yet
    // takes over that role. An origin handled this way does not reach the offline check.
    if (m_dispatchInfo.m_pOriginFirstPipe == nullptr && http != nullptr && res->m_everOpened &&
        res->m_totalRecvBytes == 0 && (idle = http->GetStrategyIdlePipe()) != nullptr) {
      SLOG_INFO(s_logId, "OriginFirst change to idle PipeId=[%llu]",
                static_cast<unsigned long long>(idle->m_ullPipeId));
      m_dispatchInfo.m_pOriginFirstPipe = idle;
    } else if (IsOffline(code)) {
      SLOG_INFO(s_logId,
                "remove resource ReportId=[%u] TaskId=[%llu] resource=[%s] from=[%u] code=[%d]",
                m_reportId, static_cast<unsigned long long>(m_taskId), res->GetResourceId().c_str(),
                kind, code);
      if (kind == RCF_DCDN) SetStat("DcdnOfflineResCount", 1, 1);
      if (kind == RCF_PHUB) SetStat("PhubOfflineResCount", 1, 1);
      SetStat("OfflineResCount", 1, 1);
      // A peer reported offline is dropped at the first such report, without waiting for further
      // tries.
      res->m_abandonReason = 1;
      remove = true;
    }
  }
  // A peer that no connection ever reached (behind a NAT no method
  // crosses, or not listening) is given up after a few attempts once the
  // task holds nothing else that may serve: kept, it would keep the task
  // waiting for it for ever. Beside a source that serves or may yet, it
  // keeps its turns (a broker's connect-back can fail a few times on a busy
  // machine before it comes through).
  if (!remove && counted && type == DPT_P2P && !res->m_everOpened && !reached &&
      ++m_dispatchInfo.GetResInfo(res).unreachedFails >= kNeverReachedTries &&
      OnlyUnreachedPeersBeside(res)) {
    // The counter is raised inside the condition above, after the tests to its left, so it grows
    // only for counted failures of a P2P resource that never opened and was not reached this time.
    // From the third on, the other sources are looked at.
    SLOG_INFO(s_logId,
              "remove resource ReportId=[%u] TaskId=[%llu] resource=[%s] code=[%d] reason=[peer "
              "never reached]",
              m_reportId, static_cast<unsigned long long>(m_taskId), res->GetResourceId().c_str(),
              code);
    res->m_abandonReason = kAbandonUnreachable;
    remove = true;
  }
  // Where other sources are held or may still come, the origin waits by
  // the usual rules; alone, a failure no retry mends, or one attempt more
  // than the retry budget allows, ends the task.
  if (!remove && origin && counted && OriginIsLastSource(res)) {
    // The counters already include the attempt that has just failed.
    const ResDispatchInfo& info = m_dispatchInfo.GetResInfo(res);
    const bool definitive = IsDefinitiveOriginFailure(res, code, info.failCount);
    // With a budget of 20, the twentieth fruitless attempt in a row is still followed by another;
    // the twenty-first makes this true.
    const bool spent = info.fruitlessFails > OriginRetryBudget();
    if (definitive || spent) {
      // The task is not ended here: the result is left in these two members and the origin is
      // removed. The code may be translated while the cause stays raw, so a 410 answer leaves
      // "file does not exist" as the code and "gone" as the cause.
      m_nOriginEndCode = TaskCodeForOriginFailure(code);
      m_nOriginEndCause = code;
      SLOG_ERROR(
          s_logId,
          "origin failed for good ReportId=[%u] TaskId=[%llu] host=[%s] code=[%d] cause=[%s] "
          "attempts=[%u] reason=[%s]",
          m_reportId, static_cast<unsigned long long>(m_taskId), OriginHostForLog(res).c_str(),
          code, FailureCauseText(code).c_str(), info.fruitlessFails,
          definitive ? "no retry mends it" : "retry budget spent");
      remove = true;
    }
  }
  // The rules above only set the flag, so the removal happens in one place, after the last use of
  // the resource's record.
  if (remove) RemoveThroughConnect(res);
  PostAsynDispatch();
}

// Deals with an HTTP source that now serves another version of the file. Returns false, with
// nothing changed, when the usual failure rules should decide; true means the source was dropped,
// the download was begun anew or the task was ended.
bool P2spDownloadDispatcher::HandleChangedFile(IResource* res, IDataPipe* pipe, int code) {
  auto* http = dynamic_cast<HttpResource*>(res);
  IConnectDispatcher* connect = GetConnectDispatcher();
  if (http == nullptr || connect == nullptr) return false;
  uint64_t size = 0;
  const bool sizeKnown = http->GetOtherVersionSize(size);
  // An answer without a size where one was known keeps the usual rules.
  if (code == kSizeChanged && !sizeKnown) return false;
  // A mirror that merely gives a contradicting size stays with the usual rules; only a reported
  // change of the file drops it here.
  if (res->m_resComeFrom != RCF_ORIGIN) {
    if (code != kFileChanged) return false;
    SLOG_WARN(s_logId,
              "remove resource ReportId=[%u] TaskId=[%llu] resource=[%s] reason=[file changed]",
              m_reportId, static_cast<unsigned long long>(m_taskId), res->GetResourceId().c_str());
    connect->ClosePipe(pipe);
    // The bytes this source has delivered may belong to another version, so they are given up with
    // it. Its pipe is closed first, so that it adds nothing more.
    if (m_pDataManager != nullptr) m_pDataManager->AbandonRecvedData(res);
    RemoveThroughConnect(res);
    PostAsynDispatch();
    return true;
  }
  // Starting over is allowed once. A second change ends the task with the code itself, as does a
  // missing task or an unknown size, which at this point is possible only for kFileChanged.
  if (m_bStartedOver || !sizeKnown || m_pTask == nullptr) {
    EndTask(code, 0, res);
    return true;
  }
  m_bStartedOver = true;
  // Every pipe brings bytes of the old version: all go before the data.
  std::vector<IDataPipe*> pipes;
  // Collected first because closing a pipe may take it out of the map, which must not happen while
  // the map is being walked.
  for (auto& entry : m_dispatchInfo.m_mapPipeInfo) pipes.push_back(entry.first);
  for (IDataPipe* p : pipes) connect->ClosePipe(p);
  http->StartOver();
  // The task has to accept the new size before the books below are emptied; if it refuses, it ends
  // with the code of the change.
  if (!m_pTask->StartOverWithChangedOrigin(size)) {
    EndTask(code, 0, res);
    return true;
  }
  // Both records describe bytes of the old version. Left in place, they would mark parts of the
  // new file as already received.
  m_deliveredRanges.clear();
  m_dispatchInfo.m_rqRecved.Clear();
  UpdateDispatchInfo();
  PostAsynDispatch();
  return true;
}

// True if every other usable resource has never opened and has at least three unreached failures
// too. One without a record has not been tried yet and so may still serve. With two dead peers,
// the first stays at three failures until the second gets there; the second is then dropped, and
// the first follows at its next failure.
bool P2spDownloadDispatcher::OnlyUnreachedPeersBeside(IResource* res) {
  std::vector<IResource*> usable;
  m_pResourceManager->GetResource(0x7FF, RRF_USING, usable);
  const auto& infos = m_dispatchInfo.m_mapResInfo;
  return std::all_of(usable.begin(), usable.end(), [&](IResource* r) {
    if (r == res) return true;
    const auto it = infos.find(r);
    return !r->m_everOpened && it != infos.end() && it->second.unreachedFails >= kNeverReachedTries;
  });
}

bool P2spDownloadDispatcher::OriginIsLastSource(IResource* origin) {
  // Without a task nothing is known about coming sources, so the origin is not treated as the last
  // one.
  if (m_pTask == nullptr || m_pTask->MaySourcesArrive()) return false;
  std::vector<IResource*> usable;
  m_pResourceManager->GetResource(0x7FF, RRF_USING, usable);
  // Also true for an empty list, so an origin that is no longer usable itself still counts as the
  // last source.
  return std::all_of(usable.begin(), usable.end(), [origin](IResource* r) { return r == origin; });
}

// Some codes are final at the first failure; others only for an origin that never opened, from its
// third failure on. A refused connection is thus retried twice and then ends it. If the third
// failure is a connect time-out the origin goes on, but a refusal at the fourth is final.
bool P2spDownloadDispatcher::IsDefinitiveOriginFailure(IResource* origin, int code,
                                                       uint32_t failCount) const {
  // The origin answered with another size than before, or said the file
  // is gone, or sent the pipe round more redirects than it follows (a
  // loop or an endless chain): asking again gives the same.
  if (code == kSizeChanged || code == kGone || code == kBadRequestTarget ||
      code == kTooManyRedirects)
    return true;
  // Never reached (refused, no such name, a link no request can carry),
  // again and again: a connect time-out alone may still pass.
  return !origin->m_everOpened && code != kConnectTimeout && failCount >= kNeverReachedTries;
}

void P2spDownloadDispatcher::StatStrategyRecvData(IResource* res, IDataPipe* pipe, const range& r) {
  const DATA_PIPE_TYPE type = pipe->GetPipeType();
  // Pipes of other types, FTP for one, do not appear in the per-strategy byte counts.
  if (type == DPT_HTTP || type == DPT_P2P)
    StrategyPipeStat::AddStrategyPipeRecvBytes(m_reportId, res->m_strategyFlag, r.len);
}

void P2spDownloadDispatcher::StatRecvData(IResource* res, IDataPipe* pipe, const range& r) {
  GlobalStatInfo* global = SingletonEx<GlobalStatInfo>::GetInstance();
  const uint32_t taskType =
      global != nullptr ? static_cast<uint32_t>(global->GetTaskType(m_taskId)) : 0;
  if (global != nullptr) {
    // The task type is used directly as a receive kind, so a block is counted once under its
    // task's type and then again by source in AddRecvByKind. The values of the two enums must
    // therefore stay in step.
    global->AddRecvBytesByType(r.len, static_cast<RecvDataType>(taskType), m_taskId, m_parentId);
    AddRecvByKind(global, r.len, pipe, taskType == kVodTaskType, m_taskId, m_parentId);
  }
  const uint32_t kind = pipe->m_resComeFrom;
  // Origin and unlisted kinds get their statistics here; mirror, PHUB, DCDN and LAN bytes are left
  // out of "OtherBytes" on purpose.
  if (kind == RCF_ORIGIN) {
    SetStat("OriginBytes", static_cast<int64_t>(r.len), 1);
    if (pipe->GetPipeFamily() == kIpv6Family)
      SetStat("OriginIPv6Bytes", static_cast<int64_t>(r.len), 1);
  } else if (kind != RCF_MIRROR && kind != RCF_PHUB && kind != RCF_DCDN && kind != RCF_LAN) {
    SetStat("OtherBytes", static_cast<int64_t>(r.len), 1);
  }
  // Has to come before the total is raised, since a total of 0 is what marks the first block.
  if (m_ullRecvBytes == 0 && Stats() != nullptr)
    SetStat("TaskFirstRecvTime", static_cast<int64_t>(Stats()->GetTaskEnduranceTime(m_reportId)));
  m_ullRecvBytes += r.len;
  if (global != nullptr) global->AddRecvBytes(r.len, m_taskId, m_parentId);
  // Tasks of this type do not feed the flow regulation, though their bytes still enter the global
  // totals above.
  if (taskType != kUnregulatedTaskType) {
    if (auto* regulation = SingletonEx<GlobalFlowRegulation>::GetInstance())
      regulation->OnRecvBytes(r.len, res->m_strategyFlag, taskType == kVodTaskType);
  }
  SetStat("RecvBytes", static_cast<int64_t>(m_ullRecvBytes));
  StatStrategyRecvData(res, pipe, r);
}

void P2spDownloadDispatcher::OnRecvData(IDataPipe* pipe, const range& r) {
  // Without a known request position, the block's own start stands in for it.
  OnRecvData(pipe, r, static_cast<int64_t>(r.pos));
}

void P2spDownloadDispatcher::OnRecvData(IDataPipe* pipe, const range& r, int64_t requestPos) {
  PipeDispatchInfo* info = m_dispatchInfo.GetPipeInfo(pipe);
  // Data of a pipe that is no longer in the record is dropped before anything is counted or passed
  // to the task.
  if (info == nullptr) {
    SLOG_ERROR(s_logId, "P2spDownloadDispatcher::OnRecvData Pipe Destroyed pDataPipe=%p",
               static_cast<void*>(pipe));
    return;
  }
  const RecvDataForm& form = GetRecvDataForm();
  IResource* res = info->resource;
  // With lastDataTimeByRequest off, each block refreshes the time of the last data; with it on,
  // RefreshesLastDataTime decides from the block, the request position and the file size.
  BookReceivedBlock(m_dispatchInfo, *info, r,
                    !form.lastDataTimeByRequest ||
                        RefreshesLastDataTime(r, requestPos, m_dispatchInfo.HasFileSize(),
                                              m_dispatchInfo.FileSize()));
  StatRecvData(res, pipe, r);
  // Kept per resource, while m_rqRecved below is the union over all sources. HandleChangedFile
  // clears both together.
  m_deliveredRanges[res] += r;
  if (form.reportToRegulation) {
    if (auto* evaluator = SingletonEx<DispatchEvaluator>::GetInstance())
      evaluator->OnRecvBytes(r.len, res->m_strategyFlag, NowMs());
  }
  if (m_pTask != nullptr) m_pTask->OnRecvBytes(res, r);
  m_dispatchInfo.m_rqRecved += r;
  if (res->m_resComeFrom == RCF_ORIGIN) {
    const uint32_t events = ++m_dispatchInfo.GetResInfo(res).originDataEvents;
    // The first two blocks from the origin each trigger a dispatch. From the third on, the origin
    // pipe may be closed instead, provided the form asks for it and an origin-first pipe is set.
    if (events <= 2) {
      PostAsynDispatch();
    } else if (form.closeOriginOnRepeatedData && m_dispatchInfo.m_pOriginFirstPipe != nullptr) {
      if (IConnectDispatcher* connect = GetConnectDispatcher()) connect->TryCloseOriginPipe();
    }
  }
  // The origin rule above may have closed this very pipe.
  res->ResetRequestFailCount(m_dispatchInfo.GetPipeInfo(pipe) != nullptr ? pipe : nullptr);
}

void P2spDownloadDispatcher::OnAllDataRecved(IDataPipe* pipe, const range& r) {
  PipeDispatchInfo* info = m_dispatchInfo.GetPipeInfo(pipe);
  if (info == nullptr) {
    SLOG_ERROR(s_logId, "P2spDownloadDispatcher::OnAllDataRecved Pipe Destroyed pDataPipe=%p",
               static_cast<void*>(pipe));
    return;
  }
  SLOG_INFO(
      s_logId, "OnAllDataRecved ReportId=[%u] TaskId=[%llu] PipeId=[%llu] r=[%llu, %llu, %llu) ",
      m_reportId, static_cast<unsigned long long>(m_taskId),
      static_cast<unsigned long long>(pipe->m_ullPipeId), static_cast<unsigned long long>(r.pos),
      static_cast<unsigned long long>(r.len), static_cast<unsigned long long>(r.end()));
  pipe->OnReadStop();
  // The finished ranges are cleared before DispatchAtPipe assigns new ones; clearing afterwards
  // would wipe the new assignment.
  info->assignRanges.Clear();
  // A completed request ends the run of fruitless attempts even if it was far smaller than 256
  // KiB.
  m_dispatchInfo.GetResInfo(info->resource).fruitlessFails = 0;
  RaiseWeightOnFinish(info->resource);
  // The first pipe's request may have been only the first part of the
  // file: it goes on like any other pipe.
  if (pipe == m_dispatchInfo.m_pOriginFirstPipe) m_dispatchInfo.m_pOriginFirstPipe = nullptr;
  DispatchAtPipe(pipe);
}

// Gives a pipe its next range while it is still reading the present one, whereas DispatchAtPipe
// serves pipes that are connected or idle.
void P2spDownloadDispatcher::OnWantNextRange(IDataPipe* pipe) {
  // Posted: the pipe may have finished, failed or closed since it asked.
  if (m_dispatchInfo.GetPipeInfo(pipe) == nullptr || pipe->GetPipeState() != DPS_READING) return;
  if (!IsNeedDispatch()) return;
  if (IDispatchStrategy* strategy = GetDispatchStrategy()) strategy->AssignNextRange(pipe);
}

void P2spDownloadDispatcher::OnChockWait(IDataPipe* pipe) {
  PipeDispatchInfo* info = m_dispatchInfo.GetPipeInfo(pipe);
  if (info == nullptr) {
    SLOG_ERROR(s_logId, "P2spDownloadDispatcher::OnChockWait Pipe Destroyed pDataPipe=%p",
               static_cast<void*>(pipe));
    return;
  }
  // The pipe stays in the record but no longer holds any ranges.
  info->assignRanges.Clear();
}

void P2spDownloadDispatcher::OnFileNotExist(IDataPipe* pipe) {
  // With the origin as the only kind of source there is nothing to fall back on, so the task ends
  // here. In the other modes just this source is dropped.
  if (m_eStrategyType == DS_ORIGIN_ONLY) {
    EndTask(kFileNotExist, 0, m_dispatchInfo.GetPipeResourcePtr(pipe));
    return;
  }
  IResource* res = m_dispatchInfo.GetPipeResourcePtr(pipe);
  if (res == nullptr) return;
  // Has to run before the removal, because it looks up the pipe's resource and reads the peer data
  // held by the pipe.
  ReportInvalidPeer(pipe);
  SLOG_INFO(s_logId, "RemoveResource reskey=[%s] reason:file not exist",
            res->GetResourceId().c_str());
  RemoveThroughConnect(res);
  res->m_removeCause |= 1u << 4;
  if (res->m_resComeFrom == RCF_ORIGIN) {
    // Only the end code is noted for a lost origin; the task itself goes on with whatever sources
    // it has left.
    m_nOriginEndCode = kFileNotExist;
    SLOG_ERROR(
        s_logId,
        "origin failed for good ReportId=[%u] TaskId=[%llu] resource=[%s] reason=[file not exist]",
        m_reportId, static_cast<unsigned long long>(m_taskId), res->GetResourceId().c_str());
  }
  PostAsynDispatch();
}

// Reports a peer that does not have the file, once for each address family it has an address in,
// so a peer with both gets two reports. Pipes that are not P2P are ignored.
void P2spDownloadDispatcher::ReportInvalidPeer(IDataPipe* pipe) {
  if (pipe->GetPipeType() != DPT_P2P || m_pTask == nullptr) return;
  auto* peerPipe = dynamic_cast<BaseP2pDataPipe*>(pipe);
  if (peerPipe == nullptr) return;
  IResource* res = m_dispatchInfo.GetPipeResourcePtr(pipe);
  auto* peer =
      res != nullptr && IsPeerKind(res->m_resComeFrom) ? dynamic_cast<P2pResource*>(res) : nullptr;
  const bool pcdn = peer != nullptr && peer->m_sourceKind == 2;
  const BaseP2pDataPipeRecord& record = peerPipe->m_peer;
  // Without index information both identifiers go out as empty strings.
  const std::string cid = m_pIndexInfo != nullptr ? m_pIndexInfo->CID() : std::string();
  const std::string gcid = m_pIndexInfo != nullptr ? m_pIndexInfo->GCID() : std::string();
  // The field can hold an IPv6 address as well; that reads as 0 here, and the IPv4 report is
  // skipped.
  const uint32_t v4 = record.ipv4.isIpV6() ? 0 : record.ipv4.value.v4;
  if (v4 != 0) m_pTask->TryReportInvalidPeer(cid, gcid, record.peerId, record.fileSize, v4, pcdn);
  static const uint8_t kZero[16] = {};
  const uint8_t* v6 = record.ipv6.addr6();
  // An address of sixteen zero bytes means that the peer has no IPv6 address.
  if (v6 != nullptr && std::memcmp(v6, kZero, sizeof(kZero)) != 0) {
    const int32_t rc = m_pTask->TryReportInvalidPeerIPv6(gcid, record.peerId, record.fileSize);
    if (rc != 0) SLOG_ERROR(s_logId, "TryReportInvalidPeerIPv6 error! errorcode=[%d]", rc);
  } else {
    SLOG_ERROR(s_logId, "ipv6 addr error, report invalid peer failed!");
  }
}

// --- Resource events ---

void P2spDownloadDispatcher::OnFirstPipeGetResInfo(IResource* res, bool hasSize, uint64_t size,
                                                   bool sizeFromBody) {
  // The origin's size goes to the task, which judges it. Any other source, and an origin already
  // abandoned, is checked against the known size and removed through the callback if it does not
  // fit.
  if (res->m_resComeFrom == RCF_ORIGIN && !res->m_abandoned) {
    if (m_pTask != nullptr) m_pTask->OnOriginFirstResponse(res, hasSize, size, sizeFromBody);
    return;
  }
  RemoveIfWrongSize(
      m_dispatchInfo, m_pIndexInfo, m_taskId, res, hasSize, size,
      [this](IResource* r) { RemoveThroughConnect(r); }, m_pDataManager, s_logId);
}

void P2spDownloadDispatcher::OnHttpGetHeader(HttpResource* res, int status, int result,
                                             RCPtr<HttpResponseHeader> header, uint64_t size) {
  // The data manager and the task hear of the answer of any HTTP resource, even a null one; only
  // the origin's goes on to become a response code.
  if (m_pDataManager != nullptr) m_pDataManager->OnHttpGetHeader(res, status, result, header);
  if (m_pTask != nullptr) m_pTask->OnHttpGetHeader(size, res, status);
  // Only these two statuses carry content of the file, so other answers say nothing about its
  // version.
  if (res != nullptr && (status == 200 || status == 206)) ShareFileVersion(res);
  if (res == nullptr || res->m_resComeFrom != RCF_ORIGIN) return;
  const std::string desc = header ? header->GetValuebyName("x-qos-err-desc") : std::string();
  const std::string storage =
      header ? header->GetValuebyName("x-qos-storage-class") : std::string();
  // Without a header both strings are empty and the status alone decides: 206 gives 0 and 404
  // gives 102.
  const int code = OriginResponseCode(status, desc, storage);
  if (m_pTask != nullptr) m_pTask->OnOriginResourceResponse(res, code);
}

// Hands the version seen by one HTTP resource to the other usable ones with the same initial URL,
// so that all of them compare later answers with the same version. Nothing is shared until this
// resource has taken a version itself.
void P2spDownloadDispatcher::ShareFileVersion(HttpResource* res) {
  if (!res->validator().taken() || m_pResourceManager == nullptr) return;
  std::vector<IResource*> usable;
  m_pResourceManager->GetResource(0x7FF, RRF_USING, usable);
  const std::string url = res->GetInitUrl();
  for (IResource* other : usable) {
    auto* http = other != res ? dynamic_cast<HttpResource*>(other) : nullptr;
    if (http != nullptr && http->GetInitUrl() == url) http->validator().Adopt(res->validator());
  }
}

// This and the handlers after it pass the event straight to the task and drop it when there is
// none.
void P2spDownloadDispatcher::OnOriginResGetIpAddress(const PAL_IPADDR& address) {
  if (m_pTask != nullptr) m_pTask->OnOriginResGetIpAddress(address);
}

// The code is passed on as it comes, without the translation that OnHttpGetHeader applies to a
// status.
void P2spDownloadDispatcher::OnOriginResourceResponse(IResource* res, int code) {
  if (m_pTask != nullptr) m_pTask->OnOriginResourceResponse(res, code);
}

void P2spDownloadDispatcher::AbandonResourceExceptOrigin() {
  if (m_pTask != nullptr) m_pTask->AbandonResourceExceptOrigin();
}

void P2spDownloadDispatcher::ResetFileSizeByCompress(uint64_t size) {
  if (m_pTask != nullptr) m_pTask->ResetFileSizeByCompress(size);
}

void P2spDownloadDispatcher::OnHttpResSchemaChange(IResource* res, const std::string& url) {
  if (m_pTask != nullptr) m_pTask->OnHttpResSchemaChange(res, url);
}
