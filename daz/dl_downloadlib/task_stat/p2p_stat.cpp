/*
 * Gathers peer connection figures over a reporting period and sends them as one "SdkP2pStat"
 * event. Counters and texts for the period build up directly through AddStat, while pipe figures
 * first go to a reference-counted record per resource, which DoReport folds into the period once
 * nothing holds it. A second set of figures, keyed by report id, lives apart from the period and
 * is read through GetStat and dropped by ClearStat. Reports are triggered by task stops, by the
 * last pipe or task going away, and by UnInit. After a report that is not final the keys are
 * seeded again, so the next period starts from known values.
 */
#include "task_stat/p2p_stat.h"

#include <algorithm>
#include <vector>

#include "ptl/ptl_global_stat.h"
#include "qj_stat/qj_stat.h"
#include "qsdn/qsdn_wrapper.h"
#include "utility/setting.h"
#include "task_stat/stat_ext_data.h"
#include "task_stat/strategy_pipe_stat.h"
#include "task_stat/probe_traffic.h"
#include "task_stat/ptl_global_stat_request.h"
#include "task_stat/task_stat_module.h"
#include "utility/upload_module_state.h"
#include "utility/global_info.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"

namespace {

// The keys each period starts with, by the registration that writes them.
const char* const kPtlIntKeys[] = {
    "IsMultiNat",
    "IsPrivateIP",
    "IPv6Switch",
    "NatCheckCount",
    "NatCheckStep1Req",
    "NatCheckStep1Resp",
    "NatCheckStep1Success",
    "NatCheckStep4Req",
    "NatCheckStep4Resp",
    "NatCheckStep5Req",
    "NatCheckStep5Resp",
    "NatCheckSuccess",
    "NatCheckServerPort",
    "NatType",
    "UPnPCount",
    "UPnPGetIGDFailed",
    "UPnPGetExternalIPFailed",
    "UPnPMapFailed",
    "UPnPMapSuccess",
    "PingServerDNSReq",
    "PingServerReq",
    "PingServerResp",
    "GetMySNDNSReq",
    "GetMySnCount",
    "GetMySnSuccess",
    "GetMySnRespFailed",
    "GetMySnTimeoutCount",
    "MySnInvalidCount",
    "PingSnCount",
    "PingSnSuccess",
    "PingSnFailed",
    "NatServerPort",
    "IPv6GetMySNDNSReq",
    "IPv6GetMySnCount",
    "IPv6GetMySnSuccess",
    "IPv6GetMySnRespFailed",
    "IPv6GetMySnTimeoutCount",
    "IPv6MySnInvalidCount",
    "IPv6PingSnCount",
    "IPv6PingSnSuccess",
    "IPv6PingSnFailed",
    "IPv6NatServerPort",
    "TotalConnectPeerNum",
    "TotalSuccessConnectPeerNum",
    "TotalPtlConnectPeerNum",
    "TotalSuccessPtlConnectPeerNum",
    "TotalIPv4ConnPeerNum",
    "TotalSuccPtlIPv4ConnPeerNum",
    "TotalIPv6ConnPeerNum",
    "TotalSuccPtlIPv6ConnPeerNum",
    "TotalRelayConnPeerNum",
    "TotalSuccRelayConnPeerNum",
    "TcpDirectPeerResNumForOnce",
    "TcpDirectSuccessConnectNumForOnce",
    "UdtDirectNumForOnce",
    "UdtDirectSuccessConnectNumForOnce",
    "UdpBrokerNumForOnce",
    "UdpBrokerSuccessConnectNumForOnce",
    "TcpBrokerNumForOnce",
    "TcpBrokerSuccessConnectNumForOnce",
    "PunchHoleNumForOnce",
    "PunchHoleSuccessConnectNumForOnce",
    "IPv6PunchHolePeerNum",
    "IPv6PunchHolePeerSuccNum",
    "PhubConPeerNum",
    "PhubSuccConnPeerNum",
    "TrackerConnPeerNum",
    "TrackerSuccConnPeerNum",
    "DcdnConnPeerNum",
    "DcdnSuccConnPeerNum",
    "PhubIPv4ConnPeerNum",
    "PhubSuccIPv4ConnPeerNum",
    "PhubIPv6ConnPeerNum",
    "PhubSuccIPv6ConnPeerNum",
    "P2pConnectTotalNum",
    "P2pConnectSuccessNum",
    "P2pConnectLocalCloesNum",
    "TotalFailPeerNum",
    "P2pIPv4ConnTotalNum",
    "P2pIPv4ConnSuccNum",
    "P2pIPv4ConnFailNum",
    "P2pIPv6ConnTotalNum",
    "P2pIPv6ConnSuccNum",
    "P2pIPv6ConnFailNum",
    "PunchHoleNum",
    "PunchHoleSuccessConnectNum",
    "PunchHoleIcallsomeoneTimeoutNum",
    "PunchHoleOfflineNum",
    "PunchHoleUdtConnectTimeoutNum",
    "PunchHoleLocalCloesNum",
    "PunchHoleCancel",
    "ICallSomeOneRelayNum",
    "ICallSomeOneRelaySuccessNum",
    "IPv6PunchHoleNum",
    "IPv6PunchHoleSuccNum",
    "IPv6PunchHoleIcallsomeoneTimeoutNum",
    "IPv6PunchHoleOfflineNum",
    "IPv6PunchHoleUdtConnectTimeoutNum",
    "IPv6PunchHoleLocalCloesNum",
    "IPv6PunchHoleCancel",
    "IPv6ICallSomeOneRelayNum",
    "IPv6ICallSomeOneRelaySuccessNum",
    "UdpBrokerNum",
    "UdpBrokerSuccessConnectNum",
    "UdpBrokerOfflineNum",
    "UdpBrokerReqCmdTimoutNum",
    "UdpBrokerUdtConnectTimeoutNum",
    "UdpBrokerLocalCloesNum",
    "UdpBrokerReqCmdRelayNum",
    "UdpBrokerReqCmdRelaySuccessNum",
    "UdtDirectNum",
    "UdtDirectSuccessConnectNum",
    "UdtDirectTimeoutNum",
    "UdtDirectLocalCloesNum",
    "TcpBrokerNum",
    "TcpBrokerSuccessConnectNum",
    "TcpBrokerOfflineNum",
    "TcpBrokerReqCmdTimeoutNum",
    "TcpBrokerLocalCloesNum",
    "TcpBrokerTimeoutNum",
    "TcpBroker2ReqCmdRelayNum",
    "TcpBroker2ReqCmdRelaySuccessNum",
    "TcpDirectPeerResNum",
    "TcpDirectSuccessConnectNum",
    "TcpDirectTimeoutNum",
    "TcpDirectLocalCloesNum",
    "TcpBrokerGetPeerSnTotalNum",
    "UdpBrokerGetPeerSnTotalNum",
    "PunchHoleGetPeerSnTotalNum",
    "TcpBrokerGetPeerSnSuccessNum",
    "UdpBrokerGetPeerSnSuccessNum",
    "PunchHoleGetPeerSnSuccessNum",
    "TcpBrokerGetPeerSnInCacheNum",
    "UdpBrokerGetPeerSnInCacheNum",
    "PunchHoleGetPeerSnInCacheNum",
    "TcpBrokerGetPeerSnRespFailNum",
    "UdpBrokerGetPeerSnRespFailNum",
    "PunchHoleGetPeerSnRespFailNum",
    "TcpBrokerGetPeerSnTimeoutNum",
    "UdpBrokerGetPeerSnTimeoutNum",
    "PunchHoleGetPeerSnTimeoutNum",
    "GetPeerSnParseDnsFailNum",
    "IPv6PunchHoleGetPeerSnTotalNum",
    "IPv6PunchHoleGetPeerSnSuccessNum",
    "IPv6PunchHoleGetPeerSnInCacheNum",
    "IPv6PunchHoleGetPeerSnRespFailNum",
    "IPv6PunchHoleGetPeerSnTimeoutNum",
    "TotalPassivePipeNum",
    "PassiveTcpDirectlyConnNum",
    "PassiveTcpBrokerConnNum",
    "PassiveUdpDirectlyConnNum",
    "PassiveUdpBrokerConnNum",
    "PassiveUdpPunchHoleConnNum",
};
// The last three keys are seeded empty here and written by DoReport itself, from the peer type
// tallies and the two error maps.
const char* const kPtlTextKeys[] = {
    "LocalIP",        "LocalIPv6",        "NatCheckServerIP", "NatCheckExternalIP",
    "UPnPExternalIP", "UPnPLocalIP",      "PingServerIP",     "PingServerExternalIP",
    "NatServerIp",    "PingSNExternalIP", "IPv6NatServerIp",  "IPv6PingSNExternalIP",
    "StatPeerType",   "IPv4ResConnErr",   "IPv6ResConnErr",
};
const char* const kP2pKeys[] = {
    "TotalSuccessHandshakePeerNum",
    "TotalSuccessInterestedPeerNum",
    "TotalSuccessUnchokedPeerNum",
    "TotalCanDownloadPeerNum",
    "TotalSendRequestPeerNum",
    "P2pTotalHandShakeNum",
    "P2pHandshakeSuccessNum",
    "P2pHandShakeErrFileNotExistNum",
    "P2pHandShakeErrUpLoadOverMaxNum",
    "P2pHandshakeOtherErrNum",
    "P2pTotalInterestedNum",
    "P2pInterestSuccessNum",
    "P2pInterestOtherErrNum",
    "P2pTotalXchokeNum",
    "P2pUnchokedSuccessNum",
    "P2pXchokeOtherErrNum",
    "P2pTotalRequestNum",
    "P2pRequestSuccessNum",
    "P2pRequestReadErrNum",
    "P2pRequestOtherErrNum",
    "UploadSwitch",
    "UploadOpened",
    "UploadHandshakeNum",
    "UploadHandshakeSuccessNum",
    "UploadHandShakeErrUpLoadOverMaxNum",
    "UploadHandShakeErrFileNotExistNum",
    "UploadHandshakeOtherErrNum",
    "UploadInterestedNum",
    "UploadInterestedSuccessNum",
    "UploadInterestedErrUpLoadOverMaxNum",
    "UploadInterestedErrFileNotExistNum",
    "UploadInterestedOtherErrNum",
    "UploadXchokeNum",
    "UploadXchokeSuccessNum",
    "UploadXchokeOtherErrNum",
    "UploadRequestNum",
    "UploadRequestSuccessNum",
    "UploadRequestReadErrNum",
    "UploadRequestOtherErrNum",
    "P2pHandshakeCost",
};
// Position matters here: InitQsdnStat addresses the first four keys by index and zeroes the rest
// from index 4 on. A new counter therefore belongs at the end, while a new flag also needs
// kQsdnFlagKeys raised and its own latch.
const char* const kQsdnKeys[] = {
    "IsSupportQsdn",
    "QsdnSwitch",
    "QsdnIsInit",
    "QsdnInnerSwitch",
    "QsdnCapConnPeerNum",
    "QsdnCapConnSuccPeerNum",
    "QsdnCapPtlConnPeerNum",
    "QsdnCapPtlConnSuccPeerNum",
    "QsdnCapQsdnConnPeerNum",
    "QsdnCapQsdnChConnSuccPeerNum",
};
// Of kQsdnKeys, only the first is registered without QSDN support; the
// three after it take the latched flags.
constexpr size_t kQsdnFlagKeys = 3;

// A stop report comes at least this long after the task stopped, and at
// least a period after the previous report.
constexpr uint64_t kStopDelayMs = 10000;
constexpr uint64_t kPeriodMs = 600000;
// Three polls, 5 seconds apart, watch the flags for about 15 seconds after each seeding.
constexpr uint32_t kQsdnPollMs = 5000;
constexpr uint32_t kQsdnPolls = 3;

}  // namespace

// Makes this object the receiver of the pipes' statistics; a sink that was installed before is
// displaced, not chained.
P2pStat::P2pStat() { P2pPipeStatSink::Current() = this; }

P2pStat::~P2pStat() {
  // A sink installed after this one stays in place; only the object's own registration is
  // withdrawn.
  if (P2pPipeStatSink::Current() == this) P2pPipeStatSink::Current() = nullptr;
  // Both timers carry a plain pointer to this object, so they must be gone before it is.
  CancelTimer(m_qsdnTimer);
  CancelTimer(m_delayTimer);
  PtlGlobalStatDestroy(m_prevPtl);
}

void P2pStat::Init() {
  InitPtlStat();
  InitP2pStat();
  InitQsdnStat();
}

// Seeding makes every listed key appear in the report even when nothing was counted. It overwrites
// values already present, so in DoReport it has to run after the old period has been written out.
void P2pStat::InitPtlStat() {
  for (const char* key : kPtlIntKeys) m_ints[key] = 0;
  for (const char* key : kPtlTextKeys) m_texts[key] = std::string();
  // Must follow the loop above, which would set it back to 0.
  m_ints["IPv6Switch"] = 1;
}

void P2pStat::InitP2pStat() {
  for (const char* key : kP2pKeys) m_ints[key] = 0;
  m_ints["UploadSwitch"] = UploadModuleState::GetUploadSwitch() ? 1 : 0;
  // An open state of 0 is what counts as opened, so the value is inverted: state 0 reports 1, any
  // other state reports 0.
  m_ints["UploadOpened"] = UploadModuleState::GetOpenState() == 0 ? 1 : 0;
}

// Seeds the QSDN keys and restarts the flag watch. The three flags come from members that outlive
// the period, so a flag once seen as on is reported as 1 in later periods too. Without support
// only "IsSupportQsdn" is seeded.
void P2pStat::InitQsdnStat() {
  const bool supported = QSDNWrapper::IsSupportQsdn();
  m_ints[kQsdnKeys[0]] = supported ? 1 : 0;
  if (supported) {
    m_ints[kQsdnKeys[1]] = m_qsdnSwitchSeen ? 1 : 0;
    m_ints[kQsdnKeys[2]] = m_qsdnInitSeen ? 1 : 0;
    m_ints[kQsdnKeys[3]] = m_qsdnEnabledSeen ? 1 : 0;
    for (size_t i = 1 + kQsdnFlagKeys; i < std::size(kQsdnKeys); ++i) m_ints[kQsdnKeys[i]] = 0;
  }
  // A report may come while the previous watch is still running; without this cancel its id would
  // be overwritten and two timers would poll at once.
  CancelTimer(m_qsdnTimer);
  if (QJTimer* timers = qj_get_thread_timer())
    m_qsdnTimer = timers->StartTimer(kQsdnPollMs, true, &P2pStat::OnQsdnPoll, this, nullptr);
  m_qsdnPolls = 0;
}

// An id of 0 stands for "no timer". The id is cleared even when the thread has no timer set, so
// callers can test it afterwards and cancelling twice does nothing.
void P2pStat::CancelTimer(uint64_t& id) {
  if (id == 0) return;
  if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(id);
  id = 0;
}

void P2pStat::OnQsdnPoll(uint64_t, void* self, void*) {
  auto* stat = static_cast<P2pStat*>(self);
  // The third poll cancels the timer first and still reads the flags below, so no poll is wasted.
  if (++stat->m_qsdnPolls >= kQsdnPolls) stat->CancelTimer(stat->m_qsdnTimer);
  stat->UpdateQsdnSwitch();
}

// Latches each flag the first time it is seen on. Later polls skip a latched flag, so switching it
// off again does not bring the reported value back to 0.
void P2pStat::UpdateQsdnSwitch() {
  if (!QSDNWrapper::IsSupportQsdn() || SingletonEx<QSDNWrapper>::GetInstance() == nullptr) return;
  if (!m_qsdnSwitchSeen && QSDNWrapper::GetQsdnSwitch()) {
    m_qsdnSwitchSeen = true;
    m_ints["QsdnSwitch"] = 1;
  }
  if (!m_qsdnInitSeen && QSDNWrapper::IsQsdnInit()) {
    m_qsdnInitSeen = true;
    m_ints["QsdnIsInit"] = 1;
  }
  if (!m_qsdnEnabledSeen && QSDNWrapper::IsEnabled()) {
    m_qsdnEnabledSeen = true;
    m_ints["QsdnInnerSwitch"] = 1;
  }
}

// Ends the statistics with a last report if one was already pending or more than 10 seconds have
// passed since the previous one; otherwise the little gathered since then is discarded.
void P2pStat::UnInit() {
  CancelTimer(m_qsdnTimer);
  const uint64_t now = static_cast<uint64_t>(pal_current_tick_ms());
  if (m_delayTimer != 0 || now > m_lastReport + kStopDelayMs) {
    Report(true);
  } else {
    m_ints.clear();
    m_texts.clear();
    // The pipe table holds plain pointers into m_resources, so the two are emptied together.
    m_pipes.clear();
    m_resources.clear();
    m_v4Errors.clear();
    m_v6Errors.clear();
  }
  if (m_prevPtl != nullptr) {
    PtlGlobalStatDestroy(m_prevPtl);
    // Cleared so that the destructor does not destroy the same snapshot a second time.
    m_prevPtl = nullptr;
  }
}

void P2pStat::OnDelayReport(uint64_t, void* self, void*) {
  auto* stat = static_cast<P2pStat*>(self);
  // The one-shot timer has fired, so its id is dead. Left set, it would make OnTaskStop believe a
  // report is still pending and schedule none.
  stat->m_delayTimer = 0;
  stat->DoReport(false);
}

// A final report runs at once, inside the call. Any other is put on a zero-delay timer, which also
// replaces a stop report still waiting, so several triggers in one turn of the loop yield one
// report.
void P2pStat::Report(bool final) {
  CancelTimer(m_delayTimer);
  if (!final) {
    // The report runs on the next turn of the thread's loop.
    if (QJTimer* timers = qj_get_thread_timer())
      m_delayTimer = timers->StartTimer(0, false, &P2pStat::OnDelayReport, this, nullptr);
    // Without a timer set (no engine thread) it runs now.
    if (m_delayTimer != 0) return;
  }
  DoReport(final);
}

// Folds finished resources into the period, writes the period out, empties it and, unless final,
// seeds the next. The order matters: the merge must precede the export, and the seeding must
// follow the clearing.
void P2pStat::DoReport(bool final) {
  m_lastReport = static_cast<uint64_t>(pal_current_tick_ms());

  bool merged = false;
  for (auto it = m_resources.begin(); it != m_resources.end();) {
    ResStat& r = *it->second;
    // A record still held by a resource user or a pipe stays for a later report, so its figures
    // are not split over two periods. The final report takes every record, held or not.
    if (!final && r.refs != 0) {
      ++it;
      continue;
    }
    for (const auto& [key, v] : r.once) m_ints[key] += v;
    for (const auto& [key, v] : r.summed) m_ints[key] += v;
    // Each resource counts once per peer type, whatever its number of pipes. Two resources that
    // tried type 2, of which one succeeded, give the tally (1, 2), written as
    // "Success2=1,Connect2=2".
    for (const auto& [type, success] : r.peerTypes) {
      auto& tally = m_peerTypes[type];
      ++tally.second;
      if (success) ++tally.first;
    }
    merged = true;
    // Pipes still naming the record (only at the final report) go with it.
    for (auto p = m_pipes.begin(); p != m_pipes.end();)
      p = p->second == &r ? m_pipes.erase(p) : std::next(p);
    it = m_resources.erase(it);
  }
  if (merged) m_texts["StatPeerType"] = GetStatPeerTypeStr();
  m_texts["IPv4ResConnErr"] = GatherErrorCode(m_v4Errors);
  m_v4Errors.clear();
  m_texts["IPv6ResConnErr"] = GatherErrorCode(m_v6Errors);
  m_v6Errors.clear();

  StatExtData ext;
  for (const auto& [key, v] : m_ints) ext.AddInt64(key, v);
  m_ints.clear();
  for (const auto& [key, v] : m_texts) ext.AddString(key, v);
  m_texts.clear();
  // Strategy, user and network values are read at sending time, so they describe that moment and
  // not the time the counters were gathered.
  const Setting* setting = SingletonEx<Setting>::GetInstance();
  ext.AddString("StrategyName",
                setting != nullptr ? setting->GetString("strategy", "name", "") : std::string());
  GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  ext.AddString("UserId", info != nullptr ? info->GetUserId() : std::string());
  ext.AddString("VipType", info != nullptr ? info->GetVipType() : std::string());
  ext.AddInt64("NetType", info != nullptr ? static_cast<int64_t>(info->GetNetWorkType()) : 0);

  auto* module = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
  const uint64_t channel = module != nullptr ? module->GetStatKey() : 0;
  // With no channel or with the switch off nothing is sent, yet the period has already been
  // emptied above: its figures are dropped, not carried over.
  if (channel != 0 && CanReportStat())
    qj_stat_track_event(channel, "SdkP2pStat", nullptr, nullptr, 0, 0, 0, 0, ext.m_text.c_str());

  if (!final) {
    InitPtlStat();
    InitP2pStat();
    InitQsdnStat();
    if (m_prevPtl != nullptr) UpdatePtlGlobalStatForNoncumulant(m_prevPtl);
  }
}

void P2pStat::AddStat(const std::string& key, const std::string& value, bool) {
  m_texts[key] = value;
}

// Adds to the slot or replaces it; a key not seen before starts at 0. A slot holding 3 becomes 5
// when 2 is added and 2 when 2 is set.
void P2pStat::AddStat(const std::string& key, int64_t value, bool add, bool) {
  int64_t& slot = m_ints[key];
  slot = add ? slot + value : value;
}

// Books the value twice, in the period and under the report id, because the two are emptied at
// different times.
void P2pStat::AddStat(const std::string& key, int64_t value, bool add, uint64_t reportId, bool) {
  AddStat(key, value, add, false);
  AddStatByReportId(key, value, add, reportId, false);
}

void P2pStat::AddStat(const std::string& key, const std::string& value, uint64_t reportId, bool) {
  m_texts[key] = value;
  AddStatByReportId(key, value, reportId, false);
}

// Creates the report id's entry on first use. DoReport does not touch these maps, so an entry
// lasts until ClearStat is called for its id.
void P2pStat::AddStatByReportId(const std::string& key, int64_t value, bool add, uint64_t reportId,
                                bool) {
  int64_t& slot = m_reportInts[reportId][key];
  slot = add ? slot + value : value;
}

void P2pStat::AddStatByReportId(const std::string& key, const std::string& value, uint64_t reportId,
                                bool) {
  m_reportTexts[reportId][key] = value;
}

// Takes one reference on the resource's record, creating it if needed. With one pipe the count
// runs 1 (resource started), 2 (pipe started), 1 (resource stopped), 0 (pipe stopped), and only
// then may a periodic report merge it.
void P2pStat::StartResStat(const std::string& resId) {
  auto& slot = m_resources[resId];
  if (slot == nullptr) {
    slot = std::make_unique<ResStat>();
    slot->resId = resId;
  }
  ++slot->refs;
}

// Must pair with one StartResStat. The record is not removed here, since its figures still have to
// reach a report; a count that does not return to exactly 0 keeps it until the final one.
void P2pStat::StopResStat(const std::string& resId) {
  auto it = m_resources.find(resId);
  if (it != m_resources.end()) --it->second->refs;
}

bool P2pStat::IsProbingPipe(uint64_t pipeId) { return ProbeTraffic::IsProbePipe(pipeId); }

// Ties a pipe to its resource's record, so StartResStat has to come first: for an unknown resource
// the pipe is not tracked and its later counters are ignored. A repeated start is ignored too,
// which keeps the pipe at one reference.
void P2pStat::StartPipeStat(uint64_t pipeId, const std::string& resId) {
  if (IsProbingPipe(pipeId) || m_pipes.count(pipeId) != 0) return;
  auto it = m_resources.find(resId);
  if (it == m_resources.end()) return;
  ++it->second->refs;
  // A plain pointer is enough, because the reference just taken keeps periodic reports from
  // erasing the record.
  m_pipes[pipeId] = it->second.get();
}

void P2pStat::StopPipeStat(uint64_t pipeId) {
  if (IsProbingPipe(pipeId)) return;
  auto it = m_pipes.find(pipeId);
  if (it == m_pipes.end()) return;
  --it->second->refs;
  m_pipes.erase(it);
  // The last pipe to go triggers the report only when no tasks remain; otherwise OnAllTaskRelease
  // does it, so whichever of the two ends last sends the figures.
  if (m_pipes.empty() && !m_taskFlag) Report(false);
}

void P2pStat::OnAllPipeRelease() {
  if (!m_taskFlag) Report(false);
}

void P2pStat::AddPipeStat(uint64_t pipeId, const std::string& key, int64_t value, bool once) {
  if (IsProbingPipe(pipeId)) return;
  auto it = m_pipes.find(pipeId);
  if (it == m_pipes.end()) return;
  if (once) {
    // The mark belongs to the resource's record, not to the pipe: three pipes of one resource
    // marking the same key add 1 to the period, whereas three summed counts of 1 add 3.
    it->second->once[key] = 1;
  } else {
    it->second->summed[key] += value;
  }
}

void P2pStat::AddPipeStat(uint64_t pipeId, const std::string& key, int64_t value, bool once,
                          uint64_t reportId) {
  AddPipeStat(pipeId, key, value, once);
  // Kept apart from the pipe's record, so the report id's total grows even when the call above
  // found no record for the pipe.
  m_reportInts[reportId][key] += value;
}

void P2pStat::AddPipePeerTypeStat(uint64_t pipeId, uint8_t peerType, bool success) {
  if (IsProbingPipe(pipeId)) return;
  auto it = m_pipes.find(pipeId);
  if (it == m_pipes.end()) return;
  // The lookup creates the entry as false, so a failed attempt is recorded as well and counts
  // under "Connect". A success sticks: a later failure of another pipe does not undo it.
  bool& seen = it->second->peerTypes[peerType];
  seen = seen || success;
}

// Holds one code per resource, the latest, so a resource that fails repeatedly counts once in the
// report.
void P2pStat::AddResErrorStat(const std::string& resId, int32_t code, bool ipv4) {
  (ipv4 ? m_v4Errors : m_v6Errors)[resId] = code;
}

// The key is built from the code and is not among the seeded ones, so it shows up only in periods
// where that error occurred.
void P2pStat::AddP2pHandShakeErrorStat(int32_t code, uint64_t reportId) {
  const std::string key = "HandShakeErrCode_" + std::to_string(code);
  m_ints[key] += 1;
  if (!qjdownloadlib::GetTaskStatForm().handshakeErrorsProcessWide)
    m_reportInts[reportId][key] += 1;
}

void P2pStat::OnTaskStop() {
  // A report already scheduled will cover this stop as well; restarting the timer would let
  // frequent stops push it back again and again.
  if (m_delayTimer != 0) return;
  PtlGlobalStatRequest::Ask(&P2pStat::OnPtlGlobalStat, this);
  const uint64_t now = static_cast<uint64_t>(pal_current_tick_ms());
  const uint64_t target = m_lastReport + kPeriodMs;
  // With the last report at 1000000, a stop at 1200000 waits 400000 ms, until the 600000 ms period
  // is over. A stop at 1595000 would have only 5000 ms left, so it waits the minimum of 10000 ms.
  const uint32_t delay =
      static_cast<uint32_t>(now + kStopDelayMs < target ? target - now : kStopDelayMs);
  if (QJTimer* timers = qj_get_thread_timer())
    m_delayTimer = timers->StartTimer(delay, false, &P2pStat::OnDelayReport, this, nullptr);
}

// Counterpart of StopPipeStat: pipes that outlive the tasks hold the report back until the last of
// them stops.
void P2pStat::OnAllTaskRelease() {
  m_taskFlag = false;
  if (m_pipes.empty()) Report(false);
}

std::string P2pStat::GetStat(uint64_t reportId) const {
  StatExtData ext;
  if (auto it = m_reportInts.find(reportId); it != m_reportInts.end())
    for (const auto& [key, v] : it->second) ext.AddInt64(key, v);
  if (auto it = m_reportTexts.find(reportId); it != m_reportTexts.end())
    for (const auto& [key, v] : it->second) ext.AddString(key, v);
  return ext.m_text;
}

// Returns a copy, empty for an unknown id; looking up with find keeps a query from creating an
// entry.
P2pStat::IntMap P2pStat::GetStatCount(uint64_t reportId) const {
  auto it = m_reportInts.find(reportId);
  return it != m_reportInts.end() ? it->second : IntMap();
}

P2pStat::TextMap P2pStat::GetStatString(uint64_t reportId) const {
  auto it = m_reportTexts.find(reportId);
  return it != m_reportTexts.end() ? it->second : TextMap();
}

void P2pStat::ClearStat(uint64_t reportId) {
  if (m_reportInts.count(reportId) == 0 && m_reportTexts.count(reportId) == 0) return;
  m_reportInts.erase(reportId);
  m_reportTexts.erase(reportId);
}

// Turns the codes per resource into "code:count" pairs joined by "|", the most frequent first and
// at most ten. Codes 110, 110 and 104 from three resources give "110:2|104:1".
std::string P2pStat::GatherErrorCode(const std::map<std::string, int32_t>& errors) {
  std::map<int32_t, uint32_t> counts;
  for (const auto& entry : errors) ++counts[entry.second];
  std::vector<std::pair<int32_t, uint32_t>> pairs(counts.begin(), counts.end());
  // The pairs arrive sorted by code from the map, and the stable sort keeps that order among equal
  // counts, so the same input gives the same text.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string out;
  for (size_t i = 0; i < pairs.size() && i < 10; ++i) {
    if (!out.empty()) out += '|';
    out += std::to_string(pairs[i].first) + ':' + std::to_string(pairs[i].second);
  }
  return out;
}

std::string P2pStat::GetStatPeerTypeStr() const {
  std::string out;
  for (const auto& [type, tally] : m_peerTypes) {
    const std::string t = std::to_string(type);
    out += "Success" + t + "=" + std::to_string(tally.first) + ",Connect" + t + "=" +
           std::to_string(tally.second) + ",";
  }
  // Each entry ends with a comma; the last one is removed, and an empty tally has none to remove.
  if (!out.empty()) out.pop_back();
  return out;
}

// Reporting is on by default: both a missing settings object and a missing entry allow it.
bool P2pStat::CanReportStat() const {
  const Setting* setting = SingletonEx<Setting>::GetInstance();
  return setting == nullptr || setting->GetBool("P2P", "p2p_stat_switch", true);
}

// ---- the peer pipes' counters ----

void P2pStat::AddProtocolStat(const std::string& key, int64_t value, uint64_t reportId) {
  AddStat(key, value, true, reportId, false);
}

void P2pStat::AddPipeCounter(uint64_t pipeId, const std::string& key, bool once,
                             uint64_t reportId) {
  // A report id of 0 means the counter belongs to no task, so only the pipe's record takes it and
  // no entry is made under id 0.
  if (reportId != 0) {
    AddPipeStat(pipeId, key, 1, once, reportId);
  } else {
    AddPipeStat(pipeId, key, 1, once);
  }
}

void P2pStat::AddStrategyPipeStat(int state, uint64_t reportId, uint32_t strategy,
                                  uint64_t pipeId) {
  // Strategy figures are kept by StrategyPipeStat; nothing of them enters this object's period or
  // report-id maps.
  StrategyPipeStat::AddStrategyPipeStat(state, reportId, strategy, pipeId);
}

void P2pStat::AddStrategyPipePerfStat(int entry, int64_t value, uint64_t reportId,
                                      uint32_t strategy, uint64_t pipeId) {
  StrategyPipeStat::AddStrategyPipePerfStat(entry, value, reportId, strategy, pipeId);
}

bool P2pStat::IsQsdnSupported() { return QSDNWrapper::IsSupportQsdn(); }
