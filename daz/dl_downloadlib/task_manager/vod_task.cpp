#include "task_manager/vod_task.h"

#include <map>

#include "data_pipe/qstp_decryptor.h"
#include "http_pipe/qstp_resource.h"
#include "utility/uri.h"
#include "download_dispatcher/dispatch_evaluator.h"
#include "download_dispatcher/level_res_strategy.h"
#include "download_dispatcher/p2sp_download_dispatcher.h"
#include "download_dispatcher/vod_dispatch_strategy.h"
#include "resource_builder/resource_builder.h"
#include "utility/pal_time.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace {
SLogId s_logId("vod_task");
}  // namespace

namespace {
OriginChangeFormFactory g_originChangeFactory = nullptr;
}  // namespace

void VodTask::SetOriginChangeFormFactory(OriginChangeFormFactory factory) {
  g_originChangeFactory = factory;
}

VodTask::VodTask(uint64_t taskId, int32_t playerMode)
    : P2spTask(taskId, 14), m_playerMode(playerMode) {
  m_downloadStrategy = kVodStrategy;
  if (g_originChangeFactory != nullptr) m_originChangeForm = g_originChangeFactory();
}

void VodTask::NotifyTaskHasLevelResStrategy(SubTaskLevelResStrategy* sub, uint64_t nowMs) {
  // Only a task in player mode 2 is regulated with the others.
  if (m_playerMode != 2) return;
  OnTaskHasLevelResStrategy(sub, nowMs, true);
}

int32_t VodTask::InitManager() {
  const int32_t ret = P2spTask::InitManager();
  if (ret == 0) GetVodParamsFromURL();
  return ret;
}

IResource* VodTask::CreateOriginResource() {
  bool quic = false;
  if (m_builder != nullptr && QstpDecryptor::IsQstpURL(m_originUrl, quic)) {
    return m_builder->BuildQSTPResource(m_originUrl);
  }
  return P2spTask::CreateOriginResource();
}

void VodTask::InitOriginResource(bool again) {
  P2spTask::InitOriginResource(again);
  if (m_dispatcher == nullptr) return;
  if (IResource* origin = m_dispatcher->GetOriginRes(false)) origin->InitDataDecryptor();
}

void VodTask::LoadCfg() {
  if (m_dataManager != nullptr) m_dataManager->LoadCfg(!m_contentNamed && !m_urlChanged);
}

void VodTask::GetVodParamsFromURL() {
  Uri uri;
  std::map<std::string, std::string> query;
  if (Uri::ParseUrl(m_originUrl, uri)) uri.query(query);
  // The URL may name the VOD mode; without it the player mode is the mode.
  int32_t vodMode = m_playerMode;
  auto it = query.find("vod_mode");
  if (it != query.end() && !it->second.empty()) vodMode = std::atoi(it->second.c_str());
  if (auto* evaluator = SingletonEx<DispatchEvaluator>::GetInstance()) {
    evaluator->SetFlag(vodMode == 2 ? 4 : 1);
  }
}

void VodTask::SetIdcSpeedThreshold(uint64_t threshold) {
  if (m_dispatcher == nullptr) return;
  SubTaskLevelResStrategy* sub = m_dispatcher->GetLevelResourceStrategy(kIdcStrategyFlag);
  if (sub == nullptr) return;
  const uint64_t now = static_cast<uint64_t>(pal_current_tick_ms());
  NotifyTaskHasLevelResStrategy(sub, now);
  QueryAllPeerLevelStrategy level;
  level.strategyFlag = kIdcStrategyFlag;
  level.taskThreshold = threshold;
  level.taskVIPThreshold = threshold;
  sub->SetSpeedThreshold(&level, now);
}

VodDispatchStrategy* VodTask::Strategy() {
  if (m_dispatcher == nullptr || m_dispatcher->GetStrategyType() != kVodStrategy) return nullptr;
  return dynamic_cast<VodDispatchStrategy*>(m_dispatcher->GetDispatchStrategy());
}

bool VodTask::SetVideoBitrate(uint32_t bitrate) {
  VodDispatchStrategy* s = Strategy();
  if (s == nullptr) return false;
  s->SetVideoBitrate(bitrate);
  return true;
}

bool VodTask::SetVideoSpeed(float speed) {
  VodDispatchStrategy* s = Strategy();
  if (s == nullptr) return false;
  s->SetVideoSpeed(speed);
  return true;
}

bool VodTask::SetEnlarger(float enlarger) {
  VodDispatchStrategy* s = Strategy();
  if (s == nullptr) return false;
  s->SetEnlarger(enlarger);
  return true;
}

bool VodTask::UpdatePlayCached(uint32_t ms) {
  VodDispatchStrategy* s = Strategy();
  if (s == nullptr) return false;
  s->UpdatePlayCached(ms);
  return true;
}

int32_t VodTask::ChangeOriginResource(const std::string& url) {
  if (m_originChangeForm) {
    const int32_t refused = m_originChangeForm->Check(m_status == QJ_TASK_RUNNING, url,
                                                      static_cast<uint64_t>(pal_current_tick_ms()));
    if (refused != 0) return refused;
  }
  const int32_t ret = P2spTask::ChangeOriginResource(url);
  if (ret == 9000) m_originChanged = true;
  return ret;
}

void VodTask::DropChangedOrigin() {
  SLOG_INFO(s_logId, "reportid: [%u] changed origin serves another file", m_reportId);
  m_originError = kOriginChangedError;
  OnOriginResourceResponse(nullptr, kOriginChangedError);
  StatInt("OriginErrorCode", kOriginChangedError);
  if (m_dispatcher != nullptr) m_dispatcher->DeleteOriginResource();
}

void VodTask::OnOriginFirstResponse(IResource* res, bool hasSize, uint64_t size,
                                    bool allDataReceived) {
  uint64_t known = 0;
  // All bits set is the data manager's "not yet known": an origin that
  // first answered with an error (an expired link) told no size, and the
  // new origin cannot contradict it.
  const bool sizeKnown = m_fileSize != 0 && m_fileSize != UINT64_MAX;
  const bool haveSize = sizeKnown ? (known = m_fileSize, true) : m_indexInfo.FileSize(known);
  if (m_originChanged && hasSize && haveSize && size != known) {
    DropChangedOrigin();
    return;
  }
  P2spTask::OnOriginFirstResponse(res, hasSize, size, allDataReceived);
}

void VodTask::NotifyIndexInfoChange(int kind) {
  if (kind == 4 && m_originChanged) {
    DropChangedOrigin();
    return;
  }
  P2spTask::NotifyIndexInfoChange(kind);
}
