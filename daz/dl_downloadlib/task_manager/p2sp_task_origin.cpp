// P2spTask: the timers and the sampling tick, the control information that
// confines a task to its origin, the origin resource (creation, change,
// first answer, addresses, redirect, the headers a caller reads back), the
// download strategy and the setters of names and index.
#include <json/json.h>

#include <cstdlib>
#include <cstring>

#include "data_manager/p2sp_data_manager.h"
#include "utility/http_content_type.h"
#include "utility/uri.h"
#include "download_dispatcher/p2sp_download_dispatcher.h"
#include "resource/p2p_resource.h"
#include "resource_builder/resource_builder.h"
#include "resource/resource_manager.h"
#include "utility/setting.h"
#include "specail_logic/special_logic_manager.h"
#include "task_manager/p2sp_task.h"
#include "task_stat/task_stat_module.h"
#include "upload/dcdn_accounts_manager.h"
#include "utility/global_stat_info.h"
#include "utility/pal_http_text.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/qj_errno.h"

namespace {
SLogId s_logId("p2sp_task");

// Tick fields such as m_startTick and m_zeroSpeedSince are taken from this millisecond clock, so
// they are only compared with each other as differences.
uint64_t NowMs() { return static_cast<uint64_t>(pal_current_tick_ms()); }

std::string StyledJson(const Json::Value& value) {
  // Made once: a builder sets up its settings document each time.
  static const Json::StreamWriterBuilder builder = [] {
    Json::StreamWriterBuilder b;
    b["indentation"] = "\t";
    return b;
  }();
  return Json::writeString(builder, value);
}

// May return null; the users below fall back to a default in that case.
const Setting* Settings() { return SingletonEx<Setting>::GetInstance(); }
}  // namespace

// Reduces the link's qjtc parameter to one number: its first character decides, so qjtc=213 gives
// 2. A missing or empty value, or one that does not start with a digit, gives 3, which
// HandleControlInfo treats as no confinement.
uint32_t GetControlInfo(const Uri& uri) {
  std::map<std::string, std::string> query;
  uri.query(query);
  auto it = query.find("qjtc");
  if (it == query.end() || it->second.empty()) return 3;
  // The value holds one digit per network type; the engine's own network
  // type picks it, the first when the type has none.
  const std::string& v = it->second;
  if (v[0] < '0' || v[0] > '9') return 3;
  return static_cast<uint32_t>(v[0] - '0');
}

// --- Timers ---------------------------------------------------------------

void P2spTask::StartTimer(uint32_t periodMs, uint32_t id, uint64_t& slot) {
  // A slot holds at most one timer: whatever still runs in it is cancelled first. Without a thread
  // timer the slot stays 0, which reads as "not armed" everywhere.
  CancelTimer(slot);
  QJTimer* timers = qj_get_thread_timer();
  if (timers == nullptr) return;
  // The timer id travels inside the user pointer and HandleTimeOutStatic unpacks it again. The
  // callback gets a raw `this`, so a timer must be cancelled before the task goes away.
  slot = timers->StartTimer(periodMs, false, &P2spTask::HandleTimeOutStatic, this,
                            reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
}

void P2spTask::CancelTimer(uint64_t& slot) {
  if (slot == 0) return;
  if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(slot);
  slot = 0;
}

void P2spTask::HandleTimeOutStatic(uint64_t timerId, void* task, void* id) {
  static_cast<P2spTask*>(task)->HandleTimeOut(
      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(id)));
}

// Every case clears its slot before doing anything else. The timer has fired by then, so a
// StartTimer on the same slot must not cancel the stale id; periodic work re-arms itself here
// explicitly.
void P2spTask::HandleTimeOut(uint32_t id) {
  switch (id) {
    case kTickTimer:
      m_tickTimer = 0;
      // The next tick is armed only after the work is done, so ticks lie 400 ms plus the work's
      // duration apart and cannot pile up.
      PeriodGetDownloadingInfo();
      StartTimer(400, kTickTimer, m_tickTimer);
      TickUrlQuickInfo();
      break;
    case kServerRetryTimer:
      m_serverRetryTimer = 0;
      TryQueryServerRes(0);
      break;
    case kHeaderTimer:
      m_headerTimer = 0;
      SynthesizeHeaders();
      break;
    case kSpeedMaxTimer:
      m_speedMaxTimer = 0;
      SampleSpeedMaxima();
      StartTimer(1000, kSpeedMaxTimer, m_speedMaxTimer);
      break;
    case kFirstSpeedTimer:
      m_firstSpeedTimer = 0;
      // Refreshed first so that the reported speed is the current one and not the figure of the
      // last tick, which may be missing altogether when m_noTick is set.
      RefreshDownloadFigures();
      StatInt("TaskSpeedInFirst5Sec", static_cast<int64_t>(m_speed));
      break;
    case kFileNameTimer:
      m_fileNameTimer = 0;
      SLOG_INFO(
          s_logId,
          "no filename was set after %dms info is determined.mTaskInfo.status=%d filename.len=%d",
          15000, m_status, static_cast<int>(m_fileName.size()));
      // The name may have been set during the 15 seconds and the task may have ended, so both are
      // checked again before the task is failed.
      if (m_status == QJ_TASK_RUNNING && m_fileName.empty()) NotifyTaskFinish(9129, "");
      break;
    default:
      break;
  }
}

// Dispatches once right after starting the dispatcher, so that the first requests need not wait
// for a later round. With m_noTick set, nothing driven by PeriodGetDownloadingInfo or
// TickUrlQuickInfo happens.
void P2spTask::StartTimerAndDispatcher() {
  if (m_dispatcher != nullptr) {
    m_dispatcher->StartDispatcher(1000);
    m_dispatcherStarted = true;
    m_dispatcher->DoDispatch(false);
  }
  if (!m_noTick) StartTimer(400, kTickTimer, m_tickTimer);
}

// Settles the quick information about the URL: state 1 is pending, 2 is settled and 3 is given up.
// Nothing is decided in the first 5 seconds; after 10 seconds an undecided state becomes 3. States
// 2 and 3 are final here.
void P2spTask::TickUrlQuickInfo() {
  if (m_urlQuickInfo.state != 1) return;
  const uint64_t since = NowMs() - m_startTick;
  if (since < 5001) return;
  if (m_urlQuickInfo.weight > 10) {
    m_urlQuickInfo.state = 2;
    if (m_urlQuickInfo.contentType.empty()) {
      m_urlQuickInfo.contentType =
          http_content_type::get_content_type_by_name(m_urlQuickInfo.fileName);
    }
    return;
  }
  // At weight 10 the information counts only with a known size and a type that is not text. For
  // example, "text/html" at 6 seconds leaves the state at 1, and the tick after 10 seconds turns
  // it into 3.
  if (m_urlQuickInfo.weight == 10 && m_urlQuickInfo.sizeKnown) {
    std::string type = m_urlQuickInfo.contentType;
    if (type.empty()) type = http_content_type::get_content_type_by_name(m_urlQuickInfo.fileName);
    if (!type.empty() && type.find("text/") == std::string::npos) {
      m_urlQuickInfo.state = 2;
      m_urlQuickInfo.contentType = type;
      return;
    }
  }
  if (since >= 10001) m_urlQuickInfo.state = 3;
}

// Copies the data manager's figures into the task's fields. Without a data manager the last known
// figures stay.
void P2spTask::RefreshDownloadFigures() {
  if (m_dataManager == nullptr) return;
  uint64_t size = 0, recv = 0, written = 0, speed = 0;
  m_dataManager->GetDownloadDataInfo(size, recv, written, speed);
  m_fileSize = size;
  m_recvBytes = recv;
  m_downloadBytes = written;
  m_speed = speed;
}

void P2spTask::PeriodGetDownloadingInfo() {
  // Only a non-zero state is copied, so the last outcome stays readable after ResetQueryState.
  if (m_indexInfo.QueryState() != 0) m_indexQueryState = m_indexInfo.QueryState();
  RefreshDownloadFigures();
  // The 15-second deadline for a file name starts once the headers are settled, whether as an
  // answer (2) or as an error (3). The slot check keeps later ticks from restarting it, which
  // would push the deadline out forever.
  if (m_fileName.empty() && m_status == QJ_TASK_RUNNING && m_errorCode == 0 &&
      m_fileNameTimer == 0 && (m_downloadHeaders.state == 2 || m_downloadHeaders.state == 3)) {
    SLOG_INFO(s_logId, "start ultimatum about set filename");
    StartTimer(15000, kFileNameTimer, m_fileNameTimer);
  }
  const uint64_t now = NowMs();
  // Both "since" fields hold the start of the current unbroken slow stretch, and 0 means there is
  // none. One tick at sufficient speed ends the stretch.
  if (m_speed == 0) {
    if (m_zeroSpeedSince == 0) m_zeroSpeedSince = now;
  } else {
    m_zeroSpeedSince = 0;
  }
  // The threshold is scaled by 1024 before the comparison: a setting of 10 makes anything under
  // 10240 slow. With a threshold of 0 no speed counts as low.
  if (m_speed < static_cast<uint64_t>(m_statState.lowSpeedThreshold) * 1024) {
    if (m_lowSpeedSince == 0) m_lowSpeedSince = now;
  } else {
    m_lowSpeedSince = 0;
  }
  // A suspiciously small origin size that OnOriginFirstResponse held back is accepted once the
  // task is 8 seconds old. Clearing the field makes this happen once.
  if (m_deferredFileSize != 0 && now - m_startTick >= 8001 && m_dataManager != nullptr) {
    m_dataManager->SetTaskSize(m_deferredFileSize);
    m_deferredFileSize = 0;
  }
  // Looking for further sources needs the index to be complete, and makes no sense for a task
  // confined to its origin.
  if (m_status == QJ_TASK_RUNNING && m_indexInfo.IsAllReady() && !IsOnlyUseOrigin()) {
    if (m_vipActive) {
      CheckForDcdnZeroSpeed(now);
      TryQueryDcdn(now, false);
    }
    TryQueryP2pRes(now);
    TryQueryAllPeer(now, false);
    TryInsertRc();
  }
}

// Stands in for headers the origin has not delivered: it acts only while state is still 0, so real
// headers are not overwritten. A usable index yields a response built from the index's file size
// (state 2); otherwise an error header with the reason of the failed query is stored (state 3).
void P2spTask::SynthesizeHeaders() {
  if (m_downloadHeaders.state != 0 || m_dispatcher == nullptr) return;
  IResource* origin = m_dispatcher->GetOriginRes(true);
  if (origin == nullptr) return;
  const char* line = origin->CurrentStateToHttpLine();
  // The line may be null, and a std::string must not be built from a null pointer.
  const std::string stateLine = line != nullptr ? line : "";
  if (IsIndexUsable()) {
    std::string text;
    make_http_respone(text, m_indexInfo.GetFileSize(), stateLine);
    m_downloadHeaders.headers.push_back(text);
    m_downloadHeaders.state = 2;
    return;
  }
  m_downloadHeaders.state = 3;
  const std::string desc = m_indexInfo.GetQueryFailDetailSpDesc();
  SLOG_INFO(s_logId, "ShubLine:%s", desc.c_str());
  std::string text;
  make_error_http_header(text, stateLine, desc);
  m_downloadHeaders.headers.push_back(text);
}

void P2spTask::SampleSpeedMaxima() {
  auto* global = SingletonEx<GlobalStatInfo>::GetInstance();
  if (global == nullptr) return;
  // Each type keeps its own peak. The figures are engine-wide, so they include the traffic of
  // other tasks. A type sampled for the first time starts from the map's default of 0.
  for (uint32_t type : {1u, 3u, 5u, 7u, 6u, 8u}) {
    const uint64_t speed = global->GetAllTaskResSpeedLastSeconds(static_cast<RecvDataType>(type));
    uint64_t& max = m_maxSpeeds[type];
    if (speed > max) max = speed;
  }
  const uint64_t all = global->GetAllTaskDownloadSpeedLastSeconds();
  if (all > m_maxAllTaskSpeed) m_maxAllTaskSpeed = all;
}

uint64_t P2spTask::GetTaskMaxGlobalResSpeed(uint32_t type) const {
  // Uses find because the method is const and must not add an entry; a type that was not sampled
  // reports 0.
  auto it = m_maxSpeeds.find(type);
  return it != m_maxSpeeds.end() ? it->second : 0;
}

// --- Control and strategy ---------------------------------------------------

bool P2spTask::IsUriHostInSpecialSet(const Uri& uri, const char* key) {
  const Setting* setting = Settings();
  const std::string list = setting != nullptr ? setting->GetString("special_domain", key, "") : "";
  // The setting is a list separated by semicolons. Empty entries are skipped, so "a.com;;b.com"
  // tests two hosts and an empty setting matches nothing. Entries are passed with their length
  // because they are not terminated inside the list.
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    if (end > start && uri.is_host_relevant_to(list.c_str() + start, end - start)) return true;
    start = end + 1;
  }
  return false;
}

// Works out how far the task is confined, with later rules overriding earlier ones: first the
// link's own digit, then the "domain" host list, then the configured strategy. Any strategy other
// than "p2sp" forces 0, whatever the link says.
void P2spTask::HandleControlInfo() {
  Uri uri;
  uint32_t control = 3;
  if (Uri::ParseUrl(m_originUrl, uri)) {
    control = GetControlInfo(uri);
    if (IsUriHostInSpecialSet(uri, "domain")) {
      control = 0;
      SLOG_INFO(s_logId, "reportid: [%u] url in blacklist, set control info: %d", m_reportId,
                control);
    }
  }
  const Setting* setting = Settings();
  m_controlStrategy =
      setting != nullptr ? setting->GetString("task", "task_control_strategy", "p2sp") : "p2sp";
  if (m_controlStrategy != "p2sp") control = 0;
  SLOG_INFO(s_logId, "reportid: [%u] after read setting, controlStrategy=%s, control info is: %d",
            m_reportId, m_controlStrategy.c_str(), control);
  // 0 and 2 confine the task to its origin and also select download strategy 1; 1 only confines
  // it. From 3 upwards both fields keep their values. A link with qjtc=1 therefore sets the mask
  // to 1 and leaves m_downloadStrategy alone.
  if (control == 0 || control == 2) {
    m_controlMask = 1;
    m_downloadStrategy = 1;
  } else if (control == 1) {
    m_controlMask = 1;
  }
}

void P2spTask::SetStrategyType(uint32_t type) {
  if (m_dispatcher != nullptr) m_dispatcher->SetStrategyType(static_cast<DOWNLOAD_STRATEGY>(type));
}

// Reports 9000 even without a dispatcher, in which case the count is not kept.
int32_t P2spTask::SetOriginStrategy(uint32_t count) {
  if (m_dispatcher != nullptr) m_dispatcher->SetOriginStrategy(count);
  return 9000;
}

// Bit 1 shuts out the origin, 2 the servers and 4 the peers. A task without an origin link has
// nothing left at 6 already, while one with a link needs 7.
bool P2spTask::IsRestrictAllResource() const {
  return (m_restrictMask & 6) == 6 && ((m_restrictMask & 1) != 0 || m_originUrl.empty());
}

// Applies a restriction mask and drops the sources in use that it forbids. A mask of 0 changes
// nothing, so it does not lift an earlier restriction. False means that no source was left and the
// task has been finished with an error, so the caller must not carry on with it.
bool P2spTask::SetDownloadStrategy(uint32_t restrictMask, uint32_t reason) {
  if (restrictMask == 0) return true;
  m_restrictMask = restrictMask;
  StatInt("DownloadStrategy", restrictMask);
  if (m_dispatcher != nullptr) {
    if (restrictMask & 1) m_dispatcher->DeleteOriginResource();
    if (restrictMask & 2) {
      std::vector<IResource*> list;
      m_dispatcher->GetResource(kFromMirror | kFromAddServer, list, RRF_USING);
      m_dispatcher->DiscardResources(list);
    }
    if (restrictMask & 4) {
      std::vector<IResource*> list;
      m_dispatcher->GetResource(kFromPhub | kFromDcdn | kFromAddPeer | kFromLan, list, RRF_USING);
      m_dispatcher->DiscardResources(list);
    }
  }
  if (IsRestrictAllResource()) {
    static const int32_t kCodes[] = {QJ_ERR_RESTRICTED,   QJ_ERR_RESTRICTED,   QJ_ERR_RESTRICTED_2,
                                     QJ_ERR_RESTRICTED_3, QJ_ERR_RESTRICTED_4, QJ_ERR_RESTRICTED_5,
                                     QJ_ERR_RESTRICTED_6};
    // Reasons 0 to 6 index the table; a larger one falls back to the general code instead of
    // reading past its end.
    const int32_t code = reason <= 6 ? kCodes[reason] : QJ_ERR_RESTRICTED;
    SLOG_INFO(s_logId, "m_uDownloadStrategy=[0x%08x], errorCode=[%u]", restrictMask, code);
    NotifyTaskFinish(code, "");
    return false;
  }
  return true;
}

int32_t P2spTask::SwitchOriginToAllResDownload() {
  SLOG_INFO(s_logId, "reportid: [%u] task id: %llu, status: %d, allow use resource: %d", m_reportId,
            static_cast<unsigned long long>(GetTaskId()), m_status, m_allowUseResource);
  if (m_status == QJ_TASK_IDLE) return 9107;
  if (m_status == QJ_TASK_STOPPED) return 9105;
  // Only a running task that was limited to its origin by m_allowUseResource is opened up. A mask
  // of 1, set by HandleControlInfo or by an origin without a size, still holds. The result is 9000
  // even when nothing was switched.
  if (m_status == QJ_TASK_RUNNING && m_controlMask != 1 && m_allowUseResource == 1) {
    m_allowUseResource = ~0u;
    if (auto* s = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance()) {
      s->AddTaskStatInfo(m_reportId, "AllowUseResourceTypes", static_cast<uint64_t>(~0u), 0);
    }
    m_indexInfo.SetOriginOnly(false);
    m_indexInfo.TryDoIndexQuery();
  }
  return 9000;
}

// --- Origin -----------------------------------------------------------------

IResource* P2spTask::CreateOriginResource() {
  // Returns a resource the caller owns, or null when there is no builder. InitOriginResource also
  // treats null as a link that cannot be requested.
  if (m_builder == nullptr) return nullptr;
  return m_builder->BuildServerResource(m_originUrl, m_refUrl, m_cookie, m_user, m_password,
                                        m_userAgent, m_extraHeaders);
}

void P2spTask::InitOriginResource(bool again) {
  // The trace is kept before the link is looked at, so a task without an origin has it as well.
  if (!m_traceId.empty()) {
    Json::Value trace;
    trace["TraceID"] = m_traceId;
    KeepTraceInfo(StyledJson(trace));
  }
  if (m_originUrl.empty()) return;
  if (m_dataManager != nullptr) m_dataManager->SetNeedCheckByCid(false);
  // Comes before the check of the masks, so the origin's description is published even when no
  // origin resource may be created.
  UpdateOriginResInfoForExtraData();
  // Bit 1 must be set in both masks: m_allowUseResource = ~0 with m_controlMask = 1 passes, and a
  // 0 in either one stops here.
  if ((m_allowUseResource & m_controlMask & 1) == 0 || m_dispatcher == nullptr) return;
  IResource* origin = CreateOriginResource();
  if (origin == nullptr) {
    // Nothing can be requested from such a link; the task ends once no
    // other source can answer either.
    SLOG_ERROR(s_logId, "reportid: [%u] origin link cannot be requested, no origin resource",
               m_reportId);
    // A link of a scheme no resource speaks, or no link at all.
    const size_t colon = m_originUrl.find("://");
    const std::string scheme =
        colon == std::string::npos ? std::string() : m_originUrl.substr(0, colon);
    const bool otherScheme =
        !scheme.empty() &&
        scheme.find_first_not_of(
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") ==
            std::string::npos &&
        Uri::schema_type_for(scheme) == SCHEMA_UNKNOWN;
    m_dispatcher->NoteOriginUnusable(otherScheme ? 9113 : QJ_ERR_NO_ORIGIN_LINK);
    return;
  }
  // The resource has to be filled in before InsertResource, which may already free it when an
  // older one is restored in its place.
  origin->m_reportId = m_reportId;
  origin->m_traceId = m_traceId;
  origin->m_resComeFrom = kFromOrigin;
  origin->m_resAppDefineType = static_cast<uint32_t>(-1);
  origin->m_headerBudget = 5;
  // The resource writes into the task's own header buffer, the one SynthesizeHeaders and
  // GetHttpHeadersInfo use, so the task must outlive this use of it.
  origin->SetDownloadHeaderBuf(&m_downloadHeaders);
  if (origin->GetResourceType() == 2) PrepareHttpOrigin(static_cast<HttpResource*>(origin));
  const int ret = m_dispatcher->InsertResource(origin);
  // Below 2 the dispatcher did not take the resource, and it still belongs to this method. From 2
  // upwards it must not be deleted here.
  if (ret < 2) {
    delete origin;
    return;
  }
  // A file the hubs may not know by its URL is looked up by three samples
  // read from the origin.
  if (m_specialLogic == nullptr || !m_indexInfo.GetQueryBy3CIDSwitch()) return;
  // A restored resource took the new one's place (and freed it): the
  // samples come from the resource in use.
  IResource* inUse = ret == ResourceManager::kRestored ? m_dispatcher->GetOriginRes(false) : origin;
  if (inUse != nullptr && ThreeCidReadsOrigin(inUse, ret)) {
    m_specialLogic->SetCIDHandlerListener(&m_indexInfo, inUse);
  }
}

bool P2spTask::ThreeCidReadsOrigin(IResource* origin, int insert) {
  // Accepts only a newly inserted HTTP resource (type 2); for a restored one the answer is no, and
  // no sample listener is attached.
  return insert != ResourceManager::kRestored && origin->GetResourceType() == 2;
}

void P2spTask::PrepareHttpOrigin(HttpResource* http) {
  if (GetTaskType() == 14) http->ClearPathEncode();
}

// Rebuilds the whole origin description each time the link or an address changes. Until an address
// of a family is known, the loopback address stands in for it.
void P2spTask::UpdateOriginResInfoForExtraData() {
  if (m_originUrl.empty()) return;
  Json::Value info;
  // The peers see the origin without its user information.
  info["OriginResURL"] = OriginForLog();
  info["OriginResIPv4"] = m_haveIPv4 ? m_originIPv4.toString() : "127.0.0.1";
  info["OriginResIPv6"] = m_haveIPv6 ? m_originIPv6.toString() : "::1";
  m_extraData.SetOriginResInfo(StyledJson(info));
}

// The first address of each family wins. Later ones return early, so the description is rebuilt at
// most once per family here.
void P2spTask::OnOriginResGetIpAddress(const PAL_IPADDR& address) {
  if (address.isIpV6()) {
    if (m_haveIPv6) return;
    m_originIPv6 = address;
    m_haveIPv6 = true;
  } else if (address.family == PAL_AF_INET) {
    if (m_haveIPv4) return;
    m_originIPv4 = address;
    m_haveIPv4 = true;
  } else {
    return;
  }
  UpdateOriginResInfoForExtraData();
}

// Replaces the origin link. A running task swaps its resource and asks the index again; an idle
// one only records the link, since its resource is not built yet. An empty or unchanged link gives
// 9112, and any other status gives 9107.
int32_t P2spTask::ChangeOriginResource(const std::string& url) {
  if (url.empty() || url == m_originUrl) return 9112;
  if (m_status == QJ_TASK_RUNNING) {
    if (m_dispatcher != nullptr) {
      if (IResource* origin = m_dispatcher->GetOriginRes(true)) {
        // The id is copied first because the resource may be gone after the first removal, while
        // the second removal still needs it.
        const std::string id = origin->GetResourceId();
        // The side jobs' pipes on it go before the resource does.
        if (m_specialLogic != nullptr) m_specialLogic->ForgetOrigin(origin);
        m_dispatcher->RemoveResource(origin);
        m_dispatcher->RemoveResource(id);
      }
    }
    // Must be set before InitOriginResource, which builds the new resource from m_originUrl.
    m_originUrl = m_initialUrl = url;
    InitOriginResource(true);
    m_urlChanged = true;
    if (m_dataManager != nullptr) m_dataManager->ChangeOriginalUrl(url);
    // The index gets the new link before the old query is stopped and its state reset, so
    // RequeryIndex starts afresh and asks for the new link.
    m_indexInfo.SetTaskUrl(url, m_refUrl);
    m_indexInfo.StopIndexQuery();
    m_indexInfo.ResetQueryState();
    RequeryIndex();
    return 9000;
  }
  if (m_status == QJ_TASK_IDLE) {
    Uri oldUri, newUri;
    Uri::ParseUrl(m_originUrl, oldUri);
    Uri::ParseUrl(url, newUri);
    // Links are logged through to_noauth_string so that user names and passwords stay out of the
    // log.
    SLOG_INFO(s_logId, "change origin resource before task start, old url:%s, new url:%s",
              oldUri.to_noauth_string().c_str(), newUri.to_noauth_string().c_str());
    m_originUrl = m_initialUrl = url;
    m_indexInfo.SetTaskUrl(url, m_refUrl);
    m_urlChanged = true;
    return 9000;
  }
  return 9107;
}

// Judges the origin's first answer against what the index knows. The outcome is one of four: go on
// with the origin alone, lose faith in the origin, hold a doubtful size back, or accept the size
// and tell the listeners.
void P2spTask::OnOriginFirstResponse(IResource* origin, bool hasSize, uint64_t size,
                                     bool allDataReceived) {
  SLOG_INFO(
      s_logId,
      "OnOriginFirstResponse, reportid: [%u] hasFilesize: %d, filesize:%llu, isAllDataRecved: %d",
      m_reportId, hasSize ? 1 : 0, static_cast<unsigned long long>(size), allDataReceived ? 1 : 0);
  const uint32_t level = m_indexInfo.GCIDLevel();
  // Without a size, a GCID level of 100 or more lets the task go on unchanged. Below that the
  // other sources are dropped, the size is reset and the task is confined to its origin.
  if (!hasSize) {
    if (level >= 100) return;
    DropAllButOrigin();
    m_indexInfo.SetOriginOnly(true);
    if (m_dataManager != nullptr) m_dataManager->ResetTaskSize();
    m_controlMask = 1;
    return;
  }
  if (origin != nullptr && origin->GetResourceType() == 2 && level < 100) {
    uint64_t indexSize = 0;
    const bool indexKnown =
        m_indexInfo.IsAllReady() && m_indexInfo.FileSize(indexSize) && !m_indexInfo.IsOriginOnly();
    Uri uri;
    Uri::ParseUrl(m_initialUrl, uri);
    if (indexKnown) {
      // Under 1/1024 of the indexed size the origin is suspected of serving something else. For an
      // indexed 6 MiB (6291456 bytes) the limit is 6144 bytes.
      if (size < (indexSize >> 10)) {
        StatInt("OriginSizeShrink", 3);
        // A continued task gives up on the origin at once; otherwise that happens only for hosts
        // on the "size_shrink" list.
        if (m_createMode == QJ_CREATE_CONTINUE) {
          NotifyLoseFaithInOrigin();
          return;
        }
        const bool listed = IsUriHostInSpecialSet(uri, "size_shrink");
        StatInt("OriginSizeShrink", listed ? 2 : 1);
        if (listed) {
          NotifyLoseFaithInOrigin();
          return;
        }
      }
    } else if (size >= 1 && size <= 10240) {
      const bool listed = IsUriHostInSpecialSet(uri, "size_shrink");
      StatInt("OriginSizeShrink", listed ? 6 : 5);
      if (listed) {
        // With no index to compare with, a size of 1 to 10240 bytes from a listed host is held
        // back. PeriodGetDownloadingInfo applies it later; until then neither the data manager nor
        // the listeners hear of it.
        m_deferredFileSize = size;
        return;
      }
    }
  }
  if (!m_indexInfo.SetOriginFileSize(size)) {
    NotifyLoseFaithInOrigin();
    return;
  }
  // A usable index already determines the size, so the origin's figure is handed on only without
  // one.
  if (!IsIndexUsable()) {
    if (m_fileSize == 0) m_fileSize = size;
    if (m_dataManager != nullptr) m_dataManager->SetTaskSize(size);
  }
  EachP2spTaskListener("OnOriginGetFileSize",
                       [&](IP2spTaskEvents* e) { e->OnOriginGetFileSize(size, allDataReceived); });
}

void P2spTask::OnRecvBytes(IResource* res, const range& r) {
  // DCDN peers are credited with what they served.
  if (res != nullptr && res->m_resComeFrom == kFromDcdn && m_dcdnManager != nullptr &&
      m_indexInfo.GCID().size() == 20) {
    // The credit goes by peer id, which only a P2pResource has; the cast leaves out any other kind
    // of resource from that source.
    if (auto* peer = dynamic_cast<P2pResource*>(res)) {
      DcdnAccountsManager::Shared().AddPeerBytes(peer->m_peerId, r.len, 0, m_indexInfo.GCID());
    }
  }
  // Records the moment the last data arrived once only; StartOverWithChangedOrigin clears it for a
  // new round.
  if (m_allDataRecvTick == 0 && m_dataManager != nullptr) {
    auto* manager = static_cast<P2spDataManager*>(m_dataManager);
    if (manager->IsDataAllRecved()) m_allDataRecvTick = NowMs();
  }
  // An empty range does not count as a sign of life from a DCDN peer.
  if (res != nullptr && res->m_resComeFrom == kFromDcdn && r.len != 0) m_lastDcdnRecvTick = NowMs();
}

void P2spTask::OnNeedMoreResource() {
  m_needMoreResource = true;
  // Taken by reference, so the adjustment below goes to whichever of the two schedules is active.
  uint64_t& next = m_queryAllSwitch ? m_nextAllPeerQueryTick : m_nextP2pQueryTick;
  const uint64_t now = NowMs();
  // Leaves alone a query that is not scheduled (~0), already due, or more than 10 minutes away.
  // Excluding due ones also keeps the unsigned subtraction below from wrapping.
  if (next == ~0ull || next <= now || next - now > 600000) return;
  const uint64_t left = next - now;
  if (m_queryAllSwitch) {
    // Halves the wait and caps it at 2 minutes: 100000 ms left become 50000, and 300000 become
    // 120000. The other schedule works alike with a cap of 1 minute.
    next = now + (left < 240002 ? left / 2 : 120000);
  } else {
    next = now + (left < 120002 ? left / 2 : 60000);
  }
}

void P2spTask::DropAllButOrigin() {
  if (m_dispatcher == nullptr) return;
  std::vector<IResource*> others;
  // One list serves both calls: the dispatcher lets go of these resources and the data manager
  // gives up the data received from them.
  m_dispatcher->GetResourceExpectOrigin(others, false);
  m_dispatcher->DiscardResources(others);
  if (m_dataManager != nullptr) m_dataManager->AbandonRecvedData(others);
}

void P2spTask::AbandonResourceExceptOrigin() {
  if (m_dataManager != nullptr) m_dataManager->InvalidMultiSource();
  DropAllButOrigin();
  m_indexInfo.SetOriginOnly(true);
  // Besides confining the task, this keeps SwitchOriginToAllResDownload from opening it up again.
  m_controlMask = 1;
}

// Restarts the download for an origin file whose size changed. False means there is no data
// manager, the size is 0 or the index refused it, and then the data manager is left untouched.
bool P2spTask::StartOverWithChangedOrigin(uint64_t size) {
  if (m_dataManager == nullptr || size == 0 || !m_indexInfo.SetOriginFileSize(size)) return false;
  SLOG_WARN(s_logId, "reportid: [%u] origin file changed, download starts over, size=%llu",
            m_reportId, static_cast<unsigned long long>(size));
  StatInt("OriginFileChanged", 1);
  m_fileSize = size;
  m_allDataRecvTick = 0;
  // The old size is cleared before the new one is set, so the data manager starts from an empty
  // state.
  m_dataManager->ResetTaskSize();
  m_dataManager->SetTaskSize(size);
  return true;
}

void P2spTask::ResetFileSizeByCompress(uint64_t size) {
  if (m_dataManager != nullptr) m_dataManager->SetTaskSize(size);
}

// When the scheme changes, the origin is replaced by the new link. For any other resource, or
// none, the new link joins as an additional mirror.
void P2spTask::OnHttpResSchemaChange(IResource* res, const std::string& url) {
  if (res != nullptr && res->m_resComeFrom == kFromOrigin) {
    ChangeOriginResource(url);
    return;
  }
  AddServerResource(url, "", "", 95, -1, kFromMirror, 0);
}

bool P2spTask::IsUriSchemaSupport(const std::string& url) {
  Uri uri;
  if (!Uri::ParseUrl(url, uri)) return false;
  const std::string& s = uri.schema();
  // schema() includes the "://" part, so a comparison with plain "http" would fail.
  return s == "http://" || s == "https://" || s == "ftp://";
}

// Writes the link the origin was redirected to, without its user information. An origin that was
// not redirected, or is not HTTP, gives an empty string. Without an origin the buffer is not
// touched, though the result is 9000 all the same.
int32_t P2spTask::GetP2spOriginRedirectUrl(char* buffer, int32_t size) {
  if (m_dispatcher == nullptr) return 9000;
  IResource* origin = m_dispatcher->GetOriginRes(true);
  if (origin == nullptr) return 9000;
  std::string text;
  if (origin->GetResourceType() == 2) {
    auto* http = static_cast<HttpResource*>(origin);
    if (http->current_uri().to_string() != http->initial_uri().to_string()) {
      text = http->current_uri().to_noauth_string();
    }
  }
  if (buffer == nullptr || size <= 0) return 9000;
  int32_t result = 9000;
  // The size includes the terminator: a 10-character link needs 11 bytes, and with 10 it is cut to
  // 9 characters and 9301 is returned.
  if (static_cast<size_t>(size) <= text.size()) {
    text.resize(static_cast<size_t>(size) - 1);
    result = 9301;
  }
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  return result;
}

// Reads the stored headers back from the newest: index 0 is the last one, and with three stored,
// index 2 is the first. The text is cut to fit the caller's buffer and is terminated.
int32_t P2spTask::GetHttpHeadersInfo(uint32_t index, TAG_DOWNLOAD_HEADER* header) {
  if (header == nullptr) return 9112;
  const auto& list = m_downloadHeaders.headers;
  const std::string* source = nullptr;
  if (index == 0) {
    if (m_status == QJ_TASK_RUNNING) StatInt("StatusWhenGetHeader", m_downloadHeaders.state + 10);
    header->state = static_cast<uint32_t>(m_downloadHeaders.state);
    // The headers are not settled yet. A running task answers 9000 so that the caller can ask
    // again; otherwise the answer is 9119.
    if (m_downloadHeaders.state < 2) {
      header->text[0] = '\0';
      return m_status == QJ_TASK_RUNNING ? 9000 : 9119;
    }
    if (!list.empty()) source = &list.back();
  } else {
    // Older headers exist only after a successful answer (state 2). Anything else reports state 3
    // with an empty text, not an error code.
    if (list.size() < index + 1 || m_downloadHeaders.state != 2) {
      header->state = 3;
      header->text[0] = '\0';
      return 9000;
    }
    header->state = 2;
    source = &list[list.size() - 1 - index];
  }
  const size_t n = source != nullptr ? std::min(source->size(), sizeof(header->text) - 1) : 0;
  if (n != 0) std::memcpy(header->text, source->data(), n);
  header->text[n] = '\0';
  return 9000;
}

// --- Names and index --------------------------------------------------------

int32_t P2spTask::SetFileNameLater(const char* name, uint32_t length) {
  const std::string text = name != nullptr ? std::string(name, length) : std::string();
  if (!text.empty() && m_prefetch) SetStrategyType(m_downloadStrategy);
  if (m_fileName.empty() && !text.empty()) {
    // The caller hands a full path; a path already set stays.
    const size_t slash = text.rfind('/');
    // "/a/b/film.bin" becomes the path "/a/b/" and the name "film.bin"; the slash stays with the
    // path because the two are joined without a separator below.
    if (slash != std::string::npos && m_path.empty()) SetPath(text.substr(0, slash + 1));
    SetFileName(slash != std::string::npos ? text.substr(slash + 1) : text);
  }
  // The file can be opened only now that its full name is known. The index and the listeners are
  // informed afterwards in any case, even if the name was already set.
  if (m_dataManager != nullptr && !m_fileName.empty()) {
    m_dataManager->SetFileName(m_path + m_fileName);
    m_dataManager->OpenFile();
  }
  m_indexInfo.SetFileName(m_fileName);
  m_indexInfo.TryNameCheckIndexQuery();
  EachP2spTaskListener("OnLaterFileNameSet",
                       [&](IP2spTaskEvents* e) { e->OnLaterFileNameSet(this); });
  return 9000;
}

// Sets the name the finished file is to get. For a task that is not running it does nothing and
// still returns 9000.
int32_t P2spTask::SetExpectName(const std::string& name) {
  if (m_status != QJ_TASK_RUNNING) return 9000;
  // Only a plain name: the finished file stays in its folder.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    SLOG_ERROR(s_logId, "Task::SetExpectName not a plain file name, ReportId=[%u]", m_reportId);
    return 9112;
  }
  if (name.size() > 1023) {
    SLOG_ERROR(s_logId,
               "Task::SetExpectName strExpectName is so long, ReportId=[%u] strExpectName=[%s]",
               m_reportId, name.c_str());
    return 9125;
  }
  // The joined path may have 4095 bytes: a path of 4000 takes a name of 95, while 96 gives 9127.
  // With no path set yet, only the name's own limit applies.
  if (!m_path.empty() && m_path.size() + name.size() > 4095) {
    SLOG_ERROR(s_logId,
               "Task::SetExpectName strFullPath is so long, ReportId=[%u] strFullPath=[%s]",
               m_reportId, (m_path + name).c_str());
    return 9127;
  }
  if (m_dataManager != nullptr) m_dataManager->SetExpectName(name);
  return 9000;
}

void P2spTask::SetDownloadTaskOrigin(const std::string& text) {
  m_taskOrigin = text;
  if (m_status == QJ_TASK_RUNNING) StatText("TaskOrigin", text);
}

// Takes the index from the caller instead of from a hub query. The size reaches the data manager
// only while the task runs with several sources allowed; a task confined to its origin keeps the
// origin's size.
void P2spTask::SetIndexDirect(const std::string& cid, const std::string& gcid,
                              const std::string& bcid, bool hasFileSize, uint64_t fileSize,
                              uint32_t value) {
  m_indexInfo.SetIndexInfo(3, cid, hasFileSize, fileSize, gcid, value, bcid);
  if (hasFileSize && m_status == QJ_TASK_RUNNING && !m_indexInfo.IsOriginOnly() &&
      m_dataManager != nullptr) {
    m_dataManager->SetTaskSize(fileSize);
  }
}

int32_t P2spTask::SetDataFileMode(int32_t mode) {
  if (m_dataManager == nullptr) return 9112;
  // The mode is remembered only when there is a data manager to apply it; otherwise 9112 is
  // returned and the old value stays.
  m_dataFileMode = mode;
  m_dataManager->SetDataFileMode(static_cast<DataFileMode>(mode));
  return 9000;
}

int32_t P2spTask::SetFileAlloc(uint32_t mode) {
  if (m_dataManager == nullptr) return 9112;
  // Unlike the data file mode, this mode is not kept in the task, so it lives in the data manager
  // alone.
  m_dataManager->SetDataFileAllocMode(static_cast<FILE_ALLOC_MODE>(mode));
  return 9000;
}

std::string P2spTask::GetSuffixName() {
  return m_dataManager != nullptr ? m_dataManager->GetSuffixName() : std::string();
}
