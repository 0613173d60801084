// In the framework library the engine runs in its framework forms: they are
// installed when the library is loaded, before any daz_ or QJ call.
#include "Corvekit/framework/bandwidth_evaluator_form.h"
#include "Corvekit/framework/budget_speed_controller.h"
#include "Corvekit/framework/connect_dispatcher_config.h"
#include "Corvekit/framework/daz_release_log.h"
#include "Corvekit/framework/ev_report_transport.h"
#include "Corvekit/framework/framework_hls_dispatch_strategy.h"
#include "Corvekit/framework/framework_task_stat_info.h"
#include "Corvekit/framework/im_connect_dispatcher.h"
#include "Corvekit/framework/level_threshold_strategies.h"
#include "Corvekit/framework/regulated_connect_dispatcher.h"
#include "download_dispatcher/p2sp_download_dispatcher.h"
#include "task_manager/download_main_thread.h"

namespace corvekit {
namespace {

const bool kInstalled = [] {
  InstallDazLogHelper();
  SetConnectDispatcherFactory(&MakeFrameworkConnectDispatcher);
  SetExtraStrategyFactory(&MakeFrameworkExtraStrategy);
  InstallThresholdLevelStrategies();
  BandWidthEvaluator::SetForm(FrameworkBandWidthEvaluatorForm());
  EvReportTransport::Install();
  InstallFrameworkDispatchForms();
  InstallFrameworkTaskStatForm();
  InstallBudgetSpeedControllers();
  DownloadMainThread::Extensions extensions;
  // The regulation record is the last thing the engine main thread builds
  // and the first thing its base-module tear-down frees.
  extensions.afterStart = [] { InitializeCommonConnectDispatcherConfig(); };
  extensions.beforeBaseTeardown = [] { DestroyCommonConnectDispatcherConfig(); };
  DownloadMainThread::SetExtensions(extensions);
  return true;
}();

}  // namespace
}  // namespace corvekit
