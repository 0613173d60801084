// In the framework library the engine runs in its framework forms: they are
// installed when the library is loaded, before any daz_ or QJ call.
#include "Corvekit/framework/bandwidth_evaluator_form.h"
#include "Corvekit/framework/budget_speed_controller.h"
#include "Corvekit/framework/connect_dispatcher_config.h"
#include "Corvekit/framework/daz_release_log.h"
#include "Corvekit/framework/ev_report_transport.h"
#include "Corvekit/framework/ev_stat_channel_loop.h"
#include "Corvekit/framework/framework_commands.h"
#include "Corvekit/framework/framework_glue.h"
#include "Corvekit/framework/framework_play_task.h"
#include "Corvekit/framework/framework_hls_dispatch_strategy.h"
#include "Corvekit/framework/framework_task_scheduler.h"
#include "Corvekit/framework/framework_hls_forms.h"
#include "Corvekit/framework/framework_task_stat_info.h"
#include "Corvekit/framework/framework_try_fix_mode.h"
#include "Corvekit/framework/framework_transport_form.h"
#include "Corvekit/framework/im_connect_dispatcher.h"
#include "Corvekit/framework/level_threshold_strategies.h"
#include "Corvekit/framework/log_module_registry.h"
#include "Corvekit/framework/old_task_config.h"
#include "Corvekit/framework/play_server_watch.h"
#include "Corvekit/framework/regulated_connect_dispatcher.h"
#include "Corvekit/framework/resource_forms.h"
#include "Corvekit/framework/rotating_address_provider.h"
#include "Corvekit/framework/vod_origin_change_limit.h"
#include "Corvekit/framework/whole_gzip_body.h"
#include "Corvekit/framework/framework_upload_service.h"
#include "Corvekit/framework/pure_upload_report.h"
#include "cid_store/cid_store.h"
#include "data_manager/download_file.h"
#include "data_manager/p2sp_data_manager.h"
#include "data_pipe/p2p_pipe.h"
#include "http_pipe/http_data_pipe.h"
#include "dns_parser/dns_parse_cache.h"
#include "download_dispatcher/p2sp_download_dispatcher.h"
#include "task_manager/download_main_thread.h"
#include "task_manager/vod_task.h"

namespace corvekit {
namespace {

const bool kInstalled = [] {
  InstallDazLogHelper();
  InstallLogModuleRegistry();
  InstallFrameworkApi();
  InstallFrameworkGlue();
  InstallFrameworkTransportForm();
  InstallFrameworkPlayTask();
  InstallFrameworkHlsForms();
  SetConnectDispatcherFactory(&MakeFrameworkConnectDispatcher);
  SetExtraStrategyFactory(&MakeFrameworkExtraStrategy);
  InstallThresholdLevelStrategies();
  BandWidthEvaluator::SetForm(FrameworkBandWidthEvaluatorForm());
  EvReportTransport::Install();
  EvStatChannelLoop::Install();
  InstallFrameworkDispatchForms();
  InstallFrameworkTaskStatForm();
  InstallBudgetSpeedControllers();
  DownloadMainThread::Extensions extensions;
  // The regulation record is the last thing the engine main thread builds
  // and the first thing its base-module tear-down frees.
  extensions.afterStart = [] { InitializeCommonConnectDispatcherConfig(); };
  extensions.beforeBaseTeardown = [] { DestroyCommonConnectDispatcherConfig(); };
  // The task scheduler is made before, and torn down before, the record.
  InstallGlobalTaskScheduler(extensions);
  DownloadMainThread::SetExtensions(extensions);
  DownloadFile::SetOldConfigForm(MakeOldConfigForm());
  DownloadFile::SetFailedConfigLoadForm(&FrameworkFailedConfigLoad);
  P2spDataManager::SetTryFixModeFactory(&MakeFrameworkTryFixMode);
  // A task's GCID waits until its blocks passed the BCID checks.
  P2spDataManager::SetGcidAfterBcidForm(1);
  ::ResourceDnsAdapter::SetFactory(&MakeRotatingAddressProvider);
  HttpDataPipe::SetGzipBodyFormFactory(&MakeWholeGzipBody);
  P2pPipe::SetForm(P2pPipe::Form::kFramework);
  VodTask::SetOriginChangeFormFactory(&MakeVodOriginChangeLimit);
  // Seeding in the framework's older design, with the store's pure-upload
  // report.
  DownloadMainThread::SetUploadServiceFactory([]() -> std::unique_ptr<UploadService> {
    return std::make_unique<FrameworkUploadService>();
  });
  CidStoreDBManager::SetUploadStatForm(&PureUploadReport::Shared());
  InstallFrameworkResourceForms();
  DnsParseCacheBucket::SetAgesInSeconds(true);
  VodPlayServer::SetWatchFactory(&MakePlayServerWatch);
  return true;
}();

}  // namespace
}  // namespace corvekit
