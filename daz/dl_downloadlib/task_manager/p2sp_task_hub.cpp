// P2spTask: asking the hubs for more sources of the file (mirror servers,
// peer-hub peers, the all-peer query, DCDN edge peers), routing their
// answers to the admission callbacks, and the reports the task sends the
// hubs about its mirrors, its finished file and the part of it it holds.
//
// Origin URLs go to the hubs and the logs without user name and password.
#include <algorithm>
#include <cinttypes>

#include "cid_store/cid_store.h"
#include "data_manager/download_file.h"
#include "http_pipe/ftp_resource.h"
#include "utility/http_content_type.h"
#include "http_pipe/http_resource.h"
#include "utility/uri.h"
#include "download_dispatcher/p2sp_download_dispatcher.h"
#include "query/hub_clients_manager.h"
#include "query/p2sp_hub_commands.h"
#include "utility/setting.h"
#include "task_manager/p2sp_task.h"
#include "task_stat/task_stat_module.h"
#include "utility/upload_module_state.h"
#include "utility/global_info.h"
#include "utility/pal_string.h"
#include "utility/pal_time.h"
#include "utility/qj_errno.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/url_for_log.h"

namespace {
SLogId s_logId("p2sp_task");

// A tick the clock does not reach. A "next query" tick set to it keeps its timed query from coming
// due until some other code sets the tick again.
constexpr uint64_t kNever = ~0ull;

uint64_t Clock() { return static_cast<uint64_t>(pal_current_tick_ms()); }
// Zero stands for "take the clock yourself"; TryStartVipAccelerate passes it. Callers that already
// read the clock pass their own tick, so one round works with one time.
uint64_t NowOr(uint64_t now) { return now != 0 ? now : Clock(); }

const Setting* Settings() { return SingletonEx<Setting>::GetInstance(); }
// Like the other getters here, this falls back to def when no Setting object exists, so callers
// need no null check.
bool SettingBool(const char* domain, const char* key, bool def) {
  const Setting* s = Settings();
  return s != nullptr ? s->GetBool(domain, key, def) : def;
}
int32_t SettingInt(const char* domain, const char* key, int32_t def) {
  const Setting* s = Settings();
  return s != nullptr ? s->GetInt32(domain, key, def) : def;
}
uint64_t SettingU64(const char* domain, const char* key, uint64_t def) {
  const Setting* s = Settings();
  return s != nullptr ? s->GetUInt64(domain, key, def) : def;
}
std::string SettingText(const char* domain, const char* key, const std::string& def) {
  const Setting* s = Settings();
  return s != nullptr ? s->GetString(domain, key, def) : def;
}

// A hub's requery interval: the setting when present, else the answer's
// seconds, at most 600.
uint64_t RequeryIntervalMs(const char* key, uint32_t answerSeconds) {
  // The cap comes before the multiplication, so the largest product is 600 * 1000 = 600000, which
  // fits an int32. An answer of 30 seconds gives 30000 ms, one of 7200 seconds gives 600000 ms.
  const int32_t def = static_cast<int32_t>(std::min<uint32_t>(answerSeconds, 600) * 1000);
  // The setting is in milliseconds and is not capped at 600 seconds. A negative value becomes 0,
  // which makes the next query due at once.
  return static_cast<uint64_t>(std::max(0, SettingInt("P2P", key, def)));
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The bytes are read as unsigned, since a signed char from 0x80 up would give a negative index.
  // The byte 0xAB adds "ab", so a 20-byte id becomes 40 characters.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string NoAuth(const std::string& url) {
  Uri uri;
  if (url.empty() || !Uri::ParseUrl(url, uri)) return url;
  return uri.to_noauth_string();
}

// The values 0, 5 and -1 give "0|5|-1"; n = 0 gives an empty text. The caller must keep n within
// the array.
std::string Join(const int32_t* values, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    if (i != 0) out += "|";
    out += std::to_string(values[i]);
  }
  return out;
}

// The bad mirrors of a resource list, in list order.
void GetUrlChg2InfoFromResList(const std::vector<IResource*>& resources,
                               std::vector<UrlChangeInfo>& out) {
  for (IResource* res : resources) {
    // Only mirrors for which a pipe was once created are listed; one that was never tried says
    // nothing about its link.
    if (res == nullptr || res->m_resComeFrom != P2spTask::kFromMirror || !res->m_everCreatedPipe)
      continue;
    const int type = res->GetResourceType();
    // The type test also guards the casts below: type 2 is treated as an HttpResource, type 1 as
    // an FtpResource. A remove cause of 0 means there is nothing bad to report; any other cause
    // becomes the entry's urlFlag.
    if ((type != 1 && type != 2) || res->m_removeCause == 0) continue;
    UrlChangeInfo info;
    info.urlFlag = res->m_removeCause;
    if (type == 2) {
      auto* http = static_cast<HttpResource*>(res);
      info.downUrl = http->current_uri().to_noauth_string();
      info.originUrl = http->initial_uri().to_noauth_string();
      info.referrerUrl = http->m_refererUri.to_string();
      // After a redirect the current link differs from the initial one. The entry carries both in
      // either case; only the log line differs.
      if (info.downUrl == info.originUrl) {
        SLOG_INFO(s_logId, "http server res url:%s urlFlag:%u", UrlForLog(info.downUrl).c_str(),
                  info.urlFlag);
      } else {
        SLOG_INFO(s_logId, "http res.origin:%s\n\tchange to:%s urlFlag:%u",
                  UrlForLog(info.originUrl).c_str(), UrlForLog(info.downUrl).c_str(), info.urlFlag);
      }
    } else {
      Uri uri;
      static_cast<FtpResource*>(res)->GetUri(uri);
      // The FTP branch has a single link, so it fills both the download and the origin field.
      info.downUrl = info.originUrl = uri.to_noauth_string();
      SLOG_INFO(s_logId, "ftp server res url:%s urlFlag:%u", UrlForLog(info.downUrl).c_str(),
                info.urlFlag);
    }
    out.push_back(std::move(info));
  }
}

// Hands a report to the engine's keeper and sends it with the task's
// report id; a report that cannot be sent, or that nobody would keep (no
// engine), is dropped at once.
template <class Command, class Send>
int32_t DelegateReport(Command* command, uint32_t reportId, Send send) {
  // Ownership of command passes to this function on every path, so the caller must not use the
  // pointer afterwards. The result is 0 when the report was sent, otherwise the error of the
  // missing manager or of send.
  HubClientsManager* manager = HubClientsManager::Shared();
  if (manager == nullptr) {
    delete command;
    return QJ_ERR_NO_HUB_CLIENT;
  }
  // The manager gets the command before it is sent, so it already has a keeper while send runs,
  // and a refused send is undone through Discard. Since send is called before this function
  // returns, the callers' lambdas may capture their locals by reference.
  manager->delegate(command);
  command->SetReportID(reportId);
  const int32_t ret = send(*command);
  if (ret != 0) manager->Discard(command);
  return ret;
}
}  // namespace

// --- Eligibility ---------------------------------------------------------------

bool P2spTask::HubIdsKnown() const {
  // The content ids are raw bytes, 20 each, not hex text. A known size of 0 does not count, so the
  // queries that depend on this are not made for an empty file.
  return m_indexInfo.CID().size() == 20 && m_indexInfo.GCID().size() == 20 &&
         m_indexInfo.HasFileSize() && m_indexInfo.GetFileSize() != 0;
}

bool P2spTask::IsCidCheckState() const {
  return m_dataManager != nullptr && m_dataManager->IsCidCheckState();
}

bool P2spTask::KindAllowed(uint32_t bit) const {
  // The bit must be set in both masks. With m_allowUseResource 0x0A and m_controlMask 0x08, kind 8
  // is allowed and kind 2 is not. This code asks with 2 for mirrors, 8 for peer-hub peers and 0x10
  // for DCDN.
  return (m_allowUseResource & bit) != 0 && (m_controlMask & bit) != 0;
}

bool P2spTask::MaySourcesArrive() {
  // An index answer may bring mirrors and peers.
  if (m_indexInfo.GetIndexQueryState() == 1) return true;
  if (IsOnlyUseOrigin()) return false;
  // A mirror or peer query on its way may still bring sources.
  bool asked = false;
  // The query objects have different classes, so each pointer is cast to the common base to fit
  // into one list. A null entry is a query that was not made or has been dropped since.
  for (const IHubProtocol* q : {static_cast<const IHubProtocol*>(m_serverQuery.get()),
                                static_cast<const IHubProtocol*>(m_p2pQuery.get()),
                                static_cast<const IHubProtocol*>(m_p2pIPv6Query.get()),
                                static_cast<const IHubProtocol*>(m_allPeerQuery.get())}) {
    if (q == nullptr) continue;
    asked = true;
    if (q->AwaitsResult()) return true;
  }
  // The hubs answered and no answer is awaited: what they named is all
  // there is for now (a later round may name peers again, but a task is
  // not kept running for it).
  if (asked) return false;
  // Nothing asked yet: with a hub to ask, mirrors or peers may come.
  return HubClientsManager::GetCommandClient() != nullptr;
}

// --- Server resources ---------------------------------------------------------

int32_t P2spTask::TryQueryServerRes(uint64_t now) {
  now = NowOr(now);
  // A return of 0 covers both a query that was sent and one that was not wanted, so callers cannot
  // take 0 as proof that the hub was asked. Only a refused send gives another value.
  if (!KindAllowed(2)) return 0;
  const bool on = SettingBool("server", "switch", true);
  StatInt("ServerSwitch", on ? 1 : 0);
  // The switch is written to the statistics before this test, so a task that skips the query
  // because of it still shows why.
  if (!on || (m_restrictMask & 2) != 0 || IsOnlyUseOrigin()) return 0;
  if (m_indexInfo.CID().size() != 20 || m_indexInfo.GCID().size() != 20) return 0;
  // While the data manager is in its cid check state no query goes out. Unlike HubIdsKnown, this
  // asks only that the size is known, not that it differs from 0.
  if (IsCidCheckState() || !m_indexInfo.HasFileSize()) return 0;
  return DoQueryServerRes(m_originUrl, m_refUrl, m_indexInfo.CID(), m_indexInfo.GCID(),
                          m_indexInfo.GetFileSize());
}

int32_t P2spTask::DoQueryServerRes(const std::string& url, const std::string& refUrl,
                                   const std::string& cid, const std::string& gcid,
                                   uint64_t fileSize) {
  // The query object is made on first use and kept for later rounds, so the report id is set just
  // once. After StopHubQueries has dropped it, a new call would build it again.
  if (m_serverQuery == nullptr) {
    m_serverQuery = std::make_unique<ProtocolQueryServerRes>(this);
    m_serverQuery->SetReportID(m_reportId);
  }
  m_serverSendTick = Clock();
  const int32_t ret = m_serverQuery->QueryServerRes(NoAuth(url), NoAuth(refUrl), cid, gcid,
                                                    fileSize, m_indexInfo.GCIDLevel(), 1, false);
  // A refused send is neither counted nor announced to the listeners; they hear of a mirror query
  // only once it is on its way.
  if (ret != 0) return ret;
  StatInt("QueryServerResCount", 1, 1);
  EachP2spTaskListener("OnBeginQueryMirrorResource",
                       [](IP2spTaskEvents* e) { e->OnBeginQueryMirrorResource(); });
  return 0;
}

void P2spTask::OnServerQueryFailed(bool isIPv6) {
  // Only the IPv4 object exists; the hub's retry-after decides the retry.
  if (isIPv6 || m_serverQuery == nullptr) return;
  const int32_t seconds = m_serverQuery->GetRetryAfter();
  // Without a positive retry-after no timer is started here. An answer of 5 seconds starts a timer
  // of 5000 ms.
  if (seconds <= 0) return;
  StartTimer(static_cast<uint32_t>(seconds) * 1000, kServerRetryTimer, m_serverRetryTimer);
}

// --- Peer-hub peers ------------------------------------------------------------

void P2spTask::TryQueryP2pRes(uint64_t now) {
  now = NowOr(now);
  // In query-all mode TryQueryAllPeer asks the peer hub as part of its own query, so the separate
  // IPv4 query is switched off here. The IPv6 query keeps its own tick and still runs from this
  // method.
  if (m_queryAllSwitch) m_nextP2pQueryTick = kNever;
  // One due tick is enough to go on; DoQueryP2pRes tests each of the two again and sends only what
  // is due.
  if (now < m_nextP2pQueryTick && now < m_nextP2pIPv6QueryTick) return;
  if (!KindAllowed(8)) return;
  const bool on = SettingBool("P2P", "switch", true);
  StatInt("P2pSwitch", on ? 1 : 0);
  if (!on || (m_restrictMask & 4) != 0 || IsOnlyUseOrigin() || !HubIdsKnown() || IsCidCheckState())
    return;
  DoQueryP2pRes(now, m_originUrl, m_indexInfo.CID(), m_indexInfo.GCID(), m_indexInfo.GetFileSize());
}

void P2spTask::DoQueryP2pRes(uint64_t now, const std::string& url, const std::string& cid,
                             const std::string& gcid, uint64_t fileSize) {
  if (now >= m_nextP2pQueryTick) {
    // The tick moves a minute ahead before the send, so a refused send also waits that long
    // instead of being repeated on each call. When an answer comes, OnQuerySuccess replaces the
    // minute with the hub's interval.
    m_nextP2pQueryTick = now + 60000;
    if (m_p2pQuery == nullptr) {
      m_p2pQuery = std::make_unique<ProtocolQueryP2pRes>(this);
      m_p2pQuery->SetReportID(m_reportId);
    }
    const int32_t ret =
        m_p2pQuery->QueryP2pRes(cid, gcid, fileSize, m_token, NoAuth(url),
                                m_haveIPv4 ? m_originIPv4.toString() : std::string(),
                                m_haveIPv6 ? m_originIPv6.toString() : std::string());
    if (ret == 0) {
      // OnQuerySuccess subtracts this tick to record how long the answer took, so it is set only
      // for a query that was sent.
      m_p2pSendTick = now;
      StatInt("QueryP2pResInfoCount", 1, 1);
    }
    // The wish for more sources counts as served once the IPv4 query was tried, whatever the send
    // returned.
    m_needMoreResource = false;
  }
  // The IPv6 query runs on a tick of its own and needs neither the cid nor the origin link. A
  // refused send leaves its error in the statistics and is tried again after a minute.
  if (now >= m_nextP2pIPv6QueryTick) {
    m_nextP2pIPv6QueryTick = now + 60000;
    if (m_p2pIPv6Query == nullptr) {
      m_p2pIPv6Query = std::make_unique<ProtocolQueryP2pIPv6Res>(this);
      m_p2pIPv6Query->SetReportID(m_reportId);
    }
    const int32_t ret = m_p2pIPv6Query->QueryP2pRes(gcid, fileSize, m_token);
    if (ret != 0) {
      StatInt("QueryP2pIPv6ResInfoErr", ret);
    } else {
      m_p2pIPv6SendTick = now;
      StatInt("QueryP2pIPv6ResInfoCount", 1, 1);
    }
  }
}

// --- All-peer query -------------------------------------------------------------

void P2spTask::OnTryQueryAllPeerFail(int32_t code) {
  // Reasons are kept only while acceleration is active; without it the call changes nothing.
  if (!m_vipActive) return;
  // "Not yet" is the ordinary result of calling between two rounds, so it must not hide an earlier
  // reason. If the last one was the missing index, that one stays; any other code replaces it.
  if (code == QJ_ERR_ALL_PEER_NOT_YET && m_allPeerErr != 0) return;
  m_allPeerErr = code;
  StatInt("TryQueryAllPeerErr", code);
}

// A sliding window: at most 6 quick requeries within 60 seconds, shared by TryQueryDcdn and
// TryQueryAllPeer. With requeries at 0, 10000, 20000, 30000, 40000 and 50000 ms, a call at 55000
// is refused; one at 60000 drops the first tick and is allowed. Refused calls are not recorded, so
// they do not lengthen the wait.
bool P2spTask::AllowQuickRequery(uint64_t now) {
  if (m_quickRequeryTicks.size() >= 6) {
    if (now - m_quickRequeryTicks.front() < 60000) return false;
    m_quickRequeryTicks.pop_front();
  }
  m_quickRequeryTicks.push_back(now);
  return true;
}

void P2spTask::TryQueryAllPeer(uint64_t now, bool quick) {
  // This is the counterpart of the test that opens TryQueryDcdn: of the two methods only one acts,
  // depending on the switch, so a caller may simply call both.
  if (!m_queryAllSwitch) return;
  now = NowOr(now);
  m_nextAllPeerIPv6QueryTick = kNever;
  // A quick call passes over the waiting time here; it is held back further down by
  // AllowQuickRequery instead.
  if (!quick && now < m_nextAllPeerQueryTick) {
    OnTryQueryAllPeerFail(QJ_ERR_ALL_PEER_NOT_YET);
    return;
  }
  if (IsOnlyUseOrigin()) {
    OnTryQueryAllPeerFail(QJ_ERR_ALL_PEER_ORIGIN_ONLY);
    return;
  }
  if ((m_restrictMask & 4) != 0) {
    // State -5 is not among the states that let DCDN be asked, so the block lasts until the state
    // is set anew, as TryStartVipAccelerate does with -1.
    m_dcdnResState = -5;
    OnTryQueryAllPeerFail(QJ_ERR_ALL_PEER_STRATEGY);
    return;
  }
  if (!HubIdsKnown()) {
    OnTryQueryAllPeerFail(QJ_ERR_ALL_PEER_NO_INDEX);
    return;
  }
  if (IsCidCheckState()) return;
  bool canUsePhub = false;
  if (KindAllowed(8)) {
    canUsePhub = SettingBool("P2P", "switch", true);
    StatInt("P2pSwitch", canUsePhub ? 1 : 0);
  }
  // There is no return here: a task without acceleration goes on and may still query.
  if (!m_vipActive) {
    SLOG_INFO(s_logId, "vip accelerate not ready");
    OnTryQueryAllPeerFail(QJ_ERR_ALL_PEER_NO_VIP);
  }
  const uint64_t fileSize = m_indexInfo.GetFileSize();
  bool canUseDcdn = false;
  std::vector<range> ranges;
  // The loop runs once and serves only for its breaks. Each break gives up the DCDN part alone;
  // canUsePhub stays as it is, so the peer hub may still be asked.
  do {
    // Only the states -2, -1, 0 and 66 let DCDN be asked again; any other one is taken as a
    // lasting refusal.
    if (m_dcdnResState != -2 && m_dcdnResState != -1 && m_dcdnResState != 0 &&
        m_dcdnResState != 66) {
      OnTryQueryAllPeerFail(QJ_ERR_DCDN_LAST_ERROR);
      break;
    }
    const bool on = SettingBool("dcdn", "switch", true);
    StatInt("DcdnSwitch", on ? 1 : 0);
    if (!on) {
      m_dcdnResState = -5;
      OnTryQueryAllPeerFail(QJ_ERR_DCDN_SWITCH_OFF);
      break;
    }
    if (!KindAllowed(0x10)) {
      m_dcdnResState = -5;
      OnTryQueryAllPeerFail(QJ_ERR_DCDN_MASKS);
      break;
    }
    // A negative limit is raised to 0 before the cast, since it would otherwise turn into a huge
    // unsigned number and shut out every file.
    if (fileSize < static_cast<uint64_t>(std::max(0, SettingInt("dcdn", "size_limit", 0)))) {
      OnTryQueryAllPeerFail(QJ_ERR_DCDN_FILE_TOO_SMALL);
      break;
    }
    GetDcdnQueryRangeQueue(ranges);
    if (ranges.empty()) {
      SLOG_INFO(s_logId, "empty uncompleteRanges");
      OnTryQueryAllPeerFail(QJ_ERR_DCDN_NO_RANGES);
      break;
    }
    // The limiter comes after all other DCDN tests, so a requery that fails for another reason
    // does not use up one of the 6 places.
    if (quick) {
      if (!AllowQuickRequery(now)) {
        OnTryQueryAllPeerFail(QJ_ERR_ALL_PEER_TOO_QUICK);
        break;
      }
      // Dropping the old query object makes DoQueryAllPeerRes build a new one. The tick must be
      // moved to now as well, because that method tests it again and would otherwise turn the
      // quick query away.
      m_allPeerQuery.reset();
      m_nextAllPeerQueryTick = now;
    }
    canUseDcdn = true;
  } while (false);
  SLOG_INFO(s_logId,
            "canUsePhubRes=%d canUseDcdnRes=%d fileSize=%" PRIu64
            " isQuickRequryStrategy=%d cid=%s gcid=%s",
            canUsePhub ? 1 : 0, canUseDcdn ? 1 : 0, fileSize, quick ? 1 : 0,
            Hex(m_indexInfo.CID()).c_str(), Hex(m_indexInfo.GCID()).c_str());
  if (!canUseDcdn && !canUsePhub) return;
  if (canUseDcdn) {
    m_dcdnResState = -2;
    // The query counts as the last sign of life, so CheckForDcdnZeroSpeed measures its timeout
    // from here until data arrives.
    m_lastDcdnRecvTick = now;
    m_dcdnSendTick = now;
  } else {
    // With only the peer hub to ask, the query names the whole file as one range, from 0 with the
    // length fileSize.
    ranges.assign(1, range(0, fileSize));
  }
  DoQueryAllPeerRes(now, m_indexInfo.CID(), m_indexInfo.GCID(), fileSize, ranges,
                    NoAuth(m_originUrl), 1, m_token, m_tokenOwnerId, canUsePhub, canUseDcdn,
                    m_traceId);
}

void P2spTask::DoQueryAllPeerRes(uint64_t now, const std::string& cid, const std::string& gcid,
                                 uint64_t fileSize, const std::vector<range>& ranges,
                                 const std::string& requestUrl, uint32_t rangeFlag,
                                 const std::string& jwt, uint64_t appTaskId, bool canUsePhub,
                                 bool canUseDcdn, const std::string& traceId) {
  if (!canUsePhub && !canUseDcdn) return;
  // This second test matters for a quick call whose DCDN part was given up: its tick was not moved
  // to now, so the peer-hub part still has to wait for its turn.
  if (now < m_nextAllPeerQueryTick) {
    OnTryQueryAllPeerFail(QJ_ERR_ALL_PEER_NOT_YET);
    return;
  }
  // Two minutes is the wait when no answer comes; an answer replaces it with the interval the hub
  // names. It is set before the send, so a refused send waits too.
  m_nextAllPeerQueryTick = now + 120000;
  if (m_allPeerQuery == nullptr) {
    m_allPeerQuery = std::make_unique<ProtocolQueryAllPeer>(this, false);
    m_allPeerQuery->SetReportID(m_reportId);
    const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
    // The version is chosen when the object is built. A later change of the global switch takes
    // effect only after the object has been dropped and made again.
    m_allPeerQuery->SetProtocolVersion(info != nullptr && info->unify_global_flow_switch ? 3 : 2);
  }
  const int32_t ret =
      m_allPeerQuery->QueryAllPeer(cid, gcid, fileSize, ranges, requestUrl, rangeFlag, jwt,
                                   appTaskId, canUsePhub, canUseDcdn, traceId);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "QueryAllPeer protocol client err:%d", ret);
    OnTryQueryAllPeerFail(QJ_ERR_ALL_PEER_SEND_REFUSED);
  } else {
    m_allPeerSendTick = now;
    StatInt("QueryAllPeerResInfoCount", 1, 1);
  }
  m_needMoreResource = false;
  if (canUseDcdn) StatDcdnQuery(SettingText("server", "all_peer_host", ""));
}

// --- DCDN ----------------------------------------------------------------------------

void P2spTask::StatDcdnQuery(const std::string& host) {
  StatText("QueryDcdnHost", host);
  StatText("DcdnHasQuery", "1");
  StatInt("DcdnQueryTimes", 1, 1);
  auto* stats = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
  StatInt("DcdnQueryTime",
          stats != nullptr ? static_cast<int64_t>(stats->GetTaskEnduranceTime(m_reportId)) : 0);
}

// Returns true only when a query was handed to the DCDN manager. Each false leaves the running
// query, if there is one, untouched.
bool P2spTask::TryQueryDcdn(uint64_t now, bool quick) {
  if (m_queryAllSwitch) return false;
  now = NowOr(now);
  if (!quick && now < m_nextDcdnQueryTick) return false;
  // The same four states as in TryQueryAllPeer let a query through. The -5 set further down
  // therefore makes later calls stop here until the state is reset.
  if (m_dcdnResState != -2 && m_dcdnResState != -1 && m_dcdnResState != 0 && m_dcdnResState != 66) {
    SLOG_INFO(s_logId, "not allow by last query error");
    return false;
  }
  const bool on = SettingBool("dcdn", "switch", true);
  StatInt("DcdnSwitch", on ? 1 : 0);
  if (!on) {
    SLOG_INFO(s_logId, "reportid: [%u] setting [%s][%s]: %d", m_reportId, "dcdn", "switch", 0);
    m_dcdnResState = -5;
    return false;
  }
  if (!KindAllowed(0x10)) {
    SLOG_INFO(s_logId, "reportid: [%u] outer: %d, inner: %d", m_reportId, m_allowUseResource,
              m_controlMask);
    m_dcdnResState = -5;
    return false;
  }
  if ((m_restrictMask & 4) != 0) {
    SLOG_INFO(s_logId, "not allow by download Strategy");
    m_dcdnResState = -5;
    return false;
  }
  if (m_indexInfo.CID().size() != 20 || m_indexInfo.GCID().size() != 20) {
    SLOG_INFO(s_logId, "no cid or gcid");
    return false;
  }
  if (IsCidCheckState()) return false;
  if (m_indexInfo.GetFileSize() <
      static_cast<uint64_t>(std::max(0, SettingInt("dcdn", "size_limit", 0)))) {
    return false;
  }
  DcdnPeerQueryParam param;
  InitQueryDcdnParam(param);
  if (quick) {
    // The order of the two tests matters: with no ranges left the limiter is not called, so no
    // place in its window is spent. A regular query has no such test and may go out without
    // ranges.
    if (param.ranges.empty() || !AllowQuickRequery(now)) return false;
    if (m_dcdnManager != nullptr) m_dcdnManager->StopQueryDcdn();
  }
  // Regular queries pause while this one runs. ScheduleNextDcdnQuery sets the next tick, and
  // TryStartVipAccelerate sets it back to 0; until then only a quick call gets through.
  m_nextDcdnQueryTick = kNever;
  m_dcdnResState = -2;
  m_lastDcdnRecvTick = now;
  m_dcdnSendTick = Clock();
  if (m_dcdnManager == nullptr) m_dcdnManager = std::make_unique<DcdnManger>(this, m_reportId);
  m_dcdnManager->StartQueryDcdn(param);
  StatDcdnQuery(SettingText("server", "dcdn_peer_query_host", "dcdn.hub.jivcloud.com"));
  return true;
}

void P2spTask::InitQueryDcdnParam(DcdnPeerQueryParam& param) {
  param.cid = m_indexInfo.CID();
  param.gcid = m_indexInfo.GCID();
  param.fileSize = m_indexInfo.GetFileSize();
  param.requestUrl = NoAuth(m_originUrl);
  param.requestFilename = m_fileName;
  param.jwt = m_token;
  param.downloadID = std::to_string(m_tokenOwnerId);
  GetDcdnQueryRangeQueue(param.ranges);
}

void P2spTask::GetDcdnQueryRangeQueue(std::vector<range>& out) {
  out.clear();
  if (m_dataManager == nullptr) return;
  RangeQueue uncomplete;
  m_dataManager->GetUncompleteRangeQueue(uncomplete);
  RangeQueue prior;
  // Session -1 means that no play ranges are known. They are asked for only when something is
  // still missing, and BuildDcdnQueryRanges leaves them out when the session is negative.
  int session = -1;
  if (uncomplete.RangeQueueSize() != 0) m_dataManager->GetPriorRangeQueue(prior, session);
  BuildDcdnQueryRanges(uncomplete, prior, session, out);
}

// Puts the missing parts of the play ranges first and the other missing parts behind them. With
// 0-100, 200-500 and 600-1000 missing and 200-300 wanted for play, the result is 200-300,
// 600-1000, 300-500, 0-100.
void P2spTask::BuildDcdnQueryRanges(const RangeQueue& uncomplete, const RangeQueue& prior,
                                    int session, std::vector<range>& out) {
  out.clear();
  if (uncomplete.RangeQueueSize() == 0) return;
  size_t firstSorted = 0;
  if (session >= 0 && prior.RangeQueueSize() != 0) {
    RangeQueue same = uncomplete;
    same.Same(prior);
    out = same.Ranges();
    // The sort starts at this index, so the play ranges keep their own order, whatever their
    // lengths.
    firstSorted = out.size();
    RangeQueue rest = uncomplete;
    rest -= same;
    out.insert(out.end(), rest.Ranges().begin(), rest.Ranges().end());
  } else {
    out = uncomplete.Ranges();
  }
  // After the play ranges, the longest first; at most 50.
  if (out.size() - firstSorted >= 2) {
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(firstSorted), out.end(),
              [](const range& a, const range& b) { return a.len > b.len; });
  }
  // The cut comes after the sort, so the shortest ranges are the ones left out. With 3 play ranges
  // and 60 others, the 3 and the 47 longest stay.
  if (out.size() > 50) out.resize(50);
}

void P2spTask::CheckForDcdnZeroSpeed(uint64_t now) {
  // Zero means that no DCDN query has started the clock, so there is no silence to measure.
  if (m_lastDcdnRecvTick == 0) return;
  const uint64_t t = SettingU64("dcdn", "zero_speed_timeout", 100000);
  // The wait grows with the square of the round. With the default of 100000 ms the first requery
  // comes after 100 seconds of silence, the second after 400, the third after 900, each counted
  // from the last receive tick, which a new query moves forward.
  const uint64_t n = m_zeroSpeedRequeryCount + 1ull;
  if (now < m_lastDcdnRecvTick + n * n * t) return;
  TryQueryDcdn(now, true);
  TryQueryAllPeer(now, true);
  // The round is counted by the state, not by the results of the two calls: -2 is what both
  // methods set when they ask DCDN.
  if (m_dcdnResState == -2) ++m_zeroSpeedRequeryCount;
}

void P2spTask::ScheduleNextDcdnQuery(int32_t errorCode, uint32_t reportTime) {
  // For any other code the tick stays as TryQueryDcdn left it, at kNever, so no regular query
  // follows.
  if (errorCode != 0 && errorCode != 66) return;
  const uint64_t floor =
      static_cast<uint64_t>(std::max(0, SettingInt("dcdn", "min_query_interval", 30000)));
  // The floor is in milliseconds, reportTime in seconds. With the default floor, 10 seconds gives
  // 30000 ms and 60 seconds gives 60000 ms. The cast to 64 bits before the multiplication keeps a
  // large reportTime from wrapping.
  m_nextDcdnQueryTick =
      Clock() + std::max<uint64_t>(floor, static_cast<uint64_t>(reportTime) * 1000);
}

// --- Hub events ---------------------------------------------------------------------

void P2spTask::OnQuerySuccess(IHubProtocol* querier, ProtocolResponse* response) {
  const uint64_t now = Clock();
  // A null querier gets type -1, which no case matches, so it ends in the error log of the default
  // branch.
  const int32_t type = querier != nullptr ? querier->GetProtocolType() : -1;
  switch (type) {
    case kProtocolQueryServerRes:
    case kProtocolQueryServerIPv6Res: {
      auto* answer = static_cast<QueryServerResResponse*>(response);
      // The list is copied, so the callback works on a vector of its own and not on the one inside
      // the answer.
      std::vector<ServerResInfo> servers = answer->servers;
      OnQueryServerResCallBack(0, servers, type == kProtocolQueryServerIPv6Res);
      break;
    }
    case kProtocolQueryP2pRes: {
      // The reference is held to the end of the case, because the answer is still read after the
      // callback has run. The peer list holds bare pointers and does not keep anything alive
      // itself.
      RCPtr<ProtocolResponse> keep(response);
      auto* answer = static_cast<QueryP2pResResponse*>(response);
      std::vector<P2PResourceInfo*> peers = answer->PeerPointers();
      OnQueryP2pResCallBack(0, peers, 2);
      // Set after the callback, this replaces the one-minute wait that DoQueryP2pRes put in place.
      // It counts from the tick read on entry, so the time spent in the callback does not delay
      // the next round.
      m_nextP2pQueryTick = now + RequeryIntervalMs("phub_query_interval", answer->interval);
      StatText("PhubDeltaCount", std::to_string(answer->deltaCount));
      StatInt("QueryP2pResInfoResult", 1, 1);
      StatInt("QueryP2pResInfoSuccTime", static_cast<int64_t>(now - m_p2pSendTick), 1);
      break;
    }
    case kProtocolQueryP2pIPv6Res: {
      RCPtr<ProtocolResponse> keep(response);
      auto* answer = static_cast<QueryP2pIPv6ResResponse*>(response);
      std::vector<P2PResourceInfo*> peers = answer->PeerPointers();
      OnQueryP2pResCallBack(0, peers, 30);
      m_nextP2pIPv6QueryTick = now + RequeryIntervalMs("phub_query_interval", answer->interval);
      StatInt("QueryP2pIPv6ResInfoResult", 1, 1);
      StatInt("QueryP2pIPv6ResInfoSuccTime", static_cast<int64_t>(now - m_p2pIPv6SendTick), 1);
      break;
    }
    case kProtocolInsertRC:
      if (auto* store = SingletonEx<CidStoreDBManager>::GetInstance()) {
        // The time recorded runs from m_insertRcStartTick, which DoInsertRc sets just before
        // sending.
        store->AddTaskReportInsertRCResult(now - m_insertRcStartTick);
      }
      break;
    case kProtocolQueryAllPeer: {
      RCPtr<ProtocolResponse> keep(response);
      QueryAllPeerResp& resp = static_cast<QueryAllPeerResponse*>(response)->resp;
      OnQueryAllPeerSuccCallBack(resp, false);
      SLOG_INFO(s_logId, "OnQuerySuccess QueryAllPeerCallback queryInterval=%u",
                resp.queryInterval);
      // Takes the place of the two-minute wait set by DoQueryAllPeerRes, so the hub decides the
      // pace from its first answer on.
      m_nextAllPeerQueryTick =
          now + RequeryIntervalMs("allpeer_query_interval", resp.queryInterval);
      StatInt("QueryAllPeerHubResult", resp.result);
      const int32_t codes[] = {resp.phubResult, resp.xphubResult, resp.pcdnResult, resp.relayResult,
                               resp.levelResult};
      StatText("QueryAllPeerCodeGroup", Join(codes, 5));
      StatText("QueryAllPeerIncentive", Join(resp.incentive, 3));
      StatText("PhubDeltaCount",
               std::to_string(static_cast<uint64_t>(resp.deltaPHubPeers) + resp.deltaXPHubPeers));
      StatInt("QueryAllPeerResInfoResult", 1, 1);
      StatInt("QueryAllPeerResInfoSuccTime", static_cast<int64_t>(now - m_allPeerSendTick), 1);
      break;
    }
    // These answers need no action; they are listed so that they do not reach the error log below.
    case 1:
    case kProtocolReportInsertRes:
    case kProtocolVoteUrlInfo:
    case kProtocolReportChg2:
    case kProtocolReportRcQuality:
      break;
    default:
      SLOG_ERROR(s_logId, "Unexpect querier->Type=%d", type);
      break;
  }
}

void P2spTask::OnQueryFailed(IHubProtocol* querier, int code) {
  const int32_t type = querier != nullptr ? querier->GetProtocolType() : -1;
  SLOG_INFO(s_logId, "OnQueryFailed querier=%p errcode=%d type=%d", static_cast<void*>(querier),
            code, type);
  std::vector<P2PResourceInfo*> none;
  switch (type) {
    case kProtocolQueryServerRes:
    case kProtocolQueryServerIPv6Res: {
      std::vector<ServerResInfo> empty;
      OnQueryServerResCallBack(code, empty, type == kProtocolQueryServerIPv6Res);
      // The callback hears of the failure first; only then is a retry timer started, if the hub
      // named a time.
      OnServerQueryFailed(type == kProtocolQueryServerIPv6Res);
      break;
    }
    case kProtocolQueryP2pRes:
      OnQueryP2pResCallBack(code, none, 2);
      break;
    case kProtocolQueryP2pIPv6Res:
      OnQueryP2pResCallBack(code, none, 30);
      break;
    case kProtocolQueryAllPeer: {
      int32_t err = code;
      // Codes up to 114999 are folded into one error, and the code itself goes into the statistics
      // as the hub result. A code of 500 is recorded as 500 but passed on as
      // QJ_ERR_RQ_SERVER_FAILED_WITH_CODE; 115000 is passed on unchanged.
      if (err <= 114999) {
        StatInt("QueryAllPeerError", QJ_ERR_RQ_SERVER_FAILED_WITH_CODE);
        StatInt("QueryAllPeerHubResult", err);
        err = QJ_ERR_RQ_SERVER_FAILED_WITH_CODE;
      } else {
        StatInt("QueryAllPeerError", err);
      }
      auto* all = static_cast<ProtocolQueryAllPeer*>(querier);
      // One all-peer query may have asked for both kinds, and each kind asked for gets its own
      // failure. Both flags are read before the first callback, so querier is not touched once the
      // callbacks run.
      const bool phub = all->canUsePhub(), dcdn = all->canUseDcdn();
      if (phub) OnQueryP2pResCallBack(err, none, 2);
      if (dcdn) OnQueryDcdnCallBack(err, none, "", 0, 0, 0, 0, 0, 0);
      break;
    }
    default:
      break;
  }
}

// --- Acceleration and peers ------------------------------------------------------------

void P2spTask::TryStartVipAccelerate() {
  if (m_dcdnManager != nullptr) m_dcdnManager->StopQueryDcdn();
  m_allPeerQuery.reset();
  // This must come before TryQueryAllPeer, since OnTryQueryAllPeerFail keeps a reason only while
  // acceleration is active.
  m_vipActive = true;
  m_vipStopped = false;
  m_nextDcdnQueryTick = 0;
  // State -1 lifts an earlier refusal such as -5. The receive tick of 0 below rests the zero-speed
  // check until a new query goes out.
  m_dcdnResState = -1;
  m_lastDcdnRecvTick = 0;
  m_quickRequeryTicks.clear();
  TryQueryDcdn(0, false);
  m_nextAllPeerQueryTick = 0;
  m_nextAllPeerIPv6QueryTick = 0;
  TryQueryAllPeer(0, false);
  m_nextP2pQueryTick = 0;
  m_nextP2pIPv6QueryTick = 0;
  // In query-all mode this call switches the IPv4 tick off again and leaves only the IPv6 query to
  // be asked.
  TryQueryP2pRes(0);
}

void P2spTask::DiscardPhubPeers() {
  if (m_dispatcher == nullptr) return;
  const Setting* s = Settings();
  const uint32_t percent =
      s != nullptr ? s->GetUInt32("task", "uint32_discard_phubpeer_percent", 90) : 90;
  std::vector<IResource*> peers;
  m_dispatcher->GetResource(kFromPhub, peers, RRF_USING);
  // The division rounds down: with 90 percent, 10 peers give 9 to discard, while a single peer
  // gives 0 and stays. A setting above 100 counts as 100, so n cannot exceed the list and the
  // resize below can only shorten it.
  const size_t n = peers.size() * std::min<uint32_t>(percent, 100) / 100;
  if (n == 0) return;
  peers.resize(n);
  m_dispatcher->DiscardResources(peers);
}

void P2spTask::TryReportInvalidPeer(const std::string& cid, const std::string& gcid,
                                    const std::string& peerId, uint64_t fileSize, uint32_t ipv4,
                                    bool pcdn) {
  DelegateReport(new ProtocolInvalidPeer(), m_reportId, [&](ProtocolInvalidPeer& c) {
    return c.InvalidPeer(cid, gcid, peerId, fileSize, ipv4, pcdn);
  });
}

int32_t P2spTask::TryReportInvalidPeerIPv6(const std::string& gcid, const std::string& peerId,
                                           uint64_t fileSize) {
  const int32_t rc = DelegateReport(
      new ProtocolInvalidPeerIpv6(), m_reportId,
      [&](ProtocolInvalidPeerIpv6& c) { return c.InvalidPeer(gcid, peerId, fileSize); });
  // Each IPv6 invalid-peer report that went out counts.
  if (rc == 0) StatInt("InvalidPeerv6", 1, 1);
  return rc;
}

// --- Reports ----------------------------------------------------------------------------

bool P2spTask::StopReportGate() const {
  // The reports at a stop name the file by its content ids, so they need an index query in state 2
  // and both ids at their full 20 bytes.
  const int state = m_indexInfo.GetIndexQueryState();
  return state == 2 && m_indexInfo.CID().size() == 20 && m_indexInfo.GCID().size() == 20;
}

void P2spTask::ReportUrlChg2WhenStop() {
  if (!StopReportGate() || m_dispatcher == nullptr) return;
  std::vector<IResource*> abandoned, mirrors;
  // Abandoned resources of every kind are fetched, and GetUrlChg2InfoFromResList keeps just the
  // mirrors among them. Mirrors still in use are added when they carry a remove cause.
  m_dispatcher->GetResource(~0u, abandoned, RRF_ABANDONED);
  m_dispatcher->GetResource(kFromMirror, mirrors, RRF_USING);
  std::vector<UrlChangeInfo> list;
  GetUrlChg2InfoFromResList(abandoned, list);
  GetUrlChg2InfoFromResList(mirrors, list);
  if (list.empty()) return;
  SLOG_INFO(s_logId, "ReportUrlChg2WhenStop v.size():%u", static_cast<unsigned>(list.size()));
  const std::string cid = m_indexInfo.CID(), gcid = m_indexInfo.GCID();
  const uint64_t size = m_indexInfo.GetFileSize();
  DelegateReport(new ProtocolReportChg2(), m_reportId,
                 [&](ProtocolReportChg2& c) { return c.ReportChg2(list, cid, size, gcid); });
}

void P2spTask::ReportRcQualityWhenStop() {
  if (!StopReportGate() || m_dispatcher == nullptr) return;
  std::vector<IResource*> mirrors;
  m_dispatcher->GetResource(kFromMirror, mirrors, RRF_USING);
  std::vector<UseUrlInfo> list;
  for (IResource* res : mirrors) {
    // The opposite choice to ReportUrlChg2WhenStop: here a mirror must have no remove cause. A
    // mirror in use therefore lands in one of the two reports, not in both.
    if (res->m_resComeFrom != kFromMirror || !res->m_everCreatedPipe || res->m_removeCause != 0)
      continue;
    const int type = res->GetResourceType();
    if (type != 1 && type != 2) continue;
    UseUrlInfo info;
    if (type == 2) {
      auto* http = static_cast<HttpResource*>(res);
      info.beforeRedirectUrl = http->initial_uri().to_noauth_string();
      info.afterRedirectUrl = http->current_uri().to_noauth_string();
      info.referrerUrl = http->m_refererUri.to_string();
    } else {
      Uri uri;
      static_cast<FtpResource*>(res)->GetUri(uri);
      info.beforeRedirectUrl = info.afterRedirectUrl = uri.to_noauth_string();
    }
    uint64_t recv = 0, other = 0;
    res->GetTransferInfo(&recv, &other);
    info.recvBytes = recv;
    info.pipeAliveMs = static_cast<uint32_t>(res->m_pipeAliveMs);
    info.avgConnectTime = static_cast<uint32_t>(res->GetAvgConnectTime());
    list.push_back(std::move(info));
  }
  if (list.empty()) return;
  SLOG_INFO(s_logId, "ReportRcQualityWhenStop v.size():%u", static_cast<unsigned>(list.size()));
  const uint32_t elapsed = static_cast<uint32_t>(Clock() - m_startTick);
  const std::string cid = m_indexInfo.CID(), gcid = m_indexInfo.GCID();
  const uint64_t size = m_indexInfo.GetFileSize();
  DelegateReport(new ProtocolReportRcQuality(), m_reportId, [&](ProtocolReportRcQuality& c) {
    return c.ReportRcQuality(elapsed, size, cid, gcid, list, 0);
  });
}

int32_t P2spTask::DoReportVoteUrlInfo(const std::string& url, const std::string& gcid,
                                      const std::string& cid, uint64_t fileSize,
                                      uint32_t gcidLevel) {
  const std::string clean = NoAuth(url);
  SLOG_INFO(s_logId,
            "reportid: [%u] DoReportVoteUrlInfo, url: %s\n gcid: %s file_size: %" PRIu64
            ", gcid_level=%d",
            m_reportId, clean.c_str(), Hex(gcid).c_str(), fileSize, static_cast<int>(gcidLevel));
  return DelegateReport(new ProtocolVoteUrlInfo(), m_reportId, [&](ProtocolVoteUrlInfo& c) {
    return c.VoteUrlInfo(clean, gcid, cid, fileSize, gcidLevel);
  });
}

bool P2spTask::WantsAfterDownloadReport() {
  if (m_originUrl.empty() || GetTaskType() != 1 || m_dispatcher == nullptr) return false;
  // The size from the index goes first; m_fileSize serves when the index has none. If the size is
  // 0, or no bytes were received, there is nothing to report.
  const uint64_t size = m_indexInfo.HasFileSize() ? m_indexInfo.GetFileSize() : m_fileSize;
  if (m_dispatcher->GetRecvBytes() == 0 || size == 0) return false;
  return AfterDownloadReportWanted(m_fileName, size);
}

bool P2spTask::AfterDownloadReportWanted(const std::string& fileName, uint64_t fileSize) {
  const std::string type = http_content_type::get_content_type_by_name(fileName);
  // Small texts are left out: a name that maps to a "text/" type needs more than 1048576 bytes to
  // be reported, so exactly 1 MiB is not enough. The type comes from the file name, not from the
  // content.
  return !(type.rfind("text/", 0) == 0 && fileSize <= 1048576);
}

bool P2spTask::InsertRcDue(uint64_t written, uint64_t fileSize) {
  // Either 1048576 written bytes or a tenth of the file will do. A file of 5000000 bytes is due at
  // 500000, one of 100000000 already at 1048576. A size of 0 would be due at once, so TryInsertRc
  // rules it out beforehand.
  return written > 1048575 || static_cast<double>(written) >= 0.1 * static_cast<double>(fileSize);
}

void P2spTask::ReportSHubAfterDownload() {
  if (m_dataManager == nullptr) return;
  std::string cid, gcid, bcid;
  const int result = m_dataManager->GetCheckInfo(cid, gcid, bcid);
  SLOG_INFO(s_logId, "reportid: [%u] ReportSHubAfterDownload taskid:%llu, GetCheckInfo result=%d",
            m_reportId, static_cast<unsigned long long>(GetTaskId()), result);
  // The ids reported below come from the data manager's own check of the file, not from the index,
  // so without that result no report is made.
  if (result != 0) return;
  IResource* origin = m_dispatcher != nullptr ? m_dispatcher->GetOriginRes(false) : nullptr;
  std::string redirect;
  if (origin != nullptr && origin->GetResourceType() == 2) {
    auto* http = static_cast<HttpResource*>(origin);
    // The redirect stays empty when the origin still answers under its first link, and also when
    // the origin is not an HTTP resource.
    if (!(http->current_uri() == http->initial_uri()))
      redirect = http->current_uri().to_noauth_string();
  }
  const uint64_t fileSize = m_indexInfo.GetFileSize();
  uint32_t level = 10;
  // An index without a bcid raises the level from 10 to 90 and sets flag 2, which by itself is
  // enough to get past the test for empty flags further down.
  if (m_indexInfo.BCID().empty()) {
    m_reportCourseFlags |= 2;
    level = 90;
  }
  SLOG_INFO(s_logId, "reportid: [%u] ReportSHubAfterDownload gcidLevel=%d", m_reportId,
            static_cast<int>(level));
  // A vote takes the place of the insert report, so a task sends one or the other. It comes before
  // the tests of the flags and the switch, which do not apply to it.
  if (m_indexInfo.IsNeedVote()) {
    DoReportVoteUrlInfo(m_originUrl, gcid, cid, fileSize, level);
    return;
  }
  const std::string suffix = pal_get_suffix(m_fileName);
  SLOG_INFO(s_logId, "reportid: [%u] fileSuffix:%s, m_insertCourse4Report:%u", m_reportId,
            suffix.c_str(), m_reportCourseFlags);
  // Flag 0x10 does not count for a file without a suffix. If it was the only flag, the flags are
  // now 0 and the next test ends the method.
  if ((m_reportCourseFlags & 0x10) != 0 && suffix.empty()) m_reportCourseFlags &= ~0x10u;
  if (m_reportCourseFlags == 0 || !SettingBool("report_insert_res", "switch", true) ||
      IsLocalUrl(m_originUrl)) {
    return;
  }
  // The bcid is sent only when some flag besides 2 and 0x10 is set. Flags 0x12 clear it, flags
  // 0x06 keep it.
  if ((m_reportCourseFlags & ~(2u | 0x10u)) == 0) bcid.clear();
  uint64_t originRecv = 0, other = 0;
  if (origin != nullptr) origin->GetTransferInfo(&originRecv, &other);
  // With no origin resource at all, the origin counts as having given no data, just as one that
  // received 0 bytes.
  const bool originNoData = origin == nullptr || originRecv == 0;
  const std::string url = NoAuth(m_originUrl), ref = NoAuth(m_refUrl);
  const uint32_t blockSize =
      static_cast<uint32_t>(DownloadFile::GetBlockSizeFromFileSize(fileSize));
  const uint32_t course = m_reportCourseFlags;
  auto* report = new ProtocolReportInsertRes(nullptr, m_reportId);
  DelegateReport(report, m_reportId, [&](ProtocolReportInsertRes& c) {
    return c.ReportInsertRes(url, ref, redirect, suffix, gcid, cid, fileSize, blockSize, bcid,
                             course, level, originNoData);
  });
}

void P2spTask::TryInsertRc() {
  if (m_insertRcSent || !UploadModuleState::GetUploadSwitch()) return;
  if (m_indexInfo.CID().size() != 20 || m_indexInfo.GCID().size() != 20) return;
  if (!m_indexInfo.HasFileSize() || m_indexInfo.GetFileSize() == 0 || m_dataManager == nullptr)
    return;
  const uint64_t fileSize = m_indexInfo.GetFileSize();
  uint64_t size = 0, recv = 0, written = 0, speed = 0;
  // Only the written amount is used from here on; the other three values are needed just for the
  // call.
  m_dataManager->GetDownloadDataInfo(size, recv, written, speed);
  if (!InsertRcDue(written, fileSize)) return;
  RangeQueue ranges;
  m_dataManager->GetWritedRangeQueue(ranges);
  DoInsertRc(m_indexInfo.CID(), m_indexInfo.GCID(), fileSize, ranges);
  // One attempt per task: the flag is set once DoInsertRc has run, and the first test of this
  // method then stops further calls.
  m_insertRcSent = true;
}

void P2spTask::DoInsertRc(const std::string& cid, const std::string& gcid, uint64_t fileSize,
                          const RangeQueue& written) {
  if (m_insertRcQuery == nullptr) {
    m_insertRcQuery = std::make_unique<HubInsertRC>(this);
    m_insertRcQuery->SetReportID(m_reportId);
  }
  // Taken before the send, so that the start time is already in place when OnQuerySuccess works
  // out the duration.
  m_insertRcStartTick = Clock();
  const int32_t ret = m_insertRcQuery->InsertRC(cid, fileSize, gcid, written.Ranges());
  SLOG_INFO(s_logId, "reportid: [%u] DoInsertRc ret=%d ranges=%u", m_reportId, ret,
            written.RangeQueueSize());
}

void P2spTask::StopHubQueries() {
  // The DCDN query is stopped first, while its manager still exists; the manager itself is
  // released last. m_insertRcQuery is not dropped here.
  if (m_dcdnManager != nullptr) m_dcdnManager->StopQueryDcdn();
  m_serverQuery.reset();
  m_p2pQuery.reset();
  m_p2pIPv6Query.reset();
  m_allPeerQuery.reset();
  m_dcdnManager.reset();
}

void P2spTask::AddResInCidStore() {
  if (!m_addResInCidStore || m_dataManager == nullptr) return;
  CidStoreDBManager* store = SingletonEx<CidStoreDBManager>::GetInstance();
  if (store == nullptr) return;
  uint64_t size = 0;
  std::string cid, gcid, path;
  m_dataManager->GetTaskLocalFileInfo(size, cid, gcid, path);
  // A task that did not verify its data has no content ids of its own.
  static const std::string kUnverified(20, '0');
  // The mark is twenty '0' characters, not twenty zero bytes. Either id carrying it is enough to
  // keep the file out of the store.
  if (cid == kUnverified || gcid == kUnverified) return;
  SLOG_INFO(s_logId, "reportid: [%u] AddResInCidStore size=%llu path=%s", m_reportId,
            static_cast<unsigned long long>(size), path.c_str());
  store->AddRes(size, cid, gcid, path, 0);
}
