// P2spTask: the acceleration token (stored, checked, applied, removed; its
// text is the user's secret and goes into no log line or statistic), the
// task-information record, the statistics registered at start and at stop,
// and the hashed Wi-Fi BSSID.
#include <json/json.h>

#include <cstdio>
#include <vector>

#include "data_manager/p2sp_data_manager.h"
#include "download_dispatcher/p2sp_download_dispatcher.h"
#include "download_dispatcher/p2sp_task_stat_registration.h"
#include "utility/setting.h"
#include "resource/p2p_resource.h"
#include "task_manager/p2sp_task.h"
#include "utility/dl_crypto.h"
#include "task_stat/task_stat_module.h"
#include "bandwidth_evaluator/bandwidth_evaluator.h"
#include "dns_parser/dns_wrap.h"
#include "utility/global_info.h"
#include "utility/global_stat_info.h"
#include "utility/json_text.h"
#include "utility/pal_time.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace {
SLogId s_logId("p2sp_task");

// Put before the BSSID so that its hash is not the plain MD5 of a value
// anyone can list; the same everywhere hashed BSSIDs are compared.
constexpr char kBssidPrefix[] = "jivbssid2026";
static_assert(sizeof(kBssidPrefix) - 1 == 12, "the BSSID prefix has 12 characters");

qjdownloadlib::TaskStatModule* Stats() {
  return SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
}

uint64_t Endurance(uint32_t reportId) {
  auto* s = Stats();
  const uint64_t t = s != nullptr ? s->GetTaskEnduranceTime(reportId) : 0;
  return t == 0 ? 1 : t;
}

bool HexTo20(const std::string& hex, std::string& out) {
  if (hex.size() != 40) return false;
  out.clear();
  for (size_t i = 0; i < 40; i += 2) {
    unsigned v = 0;
    if (std::sscanf(hex.c_str() + i, "%2x", &v) != 1) return false;
    out.push_back(static_cast<char>(v));
  }
  return true;
}
}  // namespace

// --- Token ------------------------------------------------------------------

int32_t P2spTask::SetAccelerateToken(TAG_ACCELERATE_TOKEN_PARAM* param, int32_t subIndex) {
  if (param == nullptr) return 9112;
  auto* global = SingletonEx<GlobalStatInfo>::GetInstance();
  const uint64_t allBytes = global != nullptr ? global->GetAllTaskDownloadBytes() : 0;
  if (param->nType == 2) {
    m_tokenType = 2;
    m_trialStartTick = static_cast<uint64_t>(pal_current_tick_ms());
    m_trialBytesBefore = allBytes - m_allTaskBytesAtStart;
    m_tokenBytesOpen = true;
  }
  m_tokenOwnerId = param->nAppTaskId;
  m_tokenType = param->nType;
  m_token.clear();
  if (param->szToken == nullptr || param->nTokenLen == 0) {
    m_tokenType = 1000;
  } else {
    m_token.assign(param->szToken, param->nTokenLen);
  }
  const uint64_t t = Endurance(m_reportId);
  m_tokenSetTime = t;
  if (m_firstTokenSetTime == 0) m_firstTokenSetTime = t;
  ApplyAccelerateTokenSet();
  return 9000;
}

void P2spTask::ApplyAccelerateTokenSet() {
  if (m_status != QJ_TASK_RUNNING) return;
  auto* s = Stats();
  const uint64_t t = Endurance(m_reportId);
  if (s != nullptr) {
    if (m_tokenType == 3) s->SetTaskStatInfoOnce(m_reportId, "NormalAccEnterTime", t, 0);
    if (m_tokenType == 2) s->SetTaskStatInfoOnce(m_reportId, "HighTryEnterTime", t, 0);
    if (m_tokenType == 1) s->SetTaskStatInfoOnce(m_reportId, "HighAccEnterTime", t, 0);
  }
  if (!m_token.empty() || m_tokenType != 0) {
    StatInt("TokenFirstSetTime", static_cast<int64_t>(m_firstTokenSetTime));
    StatInt("TokenSetTime", static_cast<int64_t>(m_tokenSetTime));
    StatInt("TokenSetCount", 1, 1);
    StatInt("TokenVipType", m_tokenType);
    if (m_tokenType == 2) {
      StatInt("TokenTryType", 2);
      StatInt("TokenTryCount", 1, 1);
    }
  }
  if (!m_token.empty()) {
    m_extraData.SetVipCdnAuth(m_token);
    TryStartVipAccelerate();
  }
  TryTokenVerify();
}

std::string P2spTask::CheckTokenText(const std::string& token, const std::string& peerId,
                                     const std::string& userId, const std::string& gcid) {
  const size_t first = token.find('.');
  const size_t last = token.rfind('.');
  if (first == std::string::npos || first == last) return "A";
  const std::string middle = token.substr(first + 1, last - first - 1);
  std::vector<char> buf(middle.size() * 3 / 4 + 3);
  const size_t n = DlCrypto::Base64(middle.data(), middle.size()).decodeTo2(buf.data());
  if (n == 0) return "B";
  Json::Value payload;
  if (!ParseJsonText(buf.data(), n, payload) || !payload.isObject()) return "C";
  auto text = [&](const char* key) {
    const Json::Value& v = payload[key];
    return v.isString() ? v.asString() : std::string();
  };
  const std::string tokenPeer = text("peer_id");
  const std::string tokenUser = text("user_id");
  std::string reason;
  if (!tokenPeer.empty() && tokenPeer != peerId) reason += "p;";
  if (tokenUser.size() > 1 && tokenUser != userId) reason += "u;";
  std::string resBytes;
  if (!HexTo20(text("res_value"), resBytes)) {
    reason += "r;";
  } else if (text("res_type") == "gcid" && gcid.size() == 20 && gcid != resBytes) {
    reason += "g;";
  }
  return reason.empty() ? "Z" : reason;
}

bool P2spTask::TryTokenVerify() {
  if (m_token.empty()) return true;
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  const std::string reason =
      CheckTokenText(m_token, info != nullptr ? info->GetPeerid() : std::string(),
                     info != nullptr ? info->GetUserId() : std::string(), m_indexInfo.GCID());
  StatText("TokenVerifyFail", reason);
  // Unreadable tokens are only counted; a failed check turns acceleration
  // off when the setting asks for it.
  if (reason.size() == 1) return true;
  const Setting* setting = SingletonEx<Setting>::GetInstance();
  if (setting == nullptr || !setting->GetBool("task", "bool_token_assert_switch", false))
    return true;
  m_token.clear();
  m_controlMask = 0;
  TryStopVipAccelerate();
  return false;
}

void P2spTask::TryStopVipAccelerate() {
  m_vipStopped = true;
  if (!m_vipActive) return;
  m_vipActive = false;
  if (m_dispatcher != nullptr) m_dispatcher->DiscardResources(5u);
}

int32_t P2spTask::RemoveAccelerateToken(int32_t subIndex) {
  if (m_tokenBytesOpen) {
    auto* global = SingletonEx<GlobalStatInfo>::GetInstance();
    const uint64_t allBytes = global != nullptr ? global->GetAllTaskDownloadBytes() : 0;
    m_trialEndTick = static_cast<uint64_t>(pal_current_tick_ms());
    m_trialBytesDuring = allBytes - (m_trialBytesBefore + m_allTaskBytesAtStart);
    m_tokenBytesOpen = false;
  }
  SLOG_INFO(s_logId, "RemoveAccelerateToken reportid: [%u], taskid=%llu", m_reportId,
            static_cast<unsigned long long>(GetTaskId()));
  const uint32_t removed = m_tokenType;
  m_tokenType = 0;
  m_token.clear();
  if (m_status == QJ_TASK_RUNNING) {
    const uint64_t t = Endurance(m_reportId);
    StatInt("TokenRemoveTime", static_cast<int64_t>(t));
    if (removed == 2) {
      if (auto* s = Stats()) s->SetTaskStatInfoOnce(m_reportId, "HighTryEndTime", t, 0);
    }
    TryStopVipAccelerate();
  }
  return 9000;
}

// --- Information ------------------------------------------------------------

int32_t P2spTask::GetTaskInfo(TAG_QJ_TASK_INFO_EX* info) {
  if (info == nullptr) return 9112;
  info->nTaskStatus = static_cast<uint32_t>(m_status);
  info->nErrorCode = m_errorCode;
  RefreshDownloadFigures();
  info->nFileSize = GetTaskType() == 2 ? m_indexInfo.GetFileSize() : m_fileSize;
  info->nDownloadedSize = m_downloadBytes;
  info->nDownloadSpeed = m_speed;
  RangeQueue checked;
  if (m_dataManager != nullptr) m_dataManager->GetCheckedRangeQueue(checked);
  info->nCheckedSize = checked.AllRangeLength();
  info->nQueryIndexStatus = static_cast<int32_t>(m_indexInfo.QueryState());
  std::string cid = m_indexInfo.CID(), gcid = m_indexInfo.GCID();
  if (m_status == QJ_TASK_SUCCESS && m_dataManager != nullptr) {
    uint64_t size = 0;
    std::string lcid, lgcid, path;
    m_dataManager->GetTaskLocalFileInfo(size, lcid, lgcid, path);
    if (size != 0) {
      if (lcid.size() == 20) cid = lcid;
      if (lgcid.size() == 20) gcid = lgcid;
      if (lcid.size() == 20 && lgcid.size() == 20) info->nQueryIndexStatus = 2;
    }
  }
  if (cid.size() == 20) std::memcpy(info->szCid, cid.data(), 20);
  if (gcid.size() == 20) std::memcpy(info->szGcid, gcid.data(), 20);
  uint64_t sum = 0;
  if (m_dispatcher != nullptr) {
    m_dispatcher->getTransferInfo(kFromOrigin, &info->stOrigin.nSpeed, &info->stOrigin.nBytes);
    m_dispatcher->getTransferInfo(kFromMirror, &info->stP2s.nSpeed, &info->stP2s.nBytes);
    // Peers the caller added are peers as well as those the hub found.
    m_dispatcher->getTransferInfo(kFromPhub | kFromAddPeer, &info->stP2p.nSpeed,
                                  &info->stP2p.nBytes);
    uint64_t bonusSpeed = 0, bonusBytes = 0;
    m_dispatcher->getBonusInfo(&bonusSpeed, &bonusBytes);
    info->stP2p.nSpeed -= std::min(info->stP2p.nSpeed, bonusSpeed);
    info->stP2p.nBytes -= std::min(info->stP2p.nBytes, bonusBytes);
    sum = info->stOrigin.nSpeed + info->stP2s.nSpeed + info->stP2p.nSpeed;
    for (uint32_t i = 0;
         i < info->nExtraCount && info->pExtraKinds != nullptr && info->pExtraStat != nullptr;
         ++i) {
      TAG_QJ_SPEED_BYTES& e = info->pExtraStat[i];
      m_dispatcher->GetSpecialTypeResTransferInfo(info->pExtraKinds[i], &e.nSpeed, &e.nBytes);
      if (info->pExtraKinds[i] == 5 && m_vipActive && bonusBytes != 0) {
        e.nSpeed += bonusSpeed;
        e.nBytes += bonusBytes;
      }
      sum += e.nSpeed;
    }
  }
  // The per-source speeds are fresher than the task's sampled speed.
  const uint64_t conservative = m_speedCalculator.GetConservativeSpeed(3000, 0);
  info->nDownloadSpeed = std::max(conservative, sum);
  info->dcdn_res_state = m_vipActive ? m_dcdnResState : -1;
  info->nOriginErrCode = m_originErrCode;
  if (m_allDataRecvTick == 0 && info->nDownloadedSize != 0 &&
      info->nFileSize <= info->nDownloadedSize) {
    m_allDataRecvTick = static_cast<uint64_t>(pal_current_tick_ms());
  }
  info->nIndexHubErrCode = m_protocolErr[0];
  info->nServerHubErrCode = m_protocolErr[1];
  info->nPeerHubErrCode = m_protocolErr[2];
  info->nDcdnHubErrCode = m_protocolErr[3];
  info->nDownloadedFileCount = 0;
  info->nTotalFileCount = 0;
  return 9000;
}

uint32_t P2spTask::GetLanPeerResState() {
  if (m_dispatcher == nullptr) return 0;
  std::vector<IResource*> lan;
  m_dispatcher->GetResource(kFromLan, lan, RRF_ALL);
  uint32_t state = 0;
  for (IResource* r : lan) {
    if (r->m_everOpened) return 2;
    if (!r->m_abandoned) {
      state = 1;
    } else if (state == 0) {
      state = 3;
    }
  }
  return state;
}

void P2spTask::GetStringMD5(const std::string& text, std::string& out) { out = Md5Hex(text, true); }

void P2spTask::GetReportBssid(const std::string& bssid, std::string& out) {
  if (bssid.empty()) {
    out.clear();
    return;
  }
  GetStringMD5(kBssidPrefix + bssid, out);
}

void P2spTask::DoStatBSSID() {
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  if (info == nullptr) return;
  uint32_t id = 0;
  const std::string bssid = info->GetWifiBssid(id);
  if (id != m_statState.bssidId) return;
  std::string hashed;
  GetReportBssid(bssid, hashed);
  StatText("WifiBSSID", hashed);
}

void P2spTask::StatBSSIDOnStopTask() {
  if (!IsTaskFinished()) DoStatBSSID();
}

int32_t P2spTask::GetProtocolErrcode(_PROTOCOL_ERRCODE* out) const {
  if (out == nullptr) return 9112;
  out->nIndexHubErrCode = m_protocolErr[0];
  out->nServerHubErrCode = m_protocolErr[1];
  out->nPeerHubErrCode = m_protocolErr[2];
  out->nDcdnHubErrCode = m_protocolErr[3];
  return 9000;
}

namespace {

// Copies `text` into a fixed field, NUL-terminated and cut to fit.
template <size_t N>
void CopyCut(char (&field)[N], const std::string& text) {
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

}  // namespace

int32_t P2spTask::GetOriginResStat(P2SP_TASK_ORIGIN_RES_STAT* stat) {
  if (stat == nullptr) return 9112;
  IResource* origin = m_dispatcher != nullptr ? m_dispatcher->GetOriginRes(true) : nullptr;
  if (origin == nullptr) return 1;
  auto* http = dynamic_cast<HttpResource*>(origin);
  if (http == nullptr) return 9113;
  const std::list<OriginResConnectionStat>& list = http->GetOriginResConnectionStatList();
  if (list.size() > stat->nCount || (stat->pStats == nullptr && !list.empty())) {
    stat->nCount = static_cast<uint32_t>(list.size());
    return 9301;
  }
  CopyCut(stat->szResId, std::to_string(origin->m_resId));
  stat->nCount = static_cast<uint32_t>(list.size());
  P2SP_ORIGIN_CONNECTION_STAT* out = stat->pStats;
  for (const OriginResConnectionStat& s : list) {
    CopyCut(out->szScheme, s.schema);
    CopyCut(out->szHost, s.host);
    out->nPort = s.port;
    CopyCut(out->szPath, s.path);
    CopyCut(out->szException, s.exception);
    out->nResult = s.result;
    out->nNetworkType = s.networkType;
    CopyCut(out->szIp, s.ip);
    out->nRequestTime = s.reqTime;
    out->nDnsDuration = s.dnsDuration;
    out->nConnectDuration = s.connectDuration;
    out->nHandshakeDuration = s.handshakeDuration;
    out->nDownloadDuration = s.downloadDuration;
    out->nDownloadBytes = s.downloadBytes;
    CopyCut(out->szCdnProvider, s.wyCDNProvider);
    CopyCut(out->szCacheStatus, s.wyCacheStatus);
    CopyCut(out->szRemoteAddress, s.wyRemoteAddress);
    ++out;
  }
  return 9000;
}

int32_t P2spTask::GetTaskCheckInfo(TAG_QJ_TASK_CHECK_INFO* info) {
  if (info == nullptr) return 9112;
  if (m_dataManager == nullptr) return 9119;
  std::memset(info, 0, sizeof(*info));
  std::string cid, gcid;
  m_dataManager->GetCheckInfo(cid, gcid);
  if (cid.size() == 20) std::memcpy(info->cid, cid.data(), 20);
  if (gcid.size() == 20) std::memcpy(info->gcid, gcid.data(), 20);
  RangeQueue checked;
  m_dataManager->GetCheckedRangeQueue(checked);
  info->nCheckedSize = checked.AllRangeLength();
  return 9000;
}

bool P2spTask::CompareResourceByPeerCapability(const P2PResourceInfo* a, const P2PResourceInfo* b) {
  const bool an = (a->capabilityFlag & 1u) != 0, bn = (b->capabilityFlag & 1u) != 0;
  if (an != bn) return !an;
  return a->resPriority > b->resPriority;
}

bool P2spTask::CompareResourceByFilePosAndLength(const P2PResourceInfo* a,
                                                 const P2PResourceInfo* b) {
  if (a->filePos != b->filePos) return a->filePos < b->filePos;
  return a->filePosLen < b->filePosLen;
}

// --- Statistics ---------------------------------------------------------------

void P2spTask::InitTaskStatData() {
  P2spTaskStatInputs in;
  in.reportId = m_reportId;
  in.task = static_cast<Task*>(this);
  in.appSeqId = m_seqId;
  in.modeName = m_prefetch ? "prefetch" : GetTaskModeName(static_cast<int32_t>(m_createMode));
  in.statusName = GetTaskStatusName(m_status);
  in.originUrl = OriginForLog();
  in.refUrl = m_refUrl;
  in.fileName = m_fileName;
  in.traceId = m_traceId;
  in.controlStrategy = m_controlStrategy;
  in.taskOrigin = m_taskOrigin;
  in.allowUseResourceTypes = m_allowUseResource;
  in.taskType = GetTaskType();
  in.prefetch = m_prefetch;
  in.dataFileMode = static_cast<uint64_t>(m_dataFileMode);
  in.originUrlChanged = m_urlChanged;
  in.urlProcessSwitch = m_indexInfo.GetUrlProcessSwitch();
  in.dnsInterfaceFlag = qj_get_dns_interface_flag();
  in.pendingTexts = &m_pendingStatTexts;
  in.pendingInts = &m_pendingStatInts;
  in.reportBssid = [](const std::string& bssid) {
    std::string out;
    GetReportBssid(bssid, out);
    return out;
  };
  in.congestionDuration = []() -> uint64_t {
    auto* bwe = SingletonEx<BandWidthEvaluator>::GetInstance();
    return bwe != nullptr ? bwe->GetCongestionDuration() : 0;
  };
  InitP2spTaskStatData(in, m_statState);
}
