#include "task_manager/dop_task.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "utility/uri.h"
#include "vod_play/vod_play_server.h"
#include "task_manager/p2sp_task.h"
#include "task_manager/sbase64_url.h"
#include "task_manager/task_manager.h"
#include "task_manager/url_kind.h"
#include "utility/dl_crypto.h"
#include "utility/global_stat_info.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/ufs.h"

namespace {

SLogId g_log("dop_task");

}  // namespace

DopTask::DopTask(uint64_t taskId) : WrapperTask(taskId, kTaskType) {}

DopTask::~DopTask() {
  DropSubTask(0);
  // Only the directory the task manager made for this task goes, with what
  // the sub-task left in it: never a path a caller chose.
  if (!m_scratchDir.empty() && !m_path.empty() &&
      (m_path == m_scratchDir || m_path == m_scratchDir + "/")) {
    ufs::rmrf(m_scratchDir.c_str(), true);
  }
  m_delayed.Clear();
}

bool DopTask::ParseDopUrl(const std::string& playUrl, std::string& realUrl, unsigned& subTaskIndex,
                          int32_t& type) {
  Uri uri;
  if (!Uri::ParseUrl(playUrl, uri)) return false;
  std::map<std::string, std::string> query;
  uri.query(query);
  const std::string encoded = query.count("u") != 0 ? query["u"] : std::string();
  if (encoded.empty() || encoded.size() > kMaxEncodedUrl) return false;
  const std::string index = query.count("i") != 0 ? query["i"] : std::string();
  if (!index.empty()) subTaskIndex = static_cast<unsigned>(std::atoi(index.c_str()));
  DlCrypto::Base64URL b64(encoded.data(), encoded.size());
  std::string decoded(std::max<size_t>(b64.decOutLen(), kMaxEncodedUrl), '\0');
  const size_t n = b64.decodeStrictTo(decoded.data());
  if (n == 0) {
    SLOG_WARN(g_log, "base64 decode err");
    return false;
  }
  decoded.resize(n);
  TAG_SBASE64_URL_INFO link;
  const int32_t ret =
      GetReallyUrlFromSBase64Url(decoded.c_str(), static_cast<uint32_t>(decoded.size()), &link);
  if (ret == 9000) {
    decoded = link.strRealUrl;
  } else if (ret != 9112) {
    return false;
  }
  type = GetTaskTypeFromUrl(decoded);
  if (type == 0) {
    SLOG_WARN(g_log, "task type not support");
    return false;
  }
  realUrl = decoded;
  return true;
}

int32_t DopTask::GetTaskTypeFromUrl(const std::string& url) {
  return GuessUrlKind(url) == UrlKind::kFile ? 1 : 0;
}

P2spTask* DopTask::GetSubTaskFromFileName(const std::string& fullName) {
  if (m_nSubType != 1 || m_pP2spTask == nullptr || fullName.empty()) return nullptr;
  return fullName == m_path + m_fileName ? m_pP2spTask : nullptr;
}

int32_t DopTask::InitManager() {
  SLOG_INFO(g_log, "reportid: %u, taskid: %llu, status: %d", m_reportId,
            static_cast<unsigned long long>(GetTaskId()), m_status);
  return 0;
}

void DopTask::InitTaskStatData() { InitCommonStatData(); }

int32_t DopTask::StartTask() {
  SLOG_INFO(g_log, "reportid: [%u] m_taskId=%llu, status:%d", m_reportId,
            static_cast<unsigned long long>(GetTaskId()), m_status);
  const int32_t begun = BeginStart();
  if (begun != QJ_API_SUCCESS) return begun;
  InitTaskStatData();
  InitTaskStartTime();
  return m_nSubType == 1 ? StartP2spTask() : kNotSupported;
}

P2spTask* DopTask::MakeP2spSubTask(uint64_t taskId) { return new P2spTask(taskId, 1); }

int32_t DopTask::StartP2spTask() {
  if (m_pP2spTask != nullptr) return 9103;
  P2spTask* sub = MakeP2spSubTask(m_manager != nullptr ? m_manager->GetNewTaskId() : 0);
  sub->SetSeqId(m_seqId);
  sub->SetOriginUrl(m_strUrl);
  sub->SetCreateMode(0);
  if (!m_strCookie.empty()) sub->SetCookie(m_strCookie);
  sub->SetRefUrl(m_strReferer);
  sub->SetUserPassword(m_strUser, m_strPassword);
  sub->GetSpeedControllerInjector().SetTaskParentSpeedController(GetTaskSpeedController());
  sub->GetSpeedControllerInjector().SetParentTaskLimitController(
      GetSpeedControllerInjector().GetTaskLimitController());
  sub->SetTraceId(m_traceId, m_generateTraceId);
  if (auto* global = SingletonEx<GlobalStatInfo>::GetInstance()) {
    global->AddTaskType(sub->GetTaskId(), STAT_TASK_DOP_SUB_P2SP);
  }
  int32_t ret = NameSubTask(sub, g_log, m_path, m_fileName);
  if (ret != kOk) return ret;
  ret = InitAndStartSubTask(
      sub, g_log, [sub] { sub->SetDataFileMode(2); },
      [this](Task* t, uint32_t reason) { TakeDownSubTask(t, reason); });
  if (ret != kOk) return ret;
  sub->SetStrategyType(6);
  m_pP2spTask = sub;
  return kOk;
}

void DopTask::DropSubTask(uint32_t reason) {
  if (m_pP2spTask == nullptr) return;
  P2spTask* sub = m_pP2spTask;
  m_pP2spTask = nullptr;
  // Players read the sub-task's file through the play server: its providers
  // let go of the file before it goes.
  if (VodPlayServer* server = VodPlayServer::Instance()) server->NoticeTaskRelease(sub);
  TakeDownSubTask(sub, reason);
  delete sub;
}

int32_t DopTask::StopTask(uint32_t reason) {
  if (const int32_t refused = StopRefusal()) return refused;
  DropSubTask(reason);
  return EndStop(reason);
}

int32_t DopTask::SetAccelerateToken(TAG_ACCELERATE_TOKEN_PARAM* token, int32_t) {
  return m_delayed.SetAccelerateToken(m_pP2spTask, token);
}

int32_t DopTask::RemoveAccelerateToken(int32_t) {
  return m_delayed.RemoveAccelerateToken(m_pP2spTask);
}

int32_t DopTask::AddServerResource(const std::string& url, const std::string& refUrl,
                                   const std::string& cookie, uint32_t appType, int32_t strategy,
                                   int32_t comeFrom, int32_t) {
  return m_delayed.AddServerResource(m_pP2spTask, url, refUrl, cookie, appType, strategy, comeFrom);
}

int32_t DopTask::AddPeerResource(P2PResourceInfo* info, uint32_t comeFrom, uint32_t type,
                                 uint64_t value, const std::string& vipCdnAuth,
                                 const std::string& extra, int32_t) {
  return m_delayed.AddPeerResource(m_pP2spTask, info, comeFrom, type, value, vipCdnAuth, extra);
}

int32_t DopTask::GetTaskInfo(TAG_QJ_TASK_INFO_EX* info) {
  if (info == nullptr) {
    SLOG_ERROR(g_log, "pTaskInfo is null");
    return QJ_API_PARAM_ERROR;
  }
  if (m_pP2spTask != nullptr) {
    m_delayed.HandOn(m_pP2spTask);
    return m_pP2spTask->GetTaskInfo(info);
  }
  return OwnTaskInfo(info);
}

int32_t DopTask::GetTaskInfoEx(TAG_QJ_TASK_INFO_EEX* info) {
  if (info == nullptr) return QJ_API_PARAM_ERROR;
  if (m_pP2spTask != nullptr) return m_pP2spTask->GetTaskInfoEx(info);
  std::memset(info, 0, sizeof(*info));
  return kOk;
}
