// P2spTask: resources handed in by the caller and the hubs (mirror
// servers, peer-hub peers, DCDN edge peers, relay peers) and the index
// notices of the task's TaskIndexInfo.
#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "data_pipe/http_log_text.h"
#include "http_pipe/http_resource.h"
#include "utility/uri.h"
#include "download_dispatcher/p2sp_download_dispatcher.h"
#include "download_dispatcher/level_res_strategy.h"
#include "resource/p2p_resource.h"
#include "resource/qsdn_wrapper.h"
#include "resource/relay_peer_manager.h"
#include "resource_builder/resource_builder.h"
#include "utility/setting.h"
#include "task_manager/p2sp_task.h"
#include "task_stat/task_crucial_info.h"
#include "task_stat/task_stat_module.h"
#include "bandwidth_evaluator/bandwidth_evaluator.h"
#include "utility/global_info.h"
#include "utility/pal_time.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/qj_errno.h"

namespace {
SLogId s_logId("p2sp_task");

qjdownloadlib::TaskStatModule* Stats() {
  return SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
}

uint64_t NowMs() { return static_cast<uint64_t>(pal_current_tick_ms()); }

bool IsEmptyAddress(const PAL_IPADDR& a) {
  if (a.isIpV6()) {
    const uint8_t* b = a.addr6();
    if (b == nullptr) return true;
    for (int i = 0; i < 16; ++i) {
      if (b[i] != 0) return false;
    }
    return true;
  }
  return a.value.v4 == 0;
}

bool IsBandwidthKind(uint32_t dcdnPeerType) {
  return dcdnPeerType == 2 || dcdnPeerType == 11 || dcdnPeerType == 12;
}

// The peer is behind NAT (capability bit of the transport core).
bool IsNatted(uint32_t capability) { return (capability & 1u) != 0; }

void OfferToBandwidthEvaluator(P2PResourceInfo* info, uint32_t kind, const std::string& gcid,
                               uint64_t fileSize, const std::string& token) {
  auto* bwe = SingletonEx<BandWidthEvaluator>::GetInstance();
  const Setting* setting = SingletonEx<Setting>::GetInstance();
  if (bwe == nullptr || setting == nullptr || !setting->GetBandwidthEvaluatorSwitch()) return;
  const int ret = bwe->AddAvailableResInfo(info, kind, gcid, fileSize, token);
  if (ret != 0) SLOG_INFO(s_logId, "add resinfo failed, ret=%d", ret);
}
}  // namespace

bool P2spTask::IsLocalUrl(const std::string& url) {
  Uri uri;
  if (!Uri::ParseUrl(url, uri)) {
    SLOG_INFO(s_logId, "url formate error %s", UrlForLog(url).c_str());
    return false;
  }
  in_addr addr{};
  if (inet_pton(AF_INET, uri.host().c_str(), &addr) != 1) return false;
  const uint32_t ip = ntohl(addr.s_addr);
  return (ip >> 24) == 10 || (ip >> 24) == 127 || (ip >> 20) == (0xAC10 >> 4) ||
         (ip >> 16) == 0xC0A8;
}

// --- Hub answers -------------------------------------------------------------

void P2spTask::OnQueryServerResCallBack(int32_t errorCode, std::vector<ServerResInfo>& servers,
                                        bool isIPv6) {
  SLOG_INFO(s_logId, "QueryServerResCallBack isV6=%d errcode=%d servercont=%u", isIPv6 ? 1 : 0,
            errorCode, static_cast<unsigned>(servers.size()));
  if (!isIPv6) m_protocolErr[1] = static_cast<uint32_t>(errorCode);
  // How long the hub took to answer, whatever it answered.
  if (m_serverSendTick != 0) {
    const uint64_t now = static_cast<uint64_t>(pal_current_tick_ms());
    StatInt(isIPv6 ? "ServerIPv6ResQueryCost" : "ServerResQueryCost",
            static_cast<int64_t>(now > m_serverSendTick ? now - m_serverSendTick : 0));
  }
  if (errorCode != 0) {
    StatInt(isIPv6 ? "QueryIPv6ResourceError" : "QueryResourceError", 1, 1);
    return;
  }
  StatInt(isIPv6 ? "QueryIPv6ResourceResult" : "QueryResourceResult", 1);
  if (m_restrictMask & 2) {
    SLOG_INFO(s_logId, "not allow by download Strategy:%u", m_restrictMask);
    return;
  }
  if ((m_allowUseResource & 2) == 0 || (m_controlMask & 2) == 0) {
    SLOG_INFO(s_logId, "outer: %d, innder: %d", m_allowUseResource, m_controlMask);
    return;
  }
  if (m_dispatcher == nullptr || m_builder == nullptr) {
    SLOG_INFO(s_logId, "m_pDispatcher is NULL");
    return;
  }
  std::stable_sort(servers.begin(), servers.end(), ServerResourceCmp);
  int inserted = 0;
  std::vector<StrKeyValue> noHeaders;
  for (const ServerResInfo& server : servers) {
    IResource* res = m_builder->BuildServerResource(server.url, server.refUrl, "", "", "",
                                                    m_userAgent, noHeaders);
    if (res == nullptr) continue;
    res->m_resComeFrom = kFromMirror;
    res->m_useStrategy = 0;
    res->m_reportId = m_reportId;
    const int ret = m_dispatcher->InsertResource(res);
    if (ret < 2) {
      delete res;
      continue;
    }
    ++inserted;
    if (ret == 2) {
      if (auto* s = Stats()) s->StatPipeOnResNew(m_reportId, res, isIPv6);
    }
  }
  SLOG_INFO(s_logId, "inserted %d", inserted);
  if (m_status == QJ_TASK_RUNNING) m_dispatcher->DoDispatch(true);
}

void P2spTask::OnQueryP2pResCallBack(int32_t errorCode, std::vector<P2PResourceInfo*>& peers,
                                     uint32_t tag) {
  SLOG_INFO(s_logId,
            "QueryP2pResourceCallBack errcode=%d peers=%u m_outerAllowUseRes=%d "
            "m_innerAllowUseRes=%d m_uDownloadStrategy=%u",
            errorCode, static_cast<unsigned>(peers.size()), m_allowUseResource, m_controlMask,
            m_restrictMask);
  m_protocolErr[2] = static_cast<uint32_t>(errorCode);
  if (errorCode != 0) {
    if (tag == 30) StatInt("QueryP2pIPv6ResInfoErr", errorCode);
    return;
  }
  if (!KindAllowed(8)) {
    SLOG_INFO(s_logId, "outer:%d, inner:%d", m_allowUseResource, m_controlMask);
    return;
  }
  if (m_restrictMask & 4) {
    SLOG_INFO(s_logId, "not allow by download Strategy:%u", m_restrictMask);
    return;
  }
  if (m_dispatcher == nullptr || m_builder == nullptr) {
    SLOG_INFO(s_logId, "m_pDispatcher is NULL");
    return;
  }
  const std::string gcid = m_indexInfo.GCID();
  uint64_t fileSize = 0;
  if (gcid.size() != 20) {
    SLOG_INFO(s_logId, "no gcid");
    return;
  }
  if (!m_indexInfo.FileSize(fileSize)) {
    SLOG_INFO(s_logId, "no filesize");
    return;
  }
  int count = 0;
  for (P2PResourceInfo* info : peers) {
    if (info == nullptr || (IsEmptyAddress(info->ipv4) && IsEmptyAddress(info->ipv6))) continue;
    P2pResource* res = m_builder->BuildP2pResource(info, kFromPhub, gcid, fileSize, &m_extraData, 0,
                                                   m_relayManager);
    if (res == nullptr) continue;
    res->m_resComeFrom = kFromPhub;
    res->m_resAppDefineType = 0;
    res->m_useStrategy = 0;
    const int ret = m_dispatcher->InsertResource(res);
    if (ret <= 1) {
      delete res;
      continue;
    }
    StatInt(IsNatted(info->capabilityFlag) ? "P2pResourceIsNatedNum" : "P2pResourceIsNotNatedNum",
            1, 1);
    if (ret == 2) {
      ++count;
      if (auto* s = Stats()) s->StatPipeOnResNew(m_reportId, res, tag == 30);
      if (IsBandwidthKind(info->dcdnPeerType)) {
        OfferToBandwidthEvaluator(info, kFromPhub, gcid, fileSize, m_token);
      }
    }
  }
  SLOG_INFO(s_logId, "reportid: [%u] p2p res=%d", m_reportId, count);
  if (m_status == QJ_TASK_RUNNING) m_dispatcher->DoDispatch(true);
}

void P2spTask::OnQueryAllPeerSuccCallBack(QueryAllPeerResp& resp, bool isIPv6) {
  m_extraData.ClearFlowStrategy();
  std::string text;
  const uint64_t now = NowMs();
  for (QueryAllPeerLevelStrategy& level : resp.levelStrategies) {
    if (m_dispatcher == nullptr) break;
    SubTaskLevelResStrategy* sub = m_dispatcher->GetLevelResourceStrategy(level.strategyFlag);
    if (sub == nullptr) continue;
    NotifyTaskHasLevelResStrategy(sub, now);
    sub->SetSpeedThreshold(&level, now);
    m_extraData.SetFlowStrategy(static_cast<int>(level.strategyFlag), std::string());
    char item[256];
    std::snprintf(item, sizeof(item), "{F=%u,G=%llu,GV=%llu,T=%llu,TV=%llu},", level.strategyFlag,
                  static_cast<unsigned long long>(level.globalThreshold >> 10),
                  static_cast<unsigned long long>(level.globalVIPThreshold >> 10),
                  static_cast<unsigned long long>(level.taskThreshold >> 10),
                  static_cast<unsigned long long>(level.taskVIPThreshold >> 10));
    text += item;
    char second[128];
    std::snprintf(second, sizeof(second), "%u-%u-%d-%d",
                  static_cast<unsigned>(level.globalThreshold >> 10),
                  static_cast<unsigned>(level.taskThreshold >> 10),
                  static_cast<int>(level.peerPriority), static_cast<int>(level.strategyMode));
    StatText("LevelStrategy", std::to_string(level.strategyFlag) + ":" + second);
  }
  StatText("_QueryAllPeerLevelStrategy", text);
  if (m_relayManager != nullptr && !resp.relayPeers.empty()) {
    std::vector<RelayPeer*> relays;
    for (const RelayPeerInfo& info : resp.relayPeers) relays.push_back(new RelayPeer(&info));
    m_relayManager->InsertRelayPeers(relays);
  }
  std::vector<P2PResourceInfo*> phub, dcdn;
  for (P2PResourceInfo* peer : resp.peers) {
    if (peer == nullptr) continue;
    if (peer->hubType == 1 || peer->hubType == 2) phub.push_back(peer);
    if (peer->hubType == 3 || peer->hubType == 4) dcdn.push_back(peer);
  }
  if (resp.askedPhub)
    OnQueryP2pResCallBack(phub.empty() ? resp.phubResult : 0, phub, isIPv6 ? 30 : 2);
  if (resp.askedDcdn) {
    OnQueryDcdnCallBack(dcdn.empty() ? resp.pcdnResult : 0, dcdn, resp.gcid, resp.fileSize, 0,
                        resp.queryInterval, resp.dcdnDelta, 0, 0);
  }
}

void P2spTask::OnQueryDcdnCallBack(int32_t errorCode, std::vector<P2PResourceInfo*>& peers,
                                   const std::string& gcid, uint64_t fileSize, uint64_t value,
                                   uint32_t reportTime, uint32_t delta,
                                   uint32_t zorezARIRTargetKBSpeed, uint32_t globalTargetKBSpeed) {
  SLOG_INFO(s_logId,
            "QueryDcdnCallBack errcode=%d resCount=%u reportTime=%u deltaDcdnPeer=%u "
            "zorezARIRTargetKBSpeed=%u globalTargetKBSpeed=%u",
            errorCode, static_cast<unsigned>(peers.size()), reportTime, delta,
            zorezARIRTargetKBSpeed, globalTargetKBSpeed);
  StatText("DcdnQueryReturnCode", std::to_string(errorCode + 1));
  StatText("DcdnDeltaCount", std::to_string(delta));
  m_protocolErr[3] = static_cast<uint32_t>(errorCode);
  StatText("DcdnQueryCost",
           std::to_string(static_cast<uint64_t>(pal_current_tick_ms()) - m_dcdnSendTick));
  ScheduleNextDcdnQuery(errorCode, reportTime);
  if (errorCode == 66 || (errorCode == 0 && peers.empty())) {
    m_dcdnResState = 66;
    return;
  }
  if (errorCode == 0) {
    if (m_vipActive || !m_vipStopped) {
      if (m_restrictMask & 4) {
        SLOG_INFO(s_logId, "reportid: [%u] not allow by download Strategy:%u", m_reportId,
                  m_restrictMask);
        m_dcdnResState = -5;
        return;
      }
      m_dcdnResState = 0;
      OnDcdnTargetSpeeds(zorezARIRTargetKBSpeed, globalTargetKBSpeed);
      InsertDcdnPeerList(peers, gcid, fileSize, value, m_vipActive ? 5 : 0);
      return;
    }
    SLOG_INFO(s_logId, "reportid: [%u] hadn't StartVipAccelerate. ignore", m_reportId);
    m_dcdnResState = -5;
    return;
  }
  m_dcdnResState = errorCode < 256 ? errorCode : -1;
}

void P2spTask::InsertDcdnPeerList(std::vector<P2PResourceInfo*>& peers, const std::string& gcid,
                                  uint64_t fileSize, uint64_t value, uint32_t type) {
  // Unnatted peers first, the higher priority first among each.
  std::stable_sort(peers.begin(), peers.end(), &P2spTask::CompareResourceByPeerCapability);
  StatInt("DcdnHubResNum", static_cast<int64_t>(peers.size()), 1);
  auto* stats = Stats();
  const uint64_t endurance = stats != nullptr ? stats->GetTaskEnduranceTime(m_reportId) : 0;
  StatInt("DcdnResInsertTime", static_cast<int64_t>(endurance));
  int valid = 0;
  for (P2PResourceInfo* info : peers) {
    if (info == nullptr || m_builder == nullptr || m_dispatcher == nullptr) continue;
    P2pResource* res = m_builder->BuildP2pResource(info, kFromDcdn, gcid, fileSize, &m_extraData, 0,
                                                   m_relayManager);
    if (res == nullptr) continue;
    res->m_resComeFrom = kFromDcdn;
    res->m_useStrategy = -1;
    res->m_resAppDefineType = type;
    res->m_dcdnValue = value;
    const int ret = m_dispatcher->InsertResource(res);
    if (ret <= 1) {
      delete res;
      continue;
    }
    if (ret == 3) continue;
    if (stats != nullptr) stats->StatPipeOnResNew(m_reportId, res, false);
    StatInt(IsNatted(info->capabilityFlag) ? "P2pResourceIsNatedNum" : "P2pResourceIsNotNatedNum",
            1, 1);
    if (IsBandwidthKind(info->dcdnPeerType) && m_firstPcdnTime == 0) {
      m_firstPcdnTime = endurance == 0 ? 1 : endurance;
      StatInt("PcdnResFirstInsertTime", static_cast<int64_t>(m_firstPcdnTime));
    }
    ++valid;
    if (IsBandwidthKind(info->dcdnPeerType)) {
      OfferToBandwidthEvaluator(info, kFromDcdn, gcid, fileSize, m_token);
    }
  }
  SLOG_INFO(s_logId, "reportid: [%u] valid inserted=%d", m_reportId, valid);
  RefreshDownloadFigures();
  StatInt("DcdnHubRespDownloadSize", static_cast<int64_t>(m_downloadBytes));
  if (stats != nullptr)
    stats->AddTaskStatAvgValue(m_reportId, "DcdnResInsertAvgCount", peers.size(), 0);
  OnDcdnPeersInserted(peers);
  if (m_status == QJ_TASK_RUNNING && m_dispatcher != nullptr) m_dispatcher->DoDispatch(true);
}

// --- Caller's resources ------------------------------------------------------

int32_t P2spTask::AdmitCallerResource(IResource* res, int32_t noDispatcherCode,
                                      const std::function<void()>& onNew) {
  if (m_dispatcher == nullptr) {
    delete res;
    return noDispatcherCode;
  }
  const int ret = m_dispatcher->InsertResource(res);
  if (ret < 2) {
    // Merged into a known one (0, 1) or refused (-1, -2).
    delete res;
    return ret >= 0 ? 9000 : 9122;
  }
  if (ret == 2) {
    if (onNew) onNew();
    if (auto* s = Stats()) s->StatPipeOnResNew(m_reportId, res, false);
  }
  m_dispatcher->ForceDispatch(false);
  return 9000;
}

int32_t P2spTask::AddServerResource(const std::string& url, const std::string& refUrl,
                                    const std::string& cookie, uint32_t appType, int32_t strategy,
                                    int32_t comeFrom, int32_t fileIndex) {
  if (m_restrictMask & 2) {
    SLOG_ERROR(s_logId, "AddServerResource, not allow by download Strategy:%u", m_restrictMask);
    return 9122;
  }
  if (IsOnlyUseOrigin()) {
    SLOG_ERROR(s_logId, "when only use origin, add server resource");
    return 9122;
  }
  // The cookie is the user's: only whether one was given is logged.
  SLOG_INFO(s_logId, "reportid: [%u] url: %s; ref: %s; cookie: %s; type: %u; strategy: %d",
            m_reportId, UrlForLog(url).c_str(), UrlForLog(refUrl).c_str(),
            cookie.empty() ? "unset" : "set", appType, strategy);
  if (m_builder == nullptr) return 9119;
  std::vector<StrKeyValue> noHeaders;
  IResource* res =
      m_builder->BuildServerResource(url, refUrl, cookie, "", "", m_userAgent, noHeaders);
  if (res == nullptr) {
    SLOG_ERROR(s_logId, "BuildServerResource failed.");
    return 9301;
  }
  res->m_resAppDefineType = appType;
  res->m_resComeFrom = static_cast<uint32_t>(comeFrom);
  res->m_useStrategy = strategy;
  res->m_reportId = m_reportId;
  return AdmitCallerResource(res, 9119, nullptr);
}

int32_t P2spTask::AddPeerResource(P2PResourceInfo* info, uint32_t comeFrom, uint32_t type,
                                  uint64_t value, const std::string& vipCdnAuth) {
  if (m_restrictMask & 4) {
    SLOG_ERROR(s_logId, "AddPeerResource, not allow by download Strategy:%u", m_restrictMask);
    return 9122;
  }
  if (IsOnlyUseOrigin()) {
    SLOG_ERROR(s_logId, "when only use origin, add peer resource");
    return 9122;
  }
  const std::string gcid = m_indexInfo.GCID();
  uint64_t fileSize = 0;
  if (gcid.size() != 20) {
    SLOG_ERROR(s_logId, "no gcid");
    return 9122;
  }
  if (!m_indexInfo.FileSize(fileSize)) {
    SLOG_ERROR(s_logId, "no filesize");
    return 9122;
  }
  if (m_extraData.vipCdnAuth.empty()) m_extraData.SetVipCdnAuth(vipCdnAuth);
  if (m_builder == nullptr || info == nullptr) return 9301;
  P2pResource* res = m_builder->BuildP2pResource(info, comeFrom, gcid, fileSize, &m_extraData,
                                                 value, m_relayManager);
  if (res == nullptr) {
    SLOG_ERROR(s_logId, "BuildP2pResource failed.");
    return 9301;
  }
  res->m_resAppDefineType = type;
  res->m_resComeFrom = comeFrom;
  res->m_useStrategy = 0;
  return AdmitCallerResource(res, 9000, [&] {
    StatInt(IsNatted(info->capabilityFlag) ? "P2pResourceIsNatedNum" : "P2pResourceIsNotNatedNum",
            1, 1);
  });
}

int32_t P2spTask::AddBatchDcdnPeerRes(int32_t kind, uint64_t value,
                                      std::vector<P2PResourceInfo*>& peers) {
  SLOG_INFO(s_logId, "reportid:[%u] AddBatchDcdnPeerRes res num:%u resMgr: %p", m_reportId,
            static_cast<unsigned>(peers.size()), static_cast<void*>(m_dispatcher));
  uint64_t fileSize = 0;
  if ((m_restrictMask & 4) || m_indexInfo.GCID().size() != 20 || !m_indexInfo.FileSize(fileSize)) {
    SLOG_INFO(s_logId, "AddBatchDcdnPeerRes refused");
    return 9122;
  }
  InsertDcdnPeerList(peers, m_indexInfo.GCID(), fileSize, value, 5);
  return 9000;
}

int32_t P2spTask::AddRelayPeer(const RelayPeerInfo& info, int32_t flags) {
  if (m_relayManager == nullptr) return 9121;
  std::vector<RelayPeer*> one{new RelayPeer(&info)};
  m_relayManager->InsertRelayPeers(one);
  return 9000;
}

int32_t P2spTask::RemoveSpecialResources(uint32_t kind, int32_t flags) {
  SLOG_INFO(s_logId, "reportid: [%u] RemoveSpecialResources type: %u", m_reportId, kind);
  if (m_dispatcher != nullptr) m_dispatcher->DiscardResources(kind);
  return 9000;
}

// --- Index notices -------------------------------------------------------------

void P2spTask::NotifyIndexInfoChange(int kind) {
  StatInt("IndexInfoChange", kind);
  if (kind == 1) {
    if (IsOnlyUseOrigin()) {
      SLOG_INFO(s_logId, "IsOnlyUseOrigin but is trying set index");
      return;
    }
    const uint64_t size = m_indexInfo.GetFileSize();
    if (m_fileSize == 0) m_fileSize = size;
    if (m_dataManager != nullptr) m_dataManager->SetTaskSize(size);
    TryQueryAllPeer(0, false);
    if (m_status == QJ_TASK_RUNNING) {
      TryQueryServerRes(0);
      TryQueryP2pRes(0);
    }
    StatInt("HasIndexInfo", 1);
    TaskCrucialInfo::SetCrucialBoolInfo(m_reportId, 2, true);
  } else if (kind == 2) {
    if (IsOnlyUseOrigin()) {
      SLOG_INFO(s_logId, "IsOnlyUseOrigin but is trying apply hubChange");
      return;
    }
    if (m_dataManager != nullptr) m_dataManager->SetTaskSize(m_indexInfo.GetFileSize());
  } else if (kind == 3) {
    AbandonResourceExceptOrigin();
    m_reportCourseFlags |= 4;
  }
  EachP2spTaskListener("OnIndexChange",
                       [&](IP2spTaskEvents* e) { e->OnIndexChange(kind, &m_indexInfo); });
}

void P2spTask::NotifyLoseFaithInOrigin() {
  SLOG_INFO(s_logId, "P2spTask::NotifyOrgResInvalid");
  if (m_dataManager != nullptr) m_dataManager->InvalidOrigin();
  m_indexInfo.SetOriginOnly(false);
  m_indexInfo.TryDoIndexQuery();
  if (m_dispatcher != nullptr) m_dispatcher->DeleteOriginResource();
}

void P2spTask::OnIndexInfoFromHub(const std::string& suffix, uint32_t resStatus, uint32_t errorCode,
                                  uint32_t controlFlag, uint8_t dspiderControlFlag,
                                  IndexQueryByWhat byWhat) {
  SLOG_INFO(s_logId,
            "reportid: [%u] task_id:%llu, fileSuffix=%s, resStatus:%u, errorCode:%u, "
            "controlFlag:%u, dspiderControlFlag:%hhu, byWhat: %d",
            m_reportId, static_cast<unsigned long long>(GetTaskId()), suffix.c_str(), resStatus,
            errorCode, controlFlag, dspiderControlFlag, static_cast<int>(byWhat));
  m_indexResult = static_cast<int32_t>(errorCode);
  m_protocolErr[0] = errorCode;
  StatInt("SpiderControl", dspiderControlFlag);
  if (!suffix.empty()) {
    m_reportCourseFlags &= ~0x10u;
  } else {
    m_reportCourseFlags |= 0x10u;
  }
  if (m_pendingOriginSizeSet) {
    uint64_t indexSize = 0;
    if (m_indexInfo.FileSize(indexSize) && indexSize != m_pendingOriginSize) {
      NotifyLoseFaithInOrigin();
    } else if (m_dataManager != nullptr) {
      m_dataManager->SetTaskSize(m_pendingOriginSize);
    }
    m_pendingOriginSizeSet = false;
    m_pendingOriginSize = 0;
  }
  StartDispatcherIfIdle(2);
}

void P2spTask::OnIndexInfoFromHubFail(int reason) {
  SLOG_INFO(s_logId, "OnIndexInfoFromHubFail Reason=%d", reason);
  m_indexResult = reason;
  m_protocolErr[0] = static_cast<uint32_t>(reason);
  if (reason >= 6 && reason <= 8) m_indexFailReason = static_cast<uint32_t>(reason - 5);
  EachP2spTaskListener("OnQueryIndexFailed",
                       [&](IP2spTaskEvents* e) { e->OnQueryIndexFailed(reason); });
  if ((!m_indexInfo.IsAllReady() || IsOnlyUseOrigin()) && m_originUrl.empty()) {
    NotifyTaskFinish(QJ_ERR_NO_ORIGIN_LINK, "");
  }
  if (m_pendingOriginSizeSet) {
    if (m_dataManager != nullptr) m_dataManager->SetTaskSize(m_pendingOriginSize);
    m_pendingOriginSizeSet = false;
  }
  if (reason == 5) m_reportCourseFlags |= 4;
  if (m_status == QJ_TASK_RUNNING) StartDispatcherIfIdle(3);
}

void P2spTask::OnUrlHubIndexIncomplete(int flags) {
  if (flags & 2) m_reportCourseFlags |= 8;
  if (flags & (4 | 8)) m_reportCourseFlags |= 1;
}

void P2spTask::OnQueryByCID(const std::string& cid) {
  if (m_dataManager == nullptr) return;
  const bool hasOrigin = m_dispatcher != nullptr && m_dispatcher->GetOriginRes(false) != nullptr;
  m_dataManager->SetNeedCheckByCid(hasOrigin && m_indexInfo.GetQueryBy3CIDSwitch());
}

void P2spTask::RequeryIndex() {
  if (!IsOnlyUseOrigin()) {
    m_indexInfo.ActiveIndexQuery();
  } else {
    SLOG_INFO(s_logId, "reportid: [%u] OnlyUseOrigin", m_reportId);
  }
}
