#include "Corvekit/framework/framework_hls_dispatch_strategy.h"

#include "data_pipe/data_pipe.h"
#include "download_dispatcher/dispatch_info.h"
#include "download_dispatcher/recv_data_form.h"
#include "utility/slog.h"

namespace corvekit {

namespace {
SLogId s_logId("HLSDispatchStrategy");
constexpr uint32_t kDownloadingLevels = 1 | 16;
}  // namespace

void FrameworkHLSDispatchStrategy::DispatchOriginFirstPipe(IDataPipe* pipe) {
  DispatchInfo& d = *m_pDispatchInfo;
  range r(0, range::nlength);
  if (d.HasFileSize()) r = range::from_to(CalcBeginDownloadPos(), d.FileSize());
  SLOG_INFO(s_logId, "AssignRangeToPipe %s, SessionId=[%d] PipeId=[%llu] range=[%s]",
            d.HasFileSize() ? "HasFileSize" : "NoFileSize", d.m_nPriorSessionId,
            static_cast<unsigned long long>(pipe->m_ullPipeId), r.to_string().c_str());
  AssignRangeToPipe(r, pipe);
}

void FrameworkHLSDispatchStrategy::AssignRangeToPipe(const range& r, IDataPipe* pipe) {
  DispatchInfo& d = *m_pDispatchInfo;
  PipeDispatchInfo* info = d.GetPipeInfo(pipe);
  if (info == nullptr) {
    SLOG_ERROR(s_logId, "HLSDispatchStrategy::AssignRangeToPipe Pipe Destroyed pDataPipe=%p",
               static_cast<void*>(pipe));
    return;
  }
  info->assignRanges = RangeQueue(r);
  pipe->ChangeRanges(&info->assignRanges);
  d.m_rqNeedDownload -= r;
  d.UpdateDownloadingRangeQueue(r, true);
}

void InstallFrameworkDispatchForms() {
  SetHLSDispatchStrategyFactory(
      [](DispatchInfo* info, IConnectDispatcher* connect) -> HLSDispatchStrategy* {
        return new FrameworkHLSDispatchStrategy(info, connect);
      });
  RecvDataForm recv;
  recv.reportToRegulation = false;
  recv.closeOriginOnRepeatedData = false;
  recv.lastDataTimeByRequest = true;
  SetRecvDataForm(recv);
  DispatchInfo::SetDownloadingRangeLevels(kDownloadingLevels);
}

}  // namespace corvekit
