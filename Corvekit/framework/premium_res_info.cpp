#include "Corvekit/framework/premium_res_info.h"

#include "Corvekit/framework/small_file_task.h"
#include "download_dispatcher/hls_download_dispatcher.h"
#include "download_dispatcher/p2sp_download_dispatcher.h"
#include "task_manager/dop_task.h"
#include "task_manager/fuzzy_task.h"
#include "task_manager/hls_sub_task.h"
#include "task_manager/hls_task.h"
#include "task_manager/p2sp_task.h"
#include "utility/slog.h"

namespace corvekit {
namespace {

SLogId g_log("premium_res_info");

constexpr int32_t kOk = 9000;
constexpr int32_t kParamError = 9112;
constexpr int32_t kNotSupported = 9121;

// The download dispatcher's answer (P2SP task, HLS sub-task): its
// connect dispatcher's resources and regulation.
int32_t FromConnectDispatcher(IConnectDispatcher* connect, TAG_QJ_PREMIUM_RES_INFO* info) {
  if (info == nullptr) return kParamError;
  return ConnectDispatcherPremiumInfo(connect, info);
}

int32_t NullRecord() {
  SLOG_ERROR(g_log, "pPremiumInfo is null");
  return kParamError;
}

void Add(TAG_QJ_PREMIUM_RES_INFO& sum, const TAG_QJ_PREMIUM_RES_INFO& one) {
  sum.ullDcdnRecvBytes += one.ullDcdnRecvBytes;
  sum.nDcdnResCount += one.nDcdnResCount;
  sum.nDcdnResWithPipeCount += one.nDcdnResWithPipeCount;
  sum.ullPhubRecvBytes += one.ullPhubRecvBytes;
  sum.nPhubResCount += one.nPhubResCount;
  sum.nPhubResWithPipeCount += one.nPhubResWithPipeCount;
}

// Adds the record of every sub-task in `subs` to `sum`; `allEmergency`
// turns false at the first one that is no emergency.
template <typename SubTasks>
void AddSubTasks(const SubTasks& subs, TAG_QJ_PREMIUM_RES_INFO& sum, bool& allEmergency) {
  for (HLSSubTask* sub : subs) {
    TAG_QJ_PREMIUM_RES_INFO one{};
    TaskPremiumResInfo(sub, &one, -1);
    Add(sum, one);
    if (one.nEmergency == 0) allEmergency = false;
  }
}

}  // namespace

int32_t TaskPremiumResInfo(Task* task, TAG_QJ_PREMIUM_RES_INFO* info, int32_t index) {
  if (task == nullptr) return 9104;
  if (auto* sub = dynamic_cast<HLSSubTask*>(task)) {
    if (info == nullptr) return kParamError;
    HLSDownloadDispatcher* d = sub->GetDispatcher();
    return FromConnectDispatcher(d != nullptr ? d->GetConnectDispatcher() : nullptr, info);
  }
  if (auto* dop = dynamic_cast<DopTask*>(task)) {
    if (info == nullptr) return NullRecord();
    if (dop->GetSubTask() != nullptr) return TaskPremiumResInfo(dop->GetSubTask(), info, -1);
    *info = TAG_QJ_PREMIUM_RES_INFO{};
    return kOk;
  }
  if (auto* fuzzy = dynamic_cast<FuzzyTask*>(task)) {
    if (info == nullptr) return NullRecord();
    if (fuzzy->GetP2spTask() != nullptr) return TaskPremiumResInfo(fuzzy->GetP2spTask(), info, -1);
    if (fuzzy->GetHlsTask() != nullptr) return TaskPremiumResInfo(fuzzy->GetHlsTask(), info, -1);
    *info = TAG_QJ_PREMIUM_RES_INFO{};
    return kOk;
  }
  if (auto* hls = dynamic_cast<HLSTask*>(task)) {
    if (info == nullptr) return NullRecord();
    *info = TAG_QJ_PREMIUM_RES_INFO{};
    bool allEmergency = true;
    for (const auto& [playlist, group] : hls->GetWorkingSubTasks()) {
      AddSubTasks(group, *info, allEmergency);
    }
    info->nEmergency = allEmergency ? 1 : 0;
    return kOk;
  }
  if (auto* sf = dynamic_cast<SmallFileTask*>(task)) {
    if (info == nullptr) return NullRecord();
    // Added to the record as the caller passed it in.
    bool allEmergency = true;
    AddSubTasks(sf->GetRunningSubTasks(), *info, allEmergency);
    info->nEmergency = allEmergency ? 1 : 0;
    return kOk;
  }
  if (auto* p2sp = dynamic_cast<P2spTask*>(task)) {
    if (info == nullptr) return kParamError;
    P2spDownloadDispatcher* d = p2sp->GetDispatcher();
    return FromConnectDispatcher(d != nullptr ? d->GetConnectDispatcher() : nullptr, info);
  }
  (void)index;
  return kNotSupported;
}

}  // namespace corvekit
