/*
 * Lets an HLS sub-task's HTTP pipes choose their TCP connection before opening, and builds its
 * strategy through the installed factory if there is one.
 */
#include "download_dispatcher/hls_dispatch_pair.h"

#include "http_pipe/http_data_pipe.h"

void HLSConnectDispatcher::BeforeOpen(IDataPipe* pipe) {
  if (pipe->GetPipeType() != DPT_HTTP) return;
  // If the cast yields null, the pipe opens without the selection.
  if (auto* http = dynamic_cast<HttpDataPipe*>(pipe)) http->SelectTcpConnection(true);
}

namespace {
HLSDispatchStrategyFactory g_hlsStrategyFactory = nullptr;
}  // namespace

void SetHLSDispatchStrategyFactory(HLSDispatchStrategyFactory factory) {
  g_hlsStrategyFactory = factory;
}

HLSDispatchStrategy* MakeHLSDispatchStrategy(DispatchInfo* info, IConnectDispatcher* connect) {
  if (g_hlsStrategyFactory != nullptr) return g_hlsStrategyFactory(info, connect);
  return new HLSDispatchStrategy(info, connect);
}
