#include "Corvekit/framework/regulated_connect_dispatcher.h"

#include "Corvekit/framework/bitrate_vod_connect_dispatcher.h"
#include "Corvekit/framework/threshold_idc_connect_dispatcher.h"
#include "utility/speed_controller_injector.h"
#include "utility/global_stat_info.h"
#include "utility/singleton_ex.h"

namespace corvekit {

RegulatedConnectDispatcher::RegulatedConnectDispatcher(DispatchInfo* info, ResourceManager* manager,
                                                       IDataPipeEvents* events, uint64_t taskId,
                                                       uint32_t reportId)
    : CommonConnectDispatcher(info, manager, events, taskId, reportId), m_regulation(*this) {}

IConnectDispatcher* MakeFrameworkConnectDispatcher(DOWNLOAD_STRATEGY type, DispatchInfo* info,
                                                   ResourceManager* manager,
                                                   IDataPipeEvents* events, uint64_t taskId,
                                                   uint32_t reportId) {
  switch (type) {
    case DS_COMMON:
    case DS_PREFETCH:
    case DS_DOP:
      return new RegulatedConnectDispatcher(info, manager, events, taskId, reportId);
    case DS_VOD:
      return new BitrateVodConnectDispatcher(info, manager, events, taskId, reportId);
    case DS_IDC: {
      // The task's origin controllers, made now; a task without controllers
      // keeps the thresholds through the pipe rules alone.
      SpeedController* originTask = nullptr;
      SpeedController* originGlobal = nullptr;
      if (SpeedControllerInjector* injector = info->m_pSpeedControllerInjector) {
        GlobalStatInfo* global = SingletonEx<GlobalStatInfo>::GetInstance();
        injector->SetupOriginSpeedController(global != nullptr ? global->GetAllTaskSpeedCalculator()
                                                               : nullptr);
        originTask = injector->GetOriginTaskSpeedController();
        originGlobal = injector->GetOriginGlobalSpeedController();
      }
      return new ThresholdIdcConnectDispatcher(info, manager, events, originTask, originGlobal,
                                               taskId, reportId);
    }
    default:
      return nullptr;
  }
}

}  // namespace corvekit
